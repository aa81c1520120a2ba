/*
 * The constructor builds the controls, reads the tanks with their fuels from the database, binds
 * them to gauge channels and then starts the gauges. From then on data arrives in two ways: a
 * gauge's callback makes its tanks read their channels, and a 500 ms timer gives every tank its
 * tick. The dispensers ask about doses by tank address, and the shift end writes the measured
 * values row by row. The mini-tanks are paged in a strip whose current page is kept nowhere but in
 * their visibility flags. The dose, first-tank and blocked-tank questions answer false or an empty
 * pointer after a reported failure.
 */
#include "TanksFrm.h"
#include "ui_TanksFrm.h"

#include "Tank.h"
#include "TankFuelSrv.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>

#include <stdexcept>

using lovir::Currency;

namespace {

constexpr int kPanelWidth = 250;
constexpr int kPanelHeight = 161;
// PageSize and the place of the scroll buttons count with this width, while AlignMiniTanks goes by
// the real widget widths. The two must agree, or a page would overlap the buttons or leave a gap
// before them.
constexpr int kMiniWidth = 194;

// Left alignment in list order: the visible mini-tanks stand side by side.
void AlignMiniTanks(const std::vector<std::shared_ptr<TTank>>& Tanks)
{
    // x grows only past visible mini-tanks, so hidden ones leave no gap: after a scroll the first
    // tank of the new page stands at 0 again. The top set by SetMiniTankTop is kept.
    int x = 0;
    for (const auto& t : Tanks) {
        if (!t->MiniTankVisible()) continue;
        t->MiniTank()->move(x, t->MiniTank()->y());
        x += t->MiniTank()->width();
    }
}

} // namespace

// Three separate try blocks, so that a fault in one step is reported and the next step still runs.
// If reading the list breaks off, the tanks added so far stay and their gauges are still started.
TTanksForm::TTanksForm(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TTanksForm>())
{
    // Controls, the timer and the conversation.
    try {
        ui->setupUi(this);
        // The panels take no keys: the box they lie in has the focus (the arrows scroll it), and
        // shows that it has it.
        ui->ScrollBox->setFocusPolicy(Qt::StrongFocus);
        ui->ScrollBox->setStyleSheet(QStringLiteral("QScrollArea#ScrollBox:focus { border: 3px solid palette(highlight); }"));
        // Dispensers find the strip by this name.
        setObjectName(QStringLiteral("TanksForm"));
        setWindowState(windowState() | Qt::WindowMaximized);
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        // The colour members already hold the same defaults as these calls, so a failure before
        // this point leaves the same colours. They must be read before ReadTankList, which hands
        // them to each tank.
        FBackTankGaugeColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("BackTankGaugeColor"), 10132122));
        FWaterTankGaugeColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("WaterTankGaugeColor"), 11355165));
        FDRTankGaugeColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("DRTankGaugeColor"), 133064));
        FTimer.setInterval(500);
        connect(&FTimer, &QTimer::timeout, this, &TTanksForm::FTimerTimer);
        connect(ui->ScrollTanksNext, &QToolButton::clicked, this, &TTanksForm::ScrollTanksNextClick);
        connect(ui->ScrollTanksPrior, &QToolButton::clicked, this, &TTanksForm::ScrollTanksPriorClick);
        // Nothing in the constructor places the mini-tanks. The first resize of the strip does, by
        // way of eventFilter.
        ui->StripPanel->installEventFilter(this);
        // Without a database the write transaction stays empty; the window can still show its
        // tanks area and answer the dispensers.
        if (CommonDM && CommonDM->Database)
            FWriteTr = std::make_unique<Transaction>(
                CommonDM->Database, TransactionParams::readCommittedWrite());
        FConv = TTankFuelSrv::Find();
        // FTanks is still empty here, so a tick that came before the list is read would loop over
        // nothing.
        FTimer.start();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormCreate", "9A5B4C01"));
    }
    // The tank list with the binding.
    try {
        ReadTankList();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormCreate", "9A5B4C02"));
    }
    // The gauges.
    try {
        StartGauges();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormCreate", "9A5B4C03"));
    }
}

