/*
 * Takes in a fuel delivery: the operator measures a tank before and after, types the waybill, and
 * the receipt is stored and, if configured, printed. The tank's own panel is borrowed from its
 * form while the dialog is open, and readings are kept per tank in FMeasurings, so one can move
 * between tanks in mid-measurement. Changes travel by signals from level to volume, to measured
 * volume, to discrepancy. RegistrClick checks the input, commits the row, prints, and only then
 * updates the tank, writes the journal and clears the form.
 */
#include "forecourt/GetFuelFrm.h"
#include "ui_GetFuelFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/PostProcessUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/xml/XmlDocument.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using lovir::Currency;

namespace {
// "DocNumber" and "DocCarNumber" of "flRecepts"
constexpr int ReceptTextLength = 10;
}

namespace {

// Undoes the display format: spaces and no-break spaces go, and a comma becomes a dot, so "1
// 234,50" reads as 1234.50. Text that is no number gives 0, which suits live recalculation;
// RegistrClick uses ParseReceptField to tell the two apart.
Currency Value(const QLineEdit* E)
{
    QString t = E->text();
    t.remove(QLatin1Char(' ')).remove(QChar(0x00A0));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const Currency c = Currency::fromString(t, &ok);
    return ok ? c : Currency();
}

QString Shown(Currency V)
{
    return lovir::FormatSettings::current().formatGeneral(V);
}

QString TankText(TTank* T)
{
    return QString::number(T->GetTankNum()) + QStringLiteral("\r") + QStringLiteral(" при приеме нефтепродукта <")
           + T->GetFuelName() + QStringLiteral(">");
}

} // namespace

const lovir::FieldRange& ReceptField(TReceptEditor Editor)
{
    const auto field = [](const char* Caption, qint64 Min, qint64 Max) {
        return lovir::MakeFieldRange(QString::fromUtf8(Caption), Currency::fromInt(Min), Currency::fromInt(Max));
    };
    // Indexed by the enumerator's value, so the entries must stand in the order of TReceptEditor.
    // Being static, they outlive the references that RegistrClick keeps to them.
    static const lovir::FieldRange fields[] = {field("Плотность", 0, 1400), field("Масса", -1000000, 1000000),
                                               field("Приходная цена", 0, 99999), field("Объем нефтепродукта", -10000000, 10000000),
                                               field("Принятый объем", -99999999, 99999999)};
    return fields[int(Editor)];
}

bool ParseReceptField(const QString& Text, const lovir::FieldRange& F, Currency& V, QString& Error)
{
    return lovir::ReadFieldValue(Text, F, V, Error);
}

// Gives both the stored "Amount" and the total on the printed receipt, so the two agree. The
// number of decimals is held within 0..4: a setting of 6 rounds to 4.
Currency ReceptAmount(Currency Price, Currency Volume)
{
    return Price.timesRoundedTo(Volume, qBound(0, lovir::FormatSettings::current().currencyDecimals, 4));
}

QString ReceptNumber(Currency V)
{
    QString s = V.toPlainString(4);
    // Zeros are cut only behind a decimal point: "12.5000" becomes "12.5" and "100.0000" becomes
    // "100", while a plain "100" would keep its zeros.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s;
}

