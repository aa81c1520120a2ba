/*
 * Sends a single debit or credit for a hand-typed article to a chosen payment terminal and logs
 * the outcome; no order or database row is made here. Showing the form refills the terminal list,
 * and the sum field follows the price and quantity editors for display. Execution initialises the
 * terminal first, then reads the editors, and sends the operation last. ExecuteBtnClick wraps
 * Execute, so an exception thrown while the values are read ends in the error report and not in
 * the event loop. Form checks the read right before it hands out the widget.
 */
#include "payments/CashOps/FreeTerminalRegUnit.h"
#include "ui_FreeTerminalRegFrm.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "core/GUIDInfo.h"
#include "core/PMSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/CashOps/CashOpsUnit.h"
#include "platform/sys/FormatSettings.h"

#include <QLineEdit>
#include <stdexcept>

using lovir::Currency;
using namespace CashOps;

namespace {

const QString PluginName = QStringLiteral("Free terminal registration plugin");

// Accepts either terminal interface, and a null device fails both casts. Execute needs
// IPaymentTerminal, so a listed device that offers only ITradeTerminal stops there with the
// null-terminal error.
bool IsTerminal(const std::shared_ptr<IDevice>& d)
{
    return std::dynamic_pointer_cast<IPaymentTerminal>(d) || std::dynamic_pointer_cast<ITradeTerminal>(d);
}

} // namespace

