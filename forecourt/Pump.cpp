/*
 * Runs one dispenser's row on the operator's desk: choosing a hose, typing an order, sending
 * commands and showing what the driver reports. The order and its state live in FOrderLife, and
 * the row mostly translates keys, clicks and driver events into calls on it and shows the result.
 * SetDevice must supply the driver before orders can be entered. Events carry an owner, and
 * FLocalPumpGUID is the name this workplace reserves under, so reports about another owner's order
 * change less of the row. ResetPump brings the row back to its resting view.
 */
#include "Pump.h"

#include "FuelOrder.h"

#include "PumpSettings.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/Contrast.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QUuid>

using lovir::ColorFromRef;
using lovir::Currency;
using lovir::FormatSettings;

namespace {

const QString CR = QStringLiteral("\r");

QFont ArialFont(int Size, bool Bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(Size);
    f.setBold(Bold);
    return f;
}

void SetBack(QWidget* W, quint32 Color)
{
    QPalette p = W->palette();
    p.setColor(QPalette::Window, ColorFromRef(Color));
    W->setPalette(p);
    // A child widget does not paint its own Window colour unless this is on, so the palette change
    // alone would not show.
    W->setAutoFillBackground(true);
}

void SetText(QWidget* W, quint32 Color)
{
    QPalette p = W->palette();
    p.setColor(QPalette::WindowText, ColorFromRef(Color));
    p.setColor(QPalette::Text, ColorFromRef(Color));
    W->setPalette(p);
}


} // namespace

// ---------------------------------------------------------------- TPump: creation

TPump::TPump(int APumpID, int HosePanelNumType, std::shared_ptr<ITanks> Tanks, QWidget* Parent)
    : QFrame(Parent), FPumpID(APumpID), FNumType(HosePanelNumType), FTanks(std::move(Tanks))
{
    FDispenser = std::make_unique<TDeskDispenser>(FHoses, FDriver, FLocalPumpGUID, [this](int i) { return FindTank(i); });
    FOrderLife = std::make_unique<TFuelOrder>(FStore, *FDispenser, FPrompts);
    // Must come before BuildRow and Configure: the row takes its colours and unit text from these
    // values, and FOrderSettings is handed over with the limits already in it.
    ReadSettings();
    std::vector<TPumpDataModule::THoseRef> hoses;
    try {
        hoses = FStore.DM().ReadHoses(APumpID, FNum, FAddress);
        // A dispenser without hoses counts as missing. The error is logged and thrown on, so the
        // caller gets no half-built row.
        if (hoses.empty()) throw std::runtime_error("Нет записи о колонке.");
    } catch (...) {
        ShowError(ErrorMsg("TPump.Create", "A64B0001"));
        throw;
    }
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    FLocalPumpGUID = ini.readString(QStringLiteral("LocalPumpGUID"), QString::number(FNum));
    // The identifier is made once for each dispenser number and written back, so later starts
    // reserve under the same name.
    if (FLocalPumpGUID.isEmpty()) {
        FLocalPumpGUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        ini.writeString(QStringLiteral("LocalPumpGUID"), QString::number(FNum), FLocalPumpGUID);
    }
    // Creates FHoseArea, the parent of the hose widgets made below, so it cannot move after the
    // loop.
    BuildRow(HosePanelNumType);
    for (const auto& h : hoses) {
        auto* hose = new THose(h.HoseID, int(FHoses.size()), HosePanelNumType, FHoseArea);
        // Hoses stand side by side, 97 pixels each after a margin of 3. Three hoses start at 3,
        // 100 and 197, and the area is then 3 * 97 + 6 = 297 wide.
        hose->setGeometry(3 + 97 * int(FHoses.size()), 3, 97, 39);
        hose->OnClick = [this](int i) { HoseClick(i); };
        hose->OnDblClick = [this](int i) { HoseClick(i); };
        FHoses.push_back(hose);
    }
    FHoseArea->setFixedWidth(97 * int(FHoses.size()) + 6);
    // The row still works without tanks: FindTank then returns null, so the tank checks and locks
    // are skipped.
    if (!FTanks && EventLog)
        ShowError(ErrorMsg("TPump.Create", "A64B0002") + CR + QStringLiteral("Емкости неопределены"));
    FAutoCancelTmr.setSingleShot(false);
    connect(&FAutoCancelTmr, &QTimer::timeout, this, [this] { AutoCancelTimer_Timer(); });
    FOrderSettings.PumpID = FPumpID;
    FOrderSettings.PumpNum = FNum;
    FOrderLife->Configure(FOrderSettings);
    // These callbacks bring FOrderLife's decisions back to the widgets: show a composed order,
    // reopen the edit after a refused start, and tell the owner of the row that an order was
    // registered.
    FOrderLife->OnComposed = [this](bool Emulated) { ShowComposed(Emulated); };
    FOrderLife->OnStartRefused = [this] { EditOrderAgain(); };
    FOrderLife->OnRegistered = [this] {
        if (OnFinishOrder) OnFinishOrder(PanelIndex);
    };
}

TPump::~TPump()
{
    // The tank is shared with other dispensers, so a lock still held by this row is given back
    // before it goes.
    FAutoCancelTmr.stop();
    UnlockTank();
}