TTanksForm::~TTanksForm()
{
    try {
        // The order matters: first the timer and the gauges stop reaching the tanks, then the
        // tanks go. Clearing the callbacks later would let a gauge report to tanks that are being
        // destroyed.
        FTimer.stop();
        for (const auto& g : FGauges) g->SetCallBack(nullptr);
        // The mini-tanks may stand in another window's strip: they go with their tanks.
        FTanks.clear();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormDestroy", "9A5B4C04"));
    }
}

// Builds one TTank per row, in order of tank number, and chains them through Next and Prior.
// Without a read transaction the list stays empty, which the other methods accept. The inner join
// leaves out a tank whose fuel row does not exist.
void TTanksForm::ReadTankList()
{
    if (!CommonDM || !CommonDM->ReadTransaction) return;
    Query q(CommonDM->ReadTransaction, QStringLiteral(
        R"(SELECT T."TankID", T."Num" AS "TankNum", T."FuelID", T."MaxVolume", T."MaxHeight", T."LevelGauge",
                  T."IsCalibTable", T."DeadRest", T."CalculVolume", T."Address", T."DeadRestLiter", T."WaterAlarm",
                  T."GaugeAddress", T."ExtCode" AS "TankExtCode", F."FuelID", F."ExtCode" AS "FuelExtCode",
                  F."Name" AS "FuelName", F."Price", F."HotKey", F."Color", F."RegSection"
           FROM "dcFuels" F JOIN "dcTanks" T ON T."FuelID" = F."FuelID"
           WHERE T."Deleted" = 0
           ORDER BY T."Num")"));
    q.execute();
    std::shared_ptr<IPublicDeviceManager> manager = DriverManager;
    TTank* prior = nullptr;
    while (q.next()) {
        // The host widget is the Qt parent and would delete the panel as well. The guarded deleter
        // below makes either order work: if the host went first, the guard is null and the delete
        // does nothing.
        auto* raw = new TTank(ui->TanksHost);
        // The window owns its tanks; a reference held elsewhere does not keep a deleted one.
        QPointer<TTank> guard(raw);
        std::shared_ptr<TTank> tank(raw, [guard](TTank*) { delete guard.data(); });
        FTanks.push_back(tank);
        if (prior) {
            // Next and Prior are plain pointers that own nothing; they hold as long as FTanks
            // keeps its elements. FindAddressTank walks this chain.
            prior->Next = raw;
            raw->Prior = prior;
        }
        prior = raw;

        raw->SetTankNum(q.value(QStringLiteral("TankNum")).toString());
        raw->SetDdeServerConv(FConv);
        raw->SetFuelName(q.value(QStringLiteral("FuelName")).toString());
        raw->Price = q.currency(QStringLiteral("Price"));
        raw->FuelID = q.value(QStringLiteral("FuelID")).toInt();
        raw->RegSection = q.value(QStringLiteral("RegSection")).toInt();
        raw->FuelExtCode = q.value(QStringLiteral("FuelExtCode")).toString();
        raw->TankExtCode = q.value(QStringLiteral("TankExtCode")).toString();

        // Capacity and height come before the dead residue, because the tank rules cap the
        // residue's height at MaxHeight and its volume at MaxVolume. With the order reversed the
        // caps would be taken from values not yet loaded.
        raw->SetMaxVolume(q.currency(QStringLiteral("MaxVolume")));
        raw->SetMaxHeight(q.value(QStringLiteral("MaxHeight")).toInt());
        raw->SetDeadResidue(q.value(QStringLiteral("DeadRest")).toInt());
        raw->SetDeReLiter(q.currency(QStringLiteral("DeadRestLiter")));
        raw->WaterAlarm = q.value(QStringLiteral("WaterAlarm")).toInt();
        raw->SetCalculVolume(q.currency(QStringLiteral("CalculVolume")));
        raw->Address = q.value(QStringLiteral("Address")).toInt();
        raw->SetTankID(q.value(QStringLiteral("TankID")).toInt());

        const QString gaugeID = q.value(QStringLiteral("LevelGauge")).toString();
        const int gaugeAddress = q.value(QStringLiteral("GaugeAddress")).toInt();
        // A tank with no gauge id, or one whose id matches no loaded device, keeps an empty
        // LevelGage; AllLevelGageUpdate passes over it.
        if (manager && !gaugeID.isEmpty()) {
            const int count = manager->InstanceCount();
            for (int i = 0; i < count; ++i) {
                auto gauge = std::dynamic_pointer_cast<ILevelGage>(manager->Instance(i));
                // Instance ids are compared exactly, letter case included.
                if (!gauge || gauge->InstanceID() != gaugeID) continue;
                raw->LevelGage = gauge;
                // Several tanks may hang on one gauge through different channels. FGauges takes
                // the device once, compared by pointer, so StartGauges connects it once and not
                // once per tank.
                bool known = false;
                for (const auto& g : FGauges) known = known || g.get() == gauge.get();
                if (!known) FGauges.append(gauge);
                if (auto channel = gauge->Channel(gaugeAddress)) channel->Lock();
            }
        }
        raw->GaugeAddress = gaugeAddress;
        raw->IsCalibTable = q.value(QStringLiteral("IsCalibTable")).toInt() != 0;

        raw->SetGaugeBackColor(FBackTankGaugeColor);
        raw->SetGaugeFuelColor(quint32(q.value(QStringLiteral("Color")).toLongLong()));
        raw->SetGaugeWaterColor(FWaterTankGaugeColor);
        raw->SetGaugeDRColor(FDRTankGaugeColor);

        // The mini-tank lives in the strip, not in the full panel, and moves with the strip into
        // the main window. Only its top is set here; its x comes from AlignMiniTanks.
        raw->SetMiniTankParent(ui->StripPanel);
        raw->SetMiniTankTop(2);
    }
    q.close();
}

void TTanksForm::StartGauges()
{
    QPointer<TTanksForm> self(this);
    for (const auto& g : FGauges) {
        // A gauge that fails is journalled and stays in the list; the others still start.
        try {
            // The callback is set before Connect and Unlock, so a reading delivered during the
            // start already has a receiver. The QPointer turns a call after the window's end into
            // a no-op.
            g->SetCallBack([self](std::shared_ptr<IDevice> Device) {
                if (self) self->AllLevelGageUpdate(Device);
            });
            QString failure;
            // A result other than 0 means failure. Unlock is tried only after a successful
            // Connect, so at most one of the two messages is journalled for a gauge.
            if (g->Connect() != 0)
                failure = QStringLiteral("Ошибка подсоедения к устройству уровнемера.\r");
            else if (g->Unlock() != 0)
                failure = QStringLiteral("Ошибка запуска работы уровнемера\r");
            if (!failure.isEmpty() && EventLog)
                EventLog->ToLog(91, failure + g->DeviceName() + QStringLiteral("\r") + QStringLiteral("Уровнемер отключен."));
        } catch (...) {
            ShowError(ErrorMsg("TTanksForm.FormCreate", "9A5B4C03"));
        }
    }
}

// The device reports as a whole, without naming a channel, so each tank bound to it reads its own
// channel by GaugeAddress. A device that is not a level gauge is ignored.
void TTanksForm::AllLevelGageUpdate(std::shared_ptr<IDevice> Device)
{
    try {
        auto gauge = std::dynamic_pointer_cast<ILevelGage>(Device);
        if (!gauge) return;
        for (const auto& t : FTanks)
            if (t->LevelGage && t->LevelGage.get() == gauge.get()) t->LevelGageUpdate(gauge->Channel(t->GaugeAddress));
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.AllLevelGageUpdate", "9A5B4C05"));
    }
}

void TTanksForm::FTimerTimer()
{
    try {
        for (const auto& t : FTanks) t->UpdateTimer();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FTimerTimer", "9A5B4C06"));
    }
}

// Walks the chain in order of tank number; if two tanks had one address, the lower number would
// answer. Returns null for an unknown address.
TTank* TTanksForm::FindAddressTank(int Address) const
{
    for (TTank* t = FirstTank(); t; t = t->Next)
        if (t->Address == Address) return t;
    return nullptr;
}

// Allows a dose when both the level and the remaining volume stay acceptable. An unknown tank
// address and an exception both answer false, so in doubt no fuel is given.
bool TTanksForm::QueryDose(int TankAddress, Currency Dose)
{
    try {
        TTank* t = FindAddressTank(TankAddress);
        if (!t) return false;
        // A level below 0 is not measured and does not refuse. The volume rule looks at what is
        // left after the dose: with 1200 l in the tank and a dead residue of 500 l, a dose of 700
        // passes and 701 is refused. A residue of 0 l switches the volume rule off.
        const bool level = t->Level() < 0 || t->Level() >= t->DeadResidue;
        // An unknown content (no volume yet) refuses nothing.
        const bool volume = t->DeReLiter.raw() <= 0 || t->CurVolume().raw() < 0 || t->CurVolume() - Dose >= t->DeReLiter;
        return level && volume;
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.QueryDose", "9A5B4C07"));
        return false;
    }
}

std::shared_ptr<ITank> TTanksForm::GetFirstTank()
{
    try {
        if (FTanks.empty()) return nullptr;
        return FTanks.front();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.GetFirstTank", "9A5B4C08"));
        return nullptr;
    }
}

// Writes the current readings into the rows of the current session, which must already exist,
// since this is an UPDATE. If the accounting type cannot be read, the fault is reported and 0 is
// written with the readings.
void TTanksForm::UpdateParam()
{
    int dominant = 0;
    try {
        if (!CommonDM) throw std::runtime_error("Нет соединения с базой данных");
        dominant = CommonDM->GetProgConfig(QStringLiteral("DominantAccountingType")).toInt();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.UpdateParam", "9A5B4C09"));
    }
    // Every tank is written on its own: one failure is reported and does not cost the
    // others their shift-end readings.
    std::unique_ptr<Query> q;
    try {
        q = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
            R"(UPDATE "flSesTanks" SET "FactFuelVolume" = :FactFuelVolume, "Density" = :Density,
                      "Temperature" = :Temperature, "Height" = :Height, "Mass" = :Mass, "Water" = :Water,
                      "DominantAccountingType" = :DominantAccountingType
               WHERE "SessionID" = :SessionID AND "TankID" = :TankID)"));
        // With auto-commit each tank's update stands for itself, so an error at the third tank
        // does not undo the first two.
        q->setAutoCommit(true);
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.UpdateParam", "9A5B4C12"));
        return;
    }
    for (const auto& t : FTanks) {
        try {
            // One query serves all tanks. Without this call a value that is not measured for this
            // tank would be sent with the number left from the tank before.
            q->clearParams();
            q->setParam(QStringLiteral("SessionID"), CurrentSessionID);
            q->setParam(QStringLiteral("TankID"), t->TankID);
            // -1 and, for the temperature, -100 are the marks for "not measured"; such a parameter
            // is left unset, so the mark itself does not get into the table as a reading.
            if (t->Density() != -1) q->setParam(QStringLiteral("Density"), t->Density());
            // The level decides for the volume too: without a measured height no FactFuelVolume is
            // set.
            if (t->Level() != -1) {
                q->setParam(QStringLiteral("Height"), t->Level());
                q->setParam(QStringLiteral("FactFuelVolume"), CurrencyToDb(t->CurVolume()));
            }
            if (t->Mass() != Currency::fromInt(-1)) q->setParam(QStringLiteral("Mass"), CurrencyToDb(t->Mass()));
            if (t->Water() != -1) q->setParam(QStringLiteral("Water"), t->Water());
            if (t->Temperature() != -100) q->setParam(QStringLiteral("Temperature"), t->Temperature());
            q->setParam(QStringLiteral("DominantAccountingType"), dominant);
            q->execute();
            q->close();
        } catch (...) {
            ShowError(ErrorMsg("TTanksForm.UpdateParam", "9A5B4C0A"));
        }
    }
}