TGetFuelForm::TGetFuelForm(TTanksForm* Tanks, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TGetFuelForm>()), FTanks(Tanks)
{
    ui->setupUi(this);
    FuelSource_cmb = ui->FuelSource_cmb;
    DocNum_edt = ui->DocNum_edt;
    DocNumCar_edt = ui->DocNumCar_edt;
    DocDensity_edt = ui->DocDensity_edt;
    DocMass_edt = ui->DocMass_edt;
    DocTemperatuteChk = ui->DocTemperatuteChk;
    DocTemperatute_edt = ui->DocTemperatute_edt;
    FuelPrice_edt = ui->FuelPrice_edt;
    DocVolume_edt = ui->DocVolume_edt;
    StartLevel_ced = ui->StartLevel_ced;
    StartVolume_ced = ui->StartVolume_ced;
    EndLevel_ced = ui->EndLevel_ced;
    EndVolume_ced = ui->EndVolume_ced;
    MeasuredVolume_ced = ui->MeasuredVolume_ced;
    Discrepancy_cedt = ui->Discrepancy_cedt;
    Gaging_btBtn = ui->Gaging_btBtn;
    PreviousTankBtn = ui->PreviousTankBtn;
    NextTankBtn = ui->NextTankBtn;
    RegistrFuel_btn = ui->RegistrFuel_btn;
    Reset_btn = ui->Reset_btn;
    Exit_btn = ui->Exit_btn;
    FPanelRoom = ui->PanelRoom;

    connect(PreviousTankBtn, &QPushButton::clicked, this, &TGetFuelForm::PriorTankClick);
    connect(NextTankBtn, &QPushButton::clicked, this, &TGetFuelForm::NextTankClick);
    connect(Gaging_btBtn, &QPushButton::clicked, this, &TGetFuelForm::GagingClick);
    connect(Reset_btn, &QPushButton::clicked, this, &TGetFuelForm::ResetClick);
    connect(RegistrFuel_btn, &QPushButton::clicked, this, &TGetFuelForm::RegistrClick);
    connect(Exit_btn, &QPushButton::clicked, this, &QDialog::reject);
    // FRecalculating is set while code fills in the levels and writes the volumes itself; without
    // the check, this handler would work out volumes for values that are merely being restored.
    connect(StartLevel_ced, &QSpinBox::valueChanged, this, [this](int v) {
        if (FCurrentTank && !FRecalculating) StartVolume_ced->setText(Shown(FCurrentTank->LevelToVolume(v)));
    });
    connect(EndLevel_ced, &QSpinBox::valueChanged, this, [this](int v) {
        if (FCurrentTank && !FRecalculating) EndVolume_ced->setText(Shown(FCurrentTank->LevelToVolume(v)));
    });
    // The subtraction runs when the end volume changes, so code that fills in both volumes sets
    // the start volume first.
    connect(EndVolume_ced, &QLineEdit::textChanged, this, [this] {
        MeasuredVolume_ced->setText(Shown(Value(EndVolume_ced) - Value(StartVolume_ced)));
    });
    connect(MeasuredVolume_ced, &QLineEdit::textChanged, this, &TGetFuelForm::Recalculate);
    connect(DocVolume_edt, &QLineEdit::textChanged, this, [this] {
        Recalculate();
        // a volume that is no number or out of range leaves the button to say so when pressed
        const QString typed = DocVolume_edt->text().trimmed();
        bool number = false;
        Currency::fromString(QString(typed).remove(QLatin1Char(' ')).remove(QChar(0x00A0)), &number);
        RegistrFuel_btn->setEnabled(!typed.isEmpty() && (!number || Value(DocVolume_edt) != Currency()));
    });
    // Entering a temperature ticks the box by itself. ClearWaybill has to reckon with this when it
    // sets the value back to 0.
    connect(DocTemperatute_edt, &QSpinBox::valueChanged, this, [this] { DocTemperatuteChk->setChecked(true); });
    connect(DocTemperatuteChk, &QCheckBox::toggled, DocTemperatute_edt, &QWidget::setEnabled);
    // Enter in the start level acts as the measurement button.
    StartLevel_ced->installEventFilter(this);

    try {
        FIsPrintReceptCheck = lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini"))
                                  .readBool(QStringLiteral("FuelRecept"), QStringLiteral("IsPrintReceptCheck"), false);
        // The settings and the partner list are loaded inside a try: a database error is shown,
        // and the dialog still comes up.
        ui->Currency_lbl->setText(lovir::FormatSettings::current().currencyString);
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        // The row with key 0 stands for no partner at all.
        Query q(&tr, QStringLiteral(R"(SELECT "PartnerID", "Name", "ExtCode" FROM "dcPartners" WHERE "PartnerID" <> 0 ORDER BY "PartnerID")"));
        q.execute();
        while (q.next()) FuelSource_cmb->addItem(q.value(1).toString(), QVariantList{q.value(0), q.value(2)});
        const QVariant supplier = Query::scalar(&tr, QStringLiteral(R"(SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 11)"));
        tr.commit();
        // The first partner is the fallback; the loop then moves the selection to the supplier
        // named in the constants, if the list has it.
        FuelSource_cmb->setCurrentIndex(0);
        for (int i = 0; i < FuelSource_cmb->count(); ++i)
            if (supplier.isValid() && FuelSource_cmb->itemData(i).toList().value(0).toInt() == supplier.toInt())
                FuelSource_cmb->setCurrentIndex(i);
        InitFR();
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.FormCreate", "5A7E0801"));
    }
}

TGetFuelForm::~TGetFuelForm()
{
    // A panel still held at this point would be destroyed with the dialog as its child widget.
    GivePanelBack();
}