void TPump::ReadSettings()
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const QString c = QStringLiteral("Colors"), s = QStringLiteral("Strings");
    const TPumpSettings ps = TPumpSettings::Read(ini);
    FOrderSettings.UseDosePass = ps.UseDosePass;
    FMaxOrderVolume = ps.MaxOrderVolume;
    FMaxOrderAmount = ps.MaxOrderAmount;
    // The setting is in seconds, the timer wants milliseconds: 60 becomes 60000.
    FAutoCancelTmr.setInterval(ps.AutoCancelTimeout * 1000);
    FIsAutoCancel = ps.IsAutoCancel;
    FIsEditOutsideOrder = ps.IsEditOutsideOrder;
    FDefaultOrderType = ps.DefaultOrderType;
    FIsOverflowDistribution = ps.IsOverflowDistribution;
    FOrderSettings.TakeOverflowAfterOrder = ps.IsTakeOverflowAfterOrder;
    FFullTankEnabled = ps.FullTankEnabled;
    FActivPanelColor = quint32(ini.readInteger(c, QStringLiteral("ActivPanelColor"), 9223450));
    FSelectHosePanelColor = quint32(ini.readInteger(c, QStringLiteral("SelectHosePanelColor"), 53865));
    FBuseStateColor = quint32(ini.readInteger(c, QStringLiteral("BuseStateColor"), 8947848));
    FDisableStateColor = quint32(ini.readInteger(c, QStringLiteral("DisableStateColor"), 16777215));
    FPanelColor = quint32(ini.readInteger(c, QStringLiteral("PanelColor"), 12632256));
    FFontColor = quint32(ini.readInteger(c, QStringLiteral("FontColor"), 0));
    FBackFontColor = quint32(ini.readInteger(c, QStringLiteral("BackFontColor"), 12905156));
    FVolumeString = ini.readString(s, QStringLiteral("VolumeString"), QStringLiteral("лит."));
    FFullTankString = ini.readString(s, QStringLiteral("FullTankString"), QStringLiteral("Полн.бак"));
    // The limits are kept twice, as whole numbers for checking keys through Limits() and as
    // Currency in the settings FOrderLife receives. Both copies have to change together.
    FOrderSettings.MaxVolume = Currency::fromInt(FMaxOrderVolume);
    FOrderSettings.MaxAmount = Currency::fromInt(FMaxOrderAmount);
    FOrderSettings.OverflowDistribution = FIsOverflowDistribution;
    FOrderSettings.VolumeString = FVolumeString;
    FOrderSettings.FullTankString = FFullTankString;
}

void TPump::BuildRow(int)
{
    setFixedHeight(45);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SetBack(this, FPanelColor);
    FNumPanel = new QLabel(QString::number(FNum), this);
    FNumPanel->setFont(ArialFont(14, true));
    FNumPanel->setAlignment(Qt::AlignCenter);
    FNumPanel->setGeometry(2, 2, 24, 41);
    SetNumColor(FFontColor);
    FStateText = new QLabel(this);
    FStateText->setFont(ArialFont(8, false));
    FStateText->setGeometry(26, 2, 100, 41);
    FStateText->setWordWrap(true);
    FProgress = new QProgressBar(this);
    FProgress->setOrientation(Qt::Vertical);
    FProgress->setTextVisible(false);
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    FProgress->setGeometry(126, 2, 10, 41);
    FHoseArea = new QFrame(this);
    FHoseArea->setGeometry(136, 0, 97, 45);
    SetBack(FHoseArea, FPanelColor);
    // Starts at the same x, 136, as FHoseArea, because the two take turns: SetFillingView shows
    // this one and ShowHoseArea the other.
    FOrderArea = new QFrame(this);
    FOrderArea->setGeometry(136, 0, 396, 45);
    FFuelLabel = new QLabel(FOrderArea);
    FFuelLabel->setFont(ArialFont(18, true));
    FFuelLabel->setGeometry(2, 2, 90, 41);
    FHoseNumLabel = new QLabel(FOrderArea);
    FHoseNumLabel->setFont(ArialFont(8, false));
    FHoseNumLabel->setGeometry(92, 2, 16, 16);
    FEdit = new QLineEdit(FOrderArea);
    FEdit->setFont(ArialFont(18, true));
    FEdit->setGeometry(110, 4, 120, 37);
    FEdit->setEnabled(false);
    QPalette ep = FEdit->palette();
    ep.setColor(QPalette::Base, ColorFromRef(FBackFontColor));
    FEdit->setPalette(ep);
    // The order is typed key by key through its filter; a pasted or dropped text would pass it.
    FEdit->setContextMenuPolicy(Qt::NoContextMenu);
    FEdit->setAcceptDrops(false);
    FEdit->installEventFilter(this);
    // textEdited comes only from the user's edits, so the setText and clear calls made by
    // RecalculOrder and VisualizeOrder do not run ChangeOrder again.
    connect(FEdit, &QLineEdit::textEdited, this, [this] { ChangeOrder(); });
    FUnitLabel = new QLabel(FVolumeString, FOrderArea);
    FUnitLabel->setFont(ArialFont(15, false));
    FUnitLabel->setGeometry(232, 4, 44, 37);
    FResidue = new QLabel(FOrderArea);
    FResidue->setFont(ArialFont(18, false));
    FResidue->setGeometry(276, 4, 120, 37);
    FOrderArea->hide();
}

