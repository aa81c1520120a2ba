/*
 * Lets the operator configure dispensers, their hoses and the order options, and hands these pages
 * to the settings tree through one plug-in object. Grid edits go through a row model into a
 * dataset, which reads in one transaction and writes in another. Adding a dispenser or hose, or
 * removing a hose, uses a short transaction of its own instead, after which everything is reread
 * and the counters are set from the result. Load must come before editing, and Save posts or drops
 * a pending edit and closes the datasets. The options page has no dataset: it reads and writes a
 * settings object.
 */
#include "forecourt/PumpsSettingFr.h"
#include "ui_HosePanel.h"
#include "ui_HosesSettingFr.h"
#include "ui_PumpPanel.h"
#include "ui_PumpParamSettingFr.h"
#include "ui_PumpsSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "forecourt/HoseLockingFr.h"
#include "forecourt/PumpSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidgetItem>

using lovir::Currency;

namespace {

// Climbs from an editor through its parents to the panel that ShowRecord tagged with its row
// number. The panels are reused for other rows, so the row is looked up at the time of the edit;
// -1 means no tagged parent.
int PumpsRecord(QObject* w)
{
    for (QObject* o = w; o; o = o->parent())
        if (o->property("record").isValid()) return o->property("record").toInt();
    return -1;
}

// Bounds are inclusive, and a comma counts as a decimal point, so for 0..254 both "254" and
// "253,5" pass while "254,5" fails. An invalid variant or text that is no number fails too, which
// is how empty input is refused.
bool InRange(const QVariant& v, double lo, double hi)
{
    if (!v.isValid()) return false;
    bool ok = false;
    const Currency c = Currency::fromString(v.toString().replace(QLatin1Char(','), QLatin1Char('.')), &ok);
    return ok && c >= Currency::fromDouble(lo) && c <= Currency::fromDouble(hi);
}

// The dataset's current row is read through its field accessor and any other by row number, so a
// panel can be filled without positioning the dataset first.
QVariant RowValue(DataSet& D, int Row, const char* Field)
{
    return Row == D.currentRow() ? D.fieldByName(QString::fromLatin1(Field))
                                 : D.value(Row, D.fieldIndex(QString::fromLatin1(Field)));
}

// A counter changed only by its arrows.
void ArrowsOnly(QSpinBox* S)
{
    // Typing into the counter is blocked because the valueChanged handlers add or remove one
    // record per change, whatever the size of the jump.
    if (auto* e = S->findChild<QLineEdit*>()) e->setReadOnly(true);
}

} // namespace

// Shifts a counter reading by its offset and wraps the sum as a counter that restarts at 1000000
// would. 999999.50 with offset 1.00 gives 0.50, and 10.00 with offset -25.00 gives 999985.00. One
// wrap is enough while the reading is within 0..999999.99 and the offset within plus or minus
// 999999.99, the ranges the hose page accepts.
Currency CorrectAdder(Currency Adder, Currency Offset)
{
    Currency sum = Adder + Offset;
    const Currency million = Currency::fromInt(1000000);
    // Exactly 1000000 wraps to 0, so the comparison has to include equality.
    if (sum >= million) sum = sum - million;
    else if (sum < Currency()) sum = sum + million;
    return sum.roundedTo(2);
}

// ---------------------------------------------------------------- configuration page

