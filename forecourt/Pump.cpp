#include "Pump.h"

#include "FuelOrder.h"

#include "GaugeTank.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "core/PostProcessUnit.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QUuid>

using lovir::Currency;
using lovir::FormatSettings;

namespace {

const QString PaymentScreenID = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");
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
    W->setAutoFillBackground(true);
}

void SetText(QWidget* W, quint32 Color)
{
    QPalette p = W->palette();
    p.setColor(QPalette::WindowText, ColorFromRef(Color));
    p.setColor(QPalette::Text, ColorFromRef(Color));
    W->setPalette(p);
}

QString Money(Currency C) { return FormatSettings::current().formatCurrency(C); }
QString Vol2(Currency C) { return FormatSettings::current().formatFloat(C, 2); }

} // namespace

// ---------------------------------------------------------------- TPump: creation

TPump::TPump(int APumpID, int HosePanelNumType, std::shared_ptr<ITanks> Tanks, QWidget* Parent)
    : QFrame(Parent), FPumpID(APumpID), FNumType(HosePanelNumType), FTanks(std::move(Tanks))
{
    ReadSettings();
    std::vector<TPumpDataModule::THoseRef> hoses;
    try {
        hoses = FDM.ReadHoses(APumpID, FNum, FAddress);
        if (hoses.empty()) throw std::runtime_error("Нет записи о колонке.");
    } catch (...) {
        ShowError(ErrorMsg("TPump.Create", "A64B0001"));
        throw;
    }
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    FLocalPumpGUID = ini.readString(QStringLiteral("LocalPumpGUID"), QString::number(FNum));
    if (FLocalPumpGUID.isEmpty()) {
        FLocalPumpGUID = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        ini.writeString(QStringLiteral("LocalPumpGUID"), QString::number(FNum), FLocalPumpGUID);
    }
    BuildRow(HosePanelNumType);
    for (const auto& h : hoses) {
        auto* hose = new THose(h.HoseID, int(FHoses.size()), HosePanelNumType, FHoseArea);
        hose->setGeometry(3 + 97 * int(FHoses.size()), 3, 97, 39);
        hose->OnClick = [this](int i) { HoseClick(i); };
        hose->OnDblClick = [this](int i) { HoseClick(i); };
        FHoses.push_back(hose);
    }
    FHoseArea->setFixedWidth(97 * int(FHoses.size()) + 6);
    if (!FTanks && EventLog)
        ShowError(ErrorMsg("TPump.Create", "A64B0002") + CR + QStringLiteral("Емкости неопределены"));
    FAutoCancelTmr.setSingleShot(false);
    connect(&FAutoCancelTmr, &QTimer::timeout, this, [this] { AutoCancelTimer_Timer(); });
    InitOrderRec(FOrder);
}

TPump::~TPump()
{
    FAutoCancelTmr.stop();
    UnlockTank();
}

void TPump::ReadSettings()
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const QString p = QStringLiteral("Pumps"), c = QStringLiteral("Colors"), s = QStringLiteral("Strings");
    FUseDosePass = ini.readBool(p, QStringLiteral("UseDosePass"), false);
    FMaxOrderVolume = ini.readInteger(p, QStringLiteral("MaxOrderVolume"), 990);
    FMaxOrderAmount = ini.readInteger(p, QStringLiteral("MaxOrderAmount"), 9999);
    FAutoCancelTmr.setInterval(ini.readInteger(p, QStringLiteral("AutoCancelTimeout"), 30) * 1000);
    FIsAutoCancel = ini.readBool(p, QStringLiteral("IsAutoCancel"), false);
    FIsEditOutsideOrder = ini.readBool(p, QStringLiteral("IsEditOutsideOrder"), true);
    FDefaultOrderType = ini.readInteger(p, QStringLiteral("DefaultOrderType"), 1);
    FIsOverflowDistribution = ini.readBool(p, QStringLiteral("IsOverflowDistribution"), false);
    FIsTakeOverflowAfterOrder = ini.readBool(p, QStringLiteral("IsTakeOverflowAfterOrder"), false);
    FFullTankEnabled = ini.readBool(p, QStringLiteral("FullTankEnabled"), true);
    FActivPanelColor = quint32(ini.readInteger(c, QStringLiteral("ActivPanelColor"), 9223450));
    FSelectHosePanelColor = quint32(ini.readInteger(c, QStringLiteral("SelectHosePanelColor"), 53865));
    FBuseStateColor = quint32(ini.readInteger(c, QStringLiteral("BuseStateColor"), 8947848));
    FDisableStateColor = quint32(ini.readInteger(c, QStringLiteral("DisableStateColor"), 16777215));
    FPanelColor = quint32(ini.readInteger(c, QStringLiteral("PanelColor"), 12632256));
    FFontColor = quint32(ini.readInteger(c, QStringLiteral("FontColor"), 0));
    FBackFontColor = quint32(ini.readInteger(c, QStringLiteral("BackFontColor"), 12905156));
    FVolumeString = ini.readString(s, QStringLiteral("VolumeString"), QStringLiteral("лит."));
    FFullTankString = ini.readString(s, QStringLiteral("FullTankString"), QStringLiteral("Полн.бак"));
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
    connect(FEdit, &QLineEdit::textEdited, this, [this] { ChangeOrder(); });
    FUnitLabel = new QLabel(FVolumeString, FOrderArea);
    FUnitLabel->setFont(ArialFont(15, false));
    FUnitLabel->setGeometry(232, 4, 44, 37);
    FResidue = new QLabel(FOrderArea);
    FResidue->setFont(ArialFont(18, false));
    FResidue->setGeometry(276, 4, 120, 37);
    FOrderArea->hide();
}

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
        if (auto outside = std::dynamic_pointer_cast<IOutsideOrders>(FDriver)) {
            outside->SetOnOutsideOrderStart([this] { return OutsideOrderStart(); });
            outside->SetOnOutsideOrderInit([this](TOrderRec& o) { return OutsideOrderInit(o); });
            outside->SetOnSSSOrderRegistration([this](const TOrderRec& o) { return SSSOrderRegistration(o); });
        }
        ResetPump(NoPumpOwner);
    } catch (...) {
        ShowError(ErrorMsg("TPump.SetDevice", "A64B0003"));
    }
}

void TPump::SettlePrintedAtStart()
{
    for (int i = 0; i < HoseCount(); ++i) {
        try {
            THose* h = FHoses[size_t(i)];
            const std::vector<TPrintedOrder> printed = PrintedOrdersOn(h->HoseID);
            if (printed.empty()) continue;
            Currency mismatch;
            if (!h->UpdateAdder(mismatch, true)) continue;   // not read yet: the later checks settle them
            if (h->Compared()) SettlePrinted(i, mismatch);
            else
                // A dispenser that keeps no counter never shows what was poured: the operator
                // settles the order by hand, told once instead of waiting for a check that never comes.
                for (const TPrintedOrder& p : printed) ShowUncountedPrinted(p);
        } catch (...) {
            ShowError(ErrorMsg("TPump.SettlePrintedAtStart", "A64B0031"));
        }
        if (auto t = FindTank(i)) t->RefreshCalculVolume();
    }
}

std::shared_ptr<ITank> TPump::FindTank(int HoseIndex) const
{
    if (!FTanks || HoseIndex < 0 || HoseIndex >= HoseCount()) return {};
    const int address = FHoses[size_t(HoseIndex)]->TankAddress;
    for (auto t = FTanks->GetFirstTank(); t; t = t->GetNext())
        if (t->GetAddress() == address) return t;
    return {};
}

// ---------------------------------------------------------------- reserving, availability