// Connects the row to its driver. The controller must implement IFuelController and supply a
// driver for this number and address; otherwise the error is logged and the exception does not
// leave the method. The callbacks capture this row.
void TPump::SetDevice(std::shared_ptr<IDevice> Controller)
{
    try {
        FController = std::dynamic_pointer_cast<IFuelController>(Controller);
        if (!FController) throw std::runtime_error("Устройство не является контроллером ТРК");
        FDriver = FController->GetNewDrvPump(FNum, FAddress);
        if (!FDriver) throw std::runtime_error("Нет драйвера ТРК");
        FDriver->SetOnChangePumpState([this](const QString& t, quint32 c, bool a, const QString& o) { ChangePumpState(t, c, a, o); });
        FDriver->SetOnChangePumpDose([this](const QString& o, Currency v, Currency d) { ChangeDose(o, v, d); });
        FDriver->SetOnChangeHoseSignals([this](quint8 a, quint32 s, quint32 r) { ChangeHoseSignals(a, s, r); });
        FDriver->SetOnOrderEnd([this](const QString& o) { OrderEnd(o); });
        FDriver->SetOnOrderFullTankEnd([this](bool u, const QString& o) { RegistrFullTank(u, o); });
        FDriver->SetOnOrderReturn([this](bool u, const QString& o) { OrderReturn(u, o); });
        FDriver->SetOnToLog([this](int c, const QString& t, const QString& o) { ToLog(c, t, o); });
        FDriver->SetOnBusy([this](const QString& o) { SetBusy(o); });
        FDriver->SetOnDisable([this] { SetDisable(); });
        FDriver->SetOnReset([this](const QString& o) { ResetPump(o); });
        FDriver->SetOnAuthorization([this] { AuthorizationOnStartPump(); });
        FDriver->SetOnStopping([this] { StopingPump(); });
        for (THose* h : FHoses) h->SetDrvPump(FDriver);
        // Orders started outside this desk are an optional ability, so these callbacks are set
        // only if the driver implements the interface.
        if (auto outside = std::dynamic_pointer_cast<IOutsideOrders>(FDriver)) {
            outside->SetOnOutsideOrderStart([this] { return OutsideOrderStart(); });
            outside->SetOnOutsideOrderInit([this](TOrderRec& o) { return OutsideOrderInit(o); });
            outside->SetOnSSSOrderRegistration([this](const TOrderRec& o) { return SSSOrderRegistration(o); });
        }
        // Comes last, when the hoses and callbacks are in place, so the row starts from the
        // cleared view with the default order type. That type depends on what the driver allows.
        ResetPump(NoPumpOwner);
    } catch (...) {
        ShowError(ErrorMsg("TPump.SetDevice", "A64B0003"));
    }
}

void TPump::SettlePrintedAtStart() { FOrderLife->SettlePrintedAtStart(); }

std::shared_ptr<ITank> TPump::FindTank(int HoseIndex) const
{
    // Without tanks, or with an index outside the hose list, the answer is null, and callers must
    // test for it. Otherwise the tanks are walked from the first until the address matches the
    // hose's TankAddress.
    if (!FTanks || HoseIndex < 0 || HoseIndex >= HoseCount()) return {};
    const int address = FHoses[size_t(HoseIndex)]->TankAddress;
    for (auto t = FTanks->GetFirstTank(); t; t = t->GetNext())
        if (t->GetAddress() == address) return t;
    return {};
}

// ---------------------------------------------------------------- reserving, availability

bool TPump::Hold(int HoseIndex, bool Quiet)
{
    // The reservation is made at the driver under this workplace's identifier, and the tank is
    // locked only after it succeeds. Quiet does not change the outcome, only the category of the
    // log entry.
    const bool ok = FDriver->Hold(FHoses[size_t(HoseIndex)]->HoseAddress, FLocalPumpGUID);
    if (ok) {
        // Gives back a tank locked earlier first, since FLockedTank remembers just one and
        // overwriting it would leave the old lock in place.
        UnlockTank();
        if (auto t = FindTank(HoseIndex)) {
            t->Lock();
            FLockedTank = t;
        }
    } else if (EventLog) {
        EventLog->ToLog(Quiet ? 44 : 91, QStringLiteral("Ввод заказа невозможен\rТРК <") + QString::number(FNum) +
                                             QStringLiteral("> занята."));
    }
    if (OnChangePumpStatus) OnChangePumpStatus(FNum, false);
    return ok;
}

void TPump::UnlockTank()
{
    if (FLockedTank) {
        FLockedTank->Unlock();
        FLockedTank->RefreshCalculVolume();
        // Forgetting the tank makes a second call harmless, so ResetPump and the destructor need
        // not know whether a lock is held.
        FLockedTank.reset();
    }
}

// Tells whether an order may start on the hose, without reserving anything, which is why Enter
// asks this before Hold. A locked hose is refused without a message; otherwise the first reason
// found is logged, a blocked tank before a hose fault and a fault before a lost link.
bool TPump::HoseAvailable(int HoseIndex, bool Quiet)
{
    THose* h = FHoses[size_t(HoseIndex)];
    if (h->Locked()) return false;
    QString text;
    auto tank = FindTank(HoseIndex);
    // A tank under a fuel-receipt measurement may show overflow or a gauge fault instead of
    // its blocked state; the flag is what counts.
    if (tank && (tank->IsBlocked() || tank->GetState() == 8))
        text = QStringLiteral("Ввод заказа невозможен\rЕмкость <") + QString::number(h->TankNum) +
               QStringLiteral("> заблокирована.");
    else if (h->Signals() & THose::sgFault)
        text = QStringLiteral("Ввод заказа невозможен\rРукав находится в состоянии аварии.");
    else if (h->Signals() & THose::sgNoLink)
        text = QStringLiteral("Ввод заказа невозможен\rС рукавом нет связи.");
    if (text.isEmpty()) return true;
    if (EventLog) EventLog->ToLog(Quiet ? 46 : 91, text);
    return false;
}

// ---------------------------------------------------------------- views

void TPump::SetFillingView()
{
    FHoseArea->hide();
    FOrderArea->show();
    THose* h = FHoses[size_t(FCursor)];
    QFont f = ArialFont(FFuelFontSize, true);
    // Names of five or more characters get a smaller font to fit the label: a base size of 18
    // would become 12.
    if (h->FuelName.size() >= 5) f.setPointSize(int(FFuelFontSize / 1.5));
    // The font was built anew from the unscaled base size, so the factor gathered by ScaleBy has
    // to be applied again.
    if (FScale != 1.0) f.setPointSizeF(f.pointSizeF() * FScale);
    FFuelLabel->setFont(f);
    FFuelLabel->setText(h->FuelName);
    SetText(FFuelLabel, h->FuelColor);
    FHoseNumLabel->setText(QString::number(h->ShownNum()));
    SetText(FHoseNumLabel, h->FuelColor);
    FHoseNumLabel->setAutoFillBackground(!h->LabelTransparent());
    if (!h->LabelTransparent()) SetBack(FHoseNumLabel, h->LabelColor());
}