TPumpsSettingFrame::TPumpsSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::TPumpsSettingFrame>())
{
    ui->setupUi(this);
    PumpCount_spn = ui->PumpCount_spn;
    Pumps_grd = ui->Pumps_grd;
    Hoses_grd = ui->Hoses_grd;
    ArrowsOnly(PumpCount_spn);
    // Hose counters are found by object name, HoseCount_spn1 for index 0, so the form must hold
    // MaxPumps of them. Index i serves dispenser number i + 1 throughout this page.
    for (int i = 0; i < MaxPumps; ++i) {
        HoseCount_spn[i] = findChild<QSpinBox*>(QStringLiteral("HoseCount_spn%1").arg(i + 1));
        ArrowsOnly(HoseCount_spn[i]);
        connect(HoseCount_spn[i], &QSpinBox::valueChanged, this, [this, i](int v) {
            // ShowCounters sets these values from code; without the flag, merely displaying a
            // count would insert or delete hoses.
            if (FCounting) return;
            // The direction comes from comparing the new value with the loaded hoses: with 2 hoses
            // loaded, 3 adds one and 1 asks to remove one.
            if (v > Hoses_grd->GroupRecordCount(i + 1)) AddHose(i + 1);
            else RemoveHose(i + 1);
        });
    }
    connect(PumpCount_spn, &QSpinBox::valueChanged, this, [this](int v) {
        if (FCounting) return;
        // The same comparison as for hoses, against the dispensers loaded in FPumps.
        if (v > FPumps->recordCount()) AddPump();
        else RemovePump();
    });

    // Both editable datasets share this pair of transactions, reading through the first and
    // writing through the second. Adding records and removing hoses do not use FWriteTr but open
    // their own transaction.
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    // Given no write transaction, since the tanks serve only as a pick list. Their order by number
    // also decides which tank a new hose gets.
    FTanks = std::make_unique<DataSet>(FReadTr.get(), nullptr);
    FTanks->setSelectSql(QStringLiteral(R"(SELECT t."TankID", t."Num", f."Name" FROM "dcTanks" t JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
                                           WHERE t."Deleted" = 0 ORDER BY t."Num")"));
    FPumps = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FPumps->setSelectSql(QStringLiteral(R"(SELECT "PumpID", "Num", "DeviceGUID", "Address" FROM "dcPumps" WHERE "Deleted" = 0 ORDER BY "Num")"));
    FPumps->setRefreshSql(QStringLiteral(R"(SELECT "PumpID", "Num", "DeviceGUID", "Address" FROM "dcPumps" WHERE "PumpID" = :PumpID)"));
    // Only the two columns the panel edits are written. The dispenser's number is given once, in
    // AddPump.
    FPumps->setUpdateSql(QStringLiteral(R"(UPDATE "dcPumps" SET "DeviceGUID" = :DeviceGUID, "Address" = :Address WHERE "PumpID" = :OLD_PumpID)"));
    FPumps->setLockSql(QStringLiteral(R"(SELECT "PumpID" FROM "dcPumps" WHERE "PumpID" = :OLD_PumpID FOR UPDATE WITH LOCK)"));
    FPumps->setPostCommits(true);
    // Only the hoses of live dispensers, as the through numbering counts them.
    const QString hoseSelect = QStringLiteral(
        R"(SELECT h."HoseID", h."PumpID", h."TankID", h."Num", h."Adder", h."NumInPump", h."Address", h."Discrete", h."AdderOffset",
                  p."Num" AS "PumpNum" FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
           WHERE h."Deleted" = 0 AND p."Deleted" = 0)");
    FHoses = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    // hoseSelect ends inside its WHERE clause, so the full select can append an order and the
    // single-row refresh one more condition.
    FHoses->setSelectSql(hoseSelect + QStringLiteral(R"( ORDER BY p."Num", h."NumInPump")"));
    FHoses->setRefreshSql(hoseSelect + QStringLiteral(R"( AND h."HoseID" = :HoseID)"));
    // The tank is all that is stored from here; PumpNum comes from the joined table, and the other
    // hose columns are edited on the hose page.
    FHoses->setUpdateSql(QStringLiteral(R"(UPDATE "dcHoses" SET "TankID" = :TankID WHERE "HoseID" = :OLD_HoseID)"));
    FHoses->setLockSql(QStringLiteral(R"(SELECT "HoseID" FROM "dcHoses" WHERE "HoseID" = :OLD_HoseID FOR UPDATE WITH LOCK)"));
    FHoses->setPostCommits(true);

    FPumpModel = new TRowEditModel(FPumps.get(), this);
    FPumpModel->setColumnEditable(QStringLiteral("Address"), true);
    FPumpModel->setColumnEditable(QStringLiteral("DeviceGUID"), true);
    FPumpModel->AcceptInput = [](const QString& field, const QVariant& v) {
        if (field == QLatin1String("Address") && !InRange(v, 0, 254)) {
            EventLog->ToLog(91, QStringLiteral("Значение поля \"Адрес поста\"\rдолжно быть 0..254"));
            return false;
        }
        // The driver is not checked, as its value comes from the pick list and not from typing.
        return true;
    };
    FHoseModel = new TRowEditModel(FHoses.get(), this);
    FHoseModel->setColumnEditable(QStringLiteral("TankID"), true);

    Pumps_grd->BuildPanel = [this](QFrame* p) {
        Ui::TPumpPanel panel;
        panel.setupUi(p);
        connect(panel.Address, &QLineEdit::editingFinished, this, [this, address = panel.Address] {
            // editingFinished also comes when the focus just passes through the field; the
            // modified flag keeps that from posting an unchanged address. A setText from
            // ShowRecord clears the flag as well.
            if (!address->isModified()) return;
            // Cleared before the value is handed on, because Enter followed by loss of focus
            // signals twice and the second signal must find nothing to do.
            address->setModified(false);
            const int r = PumpsRecord(address);
            // A refused address is replaced by the value the row holds, so the field does not go
            // on showing text that was not taken.
            if (!TypePump(r, QStringLiteral("Address"), address->text())) address->setText(RowValue(*FPumps, r, "Address").toString());
            else FPumps->post();
        });
        // activated comes from the operator's choice alone, unlike currentIndexChanged, so the
        // setCurrentIndex in ShowRecord does not write back to the database.
        connect(panel.DeviceGUID, &QComboBox::activated, this, [this, driver = panel.DeviceGUID] {
            if (TypePump(PumpsRecord(driver), QStringLiteral("DeviceGUID"), driver->currentData())) TryEdit([this] { FPumps->post(); });
        });
    };
    Pumps_grd->ShowRecord = [this](int r, QFrame* p) {
        // PumpsRecord reads this tag, so it has to be renewed each time the panel is given a row.
        p->setProperty("record", r);
        p->findChild<QLabel*>("Num")->setText(RowValue(*FPumps, r, "Num").toString());
        auto* a = p->findChild<QLineEdit*>("Address");
        // A repaint while the operator is typing must not overwrite the unfinished text.
        if (!a->hasFocus()) a->setText(RowValue(*FPumps, r, "Address").toString());
        auto* d = p->findChild<QComboBox*>("DeviceGUID");
        // Refilled only when the number of entries differs, the extra one being the "not chosen"
        // line: 3 drivers make a list of 4.
        if (d->count() != FDrivers.size() + 1) {
            d->clear();
            d->addItem(QStringLiteral("<не выбрано>"), QString());
            for (const auto& drv : FDrivers) d->addItem(drv.first, drv.second);
        }
        // findData gives -1 for a driver that is not among the loaded ones, and the first line is
        // shown instead. The stored value stays as it is until the operator picks another.
        d->setCurrentIndex(std::max(0, d->findData(RowValue(*FPumps, r, "DeviceGUID").toString())));
    };
    Hoses_grd->BuildPanel = [this](QFrame* p) {
        Ui::THosePanel panel;
        panel.setupUi(p);
        connect(panel.TankID, &QComboBox::activated, this, [this, tank = panel.TankID] {
            if (TypeHose(PumpsRecord(tank), QStringLiteral("TankID"), tank->currentData())) TryEdit([this] { FHoses->post(); });
        });
    };
    Hoses_grd->ShowRecord = [this](int r, QFrame* p) {
        p->setProperty("record", r);
        p->findChild<QLabel*>("Num")->setText(RowValue(*FHoses, r, "Num").toString());
        auto* t = p->findChild<QComboBox*>("TankID");
        // The tank list is filled once per panel and again if the number of tanks differs. Each
        // entry shows the tank's number and fuel and carries the TankID that goes into the hose.
        if (t->count() != FTanks->recordCount()) {
            t->clear();
            for (int i = 0; i < FTanks->recordCount(); ++i)
                t->addItem(FTanks->value(i, 1).toString() + QStringLiteral("-") + FTanks->value(i, 2).toString(), FTanks->value(i, 0));
        }
        // A hose whose tank is not in the list, for example one marked deleted, shows an empty
        // choice, as the index is then -1.
        t->setCurrentIndex(t->findData(RowValue(*FHoses, r, "TankID")));
    };
}

// The models are children of the page, but Qt would delete them only after the datasets they point
// to, which are members, are gone. So the grids are detached first and the models deleted by hand
// while the datasets still exist.
TPumpsSettingFrame::~TPumpsSettingFrame()
{
    Pumps_grd->setModel(nullptr);
    Hoses_grd->setModel(nullptr);
    delete FPumpModel;
    delete FHoseModel;
}

// False means an unknown column or a value the model refused. On success the row is only changed
// in the dataset, and the caller has to post it.
bool TPumpsSettingFrame::TypePump(int Row, const QString& Field, const QVariant& Value)
{
    const int c = FPumpModel->columnOf(Field);
    return c >= 0 && FPumpModel->setData(FPumpModel->index(Row, c), Value);
}

bool TPumpsSettingFrame::TypeHose(int Row, const QString& Field, const QVariant& Value)
{
    const int c = FHoseModel->columnOf(Field);
    return c >= 0 && FHoseModel->setData(FHoseModel->index(Row, c), Value);
}

// Drivers and tanks are loaded before the models are set, because ShowRecord fills its pick lists
// from them as soon as a panel is shown. The counters come last, since they need the grouped hose
// grid.
void TPumpsSettingFrame::Load()
{
    // Without the write right the whole page is disabled but still filled, so it can be looked at.
    setEnabled(GetLawMask(PumpPluginGUID) & LawWrite);
    FDrivers.clear();
    if (DriverManager)
        for (int i = 0; i < DriverManager->InstanceCount(); ++i)
            if (auto c = std::dynamic_pointer_cast<IFuelController>(DriverManager->Instance(i)))
                FDrivers.append({c->DeviceName(), c->NetInstanceID()});
    FTanks->open();
    // Record counts drive the counters, the pick lists and the numbers of new records, so the rows
    // are fetched to the end and not as the grid scrolls.
    FTanks->fetchAll();
    FPumps->open();
    FPumps->fetchAll();
    FHoses->open();
    FHoses->fetchAll();
    Pumps_grd->setModel(FPumpModel);
    Hoses_grd->setModel(FHoseModel);
    Hoses_grd->setGroupColumn(FHoseModel->columnOf(QStringLiteral("PumpID")));
    ShowCounters();
}

// Each post stands before "&& ok", so a refused hose does not keep the dispenser's edit from being
// tried. With nothing in edit the result is true.
bool TPumpsSettingFrame::PostPending()
{
    bool ok = true;
    if (FHoses->isEditing()) ok = TryEdit([this] { FHoses->post(); }) && ok;
    if (FPumps->isEditing()) ok = TryEdit([this] { FPumps->post(); }) && ok;
    return ok;
}

bool TPumpsSettingFrame::Save()
{
    // Leaving the page: what cannot be stored is dropped, the page closes either way.
    const bool posted = PostPending();
    // A row still in edit here was refused by its post; it is cancelled before the commit and the
    // close.
    if (FHoses->isEditing()) FHoses->cancel();
    if (FPumps->isEditing()) FPumps->cancel();
    if (FWriteTr->inTransaction()) FWriteTr->commit();
    // Detached before the datasets close, so that the grids do not ask closed datasets for rows.
    // Load attaches them again.
    Pumps_grd->setModel(nullptr);
    Hoses_grd->setModel(nullptr);
    FHoses->close();
    FPumps->close();
    FTanks->close();
    return posted;
}

// Brings the counters and the grid height in line with the loaded records. FCounting is held from
// first to last, since each setValue that changes a number would otherwise run an add or a remove.
void TPumpsSettingFrame::ShowCounters()
{
    FCounting = true;
    const int n = FPumps->recordCount();
    PumpCount_spn->setValue(n);
    // The dispenser grid has as many rows as there are dispensers, beside their counters.
    Pumps_grd->setRowCount(std::max(1, n));
    // Sized to show all rows without scrolling: rows times the panel height, plus the frame's
    // upper and lower border. One row is kept when there are no dispensers.
    Pumps_grd->setFixedHeight(Pumps_grd->RowCount() * Pumps_grd->PanelHeight() + 2 * Pumps_grd->frameWidth());
    for (int i = 0; i < MaxPumps; ++i) {
        HoseCount_spn[i]->setVisible(i < n);
        // Counters beyond the last dispenser are hidden and still get a value of at least 1, the
        // fewest hoses a dispenser may have.
        HoseCount_spn[i]->setValue(std::max(1, Hoses_grd->GroupRecordCount(i + 1)));
    }
    FCounting = false;
}

// Called after each attempt to add or remove, even a declined or failed one, so the arrow's change
// to the counter is undone if nothing was stored. The groups are rebuilt before ShowCounters,
// which takes the hose counts from them.
void TPumpsSettingFrame::Reread()
{
    FPumps->refresh();
    FPumps->fetchAll();
    FHoses->refresh();
    FHoses->fetchAll();
    Pumps_grd->RebuildGroups();
    Hoses_grd->RebuildGroups();
    ShowCounters();
}

// Runs in the caller's transaction, so the recalculation is committed together with the hose
// change that made it necessary.
void TPumpsSettingFrame::Recalculate(Transaction& Tr)
{
    Query q(&Tr, QStringLiteral(R"(EXECUTE PROCEDURE "flHoseRecalculation")"));
    q.execute();
}

// Finds the key by the dispenser's number among the loaded rows; 0 stands for no such dispenser,
// and callers test for it.
int TPumpsSettingFrame::PumpIDOf(int PumpNum)
{
    for (int i = 0; i < FPumps->recordCount(); ++i)
        if (FPumps->value(i, 1).toInt() == PumpNum) return FPumps->value(i, 0).toInt();
    return 0;
}

// A new hose on the first tank, addressed after every hose there is.
void TPumpsSettingFrame::InsertHose(Transaction& Tr, qint64 HoseID, qint64 PumpID, int NumInPump)
{
    Query h(&Tr, QStringLiteral(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Adder", "AdderOffset",
                                   "Discrete", "Num", "Address") VALUES (:id, :pump, :tank, :n, 0, 0, 0.01, 0, :address))"));
    h.setParam(QStringLiteral("id"), HoseID);
    h.setParam(QStringLiteral("pump"), PumpID);
    // Row 0 is the tank with the lowest number. The tank list must not be empty, which both
    // callers check beforehand.
    h.setParam(QStringLiteral("tank"), FTanks->value(0, 0));
    h.setParam(QStringLiteral("n"), NumInPump);
    // Counts the hoses loaded on the page over all dispensers: with 8 of them the new one gets
    // address 9.
    h.setParam(QStringLiteral("address"), FHoses->recordCount() + 1);
    h.execute();
}

void TPumpsSettingFrame::AddPump()
{
    try {
        const int n = FPumps->recordCount();
        // At the limit, or with no tank to bind the first hose to, nothing is written.
        // ShowCounters then puts the counter back, and no reread is needed.
        if (n >= MaxPumps || FTanks->isEmpty()) {
            ShowCounters();
            return;
        }
        // A dispenser is stored with its first hose or not at all.
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        // Both keys are drawn before the inserts, because the hose row has to name its dispenser.
        const qint64 pump = CommonDM->Database->genId(QStringLiteral("dcGenPumpID"));
        const qint64 hose = CommonDM->Database->genId(QStringLiteral("dcGenHoseID"));
        Query p(&tr, QStringLiteral(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (:id, :num, 0))"));
        p.setParam(QStringLiteral("id"), pump);
        // The next number is the count plus one. This holds as long as live dispensers are
        // numbered from 1 without gaps, which is why RemovePump takes the last one only.
        p.setParam(QStringLiteral("num"), n + 1);
        p.execute();
        InsertHose(tr, hose, pump, 1);
        Recalculate(tr);
        // An exception in any step above skips this commit, so neither the dispenser nor its hose
        // is stored alone.
        tr.commit();
    } catch (const DbError& E) {
        ReportDbRefusal(E);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsSettingFrame.AddPump", "5A7E0901"));
    }
    Reread();
}

// A counter's down arrow (a key passing over it as well) deletes for good: only what the
// operator confirms by its name goes.
bool TPumpsSettingFrame::ConfirmRemoval(const QString& What)
{
    // No is the default button, so an Enter pressed out of habit deletes nothing.
    return lovir::ShowMessage(QStringLiteral("Удалить ") + What + QLatin1Char('?'), QString(), lovir::MsgIcon::Question,
                              lovir::Yes | lovir::No, lovir::No) == lovir::Yes;
}

void TPumpsSettingFrame::RemovePump()
{
    try {
        const int n = FPumps->recordCount();
        // At least one dispenser stays. The rows are ordered by number, so n - 1 is the one with
        // the highest number.
        if (n > 1 && ConfirmRemoval(QStringLiteral("заправочный пост №%1 с его рукавами").arg(FPumps->value(n - 1, 1).toInt()))) {
            // If the update is refused, ShowCounters makes the counter visible again through
            // Reread.
            HoseCount_spn[n - 1]->hide();
            // The row is marked, not deleted. Its hoses are left unmarked and disappear from both
            // pages because the selects also demand a live dispenser.
            Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE "dcPumps" SET "Deleted" = 1 WHERE "PumpID" = :id)"),
                               {{QStringLiteral("id"), FPumps->value(n - 1, 0)}});
        }
    } catch (const DbError& E) {
        ReportDbRefusal(E);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsSettingFrame.RemovePump", "5A7E0902"));
    }
    Reread();
}

