// The tank values on the session bus, read by a D-Bus client as another program would.
#include "TanksFixture.h"

#include "forecourt/Tank.h"
#include "forecourt/TankFuelSrv.h"
#include "forecourt/TanksFrm.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QProcess>

using lovir::Currency;

namespace {

// A bus of the test's own, so that parallel tests never meet on one service name. The
// session bus of the environment comes back when it goes.
class PrivateBus {
public:
    PrivateBus()
        : m_env("DBUS_SESSION_BUS_ADDRESS")
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("tank-client"));
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
    QString address() const { return m_address; }

private:
    lovir::test::ScopedEnv m_env;
    QProcess m_daemon;
    QString m_address;
};

// Calls without blocking the event loop, which serves the service in this same process.
// Plain messages, not a proxy object: a proxy introspects the service with a blocking call
// at its creation, which nobody answers while this thread waits, and runs into the bus timeout.
QVariant Call(const QDBusConnection& client, const QString& method, const QVariantList& args = {},
              const QString& interface = QString::fromLatin1(TTankFuelSrv::ServiceName))
{
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(TTankFuelSrv::ServiceName),
                                                          QString::fromLatin1(TTankFuelSrv::ObjectPath), interface, method);
    message.setArguments(args);
    QDBusPendingCall pending = client.asyncCall(message, 60000);
    QElapsedTimer clock;
    clock.start();
    while (!pending.isFinished() && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(pending.isFinished());
    EXPECT_FALSE(pending.isError()) << pending.error().message().toStdString();
    return pending.reply().arguments().value(0);
}

class TankFuelSrvTest : public TanksDbTest {};

TEST_F(TankFuelSrvTest, TheItemsAnswerTheTankValues)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    AddFuel(1, QStringLiteral("АИ-92"));
    TankRow row;
    row.MaxVolume = 20000;
    AddTanks(2, row);

    auto form = std::make_unique<TTanksForm>();
    ASSERT_TRUE(TTankFuelSrv::Find()->Published());
    TStatusChannel channel;
    channel.Level = 1500;
    channel.Volume = 12345.6;
    channel.Density = 750;
    channel.Temperature = 14;
    channel.Water = 8;
    channel.Mass = 9000.4;
    form->FirstTank()->LevelGageUpdate(channel.Ref());

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("tank-client"));
    ASSERT_TRUE(client.isConnected());
    // Another program finds the items by introspection.
    const QString described =
        Call(client, QStringLiteral("Introspect"), {}, QStringLiteral("org.freedesktop.DBus.Introspectable")).toString();
    EXPECT_TRUE(described.contains(QStringLiteral("<interface name=\"LovirAZS.TankFuelSrv\">"))) << described.toStdString();
    EXPECT_TRUE(described.contains(QStringLiteral("<method name=\"Request\">")));
    EXPECT_TRUE(described.contains(QStringLiteral("<signal name=\"Changed\">")));

    struct Case { const char* item; QString text; };
    const Case cases[] = {
        {"Tank1_Volume", QStringLiteral("12\u00A0345")},
        {"Tank1_Level", QStringLiteral("1500")},
        {"Tank1_Mass", QStringLiteral("9000")},
        {"Tank1_Water", QStringLiteral("8")},
        {"Tank1_Density", QStringLiteral("750")},
        {"Tank1_Temperature", QStringLiteral("14")},
        {"Tank2_Volume", QStringLiteral("5\u00A0000")},
        {"Tank2_Level", QString()},
        {"Tank2_Temperature", QString()},
        {"Tank3_Volume", QString()},   // no such item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(Call(client, QStringLiteral("Request"), {QString::fromLatin1(c.item)}).toString(), c.text);
    }
    EXPECT_EQ(Call(client, QStringLiteral("Items")).toStringList().size(), 12);

    // The tanks go, their items stay, emptied; a strip made again reuses them.
    form.reset();
    EXPECT_EQ(Call(client, QStringLiteral("Request"), {QStringLiteral("Tank1_Level")}).toString(), QString());
    EXPECT_EQ(Call(client, QStringLiteral("Items")).toStringList().size(), 12);
    form = std::make_unique<TTanksForm>();
    EXPECT_EQ(Call(client, QStringLiteral("Items")).toStringList().size(), 12);
    EXPECT_EQ(Call(client, QStringLiteral("Request"), {QStringLiteral("Tank2_Volume")}).toString(), QStringLiteral("5\u00A0000"));
}

TEST_F(TankFuelSrvTest, WithoutASessionBusTheJournalSaysSoOnce)
{
    lovir::test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lovir-test-bus");
    TTankFuelSrv* conv = TTankFuelSrv::Find();
    ASSERT_TRUE(conv);
    EXPECT_FALSE(conv->Published());
    conv->FindOrCreateItem(QStringLiteral("Tank1_Level"));
    conv->SetItemText(QStringLiteral("Tank1_Level"), QStringLiteral("10"));
    EXPECT_EQ(conv->Request(QStringLiteral("Tank1_Level")), QStringLiteral("10"));
    TTankFuelSrv::Drop();
    TTankFuelSrv::Find();
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventString" CONTAINING 'TankFuelSrv')")).toInt(), 1);
    EXPECT_TRUE(responder->shown().isEmpty());
}

} // namespace
