#include "DbTestUtil.h"

#include "platform/db/EventAlerter.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Lets queued calls run until pred holds or the time is up.
bool waitFor(const std::function<bool()> &pred, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return pred();
}

struct Delivery
{
    QString name;
    int count;
    bool onUiThread;
};

} // namespace

TEST(DbEventAlerter, DeliversCommittedEventsOnTheUiThread)
{
    TempDatabase tmp;
    auto listener = tmp.connect();
    auto poster = tmp.connect();
    const auto params = TransactionParams::readCommittedWrite();
    EventAlerter alerter(listener.get());
    alerter.setEvents({"OnLockHose", "flOrdersChangeEvent", "Unused", "Sentinel"});
    QList<Delivery> got;
    int sentinels = 0;
    QObject::connect(&alerter, &EventAlerter::eventAlert, [&](const QString &name, int count) {
        if (name == "Sentinel")
            ++sentinels;
        else
            got << Delivery{name, count, QThread::currentThread() == QCoreApplication::instance()->thread()};
    });
    auto postOwn = [&](const char *block) {
        Transaction own(poster.get(), params);
        Query(&own, QStringLiteral("EXECUTE BLOCK AS BEGIN %1 END").arg(QString::fromLatin1(block))).execute();
        own.commit();
    };
    // A sentinel committed on its own: once it is delivered, whatever was committed before it
    // has been delivered too (one registration hands over all its counts at once).
    auto settle = [&] {
        const int before = sentinels;
        postOwn("POST_EVENT 'Sentinel';");
        return waitFor([&] { return sentinels > before; });
    };
    // Right after a registration the server's first answer (the counts it has) may still be on
    // its way and take in a post made meanwhile; a sentinel posted until one is heard tells
    // that the registration stands.
    auto registered = [&](EventAlerter &a, const std::function<int()> &heard) {
        a.registerEvents();
        const int before = heard();
        for (int i = 0; i < 50; ++i) {
            postOwn("POST_EVENT 'Sentinel';");
            if (waitFor([&] { return heard() > before; }, 200))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(registered(alerter, [&] { return sentinels; }));
    EXPECT_TRUE(alerter.isRegistered());
    EXPECT_TRUE(got.isEmpty());       // registering tells nothing by itself

    Transaction t(poster.get(), TransactionParams::readCommittedWrite());
    auto post = [&](const char *names) {
        Query(&t, QStringLiteral("EXECUTE BLOCK AS BEGIN %1 END").arg(QString::fromLatin1(names))).execute();
    };
    post("POST_EVENT 'OnLockHose'; POST_EVENT 'flOrdersChangeEvent';");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(got.isEmpty());       // nothing before the commit
    t.commit();
    ASSERT_TRUE(waitFor([&] { return got.size() >= 2; }));
    for (const Delivery &d : got) {
        EXPECT_TRUE(d.onUiThread);
        EXPECT_GE(d.count, 1);
    }
    QStringList names;
    for (const Delivery &d : got)
        names << d.name;
    names.sort();
    EXPECT_EQ(names, (QStringList{"OnLockHose", "flOrdersChangeEvent"}));

    // queued again after each delivery; a rolled-back post is never delivered
    got.clear();
    post("POST_EVENT 'flOrdersChangeEvent';");
    t.rollback();
    post("POST_EVENT 'OnLockHose';");
    t.commit();
    ASSERT_TRUE(settle());
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].name, "OnLockHose");
    EXPECT_EQ(got[0].count, 1);

    // Unregistered, it hears nothing; a witness on the same connection hears the post.
    alerter.unregisterEvents();
    EXPECT_FALSE(alerter.isRegistered());
    const int sentinelsHeard = sentinels;
    EventAlerter witness(listener.get());
    witness.setEvents({"OnLockHose", "Sentinel"});
    QStringList witnessed;
    QObject::connect(&witness, &EventAlerter::eventAlert, [&](const QString &name, int) { witnessed << name; });
    ASSERT_TRUE(registered(witness, [&] { return int(witnessed.count("Sentinel")); }));
    got.clear();
    const int witnessedSentinels = int(witnessed.count("Sentinel"));
    post("POST_EVENT 'OnLockHose';");
    t.commit();
    postOwn("POST_EVENT 'Sentinel';");
    ASSERT_TRUE(waitFor([&] { return witnessed.count("Sentinel") > witnessedSentinels; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(witnessed.contains("OnLockHose"));
    EXPECT_TRUE(got.isEmpty());
    EXPECT_EQ(sentinels, sentinelsHeard);
}

TEST(DbConnection, KilledAttachmentIsReportedAsLostConnectionOnce)
{
    TempDatabase tmp;
    auto victim = tmp.connect();
    auto killer = tmp.connect();
    int lost = 0;
    QObject::connect(victim.get(), &Database::connectionLost, [&](const DbError &e) {
        EXPECT_EQ(e.kind(), DbError::Kind::LostConnection);
        ++lost;
    });
    Transaction vt(victim.get());
    const QVariant id = Query::scalar(&vt, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
    vt.commit();
    Transaction kt(killer.get());
    Query kill(&kt, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :Id");
    kill.setParam("Id", id);
    kill.execute();
    kt.commit();

    for (int i = 0; i < 2; ++i) {
        try {
            Transaction t(victim.get());
            Query::scalar(&t, "SELECT 1 FROM RDB$DATABASE");
            ADD_FAILURE() << "the dead connection answered";
        } catch (const DbError &e) {
            EXPECT_EQ(e.kind(), DbError::Kind::LostConnection) << e.what();
        }
    }
    EXPECT_EQ(lost, 1);
    victim->close();
    EXPECT_FALSE(victim->connected());
}