void TPump::SetEnterOrderState()
{
    // The order area must be shown and the edit enabled before setFocus, as a disabled widget does
    // not take the focus and the isVisible() test would fail while the area is hidden.
    SetFillingView();
    FOrderLife->SetState(psEntering);
    FEdit->setEnabled(true);
    if (FEdit->isVisible()) FEdit->setFocus();
}

void TPump::ShowHoseArea()
{
    FOrderArea->hide();
    FHoseArea->show();
}

// The state colours may match the panel (the idle silver): the number stays readable on it.
void TPump::SetNumColor(quint32 Color) { lovir::SetReadableTextColor(FNumPanel, ColorFromRef(Color)); }

// ---------------------------------------------------------------- commands

void TPump::Enter()
{
    try {
        switch (State()) {
        case psIdle:
        case psSelectHose: {
            if (!FDriver) throw std::runtime_error("Нет драйвера ТРК");
            TOrderRec preset;
            InitOrderRec(preset);
            // The driver may already hold an order set at the dispenser. Its fuel then decides the
            // hose instead of the cursor, and an order whose fuel matches no hose is ignored.
            if (FDriver->GetPresetOrder(preset)) {
                const int idx = FOrderLife->FuelIndex(preset);
                if (idx < 0) return;
                RemoveCursor();
                SetCursor(idx);
                // Both checks come before the order record is replaced, so a refused hose leaves
                // the current order as it is.
                if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return;
                Ord() = preset;
                SetOrderType(Ord().OrderType);
                // The first call puts the preset value into the edit, RecalculOrder reads it back
                // to work out volume and amount within the limits, and the second call shows what
                // was accepted.
                VisualizeOrder();
                RecalculOrder();
                VisualizeOrder();
                SetEnterOrderState();
                return;
            }
            if (HoseAvailable(FCursor, false) && Hold(FCursor, false)) SetEnterOrderState();
            break;
        }
        case psEntering:
            // An empty order cannot be confirmed. A full-tank order passes although its volume and
            // amount are both zero.
            if (Ord().Volume > Currency() || Ord().Amount > Currency() || Ord().OrderType == otFullTank) {
                // Locked before the order is assigned, so its text cannot be edited meanwhile.
                // EditOrderAgain reopens it if Assign refuses, and also if the start is refused
                // later.
                FEdit->setEnabled(false);
                FOrderLife->CheckAdder(FCursor);
                if (!FOrderLife->Assign(FCursor)) EditOrderAgain();
            }
            break;
        case psActive:
        case psOutsideOrder: {
            TFillingData d;
            GetFillingData(FCursor, d);
            FDriver->Enter(d, FLocalPumpGUID);
            break;
        }
        case psDisabled:
            // A zero result from Connect counts as success; after any other the row stays disabled
            // and Enter can be tried again.
            if (FController && FController->Connect() == 0) ResetPump(NoPumpOwner);
            break;
        default:
            break;
        }
    } catch (...) {
        ShowError(ErrorMsg("TPump.Enter", "A64B0004"));
    }
}

void TPump::StartStop()
{
    try {
        if (!FDriver) throw std::runtime_error("Нет драйвера ТРК");
        auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment());
        // Only payments that implement IPaymentAuthorization are checked. While such a payment is
        // not authorised, this command sends Stop and cannot start the dispenser.
        if (auth && !auth->IsAuthorized()) {
            FDriver->Stop(FLocalPumpGUID);
            if (EventLog)
                EventLog->ToLog(91, QStringLiteral("Команда не выполнена.\rНе авторизирован получатель нефтепродукта."));
            return;
        }
        FDriver->StartStop(FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.StartStop", "A64B0005"));
    }
}

