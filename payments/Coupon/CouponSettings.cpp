/*
 * Copies the settings frame into a plain value and looks up fuel and nominal codes in the copied
 * tables.
 */
#include "payments/Coupon/CouponSettings.h"

#include "payments/Coupon/frCouponPaymentMain.h"
#include "platform/ui/ValueListEditor.h"

namespace Coupon {

namespace {

// Splits each line at its first equals sign: "20=A=B" gives "20" and "A=B". A line without one
// yields the whole line as both key and value. A null list gives no rows.
QList<QPair<QString, QString>> Rows(const lovir::ValueListEditor* List)
{
    QList<QPair<QString, QString>> r;
    if (!List) return r;
    for (const QString& line : List->lines()) {
        const int eq = line.indexOf(QLatin1Char('='));
        r.append({line.left(eq), line.mid(eq + 1)});
    }
    return r;
}

} // namespace

TCouponSettings TCouponSettings::Of(TfrCouponContainer& Frame)
{
    TCouponSettings s;
    // Assigns just the inherited part; the coupon fields follow one by one.
    static_cast<WODiscount::TWODiscountSettings&>(s) = Frame.Settings();
    s.ChekDate = Frame.GetChekDate();
    s.Identifier = Frame.GetIdentifier();
    s.DisableHandCode = Frame.GetDisableHandCode();
    s.Mask = Frame.GetMask();
    s.NeedMaskEquality = Frame.GetNeedMaskEquality();
    s.RedeemAll = Frame.GetRedeemAll();
    s.BlockDuplicateCode = Frame.GetBlockDuplicateCode();
    s.GSM = Rows(Frame.vleGSM);
    s.Nominals = Rows(Frame.vleNominal);
    return s;
}

// The first matching row wins. Value is cleared even on failure, and an empty code never matches.
bool TCouponSettings::Find(const QList<QPair<QString, QString>>& Rows, const QString& Code, QString& Value)
{
    Value.clear();
    if (Code.isEmpty()) return false;
    for (const auto& row : Rows)
        if (row.first.compare(Code, Qt::CaseInsensitive) == 0) {
            Value = row.second;
            return true;
        }
    return false;
}

} // namespace Coupon
