/*
 * Resets a fuel order to its starting values, forms two text identifiers from a GUID and tests
 * whether an order is complete.
 */
#include "core/PMSDKUnit.h"

void InitOrderRec(TOrderRec& Order)
{
    Order = TOrderRec();
    Order.OrderType = otByVolume;
    Order.Reserved = 255;
    Order.ExtData = EmptyOrderData;
    Order.ExtData2 = EmptyOrderData;
    Order.UID = GUIDToHexStr(QUuid());
    Order.UIDNum = GUIDToDecStr(QUuid());
}

QString GUIDToHexStr(const QUuid& GUID)
{
    return GUID.toString(QUuid::Id128).toUpper();
}

QString GUIDToDecStr(const QUuid& GUID)
{
    const QByteArray raw = GUID.toRfc4122();   // big-endian text order
    quint64 n = 0;
    // Six bytes give at most 281474976710655, which is 15 digits, so the number fits the 16
    // places.
    for (int i = 10; i < 16; ++i) n = (n << 8) | quint8(raw.at(i));
    return QString::number(n).rightJustified(16, QLatin1Char('0'));
}

bool OrderComplete(const TOrderRec& Order)
{
    return (Order.Filled & AllOrderFields) == AllOrderFields && Order.Payment != nullptr;
}