TFreeTerminalRegForm::TFreeTerminalRegForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FUi(std::make_unique<Ui::TFreeTerminalRegForm>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    FUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    // The window takes its size from the layout, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    SetNumberEditor(FUi->QuantityEdt, QStringLiteral("Количество"), 3, Currency::fromInt(999999));
    SetNumberEditor(FUi->ArticlePriceEdt, QStringLiteral("Цена"), 2, Currency::fromInt(999999));
    // Both editors share one slot, so the sum is recalculated whichever of the two changes.
    connect(FUi->QuantityEdt, &QLineEdit::textChanged, this, &TFreeTerminalRegForm::QuantityEdtChange);
    connect(FUi->ArticlePriceEdt, &QLineEdit::textChanged, this, &TFreeTerminalRegForm::QuantityEdtChange);
    connect(FUi->ExecuteBtn, &QPushButton::clicked, this, &TFreeTerminalRegForm::ExecuteBtnClick);
    connect(FUi->CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TFreeTerminalRegForm::~TFreeTerminalRegForm() = default;

TPluginInfo TFreeTerminalRegForm::Info()
{
    return ModuleInfo(PluginName, QString::fromLatin1(FreeTerminalRegGUID));
}

// The plug-in object is its own widget, so the pointer must not be used after the plug-in is gone.
// The result is also nullptr when the rights check itself throws.
QWidget* TFreeTerminalRegForm::Form()
{
    try {
        if (!(GetLawMask(QString::fromLatin1(FreeTerminalRegGUID)) & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Модуль произвольных операции терминала."));
            return nullptr;
        }
        return this;
    } catch (...) {
        ShowError(ErrorMsg("TFreeTerminalRegForm.Form", "7D373720"));
        return nullptr;
    }
}

void TFreeTerminalRegForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    FormShow();
}

void TFreeTerminalRegForm::FormShow()
{
    try {
        // Refilled at every show event, which also drops the choice made earlier. Operation index
        // 0 is what Execute reads as a debit.
        FillDeviceBox(FUi->TerminalCmb, IsTerminal);
        FUi->OperationCmb->setCurrentIndex(0);
    } catch (...) {
        ShowError(ErrorMsg("TFreeTerminalRegForm.FormShow", "7D373721"));
    }
}

void TFreeTerminalRegForm::QuantityEdtChange()
{
    try {
        const auto price = EditorValue(FUi->ArticlePriceEdt);
        const auto quantity = EditorValue(FUi->QuantityEdt);
        // This tests that both values are present, not that they are non-zero: a typed zero still
        // gives a sum, while an empty field clears it.
        if (price && quantity)
            FUi->ArticleSumEdt->setText(lovir::FormatSettings::current().formatFloat(LineAmount(*price, *quantity), 2));
        else
            FUi->ArticleSumEdt->clear();
    } catch (...) {
        ShowError(ErrorMsg("TFreeTerminalRegForm.QuantityEdtChange", "7D373722"));
    }
}

void TFreeTerminalRegForm::ExecuteBtnClick()
{
    try {
        Execute();
    } catch (...) {
        ShowError(ErrorMsg("TFreeTerminalRegForm.ExecuteBtnClick", "7D37371F"));
    }
}

void TFreeTerminalRegForm::Execute()
{
    // The predicate that filled the box is passed again, so the selection is resolved against the
    // same kind of devices.
    const std::shared_ptr<IDevice> device = SelectedDevice(FUi->TerminalCmb, IsTerminal);
    const auto terminal = std::dynamic_pointer_cast<IPaymentTerminal>(device);
    if (!terminal) {
        ShowError(QStringLiteral("Проблемы при выполнении функции\rTFreeTerminalRegForm.ExecuteBtnClick\r"
                                 "Пустой указатель на терминал\rКод ошибки: <7D37371E>"));
        return;
    }
    // Zero is the success answer, both here and for the debit and credit calls below.
    if (terminal->Init() != 0) {
        EventLog->ToLog(91, QStringLiteral("Терминал не доступен."));
        return;
    }
    // Nothing is checked before the terminal: an empty value ends in the handler's report; a
    // value out of its field's range is said as such.
    if (!EditorAccepted(FUi->ArticlePriceEdt) || !EditorAccepted(FUi->QuantityEdt)) return;
    const auto price = EditorValue(FUi->ArticlePriceEdt);
    const auto quantity = EditorValue(FUi->QuantityEdt);
    // The exception is caught in ExecuteBtnClick, so a missing value is reported before anything
    // is charged.
    if (!price) throw std::invalid_argument("Не задана цена");
    if (!quantity) throw std::invalid_argument("Не задано количество");
    // Worked out anew from the editors; the text of the sum field is never read back.
    const Currency amount = LineAmount(*price, *quantity);
    const QString description = FUi->DiscriptEdt->text();
    // Index 0 is the debit, and every other index is treated as a credit.
    const bool debit = FUi->OperationCmb->currentIndex() == 0;

    int answer;
    // A device with the second interface gets a whole order record, price included. The older
    // calls take just the description, quantity and amount. InitOrderRec comes first so that the
    // fields not set here hold its initial values.
    if (auto t2 = std::dynamic_pointer_cast<IPaymentTerminal2>(device)) {
        TOrderRec order;
        InitOrderRec(order);
        order.FuelName = description;
        order.Volume = *quantity;
        order.Amount = amount;
        order.Price = *price;
        answer = debit ? t2->DebitOrder(order) : t2->CreditOrder(order);
    } else {
        answer = debit ? terminal->Debit(description, *quantity, amount) : terminal->Credit(description, *quantity, amount);
    }
    if (answer != 0) {
        EventLog->ToLog(91, QStringLiteral("Ошибка операции терминала. Код ошибки: ") + QString::number(answer));
        return;
    }
    // Reached only after the terminal has answered zero. The event number tells the two operations
    // apart in the log: 104 for a debit, 105 for a credit.
    EventLog->ToLog(debit ? 104 : 105,
                    QStringLiteral("Терминал: \r") + device->DeviceName() + QStringLiteral("\rТовар: \r\"") + description
                        + QStringLiteral("\"\rКоличество: ") + lovir::FormatSettings::current().formatNumber(*quantity, 2)
                        + QStringLiteral("  по цене: ") + MoneyText(*price) + QStringLiteral("\rна сумму: ") + MoneyText(amount));
}

// Info is static, so the plug-in can be described without building a form; the factory builds one
// when it is called.
void RegisterFreeTerminalRegPlugin()
{
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(FreeTerminalRegGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TFreeTerminalRegForm>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TFreeTerminalRegForm::Info(); });
}