bool TPump::Hold(int HoseIndex, bool Quiet)
{
    const bool ok = FDriver->Hold(FHoses[size_t(HoseIndex)]->HoseAddress, FLocalPumpGUID);
    if (ok) {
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
        FLockedTank.reset();
    }
}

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
    if (h->FuelName.size() >= 5) f.setPointSize(int(FFuelFontSize / 1.5));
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
    SetFillingView();
    FState = psEntering;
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
        switch (FState) {
        case psIdle:
        case psSelectHose: {
            if (!FDriver) throw std::runtime_error("Нет драйвера ТРК");
            TOrderRec preset;
            InitOrderRec(preset);
            if (FDriver->GetPresetOrder(preset)) {
                const int idx = GetFuelIndex(preset);
                if (idx < 0) return;
                RemoveCursor();
                SetCursor(idx);
                if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return;
                FOrder = preset;
                SetOrderType(FOrder.OrderType);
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
            if (FOrder.Volume > Currency() || FOrder.Amount > Currency() || FOrder.OrderType == otFullTank) {
                FEdit->setEnabled(false);
                CheckAdder(FCursor);
                if (AssignOrder()) {
                    FState = psActive;
                    FResidueVolume = FOrder.Volume;
                    FResidueAmount = FOrder.Amount;
                } else {
                    FEdit->setEnabled(true);
                }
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
        if (FState == psActive && FDriver) FDriver->DirectStart(FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.DirectStart", "A64B0006"));
    }
}

void TPump::Cancel()
{
    try {
        switch (FState) {
        case psSelectHose:
            FState = psIdle;
            SetBack(FHoseArea, FPanelColor);
            break;
        case psOutsideInit:
        case psEntering:
            FDriver->Reset(QStringLiteral("отмена ввода заказа"), FLocalPumpGUID);
            break;
        case psActive:
        case psOutsideOrder:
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
        if (!FDriver || FDriver->GetPumpInfo().NetControlled) return;
        if (EventLog &&
            !EventLog->ToLog(95, QStringLiteral("Сбросить занятость колонки?\r\rДанная команда прерывает выполнение заказа\r"
                                                "Регистрация заказа не производиться.\r\r"
                                                "Вы уверены что необходимо выполнить эту операцию?."))) {
            // A composed order is dropped by the reset; one whose registration began is not
            // registered further.
            const int id = FOrderID;
            const bool composed = FDropDue;
            ResetPump(NoPumpOwner);
            if (!composed) ForgetUnfinished(id);
            FDriver->Reset(QStringLiteral("общий сброс"), NoPumpOwner);
        }
    } catch (...) {
        ShowError(ErrorMsg("TPump.TotalCancel", "A64B0008"));
    }
}

void TPump::ChangeOrderType()
{
    if (FState != psEntering || FOrder.OrderType == otFullTank) return;
    SetOrderType(FOrder.OrderType == otByVolume ? otByAmount : otByVolume);
    RecalculOrder();
    DoChangeOrder();
}

void TPump::ChangeFullTankOrderType()
{
    if (FState != psEntering) return;
    SetOrderType(FOrder.OrderType == otFullTank ? otByVolume : otFullTank);
    RecalculOrder();
    DoChangeOrder();
}

void TPump::SetSelectHoseMode()
{
    if (FState == psIdle) {
        FState = psSelectHose;
        SetBack(FHoseArea, FSelectHosePanelColor);
    } else if (FState == psSelectHose) {
        FState = psIdle;
        SetBack(FHoseArea, FPanelColor);
    }
}

void TPump::CursorLeft()
{
    if (!CursorMayMove() || FHoses.empty()) return;
    const int n = HoseCount();
    const int next = (FCursor + n - 1) % n;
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
    if (FNumType != 2) return -1;
    for (int i = 0; i < HoseCount(); ++i)
        if (FHoses[size_t(i)]->HoseNum == HoseNum) return i;
    return -1;
}

void TPump::SetCursor(int HoseIndex)
{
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
    if (FState == psSelectHose) {
        FState = psIdle;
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
            if (!Hold(FCursor, true)) return false;
            FState = psDisabled;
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
    if (FState == psOutsideInit || FState == psEntering || FState == psActive) return true;
    if (FState == psBusy) return !(FDriver && FDriver->GetPumpInfo().NetControlled);
    return false;
}

void TPump::HoseClick(int Index)
{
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
        t.replace(at, FEdit->selectedText().size(), c);
        return FuelOrder::Typed(FOrder.OrderType, t, CursorPrice(), Limits()).Accepted;
    }
    if (c == sep) {
        bool ok = false;
        QString t = FEdit->text();
        t.insert(FEdit->cursorPosition(), sep);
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
    const FuelOrder::TTyped t = FuelOrder::Typed(FOrder.OrderType, FEdit->text(), CursorPrice(), Limits());
    // A text the order refuses (over the limit after a change of type, a pasted one) is shown
    // cut back to what the order took.
    if (!t.Accepted)
        FEdit->setText(t.Value == Currency() ? QString() : FormatSettings::current().formatFloat(t.Value, 2));
    FOrder.Volume = t.Volume;
    FOrder.Amount = t.Amount;
}

void TPump::SetOrderType(quint8 Type)
{
    const TDrvPumpInfo info = FDriver ? FDriver->GetPumpInfo() : TDrvPumpInfo();
    if (Type == otFullTank) {
        if (!info.FullTankEnabled || !FFullTankEnabled) return;
        FEdit->setText(FFullTankString);
        FEdit->setReadOnly(true);
        FUnitLabel->setText(FVolumeString);
        FOrder.OrderType = otFullTank;
        FOrder.Volume = Currency();
        FOrder.Amount = Currency();
        return;
    }
    if (Type == otByVolume && !info.VolumeOrderEnabled) return;
    if (Type == otByAmount && !info.AmountOrderEnabled) return;
    if (Type != otByVolume && Type != otByAmount) return;
    if (FOrder.OrderType == otFullTank) FEdit->clear();
    FOrder.OrderType = Type;
    FEdit->setReadOnly(false);
    FUnitLabel->setText(Type == otByVolume ? FVolumeString : FormatSettings::current().currencyString);
}

void TPump::VisualizeOrder()
{
    const FormatSettings& fs = FormatSettings::current();
    if (FOrder.OrderType == otByVolume)
        FEdit->setText(FOrder.Volume == Currency() ? QString() : fs.formatFloat(FOrder.Volume, 2));
    else if (FOrder.OrderType == otByAmount)
        FEdit->setText(FOrder.Amount == Currency() ? QString() : fs.formatFloat(FOrder.Amount, fs.currencyDecimals));
    DoChangeOrder();
}

void TPump::DoChangeOrder()
{
    const FormatSettings& fs = FormatSettings::current();
    if (FResidueVisible)
        FResidue->setText(FOrder.OrderType == otByAmount ? fs.formatFloat(FResidueAmount, fs.currencyDecimals)
                                                         : fs.formatFloat(FResidueVolume, 2));
    else
        FResidue->clear();
    if (OnChangeFillingData) {
        TFillingData d;
        InitOrderRec(d);
        d.PumpNum = FNum;
        d.Volume = FOrder.Volume;
        d.Amount = FOrder.Amount;
        d.OrderType = FOrder.OrderType;
        d.ResidueVolume = FResidueVolume;
        d.ResidueAmount = FResidueAmount;
        d.ResidueVisible = FResidueVisible;
        OnChangeFillingData(PanelIndex, d);
    }
}

void TPump::SetResidueVisible(bool Flag)
{
    FResidueVisible = Flag;
    if (!Flag) FResidue->clear();
    DoChangeOrder();
}

void TPump::SetEmulFullTank()
{
    FEdit->setText(FFullTankString);
    FEdit->setReadOnly(true);
}

bool TPump::AssignOrder()
{
    // A refused order is composed afresh: its payment object has undone its part and is spent.
    const auto refused = [this] {
        DropOrder();
        FOrder.Filled = 0;
        FOrder.Payment.reset();
        return false;
    };
    try {
        if (!ComposeOrder()) return refused();

        const QString t = AssignJournal(QStringLiteral("Задан заказ № "));
        if (EventLog) EventLog->ToLog(40, t);

        if (Payment() && !Payment()->OrderEvent(0, evPumping, FOrder)) {
            FEdit->setEnabled(true);
            return refused();
        }
        // A kind that sells just before the start (the pay sheet's receipt) is noted now.
        NoteSold();
        if (FDriver) {
            TFillingData d;
            GetFillingData(FCursor, d);
            FDriver->Enter(d, FLocalPumpGUID);
        }
        return true;
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict) ShowError(ErrorMsg("TPump.AssignOrder", "A64B000A"));
        else ShowLockConflict();
        return refused();
    } catch (...) {
        ShowError(ErrorMsg("TPump.AssignOrder", "A64B000A"));
        return refused();
    }
}

bool TPump::PersistOrder()
{
    FDropDue = true;
    FStartTime = lovir::Clock::now();
    TFillingData d;
    GetFillingData(FCursor, d);
    d.Volume = Currency();
    d.Amount = Currency();
    // With the row, what the devices had done before it: what they do after it is the order's.
    const TPumpDataModule::TMarks marks = OrderMarks(FOrder);
    FDM.StartOrder(d, FStartTime, FOrderID, FOrder.OrderNum, marks);
    // A sale whose start cannot be noted (a full disk) is refused before anything is printed.
    if (NoteUnfinished(FOrderID, FOrder.OrderNum, FNum, marks.Amount)) return true;
    ShowError(QStringLiteral("Не удалось отметить начатый заказ № %1.\rЗаказ не может быть выполнен.").arg(FOrder.OrderNum));
    return false;
}

void TPump::DropOrder()
{
    if (!FDropDue) return;
    FDropDue = false;
    DropComposed(FOrder, FOrderID);
    FOrderID = 0;
}

bool TPump::DropComposed(TOrderRec& O, int OrderID)
{
    ForgetPrinted(O, OrderID);
    bool undone = true;
    if (O.Payment) {
        try {
            undone = O.Payment->OrderEvent(0, evOrderAborted, O);
        } catch (...) {
            undone = false;
        }
    }
    if (!undone) {
        // The note stays: the next start puts the order before the operator again.
        ShowError(QStringLiteral("Заказ № %1 снят, но вид оплаты \"%2\" не отменил сделанное до отпуска.\r"
                                 "Сверьте чеки регистратора и кассу.")
                      .arg(O.OrderNum)
                      .arg(O.Payment->PaymentModeName()));
        return false;
    }
    if (OrderID <= 0) return true;
    try {
        FDM.DeleteUnpouredOrder(OrderID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.DropComposed", "A64B0022"));
        return false;
    }
    ForgetUnfinished(OrderID);
    return true;
}

QString TPump::AssignJournal(const QString& Head) const
{
    THose* h = FHoses[size_t(FCursor)];
    QString t = Head + QString::number(FOrder.OrderNum) + CR + QStringLiteral("Колонка: <") + QString::number(FNum) +
                QStringLiteral("> ") + QStringLiteral("Рукав: <") + QString::number(h->NumInPump) + QStringLiteral(">") + CR +
                QStringLiteral("Сквозной номер: <") + QString::number(h->HoseNum) + QStringLiteral("> ") +
                QStringLiteral("Топливо: <") + FOrder.FuelName + QStringLiteral(">") + CR;
    if (FOrder.OrderType != otFullTank)
        t += QStringLiteral("Отгрузить ") + Vol2(FOrder.Volume) + QStringLiteral(" ") + FVolumeString +
             QStringLiteral(" по цене ") + Money(FOrder.Price) + CR + QStringLiteral("на сумму ") + Money(FOrder.Amount);
    else
        t += QStringLiteral("Отгрузить <") + FFullTankString + QStringLiteral("> по цене ") + Money(FOrder.Price) + CR;
    t += Payment() ? QStringLiteral("Вид оплаты: ") + Payment()->PaymentModeName() : QStringLiteral("Вид оплаты: неопределен");
    return t;
}

bool TPump::ComposeOrder()
{
    const bool wasFullTank = FOrder.OrderType == otFullTank;
    for (int round = 0; round < 20 && !IsValidOrder(FOrder); ++round) {
        if (Payment()) Payment()->OrderEvent(0, evComposeOrder, FOrder);
        FillEmptyOrderFilds(FOrder, FCursor);
        if (!Payment()) {
            std::shared_ptr<ISelectPM> screen;
            if (PluginManager)
                screen = std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(PaymentScreenID, false));
            if (screen && !screen->SelectPM(FOrder, 0, QString())) {
                FOrder.Payment.reset();
                return false;
            }
        }
    }
    // Persist first: the row and the note exist before the payment prints or debits anything.
    if (!PersistOrder()) return false;
    FuelOrder::ForgetReceiptBefore(FOrder);
    if (Payment() && !Payment()->OrderEvent(1, evComposeOrder, FOrder)) return false;
    // A sale receipt the payment printed is on the tape now: cut short from here, the order is
    // booked at what the counter shows poured and the rest returned. A crash before this mark
    // leaves the note that says the receipt may have been printed.
    const bool sold = NoteSold();
    if (auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) {
        if (!auth->IsAuthorized()) return false;
        auth->SetOnStopPump([this] {
            if (FState == psActive && FDriver) FDriver->Stop(FLocalPumpGUID);
        });
    }
    // Checked as the payment left it; the note follows its amount.
    if (!CheckOrder()) return false;
    if (!sold || !NoteSold()) NoteUnfinished(FOrderID, FOrder.OrderNum, FNum, FOrder.Amount);
    if (FOrder.OrderType == otByAmount && FOrder.Amount == Currency() && FOrder.Volume != Currency())
        FOrder.OrderType = otByVolume;
    const quint8 type = FOrder.OrderType;
    SetOrderType(type);
    FOrder.OrderType = type;
    VisualizeOrder();
    if (wasFullTank && FOrder.OrderType != otFullTank) SetEmulFullTank();
    return true;
}

bool TPump::CheckOrder()
{
    const QString text = FuelOrder::Refusal(FOrder, FNum, FHoses[size_t(FCursor)]->FuelName, Currency::fromInt(FMaxOrderAmount));
    if (text.isEmpty()) return true;
    ShowError(text + QStringLiteral("\rВыполнение данного заказа невозможно."));
    return false;
}

void TPump::FillEmptyOrderFilds(TOrderRec& O, int HoseIndex)
{
    THose* h = FHoses[size_t(HoseIndex)];
    auto ev = [&](quint8 stage, quint8 event) {
        if (O.Payment) O.Payment->OrderEvent(stage, event, O);
    };
    if (!HasOrderField(O.Filled, ofPumpNum)) {
        ev(0, evPumpNum);
        O.PumpNum = FNum;
        IncludeOrderField(O.Filled, ofPumpNum);
        ev(1, evPumpNum);
    }
    if (HasOrderField(O.Filled, ofAllowedFuels)) {
        O.AllowedFuels = RemoveInvalidFuels(O.AllowedFuels);
        if (O.AllowedFuels.isEmpty()) ExcludeOrderField(O.Filled, ofAllowedFuels);
    }
    if (!HasOrderField(O.Filled, ofAllowedFuels)) {
        O.AllowedFuels = GetAllowedFuels();
        IncludeOrderField(O.Filled, ofAllowedFuels);
    }
    if (HasOrderField(O.Filled, ofFuelName) && O.FuelName != h->FuelName) ExcludeOrderField(O.Filled, ofFuelName);
    if (!HasOrderField(O.Filled, ofFuelName)) {
        ev(0, evFuelData);
        if (!HasOrderField(O.Filled, ofFuelName)) {
            O.FuelName = h->FuelName;
            O.FullFuelName = h->FullFuelName;
            O.HoseNum = h->HoseNum;
            O.NumInPump = h->NumInPump;
            IncludeOrderField(O.Filled, ofFuelName);
        }
        ev(1, evFuelData);
    }
    const TDrvPumpInfo info = FDriver ? FDriver->GetPumpInfo() : TDrvPumpInfo();
    if (!HasOrderField(O.Filled, ofMaxVolume)) {
        const auto tank = FindTank(HoseIndex);
        O.MaxVolume = FuelOrder::VolumeLimit(info.MaxVolume, Currency::fromInt(FMaxOrderVolume),
                                             tank ? std::optional<Currency>(tank->GetAvailableVolume()) : std::nullopt);
        O.DrvVolumeParam = info.VolumeParam;
        IncludeOrderField(O.Filled, ofMaxVolume);
    }
    if (!HasOrderField(O.Filled, ofMaxAmount)) {
        O.MaxAmount = FuelOrder::AmountLimit(info.MaxAmount, Currency::fromInt(FMaxOrderAmount));
        O.DrvAmountParam = info.AmountParam;
        IncludeOrderField(O.Filled, ofMaxAmount);
    }
    if (!HasOrderField(O.Filled, ofDiscrete)) {
        O.Discrete = h->Discrete;
        IncludeOrderField(O.Filled, ofDiscrete);
    }
    O.RoundMode = info.RoundType;
    if (!HasOrderField(O.Filled, ofPrice)) {
        O.Price = h->Price;
        IncludeOrderField(O.Filled, ofPrice);
    }
    if (!HasOrderField(O.Filled, ofUID)) {
        const QUuid g = QUuid::createUuid();
        O.UID = GUIDToHexStr(g);
        O.UIDNum = GUIDToDecStr(g);
        IncludeOrderField(O.Filled, ofUID);
    }
    if (!(HasOrderField(O.Filled, ofAmount) && HasOrderField(O.Filled, ofOrderType) && HasOrderField(O.Filled, ofVolume))) {
        ev(0, evOrderType);
        IncludeOrderField(O.Filled, ofOrderType);
        if (O.OrderType == otFullTank) {
            IncludeOrderField(O.Filled, ofAmount);
            IncludeOrderField(O.Filled, ofVolume);
        } else if (O.OrderType == otByVolume) {
            IncludeOrderField(O.Filled, ofVolume);
        } else {
            IncludeOrderField(O.Filled, ofAmount);
        }
        ev(1, evOrderType);
    }
}

bool TPump::IsValidOrder(const TOrderRec& O) const
{
    return O.Payment && (O.Filled & AllOrderFields) == AllOrderFields;
}

QString TPump::GetAllowedFuels() const
{
    QString list;
    for (THose* h : FHoses) {
        if (list.contains(h->FuelName)) continue;
        if (!list.isEmpty()) list += QLatin1Char(',');
        list += h->FuelName;
    }
    return list;
}

QString TPump::RemoveInvalidFuels(const QString& List) const
{
    const QStringList given = List.split(QLatin1Char(','));
    QStringList r;
    for (THose* h : FHoses)
        if (given.contains(h->FuelName) && !r.contains(h->FuelName)) r << h->FuelName;
    return r.join(QLatin1Char(','));
}

int TPump::GetFuelIndex(const TOrderRec& O) const
{
    int found = -1;
    for (int i = 0; i < HoseCount(); ++i) {
        THose* h = FHoses[size_t(i)];
        if (O.NumInPump != 0 ? h->NumInPump == O.NumInPump : h->FuelName == O.FuelName) found = i;
    }
    return found;
}

void TPump::GetFillingData(int HoseIndex, TFillingData& D) const
{
    static_cast<TOrderRec&>(D) = FOrder;
    THose* h = FHoses[size_t(std::max(0, HoseIndex))];
    D.OrderID = FOrderID;
    D.FuelID = h->FuelID;
    D.TankID = h->TankID;
    D.HoseID = h->HoseID;
    D.PumpID = FPumpID;
    D.PaymentModeID = 0;
    D.Density = 0;
    D.Temperature = -100;
    if (auto t = FindTank(HoseIndex)) {
        D.Density = t->GetDensity() < 0 ? 0 : t->GetDensity();
        D.Temperature = t->GetTemperature();
    }
    D.StartTime = FStartTime;
    D.ResidueVolume = FResidueVolume;
    D.ResidueAmount = FResidueAmount;
    D.ResidueVisible = FResidueVisible;
    D.HoseAddress = h->HoseAddress;
    D.FuelCode = h->FuelExtCode;
    D.TankNum = h->TankNum;
}

// ---------------------------------------------------------------- driver callbacks

void TPump::ChangePumpState(const QString& Text, quint32 Color, bool Active, const QString& Owner)
{
    try {
        FStateText->setText(Text);
        if (!Own(Owner)) {
            if (Owner == NoPumpOwner) SetNumColor(Color);
        } else {
            SetNumColor(Color);
            SetResidueVisible(Active);
        }
        if (FState == psDisabled) FState = psIdle;
    } catch (...) {
        ShowError(ErrorMsg("TPump.ChangePumpState", "A64B000B"));
    }
}

void TPump::ChangeDose(const QString& Owner, Currency Volume, Currency Delta)
{
    try {
        const auto percent = FuelOrder::ResiduePercent;
        if (Own(Owner)) {
            FResidueVolume = Volume;
            FResidueAmount = FuelOrder::ResidueAmount(FOrder, Volume);
            if (Volume != FOrder.Volume && Volume != Currency())
                if (auto t = FindTank(FCursor)) t->DecCalculVolume(Delta);
            if (FOrder.OrderType != otFullTank) FProgress->setValue(percent(FResidueVolume, FOrder.Volume));
            DoChangeOrder();
        } else if (FOrder.OrderType != otFullTank) {
            if (FResidueVolume == Currency() && FState == psBusy) FOrder.Volume = Volume;
            FResidueVolume = Volume;
            FProgress->setValue(percent(FResidueVolume, FOrder.Volume));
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
        if (i == FCursor) {
            FHoseNumLabel->setAutoFillBackground(!h->LabelTransparent());
            if (!h->LabelTransparent()) SetBack(FHoseNumLabel, h->LabelColor());
        }
    }
}

QString TPump::EndJournal(const TOrderRec& Ordered, const TOrderRec& Delivered, const QString& FuelName, bool Return) const
{
    QString t = QStringLiteral("Заказ №") + QString::number(Delivered.OrderNum) + QStringLiteral("   Колонка: №") +
                QString::number(FNum) + CR + QStringLiteral("Нефтепрод.: \"") + FuelName + QStringLiteral("\"   Цена: ") +
                Money(Delivered.Price) + CR;
    if (Ordered.OrderType == otFullTank && Ordered.Volume == Currency() && &Ordered == &Delivered)
        t += QStringLiteral("Заказано: \"") + FFullTankString + QStringLiteral("\"") + CR;
    else
        t += QStringLiteral("Заказано: ") + Vol2(Ordered.Volume) + QStringLiteral(" ") + FVolumeString + QStringLiteral(" (на ") +
             Money(Ordered.Amount) + QStringLiteral(")") + CR;
    if (Delivered.Payment) {
        t += QStringLiteral("Платеж: ") + Delivered.Payment->PaymentModeName();
        if (!Delivered.Remark.isEmpty()) t += QStringLiteral(" (") + Delivered.Remark + QStringLiteral(")");
        t += CR + QStringLiteral("Получено: ") + Money(Delivered.Received) + CR;
    }
    t += QStringLiteral("Отгружено: ") + Vol2(Delivered.Volume) + QStringLiteral(" ") + FVolumeString + QStringLiteral(" (на ") +
         Money(Delivered.Amount) + QStringLiteral(")");
    const Currency diff = FuelOrder::Change(Delivered);
    if (Delivered.Payment && diff != Currency())
        t += (Return ? QStringLiteral("\rВозврат: ") : QStringLiteral("\rСдача: ")) + Money(diff);
    return t;
}

// Another workplace's order ended: this pump is no longer busy with it.
void TPump::ReleaseBusy()
{
    if (FState != psBusy) return;
    FState = psIdle;
    SetNumColor(FFontColor);
}

void TPump::OrderEnd(const QString& Owner)
{
    try {
        if (!Own(Owner)) {
            ReleaseBusy();
            return;
        }
        if (FState != psActive) return;
        AtPoint(TOrderPoint::Stopped);
        if (Payment()) Payment()->OrderEvent(1, evPumping, FOrder);
        if (!Registration(FCursor)) return;
        if (EventLog) EventLog->ToLog(41, EndJournal(FOrder, FOrder, FHoses[size_t(FCursor)]->FuelName, false));
        OrderCompleted(FOrder);
        if (FIsTakeOverflowAfterOrder) CheckAdder(FCursor);
        ResetPump(NoPumpOwner);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OrderEnd", "A64B000D"));
    }
}

void TPump::OrderReturn(bool Unstable, const QString& Owner)
{
    try {
        if (FReturnGuard) return;
        if (!Own(Owner)) {
            ReleaseBusy();
            return;
        }
        if (FState != psActive) return;
        FReturnGuard = true;
        const Currency poured = FuelOrder::Poured(FOrder, FResidueVolume);
        if (Unstable && FResidueVolume != FOrder.Volume) {
            if (EventLog && EventLog->ToLog(92, QStringLiteral("Предположительно было отпущено: ") + Vol2(poured) + FVolumeString +
                                                    CR + CR + QStringLiteral("Регистрировать?"))) {
                FDriver->Reset(QStringLiteral("частично выполненный заказ"), FLocalPumpGUID);
                return;
            }
        }
        const TOrderRec ordered = FOrder;
        FOrder = FuelOrder::Delivered(ordered, FResidueVolume);
        if (Payment() && !Payment()->OrderEvent(1, evPumping, FOrder)) {
            FOrder.Volume = ordered.Volume;
            return;
        }
        if (!Registration(FCursor)) return;
        if (EventLog) EventLog->ToLog(41, EndJournal(ordered, FOrder, FOrder.FuelName, true));
        OrderCompleted(ordered);
        if (FIsTakeOverflowAfterOrder) CheckAdder(FCursor);
        FDriver->Reset(QStringLiteral("частично выполненный заказ"), FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OrderReturn", "A64B000E"));
    }
}

void TPump::RegistrFullTank(bool Unstable, const QString& Owner)
{
    try {
        if (!Own(Owner)) {
            ReleaseBusy();
            return;
        }
        if (FState != psActive) return;
        const TOrderRec ordered = FOrder;
        if (Unstable && FResidueVolume != Currency()) {
            if (EventLog && EventLog->ToLog(92, QStringLiteral("Предположительно было отпущено: ") + Vol2(FResidueVolume) +
                                                    FVolumeString + CR + CR + QStringLiteral("Регистрировать?"))) {
                FDriver->Reset(QStringLiteral("после нестабильного ") + FFullTankString, FLocalPumpGUID);
                return;
            }
        }
        FOrder.Volume = FResidueVolume;
        FOrder.Amount = FuelOrder::AmountOf(FOrder, FOrder.Volume);
        ExcludeOrderField(FOrder.Filled, ofAmount);
        if (Payment() && !Payment()->OrderEvent(1, evPumping, FOrder)) return;
        if (!Registration(FCursor)) return;
        QString t = EndJournal(FOrder, FOrder, FHoses[size_t(FCursor)]->FuelName, false);
        const int from = t.indexOf(QStringLiteral("Заказано: "));
        const int to = t.indexOf(CR, from);
        t.replace(from, to - from, QStringLiteral("Заказано: \"") + FFullTankString + QStringLiteral("\""));
        if (EventLog) EventLog->ToLog(41, t);
        OrderCompleted(ordered);
        if (FIsTakeOverflowAfterOrder) CheckAdder(FCursor);
        FDriver->Reset(QStringLiteral("после регистрации ") + FFullTankString, FLocalPumpGUID);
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
    if (Own(Owner)) return;
    FState = psBusy;
    SetNumColor(FBuseStateColor);
    // What the driver last said ("Свободно") no longer holds; the other workplace's own
    // state reports follow.
    FStateText->clear();
}

void TPump::SetDisable()
{
    FState = psDisabled;
    SetNumColor(FDisableStateColor);
    FStateText->clear();
}

void TPump::ResetPump(const QString& Owner)
{
    try {
        if (!Own(Owner) && Owner != NoPumpOwner) return;
        // An order reset before its registration is dropped: whatever reset it (the operator's
        // total cancel, a delivery not to be registered, an outside order not loaded).
        DropOrder();
        if (auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) auth->SetOnStopPump(nullptr);
        InitOrderRec(FOrder);
        FEdit->clear();
        FEdit->setReadOnly(false);
        FOrder.OrderType = otByVolume;
        SetOrderType(quint8(FDefaultOrderType));
        FOrder.Volume = Currency();
        FOrder.Amount = Currency();
        if (FState == psBusy) SetNumColor(FFontColor);
        FOrderID = 0;
        FResidueVolume = Currency();
        FResidueAmount = Currency();
        FResidueVisible = false;
        FStartTime = QDateTime();
        FRegInstant = QDateTime();
        FReturnGuard = false;
        FOutsideInitialized = false;
        FCompleted = nullptr;
        FState = psIdle;
        ShowHoseArea();
        FEdit->setEnabled(false);
        FProgress->setValue(0);
        // Only the tank this dispenser locked, and only once: another dispenser's lock on the
        // tank under the cursor is not ours to lift.
        UnlockTank();
        DoChangeOrder();
        if (OnChangePumpStatus) OnChangePumpStatus(FNum, true);
        FAutoCancelTmr.stop();
    } catch (...) {
        ShowError(ErrorMsg("TPump.ResetPump", "A64B0010"));
    }
}

void TPump::AuthorizationOnStartPump()
{
    if (FState != psActive) return;
    auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment());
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
    if (FIsAutoCancel) FAutoCancelTmr.start();
}

void TPump::AutoCancelTimer_Timer()
{
    FAutoCancelTmr.stop();
    if (FState != psActive || !FDriver) return;
    TFillingData d;
    GetFillingData(FCursor, d);
    FDriver->Cancel(d, FLocalPumpGUID);
    if (EventLog)
        EventLog->ToLog(42, QStringLiteral("Послана команда отмена выполнения заказа\rпри истечении периода ожидания продолжения заказа."));
}

bool TPump::UpdateParam()
{
    for (int i = 0; i < HoseCount(); ++i) RegistrationOverflow(i, FIsOverflowDistribution, true);
    return true;
}

void TPump::SetFocus()
{
    if (FEdit->isEnabled() && FEdit->isVisibleTo(this) && isVisible()) FEdit->setFocus();
}

namespace {

void ScaleWidget(QWidget* W, double F)
{
    const auto sc = [F](int v) { return int(v * F + 0.5); };
    if (W->testAttribute(Qt::WA_SetFont)) {
        QFont f = W->font();
        if (f.pointSizeF() > 0) f.setPointSizeF(f.pointSizeF() * F);
        W->setFont(f);
    }
    const QSize mn = W->minimumSize(), mx = W->maximumSize();
    if (mn.height() == mx.height() && mn.height() > 0) W->setFixedHeight(sc(mn.height()));
    if (mn.width() == mx.width() && mn.width() > 0) W->setFixedWidth(sc(mn.width()));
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
    FScale *= Factor;
    ScaleWidget(this, Factor);
}

void TPump::CheckAdder(int HoseIndex)
{
    RegistrationOverflow(HoseIndex, FIsOverflowDistribution, false);
}

void TPump::OrderCompleted(const TOrderRec& Ordered)
{
    if (!FCompleted) return;
    auto completed = std::move(FCompleted);
    FCompleted = nullptr;
    completed(Ordered, FOrder);
}

// ---------------------------------------------------------------- registration

void TPump::PutRegSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID)
{
    try {
        FuelOrder::PutRegSection(O, D, Instant, DocID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.SetOrderData", "A64B0011"));
    }
}

bool TPump::Registration(int HoseIndex)
{
    FDropDue = false;
    ForgetPrinted(FOrder, FOrderID);
    // Past this the payment has printed and charged all it will: were the program to stop now,
    // the next start may book the order from its row. Without a payment nothing was paid, and
    // the note made at the assignment stays as it is.
    if (Payment() && Payment()->OrderEvent(0, evRegistration, FOrder))
        NoteUnfinished(FOrderID, FOrder.OrderNum, FNum, FOrder.Amount, true);
    THose* h = FHoses[size_t(HoseIndex)];
    FRegInstant = lovir::Clock::now();
    TFillingData d;
    GetFillingData(HoseIndex, d);
    PutRegSection(FOrder, d, FRegInstant, FOrderID);
    // Committed before the payment's own registration reads the row.
    try {
        const int pm = Payment() ? Payment()->PaymentModeID() : d.PaymentModeID;
        std::optional<TPumpDataModule::TDose> dose;
        if (FUseDosePass) dose = TPumpDataModule::TDose{h->TankID, -FOrder.Volume, FStartTime, lovir::Clock::now()};
        const Currency volume = FOrder.Volume;
        FDM.RegisterOrder(FOrderID, d, FRegInstant, pm, [h, volume](Transaction* tr) { h->IncreaseAdder(tr, volume); }, dose,
                          [] { AtPoint(TOrderPoint::Registering); });
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict) ShowError(ErrorMsg("TPump.Registration", "A64B0012"));
        else ShowLockConflict();
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPump.Registration", "A64B0012"));
        return false;
    }
    AtPoint(TOrderPoint::Registered);
    if (Payment()) {
        bool ok = false;
        try {
            ok = Payment()->Registration(FOrder);
        } catch (...) {
        }
        if (ok) ForgetUnfinished(FOrderID);
        AtPoint(TOrderPoint::Paid);
        if (!ok)
            ShowError(ErrorMsg("TPump.Registration", "A64BD6ED") + CR +
                      QStringLiteral("Не выполнена процедура регистрации в модуле вида оплаты"));
    } else {
        ForgetUnfinished(FOrderID);
    }
    if (Payment()) Payment()->OrderEvent(1, evRegistration, FOrder);
    if (OnFinishOrder) OnFinishOrder(PanelIndex);
    ::OrderPostProcess([this] { return OrderDataXml(); });
    return true;
}

// ---------------------------------------------------------------- transfer between dispensers

bool TPump::TestSourceTransfer(TFillingData& Data)
{
    try {
        GetFillingData(FCursor, Data);
        const QString head = QStringLiteral("Перевод заказа с колонки <") + QString::number(FNum) + QStringLiteral("> невозможен.") + CR;
        bool allowed = FState == psActive && FDriver && FuelOrder::Movable(FOrder, FResidueVolume);
        if (allowed) allowed = FDriver->TestSourceTransfer(FLocalPumpGUID);
        if (!allowed) {
            if (EventLog) EventLog->ToLog(90, head + QStringLiteral("Колонка в не подходящем состоянии."));
            return false;
        }
        if (std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) {
            if (EventLog) EventLog->ToLog(90, head + QStringLiteral("Используется неперемещаемый вид оплаты."));
            return false;
        }
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.TestSourceTransfer", "A64B0014"));
        return false;
    }
}

bool TPump::TestTargetTransfer(const TFillingData& Data)
{
    try {
        const QString n = QString::number(FNum);
        if (FState != psIdle) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rКолонка - приемник <") + n +
                                        QStringLiteral("> в активном состоянии."));
            return false;
        }
        int idx = -1;
        for (int i = 0; i < HoseCount() && idx < 0; ++i)
            if (FHoses[size_t(i)]->FuelName == Data.FuelName) idx = i;
        if (idx < 0) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rВ колонке - приемнике <") + n +
                                        QStringLiteral("> нет") + CR + QStringLiteral("соответствующего топлива."));
            return false;
        }
        if (!HoseAvailable(idx, false)) return false;
        THose* h = FHoses[size_t(idx)];
        bool enough = true;
        if (Data.OrderType != otFullTank) {
            if (FTanks) enough = FTanks->QueryDose(h->TankAddress, Data.Volume);
        } else if (auto t = FindTank(idx)) {
            enough = !t->IsDeadRest();
        }
        if (!enough && EventLog &&
            EventLog->ToLog(95, QStringLiteral("В <") + QString::number(h->TankNum) + QStringLiteral("> емкости недостаточно топлива.") +
                                    CR + QStringLiteral("Вы уверены, что необходимо перевести заказ") + CR +
                                    QStringLiteral("на данную колонку?")))
            return false;
        if (!FuelOrder::WholeSteps(Data.Volume, h->Discrete)) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rЗаданую дозу невозможно задать\rна колонке приемнике <") +
                                        n + QStringLiteral("> по причине") + CR + QStringLiteral("отличия в дистретности"));
            return false;
        }
        return FDriver && FDriver->TestTargetTransfer(FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.TestTargetTransfer", "A64B0015"));
        return false;
    }
}

void TPump::StartTransfer(TFillingData& Data)
{
    try {
        GetFillingData(FCursor, Data);
        // The order travels with Data: resetting this dispenser does not drop it.
        FDropDue = false;
        FDriver->Reset(QStringLiteral("в связи с переводом заказа"), FLocalPumpGUID);
        if (EventLog)
            EventLog->ToLog(40, QStringLiteral("Снят заказ с колонки ") + QString::number(FNum) + CR +
                                    QStringLiteral("для осуществления операции перевода заказа"));
    } catch (...) {
        ShowError(ErrorMsg("TPump.StartTransfer", "A64B0016"));
    }
}

bool TPump::EndTransfer(TFillingData& Data)
{
    try {
        if ((FState != psIdle && FState != psSelectHose) || !FDriver) return false;
        if (!SetActiveHose(Data.FuelName)) return false;
        if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return false;
        SetFillingView();
        CheckAdder(FCursor);
        TFillingData d;
        TakeOrder(Data, Data.StartTime.isValid() ? Data.StartTime : lovir::Clock::now(),
                  QStringLiteral("Переведен заказ № "), d);
        FDriver->CompleteTransfer(d, FLocalPumpGUID);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.EndTransfer", "A64B0017"));
        // Half taken: give the dispenser up so the order can go back to its source.
        FDropDue = false;
        try {
            if (FDriver) FDriver->Reset(QStringLiteral("в связи с переводом заказа"), FLocalPumpGUID);
            ResetPump(NoPumpOwner);
        } catch (...) {
        }
        return false;
    }
}

void TPump::TakeOrder(const TFillingData& Data, const QDateTime& StartTime, const QString& JournalHead,
                      TFillingData& DriverData)
{
    const THose* h = FHoses[size_t(FCursor)];
    FOrder = Data;
    FOrderID = Data.OrderID;
    FOrder.PumpNum = FNum;
    FOrder.HoseNum = h->HoseNum;
    FOrder.NumInPump = h->NumInPump;
    FStartTime = StartTime;
    FResidueVolume = Data.ResidueVolume;
    FResidueAmount = Data.ResidueAmount;
    const quint8 type = FOrder.OrderType;
    SetOrderType(type);
    FOrder.OrderType = type;
    VisualizeOrder();
    FEdit->setEnabled(false);
    FState = psActive;
    FDropDue = true;
    if (EventLog) EventLog->ToLog(40, AssignJournal(JournalHead));
    GetFillingData(FCursor, DriverData);
}

bool TPump::ReturnTransfer(TFillingData& Data)
{
    try {
        if ((FState != psIdle && FState != psSelectHose) || !FDriver) return false;
        if (!SetActiveHose(Data.FuelName)) return false;
        if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return false;
        SetFillingView();
        TFillingData d;
        TakeOrder(Data, Data.StartTime, QStringLiteral("Возвращен непереведенный заказ № "), d);
        FDriver->Enter(d, FLocalPumpGUID);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.ReturnTransfer", "A64B0018"));
        return false;
    }
}

bool TPump::TransferOrder(TPump& Source, TPump& Target)
{
    TFillingData data;
    Source.StartTransfer(data);
    if (Target.EndTransfer(data)) return true;
    if (Source.ReturnTransfer(data)) return false;
    // Neither dispenser holds the order now: it is dropped, its payment undone.
    Source.DropComposed(data, data.OrderID);
    try {
        throw std::runtime_error(QStringLiteral("Заказ № %1 не переведен и не возвращен на колонку %2.\rUID: %3\rПолучено: %4")
                                     .arg(data.OrderNum)
                                     .arg(Source.Num())
                                     .arg(data.UID, Money(data.Received))
                                     .toStdString());
    } catch (...) {
        ShowError(ErrorMsg("TPump.TransferOrder", "A64B0019"));
    }
    return false;
}

// ---------------------------------------------------------------- refill and outside orders

bool TPump::GetAvailableRefill(TOrderRec& Order, Currency& Volume, Currency& Amount)
{
    if (FState != psActive) return false;
    const bool byUID = !Order.UID.isEmpty() && Order.UID == FOrder.UID;
    const bool byNum = !Order.UIDNum.isEmpty() && Order.UIDNum == FOrder.UIDNum;
    if (!byUID && !byNum) return false;
    Order = FOrder;
    Volume = FOrder.Volume - FResidueVolume;
    Amount = FOrder.Amount - FResidueAmount;
    return FResidueVolume != Currency();
}

bool TPump::InitializeActiveDeviceOrder(TOrderRec& Order)
{
    try {
        const int idx = GetFuelIndex(Order);
        if (idx < 0 || !FDriver) return false;
        FCursor = idx;
        if (!Hold(idx, true)) return false;
        FState = psOutsideInit;
        SetNumColor(FBuseStateColor);
        FillEmptyOrderFilds(Order, idx);
        FOutsideInitialized = true;
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.InitializeActiveDeviceOrder", "A64B001A"));
        return false;
    }
}

bool TPump::LoadActiveDeviceOrder(const TOrderRec& Order, TActiveOrderCompleted Completed)
{
    try {
        TOrderRec o = Order;
        if (!FOutsideInitialized && !InitializeActiveDeviceOrder(o)) return false;
        if (LoadOutsideOrder(o)) {
            FCompleted = std::move(Completed);
            return true;
        }
        FDriver->Reset(QStringLiteral("отмена ввода заказа"), FLocalPumpGUID);
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPump.LoadActiveDeviceOrder", "A64B001B"));
        return false;
    }
}

void TPump::CancelActiveDeviceOrder()
{
    try {
        if (!FOutsideInitialized || !FDriver) return;
        TFillingData d;
        GetFillingData(FCursor, d);
        FDriver->Cancel(d, FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.CancelActiveDeviceOrder", "A64B001C"));
    }
}

bool TPump::LoadOutsideOrder(const TOrderRec& Order)
{
    if (Order.OrderType != otFullTank && Order.Volume == Currency() && Order.Amount == Currency()) return false;
    if (!SetActiveHose(Order.FuelName)) return false;
    TOrderRec o = Order;
    if (!o.Payment || !o.Payment->OrderEvent(1, evComposeOrder, o)) return false;
    SetOrderType(o.OrderType);
    FOrder = o;
    VisualizeOrder();
    SetFillingView();
    if (!AssignOrder()) return false;
    FState = psActive;
    FResidueVolume = FOrder.Volume;
    FResidueAmount = FOrder.Amount;
    return true;
}

bool TPump::OutsideOrderStart()
{
    try {
        if ((FState != psIdle && FState != psSelectHose) || FHoses.empty() || !FDriver) return false;
        if (!Hold(0, true)) return false;
        FState = psOutsideOrder;
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.OutsideOrderStart", "A64B001D"));
        return false;
    }
}

bool TPump::OutsideOrderInit(TOrderRec& Order)
{
    try {
        const int idx = GetFuelIndex(Order);
        if (idx < 0) return false;
        FCursor = idx;
        FState = psOutsideInit;
        FillEmptyOrderFilds(Order, idx);
        return LoadOutsideOrder(Order);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OutsideOrderInit", "A64B001E"));
        return false;
    }
}

bool TPump::SSSOrderRegistration(const TOrderRec& Order)
{
    try {
        const int idx = GetFuelIndex(Order);
        if (idx < 0) {
            if (EventLog)
                EventLog->ToLog(41, QStringLiteral("ОШИБКА РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА\rКолонка: №") + QString::number(FNum) + CR +
                                        QStringLiteral("Несоответствие нефтепродукта рукаву.") + QStringLiteral("Нефтепрод.: ") +
                                        Order.FuelName + QStringLiteral("   Цена: ") + Money(Order.Price) + CR +
                                        QStringLiteral("Отгружено: ") + Vol2(Order.Volume) + QStringLiteral(" ") + FVolumeString +
                                        QStringLiteral(" (на ") + Money(Order.Amount) + QStringLiteral(")"));
            return false;
        }
        const TOrderRec ordered = FOrder;
        const auto payment = FOrder.Payment;
        const int orderNum = FOrder.OrderNum;
        FOrder = Order;
        FOrder.Payment = payment;
        FOrder.OrderNum = orderNum;
        FCursor = idx;
        if (Payment()) Payment()->OrderEvent(1, evPumping, FOrder);
        if (FOrderID == 0) {
            // Started at the dispenser: no row was made when it began.
            if (!FStartTime.isValid()) FStartTime = lovir::Clock::now();
            TFillingData d;
            GetFillingData(idx, d);
            d.Volume = Currency();
            d.Amount = Currency();
            FDM.StartOrder(d, FStartTime, FOrderID, FOrder.OrderNum);
        }
        if (!Registration(idx)) return false;
        THose* h = FHoses[size_t(idx)];
        QString t = QStringLiteral("Заказ №") + QString::number(FOrder.OrderNum) + QStringLiteral("   Колонка: №") +
                    QString::number(FNum) + CR + QStringLiteral("РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА") + CR +
                    QStringLiteral("Нефтепрод.: \"") + h->FuelName + QStringLiteral("\"   Цена: ") + Money(FOrder.Price) + CR +
                    QStringLiteral("Заказано: ") + Vol2(ordered.Volume) + QStringLiteral(" ") + FVolumeString +
                    QStringLiteral(" (на ") + Money(ordered.Amount) + QStringLiteral(")") + CR + QStringLiteral("Платеж: ");
        if (Payment()) {
            t += Payment()->PaymentModeName();
            if (!FOrder.Remark.isEmpty()) t += QStringLiteral(" (") + FOrder.Remark + QStringLiteral(")");
        }
        t += CR + QStringLiteral("Получено: ") + Money(FOrder.Received) + CR + QStringLiteral("Отгружено: ") + Vol2(FOrder.Volume) +
             QStringLiteral(" ") + FVolumeString + QStringLiteral(" (на ") + Money(FOrder.Amount) + QStringLiteral(")");
        if (EventLog) EventLog->ToLog(41, t);
        RegistrationOverflow(idx, false, false);
        if (auto tank = FindTank(idx)) tank->RefreshCalculVolume();
        ResetPump(NoPumpOwner);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.SSSOrderRegistration", "A64B001F"));
        return false;
    }
}

// ---------------------------------------------------------------- totalizer mismatch

void TPump::RegistrationOverflow(int HoseIndex, bool Distribute, bool Quiet)
{
    if (HoseIndex < 0 || HoseIndex >= HoseCount()) return;
    THose* h = FHoses[size_t(HoseIndex)];
    Currency mismatch;
    bool registered = false;
    const auto dose = [&](const QDateTime& instant) {
        return FUseDosePass ? std::optional<TPumpDataModule::TDose>(TPumpDataModule::TDose{h->TankID, -mismatch, instant, instant})
                            : std::nullopt;
    };
    try {
        if (!h->UpdateAdder(mismatch, Quiet)) return;
        if (mismatch != Currency()) AtPoint(TOrderPoint::MismatchMeasured);
        if (h->Compared() && !SettlePrinted(HoseIndex, mismatch)) {
            if (auto t = FindTank(HoseIndex)) t->RefreshCalculVolume();
            return;
        }
        if (mismatch == Currency()) return;
        // The stored counter moves only with the row that books the litres.
        const auto advance = [h, mismatch](Transaction* tr) { h->IncreaseAdder(tr, mismatch); };
        const auto stepBack = [h, mismatch](Transaction* tr) { h->IncreaseAdder(tr, -mismatch); };

        TFillingData rec;
        static_cast<TOrderRec&>(rec) = FuelOrder::MismatchOrder(mismatch, h->Price, Currency::fromInt(FMaxOrderAmount));
        rec.FuelName = h->FuelName;
        rec.AllowedFuels = h->FuelName;
        rec.FullFuelName = h->FullFuelName;
        rec.HoseNum = h->HoseNum;
        rec.NumInPump = h->NumInPump;
        rec.PumpNum = FNum;
        for (int bit = ofFuelName; bit <= ofDiscrete; ++bit) IncludeOrderField(rec.Filled, TOrderField(bit));
        rec.HoseID = h->HoseID;
        rec.TankID = h->TankID;
        rec.FuelID = h->FuelID;
        rec.PumpID = FPumpID;
        rec.TankNum = h->TankNum;
        rec.FuelCode = h->FuelExtCode;
        rec.HoseAddress = h->HoseAddress;
        rec.Temperature = -100;
        if (auto t = FindTank(HoseIndex)) {
            rec.Density = t->GetDensity() < 0 ? 0 : t->GetDensity();
            rec.Temperature = t->GetTemperature();
        }

        bool declined = false;
        if (Distribute && mismatch > Currency()) {
            const QString head = FuelOrder::MismatchHead(FNum, h->FuelName, mismatch);
            if (FuelOrder::MismatchAsks(mismatch, Distribute, Quiet))
                declined = EventLog && EventLog->ToLog(93, head + CR + CR + QStringLiteral("Устранить рассогласование ") + CR +
                                                               QStringLiteral("и выбрать вид регистрации его?"));
            else if (EventLog)
                EventLog->ToLog(90, head + CR + CR + QStringLiteral("Рассогласование будет сейчас зарегистрировано."));
        }
        const FuelOrder::TMismatchWay way = FuelOrder::MismatchWay(mismatch, Distribute, Quiet, declined);
        if (way == FuelOrder::TMismatchWay::Choose) {
            rec.Amount = FuelOrder::AmountOf(rec, mismatch);
            for (int round = 0; round < FuelOrder::MismatchRounds && !registered; ++round) {
                rec.Volume = mismatch;
                std::shared_ptr<ISelectPM> screen;
                if (PluginManager) screen = std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(PaymentScreenID, false));
                if (!screen) {
                    ShowError(QStringLiteral("Не загружен обязательный плагин SelectPayment.bpl.\rВыбор видов оплат невозможен.\r"
                                             "Будет произведена регистрация перелива стандартным способом."));
                    break;
                }
                if (!screen->SelectPM(rec, 0, QString())) {
                    if (EventLog) EventLog->ToLog(90, QStringLiteral("Будет произведена регистрация перелива стандартным способом."));
                    break;
                }
                if (!FuelOrder::MismatchKept(rec, mismatch)) {
                    const Currency changed = rec.Volume;
                    rec.Payment.reset();
                    if (EventLog &&
                        !EventLog->ToLog(93, QStringLiteral("Видом оплаты было изменен регистрируемый объем,\r"
                                                            "что является не допустимым при регистрации рассогласования.\rБыл объем: ") +
                                                 mismatch.toPlainString() + CR + QStringLiteral("Стал объем: ") + changed.toPlainString() +
                                                 CR + QStringLiteral("Выбрать другой вид оплаты?")))
                        continue;
                    break;
                }
                auto pay = rec.Payment;
                if (!pay) continue;
                if (!pay->OrderEvent(1, evComposeOrder, rec) || !pay->OrderEvent(0, evPumping, rec) ||
                    !pay->OrderEvent(1, evPumping, rec) || !pay->OrderEvent(0, evRegistration, rec)) {
                    DropComposed(rec, 0);
                    rec.Payment.reset();
                    continue;
                }
                const QDateTime instant = lovir::Clock::now();
                // Row and dose pass, committed before the payment reads the row.
                FDM.BookMismatch(rec, instant, dose(instant), rec.OrderID, rec.OrderNum, advance);
                PutRegSection(rec, rec, instant, rec.OrderID);
                bool ok = false;
                try {
                    ok = pay->Registration(rec);
                } catch (...) {
                }
                if (!ok) {
                    ShowError(ErrorMsg("TPump.RegistrationOverflow", "A64BD6ED") + CR +
                              QStringLiteral("Не выполнена процедура регистрации в модуле вида оплаты"));
                    rec.Payment.reset();
                    rec.Volume = Currency();
                    rec.Amount = Currency();
                    FDM.UnbookMismatch(rec.OrderID, rec, instant, pay->PaymentModeID(), dose(instant), stepBack);
                    continue;
                }
                pay->OrderEvent(1, evRegistration, rec);
                if (EventLog) EventLog->ToLog(41, FuelOrder::MismatchPaidJournal(rec, FNum, h->FuelName, pay->PaymentModeName(), FVolumeString));
                registered = true;
            }
        }
        if (way != FuelOrder::TMismatchWay::Left && !registered) {
            rec.Payment.reset();
            rec.Volume = mismatch;
            rec.PaymentModeID = 0;
            const QDateTime instant = lovir::Clock::now();
            FDM.BookMismatch(rec, instant, dose(instant), rec.OrderID, rec.OrderNum, advance);
            if (EventLog)
                EventLog->ToLog(41, FuelOrder::MismatchStandardJournal(rec.OrderNum, FNum, h->NumInPump, h->HoseNum, h->FuelName, mismatch,
                                                                       FVolumeString, FDM.PaymentModeZeroName()));
            registered = true;
        }
        if (Distribute && EventLog)
            EventLog->ToLog(90, registered ? QStringLiteral("Рассогласование зарегистрированно.")
                                           : QStringLiteral("Рассогласование не зарегистрированно."));
    } catch (...) {
        ShowError(ErrorMsg("TPump.RegistrationOverflow", "A64B0020"));
    }
    // Unregistered, the mismatch stays out of the stored value, so the next check finds it.
    if (auto t = FindTank(HoseIndex)) t->RefreshCalculVolume();
}

bool TPump::NoteSold()
{
    const std::optional<FuelOrder::TSoldBefore> sold = FuelOrder::SoldBefore(FOrder);
    if (!sold || FOrderID <= 0) return false;
    NotePrinted(FOrderID, FOrder.OrderNum, FNum, sold->Amount, FOrder.Volume, sold->Price, sold->Debited);
    return true;
}

void TPump::ForgetPrinted(const TOrderRec& O, int OrderID)
{
    if (const std::optional<FuelOrder::TSoldBefore> sold = FuelOrder::SoldBefore(O); sold && OrderID > 0)
        NoteUnfinished(OrderID, O.OrderNum, FNum, sold->Amount);
}

bool TPump::SettlePrinted(int HoseIndex, Currency& Mismatch)
{
    THose* h = FHoses[size_t(HoseIndex)];
    for (const TPrintedOrder& p : PrintedOrdersOn(h->HoseID)) {
        if (p.OrderID == FOrderID) continue;   // this dispenser's own order, still in hand
        const Currency poured = Mismatch < Currency() ? Currency() : std::min(Mismatch, p.Volume);
        const QDateTime instant = lovir::Clock::now();
        std::optional<TPumpDataModule::TDose> dose;
        if (FUseDosePass && poured != Currency()) dose = TPumpDataModule::TDose{h->TankID, -poured, instant, instant};
        if (!SettlePrintedOrder(FDM, p, poured, [h, poured](Transaction* tr) { h->IncreaseAdder(tr, poured); }, dose)) return false;
        Mismatch -= poured;
    }
    return true;
}

QString TPump::OrderDataXml() const
{
    THose* h = FHoses[size_t(FCursor)];
    lovir::XmlDocument doc = lovir::XmlDocument::create(QStringLiteral("OrderData"));
    lovir::XmlElement root = doc.root();
    auto add = [&](const QString& name, const QString& text) { root.appendChild(name).appendText(text); };
    add(QStringLiteral("Session"), QString::number(CurrentSessionID));
    add(QStringLiteral("Date"), FRegInstant.toString(QStringLiteral("yy.MM.dd")));
    add(QStringLiteral("Time"), FRegInstant.toString(QStringLiteral("hh:mm:ss")));
    add(QStringLiteral("OrderNum"), QString::number(FOrder.OrderNum));
    add(QStringLiteral("PumpNum"), QString::number(FOrder.PumpNum));
    add(QStringLiteral("FuelName"), FOrder.FuelName);
    add(QStringLiteral("FuelExCode"), h->FuelExtCode);
    add(QStringLiteral("TanksNum"), QString::number(h->TankNum));
    add(QStringLiteral("TanksExCode"), h->TankExtCode);
    add(QStringLiteral("FuelPrice"), FOrder.Price.toPlainString(2));
    add(QStringLiteral("FuelVolume"), FOrder.Volume.toPlainString(2));
    add(QStringLiteral("FuelAmount"), FOrder.Amount.toPlainString(2));
    add(QStringLiteral("OrderType"), QString::number(FOrder.OrderType));
    add(QStringLiteral("PaymentModeName"), FOrder.Payment ? FOrder.Payment->PaymentModeName() : QString());
    add(QStringLiteral("PaymentRemark"), FOrder.Remark);
    add(QStringLiteral("FuelDensity"), QString());
    add(QStringLiteral("FuelTemperature"), QString());
    root.appendChild(QStringLiteral("Data")).appendCData(FOrder.ExtData);
    return doc.xml();
}