// Leaves FRegistrator empty unless every stage succeeds: the plugin and driver managers exist, the
// alias is found, the driver is a registrar and its Init returns 0. Receipts are then stored
// without printing. A failed Init is the one case reported to the operator.
void TGetFuelForm::InitFR()
{
    FRegistrator.reset();
    if (!PluginManager || !DriverManager) return;
    auto alias = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
    if (!alias) return;
    const QString id = alias->FuelReceptRegGUID();
    auto reg = std::dynamic_pointer_cast<IRegistrator>(DriverManager->InstanceByID(id));
    if (!reg) return;
    if (reg->Init() != 0) {
        EventLog->ToLog(91, QStringLiteral("Не возможно подключить указанный в настройках \rфискальный регистратор. "
                                           "Проверьте настройки системы."));
        return;
    }
    FRegistrator = reg;
}

// Borrows the tank's widget and remembers its parent and position for GivePanelBack, which must
// have run for the previous tank, as there is room to remember just one.
void TGetFuelForm::TakePanel(TTank* Tank)
{
    FCurrentTank = Tank;
    FPanelParent = Tank->parentWidget();
    FPanelPos = Tank->pos();
    // Changing the parent hides a widget and resets its place, so move and show have to follow.
    Tank->setParent(this);
    FPanelRoom->setMinimumSize(Tank->width() + 30, Tank->height() + 10);
    Tank->move(20, 10);
    Tank->show();
    PreviousTankBtn->setEnabled(Tank->Prior != nullptr);
    NextTankBtn->setEnabled(Tank->Next != nullptr);
}

void TGetFuelForm::GivePanelBack()
{
    // The parent check lets this run twice, from done and again from the destructor, without
    // moving a panel that is already back. FCurrentTank stays set, so the next showing takes the
    // same tank.
    if (!FCurrentTank || FCurrentTank->parentWidget() != this) return;
    FCurrentTank->setParent(FPanelParent);
    FCurrentTank->move(FPanelPos);
    FCurrentTank->show();
}

void TGetFuelForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    try {
        if (!FCurrentTank && FTanks) FCurrentTank = FTanks->FirstTank();
        if (FCurrentTank && FCurrentTank->parentWidget() != this) {
            TakePanel(FCurrentTank);
            // The form is reset only when there are no readings yet. Closing and reopening the
            // dialog therefore does not lose a measurement in progress.
            if (FMeasurings.isEmpty()) ResetMeasuring();
        }
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.FormShow", "5A7E0802"));
    }
}

void TGetFuelForm::done(int R)
{
    try {
        // accept and reject both end in done, so the panel goes home whichever way the dialog
        // closes.
        GivePanelBack();
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.FormClose", "5A7E0803"));
    }
    QDialog::done(R);
}

bool TGetFuelForm::eventFilter(QObject* O, QEvent* E)
{
    if (O == StartLevel_ced && E->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(E)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            GagingClick();
            // Returning true swallows the key; otherwise the dialog would also treat Enter as a
            // press of its default button.
            return true;
        }
    }
    return QDialog::eventFilter(O, E);
}

void TGetFuelForm::Recalculate()
{
    Discrepancy_cedt->setText(Shown(Value(MeasuredVolume_ced) - Value(DocVolume_edt)));
}

// Copies the shared edits into the tank's single record, adding one on first use. A Phase of -1
// keeps the recorded phase, which is what moving to another tank needs; 0, 1 and 2 stand for not
// started, started and finished.
void TGetFuelForm::SaveTankMeasurings(TTank* Tank, int Phase)
{
    int at = -1;
    for (int i = FMeasurings.size() - 1; i >= 0 && at < 0; --i)
        if (FMeasurings[i].TankID == Tank->TankID) at = i;
    if (at < 0) {
        FMeasurings.append(TTankMeasuring{});
        at = FMeasurings.size() - 1;
        FMeasurings[at].TankID = Tank->TankID;
    }
    TTankMeasuring& m = FMeasurings[at];
    m.StartLevel = StartLevel_ced->value();
    m.EndLevel = EndLevel_ced->value();
    m.StartVolume = Value(StartVolume_ced);
    m.EndVolume = Value(EndVolume_ced);
    m.StartInstant = FStartInstant;
    // A level below 0 means the tank gives no reading, so the operator types it. RestoreMeasuring
    // uses this flag to decide whether the level may be edited.
    m.GaugeLevel = Tank->Level() >= 0;
    if (Phase >= 0) m.Phase = quint8(Phase);
}