void TPumpsSettingFrame::AddHose(int PumpNum)
{
    try {
        const int pump = PumpIDOf(PumpNum);
        const int count = Hoses_grd->GroupRecordCount(PumpNum);
        // An unknown dispenser, a full one or an empty tank list skips the insert, and Reread
        // below sets the counter back.
        if (pump && count < MaxHosesInPump && !FTanks->isEmpty()) {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
            // The new hose goes last within its dispenser: with 2 hoses present it becomes number
            // 3.
            InsertHose(tr, CommonDM->Database->genId(QStringLiteral("dcGenHoseID")), pump, count + 1);
            Recalculate(tr);
            tr.commit();
        }
    } catch (const DbError& E) {
        ReportDbRefusal(E);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsSettingFrame.AddHose", "5A7E0903"));
    }
    Reread();
}

void TPumpsSettingFrame::RemoveHose(int PumpNum)
{
    try {
        const int pump = PumpIDOf(PumpNum);
        const int count = Hoses_grd->GroupRecordCount(PumpNum);
        // A dispenser keeps at least one hose; the question comes before any transaction.
        if (pump && count > 1 && ConfirmRemoval(QStringLiteral("рукав %1 заправочного поста №%2").arg(count).arg(PumpNum))) {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
            // The hoses are read again inside the writing transaction, the highest number first,
            // since the grid may be older than the database.
            Query q(&tr, QStringLiteral(R"(SELECT "HoseID" FROM "dcHoses" WHERE "PumpID" = :p AND "Deleted" = 0 ORDER BY "NumInPump" DESC)"));
            q.setParam(QStringLiteral("p"), pump);
            q.execute();
            QList<int> hoses;
            while (q.next()) hoses << q.value(0).toInt();
            // The select is finished and closed before the same transaction goes on to update the
            // table.
            q.close();
            // The grid's count was tested before the question, this one is the database's own. It
            // keeps the last hose if others have gone in the meantime.
            if (hoses.size() > 1) {
                Query d(&tr, QStringLiteral(R"(UPDATE "dcHoses" SET "Deleted" = 1 WHERE "HoseID" = :h)"));
                d.setParam(QStringLiteral("h"), hoses.first());
                d.execute();
                Recalculate(tr);
            }
            tr.commit();
        }
    } catch (const DbError& E) {
        ReportDbRefusal(E);
    } catch (...) {
        ShowError(ErrorMsg("TPumpsSettingFrame.RemoveHose", "5A7E0904"));
    }
    Reread();
}