// The counterpart of the Unlock in StartGauges. The gauges stay in the list and keep their
// callbacks until the destructor clears them.
void TTanksForm::TerminateLevelGageDRV()
{
    try {
        for (const auto& g : FGauges) g->Lock();
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.TerminateLevelGageDRV", "9A5B4C0B"));
    }
}

bool TTanksForm::ScanLockedTank()
{
    try {
        // The blocked flag itself: an overflow or a gauge fault shown over it must not hide
        // a running receipt measurement.
        for (const auto& t : FTanks)
            if (t->Blocked()) return true;
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.ScanLockedTank", "9A5B4C0C"));
        return false;
    }
}

QFrame* TTanksForm::StripPanel() const { return ui->StripPanel; }
QToolButton* TTanksForm::NextButton() const { return ui->ScrollTanksNext; }
QToolButton* TTanksForm::PriorButton() const { return ui->ScrollTanksPrior; }

int TTanksForm::MonitorWidth() const
{
    if (FMonitorWidth > 0) return FMonitorWidth;
    QScreen* s = nullptr;
    // The strip may have been moved into the main window, so the screen is that of the window it
    // now stands in, not of this dialog. 800 is the last resort when there is no screen at all.
    if (QWidget* w = ui->StripPanel->window()) s = w->screen();
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->geometry().width() : 800;
}