// Brings the form back to phase 0 and releases the tank that GagingClick blocked. ResetClick calls
// it, and so does a successful registration.
void TGetFuelForm::ResetMeasuring()
{
    Gaging_btBtn->setText(QStringLiteral("Начать измерение"));
    Gaging_btBtn->setProperty("tag", 0);
    for (QWidget* w : std::initializer_list<QWidget*>{StartLevel_ced, EndLevel_ced, StartVolume_ced, EndVolume_ced, Reset_btn})
        w->setEnabled(false);
    Gaging_btBtn->setEnabled(true);
    FRecalculating = true;
    StartLevel_ced->setValue(0);
    EndLevel_ced->setValue(0);
    FRecalculating = false;
    // The volumes are written directly because the level handlers are switched off above;
    // LevelToVolume(0) need not be 0.
    StartVolume_ced->setText(QStringLiteral("0"));
    EndVolume_ced->setText(QStringLiteral("0"));
    MeasuredVolume_ced->setText(QStringLiteral("0"));
    FStartInstant = QDateTime();
    if (FCurrentTank) {
        // Saved after the edits are zeroed, so the old readings do not come back when the operator
        // returns to this tank.
        SaveTankMeasurings(FCurrentTank, 0);
        if (FCurrentTank->Blocked()) FCurrentTank->SetBlocked(false);
    }
}

// Fills the form from the record of FCurrentTank, so TakePanel must have run before. A tank
// without a record starts from a reset.
void TGetFuelForm::RestoreMeasuring()
{
    const TTankMeasuring* m = nullptr;
    for (int i = FMeasurings.size() - 1; i >= 0 && !m; --i)
        if (FMeasurings[i].TankID == FCurrentTank->TankID) m = &FMeasurings[i];
    if (!m) {
        ResetMeasuring();
        return;
    }
    const TTankMeasuring r = *m;
    FRecalculating = true;
    StartLevel_ced->setValue(r.StartLevel);
    EndLevel_ced->setValue(r.EndLevel);
    FRecalculating = false;
    // The start volume goes in before the end volume, whose handler subtracts it.
    StartVolume_ced->setText(Shown(r.StartVolume));
    EndVolume_ced->setText(Shown(r.EndVolume));
    FStartInstant = r.StartInstant;
    // The phase decides what can be pressed: 0 offers the start, 1 offers the finish and the
    // reset, and a finished measurement leaves only the reset. The button's "tag" tells
    // GagingClick which half to run, and it must match the caption.
    switch (r.Phase) {
    case 0:
        Reset_btn->setEnabled(false);
        Gaging_btBtn->setText(QStringLiteral("Начать измерение"));
        Gaging_btBtn->setProperty("tag", 0);
        Gaging_btBtn->setEnabled(true);
        StartLevel_ced->setEnabled(false);
        EndLevel_ced->setEnabled(false);
        break;
    case 1:
        Reset_btn->setEnabled(true);
        Gaging_btBtn->setText(QStringLiteral("Закончить измерение"));
        Gaging_btBtn->setProperty("tag", 1);
        Gaging_btBtn->setEnabled(true);
        // The start level stays open for typing after the start, but only for a tank that gives no
        // reading.
        StartLevel_ced->setEnabled(!r.GaugeLevel);
        EndLevel_ced->setEnabled(false);
        break;
    default:
        Reset_btn->setEnabled(true);
        Gaging_btBtn->setText(QStringLiteral("Начать измерение"));
        Gaging_btBtn->setProperty("tag", 0);
        Gaging_btBtn->setEnabled(false);
        StartLevel_ced->setEnabled(false);
        EndLevel_ced->setEnabled(!r.GaugeLevel);
        break;
    }
}

void TGetFuelForm::NextTankClick()
{
    try {
        if (!FCurrentTank || !FCurrentTank->Next) return;
        // The edits are shared by all tanks, so they are saved before the panel changes. The tank
        // left behind stays blocked if its measurement is under way.
        SaveTankMeasurings(FCurrentTank, -1);
        // The neighbour is read first because TakePanel replaces FCurrentTank.
        TTank* next = FCurrentTank->Next;
        GivePanelBack();
        TakePanel(next);
        RestoreMeasuring();
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.NextTankBtnClick", "5A7E0804"));
    }
}

void TGetFuelForm::PriorTankClick()
{
    try {
        if (!FCurrentTank || !FCurrentTank->Prior) return;
        // Mirrors NextTankClick: save, give back, take, restore, in that order.
        SaveTankMeasurings(FCurrentTank, -1);
        TTank* prior = FCurrentTank->Prior;
        GivePanelBack();
        TakePanel(prior);
        RestoreMeasuring();
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.PreviousTankBtnClick", "5A7E0805"));
    }
}

