/*
 * A settings page edits the tank table through a data set, a row-edit model and a grid that shows
 * one panel per tank. Input in a panel goes through Type into the model and the data set, and
 * ShowRecord brings the stored values back to the panel. Validate runs before each post, and
 * posting goes through TryEdit, which turns a database error into a message. Load must open both
 * data sets before the grid gets the model, and Save takes the model away before it closes them.
 * Tanks are added and removed at the end of the list, which keeps their numbers without gaps.
 */
#include "forecourt/TanksSettingFr.h"
#include "ui_TankPanel.h"
#include "ui_TanksSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/DescriptionUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/RtDBGroupGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

using lovir::Currency;

// Shared by both SELECTs and the INSERT. The VALUES list of the INSERT must keep this order, and
// the UPDATE names its columns itself, so a new column has to be added in all three places.
const QString Columns = QStringLiteral(
    R"("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter", "WaterAlarm", "CalculVolume",
       "CalculMass", "Address", "LevelGauge", "GaugeAddress", "IsCalibTable", "IsNonDimensional", "ExtCode")");

// Each name is both a database column and the object name of a line edit in the panel. BuildPanel
// and ShowRecord use the found widget without a check, so a name missing from the form would
// crash.
const char* const EditFields[] = {"MaxVolume", "MaxHeight", "DeadRestLiter", "CalculVolume", "CalculMass", "ExtCode"};
const char* const LowerFields[] = {"DeadRest", "WaterAlarm"};
constexpr int PanelWidth = 111;

// Turns the database's refusal to delete a tank that a hose still refers to into a text for the
// user. An empty result means the error is not known here; RemoveClick then throws it on.
QString TankDbError(const DbError& E)
{
    if (E.exceptionName() == QLatin1String("EReferenceExist") || E.text().contains(QLatin1String("EReferenceExist")))
        return QStringLiteral("Нельзя удалить данную емкость,\rтак как на неё ссылается рукав.");
    return {};
}

// Finds the record a control belongs to by walking up to the panel, where ShowRecord left the
// "record" property. Asked at the moment of input, it stays right when a panel is given another
// record. Returns -1 when no parent has the property.
int Record(QObject* w)
{
    for (QObject* o = w; o; o = o->parent())
        if (o->property("record").isValid()) return o->property("record").toInt();
    return -1;
}

} // namespace

