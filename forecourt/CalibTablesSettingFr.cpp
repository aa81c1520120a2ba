/*
 * Lets the operator edit each tank's calibration points and decide whether the tank uses them.
 * FTanks and FPoints work as master and detail: the first holds the tank row with its use flag,
 * the second the points of the current tank, shown through FModel. Points are posted one by one,
 * while a changed use flag waits in the tank's edit until ApplyClick posts it and ValidateTank
 * checks the stored points. Moving to another tank and leaving the page go through ApplyClick too.
 * Import and clearing change the points with their own queries, so they refresh FPoints
 * afterwards.
 */
#include "forecourt/CalibTablesSettingFr.h"
#include "ui_CalibTablesSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include "platform/sys/AtomicFile.h"
#include <QTableView>
#include <QToolButton>

namespace {

using lovir::Currency;

const QString UniqueText = QStringLiteral("Значения поля \"Уровень\" калибровочной таблицы\rне должны повторяться!");
const QString NullText = QStringLiteral("Пустое одно из обязательных полей.");

QString RisingText(int Level)
{
    return QStringLiteral("Объем калибровочной таблицы должен расти вместе с уровнем!\rНа уровне %1 мм объем меньше, "
                          "чем на предыдущем уровне.").arg(Level);
}

// Turns the two expected refusals, a repeated level and an empty field, into texts for the
// operator; other errors give an empty string.
QString PointDbError(const DbError& E)
{
    if (E.kind() == DbError::Kind::Unique) return UniqueText;
    if (E.kind() == DbError::Kind::NotNull) return NullText;
    return {};
}

} // namespace