// One button for both halves of a measurement, told apart by its "tag". The start blocks the tank
// and saves phase 1; the finish saves phase 2 and disables the button. The tank remains blocked
// until ResetMeasuring.
void TGetFuelForm::GagingClick()
{
    try {
        TTank* t = FCurrentTank;
        if (!t) return;
        if (Gaging_btBtn->property("tag").toInt() == 0) {
            // Refused before anything is changed, so the form and the tank remain as they were.
            if (t->Locked()) {
                EventLog->ToLog(91, QStringLiteral("Обнаружено активное использование блокируемой емкости.\rПринимать нефтепродукт при "
                                                   "использовании емкости недопустимо.\rЗавершите выполнение закозов связаных с данной "
                                                   "емкостью.\rОперация начала измерения уровня отменена."));
                return;
            }
            if (t->Level() == -1) {
                StartLevel_ced->setEnabled(true);
                StartLevel_ced->setValue(0);
                // Set explicitly because setValue(0) sends no signal when the level is 0 already,
                // and the volume would then keep its old text.
                StartVolume_ced->setText(Shown(t->LevelToVolume(0)));
            } else {
                StartLevel_ced->setValue(t->Level());
                // The line above has let the handler write a volume worked out from the level; the
                // tank's own current volume replaces it.
                StartVolume_ced->setText(Shown(t->CurVolume()));
            }
            if (StartLevel_ced->isEnabled()) StartLevel_ced->setFocus();
            EndLevel_ced->setEnabled(false);
            Gaging_btBtn->setText(QStringLiteral("Закончить измерение"));
            Gaging_btBtn->setProperty("tag", 1);
            t->SetBlocked(true);
            Reset_btn->setEnabled(true);
            // Becomes the beginning of the delivery in "flDosePass". It is set before the save so
            // that the tank's record carries it.
            FStartInstant = lovir::Clock::now();
            SaveTankMeasurings(t, 1);
            EventLog->ToLog(60, QStringLiteral(" Начать измерение в емкости №") + TankText(t));
        } else {
            if (t->Level() == -1) {
                EndLevel_ced->setEnabled(true);
                EndLevel_ced->setValue(0);
                EndVolume_ced->setText(Shown(t->LevelToVolume(0)));
            } else {
                EndLevel_ced->setValue(t->Level());
                EndVolume_ced->setText(Shown(t->CurVolume()));
            }
            // A disabled edit means the level came from the tank, so there is nothing to type
            // there.
            if (EndLevel_ced->isEnabled()) EndLevel_ced->setFocus();
            StartLevel_ced->setEnabled(false);
            Gaging_btBtn->setText(QStringLiteral("Начать измерение"));
            Gaging_btBtn->setProperty("tag", 0);
            Gaging_btBtn->setEnabled(false);
            SaveTankMeasurings(t, 2);
            EventLog->ToLog(62, QStringLiteral(" Закончить измерение в емкости №") + TankText(t));
        }
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.Gaging_btBtnClick", "5A7E0806"));
    }
}

void TGetFuelForm::ResetClick()
{
    try {
        // A nonzero answer leaves the measurement as it is.
        if (EventLog->ToLog(92, QStringLiteral("Вы действительно хотите отменить измерение?"))) return;
        ResetMeasuring();
        if (FCurrentTank) EventLog->ToLog(62, QStringLiteral(" Сброс измерений в емкости №") + TankText(FCurrentTank));
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.Reset_btnClick", "5A7E0807"));
    }
}

// Prints one receipt with a single line and reports whether it went through. The caller makes sure
// that FRegistrator is set.
bool TGetFuelForm::PrintReceipt(Currency Volume, Currency Price, int Section)
{
    QApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    IRegistrator* r = FRegistrator.get();
    bool opened = false;
    // Each call must return 0 before the next is made. "opened" is set on the way, so that a
    // failure after OpenCheck can be told from one before it, where there is nothing to cancel.
    bool ok = r->Init() == 0 && (opened = r->OpenCheck(1, 1) == 0)
              && r->Registration(Volume.toDouble(), Price, QString(), Section) == 0
              && r->SetTotal(ReceptAmount(Price, Volume), 1) == 0 && r->CloseCheck(QString()) == 0;
    // A receipt left open would refuse the registrar's next document.
    if (!ok && opened) r->CancelCheck();
    QApplication::restoreOverrideCursor();
    return ok;
}

// Runs one piece of work and shows its error under the given method and code without passing it
// on. This is what lets the steps after the commit go on when one of them fails.
void TGetFuelForm::Step(const char* Method, const char* Code, const std::function<void()>& F)
{
    try {
        F();
    } catch (...) {
        ShowError(ErrorMsg(Method, Code));
    }
}