TTanksSettingFrame::TTanksSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::TTanksSettingFrame>())
{
    // The most tanks the page lets the user have, 32 unless the settings file says otherwise. It
    // limits adding only; a longer list is still loaded and shown.
    FMaximum = lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).readInteger(QStringLiteral("Tanks"), QStringLiteral("Maximum"), 32);
    ui->setupUi(this);
    Count_lbl = ui->Count_lbl;
    Add_btn = ui->Add_btn;
    Remove_btn = ui->Remove_btn;
    Post_btn = ui->Post_btn;
    Description_btn = ui->Description_btn;
    Tanks_grd = ui->Tanks_grd;
    // The grid calls back for building a panel, filling it and cancelling an edit, so these must
    // be set before Load gives it the model.
    Tanks_grd->BuildPanel = [this](QFrame* p) { BuildPanel(p); };
    Tanks_grd->ShowRecord = [this](int r, QFrame* p) { ShowRecord(r, p); };
    Tanks_grd->CancelEdit = [this] { CancelClick(); };

    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FFuels = std::make_unique<DataSet>(FReadTr.get(), nullptr);
    FFuels->setSelectSql(QStringLiteral(
        R"(SELECT "FuelID", "Name", "Price", "HotKey", "Color", "RegSection" FROM "dcFuels" WHERE "Deleted" = 0 ORDER BY "HotKey")"));
    FTanks = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FTanks->setSelectSql(QStringLiteral(R"(SELECT %1 FROM "dcTanks" WHERE "Deleted" = 0 ORDER BY "Num")").arg(Columns));
    // Reads a single row by its key and, unlike the list, does not ask for Deleted = 0.
    FTanks->setRefreshSql(QStringLiteral(R"(SELECT %1 FROM "dcTanks" WHERE "TankID" = :TankID)").arg(Columns));
    FTanks->setInsertSql(QStringLiteral(
        R"(INSERT INTO "dcTanks" (%1) VALUES (:TankID, :Num, :FuelID, :MaxVolume, :MaxHeight, :DeadRest, :DeadRestLiter,
           :WaterAlarm, :CalculVolume, :CalculMass, :Address, :LevelGauge, :GaugeAddress, :IsCalibTable, :IsNonDimensional, :ExtCode))")
                               .arg(Columns));
    FTanks->setUpdateSql(QStringLiteral(
        R"(UPDATE "dcTanks" SET "Num" = :Num, "FuelID" = :FuelID, "MaxVolume" = :MaxVolume, "MaxHeight" = :MaxHeight,
           "DeadRest" = :DeadRest, "DeadRestLiter" = :DeadRestLiter, "WaterAlarm" = :WaterAlarm, "CalculVolume" = :CalculVolume,
           "CalculMass" = :CalculMass, "Address" = :Address, "LevelGauge" = :LevelGauge, "GaugeAddress" = :GaugeAddress,
           "IsCalibTable" = :IsCalibTable, "IsNonDimensional" = :IsNonDimensional, "ExtCode" = :ExtCode
           WHERE "TankID" = :OLD_TankID)"));
    // Removing a tank only marks it; the row stays in the table for whatever refers to it, and the
    // list's condition on Deleted hides it.
    FTanks->setDeleteSql(QStringLiteral(R"(UPDATE "dcTanks" SET "Deleted" = 1 WHERE "TankID" = :OLD_TankID)"));
    FTanks->setLockSql(QStringLiteral(R"(SELECT "TankID" FROM "dcTanks" WHERE "TankID" = :OLD_TankID FOR UPDATE WITH LOCK)"));
    FTanks->setGenerator(QStringLiteral("TankID"), QStringLiteral("dcGenTankID"));
    FTanks->setPostCommits(true);
    // Runs for every post, whether it comes from the Post button, from adding a tank or from
    // leaving the page.
    FTanks->beforePost = [this](DataSet& D) { Validate(D); };
    // Num, Address and IsCalibTable are not in the list of editable columns below: the first two
    // are set when a tank is added, the last one is switched off by AfterInput.
    FModel = new TRowEditModel(FTanks.get(), this);
    FModel->KnownErrors = TankDbError;
    for (const char* f : {"FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter", "WaterAlarm", "CalculVolume",
                          "CalculMass", "LevelGauge", "GaugeAddress", "IsNonDimensional", "ExtCode"})
        FModel->setColumnEditable(QString::fromLatin1(f), true);
    // A calibration table holds volumes for levels of a tank of certain dimensions. When the
    // capacity or the height is changed, the table no longer fits, so its use is switched off and
    // the user is told through the event log. With the table already off nothing happens and
    // nothing is logged.
    FModel->AfterInput = [this](const QString& field) {
        if ((field == QLatin1String("MaxVolume") || field == QLatin1String("MaxHeight"))
            && FTanks->fieldByName(QStringLiteral("IsCalibTable")).toInt() != 0) {
            FTanks->setFieldValue(QStringLiteral("IsCalibTable"), 0);
            EventLog->ToLog(90, QStringLiteral("Калибровочная таблица для емкости №")
                                    + FTanks->fieldByName(QStringLiteral("Num")).toString()
                                    + QStringLiteral(" отключена!\rВнесите в её корректировки."));
        }
    };
    connect(Tanks_grd, &TRtDBGroupGrid::currentRecordChanged, this, [this](int r) {
        // FShowing keeps the grid's own positioning during Load from moving the data set, and the
        // row comparison stops the echo when the data set is already there.
        if (!FShowing && r != FTanks->currentRow()) TryEdit([&] { FTanks->moveTo(r); }, TankDbError);
    });
    connect(Add_btn, &QPushButton::clicked, this, &TTanksSettingFrame::AddClick);
    connect(Remove_btn, &QPushButton::clicked, this, &TTanksSettingFrame::RemoveClick);
    connect(Post_btn, &QPushButton::clicked, this, &TTanksSettingFrame::PostClick);
    connect(Description_btn, &QPushButton::clicked, this, &TTanksSettingFrame::DescriptionClick);
}

TTanksSettingFrame::~TTanksSettingFrame()
{
    // The grid lets go of the model before it is deleted. The model is deleted by hand because it
    // works on FTanks: as a child object it would go only after the members, when the data set is
    // already destroyed.
    Tanks_grd->setModel(nullptr);
    delete FModel;
}

