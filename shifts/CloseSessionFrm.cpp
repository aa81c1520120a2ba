/*
 * Closes the open shift, or prints its preliminary report, from a modal window where the operator
 * enters tank readings and ticks devices. Execute drives it: the readings, postings and end times
 * go into one write transaction, FWriteTr, which stays open while the devices print and is
 * committed after they have answered. A printed Z report cannot be rolled back, so the intention
 * to close is stored outside that transaction before a device acts. After a cut,
 * SettleInterruptedClose compares that row with the database and the devices, and drops the close,
 * marks it done or finishes it without the window.
 */
#include "CloseSessionFrm.h"

#include "ReportsBuildFrm.h"
#include "SesTankGridModel.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginSDKUnit.h"
#include "core/PostProcessUnit.h"
#include "core/UniversalFrm.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"
#include "ui_CloseSessionFrm.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QShortcut>
#include <QStandardItemModel>
#include <optional>

using lovir::Currency;

namespace {
// The tank grid opens a cell's editor as soon as the cell is reached, so the arrows would be
// caught by it: Up and Down would step the reading, Left and Right move inside the text. Up and
// Down go on to the next row; Left and Right at the text's edge, or over the whole text, to the
// neighbouring cell, as in the station's other grids.
class TTankCellDelegate : public QStyledItemDelegate {
public:
    explicit TTankCellDelegate(QAbstractItemView* View) : QStyledItemDelegate(View), FView(View) {}

protected:
    // The view installs the delegate as a filter on the editor, so keys arrive here before the
    // editor sees them; returning true keeps them from it.
    bool eventFilter(QObject* Object, QEvent* Event) override
    {
        auto* editor = qobject_cast<QWidget*>(Object);
        if (editor && Event->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(Event);
            auto* edit = qobject_cast<QLineEdit*>(editor);
            // A spin box keeps its text in an inner line edit, and the cursor and selection are
            // read from there. For an editor with neither, edit stays null and the key takes the
            // usual way.
            if (!edit && qobject_cast<QAbstractSpinBox*>(editor)) edit = editor->findChild<QLineEdit*>();
            // Arrows of the numeric pad carry KeypadModifier and count as plain; with Shift or
            // Ctrl the arrows stay with the editor, for selecting and moving by words.
            const bool plain = k->modifiers() == Qt::NoModifier || k->modifiers() == Qt::KeypadModifier;
            if (edit && plain) {
                // Also true for an empty editor, where both strings are empty, so Left and Right
                // leave it at once. In "12,5" without a selection, Right leaves from position 4
                // and moves inside the text from position 2.
                const bool whole = edit->selectedText() == edit->text();
                const bool right = k->key() == Qt::Key_Right &&
                                   (whole || (!edit->hasSelectedText() && edit->cursorPosition() == edit->text().size()));
                const bool left = k->key() == Qt::Key_Left && (whole || (!edit->hasSelectedText() && edit->cursorPosition() == 0));
                if (right || left) {
                    // The value is committed before the editor closes, since closing alone would
                    // lose what was typed.
                    emit commitData(editor);
                    emit closeEditor(editor, right ? QAbstractItemDelegate::EditNextItem : QAbstractItemDelegate::EditPreviousItem);
                    return true;
                }
                if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
                    emit commitData(editor);
                    // The editor is closed first and the same key is then sent to the view, which
                    // moves to the row above or below by its own rules.
                    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                    QKeyEvent again(QEvent::KeyPress, k->key(), k->modifiers());
                    if (FView) QCoreApplication::sendEvent(FView, &again);
                    return true;
                }
            }
        }
        return QStyledItemDelegate::eventFilter(Object, Event);
    }

private:
    // Turns null by itself when the view is destroyed, hence the check before the key is sent on.
    QPointer<QAbstractItemView> FView;
};
} // namespace

namespace {
const QString LocalSetting = QStringLiteral("ini\\LocalSetting.ini");
const QString LayoutFile = QStringLiteral("ini\\CloseSession.ini");
const QString LayoutSection = QStringLiteral("ViewGrids");

// Closing and the preliminary report remember their ticked devices apart; a Mode other than 0
// shares the section of the preliminary report.
QString ModeSection(quint8 Mode)
{
    return Mode == 0 ? QStringLiteral("CloseDeviceSession") : QStringLiteral("XReportDeviceSession");
}

// Serves both the grid's data set and WriteTankBook, which reads the columns by name: a column
// renamed or taken out here has to be followed there.
const char* const TankSelect = R"(
    SELECT st."SessionID", st."TankID", st."FuelName", st."TankNum", st."Price", st."StartFuelVolume",
           st."ReceptVolume", st."PumpVolume", st."FactFuelVolume", st."Density", st."Temperature", st."Height",
           st."Mass", st."Water", st."InDuctVolume", st."OutDuctVolume", st."LossVolume", st."SurplusVolume",
           st."InDuctMass", st."OutDuctMass", st."PumpMass", st."ReceptMass", st."LossMass", st."SurplusMass",
           st."StartMass", st."DominantAccountingType", t."IsCalibTable", t."MaxHeight", t."MaxVolume"
      FROM "flSesTanks" st JOIN "dcTanks" t ON t."TankID" = st."TankID"
     WHERE st."SessionID" = :SessionID ORDER BY st."TankNum")";

