/*
 * Turns an order's registration keys into texts for its bag and back. RegistrationTexts writes
 * under the same names that ReadRegistration looks up, so a key added to one has to be added to
 * the other. RegistrationOf chooses between the value the order carries and its bag, then checks
 * the keys its caller requires.
 */
#include "core/OrderRegistration.h"

#include "core/OrderBagUnit.h"
#include "core/PMSDKUnit.h"

#include <stdexcept>

QList<QPair<QString, QString>> RegistrationTexts(const TRegistrationKeys& K)
{
    return {{RegKey::Instant, BagDateTime(K.Instant)},
            {RegKey::FuelID, QString::number(K.FuelID)},
            {RegKey::TankID, QString::number(K.TankID)},
            {RegKey::DocID, QString::number(K.DocID)},
            {RegKey::DocTypeID, QString::number(K.DocTypeID)},
            {RegKey::Density, QString::number(K.Density)},
            {RegKey::Temperature, K.Temperature ? QString::number(*K.Temperature) : QString()},
            {RegKey::TankNum, QString::number(K.TankNum)},
            {RegKey::Mass, BagCurrency(K.Mass)},
            {RegKey::FuelCode, K.FuelCode}};
}

TRegistrationKeys ReadRegistration(const QString& Bag)
{
    // The reads below go by position in this list: index 3 is DocID in names and texts alike.
    // Moving a name means changing its index.
    static const QStringList names = {RegKey::Instant, RegKey::FuelID,      RegKey::TankID,  RegKey::DocID,
                                      RegKey::DocTypeID, RegKey::Density, RegKey::Temperature, RegKey::TankNum,
                                      RegKey::Mass,    RegKey::FuelCode};
    const QStringList texts = GetXMLParams(Bag, RegistrationSectionGUID, names);
    TRegistrationKeys k;
    // On a failed read the field keeps its default 0, and the entry in Missing tells that apart
    // from a stored 0.
    const auto integer = [&](int Index, int& Into) {
        bool ok = false;
        const int v = texts.at(Index).trimmed().toInt(&ok);
        if (ok) Into = v;
        else k.Missing << names.at(Index);
    };
    bool ok = false;
    const QDateTime when = BagToDateTime(texts.at(0), &ok);
    if (ok) k.Instant = when;
    else k.Missing << RegKey::Instant;
    integer(1, k.FuelID);
    integer(2, k.TankID);
    integer(3, k.DocID);
    integer(4, k.DocTypeID);
    integer(5, k.Density);
    // An unreadable temperature stays without a value and is not put in Missing, since an empty
    // text is what RegistrationTexts writes for an unknown one.
    const int t = texts.at(6).trimmed().toInt(&ok);
    if (ok) k.Temperature = t;
    integer(7, k.TankNum);
    const lovir::Currency mass = BagToCurrency(texts.at(8).trimmed(), &ok);
    if (ok) k.Mass = mass;
    else k.Missing << RegKey::Mass;
    k.FuelCode = texts.at(9);
    return k;
}

TRegistrationKeys RegistrationOf(const TOrderRec& O, const QStringList& Required)
{
    // When the order carries its keys, the bag is not parsed, so a damaged one raises nothing
    // here.
    TRegistrationKeys k = O.RegKeys ? *O.RegKeys : ReadRegistration(O.ExtData);
    for (const QString& key : Required)
        if (!k.Has(key))
            throw std::runtime_error(
                QStringLiteral("Нет значения %1 в разделе регистрации заказа").arg(key).toStdString());
    return k;
}