// Connects the controls of a new panel to Type. It uses signals that only user input sends,
// activated and clicked, so the values ShowRecord sets do not come back as edits.
void TTanksSettingFrame::BuildPanel(QFrame* P)
{
    // The local object holds only pointers; the widgets belong to P and outlive it. The lambdas
    // therefore copy the widget pointers and do not refer to panel.
    Ui::TTankPanel panel;
    panel.setupUi(P);
    connect(panel.FuelID, &QComboBox::activated, this, [this, fuel = panel.FuelID] {
        Type(Record(fuel), QStringLiteral("FuelID"), fuel->currentData());
    });
    auto edit = [&](const char* field) {
        auto* e = P->findChild<QLineEdit*>(QString::fromLatin1(field));
        connect(e, &QLineEdit::editingFinished, this, [this, e, field] {
            // editingFinished also comes when the field is merely left. The modified flag tells
            // typed text from text set by the program, and is cleared before Type so that a second
            // signal does not store it twice and ShowRecord may replace the text with the stored
            // form.
            if (e->isModified()) {
                e->setModified(false);
                Type(Record(e), QString::fromLatin1(field), e->text());
            }
        });
    };
    for (const char* f : EditFields) edit(f);
    for (const char* f : LowerFields) edit(f);
    connect(panel.LevelGauge, &QComboBox::activated, this, [this, gauge = panel.LevelGauge] {
        Type(Record(gauge), QStringLiteral("LevelGauge"), gauge->currentData());
    });
    TChannelCombo* channel = panel.GaugeAddress;
    // The channels are asked for when the list is opened, because they depend on the gauge chosen
    // for this record at that moment. The text shown before is put back after the refill.
    channel->BeforePopup = [this, channel] {
        const QString shown = channel->currentText();
        channel->clear();
        channel->addItems(ChannelList(Record(channel)));
        channel->setCurrentText(shown);
    };
    connect(channel, &QComboBox::activated, this, [this, channel] {
        Type(Record(channel), QStringLiteral("GaugeAddress"), channel->currentText().toInt());
    });
    connect(panel.IsNonDimensional, &QCheckBox::clicked, this, [this, virt = panel.IsNonDimensional](bool on) {
        Type(Record(virt), QStringLiteral("IsNonDimensional"), on ? 1 : 0);
    });
}

void TTanksSettingFrame::ShowRecord(int R, QFrame* P)
{
    // Must be set on each call, since the controls find their record through it.
    P->setProperty("record", R);
    // The current row is read through its fields, where an edit not yet posted is visible; the
    // other rows come from the fetched records.
    auto value = [&](const char* f) {
        return R == FTanks->currentRow() ? FTanks->fieldByName(QString::fromLatin1(f))
                                         : FTanks->value(R, FTanks->fieldIndex(QString::fromLatin1(f)));
    };
    auto text = [&](const char* f) {
        const QVariant v = value(f);
        // Currency values are a user-defined variant type and are formatted by the program's
        // number settings; built-in types such as int and string convert by themselves.
        return v.metaType().id() >= QMetaType::User ? lovir::FormatSettings::current().formatGeneral(CurrencyFromVariant(v)) : v.toString();
    };
    P->findChild<QLabel*>("Num")->setText(QStringLiteral("Емкость: ") + text("Num"));
    auto* fuel = P->findChild<QComboBox*>("FuelID");
    // The list is filled again only when its length differs from the data set's, which spares the
    // work on each refresh.
    if (fuel->count() != FFuels->recordCount()) {
        fuel->clear();
        for (int i = 0; i < FFuels->recordCount(); ++i) fuel->addItem(FFuels->value(i, 1).toString(), FFuels->value(i, 0));
    }
    // A fuel that is not in the list, such as a deleted one, gives index -1 and an empty box.
    fuel->setCurrentIndex(fuel->findData(value("FuelID")));
    fuel->setEnabled(FWrite);
    for (const char* f : EditFields) {
        auto* e = P->findChild<QLineEdit*>(QString::fromLatin1(f));
        // Text the user is still typing in the focused field is left alone; otherwise a refresh
        // caused by another field would wipe it out.
        if (!e->hasFocus() || !e->isModified()) e->setText(text(f));
        e->setEnabled(FWrite);
    }
    for (const char* f : LowerFields) {
        auto* e = P->findChild<QLineEdit*>(QString::fromLatin1(f));
        if (!e->hasFocus() || !e->isModified()) e->setText(text(f));
        e->setEnabled(FWrite);
    }
    P->findChild<QCheckBox*>("IsCalibTable")->setChecked(value("IsCalibTable").toInt() != 0);
    auto* virt = P->findChild<QCheckBox*>("IsNonDimensional");
    virt->setChecked(value("IsNonDimensional").toInt() != 0);
    virt->setEnabled(FWrite);
    auto* gauge = P->findChild<QComboBox*>("LevelGauge");
    // One more than the gauges, for the first entry "not chosen" with its empty id.
    if (gauge->count() != FGauges.size() + 1) {
        gauge->clear();
        gauge->addItem(QStringLiteral("<не выбрано>"), QString());
        for (const auto& g : FGauges) gauge->addItem(g.first, g.second);
    }
    // An id that no loaded gauge has is shown as "not chosen". The record keeps the id until the
    // user picks an entry.
    gauge->setCurrentIndex(std::max(0, gauge->findData(value("LevelGauge").toString())));
    auto* channel = P->findChild<QComboBox*>("GaugeAddress");
    // Only the stored address is put in here; the full list is made by BeforePopup when the user
    // opens the box.
    channel->clear();
    channel->addItem(text("GaugeAddress"));
}

