#pragma once
// The fuel order record that travels from the dispenser panel through the payment screen and
// the payment object to the dispenser driver, and the routines that reset it and name it.
// It lives in core beside the payment contracts: the drivers, the payment modes and the
// forecourt all carry it, and none of them may include another.
#include "core/OrderRegistration.h"
#include "platform/sys/Currency.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>
#include <memory>
#include <optional>

class IPayment;   // the payment object of an order (payment modes)

using lovir::Currency;

// Bit numbers of TOrderRec::Filled.
enum TOrderField : quint8 {
    ofAmount = 0,
    ofReceived = 1,
    ofFuelName = 2,      // FuelName, NumInPump, HoseNum and FullFuelName together
    ofAllowedFuels = 3,
    ofMaxAmount = 4,     // with DrvAmountParam
    ofMaxVolume = 5,     // with DrvVolumeParam
    ofOrderType = 6,
    ofPrice = 7,
    ofPumpNum = 8,
    ofVolume = 9,
    ofDiscrete = 10,
    ofUID = 11,          // with UIDNum
};
using TOrderFields = quint16;
inline constexpr TOrderFields AllOrderFields = 0x0FFF;

inline constexpr TOrderFields OrderFieldBit(TOrderField f) { return TOrderFields(1u << f); }
inline bool HasOrderField(TOrderFields set, TOrderField f) { return (set & OrderFieldBit(f)) != 0; }
inline void IncludeOrderField(TOrderFields& set, TOrderField f) { set |= OrderFieldBit(f); }
inline void ExcludeOrderField(TOrderFields& set, TOrderField f) { set &= TOrderFields(~OrderFieldBit(f)); }

// Order types.
enum TOrderType : quint8 { otFullTank = 0, otByVolume = 1, otByAmount = 2 };

// Events at which the payment object of an order is consulted (stage 0 before, 1 after).
enum TOrderEvent : quint8 {
    evComposeOrder = 1,
    evPumpNum = 2,
    evFuelData = 3,
    evOrderType = 4,
    evChoisePaymentMode = 5,   // the fuel payment screen highlights (0) or confirms (1) a mode
    evPumping = 6,
    evRegistration = 7,
    // The order is dropped after it was composed and will not be delivered: the payment object
    // undoes what it did before delivery (credits a debit back, returns a receipt).
    evOrderAborted = 8,
    evFormCancel = 100,        // the operator leaves the payment's own frame
    evFormConfirm = 200,       // the operator confirms the payment's own frame
};

struct TOrderRec {
    Currency Amount;
    TOrderFields Filled = 0;
    Currency Received;
    QString FuelName;
    QString AllowedFuels;
    Currency MaxAmount;
    Currency MaxVolume;
    Currency DrvAmountParam;
    Currency DrvVolumeParam;
    quint8 OrderType = otByVolume;
    std::shared_ptr<IPayment> Payment;
    Currency Price;
    qint32 PumpNum = 0;
    qint32 NumInPump = 0;
    qint32 HoseNum = 0;
    Currency Volume;
    Currency Discrete;
    QString Remark;
    QString ExtData;
    quint8 Reserved = 255;
    qint32 RoundMode = 0;
    qint32 OrderNum = 0;
    QString ExtData2;
    QString UID;
    QString UIDNum;
    QString FullFuelName;
    // Set by the forecourt just before the payment's registration, with the bag's registration
    // section; none until then, and for an order read back or handed from outside (see
    // RegistrationOf).
    std::optional<TRegistrationKeys> RegKeys;
};

// The empty property bag both XML fields hold after a reset.
inline const QString EmptyOrderData =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Data/>");

void InitOrderRec(TOrderRec& Order);
// 32 upper-case hexadecimal digits of the GUID, without braces and dashes.
QString GUIDToHexStr(const QUuid& GUID);
// The last six bytes of the GUID as one unsigned number, 16 decimal digits with leading zeros.
QString GUIDToDecStr(const QUuid& GUID);
// All twelve fields settled and a payment object chosen.
bool OrderComplete(const TOrderRec& Order);