// ---------------------------------------------------------------- hose page

THosesSettingFrame::THosesSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::THosesSettingFrame>())
{
    ui->setupUi(this);
    Hoses_grd = ui->Hoses_grd;

    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    // CorrectAdder is selected as a plain copy of Adder to give the grid a column of that name;
    // the text shown there is worked out in Extra.
    const QString select = QStringLiteral(
        R"(SELECT h."HoseID", h."Num", f."Name" AS "FuelName", p."Num" AS "PumpNum", p."Address" AS "PumpAddress", h."NumInPump",
                  h."Address", h."Discrete", h."Adder", h."AdderOffset", h."Adder" AS "CorrectAdder"
           FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID" JOIN "dcTanks" t ON t."TankID" = h."TankID"
           JOIN "dcFuels" f ON f."FuelID" = t."FuelID" WHERE h."Deleted" = 0 AND p."Deleted" = 0)");
    FHoses = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FHoses->setSelectSql(select + QStringLiteral(R"( ORDER BY p."Num", h."NumInPump")"));
    FHoses->setRefreshSql(select + QStringLiteral(R"( AND h."HoseID" = :HoseID)"));
    // Three columns can be stored from this page. The counter reading itself is shown but not
    // written.
    FHoses->setUpdateSql(QStringLiteral(R"(UPDATE "dcHoses" SET "Address" = :Address, "Discrete" = :Discrete, "AdderOffset" = :AdderOffset
                                           WHERE "HoseID" = :OLD_HoseID)"));
    FHoses->setLockSql(QStringLiteral(R"(SELECT "HoseID" FROM "dcHoses" WHERE "HoseID" = :OLD_HoseID FOR UPDATE WITH LOCK)"));
    FHoses->setPostCommits(true);
    FModel = new TRowEditModel(FHoses.get(), this);
    // HoseID is left out of the visible columns, though the dataset still needs it as the key for
    // refresh, lock and update.
    FModel->setColumns({"Num", "FuelName", "PumpNum", "PumpAddress", "NumInPump", "Address", "Discrete", "Adder", "AdderOffset", "CorrectAdder"});
    const QList<QPair<const char*, const char*>> titles = {
        {"Num", "Сквозной\nномер\nрукава"}, {"FuelName", "Привязка\nк топливу"}, {"PumpNum", "Номер\nпоста"},
        {"PumpAddress", "Адрес\nпоста"}, {"NumInPump", "Номер\nрукава\nв колонке"}, {"Address", "Адрес\nрукава"},
        {"Discrete", "Дискрет."}, {"Adder", "Показания\nсчетчика"}, {"AdderOffset", "Смещение\nсчетчика"},
        {"CorrectAdder", "Показания\nсчетчика\nсо смещением"}};
    for (const auto& t : titles) FModel->setColumnTitle(QString::fromLatin1(t.first), QString::fromUtf8(t.second));
    for (const char* f : {"Address", "Discrete", "AdderOffset"}) FModel->setColumnEditable(QString::fromLatin1(f), true);
    // The first range broken gives the message, which is logged, and the value is refused. An
    // offset of -1000000 is turned down, as is a step of 0, while -999999.99 passes. Fields
    // without a range here are accepted.
    FModel->AcceptInput = [](const QString& field, const QVariant& v) {
        QString message;
        if (field == QLatin1String("Adder") && !InRange(v, 0, 999999.99))
            message = QStringLiteral("Значение поля \"Счетчик\"\rдолжно быть 0..999999.99");
        else if (field == QLatin1String("Address") && !InRange(v, 0, 254))
            message = QStringLiteral("Значение поля \"Адрес рукава\"\rдолжно быть 0..254");
        else if (field == QLatin1String("AdderOffset") && !InRange(v, -999999.99, 999999.99))
            message = QStringLiteral("Значение поля \"Смещение счетчика\"\rдолжно быть в диапазоне -999999.99..999999.99");
        // Orders divide by the step: none at all and none of 0 or below.
        else if (field == QLatin1String("Discrete") && !InRange(v, 0.0001, 1e12))
            message = QStringLiteral("Не задана дискретность");
        if (message.isEmpty()) return true;
        EventLog->ToLog(91, message);
        return false;
    };
    // Gives the corrected reading from the row's own counter and offset, so it follows an edited
    // offset without being stored. Other columns and roles get an empty variant.
    FModel->Extra = [this](const QModelIndex& i, int role) -> QVariant {
        if (FModel->fieldAt(i.column()) != QLatin1String("CorrectAdder") || role != Qt::DisplayRole) return {};
        const Currency c = CorrectAdder(CurrencyFromVariant(RowValue(*FHoses, i.row(), "Adder")),
                                        CurrencyFromVariant(RowValue(*FHoses, i.row(), "AdderOffset")));
        return lovir::FormatSettings::current().formatFloat(c, 2);
    };
    Hoses_grd->setModel(FModel);
    // The step's pick list; what is chosen or typed goes in as Type() takes it.
    class PickList : public QStyledItemDelegate {
    public:
        // The grid owns the delegate, and the frame is kept because its Type() takes the input.
        PickList(THosesSettingFrame* Frame) : QStyledItemDelegate(Frame->Hoses_grd), FFrame(Frame) {}
        QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
        {
            auto* c = new QComboBox(parent);
            // The list holds common steps only; any other step may be typed and is checked in
            // Type().
            c->setEditable(true);
            c->addItems({"1", "0,5", "0,4", "0,1", "0,02", "0,01"});
            return c;
        }
        void setEditorData(QWidget* e, const QModelIndex& i) const override
        {
            static_cast<QComboBox*>(e)->setEditText(i.data(Qt::DisplayRole).toString());
        }
        void setModelData(QWidget* e, QAbstractItemModel*, const QModelIndex& i) const override
        {
            // The model passed in is bypassed on purpose: Type() turns the local number format
            // into a number and applies the range check. The cast holds because createEditor makes
            // nothing but combo boxes.
            FFrame->Type(i.row(), QStringLiteral("Discrete"), static_cast<QComboBox*>(e)->currentText());
        }

    private:
        THosesSettingFrame* FFrame;
    };
    Hoses_grd->setItemDelegateForColumn(FModel->columnOf(QStringLiteral("Discrete")), new PickList(this));
}

// The same order as on the configuration page: grid detached, then the model deleted, while the
// dataset still exists.
THosesSettingFrame::~THosesSettingFrame()
{
    Hoses_grd->setModel(nullptr);
    delete FModel;
}

// Takes a value for one field as the operator enters it; false means an unknown column or a
// refused value. Storing the row is left to PostHose.
bool THosesSettingFrame::Type(int Row, const QString& Field, const QVariant& Value)
{
    const int c = FModel->columnOf(Field);
    if (c < 0) return false;
    if (Field == QLatin1String("Discrete") && Value.typeId() == QMetaType::QString) {
        // A floating column: the typed text as a number.
        bool ok = false;
        // Where the comma is the decimal separator, "0,5" becomes 0.5 and is stored as a number.
        // Text that does not parse is passed on as an invalid variant, which fails the range check
        // and so gives the usual message.
        const double d = lovir::FormatSettings::current().parseFloat(Value.toString(), &ok);
        if (!FModel->AcceptInput(Field, ok ? QVariant(QString::number(d)) : QVariant())) return false;
        return FModel->setData(FModel->index(Row, c), d);
    }
    return FModel->setData(FModel->index(Row, c), Value);
}

// A page that is closed or has no row in edit counts as success, so callers need not ask first.
bool THosesSettingFrame::PostHose()
{
    if (!FHoses->isOpen() || !FHoses->isEditing()) return true;
    return TryEdit([this] { FHoses->post(); });
}

void THosesSettingFrame::Load()
{
    // Without the write right the rows remain visible, and only editing is turned off.
    FModel->ReadOnly = !(GetLawMask(QString::fromLatin1(HosesSettingGUID)) & LawWrite);
    FHoses->open();
    FHoses->fetchAll();
}

bool THosesSettingFrame::Save()
{
    // Leaving the page: what cannot be stored is dropped, the page closes either way.
    const bool posted = PostHose();
    // Cancelled before the commit, as on the configuration page, so that a refused row does not
    // stay in edit when the dataset closes.
    if (FHoses->isEditing()) FHoses->cancel();
    if (FWriteTr->inTransaction()) FWriteTr->commit();
    FHoses->close();
    return posted;
}

// ---------------------------------------------------------------- options page


TPumpParamSettingFrame::TPumpParamSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::TPumpParamSettingFrame>())
{
    ui->setupUi(this);
    Options_chl = ui->Options_chl;
    DefaultOrderType_cmb = ui->DefaultOrderType_cmb;
    MaxOrderVolume_edt = ui->MaxOrderVolume_edt;
    MaxOrderAmount_edt = ui->MaxOrderAmount_edt;
    HosePanelNumType_cmb = ui->HosePanelNumType_cmb;
    Values_grp = ui->Values_grp;
    // The check list's lines in the order of the keys.
    for (int i = 0; i < Options_chl->count() && i < int(TPumpSettings::OptionFlags.size()); ++i)
        Options_chl->item(i)->setData(Qt::UserRole, QString::fromLatin1(TPumpSettings::OptionFlags.at(i).Key));
}

