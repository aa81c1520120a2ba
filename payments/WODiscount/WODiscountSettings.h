#pragma once
// The settings of a plain-sale or discount instance as one value: what its frame shows when a
// payment object is made. The payment object keeps its own copy, so an order is served by the
// settings it started with and never reads a control of the frame while it is paid.
#include "core/PaymentSDKUnit.h"

#include <QString>

namespace WODiscount {

class TWODiscountSettings : public IPaymentModeInternal {
public:
    // Every answer of the instance, taken at once. The discount table and types are asked
    // without a fuel name: no kind tells fuels apart there.
    static TWODiscountSettings Of(IPaymentMode& Mode, IPaymentModeInternal& Internal, const QString& KindName);

    QString GetName() const { return Name; }
    int GetPaymentModeID() const { return PaymentModeID; }
    // The kind's name, for error texts.
    QString KindName() const { return Kind; }

    QString GetCustomString() override { return CustomString; }
    bool GetDisablePBwoPawn() override { return DisablePBwoPawn; }
    int GetDiscApplyType() override { return DiscApplyType; }
    bool GetDiscounts(const QString&, QString& Text) override
    {
        Text = Discounts;
        return HasDiscounts;
    }
    int GetDiscType(const QString&) override { return DiscType; }
    bool GetThresholdIncludesOrder() override { return ThresholdIncludesOrder; }
    Currency GetThresholdBase() override { return ThresholdBase; }
    QString GetForFuel() override { return ForFuel; }
    bool GetFullReturn() override { return FullReturn; }
    int GetIsOnHand() override { return IsOnHand; }
    int GetPayCategory() override { return PayCategory; }
    int GetPorogType(const QString&) override { return PorogType; }
    bool GetPrintBefore() override { return PrintBefore; }
    int GetPrintBeznal() override { return PrintBeznal; }
    bool GetPrintDiscount() override { return PrintDiscount; }
    bool GetPrintFullCheck() override { return PrintFullCheck; }
    bool GetPrintPawn() override { return PrintPawn; }
    bool GetPrintReturn() override { return PrintReturn; }
    QString GetRegistrator() override { return Registrator; }
    int GetSection() override { return Section; }
    bool GetFromFuel() override { return FromFuel; }
    QString GetTerminal() override { return Terminal; }
    bool GetTermUseAfter() override { return TermUseAfter; }
    bool GetAllowPriceMarkup() override { return AllowPriceMarkup; }

    QString Name, Kind;
    int PaymentModeID = 0;
    QString CustomString, ForFuel, Registrator = QStringLiteral("{}"), Terminal = QStringLiteral("{}"), Discounts;
    bool DisablePBwoPawn = true, HasDiscounts = false, ThresholdIncludesOrder = true, FullReturn = false, PrintBefore = false,
         PrintDiscount = false, PrintFullCheck = false, PrintPawn = true, PrintReturn = true, FromFuel = false,
         TermUseAfter = true, AllowPriceMarkup = false;
    int DiscApplyType = 0, DiscType = 0, IsOnHand = 1, PayCategory = 0, PorogType = 0, PrintBeznal = 0, Section = 0;
    Currency ThresholdBase;
};

} // namespace WODiscount
