/*
 * Pays cash into or out of the shift through a cash registrar and records the operation in the
 * database. Execute first checks the selection, amount, shift and device, then asks the operator
 * to confirm. After that it inserts the row in an open transaction, sends the operation to the
 * registrar, and commits or rolls back according to the answer. RegistrCashs is the entry point:
 * it checks the read right and runs the form modally.
 */
#include "payments/CashOps/RegistrCashsUnit.h"
#include "ui_RegistrCashsFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/CashOps/CashOpsUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include <QShowEvent>

using lovir::Currency;
using namespace CashOps;

namespace {

// Used both to fill the box and to resolve the selection, so the two agree on what counts as a
// registrar.
bool IsCashRegistrator(const std::shared_ptr<IDevice>& d)
{
    return bool(std::dynamic_pointer_cast<IRegistrator>(d));
}

} // namespace

TRegistrCashsForm::TRegistrCashsForm(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::TRegistrCashsForm>())
{
    FUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    SetNumberEditor(FUi->AmountEdit, QStringLiteral("Сумма"), 2, Currency::fromInt(9999999999));
    // A payout is the preselected operation; Execute reads the other button, and anything but a
    // checked deposit is a payout.
    FUi->OutCashRadioButton->setChecked(true);
    connect(FUi->ExecuteButton, &QPushButton::clicked, this, &TRegistrCashsForm::ExecuteButtonClick);
    connect(FUi->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TRegistrCashsForm::~TRegistrCashsForm() = default;

void TRegistrCashsForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    // The list is refilled on every show event, also when the window system restores the window.
    // The focus moves only when the program itself shows the form.
    FormShow();
    // The amount is what the operator types first; the registrar is chosen already.
    if (!E->spontaneous()) FUi->AmountEdit->setFocus(Qt::OtherFocusReason);
}

void TRegistrCashsForm::FormShow()
{
    try {
        FillDeviceBox(FUi->RegCombo, IsCashRegistrator);
    } catch (...) {
        ShowError(ErrorMsg("TRegistrCashsForm.FormShow", "0C3F0101"));
    }
}

void TRegistrCashsForm::ExecuteButtonClick()
{
    try {
        Execute();
    } catch (...) {
        ShowError(ErrorMsg("TRegistrCashsForm.ExecuteButtonClick", "0C3F0102"));
    }
}

void TRegistrCashsForm::Execute()
{
    if (FUi->RegCombo->count() == 0 || FUi->RegCombo->currentIndex() < 0) {
        EventLog->ToLog(91, QStringLiteral("Не выбран регистратор"));
        return;
    }
    if (!EditorAccepted(FUi->AmountEdit)) return;
    // An empty field becomes zero here and so gets the same refusal as a typed zero.
    const Currency amount = EditorValue(FUi->AmountEdit).value_or(Currency());
    if (amount == Currency()) {
        EventLog->ToLog(91, QStringLiteral("Сумма не должна быть нулевая!"));
        return;
    }
    const bool deposit = FUi->InCashRadioButton->isChecked();
    // A row without a shift would be refused by the database after the tape had it.
    if (CurrentSessionID == 0) {
        EventLog->ToLog(91, deposit ? QStringLiteral("Смена не открыта. Внесение денег невозможно.")
                                    : QStringLiteral("Смена не открыта. Выплата денег невозможна."));
        return;
    }
    const std::shared_ptr<IDevice> device = SelectedDevice(FUi->RegCombo, IsCashRegistrator);
    const auto fr = std::dynamic_pointer_cast<IRegistrator>(device);
    if (!fr) return;
    // The registrar is initialised before the question, so the operator is not asked to confirm an
    // operation that the device cannot take.
    if (fr->Init() != 0) {
        EventLog->ToLog(91, QStringLiteral("Регистратор не найден."));
        return;
    }
    const QString what = deposit ? QStringLiteral("внесение") : QStringLiteral("выплата");
    const QString question = (deposit ? QStringLiteral("Операция: Внесение денег.\rСумма: ")
                                      : QStringLiteral("Операция: Выплата денег.\rСумма: "))
                             + MoneyText(amount) + QStringLiteral("\r\rВыполнить операцию?");
    // For this question a true result means that the operator declined, hence the cancellation
    // entry in the branch.
    if (EventLog->ToLog(93, question)) {
        EventLog->ToLog(91, QStringLiteral("Отмена операции %1 денег.").arg(what));
        return;
    }

    // The row first, uncommitted: the tape and the shift's cash change together or not at all.
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    try {
        // When a hook is set it runs with the name of the step. An exception from it takes the
        // same path as a database failure, here and before the commit.
        if (CashFaultHook()) CashFaultHook()(QStringLiteral("insert"));
        Query q(&tr, deposit ? QStringLiteral(R"(insert into "cmCashReceipt" ("CashID", "SessionID", "Instant", "Amount")
values (:"CashID", :"SessionID", :"Instant", :"Amount"))")
                             : QStringLiteral(R"(insert into "cmCashOut" ("CashID", "SessionID", "Instant", "Amount")
values (:"CashID", :"SessionID", :"Instant", :"Amount"))"));
        q.setParam(QStringLiteral("CashID"), 1);
        q.setParam(QStringLiteral("SessionID"), CurrentSessionID);
        q.setParam(QStringLiteral("Instant"), lovir::Clock::now());
        q.setParam(QStringLiteral("Amount"), QVariant::fromValue(amount));
        q.execute();
    } catch (...) {
        // The registrar has not been called yet, so dropping the row undoes the whole operation.
        if (tr.inTransaction()) tr.rollback();
        ShowError(QStringLiteral("Операция %1 денег не выполнена: не удалось записать её в базу данных.\rСумма: %2")
                      .arg(what, MoneyText(amount)));
        return;
    }
    // The row is still uncommitted while the registrar works, so its answer decides what becomes
    // of the row. Moving the commit above this call would leave a booked operation behind whenever
    // the registrar refuses.
    const int answer = deposit ? fr->CashIncome(amount) : fr->CashOutcome(amount);
    if (answer != 0) {
        // A non-zero answer means that the registrar refused, and the pending row goes, leaving
        // the shift's cash as it was.
        tr.rollback();
        EventLog->ToLog(91, QStringLiteral("Операция %1 денег не выполнена!").arg(what));
        return;
    }
    try {
        if (CashFaultHook()) CashFaultHook()(QStringLiteral("commit"));
        tr.commit();
    } catch (...) {
        // The registrar has done its part by now and this rollback cannot take it back. The
        // message therefore differs from the one for a failed insert and names the amount missing
        // from the database.
        if (tr.inTransaction()) tr.rollback();
        ShowError(QStringLiteral("Операция %1 денег выполнена регистратором, но не записана в базу данных.\rСумма: %2")
                      .arg(what, MoneyText(amount)));
        return;
    }
    EventLog->ToLog(90, QStringLiteral("Операция %1 денег успешно выполнена.").arg(what));
}

void RegistrCashs()
{
    try {
        if (!(GetLawMask(QString::fromLatin1(RegistrCashsGUID)) & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Внесения и выплаты денег"));
            return;
        }
        // The form lives on the stack and is destroyed once the modal loop returns, so every call
        // starts with a new one.
        TRegistrCashsForm form;
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("RegistrCashs", "0C3F0100"));
    }
}