void TPump::DirectStart()
{
    try {
        if (State() == psActive && FDriver) FDriver->DirectStart(FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.DirectStart", "A64B0006"));
    }
}

void TPump::Cancel()
{
    try {
        switch (State()) {
        case psSelectHose:
            FOrderLife->SetState(psIdle);
            SetBack(FHoseArea, FPanelColor);
            break;
        case psOutsideInit:
        case psEntering:
            // The row is not cleared here. That is the work of ResetPump, which SetDevice
            // connected to the driver's reset event.
            FDriver->Reset(QStringLiteral("отмена ввода заказа"), FLocalPumpGUID);
            break;
        case psActive:
        case psOutsideOrder:
            // ToLog asks the question, and only a false answer lets the cancel go out. Without an
            // EventLog nothing can be asked, so nothing is cancelled.
            if (EventLog && !EventLog->ToLog(92, QStringLiteral("Отменить дальнейшее выполнение заказа?"))) {
                TFillingData d;
                GetFillingData(FCursor, d);
                FDriver->Cancel(d, FLocalPumpGUID);
            }
            break;
        case psIdle:
            if (EventLog && !EventLog->ToLog(92, QStringLiteral("Послать команду сброс?"))) {
                TFillingData d;
                GetFillingData(FCursor, d);
                // Sent under NoPumpOwner, unlike the cancel of a running order, because an idle
                // row has no order of its own.
                FDriver->Cancel(d, NoPumpOwner);
            }
            break;
        default:
            break;
        }
    } catch (...) {
        ShowError(ErrorMsg("TPump.Cancel", "A64B0007"));
    }
}

void TPump::TotalCancel()
{
    try {
        // Not offered when the driver reports the dispenser as network controlled.
        if (!FDriver || FDriver->GetPumpInfo().NetControlled) return;
        if (EventLog &&
            !EventLog->ToLog(95, QStringLiteral("Сбросить занятость колонки?\r\rДанная команда прерывает выполнение заказа\r"
                                                "Регистрация заказа не производиться.\r\r"
                                                "Вы уверены что необходимо выполнить эту операцию?."))) {
            FOrderLife->TotalCancel([this] { ResetPump(NoPumpOwner); });
            FDriver->Reset(QStringLiteral("общий сброс"), NoPumpOwner);
        }
    } catch (...) {
        ShowError(ErrorMsg("TPump.TotalCancel", "A64B0008"));
    }
}

void TPump::ChangeOrderType()
{
    if (State() != psEntering || Ord().OrderType == otFullTank) return;
    // The typed text stays and is read anew under the other type: 20 entered as litres becomes an
    // amount of 20. If the driver does not support the other type, SetOrderType keeps the present
    // one.
    SetOrderType(Ord().OrderType == otByVolume ? otByAmount : otByVolume);
    RecalculOrder();
    DoChangeOrder();
}

void TPump::ChangeFullTankOrderType()
{
    if (State() != psEntering) return;
    // Leaving full tank goes back to a volume order, and SetOrderType clears the edit so that the
    // full-tank words are not read as a number.
    SetOrderType(Ord().OrderType == otFullTank ? otByVolume : otFullTank);
    RecalculOrder();
    DoChangeOrder();
}

void TPump::SetSelectHoseMode()
{
    // Works as a toggle between idle and hose selection; in other states it does nothing.
    if (State() == psIdle) {
        FOrderLife->SetState(psSelectHose);
        SetBack(FHoseArea, FSelectHosePanelColor);
    } else if (State() == psSelectHose) {
        FOrderLife->SetState(psIdle);
        SetBack(FHoseArea, FPanelColor);
    }
}

void TPump::CursorLeft()
{
    if (!CursorMayMove() || FHoses.empty()) return;
    const int n = HoseCount();
    // Adding n before the modulo keeps the value from going negative: with three hoses, 0 moves to
    // 2.
    const int next = (FCursor + n - 1) % n;
    // RemoveCursor works on FCursor, so it has to run while that still names the old hose. It also
    // ends hose selection, returning the row to idle.
    RemoveCursor();
    SetCursor(next);
}

void TPump::CursorRight()
{
    if (!CursorMayMove() || FHoses.empty()) return;
    const int next = (FCursor + 1) % HoseCount();
    RemoveCursor();
    SetCursor(next);
}

void TPump::CursorToHoseNum(int Num)
{
    if (!CursorMayMove()) return;
    int found = -1;
    for (int i = 0; i < HoseCount(); ++i) {
        THose* h = FHoses[size_t(i)];
        // Compares with the number the operator sees on the hose, which depends on FNumType. The
        // loop runs to the end, so if two hoses show the same number, as two on one tank can, the
        // last one wins.
        const int shown = FNumType == 0 ? h->HotKey : FNumType == 1 ? h->TankNum : h->NumInPump;
        if (shown == Num) found = i;
    }
    if (found < 0) return;
    RemoveCursor();
    SetCursor(found);
    Enter();
}

int TPump::FindHoseName(int HoseNum) const
{
    // Hose numbers are looked up only under numbering type 2; for other types the answer is -1,
    // the same as for an unknown number.
    if (FNumType != 2) return -1;
    for (int i = 0; i < HoseCount(); ++i)
        if (FHoses[size_t(i)]->HoseNum == HoseNum) return i;
    return -1;
}

void TPump::SetCursor(int HoseIndex)
{
    // The row is coloured as active even when the cursor itself may not move, so an order in
    // progress keeps its hose while the row is selected.
    SetBack(this, FActivPanelColor);
    FCursorPresent = true;
    if (CursorMayMove() && HoseIndex != -1 && !FHoses.empty())
        FCursor = std::min(std::max(HoseIndex, 0), HoseCount() - 1);
    if (!FHoses.empty()) {
        FHoses[size_t(FCursor)]->SetCursor();
        if (auto t = FindTank(FCursor)) t->Highlight();
    }
    DoChangeOrder();
}

void TPump::RemoveCursor()
{
    FCursorPresent = false;
    SetBack(this, FPanelColor);
    if (State() == psSelectHose) {
        FOrderLife->SetState(psIdle);
        SetBack(FHoseArea, FPanelColor);
    }
    if (!FHoses.empty()) {
        FHoses[size_t(FCursor)]->RemoveCursor();
        if (auto t = FindTank(FCursor)) t->Unhighlight();
    }
}

bool TPump::SetActiveHose(const QString& FuelName)
{
    for (int i = 0; i < HoseCount(); ++i) {
        if (FHoses[size_t(i)]->FuelName != FuelName) continue;
        // If the row holds the cursor, the highlight must move along with the index. Otherwise
        // only the index is stored, for the next time the row is entered.
        if (FCursorPresent) {
            RemoveCursor();
            SetCursor(i);
        } else {
            FCursor = i;
        }
        return true;
    }
    return false;
}

bool TPump::OrderBlockade(bool Block)
{
    try {
        if (Block) {
            // Blocking takes the same reservation as an order, so it fails if the driver refuses
            // it. Unblocking gives it back through a driver reset.
            if (!Hold(FCursor, true)) return false;
            FOrderLife->SetState(psDisabled);
            return true;
        }
        FDriver->Reset(QStringLiteral("сброс после блокировки"), FLocalPumpGUID);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.OrderBlockade", "A64B0009"));
        return false;
    }
}

bool TPump::IsActive() const
{
    if (State() == psOutsideInit || State() == psEntering || State() == psActive) return true;
    // A busy dispenser counts as active unless the driver says it is network controlled; without a
    // driver it counts too.
    if (State() == psBusy) return !(FDriver && FDriver->GetPumpInfo().NetControlled);
    return false;
}

void TPump::HoseClick(int Index)
{
    // The click goes on only if the handler is set and agrees. Enter then runs even where the
    // cursor may not move, so a click during order entry confirms the order just as the key does.
    if (OnPumpClick && OnPumpClick(PanelIndex, Index)) {
        if (CursorMayMove()) {
            RemoveCursor();
            SetCursor(Index);
        }
        Enter();
    }
}

void TPump::mousePressEvent(QMouseEvent* E)
{
    QFrame::mousePressEvent(E);
    // The index -1 says the row was clicked and no particular hose.
    if (OnPumpClick) OnPumpClick(PanelIndex, -1);
}

// ---------------------------------------------------------------- order entry

bool TPump::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FEdit && Event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(Event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            Enter();
            return true;
        }
        if (k->matches(QKeySequence::Paste)) return true;
        const QString t = k->text();
        // Only printable characters are judged. Backspace, arrows and similar keys carry no
        // printable text and go on to the edit.
        if (!t.isEmpty() && t.at(0).isPrint() && !FilterOrder(t)) return true;
    }
    // The middle button pastes the selection.
    if (Watched == FEdit && (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::MiddleButton)
        return true;
    return QFrame::eventFilter(Watched, Event);
}

