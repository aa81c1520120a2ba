#pragma once
// The settings of a coupon instance as one value: the plain sale's, and the coupons' own (the
// reader, the code's mask, the fuel and nominal tables). The entry panel keeps its own copy,
// so a payment never reads a control of the settings frame.
#include "payments/WODiscount/WODiscountSettings.h"

#include <QList>
#include <QPair>

namespace Coupon {

class TfrCouponContainer;

struct TCouponSettings : WODiscount::TWODiscountSettings {
    static TCouponSettings Of(TfrCouponContainer& Frame);

    bool GetChekDate() const { return ChekDate; }
    QString GetIdentifier() const { return Identifier; }
    bool GetDisableHandCode() const { return DisableHandCode; }
    QString GetMask() const { return Mask; }
    bool GetNeedMaskEquality() const { return NeedMaskEquality; }
    bool GetRedeemAll() const { return RedeemAll; }
    bool GetBlockDuplicateCode() const { return BlockDuplicateCode; }
    // The fuel's name and the nominal's volume of a code's parts (keys without regard to case).
    bool FindGSM(const QString& Code, QString& Name) const { return Find(GSM, Code, Name); }
    bool FindNominal(const QString& Code, QString& Value) const { return Find(Nominals, Code, Value); }

    bool ChekDate = false, DisableHandCode = false, NeedMaskEquality = false, RedeemAll = false, BlockDuplicateCode = false;
    QString Identifier, Mask;
    QList<QPair<QString, QString>> GSM, Nominals;

private:
    static bool Find(const QList<QPair<QString, QString>>& Rows, const QString& Code, QString& Value);
};

} // namespace Coupon
