/*
 * Lets the operator pick an action, a hose and a reason, and adds one row to "flLockHoses". The
 * action decides which hoses are offered: OpenHoses reruns the query at the start and whenever the
 * action changes, and the combo shows the result through FHoseModel. The combo's row number is
 * also the row in FHose_set, which is how ChosenHoseID and ChooseHose get from a displayed name to
 * a key. The button runs CreateLock and closes the dialog once the row is written.
 */
#include "HoseLockingCreatingFrm.h"
#include "ui_HoseLockingCreatingFrm.h"

#include "HoseLockState.h"

#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"

THoseLockingCreatingForm::THoseLockingCreatingForm(Database* Db, QWidget* Owner)
    : QDialog(Owner), ui(std::make_unique<Ui::THoseLockingCreatingForm>()), FDb(Db)
{
    ui->setupUi(this);
    FHoseTrans = std::make_unique<Transaction>(Db, TransactionParams::readCommittedWrite());
    // The inner select names the computed action so that the outer WHERE can compare it. A hose
    // without lock rows gives null, which COALESCE turns into 0, so it is offered for locking.
    FHose_set = std::make_unique<DataSet>(FHoseTrans.get());
    // The filter is the hose's current action: locking offers unlocked hoses, and back.
    FHose_set->setSelectSql(QStringLiteral(
        R"(SELECT "HoseID", "HoseHardName", "Action" FROM ()"
        R"(SELECT "dcHoses"."HoseID", "dcHoses"."Num" AS "HoseNum", "dcPumps"."Num" AS "PumpNum", )"
        R"("dcHoses"."NumInPump", )"
        R"(SUBSTRING(('№' || "dcHoses"."Num" || ' Колонка ' || "dcPumps"."Num" || ' Рукав ' || "dcHoses"."NumInPump") )"
        R"(FROM 1 FOR 35) AS "HoseHardName", )"
        R"(COALESCE(%1, 0) AS "Action" )"
        R"(FROM "dcHoses" INNER JOIN "dcPumps" ON "dcPumps"."PumpID" = "dcHoses"."PumpID" )"
        R"(WHERE "dcHoses"."Deleted" = 0 AND "dcPumps"."Deleted" = 0) )"
        R"(WHERE "Action" = :Action ORDER BY "HoseNum", "PumpNum", "NumInPump")")
        .arg(HoseLockActionSql(QStringLiteral(R"("dcHoses"."HoseID")"))));
    FHoseModel = new DataSetModel(FHose_set.get(), this);
    FHoseModel->setColumns({QStringLiteral("HoseHardName")});
    ui->HoseCombo->setModel(FHoseModel);

    // The signal comes both when the lock button is checked and when it is unchecked, so this one
    // connection covers both directions.
    connect(ui->LockRadio, &QRadioButton::toggled, this, &THoseLockingCreatingForm::ActionChanged);
    connect(ui->CreateButton, &QPushButton::clicked, this, &THoseLockingCreatingForm::CreateButtonClick);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    if (Owner) {
        const QRect owner = Owner->window()->frameGeometry();
        move(owner.center() - rect().center());
    }
    // Not guarded here: a failed first reading leaves the constructor as an exception, for the
    // code that creates the dialog to handle.
    OpenHoses();
}

THoseLockingCreatingForm::~THoseLockingCreatingForm()
{
    // The model reads FHose_set through a plain pointer. Left to its parent, it would be deleted
    // after the members, and so would outlive the data set.
    delete FHoseModel;
}

QString THoseLockingCreatingForm::NoReasonText()
{
    return QStringLiteral("Невозможно заблокировать или разблокировать рукав.\r\nНе указана причина.");
}

int THoseLockingCreatingForm::ChosenAction() const
{
    return ui->LockRadio->isChecked() ? 1 : 0;
}

int THoseLockingCreatingForm::ChosenHoseID() const
{
    const int row = ui->HoseCombo->currentIndex();
    // 0 stands for no hose chosen: nothing selected, a closed set, or a row past the end.
    // CreateLock stores it as null.
    if (row < 0 || !FHose_set->isOpen() || row >= FHose_set->recordCount()) return 0;
    return FHose_set->value(row, FHose_set->fieldIndex(QStringLiteral("HoseID"))).toInt();
}

QStringList THoseLockingCreatingForm::OfferedHoses() const
{
    QStringList names;
    for (int i = 0; i < ui->HoseCombo->count(); ++i) names << ui->HoseCombo->itemText(i);
    return names;
}

// Searches just the hoses offered for the current action, so the action has to be set first. When
// the key is not among them, the selection stays as it was.
bool THoseLockingCreatingForm::ChooseHose(int HoseID)
{
    const int field = FHose_set->fieldIndex(QStringLiteral("HoseID"));
    for (int row = 0; row < FHose_set->recordCount(); ++row)
        if (FHose_set->value(row, field).toInt() == HoseID) {
            ui->HoseCombo->setCurrentIndex(row);
            return true;
        }
    return false;
}

void THoseLockingCreatingForm::OpenHoses()
{
    FHose_set->close();
    // The set is closed before its transaction is ended, and the parameter is set before the set
    // is opened again. With lock chosen (1) the query gets 0, with unlock chosen (0) it gets 1.
    if (FHoseTrans->inTransaction()) FHoseTrans->commit();
    // The hoses now unlocked are the ones to lock, and back.
    FHose_set->setParam(QStringLiteral("Action"), ChosenAction() == 1 ? 0 : 1);
    FHose_set->open();
    FHose_set->fetchAll();
    // An empty list selects -1, which ChosenHoseID reports as 0.
    ui->HoseCombo->setCurrentIndex(FHose_set->isEmpty() ? -1 : 0);
}

void THoseLockingCreatingForm::ActionChanged()
{
    try {
        OpenHoses();
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingCreatingForm.ActionChanged", "4C0C0011"));
    }
}

bool THoseLockingCreatingForm::CreateLock()
{
    const QString reason = ui->ReasonEdit->text();
    // Trimming serves the test alone: a reason of three spaces is refused, while an accepted one
    // is stored with its spaces as typed.
    if (reason.trimmed().isEmpty()) {
        lovir::ShowMessage(NoReasonText(), QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
        ui->ReasonEdit->setFocus();
        return false;
    }
    // This goes through FDb and not through FHoseTrans, which belongs to the list. The time
    // written here decides which row is the hose's latest, and with it the hose's state. A failure
    // is thrown on to the caller; false means just that the reason was empty.
    Query::executeOnce(FDb,
                       QStringLiteral(R"(INSERT INTO "flLockHoses" ("WorkbenchID", "UserID", "DateTime", "HoseID", "Action", )"
                                      R"("Description") VALUES (:"WorkbenchID", :"UserID", :"DateTime", :"HoseID", :"Action", )"
                                      R"(:"Description"))"),
                       {{QStringLiteral("WorkbenchID"), WorkbenchID},
                        {QStringLiteral("UserID"), CurrentUserID},
                        {QStringLiteral("DateTime"), lovir::Clock::now()},
                        {QStringLiteral("HoseID"), ChosenHoseID() > 0 ? QVariant(ChosenHoseID()) : QVariant()},
                        {QStringLiteral("Action"), ChosenAction()},
                        {QStringLiteral("Description"), reason}});
    return true;
}

void THoseLockingCreatingForm::CreateButtonClick()
{
    try {
        if (CreateLock()) accept();
    } catch (...) {
        // The row was not written: the operator may correct and try again.
        ShowError(ErrorMsg("THoseLockingCreatingForm.CreateButtonClick", "4C0C0012"));
    }
}