bool TPump::FilterOrder(const QString& Typed)
{
    const QChar c = Typed.at(0);
    const QChar sep = FormatSettings::current().decimalSeparator;
    // At most seven typed characters; the full-tank text set by the program may be longer.
    if (FEdit->text().size() - FEdit->selectedText().size() >= 7) return false;
    if (c.isDigit()) {
        // The order refuses a digit that takes it past its limit or two decimals.
        QString t = FEdit->text();
        const int at = FEdit->hasSelectedText() ? FEdit->selectionStart() : FEdit->cursorPosition();
        // Builds the text as it would be after the key and lets FuelOrder::Typed judge it. With no
        // selection the replaced length is zero, so the digit is simply inserted.
        t.replace(at, FEdit->selectedText().size(), c);
        return FuelOrder::Typed(Ord().OrderType, t, CursorPrice(), Limits()).Accepted;
    }
    if (c == sep) {
        bool ok = false;
        QString t = FEdit->text();
        t.insert(FEdit->cursorPosition(), sep);
        // A text ending in the separator is tested with a zero added, so 12 and a separator is
        // judged as 12.0. A second separator is refused by the count.
        Currency::fromString(t + QLatin1Char('0'), &ok);
        return ok && t.count(sep) == 1;
    }
    // Anything else (a percent sign too) would make the text no number, and the order is wiped.
    return false;
}

void TPump::ChangeOrder()
{
    bool ok = false;
    const QString text = FEdit->text();
    if (!text.isEmpty()) Currency::fromString(text, &ok);
    // Text that is no number is wiped, and RecalculOrder then works from an empty edit, so the old
    // volume and amount do not survive behind it.
    if (!text.isEmpty() && !ok) FEdit->clear();
    RecalculOrder();
    DoChangeOrder();
}

FuelOrder::TLimits TPump::Limits() const
{
    return {Currency::fromInt(FMaxOrderVolume), Currency::fromInt(FMaxOrderAmount),
            FDriver ? FDriver->GetPumpInfo().RecalcFactor : Currency()};
}

Currency TPump::CursorPrice() const
{
    return FHoses.empty() ? Currency() : FHoses[size_t(FCursor)]->Price;
}

void TPump::RecalculOrder()
{
    const FuelOrder::TTyped t = FuelOrder::Typed(Ord().OrderType, FEdit->text(), CursorPrice(), Limits());
    // A text the order refuses (over the limit after a change of type, a pasted one) is shown
    // cut back to what the order took.
    if (!t.Accepted)
        FEdit->setText(t.Value == Currency() ? QString() : FormatSettings::current().formatFloat(t.Value, 2));
    // Volume and amount are stored together from the same result, so the order does not mix a new
    // volume with an old amount.
    Ord().Volume = t.Volume;
    Ord().Amount = t.Amount;
}

// Changes the order type only if the driver allows it; a refused type leaves both the order and
// the edit untouched, and no error is raised. Callers therefore must not assume that the type they
// asked for is now set.
void TPump::SetOrderType(quint8 Type)
{
    const TDrvPumpInfo info = FDriver ? FDriver->GetPumpInfo() : TDrvPumpInfo();
    if (Type == otFullTank) {
        // Full tank needs the consent of both the driver and the local settings.
        if (!info.FullTankEnabled || !FFullTankEnabled) return;
        FEdit->setText(FFullTankString);
        FEdit->setReadOnly(true);
        FUnitLabel->setText(FVolumeString);
        Ord().OrderType = otFullTank;
        Ord().Volume = Currency();
        Ord().Amount = Currency();
        return;
    }
    if (Type == otByVolume && !info.VolumeOrderEnabled) return;
    if (Type == otByAmount && !info.AmountOrderEnabled) return;
    if (Type != otByVolume && Type != otByAmount) return;
    // Tested before the type is overwritten, since only an edit leaving full tank holds words in
    // place of a number. A switch between volume and amount keeps the digits.
    if (Ord().OrderType == otFullTank) FEdit->clear();
    Ord().OrderType = Type;
    FEdit->setReadOnly(false);
    FUnitLabel->setText(Type == otByVolume ? FVolumeString : FormatSettings::current().currencyString);
}

void TPump::VisualizeOrder()
{
    const FormatSettings& fs = FormatSettings::current();
    // Zero is shown as an empty edit so that typing starts clean. A full-tank order matches
    // neither branch and keeps the text SetOrderType gave it.
    if (Ord().OrderType == otByVolume)
        FEdit->setText(Ord().Volume == Currency() ? QString() : fs.formatFloat(Ord().Volume, 2));
    else if (Ord().OrderType == otByAmount)
        FEdit->setText(Ord().Amount == Currency() ? QString() : fs.formatFloat(Ord().Amount, fs.currencyDecimals));
    DoChangeOrder();
}

