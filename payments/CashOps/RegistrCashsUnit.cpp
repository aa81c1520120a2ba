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
#include "platform/sys/Exit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include <QShowEvent>

using lovir::Currency;
using namespace CashOps;

namespace {

bool IsCashRegistrator(const std::shared_ptr<IDevice>& d)
{
    return bool(std::dynamic_pointer_cast<IRegistrator>(d));
}

// The statements of a deposit's or a payout's row.
struct TCashStatements {
    const char* insert;
    const char* record;
    const char* drop;
};

const TCashStatements& CashStatements(bool Deposit)
{
    static const TCashStatements deposit{
        R"(insert into "cmCashReceipt" ("CashID", "SessionID", "Instant", "Amount", "Pending")
values (:"CashID", :"SessionID", :"Instant", :"Amount", :"Pending") returning "CashReceiptID")",
        R"(update "cmCashReceipt" set "Pending" = 0 where "CashReceiptID" = :id)",
        R"(delete from "cmCashReceipt" where "CashReceiptID" = :id)"};
    static const TCashStatements payout{
        R"(insert into "cmCashOut" ("CashID", "SessionID", "Instant", "Amount", "Pending")
values (:"CashID", :"SessionID", :"Instant", :"Amount", :"Pending") returning "CashOutID")",
        R"(update "cmCashOut" set "Pending" = 0 where "CashOutID" = :id)",
        R"(delete from "cmCashOut" where "CashOutID" = :id)"};
    return Deposit ? deposit : payout;
}

} // namespace

