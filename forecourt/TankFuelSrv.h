#pragma once
// TTankFuelSrv: the tank values server. Every tank publishes six text items
// ("Tank<N>_Volume", "_Level", "_Mass", "_Water", "_Density", "_Temperature"); other programs
// of the desktop read them on the session bus under the service "LovirAZS.TankFuelSrv",
// object "/TankFuelSrv", interface "LovirAZS.TankFuelSrv": Request(item) answers an item's
// text, Items() the names, and the signal Changed(item, text) follows every new text.
// The items outlive the tank strip, so a strip made again in the same run reuses them.
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TTankFuelSrv : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "LovirAZS.TankFuelSrv")
public:
    static constexpr const char* ServiceName = "LovirAZS.TankFuelSrv";
    static constexpr const char* ObjectPath = "/TankFuelSrv";
    static constexpr const char* Topic = "TankFuelSrv";

    // The one conversation of the program, made and published on first use. Without a
    // session bus it still keeps the items and says once in the journal that it is not published.
    static TTankFuelSrv* Find();
    // Tests: forget the conversation (the next Find makes a new one on the session bus named
    // by the environment at that moment).
    static void Drop();
    // Tests: Drop, and forget that the journal was told about a missing bus.
    static void Reset();

    // Finds the item or creates it empty.
    void FindOrCreateItem(const QString& Name);
    bool HasItem(const QString& Name) const { return FItems.contains(Name); }
    void SetItemText(const QString& Name, const QString& Text);
    QString ItemText(const QString& Name) const { return FItems.value(Name); }
    bool Published() const { return FPublished; }

public slots:
    Q_SCRIPTABLE QString Request(const QString& Item);
    Q_SCRIPTABLE QStringList Items();

signals:
    Q_SCRIPTABLE void Changed(const QString& Item, const QString& Text);

private:
    TTankFuelSrv();
    ~TTankFuelSrv() override;
    void Publish();

    // A connection of its own: the bus address is read when the conversation is made, and
    // dropping the conversation closes it.
    QString FBusName;
    QMap<QString, QString> FItems;
    bool FPublished = false;
};
