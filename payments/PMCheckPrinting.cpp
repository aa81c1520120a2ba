/*
 * Runs the device side of a payment and books shop sales. A device is looked up by its instance id
 * and cast to the interface the step needs: fiscal registrar, card terminal or customer display.
 * The three receipts pass their registrar commands through ReceiptRun, which turns the rest of the
 * sequence into no-ops after the first non-zero code, so the order of the calls in a print routine
 * is the order on the device. Receipt and terminal routines answer False on failure and the caller
 * must stop there, while display errors end here and leave the sale alone. Booking a shop sale
 * touches no device: it is two statements in one database transaction.
 */
#include "payments/PMCheckPrinting.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "payments/PMOrderSteps.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/xml/XmlDocument.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"

#include <QStringBuilder>

#include <functional>

using lovir::Currency;

namespace {

// One registrar call in a receipt: the first refusal stops the receipt and is remembered.
class ReceiptRun {
public:
    explicit ReceiptRun(std::shared_ptr<IRegistrator> fr) : m_fr(std::move(fr)) {}
    // The name of the failed call doubles as the failure flag, so a name passed to call() must not
    // be empty.
    bool ok() const { return m_failedCall.isEmpty(); }
    // Zero from f means success. After a failure f is not run at all, so print routines can chain
    // calls without checking between them. f runs before call() returns, which is why the lambdas
    // may capture locals by reference.
    void call(const char* name, const std::function<int()>& f)
    {
        if (!ok()) return;
        const int code = f();
        if (code != 0) {
            m_failedCall = QString::fromLatin1(name);
            m_code = code;
        }
    }
    // To be called only once OpenCheck has been accepted: the flag makes finish() send
    // CancelCheck, which has no meaning while no receipt is open.
    void opened() { m_open = true; }
    // After a refusal: the open receipt is cancelled and the operator told which call failed.
    bool finish(const QString& what)
    {
        // Ends the run and gives the routine's answer: True without any message when no call
        // failed.
        if (ok()) return true;
        // The cancel goes out before the message box, so the registrar is not left with an open
        // receipt while the operator reads.
        if (m_open) m_fr->CancelCheck();
        lovir::ShowMessage(QStringLiteral("%1 не напечатан: фискальный регистратор \"%2\" не выполнил операцию %3 "
                                          "(код %4).")
                               .arg(what, m_fr->DeviceName(), m_failedCall)
                               .arg(m_code),
                           QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        return false;
    }
    // Lets helpers that get just the run, such as DiscountLines, reach the registrar.
    IRegistrator* operator->() const { return m_fr.get(); }

private:
    std::shared_ptr<IRegistrator> m_fr;
    QString m_failedCall;
    int m_code = 0;
    bool m_open = false;
};

std::shared_ptr<IRegistrator> FindRegistrator(const QString& InstID)
{
    // The cast gives null both for an unknown id and for a device that is not a registrar, so the
    // two share one message. Callers return False on null and add no message of their own.
    auto fr = std::dynamic_pointer_cast<IRegistrator>(DeviceByID(InstID));
    if (!fr)
        lovir::ShowMessage(QStringLiteral("Не найден фискальный регистратор, указанный в настройках вида оплаты. "
                                          "Чек не напечатан."),
                           QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
    return fr;
}

QString StringsSetting(const QString& key, const QString& def)
{
    // A settings file that cannot be read must not stop a receipt, so an exception turns into the
    // default text.
    try {
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        return ini.readString(QStringLiteral("Strings"), key, def);
    } catch (...) {
        return def;
    }
}

// The discount lines of a receipt: the size by its kind, then the sum.
void DiscountLines(ReceiptRun& run, int DiscType, Currency DiscValue, Currency DiscSum)
{
    // Type 0 is a percentage and type 1 roubles per litre: a value of 5 prints as a 5.00% discount
    // or as 5.00 roubles per litre, with the regional separator. For another type the size text
    // stays empty, and the sum line follows all the same.
    QString size;
    if (DiscType == 0) size = QStringLiteral("Скидка ") + CheckMoney(DiscValue) + QLatin1Char('%');
    else if (DiscType == 1) size = QStringLiteral("Скидка ") + CheckMoney(DiscValue) + QStringLiteral(" руб./литр");
    run.call("PrintString", [&] { return run->PrintString(size, 0); });
    const QString sum = QStringLiteral("Сумма скидки: ") + CheckMoney(DiscSum) + QStringLiteral(" руб.");
    run.call("PrintString", [&] { return run->PrintString(sum, 0); });
}

// The general form of a number on the customer display: no trailing zeros.
QString DisplayNumber(Currency Value)
{
    return lovir::FormatSettings::current().formatGeneral(Value);
}

std::shared_ptr<ITableau> FindTableau()
{
    // The display is found in two steps: the alias plugin holds the device id assigned to the
    // display role, then that id is looked up like any other device. A gap at either step gives
    // nullptr, which callers treat as a workplace without a display.
    if (!PluginManager) return nullptr;
    auto alias = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
    if (!alias) return nullptr;
    return std::dynamic_pointer_cast<ITableau>(DeviceByID(alias->TableauGUID()));
}

void SendToTableau(const std::shared_ptr<ITableau>& tableau, const QString& text)
{
    // Nothing thrown by the display leaves this function: the error is shown and the sale that
    // wanted the text goes on.
    try {
        if (tableau->Init() != 0)
            EventLog->ToLog(91, QStringLiteral("Не возможно подключить указанное в настройках \rтабло покупателя. "
                                               "Проверьте настройки."));
        tableau->Display(text);
    } catch (...) {
        ShowError(ErrorMsg("TPump.TableauDisplay", "DD934549"));
    }
}

std::shared_ptr<ITableau> TableauOrNothing()
{
    // An error in the lookup is reported and then handled as if there were no display, so callers
    // have one null check to make.
    try {
        return FindTableau();
    } catch (...) {
        ShowError(ErrorMsg("TableauDisplay", "C154516E"));
        return nullptr;
    }
}

} // namespace

std::shared_ptr<IDevice> DeviceByID(const QString& InstID)
{
    // Without a driver manager the answer is the same null as for an unknown id, so callers need
    // not tell the cases apart.
    if (!DriverManager) return nullptr;
    return DriverManager->InstanceByID(InstID);
}

QString CheckMoney(Currency Value)
{
    return lovir::FormatSettings::current().formatFloat(Value, 2);
}

QString FuelLine(const TOrderRec& Order)
{
    return Order.FullFuelName + QStringLiteral(" Колонка ") + QString::number(Order.PumpNum);
}

QString VolumePriceLine(Currency Volume, Currency Price)
{
    return CheckMoney(Volume) + QStringLiteral(" Х ") + CheckMoney(Price);
}

QString RightAligned(const QString& Text, int LineLength)
{
    // Pads on the left to the line length, with one space at least. A text of 10 characters on a
    // line of 40 gets 30 spaces; a text of 45 still gets one and comes out 46 long, as nothing is
    // cut.
    return QString(qMax(1, LineLength - int(Text.size())), QLatin1Char(' ')) + Text;
}

// Prints the fuel either as text lines plus one fixed sum, or as volume and price registered
// directly; fullForm below picks the way. The rest of the receipt is the same for both.
bool PrintCheck(TOrderRec& Order, const QString& RegistratorInstID, const QString& CustomString, bool FullCheck,
                bool PrintDiscount, bool IsReturn, int PayCategory, int Section, int DiscType, Currency DiscSum,
                Currency DiscValue)
{
    try {
        auto fr = FindRegistrator(RegistratorInstID);
        if (!fr) return false;
        ReceiptRun run(fr);
        run.call("Init", [&] { return fr->Init(); });
        // The first argument is the receipt kind: 2 opens a return, 0 a sale. The amounts that
        // follow are passed with the same sign in both cases.
        run.call("OpenCheck", [&] { return fr->OpenCheck(IsReturn ? 2 : 0, 0); });
        // ok() holds here only if both Init and OpenCheck succeeded, so a refusal by either leaves
        // nothing to cancel.
        if (run.ok()) run.opened();
        // The money value of one dispensing step, used as the tolerance. With a step of 0.01 and a
        // price of 50.00 it is 0.50, so a received 1000.00 agrees with an amount of 999.80, but a
        // received 2000.00 does not.
        const Currency stepPrice = Order.Discrete * Order.Price;
        // Compares the size of the difference whatever its sign; a difference of exactly one step
        // still agrees.
        const auto within = [&](Currency d) { return (d < Currency() ? -d : d) <= stepPrice; };
        // Both the money received and price x volume must agree with the amount within one step:
        // a full tank paid far above what it took is printed as volume x price.
        const bool fullForm = (Order.OrderType == otFullTank || Order.OrderType == otByAmount) && FullCheck &&
                              within(Order.Received - Order.Amount) && within(Order.Price * Order.Volume - Order.Amount);
        if (fullForm) {
            run.call("PrintString", [&] { return fr->PrintString(FuelLine(Order), 0); });
            // LineLength is asked inside the lambda, so a registrar that has already refused a
            // call is not queried again.
            run.call("PrintString", [&] {
                return fr->PrintString(RightAligned(VolumePriceLine(Order.Volume, Order.Price), fr->LineLength(0)), 0);
            });
            // Registers quantity 1 at the whole amount, so the total is the amount itself and no
            // product is rounded. For example, 19.99 at 50.03 makes 1000.0997; with an amount of
            // 1000.00 the difference is within the step of 0.5003 and the receipt carries 1000.00.
            run.call("Registration", [&] { return fr->Registration(1, Order.Amount, QString(), Section); });
        } else {
            // Here the registrar gets the real volume and price, and the fuel line serves as the
            // item name instead of a separate text line.
            run.call("Registration", [&] {
                return fr->Registration(Order.Volume.toDouble(), Order.Price, FuelLine(Order), Section);
            });
        }
        // These are text lines only: they change neither the registered sum nor the total. They
        // have to come before CloseCheck, while the receipt still takes lines.
        if (PrintDiscount) DiscountLines(run, DiscType, DiscValue, DiscSum);
        // Passes the money received, not the order amount, under the given payment category.
        run.call("SetTotal", [&] { return fr->SetTotal(Order.Received, PayCategory); });
        run.call("CloseCheck", [&] { return fr->CloseCheck(CustomString); });
        return run.finish(IsReturn ? QStringLiteral("Чек возврата") : QStringLiteral("Чек"));
    } catch (...) {
        ShowError(PMErrorMsg(QStringLiteral("PrintCheck")));
        return false;
    }
}

bool PrintPawnCheck(const TOrderRec& Order, const QString& RegistratorInstID, const QString& CustomString)
{
    try {
        if (Order.Received == Currency()) return true;
        const QString title = StringsSetting(QStringLiteral("PawnCheckTitle"), QStringLiteral("ЗАЛОГОВЫЙ ЧЕК"));
        const QString pawn = StringsSetting(QStringLiteral("PawnCheckStr1"), QStringLiteral("Залог"));
        // A setting that is not a number, is zero or is negative falls back to 6, so a typing
        // error in the file cannot stop the receipt.
        bool countOk = false;
        int finalRows = StringsSetting(QStringLiteral("PawnCheckFinalRowsCount"), QStringLiteral("6")).toInt(&countOk);
        if (!countOk || finalRows <= 0) finalRows = 6;

        auto fr = FindRegistrator(RegistratorInstID);
        if (!fr) return false;
        // opened() is not called in this routine: the pawn receipt is a title and plain strings,
        // with no fiscal receipt open, so a refusal ends in the message without CancelCheck.
        ReceiptRun run(fr);
        run.call("Init", [&] { return fr->Init(); });
        run.call("PrintDocumentTitle", [&] { return fr->PrintDocumentTitle(title, 0); });
        // The pause follows a title the registrar accepted; after a refusal there is nothing to
        // wait for.
        if (run.ok()) lovir::Clock::wait(700);
        const auto line = [&](const QString& text, int font) {
            run.call("PrintString", [&] { return fr->PrintString(text, font); });
        };
        line(FuelLine(Order), 0);
        // A full tank order prints the words for it in place of the volume, price and amount.
        if (Order.OrderType == otFullTank) {
            line(RightAligned(QStringLiteral("Полный бак"), fr->LineLength(0)), 0);
        } else {
            line(RightAligned(VolumePriceLine(Order.Volume, Order.Price), fr->LineLength(0)), 0);
            line(RightAligned(CheckMoney(Order.Amount), fr->LineLength(0)), 0);
        }
        line(QStringLiteral(" "), 0);
        line(CustomString, 0);
        const QString head = pawn + QStringLiteral(": ");
        const QString money = CheckMoney(Order.Received);
        // The width is taken for font 1 because the money line is printed in that font; the other
        // lines are measured with font 0.
        const int w = fr->LineLength(1);
        // Fills the gap so that the label stands at the left edge and the money at the right. On a
        // width of 24, a label of 7 characters and a sum of 7 leave 10 spaces; when the two do not
        // fit, one space still parts them.
        line(head + QString(qMax(1, w - int(head.size()) - int(money.size())), QLatin1Char(' ')) + money, 1);
        line(QStringLiteral("Не фискальный"), 0);
        for (int i = 0; i <= finalRows; ++i) line(QStringLiteral(" "), 0);
        run.call("CutCheck", [&] { return fr->CutCheck(-1); });
        return run.finish(QStringLiteral("Залоговый чек"));
    } catch (...) {
        ShowError(PMErrorMsg(QStringLiteral("PrintPawnCheck")));
        return false;
    }
}

bool TermDebit(TOrderRec& Order, const QString& TerminalInstID, bool Return, bool Check)
{
    try {
        // The wording goes into both the message and the log. A debit check has its own text,
        // while a refund check is named like the refund.
        const QString operation = Check && !Return ? QStringLiteral("Проверка возможности списания средств")
                                  : Return         ? QStringLiteral("Возврат средств")
                                                   : QStringLiteral("Списание средств");
        // One pass is one attempt. A retry looks the device up and initialises it again, so a
        // terminal that was reconnected or replaced meanwhile is picked up.
        for (;;) {
            const std::shared_ptr<IDevice> dev = DeviceByID(TerminalInstID);
            if (!dev) {
                if (!DeviceIDSet(TerminalInstID)) return true;   // no terminal: nothing to do
                // A terminal is set but gone: never serve the order uncharged.
                lovir::ShowMessage(QStringLiteral("Не найден терминал оплаты, указанный в настройках вида оплаты. "
                                                  "Операция \"%1\" не выполнена.").arg(operation),
                                   QStringLiteral("Сбой"), lovir::MsgIcon::Error);
                return false;
            }
            auto terminal = std::dynamic_pointer_cast<IPaymentTerminal>(dev);
            if (!terminal) return false;
            terminal->Init();
            int result;
            // The newer interface takes the whole order; the older one gets just the fuel name,
            // volume and amount. In both, Return chooses credit or debit and Check chooses the
            // question or the operation itself.
            if (auto t2 = std::dynamic_pointer_cast<IPaymentTerminal2>(dev)) {
                result = Return ? (Check ? t2->CanCreditOrder(Order) : t2->CreditOrder(Order))
                                : (Check ? t2->CanDebitOrder(Order) : t2->DebitOrder(Order));
            } else {
                const QString goods = Order.FuelName;
                result = Return ? (Check ? terminal->CanCredit(goods, Order.Volume, Order.Amount)
                                         : terminal->Credit(goods, Order.Volume, Order.Amount))
                                : (Check ? terminal->CanDebit(goods, Order.Volume, Order.Amount)
                                         : terminal->Debit(goods, Order.Volume, Order.Amount));
            }
            const QString name = dev->DeviceName();
            if (result == 0) {
                EventLog->ToLog(37, QStringLiteral("Выполненна операция \"%1\" на терминале %2").arg(operation, name));
                return true;
            }
            const lovir::MsgButton answer = lovir::ShowMessage(
                QStringLiteral("На терминале \"%1\" не удалось выполнить операцию \"%2\".").arg(name, operation),
                QStringLiteral("Сбой"), lovir::MsgIcon::Error, lovir::Retry | lovir::Cancel);
            // An answer other than Retry counts as giving up. The choice is logged before the
            // return, so the log shows the refusals the operator repeated as well as the last one.
            const bool retry = answer == lovir::Retry;
            EventLog->ToLog(37, QStringLiteral("На терминале %1 не удалось выполнить операцию \"%2\". <%3>")
                                    .arg(name, operation, retry ? QStringLiteral("Повторить") : QStringLiteral("Отмена")));
            if (!retry) return false;
        }
    } catch (...) {
        ShowError(PMErrorMsg(QStringLiteral("TermDebit")));
        return false;
    }
}

static int ShopDecimals()
{
    // The regional setting is held between 0 and 4 decimals, so a setting of 6 works as 4.
    return qBound(0, lovir::FormatSettings::current().currencyDecimals, 4);
}

Currency ShopLineAmount(Currency Quantity, Currency Price)
{
    // The product is rounded once, at the end. With two decimals, 1.235 at 3.10 makes 3.8285 and
    // gives 3.83.
    return Quantity.timesRoundedTo(Price, ShopDecimals());
}

void TShopLineAmounts::Begin()
{
    // Other regional decimals make other amounts.
    if (const int decimals = ShopDecimals(); decimals != m_decimals) {
        // Of() compares only quantity and price, so amounts kept under other decimals would still
        // match and be returned wrongly rounded. They are dropped before the new decimals take
        // effect.
        m_lines.clear();
        m_decimals = decimals;
    }
}

// The slow path of Of(), taken when the line is not kept yet or its quantity or price differs from
// the kept one.
Currency TShopLineAmounts::Make(int Line, Currency Quantity, Currency Price)
{
    // Covers a caller that asks for an amount without calling Begin first: -1 means the decimals
    // were never read.
    if (m_decimals < 0) Begin();
    const Currency amount = Quantity.timesRoundedTo(Price, m_decimals);
    // A negative line number has no place in the list, so its amount is worked out on each call
    // and not kept.
    if (Line < 0) return amount;
    if (size_t(Line) >= m_lines.size()) m_lines.resize(size_t(Line) + 1);
    m_lines[size_t(Line)] = {Quantity, Price, amount, true};
    return amount;
}

bool PrintTrCheck(TTrOrderRec& Sale, const QString& RegistratorInstID, const QString& CustomString,
                  Currency DiscValue, bool PrintDiscount, int PayCategory, int DiscType)
{
    try {
        auto fr = FindRegistrator(RegistratorInstID);
        if (!fr) return false;
        ReceiptRun run(fr);
        run.call("Init", [&] { return fr->Init(); });
        run.call("OpenCheck", [&] { return fr->OpenCheck(Sale.IsReturn == 1 ? 2 : 0, 0); });
        if (run.ok()) run.opened();
        // After a refused item the loop runs on, but call() skips the remaining items, so no line
        // reaches the registrar past the failure.
        for (const TBillItem& item : Sale.Items)
            run.call("Registration", [&] {
                return fr->Registration(item.Quantity.toDouble(), item.Price, item.ItemName, item.FRDepartment);
            });
        // The discount is worked out from the sale, not passed in: a full amount of 500 and an
        // amount of 450 give 50. When the two are equal, or the amount is the larger, no discount
        // lines are printed.
        const Currency discount = Sale.FullAmount - Sale.Amount;
        if (PrintDiscount && discount > Currency()) DiscountLines(run, DiscType, DiscValue, discount);
        run.call("SetTotal", [&] { return fr->SetTotal(Sale.Received, PayCategory); });
        run.call("CloseCheck", [&] { return fr->CloseCheck(CustomString); });
        return run.finish(Sale.IsReturn == 1 ? QStringLiteral("Чек возврата") : QStringLiteral("Чек"));
    } catch (...) {
        ShowError(PMErrorMsg(QStringLiteral("PrintCheck")));
        return false;
    }
}

void TableauDisplay(const TOrderRec& Order)
{
    const auto tableau = TableauOrNothing();
    if (!tableau) return;
    const QString type = Order.OrderType == otFullTank ? QStringLiteral("До полного бака")
                         : Order.OrderType == otByVolume ? QStringLiteral("Доза")
                                                          : QStringLiteral("На сумму");
    // The display gets one string of name=value fields parted by carriage returns. The values are
    // put in as they are, so a carriage return inside a fuel name would read as the start of a new
    // field.
    const QString text = QStringLiteral("Price=") + DisplayNumber(Order.Price) + QLatin1Char('\r') +
                         QStringLiteral("Amount=") + DisplayNumber(Order.Amount) + QLatin1Char('\r') +
                         QStringLiteral("Name=") + Order.FuelName + QLatin1Char('\r') +
                         QStringLiteral("Quantity=") + DisplayNumber(Order.Volume) + QLatin1Char('\r') +
                         QStringLiteral("Pump=ТРК ") + QString::number(Order.PumpNum) + QLatin1Char('\r') +
                         QStringLiteral("EncashedAmount=") + DisplayNumber(Order.Received) + QLatin1Char('\r') +
                         QStringLiteral("OrderType=") + type;
    SendToTableau(tableau, text);
}

namespace {
// The line a sale's bag names as the last one changed; -1 when none. A sale sends the same bag
// to each event of one change, so the last text read is remembered.
int LastUpdatedItem(const QString& Bag)
{
    // The memory is shared by all sales and has no lock, so calls belong on one thread. It is
    // matched by the bag's text, so a different sale with the same text gets the same answer,
    // which is right because the id depends on the text alone.
    static QString lastBag;
    static int lastId = -1;
    static bool read = false;
    if (read && Bag == lastBag) return lastId;
    int id = -1;
    try {
        lovir::XmlDocument doc;
        doc.loadXml(Bag);
        bool ok = false;
        const int v = lovir::XmlDocument::childText(doc.root(), QStringLiteral("LastUpdatedItemId")).trimmed().toInt(&ok);
        if (ok) id = v;
    } catch (...) {
        id = -1;   // an empty or broken bag shows the total
    }
    // The result is kept after a failed parse too, so a broken bag is not parsed again at each
    // event.
    lastBag = Bag;
    lastId = id;
    read = true;
    return id;
}
} // namespace

void TableauDisplayTr(const TTrOrderRec& Sale, bool ShowLastItem)
{
    const auto tableau = TableauOrNothing();
    if (!tableau) return;
    const int lastId = LastUpdatedItem(Sale.ExtData);
    const TBillItem* item = nullptr;
    // The item stays null when the last item was not asked for or when the bag's id is not among
    // the sale's items; both cases show the total.
    if (ShowLastItem)
        for (const TBillItem& i : Sale.Items)
            if (i.ItemID == lastId) { item = &i; break; }
    // Built in one piece: the display is given a text at every event of a sale.
    QString text;
    if (!item) {
        // The total form has no price or quantity field. The % operator of QStringBuilder joins
        // the parts in one allocation when the result is assigned.
        text = QStringLiteral("Amount=") % DisplayNumber(Sale.Amount) % QLatin1Char('\r') %
               QStringLiteral("Name=Итого:\r") %
               QStringLiteral("EncashedAmount=") % DisplayNumber(Sale.Received) % QLatin1Char('\r');
    } else {
        // Price, amount and quantity are the line's own, but the money received is still that of
        // the whole sale.
        text = QStringLiteral("Price=") % DisplayNumber(item->Price) % QLatin1Char('\r') %
               QStringLiteral("Amount=") % DisplayNumber(item->Amount) % QLatin1Char('\r') %
               QStringLiteral("Name=") % item->ItemName % QLatin1Char('\r') %
               QStringLiteral("Quantity=") % DisplayNumber(item->Quantity) % QLatin1Char('\r') %
               QStringLiteral("EncashedAmount=") % DisplayNumber(Sale.Received) % QLatin1Char('\r');
    }
    SendToTableau(tableau, text);
}

namespace {
// Reads the refund kind for True and the refund option for False. A device without this interface
// and one that throws give the same 999999, and no message is shown.
int RefundInfo(const QString& TerminalInstID, bool kind)
{
    try {
        auto info = std::dynamic_pointer_cast<ITerminalRefundInfo>(DeviceByID(TerminalInstID));
        if (!info) return 999999;
        return kind ? info->GetRefundKind() : info->GetRefundOption();
    } catch (...) {
        return 999999;
    }
}
} // namespace

int GetRefundKind(const QString& TerminalInstID)
{
    return RefundInfo(TerminalInstID, true);
}

int GetRefundOption(const QString& TerminalInstID)
{
    return RefundInfo(TerminalInstID, false);
}

void CloseShopSale(Transaction& Tr, int DocID)
{
    // The condition on Pending makes a second call harmless, since it finds no row to change.
    // Nothing is committed here: the caller's transaction decides.
    Query::scalar(&Tr,
                  QStringLiteral(R"(UPDATE "trFastTradeH" SET "Pending" = 0, "PendingWorkbenchID" = NULL
                                     WHERE "FastTradeHID" = :id AND "Pending" <> 0)"),
                  {{QStringLiteral("id"), DocID}});
}

void RegisterShopSale(int DocID, const TTrOrderRec& Sale, bool IsCash)
{
    // The registers take a return as a negative sum: a returned 300 is booked as -300.
    const Currency amount = Sale.IsReturn == 1 ? -Sale.Amount : Sale.Amount;
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    tr.start();
    Query::scalar(&tr, PMSteps::DoOrderSql,
                  {{QStringLiteral("DocID"), DocID},
                   {QStringLiteral("AgentID"), QVariant()},
                   {QStringLiteral("IsCash"), IsCash},
                   {QStringLiteral("DocTypeID"), 5},
                   {QStringLiteral("PartnerID"), 1},
                   {QStringLiteral("FuelID"), 0},
                   {QStringLiteral("Amount"), QVariant::fromValue(amount)},
                   {QStringLiteral("CashID"), 1},
                   {QStringLiteral("DocDateTime"), lovir::Clock::now()}});
    // Has to stay between the booking and the commit. If either statement throws, the commit is
    // not reached and neither change is kept.
    CloseShopSale(tr, DocID);
    tr.commit();
}