// Number of mini-tanks that fit beside the scroll buttons. With a button 40 pixels wide on a 1024
// pixel monitor: (1024 - 40 - 1) / 194 gives 5. A very narrow width gives 0, and the scroll
// methods then do nothing.
int TTanksForm::PageSize() const
{
    return qMax(0, (MonitorWidth() - ui->ScrollTanksNext->width() - 1) / kMiniWidth);
}

void TTanksForm::PlaceMiniTank()
{
    try {
        const int n = PageSize();
        const int count = int(FTanks.size());
        // The strip starts over at its first page.
        for (int i = 0; i < count; ++i) FTanks[i]->SetMiniTankVisible(i < n);
        AlignMiniTanks(FTanks);
        // The buttons are needed only when the tanks do not fit on one page. They stand right
        // after the last full place, at 971 for five mini-tanks, one above the other. Prior starts
        // disabled because the first page is shown.
        if (n < count) {
            ui->ScrollTanksNext->move(n * kMiniWidth + 1, 8);
            ui->ScrollTanksPrior->move(n * kMiniWidth + 1, 48);
            ui->ScrollTanksNext->setVisible(true);
            ui->ScrollTanksPrior->setVisible(true);
            ui->ScrollTanksNext->setEnabled(true);
            ui->ScrollTanksPrior->setEnabled(false);
        } else {
            ui->ScrollTanksNext->setVisible(false);
            ui->ScrollTanksPrior->setVisible(false);
            ui->ScrollTanksNext->setEnabled(false);
        }
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.PlaceMiniTank", "9A5B4C0D"));
    }
}