// Works in two passes: the first only counts the tokens of each line, the second converts them, so
// a wrong count in the last line is reported before a bad number in the first. "100 12,5" becomes
// level 100 and volume 12.50. Callers must tell a refusal by Error, because an empty text gives an
// empty list without an error.
QVector<TCalibPoint> ParseCalibTable(const QString& Text, QString* Error)
{
    static const QRegularExpression token(QStringLiteral("[0-9,.]+"));
    QStringList lines = Text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // A text that ends with a line break splits into one extra empty piece, dropped here. Just one
    // is dropped: a blank line elsewhere has no tokens and refuses the file.
    if (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    QVector<TCalibPoint> points;
    QVector<QStringList> tokens;
    // The whole file is checked before anything changes.
    for (int i = 0; i < lines.size(); ++i) {
        QStringList t;
        for (auto it = token.globalMatch(lines[i]); it.hasNext();) t << it.next().captured();
        if (t.size() != 2) {
            *Error = QStringLiteral("В строке номер %1 текстового документа неправильное количество параметров ! Имеется %2 ,а требуется 2.\r"
                                    "Таблица не импортирована в программу.").arg(i).arg(t.size());
            return {};
        }
        tokens << t;
    }
    for (const QStringList& t : std::as_const(tokens)) {
        if (t[0].contains(QLatin1Char(',')) || t[0].contains(QLatin1Char('.'))) {
            *Error = QStringLiteral("Уровень в мм. не может быть дробным !");
            return {};
        }
        bool levelOk = false;
        const int level = t[0].toInt(&levelOk);
        // The tokens hold digits, commas and points, and the last two are ruled out above, so what
        // fails here is a level too large for int, such as 3000000000.
        if (!levelOk) {
            *Error = QStringLiteral("Ошибка в колонке уровня в мм.");
            return {};
        }
        QString v = t[1];
        v.replace(QLatin1Char(','), QLatin1Char('.'));
        bool volumeOk = false;
        const Currency volume = Currency::fromString(v, &volumeOk);
        if (!volumeOk) {
            *Error = QStringLiteral("Ошибка в колонке уровня в л.");
            return {};
        }
        // Levels must rise strictly: after 0 and 10, another 10 gets the text about repeated
        // values and a 5 the text about order.
        if (!points.isEmpty() && level <= points.last().Level) {
            *Error = level == points.last().Level ? UniqueText
                                                  : QStringLiteral("Уровни калибровочной таблицы должны расти от строки к строке!\r"
                                                                   "Уровень %1 мм. следует за уровнем %2 мм.").arg(level).arg(points.last().Level);
            return {};
        }
        points.append({level, volume.roundedTo(2)});
    }
    Error->clear();
    return points;
}

QString FormatCalibTable(const QVector<TCalibPoint>& Points, QChar DecimalSeparator)
{
    QString out;
    for (const TCalibPoint& p : Points) {
        QString v = p.Volume.toPlainString(4);
        // Zeros are cut only after a decimal point, so 12.5000 becomes 12.5 and 100.0000 first
        // "100." and then 100, while a whole number keeps its own zeros.
        if (v.contains(QLatin1Char('.'))) {
            while (v.endsWith(QLatin1Char('0'))) v.chop(1);
            if (v.endsWith(QLatin1Char('.'))) v.chop(1);
        }
        v.replace(QLatin1Char('.'), DecimalSeparator);
        out += QString::number(p.Level) + QLatin1Char(' ') + v + QStringLiteral("\r\n");
    }
    return out;
}

TCalibTablesSettingFrame::TCalibTablesSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::TCalibTablesSettingFrame>())
{
    ui->setupUi(this);
    Use_chk = ui->Use_chk;
    Apply_btn = ui->Apply_btn;
    Prior_btn = ui->Prior_btn;
    Next_btn = ui->Next_btn;
    Points_grd = ui->Points_grd;
    Add_btn = ui->Add_btn;
    Post_btn = ui->Post_btn;
    Cancel_btn = ui->Cancel_btn;
    Delete_btn = ui->Delete_btn;
    Import_btn = ui->Import_btn;
    Export_btn = ui->Export_btn;
    Clear_btn = ui->Clear_btn;

    // Selects run in the read transaction and changes in the write one. Both are declared before
    // the data sets in the class, so they are destroyed after the data sets that point to them.
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FTanks = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    const QString tankColumns = QStringLiteral(
        R"(t."TankID", t."Num", t."FuelID", t."MaxVolume", t."MaxHeight", t."LevelGauge", t."IsCalibTable", t."DeadRest",
           t."CalculVolume", t."Address", t."DeadRestLiter", t."WaterAlarm", t."GaugeAddress", f."Name" AS "FuelName")");
    FTanks->setSelectSql(QStringLiteral(R"(SELECT %1 FROM "dcTanks" t JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
                                           WHERE t."Deleted" = 0 ORDER BY t."Num")").arg(tankColumns));
    FTanks->setRefreshSql(QStringLiteral(R"(SELECT %1 FROM "dcTanks" t JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
                                            WHERE t."TankID" = :TankID)").arg(tankColumns));
    // The use flag is the only tank column this page writes; the others are just shown.
    FTanks->setUpdateSql(QStringLiteral(R"(UPDATE "dcTanks" SET "IsCalibTable" = :IsCalibTable WHERE "TankID" = :OLD_TankID)"));
    FTanks->setLockSql(QStringLiteral(R"(SELECT "TankID" FROM "dcTanks" WHERE "TankID" = :OLD_TankID FOR UPDATE WITH LOCK)"));
    FTanks->setPostCommits(true);
    // Runs before a tank row is posted, so a table that fails the checks cannot be switched on
    // through FTanks.
    FTanks->beforePost = [this](DataSet& D) { ValidateTank(D); };
    FPoints = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FPoints->setSelectSql(QStringLiteral(
        R"(SELECT "TankID", "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = :TankID ORDER BY "Level")"));
    FPoints->setInsertSql(QStringLiteral(
        R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (:TankID, :Level, :Volume))"));
    // Level is part of the key and can itself be edited, so the row is found by its old value:
    // changing 10 to 15 updates the row where "Level" is 10.
    FPoints->setUpdateSql(QStringLiteral(
        R"(UPDATE "dcCalibTables" SET "Level" = :Level, "Volume" = :Volume WHERE "TankID" = :OLD_TankID AND "Level" = :OLD_Level)"));
    FPoints->setDeleteSql(QStringLiteral(R"(DELETE FROM "dcCalibTables" WHERE "TankID" = :OLD_TankID AND "Level" = :OLD_Level)"));
    FPoints->setLockSql(QStringLiteral(
        R"(SELECT "Level" FROM "dcCalibTables" WHERE "TankID" = :OLD_TankID AND "Level" = :OLD_Level FOR UPDATE WITH LOCK)"));
    FPoints->setPostCommits(true);
    // The points follow the current tank, which supplies :TankID to the select.
    FPoints->setMaster(FTanks.get());
    // The grid has no tank column, so a new point takes its TankID from the current tank here.
    FPoints->afterInsert = [this](DataSet& D) { D.setFieldValue(QStringLiteral("TankID"), FTanks->fieldByName(QStringLiteral("TankID"))); };
    // Editing a point may break a table that passed ValidateTank, so the tank stops using it until
    // the operator switches it on again.
    FPoints->afterEdit = [this](DataSet&) { SwitchOff(); };

    FModel = new TRowEditModel(FPoints.get(), this);
    FModel->setColumns({QStringLiteral("Level"), QStringLiteral("Volume")});
    FModel->setColumnTitle(QStringLiteral("Level"), QStringLiteral("Уровень, мм"));
    FModel->setColumnTitle(QStringLiteral("Volume"), QStringLiteral("Объем, л"));
    FModel->setColumnEditable(QStringLiteral("Level"), true);
    FModel->setColumnEditable(QStringLiteral("Volume"), true);
    FModel->KnownErrors = PointDbError;
    Points_grd->setModel(FModel);

    connect(FTanks.get(), &DataSet::currentRowChanged, this, [this] { ShowTank(); });
    connect(Prior_btn, &QToolButton::clicked, this, &TCalibTablesSettingFrame::PriorTank);
    connect(Next_btn, &QToolButton::clicked, this, &TCalibTablesSettingFrame::NextTank);
    // The clicked signal comes from the operator only. ShowTank, SwitchOff and SetUseTable call
    // setChecked, which does not emit it, so they cannot start another edit from here.
    connect(Use_chk, &QCheckBox::clicked, this, &TCalibTablesSettingFrame::SetUseTable);
    connect(Apply_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::ApplyClick);
    connect(Add_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::AddPoint);
    connect(Post_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::PostPoint);
    connect(Cancel_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::CancelPoint);
    connect(Delete_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::DeletePoint);
    connect(Import_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::ImportClick);
    connect(Export_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::ExportClick);
    connect(Clear_btn, &QPushButton::clicked, this, &TCalibTablesSettingFrame::ClearClick);
}

TCalibTablesSettingFrame::~TCalibTablesSettingFrame()
{
    // The model is a child of this widget and would be deleted only after the members, when the
    // FPoints it points to is already gone. It is therefore taken off the grid and deleted first.
    Points_grd->setModel(nullptr);
    delete FModel;
}

// Fills the labels from the current tank. Without a tank the labels are emptied, and the check box
// and the arrows stay as they were.
void TCalibTablesSettingFrame::ShowTank()
{
    QLabel* const values[] = {ui->TankNum_lbl, ui->FuelName_lbl, ui->MaxVolume_lbl, ui->MaxHeight_lbl, ui->DeadRest_lbl};
    const char* const fields[] = {"Num", "FuelName", "MaxVolume", "MaxHeight", "DeadRest"};
    const bool any = FTanks->isOpen() && !FTanks->isEmpty();
    for (int i = 0; i < 5; ++i) {
        const QVariant x = any ? FTanks->fieldByName(QString::fromLatin1(fields[i])) : QVariant();
        // A type id from QMetaType::User up marks a non-built-in type, such as the DbNumeric of an
        // exact number; it is converted to Currency and shown in the regional format. Built-in
        // types convert to text themselves.
        values[i]->setText(x.metaType().id() >= QMetaType::User ? lovir::FormatSettings::current().formatGeneral(CurrencyFromVariant(x))
                                                                : x.toString());
    }
    if (!any) return;
    Use_chk->setChecked(FTanks->fieldByName(QStringLiteral("IsCalibTable")).toInt() != 0);
    // With three tanks, row 0 disables Prior_btn and row 2 disables Next_btn.
    Prior_btn->setEnabled(FTanks->currentRow() > 0);
    Next_btn->setEnabled(FTanks->currentRow() < FTanks->recordCount() - 1);
}

void TCalibTablesSettingFrame::Load()
{
    FWrite = GetLawMask(QString::fromLatin1(CalibTablesPluginGUID)) & LawWrite;
    FTanks->open();
    FTanks->fetchAll();
    // Opened after FTanks, because the select needs the TankID of a current tank.
    FPoints->open();
    FModel->ReadOnly = !FWrite;
    Use_chk->setEnabled(FWrite);
    // Without the write right the page can still be browsed and exported: the export only reads.
    for (QPushButton* b : {Add_btn, Post_btn, Cancel_btn, Delete_btn, Apply_btn, Clear_btn, Import_btn}) b->setEnabled(FWrite);
    Export_btn->setEnabled(true);
    ShowTank();
}

bool TCalibTablesSettingFrame::Save()
{
    // Leaving the page: what cannot be stored is dropped, the page closes either way.
    const bool posted = ApplyClick();
    if (!posted) {
        CancelPoint();
        if (FTanks->isEditing()) FTanks->cancel();
    }
    // Ends a write transaction that is still open after the post or the cancel, so that it does
    // not outlive the page's use.
    if (FWriteTr->inTransaction()) FWriteTr->commit();
    FPoints->close();
    FTanks->close();
    return posted;
}

// Clears the use flag in the tank's edit buffer only; ApplyClick posts it later. A tank whose flag
// is already 0 is left alone and does not enter edit mode.
void TCalibTablesSettingFrame::SwitchOff()
{
    if (FTanks->fieldByName(QStringLiteral("IsCalibTable")).toInt() == 0) return;
    if (!FTanks->isEditing()) FTanks->edit();
    FTanks->setFieldValue(QStringLiteral("IsCalibTable"), 0);
    Use_chk->setChecked(false);
}

void TCalibTablesSettingFrame::SetUseTable(bool On)
{
    TryEdit([&] {
        if (!FTanks->isEditing()) FTanks->edit();
        FTanks->setFieldValue(QStringLiteral("IsCalibTable"), On ? 1 : 0);
    });
    // The click has already changed the box, so it is set back from the field: if the edit was
    // refused, it shows the old state again.
    Use_chk->setChecked(FTanks->fieldByName(QStringLiteral("IsCalibTable")).toInt() != 0);
}

// Reads the points from the database and not from the grid, so a point still being edited is not
// among them. The order by level makes first() the lowest point and last() the highest, which
// ValidateTank relies on.
QVector<TCalibPoint> TCalibTablesSettingFrame::CurrentPoints()
{
    QVector<TCalibPoint> out;
    Query q(FReadTr.get(), QStringLiteral(R"(SELECT "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = :t ORDER BY "Level")"));
    q.setParam(QStringLiteral("t"), FTanks->fieldByName(QStringLiteral("TankID")));
    q.execute();
    while (q.next()) out.append({q.value(0).toInt(), q.currency(1)});
    return out;
}

// Checks the stored points only when the flag is on, so an unfinished table can be kept while it
// is off. For MaxHeight 2000 and MaxVolume 10000 the points 0/0, 1000/5000 and 2000/10000 pass; a
// last level of 1990 is refused. The checks rely on Refuse not returning, since first() and last()
// need a non-empty list.
void TCalibTablesSettingFrame::ValidateTank(DataSet& D)
{
    if (D.fieldByName(QStringLiteral("IsCalibTable")).toInt() == 0) return;
    const QVector<TCalibPoint> points = CurrentPoints();
    if (points.isEmpty() || points.first().Level != 0) Refuse(QStringLiteral("Самый нижний уровень должен быть нулевой!"));
    if (points.first().Volume != Currency()) Refuse(QStringLiteral("Самый минимальный объем должен быть нулевой!"));
    if (points.last().Level != D.fieldByName(QStringLiteral("MaxHeight")).toInt())
        Refuse(QStringLiteral("Самый верхний уровень должен быть\rравен максимальному уровню емкости!"));
    if (points.last().Volume != CurrencyFromVariant(D.fieldByName(QStringLiteral("MaxVolume"))))
        Refuse(QStringLiteral("Самый максимальный объем должен быть\rравен максимальному объему емкости!"));
    // The tank reads volumes off this table: a volume that falls as the level rises is no table.
    for (int i = 1; i < points.size(); ++i)
        if (points[i].Volume < points[i - 1].Volume) Refuse(RisingText(points[i].Level));
}

bool TCalibTablesSettingFrame::PostPoint()
{
    // Nothing pending counts as success, so that callers can go on.
    if (!FPoints->isOpen() || !FPoints->isEditing()) return true;
    const bool ok = TryEdit([this] { FPoints->post(); }, PointDbError);
    if (!ok) {
        // A refused point is not left in the grid: the use flag goes off and the edit is
        // cancelled.
        SwitchOff();
        if (FPoints->isEditing()) FPoints->cancel();
    }
    return ok;
}

void TCalibTablesSettingFrame::CancelPoint()
{
    if (FPoints->isEditing()) FPoints->cancel();
}

bool TCalibTablesSettingFrame::TypePoint(int Row, const QString& Field, const QVariant& Value)
{
    // An unknown field has a negative column and gives false; a known one goes through the model's
    // setData, the same way as typing in the grid.
    const int c = FModel->columnOf(Field);
    return c >= 0 && FModel->setData(FModel->index(Row, c), Value);
}

void TCalibTablesSettingFrame::AddPoint()
{
    // The previous point must be stored first; if it is refused, no new row is added.
    if (!PostPoint()) return;
    TryEdit([this] { FPoints->append(); });
    if (FPoints->currentRow() >= 0) Points_grd->setCurrentIndex(FModel->index(FPoints->currentRow(), 0));
}

void TCalibTablesSettingFrame::DeletePoint()
{
    try {
        if (!FPoints->isOpen() || FPoints->isEmpty()) return;
        // A row that was never stored is just dropped, without a question and without a delete in
        // the database.
        if (FPoints->state() == DataSet::State::Insert) {
            FPoints->cancel();
            return;
        }
        // A non-zero answer from ToLog keeps the row.
        if (EventLog->ToLog(92, QStringLiteral("Удалить запись?"))) return;
        TryEdit([this] { FPoints->remove(); }, PointDbError);
    } catch (...) {
        ShowError(ErrorMsg("TCalibTablesSettingFrame.DeleteBtnClick", "5A7E0701"));
    }
}

// Posts the point before the tank, because ValidateTank reads the points back from the database
// and would miss a pending one. True means that nothing is left to store; after a refusal the
// callers stay on the tank, except Save, which drops the edits.
bool TCalibTablesSettingFrame::ApplyClick()
{
    if (!FTanks->isOpen()) return true;
    if (!PostPoint()) return false;
    if (!FTanks->isEditing()) return true;
    const bool ok = TryEdit([this] { FTanks->post(); });
    ShowTank();
    return ok;
}

void TCalibTablesSettingFrame::PriorTank()
{
    // The row moves only after a successful apply, so a refused edit keeps its tank on screen.
    // ShowTank then follows from currentRowChanged.
    if (ApplyClick() && FTanks->currentRow() > 0) FTanks->prior();
}

void TCalibTablesSettingFrame::NextTank()
{
    if (ApplyClick() && FTanks->currentRow() < FTanks->recordCount() - 1) FTanks->next();
}

void TCalibTablesSettingFrame::ClearClick()
{
    try {
        if (!FTanks->isOpen() || FTanks->isEmpty()) return;
        if (EventLog->ToLog(93, QStringLiteral("Очистить калибровочную таблицу?"))) return;
        // The pending point is cancelled and not posted, as its row would be deleted anyway.
        CancelPoint();
        // If the flag cannot be switched off, the points stay.
        if (!TryEdit([this] { SwitchOff(); })) return;
        Query::executeOnce(CommonDM->Database, QStringLiteral(R"(DELETE FROM "dcCalibTables" WHERE "TankID" = :t)"),
                           {{QStringLiteral("t"), FTanks->fieldByName(QStringLiteral("TankID"))}});
        // The delete bypassed FPoints, so the grid is read again.
        FPoints->refresh();
    } catch (...) {
        ShowError(ErrorMsg("TCalibTablesSettingFrame.ClearBtnClick", "5A7E0702"));
    }
}

void TCalibTablesSettingFrame::ExportClick()
{
    try {
        if (!FTanks->isOpen() || FTanks->isEmpty()) return;
        const QString name = lovir::GetSaveFileName(QString(), QString(), QStringLiteral("Текстовый документ (*.txt)"));
        if (name.isEmpty()) return;
        // Failures of reading the points or writing the file are logged with their reason as event
        // 94; the outer handler takes the rest.
        try {
            const QString text = FormatCalibTable(CurrentPoints(), lovir::FormatSettings::current().decimalSeparator);
            QString why;
            // A name without a suffix gets one: "tank1" becomes "tank1.txt", while "tank1.csv"
            // stays. The text is UTF-8, as ImportClick expects.
            if (!lovir::WriteFileAtomically(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".txt") : name, text.toUtf8(), &why))
                throw std::runtime_error(why.toStdString());
        } catch (...) {
            EventLog->ToLog(94, QStringLiteral("Ошибка экспорта калибровочной таблицы.\r") + ExceptionMessage(std::current_exception()));
        }
    } catch (...) {
        ShowError(ErrorMsg("TCalibTablesSettingFrame.ExportBtnClick", "5A7E0703"));
    }
}

void TCalibTablesSettingFrame::ImportClick()
{
    try {
        if (!FTanks->isOpen() || FTanks->isEmpty() || !PostPoint()) return;
        const QString name = lovir::GetOpenFileName(QString(), QString(), QStringLiteral("Текстовый файл (*.txt)"));
        if (name.isEmpty()) return;
        QVector<TCalibPoint> points;
        QString error;
        try {
            QFile f(name);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
            points = ParseCalibTable(QString::fromUtf8(f.readAll()), &error);
        } catch (...) {
            EventLog->ToLog(94, QStringLiteral("Ошибка импорта калибровочной таблицы.\r") + ExceptionMessage(std::current_exception()));
            return;
        }
        // A refused file changes nothing, neither the points nor the use flag.
        if (!error.isEmpty()) {
            EventLog->ToLog(91, error);
            return;
        }
        // A pending change of the use flag is dropped, since the import sets the flag to 0 itself.
        if (FTanks->isEditing()) FTanks->cancel();
        // The key is kept because the tank has to be found again after the refresh below.
        const QVariant tank = FTanks->fieldByName(QStringLiteral("TankID"));
        FTanks->edit();   // the row lock
        Transaction* tr = FWriteTr.get();
        try {
            // The delete, the inserts and the flag share one transaction: if one insert fails, the
            // rollback brings the old points back.
            Query del(tr, QStringLiteral(R"(DELETE FROM "dcCalibTables" WHERE "TankID" = :t)"));
            del.setParam(QStringLiteral("t"), tank);
            del.execute();
            Query ins(tr, QStringLiteral(R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (:t, :l, :v))"));
            for (const TCalibPoint& p : std::as_const(points)) {
                ins.setParam(QStringLiteral("t"), tank);
                ins.setParam(QStringLiteral("l"), p.Level);
                ins.setParam(QStringLiteral("v"), CurrencyToDb(p.Volume));
                ins.execute();
            }
            // The file was not compared with the tank's height and volume, so the table starts
            // switched off; ValidateTank checks it when the operator switches it on.
            Query off(tr, QStringLiteral(R"(UPDATE "dcTanks" SET "IsCalibTable" = 0 WHERE "TankID" = :t)"));
            off.setParam(QStringLiteral("t"), tank);
            off.execute();
            tr->commit();
        } catch (...) {
            if (tr->inTransaction()) tr->rollback();
            // Takes the tank out of edit mode before the error goes on to the handlers below.
            FTanks->cancel();
            throw;
        }
        // The edit served only as the lock and has nothing to post. The refresh then picks up the
        // flag that the query wrote past FTanks.
        FTanks->cancel();
        FTanks->refresh();
        FTanks->locate(QStringLiteral("TankID"), tank);
        FPoints->refresh();
        ShowTank();
    } catch (const DbError& E) {
        ReportDbRefusal(E);
    } catch (...) {
        ShowError(ErrorMsg("TCalibTablesSettingFrame.ImportBtnClick", "5A7E0704"));
    }
}

void RegisterCalibTablesSettingPlugin()
{
    RegisterStationPage(CalibTablesPluginGUID, "Calibrating tables setup frame plugin", "TCalibTablesSettingFrame",
                        [] { return new TCalibTablesSettingFrame; });
}