// Lists the channel numbers of the gauge chosen in record R. The result is empty without a record,
// a driver manager, a gauge id or a loaded gauge of that id.
QStringList TTanksSettingFrame::ChannelList(int R) const
{
    QStringList out;
    if (R < 0 || !DriverManager) return out;
    const QString id = R == FTanks->currentRow() ? FTanks->fieldByName(QStringLiteral("LevelGauge")).toString()
                                                 : FTanks->value(R, FTanks->fieldIndex(QStringLiteral("LevelGauge"))).toString();
    if (id.isEmpty()) return out;
    for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
        auto gauge = std::dynamic_pointer_cast<ILevelGage>(DriverManager->Instance(i));
        if (!gauge || gauge->InstanceID() != id) continue;
        const int count = gauge->ChannelCount();
        // The count itself is tried too, which covers gauges that number their channels from 0 and
        // from 1. For a count of 4 the numbers 0 to 4 are asked, and one that gives no channel or
        // throws is left out.
        for (int c = 0; c <= count; ++c) {
            try {
                if (gauge->Channel(c)) out << QString::number(c);
            } catch (...) {
            }
        }
        break;
    }
    return out;
}

QStringList TTanksSettingFrame::GaugeNames() const
{
    QStringList out;
    for (const auto& g : FGauges) out << g.first;
    return out;
}

// The gauge list, the write right and the fuels are made ready before the grid gets the model,
// because filling a panel uses all three.
void TTanksSettingFrame::Load()
{
    FGauges.clear();
    if (DriverManager)
        for (int i = 0; i < DriverManager->InstanceCount(); ++i)
            if (auto gauge = std::dynamic_pointer_cast<ILevelGage>(DriverManager->Instance(i)))
                FGauges.append({gauge->DeviceName(), gauge->InstanceID()});
    FWrite = GetLawMask(QString::fromLatin1(TanksSettingPluginGUID)) & LawWrite;
    FFuels->open();
    FFuels->fetchAll();
    FTanks->open();
    FTanks->fetchAll();
    FTanks->first();
    // Setting the model and the first record makes the grid report a current record; the flag
    // holds that back, as the data set already stands on its first row.
    FShowing = true;
    Tanks_grd->setModel(FModel);
    Tanks_grd->setCurrentRecord(0);
    FShowing = false;
    Add_btn->setVisible(FWrite);
    Remove_btn->setVisible(FWrite);
    UpdateButtons();
}

bool TTanksSettingFrame::Save()
{
    // Leaving the page: what cannot be stored is dropped, the page closes either way.
    const bool posted = PostClick();
    if (!posted && FTanks->isEditing()) FTanks->cancel();
    // The grid lets go of the model before the data sets close, so that no panel is filled from a
    // closed one. The result tells the caller whether the last edit was stored.
    Tanks_grd->setModel(nullptr);
    FTanks->close();
    FFuels->close();
    if (FWriteTr->inTransaction()) FWriteTr->commit();
    return posted;
}

void TTanksSettingFrame::UpdateButtons()
{
    const int n = FTanks->isOpen() ? FTanks->recordCount() : 0;
    Count_lbl->setText(QString::number(n));
    // Adding stops at FMaximum and removing stops at one tank, so the station keeps at least one.
    // AddClick and RemoveClick check the same limits again.
    Add_btn->setEnabled(FTanks->isOpen() && n < FMaximum);
    Remove_btn->setEnabled(FTanks->isOpen() && n > 1);
}