// Works in three stages: checks that change nothing, the storing and printing, and the follow-up
// steps. A return in the first two leaves the waybill as typed, so the operator can correct it and
// press again.
void TGetFuelForm::RegistrClick()
{
    TTank* t = FCurrentTank;
    if (!t) return;
    // Every number is checked before anything is asked or stored: a typing slip is never
    // registered as 0 or as an impossible value.
    Currency volume, price, measured, density, mass;
    // Ties each edit to its range and to the variable it fills. The order of the rows is the order
    // in which mistakes are reported, one per press.
    const struct {
        QLineEdit* Edit;
        const lovir::FieldRange& Field;
        Currency& Value;
    } typed[] = {{DocDensity_edt, ReceptField(TReceptEditor::Density), density},
                 {DocMass_edt, ReceptField(TReceptEditor::Mass), mass},
                 {FuelPrice_edt, ReceptField(TReceptEditor::Price), price},
                 {DocVolume_edt, ReceptField(TReceptEditor::Volume), volume},
                 {MeasuredVolume_ced, ReceptField(TReceptEditor::Measured), measured}};
    for (const auto& f : typed) {
        QString error;
        if (ParseReceptField(f.Edit->text(), f.Field, f.Value, error)) continue;
        Step("TGetFuelForm.RegistrFuel_btnClick", "5A7E0808", [&] { EventLog->ToLog(91, error); });
        // The measured volume may stand in a disabled edit, which cannot take the focus.
        if (f.Edit->isEnabled()) f.Edit->setFocus();
        return;
    }
    // The waybill's numbers go into columns of ten characters: a longer one is refused, not cut.
    for (const auto& [edit, caption] : {std::pair{DocNum_edt, "Номер накладной"}, std::pair{DocNumCar_edt, "Гос. номер транспорта"}}) {
        const QString error = lovir::FieldLengthError(QString::fromUtf8(caption), edit->text(), ReceptTextLength);
        if (error.isEmpty()) continue;
        Step("TGetFuelForm.RegistrFuel_btnClick", "5A7E0808", [&] { EventLog->ToLog(91, error); });
        edit->setFocus();
        return;
    }
    const Currency discrepancy = measured - volume;
    const bool withTemperature = DocTemperatuteChk->isChecked();
    const int temperature = DocTemperatute_edt->value();
    // Holds the partner's key and external code as stored by the constructor. With nothing
    // selected the list is empty, and value() then gives an invalid variant instead of failing.
    const QVariantList supplier = FuelSource_cmb->currentData().toList();
    qint64 receptID = 0;
    try {
        // Asks the tank whether the documented volume fits before the operator is asked to confirm
        // anything.
        if (!t->OfferDoseByVolume(volume)) {
            EventLog->ToLog(91, QStringLiteral("Такой объем нефтепродукта не поместится в емкость!"));
            return;
        }
        if (EventLog->ToLog(92, QStringLiteral("Вы действительно хотите принять нефтепродукт?"))) return;
        // A difference needs a second confirmation: 4980 measured against 5000 on the waybill
        // gives -20 and asks again, while an exact match goes straight on.
        if (discrepancy != Currency()
            && EventLog->ToLog(95, QStringLiteral("Расхождение между фактическим и документальным\rобъемом составляет: ")
                                       + Discrepancy_cedt->text() + QStringLiteral(" л.\r\rПродолжить регистрацию?")))
            return;
        // These four are members because ReceptXml reads them later; the row and the XML thus
        // carry the same moment and amount.
        FRegInstant = lovir::Clock::now();
        FAmount = ReceptAmount(price, volume);
        FPartnerName = FuelSource_cmb->currentText();
        FPartnerExtCode = supplier.value(1).toString();
        // The row is committed before the registrar shows its document, so that no write
        // transaction waits on the operator; a failed print takes the row back.
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        Query ins(&tr, QStringLiteral(
            R"(INSERT INTO "flRecepts" ("SessionID", "ReceptDateTime", "DocVolume", "Discrepancy", "PartnerID", "DocNumber",
               "DocCarNumber", "DocMass", "DocDensity", "DocTemperature", "FuelID", "TankID", "Amount")
               VALUES (:SessionID, :ReceptDateTime, :DocVolume, :Discrepancy, :PartnerID, :DocNumber, :DocCarNumber, :DocMass,
               :DocDensity, :DocTemperature, :FuelID, :TankID, :Amount) RETURNING "ReceptID")"));
        ins.setParam(QStringLiteral("SessionID"), CurrentSessionID);
        ins.setParam(QStringLiteral("ReceptDateTime"), FRegInstant);
        ins.setParam(QStringLiteral("DocVolume"), QVariant::fromValue(volume));
        ins.setParam(QStringLiteral("Discrepancy"), QVariant::fromValue(discrepancy));
        ins.setParam(QStringLiteral("PartnerID"), supplier.value(0));
        ins.setParam(QStringLiteral("DocNumber"), DocNum_edt->text());
        ins.setParam(QStringLiteral("DocCarNumber"), DocNumCar_edt->text());
        // A mass or density of 0 means that none was given and is stored as NULL. The temperature
        // needs its check box for this, since 0 degrees is a real reading.
        ins.setParam(QStringLiteral("DocMass"), mass == Currency() ? QVariant() : QVariant::fromValue(mass));
        ins.setParam(QStringLiteral("DocDensity"), density == Currency() ? QVariant() : QVariant::fromValue(density));
        ins.setParam(QStringLiteral("DocTemperature"), withTemperature ? QVariant(temperature) : QVariant());
        ins.setParam(QStringLiteral("FuelID"), t->FuelID);
        ins.setParam(QStringLiteral("TankID"), t->TankID);
        ins.setParam(QStringLiteral("Amount"), QVariant::fromValue(FAmount));
        ins.execute();
        // The key is kept for taking the row back if the print fails.
        receptID = ins.next() ? ins.value(0).toLongLong() : 0;
        ins.close();
        tr.commit();
        if (FIsPrintReceptCheck && FRegistrator && !PrintReceipt(volume, price, t->RegSection)) {
            // The insert is committed already, so it is undone by a delete of its own, not by a
            // rollback.
            Query::executeOnce(CommonDM->Database, QStringLiteral(R"(DELETE FROM "flRecepts" WHERE "ReceptID" = :id)"),
                               {{QStringLiteral("id"), receptID}});
            EventLog->ToLog(91, QStringLiteral("Не зарегистрировано из за проблем с регистратором."));
            return;
        }
    } catch (...) {
        ShowError(ErrorMsg("TGetFuelForm.RegistrFuel_btnClick", "5A7E0808"));
        return;
    }

    // The receipt is stored: every later step runs, and the waybill is never left to be
    // registered twice.
    Step("TGetFuelForm.PostProcess", "5A7E0809", [&] {
        // ReceptXml reads the edits and FRegInstant, so this step has to come before ClearWaybill
        // and before the instants are reset.
        FuelReceptPostProcess([&] { return ReceptXml(t->GetTankNum()); });
    });
    Step("TGetFuelForm.SetCalculVolume", "5A7E080A", [&] {
        // Without a measurement there is no start time; the present moment stands in, and the
        // "flDosePass" step below uses it too.
        if (!FStartInstant.isValid()) FStartInstant = lovir::Clock::now();
        // The calculated volume grows by the documented amount, not the measured one; the
        // difference is kept as "Discrepancy".
        t->SetCalculVolume(t->CalculVolume() + volume);
    });
    Step("TGetFuelForm.DosePass", "5A7E080B", [&] {
        // An optional record of when the dose arrived, written only if the setting asks for it.
        if (!lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).readBool(QStringLiteral("Common"), QStringLiteral("UseDosePass"), false))
            return;
        Query::executeOnce(CommonDM->Database, QStringLiteral(
            R"(INSERT INTO "flDosePass" ("TankID", "BeginInstant", "FinishInstant", "Dose") VALUES (:t, :b, :f, :d))"),
            {{QStringLiteral("t"), t->TankID}, {QStringLiteral("b"), FStartInstant}, {QStringLiteral("f"), lovir::Clock::now()},
             {QStringLiteral("d"), QVariant::fromValue(volume)}});
    });
    Step("TGetFuelForm.RefreshCalculVolume", "5A7E080C", [&] { t->RefreshCalculVolume(); });
    // Cleared once the steps that need them are done, so the next delivery does not inherit an old
    // start time.
    FStartInstant = QDateTime();
    FRegInstant = QDateTime();
    Step("TGetFuelForm.Journal", "5A7E080D", [&] {
        QStringList lines;
        lines << QStringLiteral(" <") + t->GetFuelName() + QStringLiteral("> в емкость №") + QString::number(t->GetTankNum())
              << QStringLiteral(" Объем по документам: ") + ReceptNumber(volume) + QStringLiteral(" л")
              << QStringLiteral(" Принятый объем: ") + ReceptNumber(measured) + QStringLiteral(" л")
              << QStringLiteral(" Расхождение: ") + ReceptNumber(discrepancy) + QStringLiteral(" л");
        // Values that were not given are left out of the journal, by the same tests that store
        // them as NULL.
        if (density != Currency()) lines << QStringLiteral(" Плотность по док.: ") + ReceptNumber(density) + QStringLiteral(" кг/м3");
        if (mass != Currency()) lines << QStringLiteral(" Масса по док.: ") + ReceptNumber(mass) + QStringLiteral(" кг");
        if (withTemperature) lines << QStringLiteral(" Температура по док.: ") + QString::number(temperature) + QStringLiteral(" °С");
        lines << QStringLiteral(" Номер накладной: ") + DocNum_edt->text();
        if (FuelSource_cmb->isVisible()) lines << QStringLiteral(" Поставщик: ") + FuelSource_cmb->currentText();
        lines << QStringLiteral(" Гос. номер транспорта: ") + DocNumCar_edt->text();
        EventLog->ToLog(61, lines.join(QStringLiteral("\r")));
    });
    // The journal above still reads the waybill's edits, so they are emptied only now.
    Step("TGetFuelForm.ClearWaybill", "5A7E080E", [&] { ClearWaybill(); });
    // Also unblocks the tank, which ends the delivery for it.
    Step("TGetFuelForm.ResetMeasuring", "5A7E080F", [&] { ResetMeasuring(); });
}

