#include "payments/WODiscount/uWODiscountTr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/WODiscount/WODiscountPM.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
namespace WODiscount {

using lovir::MsgIcon;
using lovir::ShowMessage;

TPMTr::TPMTr(std::shared_ptr<TfrContainer> Instance) : m_inst(std::make_shared<TWODiscountSettings>(Instance->Settings())) {}

QString TPMTr::PaymentModeName()
{
    return m_inst->GetName();
}

int TPMTr::PaymentModeID()
{
    return m_inst->GetPaymentModeID();
}

// The plain sale has no discount table: every line is charged at the price list.
void TPMTr::price(TTrOrderRec& Sale)
{
    // The amount before discount differs only on lines whose quantity was changed.
    Currency amount, ordered;
    // Read first: the lines are shared with the sale's owner, and a line written is a copy of all.
    bool same = true;
    m_amounts.Begin();
    const QVector<TBillItem>& items = Sale.Items;
    for (int i = 0; i < items.size(); ++i) {
        const TBillItem& item = items[i];
        const Currency line = m_amounts.Of(i, item.Quantity, item.CatalogPrice);
        same = same && item.Price == item.CatalogPrice && item.Amount == line;
        amount += line;
        if (item.OrderedQuantity != item.Quantity) ordered += ShopLineAmount(item.OrderedQuantity, item.CatalogPrice) - line;
    }
    if (!same)
        for (int i = 0; i < Sale.Items.size(); ++i) {
            TBillItem& item = Sale.Items[i];
            item.Price = item.CatalogPrice;
            item.Amount = m_amounts.Of(i, item.Quantity, item.Price);
        }
    Sale.Amount = amount;
    Sale.FullAmount = amount + ordered;
}

bool TPMTr::OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order)
{
    try {
        if (Event == evTrChoise || Event == evTrItems) {
            price(Order);
            if (m_panel) m_panel->SetAmount(Order.Amount);
            TableauDisplayTr(Order, true);
            return true;
        }
        if (Event == evTrPayment && Stage == 0) return pay(Order);
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPMTr.OrderEvent"), WODiscountKindName);
    }
    return false;
}

bool TPMTr::pay(TTrOrderRec& Sale)
{
    price(Sale);
    const bool cash = m_inst->GetIsOnHand() == 1;
    if (!cash) Sale.Received = Sale.Amount;
    // No receipt shows a negative change: money short of the amount is taken as the amount.
    if (Sale.Received < Sale.Amount) Sale.Received = Sale.Amount;
    TableauDisplayTr(Sale, false);
    if (!RegistrarReady(m_inst->GetRegistrator())) {
        ShowError(QStringLiteral("Ошибка инициализации Фискального регистратора.\rОн должен быть включен для этого вида оплаты"));
        return false;
    }
    const bool terminal = DeviceIDSet(m_inst->GetTerminal());
    // The card is charged the sale's amount even when the receipt shows zero prices.
    if (terminal && !PMSteps::TermDebitTrade(m_inst->GetTerminal(), Sale)) return false;
    if (!cash) Sale.Received = Sale.Amount;
    if (!DeviceIDSet(m_inst->GetRegistrator())) return true;
    TTrOrderRec printed = Sale;
    if (!cash && m_inst->GetPrintBeznal() == 1) {
        for (TBillItem& item : printed.Items) item.Price = item.Amount = Currency();
        printed.Amount = printed.FullAmount = printed.Received = Currency();
    }
    return PrintTrCheck(printed, m_inst->GetRegistrator(), m_inst->GetCustomString(), Currency(),
                        m_inst->GetPrintDiscount(), m_inst->GetPayCategory(), m_inst->GetDiscType(QString()));
}

bool TPMTr::Registration(int DocID, TTrOrderRec& Order)
{
    try {
        RegisterShopSale(DocID, Order, m_inst->GetIsOnHand());
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TPM.Registration"), WODiscountKindName);
    }
    return false;
}

} // namespace WODiscount