// The one way from a panel's control into the record. It answers false for a field the model does
// not have or a value it does not take.
bool TTanksSettingFrame::Type(int R, const QString& Field, const QVariant& Value)
{
    const int c = FModel->columnOf(Field);
    return c >= 0 && FModel->setData(FModel->index(R, c), Value);
}

// Together the checks demand 0 <= WaterAlarm < DeadRest < MaxHeight in millimetres and 0 <=
// DeadRestLiter <= MaxVolume in litres. The values AddClick fills in pass: 25 < 40 < 2000 and 500
// <= 10000. Whoever changes a limit here must keep those defaults inside it.
void TTanksSettingFrame::Validate(DataSet& D)
{
    auto money = [&](const char* f) { return CurrencyFromVariant(D.fieldByName(QString::fromLatin1(f))); };
    auto whole = [&](const char* f) { return D.fieldByName(QString::fromLatin1(f)).toInt(); };
    auto null = [&](const char* f) { return D.isNull(QString::fromLatin1(f)); };
    const Currency maxVolume = money("MaxVolume");
    // Both ends of the range are allowed. The null test stands apart because an empty field would
    // otherwise be judged by the number it converts to.
    if (null("MaxVolume") || maxVolume < Currency::fromInt(500) || maxVolume > Currency::fromInt(10000000))
        Refuse(QStringLiteral("Значение поля \"Максимальный объем емкости\"\rдолжно быть 500..10000000!"));
    if (money("DeadRestLiter") > maxVolume)
        Refuse(QStringLiteral("Значение поля \"Мертвый остаток емкости\" не должно быть больше\r\"Максимального объема емкости\" значения!"));
    const int height = whole("MaxHeight");
    if (null("MaxHeight") || height < 500 || height > 20000)
        Refuse(QStringLiteral("Значение поля \"Максимальная высота емкости\"\rдолжно быть 500..20000"));
    if (!(height > whole("DeadRest")))
        Refuse(QStringLiteral("Значение поля \"Максимальная высота емкости\" должно быть больше,\rчем мертвый остаток емкости!"));
    if (!(height > whole("WaterAlarm")))
        Refuse(QStringLiteral("Значение поля \"Максимальная высота емкости\" должно быть больше,\rчем аварийный уровень воды емкости!"));
    if (null("DeadRestLiter") || money("DeadRestLiter") < Currency::fromInt(0))
        Refuse(QStringLiteral("Значение поля \"Мертвый остаток\" не должно быть меньше 0 л.!"));
    if (null("CalculVolume")) Refuse(QStringLiteral("Значение поля \"Вычисленный объем\" не должно быть пустым!"));
    if (null("CalculMass")) Refuse(QStringLiteral("Значение поля \"Вычисленная масса\" не должно быть пустым!"));
    if (null("WaterAlarm") || whole("WaterAlarm") < 0)
        Refuse(QStringLiteral("Значение поля \"Аварийный уровень воды\" не должно быть меньше 0 мм.!"));
    if (!(whole("WaterAlarm") < whole("DeadRest")))
        Refuse(QStringLiteral("Значение поля \"Аварийный уровень воды\" должно быть меньше,\rчем мертвый оcтаток емкости!"));
    if (null("DeadRest") || whole("DeadRest") < 0)
        Refuse(QStringLiteral("Значение поля \"Мертвый остаток\" не должно быть меньше 0 мм.!"));
}

bool TTanksSettingFrame::PostClick()
{
    // With nothing being edited there is nothing to store, and that counts as success; AddClick,
    // RemoveClick and Save rely on it.
    if (!FTanks->isOpen() || !FTanks->isEditing()) return true;
    return TryEdit([this] {
        FTanks->post();
        // The key is remembered before the list is read anew, since the refresh may change the
        // row's place. locate then finds the same tank, and the grid follows the data set.
        const QVariant id = FTanks->fieldByName(QStringLiteral("TankID"));
        FTanks->refresh();
        FTanks->fetchAll();
        FTanks->locate(QStringLiteral("TankID"), id);
        Tanks_grd->setCurrentRecord(FTanks->currentRow());
    }, TankDbError);
}