// Describes the receipt just stored, taking the typed values from the edits again and the instant,
// amount and partner from the members RegistrClick filled. It must therefore run while both are
// intact.
QString TGetFuelForm::ReceptXml(int TankNum) const
{
    TTank* t = FCurrentTank;
    lovir::XmlDocument doc = lovir::XmlDocument::create(QStringLiteral("FuelReceptData"));
    lovir::XmlElement root = doc.root();
    auto add = [&](const QString& name, const QString& text) { root.appendChild(name).appendText(text); };
    const Currency density = Value(DocDensity_edt);
    const Currency mass = Value(DocMass_edt);
    // The year has two digits and comes first: 5 March 2024 is written as "24.03.05".
    add(QStringLiteral("Date"), FRegInstant.toString(QStringLiteral("yy.MM.dd")));
    add(QStringLiteral("Time"), FRegInstant.toString(QStringLiteral("hh:mm:ss")));
    add(QStringLiteral("Session"), QString::number(CurrentSessionID));
    add(QStringLiteral("DocNumber"), DocNum_edt->text());
    add(QStringLiteral("TankNum"), QString::number(TankNum));
    add(QStringLiteral("TankExtCode"), t->GetTankExtCode());
    add(QStringLiteral("FuelName"), t->GetFuelName());
    add(QStringLiteral("FuelPrice"), ReceptNumber(Value(FuelPrice_edt)));
    add(QStringLiteral("FuelExtCode"), t->GetFuelExtCode());
    add(QStringLiteral("DocVolume"), ReceptNumber(Value(DocVolume_edt)));
    add(QStringLiteral("DiscrepancyVolume"), ReceptNumber(Value(MeasuredVolume_ced) - Value(DocVolume_edt)));
    add(QStringLiteral("DocAmount"), ReceptNumber(FAmount));
    add(QStringLiteral("DocCarNumber"), DocNumCar_edt->text());
    add(QStringLiteral("PartnerName"), FPartnerName);
    add(QStringLiteral("PartnerExtCode"), FPartnerExtCode);
    // A value that was not given still gets its element, with empty text, so the set of elements
    // is the same for each receipt.
    add(QStringLiteral("DocDensity"), density == Currency() ? QString() : ReceptNumber(density));
    add(QStringLiteral("DocMass"), mass == Currency() ? QString() : ReceptNumber(mass));
    add(QStringLiteral("DocTemperature"), DocTemperatuteChk->isChecked() ? QString::number(DocTemperatute_edt->value()) : QString());
    return doc.xml();
}

void TGetFuelForm::ClearWaybill()
{
    DocNum_edt->clear();
    DocNumCar_edt->clear();
    // Setting the volume to "0" also disables the registration button through the edit's handler,
    // so the same delivery cannot be registered again by a second press.
    for (QLineEdit* e : {DocDensity_edt, DocMass_edt, FuelPrice_edt, DocVolume_edt}) e->setText(QStringLiteral("0"));
    // The value goes first: changing it ticks the box, and the next line clears the tick. In the
    // other order the box could stay ticked and the next receipt would get a temperature of 0.
    DocTemperatute_edt->setValue(0);
    DocTemperatuteChk->setChecked(false);
}