void TTanksForm::ScrollTanksNextClick()
{
    try {
        // The method can also be called without a click, so the button's state is checked here. On
        // the last page a further step would hide the mini-tanks and have none to show.
        if (!ui->ScrollTanksNext->isEnabled()) return;
        const int n = PageSize();
        const int count = int(FTanks.size());
        // The page is found from its last visible tank. With 12 tanks and pages of 5, tanks 0 to 4
        // are hidden and 5 to 9 shown; the next step hides those and shows 10 and 11, and Next
        // goes disabled.
        int last = count - 1;
        while (last >= 0 && !FTanks[last]->MiniTankVisible()) --last;
        if (last < 0 || n <= 0) return;
        int i = last;
        for (int k = 0; k < n && i >= 0; ++k, --i) FTanks[i]->SetMiniTankVisible(false);
        // The page just hidden starts after the tank where the walk stopped; the next one
        // starts n tanks further.
        const int first = i + 1;
        for (int k = first + n; k < first + 2 * n && k < count; ++k) FTanks[k]->SetMiniTankVisible(true);
        AlignMiniTanks(FTanks);
        ui->ScrollTanksPrior->setEnabled(true);
        if (FTanks.back()->MiniTankVisible()) ui->ScrollTanksNext->setEnabled(false);
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.ScrollTanksNextClick", "9A5B4C0E"));
    }
}