void TPump::DoChangeOrder()
{
    const FormatSettings& fs = FormatSettings::current();
    // The remainder is shown in the unit of the order: money for an order by amount, volume for
    // the others.
    if (FOrderLife->ResidueVisible())
        FResidue->setText(Ord().OrderType == otByAmount ? fs.formatFloat(FOrderLife->ResidueAmount(), fs.currencyDecimals)
                                                         : fs.formatFloat(FOrderLife->ResidueVolume(), 2));
    else if (!FResidue->text().isEmpty())
        FResidue->clear();
    if (OnChangeFillingData) {
        TFillingData d;
        // The record is initialised first because only some of its fields are filled below.
        InitOrderRec(d);
        d.PumpNum = FNum;
        d.Volume = Ord().Volume;
        d.Amount = Ord().Amount;
        d.OrderType = Ord().OrderType;
        d.ResidueVolume = FOrderLife->ResidueVolume();
        d.ResidueAmount = FOrderLife->ResidueAmount();
        d.ResidueVisible = FOrderLife->ResidueVisible();
        OnChangeFillingData(PanelIndex, d);
    }
}

void TPump::SetResidueVisible(bool Flag)
{
    FOrderLife->SetResidueVisible(Flag);
    if (!Flag) FResidue->clear();
    DoChangeOrder();
}

void TPump::SetEmulFullTank()
{
    FEdit->setText(FFullTankString);
    FEdit->setReadOnly(true);
}

void TPump::ShowComposed(bool Emulated)
{
    SetOrderType(Ord().OrderType);
    VisualizeOrder();
    // Comes after VisualizeOrder, which would otherwise overwrite the full-tank text with a
    // number. The order keeps its own type; only the edit looks like a full tank.
    if (Emulated) SetEmulFullTank();
}

void TPump::GetFillingData(int HoseIndex, TFillingData& D) const { D = FOrderLife->FillingData(HoseIndex); }

// ---------------------------------------------------------------- driver callbacks

void TPump::ChangePumpState(const QString& Text, quint32 Color, bool Active, const QString& Owner)
{
    try {
        FStateText->setText(Text);
        if (!Own(Owner)) {
            // The state text is shown for any owner, but the colour follows only this workplace's
            // reports and those without an owner. The remainder is switched only by this
            // workplace's own reports.
            if (Owner == NoPumpOwner) SetNumColor(Color);
        } else {
            SetNumColor(Color);
            SetResidueVisible(Active);
        }
        // A state report means the dispenser answers again, so a disabled row becomes idle.
        if (State() == psDisabled) FOrderLife->SetState(psIdle);
    } catch (...) {
        ShowError(ErrorMsg("TPump.ChangePumpState", "A64B000B"));
    }
}

void TPump::ChangeDose(const QString& Owner, Currency Volume, Currency Delta)
{
    try {
        const auto percent = FuelOrder::ResiduePercent;
        if (Own(Owner)) {
            // The dose is recorded before the progress bar is set, because ResidueVolume() is read
            // from the same object.
            FOrderLife->Dose(Volume);
            // The tank's calculated volume is reduced by the step since the last report, not by
            // the whole dose. A report of zero, or of exactly the ordered volume, leaves it alone.
            if (Volume != Ord().Volume && Volume != Currency())
                if (auto t = FindTank(FCursor)) t->DecCalculVolume(Delta);
            if (Ord().OrderType != otFullTank) FProgress->setValue(percent(FOrderLife->ResidueVolume(), Ord().Volume));
            DoChangeOrder();
        } else if (Ord().OrderType != otFullTank) {
            FOrderLife->OthersDose(Volume);
            FProgress->setValue(percent(FOrderLife->ResidueVolume(), Ord().Volume));
        }
    } catch (...) {
        ShowError(ErrorMsg("TPump.ChangeDose", "A64B000C"));
    }
}

void TPump::ChangeHoseSignals(quint8 HoseAddress, quint32 Signals, quint32)
{
    for (int i = 0; i < HoseCount(); ++i) {
        THose* h = FHoses[size_t(i)];
        if (h->HoseAddress != HoseAddress) continue;
        h->SetSignals(quint8(Signals));
        // The order area has one hose label, which stands for the hose under the cursor, so
        // signals of other hoses must not recolour it.
        if (i == FCursor) {
            FHoseNumLabel->setAutoFillBackground(!h->LabelTransparent());
            if (!h->LabelTransparent()) SetBack(FHoseNumLabel, h->LabelColor());
        }
    }
}

void TPump::Repaint(bool WasBusy)
{
    // Puts the normal number colour back only on the way from busy to idle. The callers note the
    // busy state before calling FOrderLife, since that call may change it.
    if (WasBusy && State() == psIdle) SetNumColor(FFontColor);
}

void TPump::OrderEnd(const QString& Owner)
{
    try {
        const bool busy = State() == psBusy;
        // End decides from the ownership whether the row is to be cleared; only a true result
        // resets it here.
        if (FOrderLife->End(FCursor, Own(Owner))) ResetPump(NoPumpOwner);
        Repaint(busy);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OrderEnd", "A64B000D"));
    }
}

void TPump::OrderReturn(bool Unstable, const QString& Owner)
{
    try {
        const bool busy = State() == psBusy;
        FOrderLife->Return(FCursor, Unstable, Own(Owner));
        Repaint(busy);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OrderReturn", "A64B000E"));
    }
}

void TPump::RegistrFullTank(bool Unstable, const QString& Owner)
{
    try {
        const bool busy = State() == psBusy;
        FOrderLife->FullTankEnd(FCursor, Unstable, Own(Owner));
        Repaint(busy);
    } catch (...) {
        ShowError(ErrorMsg("TPump.RegistrFullTank", "A64B000F"));
    }
}

void TPump::ToLog(int Category, const QString& Text, const QString& Owner)
{
    if (Own(Owner) && EventLog) EventLog->ToLog(quint8(Category), Text);
}

