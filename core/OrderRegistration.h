#pragma once
// The registration keys of a fuel order: what the forecourt knows of the order just before its
// payment is registered (the order's row, fuel, tank, density, mass, instant). The order carries
// them as a value to the payment kinds of the same process, and writes them into its bag's
// registration section too, where the order's stored row, post-processing and other workplaces
// read them.
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

struct TOrderRec;

// The keys' names in the bag's registration section.
namespace RegKey {
inline const QString Instant = QStringLiteral("RegInstant");
inline const QString FuelID = QStringLiteral("FuelID");
inline const QString TankID = QStringLiteral("TankID");
inline const QString DocID = QStringLiteral("DocID");
inline const QString DocTypeID = QStringLiteral("DocTypeID");
inline const QString Density = QStringLiteral("Density");
inline const QString Temperature = QStringLiteral("Temperature");
inline const QString TankNum = QStringLiteral("TankNum");
inline const QString Mass = QStringLiteral("Mass");
inline const QString FuelCode = QStringLiteral("FuelCode");
} // namespace RegKey

struct TRegistrationKeys {
    QDateTime Instant;               // invalid when not known
    int FuelID = 0;
    int TankID = 0;
    int DocID = 0;                   // the order's row
    int DocTypeID = 0;
    int Density = 0;                 // kg per cubic metre
    std::optional<int> Temperature;  // none: not known (an empty text in the bag)
    int TankNum = 0;
    lovir::Currency Mass;            // kg
    QString FuelCode;
    // The keys a bag read lacked or held unreadable, by name; none for the order's own value.
    // The texts (the temperature, the fuel's code) are never missing, only empty.
    QStringList Missing;

    bool Has(const QString& Key) const { return !Missing.contains(Key); }
    bool operator==(const TRegistrationKeys&) const = default;
};

// The section's texts, in the order the forecourt writes them.
QList<QPair<QString, QString>> RegistrationTexts(const TRegistrationKeys& K);
// The keys read from a bag's section, each one it lacks named in Missing. A bag that is not
// well-formed raises lovir::XmlError.
TRegistrationKeys ReadRegistration(const QString& Bag);
// The order's keys: the value it carries once registered, else read from its bag (an order
// that never passed the forecourt's registration in this process: read back from its row,
// handed by an outside device). Throws "Нет значения <key> в разделе регистрации заказа" for the
// first of Required the order lacks.
TRegistrationKeys RegistrationOf(const TOrderRec& O, const QStringList& Required = {});