void TTanksForm::ScrollTanksPriorClick()
{
    try {
        if (!ui->ScrollTanksPrior->isEnabled()) return;
        const int n = PageSize();
        const int count = int(FTanks.size());
        // Going back hides the whole visible run, which may be shorter than a page. With 10 and 11
        // shown of 12 tanks, i ends at 9, start becomes 9 - 4 = 5, and tanks 5 to 9 appear: the
        // same pages as on the way forward.
        int i = count - 1;
        while (i >= 0 && !FTanks[i]->MiniTankVisible()) --i;
        if (i < 0 || n <= 0) return;
        while (i >= 0 && FTanks[i]->MiniTankVisible()) FTanks[i--]->SetMiniTankVisible(false);
        // i is the hidden tank before the page; walk back n - 1 more.
        int start = qMax(0, i - (n - 1));
        for (int k = start; k < start + n && k < count; ++k) FTanks[k]->SetMiniTankVisible(true);
        AlignMiniTanks(FTanks);
        ui->ScrollTanksNext->setEnabled(true);
        if (FTanks.front()->MiniTankVisible()) ui->ScrollTanksPrior->setEnabled(false);
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.ScrollTanksPriorClick", "9A5B4C0F"));
    }
}

void TTanksForm::PlaceTanks()
{
    try {
        if (FTanks.empty()) return;
        const int columns = qMax(1, MonitorWidth() / kPanelWidth);
        int right = 0, bottom = 0;
        for (const auto& t : FTanks) {
            // The place follows the tank's number, not its index, so a missing number leaves an
            // empty place. On a 1920 pixel monitor there are 7 columns; tank 9 goes to row 1,
            // column 1, which is left 255 and top 163. A number that is no number counts as 0 and
            // takes the first place.
            const int n = qMax(1, t->GetTankNum());
            const int top = ((n - 1) / columns) * (kPanelHeight + 1) + 1;
            const int left = ((n - 1) % columns) * (kPanelWidth + 1) + 4;
            t->move(left, top);
            right = qMax(right, left + kPanelWidth);
            bottom = qMax(bottom, top + kPanelHeight);
        }
        // The host gets the size of the outermost panels, because that is what the scroll box
        // scrolls over.
        ui->TanksHost->resize(right + 4, bottom + 1);
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormShow", "9A5B4C10"));
    }
}

void TTanksForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    // Made before the desk, the window would come up behind it where no window manager restacks.
    if (!Event->spontaneous()) raise();
    // Placed again on each show, since the monitor width may have changed since the last one.
    PlaceTanks();
}

// Keys not handled here go on to QDialog. An arrow moves ten single steps, and the scroll bar
// itself limits the value to its range.
void TTanksForm::keyPressEvent(QKeyEvent* Event)
{
    try {
        QScrollBar* bar = ui->ScrollBox->verticalScrollBar();
        switch (Event->key()) {
        case Qt::Key_Escape:
            close();
            return;
        case Qt::Key_Up:
            bar->setValue(bar->value() - 10 * bar->singleStep());
            return;
        case Qt::Key_Down:
            bar->setValue(bar->value() + 10 * bar->singleStep());
            return;
        default:
            QDialog::keyPressEvent(Event);
        }
    } catch (...) {
        ShowError(ErrorMsg("TTanksForm.FormKeyDown", "9A5B4C11"));
    }
}

bool TTanksForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Each resize of the strip lays it out again from the first page, so a page scrolled to before
    // is lost. The event is only observed and goes on to the strip.
    if (Watched == ui->StripPanel && Event->type() == QEvent::Resize) PlaceMiniTank();
    return QDialog::eventFilter(Watched, Event);
}