// Only what the operator measures: the other columns are kept by the database's triggers as
// orders, receipts and postings of every desk are committed, and the window's copy of them is
// as old as the window.
const char* const TankUpdate = R"(
    UPDATE "flSesTanks" SET "FactFuelVolume" = :"FactFuelVolume", "Density" = :"Density", "Temperature" = :"Temperature",
           "Height" = :"Height", "Mass" = :"Mass", "Water" = :"Water"
     WHERE "SessionID" = :"OLD_SessionID" AND "TankID" = :"OLD_TankID")";
} // namespace

// The hook is empty until someone assigns it through the reference, and AtPoint then does nothing.
// Being local to the function, it is built at the first call, whatever the start order of other
// statics.
std::function<void(TClosePoint)>& ClosePointHook()
{
    static std::function<void(TClosePoint)> hook;
    return hook;
}

static void AtPoint(TClosePoint Point)
{
    if (ClosePointHook()) ClosePointHook()(Point);
}

TCloseSettling SettleStoredClose(bool ClosedInDatabase, bool DeviceClosed)
{
    // What the database holds comes first: a close already committed needs only its mark, whatever
    // the devices say. Otherwise a closed device decides, as its report cannot be taken back; with
    // none closed the shift can simply stay open.
    if (ClosedInDatabase) return TCloseSettling::MarkDone;
    return DeviceClosed ? TCloseSettling::Finish : TCloseSettling::Drop;
}

