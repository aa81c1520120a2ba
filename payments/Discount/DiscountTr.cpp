/*
 * Prices a shop sale with the discount its catalogue sum earns, then charges the card, prints the
 * receipt and registers the sale. Choosing the payment or changing the lines runs the discount
 * again, and payment runs it once more before money is taken, so the receipt step finds the
 * current per cent in m_disc. Prices are worked out from the catalogue price of each line, so
 * repeated runs do not stack discounts. Exceptions in the interface methods that do work here are
 * reported and turned into a failure value.
 */
#include "payments/Discount/DiscountTr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Discount/CommonPMInstance.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"

namespace Discount {

using lovir::MsgIcon;
using lovir::ShowMessage;

namespace {

using PMSteps::FrInitError;

// Every line at its price: the line amounts, the sale's amount and its catalogue amount.
void Total(TTrOrderRec& Sale)
{
    // The sale's amount counts Quantity at the current price, while the catalogue amount counts
    // OrderedQuantity at the catalogue price.
    Currency amount, full;
    for (TBillItem& item : Sale.Items) {
        item.Amount = ShopLineAmount(item.Quantity, item.Price);
        amount += item.Amount;
        full += ShopLineAmount(item.OrderedQuantity, item.CatalogPrice);
    }
    Sale.Amount = amount;
    Sale.FullAmount = full;
}

} // namespace

// The settings are taken once here, so a later edit of the settings page does not change a sale
// already being served.
TPMTr::TPMTr(std::shared_ptr<TfrDiscContainer> Owner) : m_owner(std::make_shared<WODiscount::TWODiscountSettings>(Owner->Settings())) {}

QString TPMTr::PaymentModeName()
{
    try {
        return m_owner->GetName();
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPMTr.PaymentModeName"), m_owner->KindName());
    }
    return QString();
}

int TPMTr::PaymentModeID()
{
    try {
        return m_owner->GetPaymentModeID();
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPMTr.PaymentModeID"), m_owner->KindName());
    }
    return -1;
}

Currency TPMTr::CatalogAmount(const TTrOrderRec& Sale)
{
    Currency sum;
    for (const TBillItem& item : Sale.Items) sum += ShopLineAmount(item.Quantity, item.CatalogPrice);
    return sum;
}

// Both results are zeroed first, so a threshold type other than 0 (money), or a table with no row
// reached, gives no discount.
void TPMTr::ExtractActualDisc(const TTrOrderRec& Sale, Currency& Disc, Currency& Threshold)
{
    Disc = Threshold = Currency();
    QString text;
    m_owner->GetDiscounts(QString(), text);
    if (m_owner->GetPorogType(QString()) != 0) return;
    int row = 0;
    FindDiscount(ParseDiscountTable(text), CatalogAmount(Sale), Disc, Threshold, row);
}

// The tens digit is 2 when a discount was found, and the units digit is 2 when its threshold is
// reached. With the table 500=5 a catalogue sum of 1000 gives 22, the one answer that lets
// ApllyDiscount lower prices; a sum of 300 finds no row and gives 12.
quint8 TPMTr::DefineDiscount(const TTrOrderRec& Sale)
{
    if (m_owner->GetPorogType(QString()) != 0) return 0;
    Currency disc, threshold;
    ExtractActualDisc(Sale, disc, threshold);
    const quint8 k = threshold > CatalogAmount(Sale) ? 1 : 2;
    return disc > Currency() ? 20 + k : 10 + k;
}

void TPMTr::ApllyDiscount(quint8 Value, const TTrOrderRec& Src, TTrOrderRec& Dest)
{
    m_defineResult = Value;
    // Working on a copy lets Src and Dest be the same sale, as they are when discount() calls
    // this.
    TTrOrderRec r = Src;
    Currency threshold;
    ExtractActualDisc(Src, m_disc, threshold);
    // Without a discount to apply, the lines go back to catalogue prices, which undoes one given
    // before lines were removed.
    if (Value != 22) {
        for (TBillItem& item : r.Items) item.Price = item.CatalogPrice;
        Total(r);
    } else if (!r.Items.isEmpty() && m_owner->GetDiscType(QString()) == 0) {
        // Each price is rounded to two digits before the line amount is formed. At 5 per cent the
        // factor is 95, so 19.90 becomes 18.905 and is then rounded.
        const Currency factor = Currency::fromInt(100) - m_disc;
        for (TBillItem& item : r.Items)
            item.Price = RoundToDigits(2, item.CatalogPrice * factor / Currency::fromInt(100));
        Total(r);
    }
    // Money received is only raised to the new amount; a larger sum stays as it was.
    if (r.Received < r.Amount) r.Received = r.Amount;
    // What the sale record carries on: amounts, received, lines, return flag and bag.
    Dest.Amount = r.Amount;
    Dest.FullAmount = r.FullAmount;
    Dest.Received = r.Received;
    Dest.Items = r.Items;
    Dest.IsReturn = r.IsReturn;
    Dest.ExtData = r.ExtData;
}

void TPMTr::discount(TTrOrderRec& Sale)
{
    ApllyDiscount(DefineDiscount(Sale), Sale, Sale);
}

bool TPMTr::OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order)
{
    try {
        // The discount depends on the whole sale, so a change to one line can reprice the others.
        if (Event == evTrChoise || Event == evTrItems) {
            discount(Order);
            if (!m_panel) return true;
            m_panel->SetAmount(Order.Amount);
            TableauDisplayTr(Order, true);
            return true;
        }
        if (Event == evTrPayment && Stage == 0) return pay(Order);
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPMTr.OrderEvent"), m_owner->KindName());
    }
    return false;
}