TRegistrCashsForm::TRegistrCashsForm(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::TRegistrCashsForm>())
{
    FUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    SetNumberEditor(FUi->AmountEdit, QStringLiteral("Сумма"), 2, Currency::fromInt(9999999999));
    FUi->OutCashRadioButton->setChecked(true);
    connect(FUi->ExecuteButton, &QPushButton::clicked, this, &TRegistrCashsForm::ExecuteButtonClick);
    connect(FUi->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TRegistrCashsForm::~TRegistrCashsForm() = default;

void TRegistrCashsForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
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
    if (fr->Init() != 0) {
        EventLog->ToLog(91, QStringLiteral("Регистратор не найден."));
        return;
    }
    const QString what = deposit ? QStringLiteral("внесение") : QStringLiteral("выплата");
    const QString question = (deposit ? QStringLiteral("Операция: Внесение денег.\rСумма: ")
                                      : QStringLiteral("Операция: Выплата денег.\rСумма: "))
                             + MoneyText(amount) + QStringLiteral("\r\rВыполнить операцию?");
    if (EventLog->ToLog(93, question)) {
        EventLog->ToLog(91, QStringLiteral("Отмена операции %1 денег.").arg(what));
        return;
    }

    // The row is stored first, pending for this workplace (it moves no cash yet): a kill while
    // the registrar prints leaves it for the next start to settle.
    const TCashStatements& sql = CashStatements(deposit);
    QVariant id;
    try {
        if (CashFaultHook()) CashFaultHook()(QStringLiteral("insert"));
        id = Query::scalarOnce(CommonDM->Database, QString::fromUtf8(sql.insert),
                               {{QStringLiteral("CashID"), 1},
                                {QStringLiteral("SessionID"), CurrentSessionID},
                                {QStringLiteral("Instant"), lovir::Clock::now()},
                                {QStringLiteral("Amount"), QVariant::fromValue(amount)},
                                {QStringLiteral("Pending"), PendingMark()}});
    } catch (...) {
        ShowError(QStringLiteral("Операция %1 денег не выполнена: не удалось записать её в базу данных.\rСумма: %2")
                      .arg(what, MoneyText(amount)));
        return;
    }
    const QVariantMap row{{QStringLiteral("id"), id}};
    const int answer = deposit ? fr->CashIncome(amount) : fr->CashOutcome(amount);
    if (answer != 0) {
        try {
            Query::executeOnce(CommonDM->Database, QString::fromUtf8(sql.drop), row);
        } catch (...) {
            // left pending: the next start asks about it
        }
        EventLog->ToLog(91, QStringLiteral("Операция %1 денег не выполнена!").arg(what));
        return;
    }
    try {
        if (CashFaultHook()) CashFaultHook()(QStringLiteral("commit"));
        Query::executeOnce(CommonDM->Database, QString::fromUtf8(sql.record), row);
    } catch (...) {
        ShowError(QStringLiteral("Операция %1 денег выполнена регистратором, но не записана в базу данных.\rСумма: %2")
                      .arg(what, MoneyText(amount)));
        return;
    }
    EventLog->ToLog(90, QStringLiteral("Операция %1 денег успешно выполнена.").arg(what));
}

int CashOps::PendingMark()
{
    return WorkbenchID != 0 ? WorkbenchID : -1;
}

void CashOps::SettlePendingCashOps()
{
    try {
        if (!CommonDM || !CommonDM->Database) return;
        struct TPendingCash {
            bool Deposit;
            int ID;
            QDateTime Instant;
            Currency Amount;
        };
        QList<TPendingCash> list;
        {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
            Query q(&tr, QStringLiteral(R"(SELECT 1, "CashReceiptID", "Instant", "Amount" FROM "cmCashReceipt" WHERE "Pending" = :w
                                            UNION ALL
                                            SELECT 0, "CashOutID", "Instant", "Amount" FROM "cmCashOut" WHERE "Pending" = :w
                                            ORDER BY 3)"));
            q.setParam(QStringLiteral("w"), PendingMark());
            q.execute();
            while (q.next()) list << TPendingCash{q.value(0).toInt() == 1, q.value(1).toInt(), q.value(2).toDateTime(), q.currency(3)};
            tr.commit();
        }
        const auto& fs = lovir::FormatSettings::current();
        for (const TPendingCash& c : list) {
            const QString kind = c.Deposit ? QStringLiteral("Внесение") : QStringLiteral("Выплата");
            const QString what = QStringLiteral("%1 денег на сумму %2 от %3 %4")
                                     .arg(kind, MoneyText(c.Amount), fs.formatDate(c.Instant.date()), fs.formatTime(c.Instant.time()));
            const TCashStatements& sql = CashStatements(c.Deposit);
            const QVariantMap row{{QStringLiteral("id"), c.ID}};
            // The registrar may have printed it before the work stopped; only its tape tells.
            const lovir::MsgButton answer = lovir::ShowMessage(
                what + QStringLiteral(" не завершено: регистратор мог его напечатать.\r"
                                      "Проверьте ленту фискального регистратора.\r"
                                      "\"Да\" - документ на ленте есть: записать операцию в кассу смены.\r"
                                      "\"Нет\" - документа нет: удалить операцию.\r"
                                      "\"Отмена\" - оставить операцию до следующего раза."),
                QStringLiteral("Незавершенная операция"), lovir::MsgIcon::Question, lovir::Yes | lovir::No | lovir::Cancel, lovir::Cancel);
            if (answer == lovir::Yes) {
                Query::executeOnce(CommonDM->Database, QString::fromUtf8(sql.record), row);
                EventLog->ToLog(12, what + QStringLiteral(": записано в кассу смены после перерыва в работе."));
            } else if (answer == lovir::No) {
                Query::executeOnce(CommonDM->Database, QString::fromUtf8(sql.drop), row);
                EventLog->ToLog(12, what + QStringLiteral(": не напечатано, удалено."));
            } else {
                EventLog->ToLog(12, what + QStringLiteral(": оставлено незавершенным."));
            }
        }
    } catch (const lovir::ProgramExit&) {
        throw;
    } catch (...) {
        ShowError(ErrorMsg("SettlePendingCashOps", "0C3F0103"));
    }
}

void RegistrCashs()
{
    try {
        if (!(GetLawMask(QString::fromLatin1(RegistrCashsGUID)) & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Внесения и выплаты денег"));
            return;
        }
        TRegistrCashsForm form;
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("RegistrCashs", "0C3F0100"));
    }
}