TPumpParamSettingFrame::~TPumpParamSettingFrame() = default;

// Check list lines and OptionFlags are paired by position, so both must keep the same order; the
// loop ends at the shorter of the two. Without the write right the values are still shown, in
// disabled controls.
void TPumpParamSettingFrame::Load()
{
    const bool write = GetLawMask(QString::fromLatin1(PumpParamSettingGUID)) & LawWrite;
    Options_chl->setEnabled(write);
    Values_grp->setEnabled(write);
    const TPumpSettings s = TPumpSettings::Read();
    for (int i = 0; i < Options_chl->count() && i < int(TPumpSettings::OptionFlags.size()); ++i)
        Options_chl->item(i)->setCheckState(s.*TPumpSettings::OptionFlags.at(i).Field ? Qt::Checked : Qt::Unchecked);
    // A stored number outside the list is pulled to the nearest entry, so 7 selects index 2 and -1
    // selects index 0.
    DefaultOrderType_cmb->setCurrentIndex(std::clamp(s.DefaultOrderType, 0, 2));
    MaxOrderVolume_edt->setText(QString::number(s.MaxOrderVolume));
    MaxOrderAmount_edt->setText(QString::number(s.MaxOrderAmount));
    HosePanelNumType_cmb->setCurrentIndex(std::clamp(s.HosePanelNumType, 0, 3));
}