// Goes through the closes of this workbench that are still not done. An exception ends the whole
// pass, and the rows not yet settled keep "Done" = 0 for the next call.
void SettleInterruptedClose()
{
    try {
        if (!CommonDM || WorkbenchID == 0) return;
        struct TStored {
            int SessionID = 0;
            bool CloseCommon = false, AutoCashCollect = false, ClosedInDatabase = false;
            int SessionNum = 0;
        };
        QList<TStored> stored;
        {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
            // What counts as closed depends on the kind of close: a common one needs the end time
            // of the shift, a local one needs that the user who began it has no open session left
            // at this workbench.
            Query q(&tr, QStringLiteral(R"(
                SELECT c."SessionID", c."CloseCommon", c."AutoCashCollect", s."SessionNum",
                       CASE WHEN c."CloseCommon" = 1 AND s."EndDateTime" IS NOT NULL THEN 1
                            WHEN c."CloseCommon" = 0 AND NOT EXISTS (SELECT 1 FROM "sysLocalSessions" l
                                 WHERE l."SessionID" = c."SessionID" AND l."WorkbenchID" = c."WorkbenchID"
                                   AND l."UserID" = c."UserID" AND l."EndDateTime" IS NULL) THEN 1
                            ELSE 0 END AS "Closed"
                  FROM "sysSessionCloses" c JOIN "sysSessions" s ON s."SessionID" = c."SessionID"
                 WHERE c."WorkbenchID" = :W AND c."Done" = 0)"));
            q.setParam(QStringLiteral("W"), WorkbenchID);
            q.execute();
            // Column 4 is taken before column 3 because the values follow the order of the fields
            // in TStored, not that of the query.
            while (q.next())
                stored.append({q.value(0).toInt(), q.value(1).toInt() == 1, q.value(2).toInt() == 1, q.value(4).toInt() == 1,
                               q.value(3).toInt()});
            // The rows are copied out and the reading ended before any settling, which talks to
            // devices and writes on its own.
            tr.commit();
        }
        for (const TStored& c : stored) {
            // A device marked printed, or a registrar asked whose shift is closed now: its Z
            // report came before the cut.
            bool deviceClosed = false;
            TDeviceCloseMarks marks(CommonDM->Database, c.SessionID, WorkbenchID);
            // One closed device is enough to finish the close. Without a driver manager none is
            // found, and a close that the database does not hold is dropped.
            for (int i = 0; DriverManager && i < DriverManager->InstanceCount(); ++i) {
                const std::shared_ptr<IDevice> device = DriverManager->Instance(i);
                if (!std::dynamic_pointer_cast<IDeviceSession>(device)) continue;
                const QString guid = device->InstanceID();
                if (marks.Printed(guid)) deviceClosed = true;
                else if (marks.Unanswered(guid))
                    if (const auto fr = std::dynamic_pointer_cast<IRegistrator>(device); fr && fr->SessionClosed()) {
                        // The answer is stored, so that if finishing fails below, the next start
                        // finds the mark and need not rely on asking the registrar again.
                        marks.SetPrinted(guid);
                        deviceClosed = true;
                    }
            }
            const QVariantMap key{{QStringLiteral("S"), c.SessionID}, {QStringLiteral("W"), WorkbenchID}};
            switch (SettleStoredClose(c.ClosedInDatabase, deviceClosed)) {
            case TCloseSettling::MarkDone:
                Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE "sysSessionCloses" SET "Done" = 1
WHERE "SessionID" = :S AND "WorkbenchID" = :W)"), key);
                break;
            case TCloseSettling::Drop:
                Query::executeOnce(CommonDM->Database, QStringLiteral(R"(DELETE FROM "sysSessionCloses"
WHERE "SessionID" = :S AND "WorkbenchID" = :W AND "Done" = 0)"), key);
                break;
            case TCloseSettling::Finish: {
                // The form lends its database steps here and is not shown; a new one for each row
                // keeps the fields of one shift from reaching the next.
                TCloseSessionForm form;
                form.SetLayoutStorage(false);
                // Journalled only when the finish went through; after a failure the stored row
                // stays and is tried again later.
                if (form.FinishStoredClose(c.SessionID, c.CloseCommon, c.AutoCashCollect))
                    EventLog->ToLog(90, QStringLiteral("Закрытие смены №%1 было прервано после Z-отчета на регистраторе.\r"
                                                       "Закрытие смены завершено, Z-отчет повторно не печатается.")
                                            .arg(c.SessionNum));
                break;
            }
            }
        }
    } catch (...) {
        ShowError(ErrorMsg("SettleInterruptedClose", "85DA9534"));
    }
}

TCloseSessionForm::TCloseSessionForm(QWidget* parent) : QDialog(parent), FUi(std::make_unique<Ui::TCloseSessionForm>())
{
    FUi->setupUi(this);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    // The data set reads and writes through the same transaction as the rest of the form, so the
    // readings, the postings and the end of the shift are committed or undone together.
    FTankSet = std::make_unique<DataSet>(FWriteTr.get(), FWriteTr.get());
    FTankSet->setSelectSql(QString::fromUtf8(TankSelect));
    FTankSet->setUpdateSql(QString::fromUtf8(TankUpdate));
    FTankModel = new TSesTankGridModel(FTankSet.get(), FWriteTr.get(), this);
    FUi->SesTankGrid->setModel(FTankModel);
    FUi->SesTankGrid->setItemDelegate(new TTankCellDelegate(FUi->SesTankGrid));
    FUi->SesTankGrid->horizontalHeader()->setMinimumHeight(2 * fontMetrics().height() + 6);
    FDeviceModel = new QStandardItemModel(0, 2, this);
    FDeviceModel->setHorizontalHeaderLabels({QStringLiteral("Наименование устройства"), QStringLiteral("Выполнять")});
    FUi->DeviceGrid->setModel(FDeviceModel);
    FUi->DeviceGrid->horizontalHeader()->setStretchLastSection(true);
    FUi->DeviceGrid->setColumnWidth(0, 320);
    FUi->DeviceGrid->verticalHeader()->hide();
    FUi->SesTankGrid->verticalHeader()->hide();
    FUi->SesTankGrid->horizontalHeader()->setDefaultSectionSize(72);
    FUi->SesTankGrid->setColumnWidth(0, 32);
    FUi->SesTankGrid->setColumnWidth(1, 56);
    // Tab goes from control to control, the tank grid among them; the arrows move in a grid.
    FUi->DeviceGrid->setTabKeyNavigation(false);
    FUi->SesTankGrid->setTabKeyNavigation(false);
    connect(FUi->OkBtn, &QPushButton::clicked, this, [this] {
        try {
            // The row still being edited is posted before the window closes. If the database
            // refuses it, the error goes to the journal and the window stays open for the reading
            // to be corrected.
            PostPending();
            accept();
        } catch (...) {
            EventLog->ToLog(94, QStringLiteral("Ошибка обновления записи.\r") + ExceptionMessage(std::current_exception()));
        }
    });
    connect(FUi->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TCloseSessionForm::~TCloseSessionForm()
{
    // The grid lets go of the model while its data still exists: the model is a child of the
    // dialog and lives longer than the data set behind it. The data set in turn goes before the
    // transaction it uses.
    FUi->SesTankGrid->setModel(nullptr);
    FTankSet.reset();
}

void TCloseSessionForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Done at showing and not in the constructor, because the layout depends on FMode, which
    // Execute sets after the form is built.
    LoadLayout();
}

// Enter in the tank grid belongs to the grid: it ends an edit there, or starts one on the
// current cell; the shift is closed by "Ок" alone.
void TCloseSessionForm::keyPressEvent(QKeyEvent* e)
{
    QWidget* focus = QApplication::focusWidget();
    // While a cell is edited the focus is on the editor inside the grid, so descendants count too.
    const bool inGrid = focus && (focus == FUi->SesTankGrid || FUi->SesTankGrid->isAncestorOf(focus));
    // QDialog would take Enter as a press of its default button, and ending a cell edit could
    // close the shift.
    if (inGrid && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        const QModelIndex cell = FUi->SesTankGrid->currentIndex();
        // An editor is opened only when the grid itself has the focus; when the key came out of an
        // editor, it has already done its work there.
        if (focus == FUi->SesTankGrid && cell.isValid() && (cell.flags() & Qt::ItemIsEditable)) FUi->SesTankGrid->edit(cell);
        return;
    }
    QDialog::keyPressEvent(e);
}

// Accepting, cancelling and closing the window all pass through here, so the layout is kept
// whatever the answer was.
void TCloseSessionForm::done(int r)
{
    SaveLayout();
    QDialog::done(r);
}

void TCloseSessionForm::LoadLayout()
{
    if (!FLayoutStorage) return;
    try {
        const QString path = lovir::ResolvePath(LayoutFile);
        lovir::RestoreWindowLayout(this, path, LayoutSection);
        const lovir::IniFile ini(path);
        const int top = ini.readInteger(LayoutSection, QStringLiteral("TopPanelHeight"), 0);
        // the splitter's own room, not the window's: Qt scales sizes to fit and the panel shrank at each open
        lovir::SetLeadingPane(FUi->Splitter, top);
        for (auto* grid : {FUi->DeviceGrid, FUi->SesTankGrid}) {
            // Widths are stored as one list by column. From "40,0,72" columns 0 and 2 are set and
            // column 1 keeps its default; text that is not a number counts as 0, and widths beyond
            // the last column are ignored.
            const QStringList widths = ini.readString(LayoutSection, grid->objectName() + QStringLiteral("Widths")).split(
                QLatin1Char(','), Qt::SkipEmptyParts);
            for (int i = 0; i < widths.size() && i < grid->model()->columnCount(); ++i)
                if (widths.at(i).toInt() > 0) grid->setColumnWidth(i, widths.at(i).toInt());
        }
        // Remembered for the preliminary report alone: when closing, ApplyModeTexts has forced the
        // box on, and an old value must not switch it off.
        if (FMode == 1 && ini.valueExists(LayoutSection, QStringLiteral("RegReportCheckBox")))
            FUi->RegReportCheckBox->setChecked(ini.readBool(LayoutSection, QStringLiteral("RegReportCheckBox"), true));
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.FormShow", "80A481C6"));
    }
}

void TCloseSessionForm::SaveLayout()
{
    if (!FLayoutStorage) return;
    try {
        const QString path = lovir::ResolvePath(LayoutFile);
        lovir::SaveWindowLayout(this, path, LayoutSection);
        lovir::IniFile ini(path);
        ini.writeInteger(LayoutSection, QStringLiteral("TopPanelHeight"), FUi->TopPanel->height());
        for (auto* grid : {FUi->DeviceGrid, FUi->SesTankGrid}) {
            QStringList widths;
            for (int i = 0; i < grid->model()->columnCount(); ++i) widths << QString::number(grid->columnWidth(i));
            ini.writeString(LayoutSection, grid->objectName() + QStringLiteral("Widths"), widths.join(QLatin1Char(',')));
        }
        if (FMode == 1) ini.writeBool(LayoutSection, QStringLiteral("RegReportCheckBox"), FUi->RegReportCheckBox->isChecked());
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.FormClose", "80A481C7"));
    }
}

// Reads through FWriteTr, so the transaction must be started before. Without an open shift it
// returns false and leaves the fields as they were.
bool TCloseSessionForm::ReadOpenSession()
{
    Query q(FWriteTr.get(), QStringLiteral(R"(
        SELECT s."SessionID", s."SessionNum", s."UserName", s."StartDateTime", s."EndDateTime"
          FROM "sysSessions" s WHERE s."SessionID" = (SELECT "SessionID" FROM "sysOpenSessionID"))"));
    q.execute();
    if (!q.next() || q.isNull(0)) return false;
    FSessionID = q.value(0).toInt();
    FSessionNum = q.value(1).toInt();
    FSessionUser = q.value(2).toString();
    FSessionStart = q.value(3).toDateTime();
    FSessionEnd = q.value(4).toDateTime();
    return true;
}

// Reads the rows anew from the database, so a row still in edit has to be posted first. The model
// is told afterwards, since its rows come from the data set just reopened.
void TCloseSessionForm::OpenTanks()
{
    FTankSet->close();
    FTankSet->setParam(QStringLiteral("SessionID"), FSessionID);
    FTankSet->open();
    FTankModel->Reload();
}

void TCloseSessionForm::BuildDeviceList()
{
    // FDevices and the rows of the model are filled in step: index i means the same device in
    // both, and SaveDeviceChoices relies on it.
    FDevices.clear();
    FDeviceModel->removeRows(0, FDeviceModel->rowCount());
    if (!DriverManager) return;
    const lovir::IniFile ini(LocalSetting);
    for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
        const std::shared_ptr<IDevice> device = DriverManager->Instance(i);
        auto session = std::dynamic_pointer_cast<IDeviceSession>(device);
        if (!session) continue;
        TDeviceSessionRow row;
        row.Name = device->DeviceName();
        row.Guid = device->InstanceID();
        // A device without a stored choice starts ticked, so a newly added one takes part until
        // the operator leaves it out.
        row.IsSesClose = ini.readBool(ModeSection(FMode), row.Guid, true);
        row.DeviceSession = session;
        FDevices.append(row);
        auto* name = new QStandardItem(row.Name);
        name->setEditable(false);
        auto* check = new QStandardItem();
        check->setCheckable(true);
        check->setEditable(false);
        check->setCheckState(row.IsSesClose ? Qt::Checked : Qt::Unchecked);
        FDeviceModel->appendRow({name, check});
    }
}

void TCloseSessionForm::SaveDeviceChoices()
{
    // Brings the ticks back into FDevices, which is what the printing functions are given; until
    // then the list holds the choices read from the file.
    for (int i = 0; i < FDevices.size() && i < FDeviceModel->rowCount(); ++i)
        FDevices[i].IsSesClose = FDeviceModel->item(i, 1)->checkState() == Qt::Checked;
    lovir::IniFile ini(LocalSetting);
    // The section is written from nothing, so devices that are gone leave no entries behind.
    ini.eraseSection(ModeSection(FMode));
    for (const TDeviceSessionRow& d : FDevices) ini.writeBool(ModeSection(FMode), d.Guid, d.IsSesClose);
}

// Needs FMode and the shift number, so it comes after ReadOpenSession. The two boxes mirror each
// other: closing fixes the registrar report as ticked and leaves the common close to choose, the
// preliminary report does the reverse.
void TCloseSessionForm::ApplyModeTexts()
{
    if (FMode == 0) {
        setWindowTitle(QStringLiteral("Закрытие смены № ") + QString::number(FSessionNum) + QStringLiteral(" - уточнение данных"));
        FUi->TopLabel->setText(QStringLiteral("    Закрытие смены по устройствам:"));
        FUi->RegReportCheckBox->setChecked(true);
        FUi->RegReportCheckBox->setEnabled(false);
        FUi->RegReportLabel->setEnabled(false);
        FUi->CloseCommonSesCheckBox->setChecked(true);
        FUi->CloseCommonSesCheckBox->setEnabled(true);
    } else {
        setWindowTitle(QStringLiteral("Предварительный отчет смены № ") + QString::number(FSessionNum)
                       + QStringLiteral(" - уточнение данных"));
        FUi->TopLabel->setText(QStringLiteral("    Предварительные отчеты по устройствам:"));
        FUi->CloseCommonSesCheckBox->setChecked(false);
        FUi->CloseCommonSesCheckBox->setEnabled(false);
        FUi->RegReportCheckBox->setEnabled(true);
        FUi->RegReportLabel->setEnabled(true);
    }
    // With these triggers a cell opens its editor as soon as it becomes current, the behaviour
    // TTankCellDelegate is built around.
    FUi->SesTankGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
}

void TCloseSessionForm::PostPending()
{
    if (FTankSet->isOpen() && FTankSet->isEditing()) FTankSet->post();
}

// Returns false only when the question is answered with a stop; nothing has been inserted by then.
// No differences means no question and true.
bool TCloseSessionForm::PostTankDifferences()
{
    // The differences are taken against the balance as it stands now, with what other desks
    // committed while the window was open.
    OpenTanks();
    QVector<TSesTankValues> rows;
    for (int i = 0; i < FTankModel->rowCount(); ++i) rows.append(FTankModel->Values(i));
    const QString text = TankPostingLines(rows);
    if (text.isEmpty()) return true;
    if (EventLog->ToLog(92, QStringLiteral("При закрытии смены будут сформированы корректирующие документы:\r\r") + text))
        return false;
    // Taken once, so that the postings of one close carry the same time.
    const QDateTime now = lovir::Clock::now();
    for (const TTankPosting& p : TankPostings(rows)) {
        const QString table = p.Surplus ? QStringLiteral("\"flSurplusPosting\"") : QStringLiteral("\"flLossRetirement\"");
        // The fuel is looked up from the tank while inserting, so the caller gives only the tank's
        // ID. A tank missing from "dcTanks" would insert no row and raise no error.
        Query q(FWriteTr.get(),
                QStringLiteral("INSERT INTO ") + table + QStringLiteral(R"( ("SessionID", "TankID", "FuelID", "Instant", "Volume", "Mass")
                    SELECT :SessionID, t."TankID", t."FuelID", :Instant, :Volume, :Mass FROM "dcTanks" t WHERE t."TankID" = :TankID)"));
        q.setParam(QStringLiteral("SessionID"), FSessionID);
        q.setParam(QStringLiteral("TankID"), p.TankID);
        q.setParam(QStringLiteral("Instant"), now);
        q.setParam(QStringLiteral("Volume"), QVariant::fromValue(p.Volume));
        q.setParam(QStringLiteral("Mass"), QVariant::fromValue(p.Mass));
        q.execute();
    }
    return true;
}

// Ends the current user's session at this workbench, the one with the lowest ID if several are
// open. Sessions of other users are passed over, and finding none is not an error.
void TCloseSessionForm::CloseLocalSession()
{
    Query q(FWriteTr.get(), QStringLiteral(R"(
        SELECT "LocalSessionID", "UserID" FROM "sysLocalSessions"
         WHERE "SessionID" = :SessionID AND "WorkbenchID" = :WorkbenchID AND "EndDateTime" IS NULL
         ORDER BY "LocalSessionID")"));
    q.setParam(QStringLiteral("SessionID"), FSessionID);
    q.setParam(QStringLiteral("WorkbenchID"), WorkbenchID);
    q.execute();
    QVariant local;
    while (q.next())
        if (q.value(1).toInt() == CurrentUserID) {
            local = q.value(0);
            break;
        }
    // The reading is closed before the same transaction writes to the table it went through.
    q.close();
    if (!local.isValid()) return;
    Query u(FWriteTr.get(), QStringLiteral(R"(UPDATE "sysLocalSessions" SET "EndDateTime" = :Now WHERE "LocalSessionID" = :ID)"));
    u.setParam(QStringLiteral("Now"), lovir::Clock::now());
    u.setParam(QStringLiteral("ID"), local);
    u.execute();
}

// Carries the closing balance of the shift into the tanks' own record. It has to run after
// PostTankDifferences, whose postings change the amounts it reads.
void TCloseSessionForm::WriteTankBook()
{
    // The rows as they stand now, postings included.
    Query q(FWriteTr.get(), QString::fromUtf8(TankSelect));
    q.setParam(QStringLiteral("SessionID"), FSessionID);
    q.execute();
    QVector<TSesTankValues> rows;
    while (q.next()) {
        TSesTankValues v;
        // Keeps a reading that was not taken apart from a measured zero; the three values read
        // through it are the ones TankBookAtClose may find absent.
        auto opt = [&](const char* name) -> TOptCurrency {
            if (q.isNull(QString::fromLatin1(name))) return std::nullopt;
            return q.currency(QString::fromLatin1(name));
        };
        v.TankID = q.value(QStringLiteral("TankID")).toInt();
        v.TankNum = q.value(QStringLiteral("TankNum")).toInt();
        v.DominantAccountingType =
            q.isNull(QStringLiteral("DominantAccountingType")) ? 0 : q.value(QStringLiteral("DominantAccountingType")).toInt();
        v.StartFuelVolume = q.currency(QStringLiteral("StartFuelVolume"));
        v.ReceptVolume = q.currency(QStringLiteral("ReceptVolume"));
        v.PumpVolume = q.currency(QStringLiteral("PumpVolume"));
        v.InDuctVolume = q.currency(QStringLiteral("InDuctVolume"));
        v.OutDuctVolume = q.currency(QStringLiteral("OutDuctVolume"));
        v.LossVolume = q.currency(QStringLiteral("LossVolume"));
        v.SurplusVolume = q.currency(QStringLiteral("SurplusVolume"));
        v.StartMass = q.currency(QStringLiteral("StartMass"));
        v.ReceptMass = q.currency(QStringLiteral("ReceptMass"));
        v.PumpMass = q.currency(QStringLiteral("PumpMass"));
        v.InDuctMass = q.currency(QStringLiteral("InDuctMass"));
        v.OutDuctMass = q.currency(QStringLiteral("OutDuctMass"));
        v.LossMass = q.currency(QStringLiteral("LossMass"));
        v.SurplusMass = q.currency(QStringLiteral("SurplusMass"));
        v.FactFuelVolume = opt("FactFuelVolume");
        v.Density = opt("Density");
        v.Mass = opt("Mass");
        rows.append(v);
    }
    q.close();
    // A null parameter leaves the stored value alone: with a volume of 1500.00 and no mass,
    // "CalculVolume" becomes 1500.00 and "CalculMass" stays. The casts give the parameters a type,
    // which COALESCE alone does not.
    Query u(FWriteTr.get(), QStringLiteral(R"(
        UPDATE "dcTanks" SET "CalculVolume" = COALESCE(CAST(:CalculVolume AS NUMERIC(18,2)), "CalculVolume"),
                             "CalculMass" = COALESCE(CAST(:CalculMass AS NUMERIC(18,2)), "CalculMass")
         WHERE "TankID" = :TankID)"));
    for (const TSesTankValues& r : rows) {
        const TTankBook book = TankBookAtClose(r);
        // With neither value known the update would change nothing, so the tank is skipped.
        if (!book.CalculVolume && !book.CalculMass) continue;
        u.setParam(QStringLiteral("CalculVolume"), book.CalculVolume ? QVariant::fromValue(*book.CalculVolume) : QVariant());
        u.setParam(QStringLiteral("CalculMass"), book.CalculMass ? QVariant::fromValue(*book.CalculMass) : QVariant());
        u.setParam(QStringLiteral("TankID"), r.TankID);
        u.execute();
    }
}

// Writes the common close into FWriteTr without committing: true means that the statements were
// accepted, and the caller still decides. On false the caller has to roll back, as some of the
// steps may have been done.
bool TCloseSessionForm::CloseSession(bool AutoCashCollect)
{
    try {
        CloseLocalSession();
        if (AutoCashCollect) {
            Query q(FWriteTr.get(), QStringLiteral(R"(EXECUTE PROCEDURE "AutoSesCashCollect" (:SessionID))"));
            q.setParam(QStringLiteral("SessionID"), FSessionID);
            q.execute();
        }
        WriteTankBook();
        // The end time is written last, so the cash collection and the tank book are still made
        // for a shift that is open.
        Query q(FWriteTr.get(), QStringLiteral(R"(UPDATE "sysSessions" SET "EndDateTime" = :Now WHERE "SessionID" = :SessionID)"));
        q.setParam(QStringLiteral("Now"), lovir::Clock::now());
        q.setParam(QStringLiteral("SessionID"), FSessionID);
        q.execute();
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.CloseSession", "85DA952E"));
    }
    return false;
}

void TCloseSessionForm::StoreIntent(bool CloseCommon, bool AutoCashCollect)
{
    // Goes to the database directly and not through FWriteTr, so it outlives a cut and a rollback
    // of the close. A second attempt at the same shift and workbench overwrites the row and sets
    // "Done" back to 0.
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(
        UPDATE OR INSERT INTO "sysSessionCloses" ("SessionID", "WorkbenchID", "UserID", "CloseCommon", "AutoCashCollect", "Done", "DateTime")
        VALUES (:S, :W, :U, :C, :A, 0, :D) MATCHING ("SessionID", "WorkbenchID"))"),
                       {{QStringLiteral("S"), FSessionID}, {QStringLiteral("W"), WorkbenchID}, {QStringLiteral("U"), CurrentUserID},
                        {QStringLiteral("C"), CloseCommon ? 1 : 0}, {QStringLiteral("A"), AutoCashCollect ? 1 : 0},
                        {QStringLiteral("D"), lovir::Clock::now()}});
    // Set only after the row is written; DropIntent deletes nothing without it.
    FIntentStored = true;
}

void TCloseSessionForm::MarkIntentDone()
{
    // Written in the transaction of the close itself, so the mark and the close appear together or
    // not at all. FWriteTr is read committed and therefore sees the row that StoreIntent added
    // after it had started.
    Query q(FWriteTr.get(), QStringLiteral(R"(UPDATE "sysSessionCloses" SET "Done" = 1 WHERE "SessionID" = :S AND "WorkbenchID" = :W)"));
    q.setParam(QStringLiteral("S"), FSessionID);
    q.setParam(QStringLiteral("W"), WorkbenchID);
    q.execute();
}

void TCloseSessionForm::DropIntent()
{
    if (!FIntentStored) return;
    // Cleared before the delete, so a delete that fails is not repeated by a later Rollback; the
    // row then waits for SettleInterruptedClose.
    FIntentStored = false;
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(DELETE FROM "sysSessionCloses"
WHERE "SessionID" = :S AND "WorkbenchID" = :W AND "Done" = 0)"),
                       {{QStringLiteral("S"), FSessionID}, {QStringLiteral("W"), WorkbenchID}});
}

bool TCloseSessionForm::FinishStoredClose(int SessionID, bool CloseCommon, bool AutoCashCollect)
{
    try {
        FMode = 0;
        FWriteTr->start();
        if (!ReadOpenSession() || FSessionID != SessionID) FSessionID = SessionID;
        if (CloseCommon) {
            if (!CloseSession(AutoCashCollect)) {
                // FIntentStored is false in this form, so Rollback undoes the writes but keeps the
                // stored row, and the next start can try again.
                Rollback();
                return false;
            }
        } else {
            CloseLocalSession();
        }
        MarkIntentDone();
        FWriteTr->commit();
        if (CloseCommon) {
            const QVariantMap id{{QStringLiteral("ID"), FSessionID}};
            // Read back from the committed row, because CloseSessionPostProcess needs it as the
            // end of the period to export.
            FSessionEnd = Query::scalarOnce(CommonDM->Database,
                                            QStringLiteral(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :ID)"), id)
                              .toDateTime();
            EventLog->ToLog(26, QStringLiteral("Оператор: ") + FSessionUser + QStringLiteral("\r") + QStringLiteral("Смена №")
                                    + QString::number(FSessionNum));
            CloseSessionPostProcess();
        }
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.FinishStoredClose", "85DA9533"));
        // Undoing the transaction also undoes the "Done" mark, so the close is still pending at
        // the next start.
        if (FWriteTr->inTransaction()) FWriteTr->rollback();
    }
    return false;
}

// The common way out when a close or report is not carried through. It shows its own exceptions
// instead of passing them on, since Execute also calls it while handling another one.
void TCloseSessionForm::Rollback()
{
    try {
        DropIntent();
        // A half-edited row is given up and the data set closed before the transaction under them
        // ends.
        if (FTankSet->isOpen() && FTankSet->isEditing()) FTankSet->cancel();
        FTankSet->close();
        if (FWriteTr->inTransaction()) FWriteTr->rollback();
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.Rollback", "85DA952F"));
    }
}

namespace {
struct TExportLookup {
    std::shared_ptr<IPlugin> plugin;
    std::shared_ptr<IExecute> execute;
    bool Find()
    {
        plugin = PluginManager ? PluginManager->PluginByID(QString::fromLatin1(TCloseSessionForm::ShiftExportPluginID), true)
                               : nullptr;
        // A null plugin gives a null result here, so the two journal texts below tell a missing
        // module from one that cannot be run.
        execute = std::dynamic_pointer_cast<IExecute>(plugin);
        if (!plugin) EventLog->ToLog(90, QStringLiteral("Модуль экспорта для 1С не найден."));
        else if (!execute) EventLog->ToLog(90, QStringLiteral("Модуль экспорта для 1С не поддерживает IExecute."));
        return bool(execute);
    }
};
} // namespace

// Runs after the commit: a failure is shown, but the shift stays closed. Both shift times must be
// filled by then, as they bound the exported period.
void TCloseSessionForm::CloseSessionPostProcess()
{
    try {
        auto handler = std::dynamic_pointer_cast<ISessionPostProcess>(PostProcessHandler);
        // Checked before the export module is looked for, so a station without such a handler gets
        // no journal entry about a missing module.
        if (!handler) return;
        TExportLookup exp;
        if (!exp.Find()) return;
        const QString text = exp.execute->ResultText(FSessionStart, FSessionEnd);
        handler->CloseSessionPostProcess(FSessionID, FSessionUser, text);
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.CloseSessionPostProcess", "85DA9532"));
    }
}

// Returns true only after a committed common close. A close of the local session alone and a
// preliminary report give false even when they went well, so false does not mean failure.
bool TCloseSessionForm::Execute(quint8 Mode)
{
    bool result = false;
    // True while the wait message is up, so that the end of the method takes it down after an
    // exception; the early returns take it down themselves.
    bool popup = false;
    try {
        FMode = Mode;
        const bool isClose = Mode == 0;
        {
            const lovir::IniFile ini(LocalSetting);
            FVolumeString = ini.readString(QStringLiteral("Strings"), QStringLiteral("VolumeString"), QStringLiteral("лит."));
        }
        FWriteTr->start();
        if (!ReadOpenSession()) {
            FWriteTr->rollback();
            ShowError(QStringLiteral("Проблемы при выполнении функции\rTCloseSessionForm.FormShow\rНет открытой смены!\r"
                                     "Код ошибки: <80A481C5>"));
            return false;
        }
        if (isClose) {
            // Counts the open sessions at other workbenches. It is asked before the window opens,
            // when it is not yet known whether the operator will leave the common close ticked.
            const QVariant others = Query::scalar(FWriteTr.get(), QStringLiteral(R"(
                SELECT COUNT(*) FROM "sysLocalSessions" WHERE "SessionID" = :SessionID AND "EndDateTime" IS NULL
                   AND "WorkbenchID" <> :WorkbenchID)"),
                                                  {{QStringLiteral("SessionID"), FSessionID},
                                                   {QStringLiteral("WorkbenchID"), WorkbenchID}});
            if (others.toInt() > 0
                && EventLog->ToLog(95, QStringLiteral("Некоторые смены дополнительных рабочих мест не закрыты.\r"
                                                      "Закрытие общей смены приведет к невозможности продолжать\r"
                                                      "работу на дополнительных рабочих местах.\r\r"
                                                      "Закрывать общую смену?"))) {
                Rollback();
                return false;
            }
        }
        OpenTanks();
        BuildDeviceList();
        ApplyModeTexts();
        // The write transaction stays open as long as the window does. Being read committed, it
        // still sees what other desks commit meanwhile, which PostTankDifferences needs.
        const int answer = lovir::RunModal(this);
        // Saved before the answer is looked at, so the ticks are remembered after a cancel too.
        SaveDeviceChoices();
        if (answer != QDialog::Accepted) {
            Rollback();
            return false;
        }
        PostPending();
        const bool closeCommon = isClose && FUi->CloseCommonSesCheckBox->isChecked();
        const auto equation = CommonDM->GetProgConfig(QStringLiteral("EquationVolumeType"), true);
        // Postings are made when the setting is exactly 1, for a local close as well as a common
        // one. They come before CloseSession, so that the tank book includes them.
        if (isClose && equation.isValid() && equation.toInt() == 1 && !PostTankDifferences()) {
            Rollback();
            return false;
        }
        ShowWaitPopup();
        popup = true;
        // Lets the message be painted before the database and device calls hold up the event loop.
        QApplication::processEvents();

        // Every database write comes before the devices act: a refused write stops the close
        // before a Z report is printed, and the answers below decide commit or rollback.
        const lovir::IniFile ini(LocalSetting);
        if (closeCommon) {
            if (!CloseSession(ini.readBool(QStringLiteral("Sessions"), QStringLiteral("AutoCashCollect"), false))) {
                ClosePopupMessage();
                Rollback();
                return false;
            }
        } else if (isClose) {
            CloseLocalSession();
        }

        // The close is stored as intended before any device acts: a start after a cut finds it.
        if (isClose) {
            // Caught separately because a close that could not be stored must stop here: a cut
            // after the devices had printed would leave no trace for the next start.
            try {
                StoreIntent(closeCommon, closeCommon && ini.readBool(QStringLiteral("Sessions"), QStringLiteral("AutoCashCollect"), false));
            } catch (...) {
                ClosePopupMessage();
                Rollback();
                ShowError(ErrorMsg("TCloseSessionForm.StoreIntent", "85DA9535"));
                return false;
            }
        }
        // When closing, the block is printed whatever the box says; the box decides for the
        // preliminary report alone.
        if (isClose || FUi->RegReportCheckBox->isChecked()) {
            const TRegReportSettings settings = TRegReportSettings::Read();
            const bool printed = PrintRegReportBlock(InitReportRegistrator(settings.OptionalReportRegistrator), settings,
                                                     FWriteTr.get(), FSessionID, FSessionNum, FSessionUser,
                                                     FVolumeString, FDevices);
            // Only a common close asks about reports that did not print; a local close and a
            // preliminary report go on without a question.
            if (!printed && closeCommon
                && EventLog->ToLog(95, QStringLiteral("Некоторые дополнительные отчеты системы \rне были напечатаны на "
                                                      "регистраторе.\rЗакрывать общую смену системы?"))) {
                ClosePopupMessage();
                Rollback();
                return false;
            }
        }
        // The devices' Z reports are marked in the database as they come, so that a close cut
        // short after them and started again prints none twice.
        std::optional<TDeviceCloseMarks> marks;
        // A preliminary report gets no marks and passes null below: it closes nothing on a device
        // and may be printed again at will.
        if (isClose) marks.emplace(CommonDM->Database, FSessionID, WorkbenchID);
        const bool devicesDone = PrintDeviceSessionReports(FDevices, Mode, marks ? &*marks : nullptr);
        if (!devicesDone && closeCommon
            && EventLog->ToLog(95, QStringLiteral("На некоторых устройствах \rне удалось выполнить закрытие смены.\r"
                                                  "Закрывать общую смену системы?"))) {
            ClosePopupMessage();
            Rollback();
            return false;
        }
        // The devices have acted and nothing is committed yet: a cut at this point leaves the
        // state that SettleInterruptedClose finishes.
        AtPoint(TClosePoint::DevicesClosed);
        FTankSet->close();
        if (isClose) MarkIntentDone();
        if (FWriteTr->inTransaction()) FWriteTr->commit();
        // The close is now in the database. If the report or the export below throws, Rollback
        // finds neither a stored intention to delete nor a transaction to undo.
        FIntentStored = false;
        if (closeCommon) {
            // Fetched after the commit from the stored row, for the export period in
            // CloseSessionPostProcess.
            FSessionEnd = Query::scalarOnce(CommonDM->Database,
                                            QStringLiteral(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :ID)"),
                                            {{QStringLiteral("ID"), FSessionID}})
                              .toDateTime();
            EventLog->ToLog(26, QStringLiteral("Оператор: ") + FSessionUser + QStringLiteral("\r") + QStringLiteral("Смена №")
                                    + QString::number(FSessionNum));
        }
        ClosePopupMessage();
        popup = false;
        // A close of the local session alone shows no report, as the shift itself goes on. The
        // inner braces destroy the report window before the export begins.
        if (closeCommon || Mode == 1) {
            {
                TReportsBuildForm reports;
                AtPoint(TClosePoint::Report);
                reports.ShowSesReport(FSessionID);
            }
        }
        if (closeCommon) {
            if (ini.readBool(QStringLiteral("Sessions"), QStringLiteral("Auto1CExport"), false)) {
                TExportLookup exp;
                if (exp.Find()) exp.execute->Execute();
            }
            CloseSessionPostProcess();
            result = true;
        }
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.Execute", "F47B62A0"));
        // Before the commit this undoes the readings, the postings and the close together with the
        // stored intention.
        Rollback();
        result = false;
    }
    if (popup) ClosePopupMessage();
    return result;
}