bool TPMTr::pay(TTrOrderRec& Sale)
{
    discount(Sale);
    // When GetIsOnHand is 0, the received sum must equal the discounted amount exactly.
    if (m_owner->GetIsOnHand() == 0 && Sale.Received != Sale.Amount) Sale.Received = Sale.Amount;
    TableauDisplayTr(Sale, false);
    const QString reg = m_owner->GetRegistrator();
    // This check comes before the card and the receipt, so a refusal here leaves nothing charged
    // or printed.
    if (!TCommonPMInstance::CheckOfExistenceFR(reg)) {
        ShowError(FrInitError);
        return false;
    }
    const bool regSet = DeviceIDSet(reg);
    const bool termSet = m_owner->GetTerminal().size() >= 4;
    const auto receipt = [&](TTrOrderRec& S) {
        // With no registrator set there is nothing to print, and the receipt step counts as done.
        if (!regSet) return true;
        if (PrintTrCheck(S, reg, m_owner->GetCustomString(), m_disc, m_owner->GetPrintDiscount(), m_owner->GetPayCategory(),
                         m_owner->GetDiscType(QString())))
            return true;
        // The receipt step has said why; the sale is not paid.
        return false;
    };
    if (m_owner->GetIsOnHand() == 0 && m_owner->GetPrintBeznal() == 1) {
        // Only the copy gets zero prices. Sale keeps the real ones for the card and for
        // Registration, and the copy still shows the catalogue amount.
        TTrOrderRec copy = Sale;
        for (TBillItem& item : copy.Items) item.Price = item.Amount = Currency();
        copy.Amount = copy.Received = Currency();
        Currency full;
        for (const TBillItem& item : copy.Items) full += ShopLineAmount(item.OrderedQuantity, item.CatalogPrice);
        copy.FullAmount = full;
        // The card is charged the sale's amount even when the receipt shows zero prices.
        if (termSet && !PMSteps::TermDebitTrade(m_owner->GetTerminal(), Sale)) return false;
        return receipt(copy);
    }
    // The card goes first: a refused debit ends the payment before a receipt is printed.
    if (termSet && !PMSteps::TermDebitTrade(m_owner->GetTerminal(), Sale)) return false;
    return receipt(Sale);
}

bool TPMTr::Registration(int DocID, TTrOrderRec& Order)
{
    try {
        RegisterShopSale(DocID, Order, m_owner->GetIsOnHand());
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPMTr.Registration"), m_owner->KindName());
    }
    return false;
}

} // namespace Discount