// Builds the settings from the controls, starting from a default object and not from the stored
// one.
bool TPumpParamSettingFrame::Save()
{
    TPumpSettings s;
    for (int i = 0; i < Options_chl->count() && i < int(TPumpSettings::OptionFlags.size()); ++i)
        s.*TPumpSettings::OptionFlags.at(i).Field = Options_chl->item(i)->checkState() == Qt::Checked;
    s.DefaultOrderType = DefaultOrderType_cmb->currentIndex();
    // Needs the check boxes and the chosen type to be in place already. When it reports true, the
    // type in s is shown in the list again and the operator is told why.
    if (s.FitDefaultOrderType()) {
        DefaultOrderType_cmb->setCurrentIndex(s.DefaultOrderType);
        lovir::ShowMessage(QStringLiteral("Заказ до полного бака не может быть применен по умолчанию,\rв связи с его запретом."),
                           QStringLiteral("Информация"), lovir::MsgIcon::Information, lovir::Ok);
    }
    // A maximum that is no number keeps the default; a typed fraction is cut to whole units.
    auto whole = [](const QLineEdit* e, int def) {
        bool ok = false;
        // With a comma as decimal separator "150,7" is stored as 150. The second argument is still
        // the default at that moment, so unreadable text ends up as the default maximum.
        const double v = lovir::FormatSettings::current().parseFloat(e->text(), &ok);
        return ok ? int(v) : def;
    };
    s.MaxOrderVolume = whole(MaxOrderVolume_edt, s.MaxOrderVolume);
    s.MaxOrderAmount = whole(MaxOrderAmount_edt, s.MaxOrderAmount);
    s.HosePanelNumType = HosePanelNumType_cmb->currentIndex();
    s.WriteOptions();
    return true;
}

