/*
 * Holds the published texts in a map and offers them on the session bus. Find makes the single
 * object on first use and publishes it; writers then create an item and set its text, and a
 * changed text goes out as a signal. The map works the same whether or not publishing succeeded,
 * so callers need not check for a bus.
 */
#include "TankFuelSrv.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QPointer>

namespace {
// Turns null by itself when the application object deletes the conversation as its child, so no
// dangling pointer is left.
QPointer<TTankFuelSrv> Conversation;
bool NoBusJournalled = false;
// Qt hands back an existing connection when a name is reused, so each conversation takes a new
// number.
int ConnectionSerial = 0;

QDBusConnection ConnectSessionBus(const QString& name)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                             : QDBusConnection::connectToBus(address, name);
}
}

TTankFuelSrv::TTankFuelSrv()
{
    setObjectName(QString::fromLatin1(Topic));
}

TTankFuelSrv::~TTankFuelSrv()
{
    // The name is empty until Publish has run. A connection whose registration failed is still
    // closed below.
    if (FBusName.isEmpty()) return;
    if (FPublished) {
        QDBusConnection bus(FBusName);
        bus.unregisterObject(QString::fromLatin1(ObjectPath));
        bus.unregisterService(QString::fromLatin1(ServiceName));
    }
    QDBusConnection::disconnectFromBus(FBusName);
}

TTankFuelSrv* TTankFuelSrv::Find()
{
    try {
        if (!Conversation) {
            Conversation = new TTankFuelSrv();
            // Lives with the application, like the items of the main form it stands in for.
            if (QCoreApplication::instance()) Conversation->setParent(QCoreApplication::instance());
            // Runs after the pointer is stored: if publishing throws, the handler still returns a
            // usable item store.
            Conversation->Publish();
        }
        return Conversation;
    } catch (...) {
        ShowError(ErrorMsg("TTankFuelSrv.Find", "7D3E2A41"));
        return Conversation;
    }
}

void TTankFuelSrv::Drop()
{
    delete Conversation.data();
    Conversation = nullptr;
}

void TTankFuelSrv::Reset()
{
    Drop();
    NoBusJournalled = false;
}

void TTankFuelSrv::Publish()
{
    FBusName = QStringLiteral("LovirAZS.TankFuelSrv.%1").arg(++ConnectionSerial);
    QDBusConnection bus = ConnectSessionBus(FBusName);
    QString why;
    if (!bus.isConnected()) {
        why = bus.lastError().message();
    } else if (!bus.registerService(QString::fromLatin1(ServiceName))) {
        why = bus.lastError().message();
    } else if (!bus.registerObject(QString::fromLatin1(ObjectPath), this,
                                   QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)) {
        why = bus.lastError().message();
        // Gives the service name back, so that no client finds a service without its object.
        bus.unregisterService(QString::fromLatin1(ServiceName));
    } else {
        FPublished = true;
        return;
    }
    // The program works on without the server; the operator's journal says so once per run.
    if (!NoBusJournalled) {
        NoBusJournalled = true;
        if (EventLog)
            EventLog->ToLog(12, QStringLiteral("Сервер данных емкостей \"TankFuelSrv\" не запущен: нет сеанса D-Bus.\r") + why);
    }
}

void TTankFuelSrv::FindOrCreateItem(const QString& Name)
{
    if (!FItems.contains(Name)) FItems.insert(Name, QString());
}

// The item must exist already: an unknown name is ignored, and an equal text emits nothing.
void TTankFuelSrv::SetItemText(const QString& Name, const QString& Text)
{
    auto it = FItems.find(Name);
    if (it == FItems.end()) return;
    if (it.value() == Text) return;
    it.value() = Text;
    emit Changed(Name, Text);
}

QString TTankFuelSrv::Request(const QString& Item)
{
    try {
        // An unknown item answers the same empty text as one not yet filled.
        return FItems.value(Item);
    } catch (...) {
        ShowError(ErrorMsg("TTankFuelSrv.Request", "7D3E2A42"));
        return QString();
    }
}

QStringList TTankFuelSrv::Items()
{
    try {
        // Keys come in text order, so "Tank10_Level" precedes "Tank2_Level".
        return FItems.keys();
    } catch (...) {
        ShowError(ErrorMsg("TTankFuelSrv.Items", "7D3E2A43"));
        return {};
    }
}