void TPump::SetBusy(const QString& Owner)
{
    // This workplace's own reservation is not shown as busy, or it would push its own order entry
    // into psBusy.
    if (Own(Owner)) return;
    FOrderLife->SetState(psBusy);
    SetNumColor(FBuseStateColor);
    // What the driver last said ("Свободно") no longer holds; the other workplace's own
    // state reports follow.
    FStateText->clear();
}

void TPump::SetDisable()
{
    FOrderLife->SetState(psDisabled);
    SetNumColor(FDisableStateColor);
    FStateText->clear();
}

void TPump::ResetPump(const QString& Owner)
{
    try {
        // A reset meant for another owner is ignored, so it cannot wipe an order being typed here.
        if (!Own(Owner) && Owner != NoPumpOwner) return;
        // Read before Clear(), which may change the state; the number colour below depends on what
        // it was.
        const bool busy = State() == psBusy;
        FOrderLife->Clear();
        // The widgets are set only where they differ: each change lays the row out again.
        if (!FEdit->text().isEmpty()) FEdit->clear();
        // Goes before SetOrderType: a full-tank default makes the edit read-only again, and a type
        // the driver refuses returns early without touching the flag.
        FEdit->setReadOnly(false);
        SetOrderType(quint8(FDefaultOrderType));
        Ord().Volume = Currency();
        Ord().Amount = Currency();
        if (busy) SetNumColor(FFontColor);
        ShowHoseArea();
        FEdit->setEnabled(false);
        FProgress->setValue(0);
        // Only the tank this dispenser locked, and only once: another dispenser's lock on the
        // tank under the cursor is not ours to lift.
        UnlockTank();
        DoChangeOrder();
        if (OnChangePumpStatus) OnChangePumpStatus(FNum, true);
        // Otherwise a timer left from the finished order could run out during the next one.
        FAutoCancelTmr.stop();
    } catch (...) {
        ShowError(ErrorMsg("TPump.ResetPump", "A64B0010"));
    }
}

void TPump::AuthorizationOnStartPump()
{
    if (State() != psActive) return;
    auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment());
    // Filling has begun without the required authorisation, so it is stopped at once. The early
    // return leaves a running auto-cancel timer counting; only a permitted start stops it.
    if (auth && !auth->IsAuthorized()) {
        FDriver->Stop(FLocalPumpGUID);
        if (EventLog)
            EventLog->ToLog(91, QStringLiteral("Послана команда стоп.\rНе авторизирован получатель нефтепродукта."));
        return;
    }
    FAutoCancelTmr.stop();
}

void TPump::StopingPump()
{
    // A further stop restarts the timer, so the waiting period counts from the latest one.
    if (FIsAutoCancel) FAutoCancelTmr.start();
}

void TPump::AutoCancelTimer_Timer()
{
    // The timer repeats, so it is stopped by hand to send the cancel once. The order may have
    // ended meanwhile, hence the state check after it.
    FAutoCancelTmr.stop();
    if (State() != psActive || !FDriver) return;
    TFillingData d;
    GetFillingData(FCursor, d);
    FDriver->Cancel(d, FLocalPumpGUID);
    if (EventLog)
        EventLog->ToLog(42, QStringLiteral("Послана команда отмена выполнения заказа\rпри истечении периода ожидания продолжения заказа."));
}

bool TPump::UpdateParam()
{
    // Registers the overflow for each hose in turn with the distribution setting read at start.
    for (int i = 0; i < HoseCount(); ++i) RegistrationOverflow(i, FIsOverflowDistribution, true);
    return true;
}

// The order given back to the operator (the payment screen cancelled, the start refused): the
// edit was disabled while it had the focus, which Qt moved on; it takes it back.
void TPump::EditOrderAgain()
{
    FEdit->setEnabled(true);
    SetFocus();
}

void TPump::SetFocus()
{
    // Asks for the focus only when the edit can take it: enabled, not hidden within the row, and
    // the row itself visible.
    if (FEdit->isEnabled() && FEdit->isVisibleTo(this) && isVisible()) FEdit->setFocus();
}

namespace {

// Scales a widget and everything below it, calling itself for the direct children. Sizes are
// rounded to the nearest pixel: a height of 45 at 1.5 is 67.5 and becomes 68.
void ScaleWidget(QWidget* W, double F)
{
    const auto sc = [F](int v) { return int(v * F + 0.5); };
    // Only fonts set on the widget itself are scaled. An inherited font already follows its parent
    // and would otherwise grow twice.
    if (W->testAttribute(Qt::WA_SetFont)) {
        QFont f = W->font();
        // The point size is -1 for a font given in pixels, which is left alone.
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * F);
        W->setFont(f);
    }
    const QSize mn = W->minimumSize(), mx = W->maximumSize();
    // Equal minimum and maximum mean a fixed size. It has to be raised first, or the old limits
    // would clamp the geometry set below; the new ones also keep that side from being scaled
    // twice.
    if (mn.height() == mx.height() && mn.height() > 0) W->setFixedHeight(sc(mn.height()));
    if (mn.width() == mx.width() && mn.width() > 0) W->setFixedWidth(sc(mn.width()));
    // Under a layout the position belongs to the layout, so geometry is set by hand only where the
    // parent has none.
    if (W->parentWidget() && !W->parentWidget()->layout()) {
        const QRect g = W->geometry();
        W->setGeometry(sc(g.x()), sc(g.y()), sc(g.width()), sc(g.height()));
    }
    for (QWidget* child : W->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) ScaleWidget(child, F);
}

} // namespace

void TPump::ScaleBy(double Factor)
{
    if (Factor <= 0 || Factor == 1.0) return;
    // Factors multiply, since the widgets already carry the earlier ones: 1.5 followed by 2 gives
    // 3. SetFillingView needs the product for the fonts it builds later.
    FScale *= Factor;
    ScaleWidget(this, Factor);
}