// ---------------------------------------------------------------- the settings object

namespace {

// Serves the settings tree: AssignNode hangs page codes on the nodes, Frame turns a node's code
// into its page, and Apply posts pending edits. Pages are made on first request and then reused.
// They are held by QPointer because a parent widget may delete them; the pointer is then null,
// Frame makes a new page and the destructor has nothing left to delete.
class TPumpsSettingPlugin : public ISettingPlugin, public ISettingApply {
public:
    ~TPumpsSettingPlugin() override
    {
        delete FHoseLocking.data();
        delete FHoses.data();
        delete FParams.data();
        delete FConfig.data();
    }
    void AssignNode(QTreeWidgetItem* Node) override
    {
        try {
            if (!Node) return;
            // Earlier children are removed first, so assigning the same node again does not list
            // the pages twice.
            qDeleteAll(Node->takeChildren());
            auto add = [Node](const QString& caption, int code) {
                auto* c = new QTreeWidgetItem(Node, {caption});
                // Frame reads this code back from the same role to find the page.
                c->setData(0, Qt::UserRole, code);
            };
            add(QStringLiteral("Рукава ТРК"), HosesPageCode);
            // The locking page is offered only to those who may read that module.
            if (GetLawMask(QString::fromLatin1(HoseLockingModuleGUID)) & LawRead)
                add(QStringLiteral("Блокировки рукавов ТРК"), HoseLockingPageCode);
            add(QStringLiteral("Параметры системы ТРК"), PumpParamPageCode);
        } catch (...) {
            ShowError(ErrorMsg("TPumpsSettingFrame.AssignNode", "5A7E0905"));
        }
    }
    QWidget* Frame(QTreeWidgetItem* Node) override
    {
        try {
            // A missing node, or one without a code, reads as 0. Any code the cases below do not
            // take leads to the dispenser configuration page.
            const int code = Node ? Node->data(0, Qt::UserRole).toInt() : 0;
            switch (code) {
            case HosesPageCode:
                if (!FHoses) FHoses = new THosesSettingFrame;
                return FHoses.data();
            case HoseLockingPageCode:
                if (!FHoseLocking) FHoseLocking = new THoseLockingFrame(CommonDM->Database);
                return FHoseLocking.data();
            case PumpParamPageCode:
                if (!FParams) FParams = new TPumpParamSettingFrame;
                return FParams.data();
            }
            if (!FConfig) FConfig = new TPumpsSettingFrame;
            return FConfig.data();
        } catch (...) {
            ShowError(ErrorMsg("TPumpsSettingFrame.Frame", "5A7E0906"));
        }
        // Reached when making a page threw: the error has been shown, and the caller gets null.
        return nullptr;
    }
    bool Apply(bool Force) override
    {
        bool ok = true;
        // The two pages with datasets are asked, and only if they exist and are loaded. A refusal
        // on the first does not keep the second from posting.
        for (TStationSettingFrame* f : {static_cast<TStationSettingFrame*>(FConfig.data()),
                                        static_cast<TStationSettingFrame*>(FHoses.data())})
            if (f && f->Loaded()) ok = f->PostPending() && ok;
        // Force does not skip the posting; it only makes the answer true when a post was refused.
        return ok || Force;
    }

private:
    QPointer<TPumpsSettingFrame> FConfig;
    QPointer<THosesSettingFrame> FHoses;
    QPointer<THoseLockingFrame> FHoseLocking;
    QPointer<TPumpParamSettingFrame> FParams;
};

} // namespace

std::shared_ptr<ISettingPlugin> NewPumpsSettingPlugin()
{
    // Each call gives a separate object with its own set of pages.
    return std::make_shared<TPumpsSettingPlugin>();
}
