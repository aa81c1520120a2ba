/*
 * Takes the answers of a payment instance, asked through its two interfaces, and puts them into
 * one plain value that later answers the same questions without the instance.
 */
#include "payments/WODiscount/WODiscountSettings.h"

namespace WODiscount {

TWODiscountSettings TWODiscountSettings::Of(IPaymentMode& Mode, IPaymentModeInternal& I, const QString& KindName)
{
    TWODiscountSettings s;
    s.Name = Mode.GetName();
    s.PaymentModeID = Mode.GetPaymentModeID();
    s.Kind = KindName;
    s.CustomString = I.GetCustomString();
    s.DisablePBwoPawn = I.GetDisablePBwoPawn();
    s.DiscApplyType = I.GetDiscApplyType();
    // The table arrives through the reference argument and its presence through the return value,
    // so both are stored; the GetDiscounts of this class gives them back as the same pair.
    s.HasDiscounts = I.GetDiscounts(QString(), s.Discounts);
    s.DiscType = I.GetDiscType(QString());
    s.ThresholdIncludesOrder = I.GetThresholdIncludesOrder();
    s.ThresholdBase = I.GetThresholdBase();
    s.ForFuel = I.GetForFuel();
    s.FullReturn = I.GetFullReturn();
    s.IsOnHand = I.GetIsOnHand();
    s.PayCategory = I.GetPayCategory();
    s.PorogType = I.GetPorogType(QString());
    s.PrintBefore = I.GetPrintBefore();
    s.PrintBeznal = I.GetPrintBeznal();
    s.PrintDiscount = I.GetPrintDiscount();
    s.PrintFullCheck = I.GetPrintFullCheck();
    s.PrintPawn = I.GetPrintPawn();
    s.PrintReturn = I.GetPrintReturn();
    s.Registrator = I.GetRegistrator();
    s.Section = I.GetSection();
    s.FromFuel = I.GetFromFuel();
    s.Terminal = I.GetTerminal();
    s.TermUseAfter = I.GetTermUseAfter();
    s.AllowPriceMarkup = I.GetAllowPriceMarkup();
    return s;
}

} // namespace WODiscount