void TTanksSettingFrame::CancelClick()
{
    if (FTanks->isEditing()) FTanks->cancel();
    // Drops the edit, then has the panels built again so that they show the stored values instead
    // of the typed ones.
    Tanks_grd->RebuildGroups();
}

void TTanksSettingFrame::AddClick()
{
    try {
        // An edit still open is posted first; if it is refused, no tank is added and the user can
        // correct it.
        if (!FTanks->isOpen() || FTanks->recordCount() >= FMaximum || !PostClick()) return;
        const int n = FTanks->recordCount();
        const bool posted = TryEdit([&] {
            FTanks->append();
            // The new tank gets the next number and the same address: after 4 tanks both are 5.
            // This gives no duplicates as long as the numbers run from 1 without gaps.
            FTanks->setFieldValue(QStringLiteral("Num"), n + 1);
            // Without any fuel the field stays null, and it is then up to the database whether the
            // row is accepted.
            FTanks->setFieldValue(QStringLiteral("FuelID"), FFuels->isEmpty() ? QVariant() : FFuels->value(0, 0));
            FTanks->setFieldValue(QStringLiteral("MaxVolume"), 10000);
            FTanks->setFieldValue(QStringLiteral("MaxHeight"), 2000);
            FTanks->setFieldValue(QStringLiteral("DeadRest"), 40);
            FTanks->setFieldValue(QStringLiteral("DeadRestLiter"), 500);
            FTanks->setFieldValue(QStringLiteral("Address"), n + 1);
            FTanks->setFieldValue(QStringLiteral("WaterAlarm"), 25);
            FTanks->setFieldValue(QStringLiteral("GaugeAddress"), 0);
            // The columns' own defaults of the schema.
            FTanks->setFieldValue(QStringLiteral("CalculVolume"), 0);
            FTanks->setFieldValue(QStringLiteral("CalculMass"), 0);
            FTanks->setFieldValue(QStringLiteral("IsCalibTable"), 0);
            FTanks->setFieldValue(QStringLiteral("IsNonDimensional"), 0);
            FTanks->post();
        }, TankDbError);
        // A refused row is dropped. The list is read again either way, and because it is ordered
        // by number, its last row is the tank just added.
        if (!posted) FTanks->cancel();
        FTanks->refresh();
        FTanks->fetchAll();
        FTanks->last();
        Tanks_grd->RebuildGroups();
        Tanks_grd->setCurrentRecord(FTanks->currentRow());
        UpdateButtons();
    } catch (...) {
        ShowError(ErrorMsg("TTanksSettingFrame.AddBtnClick", "5A7E0601"));
    }
}

void TTanksSettingFrame::RemoveClick()
{
    try {
        if (!FTanks->isOpen() || FTanks->isEmpty() || FTanks->recordCount() <= 1 || !PostClick()) return;
        // The tank with the highest number goes, whichever one is selected, so the remaining
        // numbers stay without gaps and AddClick can go on counting from the record count.
        FTanks->last();
        try {
            FTanks->remove();
        } catch (const DbError& E) {
            const QString known = TankDbError(E);
            // A hose that still refers to the tank is an expected case and goes to the event log
            // as a message; other database errors go on to the outer handler.
            if (known.isEmpty()) throw;
            EventLog->ToLog(91, known);
        }
        Tanks_grd->RebuildGroups();
        UpdateButtons();
    } catch (...) {
        ShowError(ErrorMsg("TTanksSettingFrame.DelBtnClick", "5A7E0602"));
    }
}

void TTanksSettingFrame::DescriptionClick()
{
    try {
        ShowDescription(TanksDescriptionID);
    } catch (...) {
        ShowError(ErrorMsg("TTanksSettingFrame.DiscriptionExecute", "5A7E0603"));
    }
}

void TTanksSettingFrame::resizeEvent(QResizeEvent* E)
{
    TStationSettingFrame::resizeEvent(E);
    // As many panel columns as fit: a width of 1000 gives 9. At least one is kept, even while the
    // grid has hardly any width.
    Tanks_grd->setColCount(std::max(1, Tanks_grd->width() / PanelWidth));
}

void RegisterTanksSettingPlugin()
{
    // The page is registered under the same id that Load uses to ask for the user's rights, so the
    // two must stay the same.
    RegisterStationPage(TanksSettingPluginGUID, "Tanks setup frame plugin", "TTanksSettingFrame",
                        [] { return new TTanksSettingFrame; });
}
