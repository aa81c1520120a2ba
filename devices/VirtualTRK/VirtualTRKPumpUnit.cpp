/*
 * Runs one emulated dispenser as a state machine driven by operator commands and a timer. Enter
 * loads an order, a start command moves it to a pouring state, and Tick then adds steps to
 * m_poured and reports them through the handlers until the dose is complete or a stop arrives.
 * State changes go through ChangeState, which also starts and stops the timer. Before a step is
 * accepted, CountPoured writes the hose's counter to the ini file; m_counters holds the counts and
 * m_unstored marks those the file has not taken. An owner gained by Hold stays until ResetNow.
 */
#include "VirtualTRKPumpUnit.h"

#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "devices/DeviceCallSwitch.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"

#include <optional>

namespace {

// Indexed by state number, like ColorKeys and DefaultColors below; the three lists must keep the
// same order.
const char* const StateTexts[7] = {"Свободно", "Остановка", "Оформление", "Налив", "Налив П/Б",
                                   "Готов к пуску", "Готов к П/Б"};
const char* const ColorKeys[7] = {"IdleStateColor", "StopStateColor", "RegistrStateColor", "StartStateColor",
                                  "StartFullTankStateColor", "AvailabStartColor", "AvFullTankStateColor"};
const int DefaultColors[7] = {12632256, 30186, 65522, 32768, 14117126, 8453888, 16436997};

const Currency StepPerSpeed = Currency::fromRaw(300);   // 0.03 l
const Currency OneLitre = Currency::fromInt(1);
const char* const TotalizerFile = "ini\\VirtualTRK.ini";

void TrkJournal(quint8 category, const QString& text)
{
    // Without an event log the entry is dropped, so commands work the same with no journal
    // present.
    if (EventLog) EventLog->ToLog(category, text);
}

QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString UserCommand(const QString& name)
{
    return QStringLiteral("Пользователь послал команду ") + Quoted(name);
}

} // namespace

QString TVirtualTRKPump::StateText(int State)
{
    // An unknown state gives empty text instead of reading past the array.
    return (State >= 0 && State < 7) ? QString::fromUtf8(StateTexts[State]) : QString();
}

// Speed is forced into 1 to 5, so 0 becomes 1 and 9 becomes 5. The controller is held weakly
// because it owns its dispensers, and a strong pointer back would keep both alive forever.
TVirtualTRKPump::TVirtualTRKPump(std::weak_ptr<IDevice> Device, int Speed, int Number)
    : m_device(std::move(Device)), m_speed(qBound(1, Speed, 5)), m_number(Number)
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    // A colour missing from the settings file falls back to the default for the same state.
    for (int i = 0; i < 7; ++i)
        m_colors[i] = quint32(ini.readInteger(QStringLiteral("Colors"), QString::fromLatin1(ColorKeys[i]), DefaultColors[i]));
    m_timer.setSingleShot(false);
    m_timer.setInterval(1000);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    // The state is already 0 and no handler is set yet, so this journals the reset and clears the
    // order without notifying anyone.
    ResetNow(QStringLiteral("начальный сброс"));
}

TVirtualTRKPump::~TVirtualTRKPump()
{
    m_timer.stop();
    // A counter the disk refused is given one more chance: the next start reads the file.
    try {
        // Naming one hose is enough, since StoreCounter works through the whole m_unstored set.
        // Nothing may be thrown out of a destructor, hence the empty catch.
        if (TVirtualTRKSetupFrame* owner = m_unstored.empty() ? nullptr : TotalizerOwner()) StoreCounter(*owner, *m_unstored.begin());
    } catch (...) {
    }
}

QString TVirtualTRKPump::DeviceName() const
{
    auto d = m_device.lock();
    return d ? d->DeviceName() : QString();
}

void TVirtualTRKPump::Fault(const char* method, const char* code)
{
    const QByteArray where = QByteArray("VirtualTRKPumpUnit.TVirtualTRKPump.") + method;
    ReportDeviceFault(where.constData(), code, DeviceName());
}

void TVirtualTRKPump::ChangeState(int NewState)
{
    // Setting the present state again is silent: no journal entry and no handler call.
    if (NewState == m_state) return;
    if (NewState == 3 || NewState == 4) {
        if (!m_timer.isActive()) m_timer.start();
    } else {
        m_timer.stop();
    }
    // Written before m_state changes because it needs both states. The three texts go in with one
    // arg call, so a percent mark in a device name is not taken for a placeholder.
    TrkJournal(43, QStringLiteral("Колонка <%1> изменила свое состояние.\rСтарое  состояние: <%2>\rНовое состояние:   <%3>\rУстройство: <%4>")
                    .arg(m_number).arg(StateText(m_state), StateText(NewState), DeviceName()));
    // Assigned before the handler runs, so a handler that asks for State() gets the new one. The
    // flag passed to it is false in states 0, 5 and 6 and true in 1 to 4.
    m_state = NewState;
    if (m_onState) m_onState(StateText(m_state), m_colors[m_state], !(m_state == 0 || m_state == 5 || m_state == 6), m_owner);
}

void TVirtualTRKPump::LogCommand(const QString& Head, bool BracketedDevice)
{
    const QString device = BracketedDevice ? QLatin1Char('<') + DeviceName() + QLatin1Char('>') : DeviceName();
    TrkJournal(42, Head + QStringLiteral("\rКолонка: <%1>\rУстройство: ").arg(m_number) + device);
}

void TVirtualTRKPump::ClearOrder()
{
    // The hose and the owner are not part of this: m_hose stays until the next LoadOrder, m_owner
    // until ResetNow.
    m_price = Currency();
    m_volume = Currency();
    m_poured = Currency();
    m_fullTank = false;
}

// Does not touch m_poured, so the caller must come with it at zero. The state changes last, when
// the order's fields are complete for the state handler.
void TVirtualTRKPump::LoadOrder(const TFillingData& Data)
{
    m_fullTank = Data.OrderType == otFullTank;
    m_hose = Data.HoseAddress;
    m_volume = Data.Volume;
    m_price = Data.Price;
    if (m_fullTank) {
        LogCommand(UserCommand(QStringLiteral("Загрузить полный бак")));
        ChangeState(6);
    } else {
        LogCommand(UserCommand(QStringLiteral("Загрузить дозу")));
        ChangeState(5);
    }
}

TVirtualTRKSetupFrame* TVirtualTRKPump::TotalizerOwner() const
{
    // The returned pointer does not keep the controller alive; use it within the call and do not
    // store it.
    auto d = m_device.lock();
    auto* c = dynamic_cast<TVirtualTRKSetupFrame*>(d.get());
    return c && c->Totalizer() ? c : nullptr;
}

namespace {

QString TotalizerSection(TVirtualTRKSetupFrame& Owner)
{
    // The instance ID keeps apart the counters of controllers whose dispensers have the same
    // numbers; those without an ID share one section.
    return Owner.InstanceID().isEmpty() ? QStringLiteral("Totalizers") : Owner.InstanceID();
}

QString TotalizerKey(int Pump, quint8 Hose)
{
    return QStringLiteral("Pump%1Hose%2").arg(Pump).arg(Hose);
}

} // namespace

// Looks for the count in memory if the file is behind, then in the file, then in the database, and
// starts at zero if none has it. Gives -1 when the controller keeps no totalizers.
Currency TVirtualTRKPump::ReadTotalizer(quint8 HoseAddress)
{
    TVirtualTRKSetupFrame* owner = TotalizerOwner();
    if (!owner) return Currency::fromInt(-1);
    // The file is behind what left the nozzle: the counter is what was counted.
    if (m_unstored.count(HoseAddress)) return m_counters[HoseAddress];
    lovir::IniFile ini(QString::fromLatin1(TotalizerFile));
    const QString kept = ini.readString(TotalizerSection(*owner), TotalizerKey(m_number, HoseAddress));
    bool ok = false;
    const Currency counter = Currency::fromString(kept, &ok);
    // Missing or unreadable text is treated as a hose never counted and goes on to the database.
    if (!kept.isEmpty() && ok) {
        m_counters[HoseAddress] = counter;
        return counter;
    }
    Currency seed;
    if (CommonDM && CommonDM->Database) {
        QString sql = QStringLiteral(R"(SELECT FIRST 1 h."Adder" FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                                        WHERE p."Num" = :num AND h."Address" = :addr AND h."Deleted" = 0 AND p."Deleted" = 0)");
        QVariantMap params{{QStringLiteral("num"), m_number}, {QStringLiteral("addr"), int(HoseAddress)}};
        // Dispenser numbers can repeat between controllers, so a known instance narrows the query
        // to its own.
        if (!owner->InstanceID().isEmpty()) {
            sql += QStringLiteral(R"( AND p."DeviceGUID" = :dev)");
            params.insert(QStringLiteral("dev"), owner->InstanceID());
        }
        const QVariant v = Query::scalarOnce(CommonDM->Database, sql, params);
        if (!v.isNull()) seed = CurrencyFromVariant(v);
    }
    // Must come before StoreCounter, which writes what m_counters holds. If the file refuses the
    // seed, the hose stays in m_unstored and memory answers the next read.
    m_counters[HoseAddress] = seed;
    StoreCounter(*owner, HoseAddress);
    return seed;
}

bool TVirtualTRKPump::StoreCounter(TVirtualTRKSetupFrame& Owner, quint8 HoseAddress)
{
    // Marked before the write, so a failure at any point leaves the hose listed as not stored.
    m_unstored.insert(HoseAddress);
    lovir::IniFile ini(QString::fromLatin1(TotalizerFile));
    try {
        while (!m_unstored.empty()) {
            const quint8 hose = *m_unstored.begin();
            ini.writeString(TotalizerSection(Owner), TotalizerKey(m_number, hose), m_counters[hose].toPlainString(2));
            // Unmarked after its own write succeeded; when a later hose fails, those already
            // written are not repeated.
            m_unstored.erase(hose);
        }
    } catch (const std::runtime_error&) {
        // A full disk: the file writer says so once, until a write of the file succeeds again;
        // the file keeps what it held, whole.
        m_storeError = ini.errorString();
        return false;
    }
    return true;
}

bool TVirtualTRKPump::CountPoured(Currency Delta)
{
    TVirtualTRKSetupFrame* owner = TotalizerOwner();
    // With no totalizers to keep, or nothing poured, the step counts as stored and the file is
    // left alone.
    if (!owner || Delta == Currency()) return true;
    const Currency was = ReadTotalizer(m_hose);
    // Taken after ReadTotalizer, which may itself have seeded the hose and failed to store it.
    const bool held = m_unstored.count(m_hose) > 0;
    Currency counter = was + Delta;
    // The counter has as many whole digits as the dispenser shows and turns over past them.
    Currency modulus = Currency::fromInt(1);
    // Six digits give a modulus of 1000000, so 999999.99 plus 0.03 turns over to 0.02. With zero
    // digits the counter does not turn over.
    for (int i = 0; i < m_pumpInfo.TotalizerDigits; ++i) modulus = modulus * Currency::fromInt(10);
    if (m_pumpInfo.TotalizerDigits > 0 && counter >= modulus) counter = counter - modulus;
    m_counters[m_hose] = counter;
    if (StoreCounter(*owner, m_hose)) return true;
    // A counter held only in memory is lost by a kill, and the next start would find the
    // database ahead of the dispenser: the step is not poured.
    m_counters[m_hose] = was;
    // A hose that was already waiting before this step stays marked, because its old count is not
    // in the file either.
    if (!held) m_unstored.erase(m_hose);
    return false;
}

bool TVirtualTRKPump::CanCount()
{
    TVirtualTRKSetupFrame* owner = TotalizerOwner();
    if (!owner) return true;
    // Loads the count into m_counters first; otherwise StoreCounter could write a zero entry over
    // the stored counter.
    ReadTotalizer(m_hose);
    if (StoreCounter(*owner, m_hose)) return true;
    SayUncounted(false);
    return false;
}

void TVirtualTRKPump::SayUncounted(bool Stopped)
{
    const QString head = Stopped ? QStringLiteral("Налив остановлен: налито %1 л.")
                                       .arg(lovir::FormatSettings::current().formatFloat(m_poured, 2))
                                 : QStringLiteral("Налив не начат.");
    const QString text = head + QStringLiteral("\rСчетчик колонки не удалось записать в файл %1.\r"
                                               "Освободите место на диске и повторите пуск.")
                                    .arg(m_storeError);
    // The message goes to the handler when one is set and to the journal otherwise, not to both.
    if (m_onToLog) m_onToLog(94, text, m_owner);
    else TrkJournal(94, text);
}

// Negative results are codes, not litres: -1 when no totalizers are kept, -2 when reading failed.
Currency TVirtualTRKPump::GetAdder(quint8 HoseAddress, bool)
{
    try {
        return ReadTotalizer(HoseAddress);
    } catch (...) {
        Fault("GetAdder", "D6D4000C");
    }
    // Unreadable: the program leaves its stored value alone.
    return Currency::fromInt(-2);
}

bool TVirtualTRKPump::Hold(quint8, const QString& Owner)
{
    try {
        // A second Hold fails even for the same owner, and NoPumpOwner cannot take the dispenser.
        if (Owner != NoPumpOwner && m_owner == NoPumpOwner) {
            m_owner = Owner;
            if (m_onBusy) m_onBusy(m_owner);
            return true;
        }
    } catch (...) {
        Fault("Hold", "D6D40001");
    }
    return false;
}

void TVirtualTRKPump::Enter(TFillingData& FillingData, const QString&)
{
    const TDeviceCall call("TRK.Enter");
    try {
        if (m_state == 0) {
            LoadOrder(FillingData);
        } else if (m_state == 2) {
            // In state 2 this call registers the stopped full tank and ignores the new data. The
            // handler runs before ClearOrder, while the poured amount can still be read. The owner
            // is kept.
            if (m_onFullTankEnd) m_onFullTankEnd(false, m_owner);
            ChangeState(0);
            ClearOrder();
        }
    } catch (...) {
        Fault("Enter", "D6D40002");
    }
}

void TVirtualTRKPump::StartStop(const QString&)
{
    const TDeviceCall call("TRK.StartStop");
    try {
        // Works as a toggle: ready and stopped orders start, pouring ones stop, and states 0 and 2
        // ignore the command.
        switch (m_state) {
        case 1:
        case 5:
        case 6:
            // The emulator has no nozzle to lift: the operator's start of a loaded order
            // begins the pouring. A stopped full tank goes on as a full tank: it has no dose
            // to count down.
            if (!CanCount()) break;
            LogCommand(UserCommand(QStringLiteral("Старт")));
            ChangeState(m_fullTank ? 4 : 3);
            break;
        case 3:
            LogCommand(UserCommand(QStringLiteral("Стоп")), false);
            // A stopped dose keeps its poured amount and can be resumed or cancelled from state 1.
            ChangeState(1);
            break;
        case 4:
            LogCommand(UserCommand(QStringLiteral("Стоп")));
            // A full tank stopped here waits in state 2 for Enter to register it and cannot be
            // resumed.
            ChangeState(2);
            break;
        default:
            break;
        }
    } catch (...) {
        Fault("StartStop", "D6D40003");
    }
}

void TVirtualTRKPump::Stop(const QString&)
{
    const TDeviceCall call("TRK.Stop");
    try {
        // Unlike StartStop, this puts a full tank in state 1 too, so it can go on later;
        // m_fullTank then sends it back to state 4.
        if (m_state == 3 || m_state == 4) {
            LogCommand(UserCommand(QStringLiteral("Стоп")), false);
            ChangeState(1);
        }
    } catch (...) {
        Fault("Stop", "D6D40004");
    }
}

void TVirtualTRKPump::DirectStart(const QString&)
{
    const TDeviceCall call("TRK.DirectStart");
    try {
        // The state is tested first, so in other states the counter file is not written and no
        // message appears. A stopped order is not resumed by this command.
        if ((m_state == 5 || m_state == 6) && !CanCount()) return;
        if (m_state == 5) {
            LogCommand(QStringLiteral("Команда контроллеру ") + Quoted(QStringLiteral("Прямой пуск")));
            ChangeState(3);
        } else if (m_state == 6) {
            LogCommand(UserCommand(QStringLiteral("Прямой пуск")));
            ChangeState(4);
        }
    } catch (...) {
        Fault("DirectStart", "D6D40005");
    }
}

void TVirtualTRKPump::Cancel(TFillingData&, const QString&)
{
    const TDeviceCall call("TRK.Cancel");
    try {
        switch (m_state) {
        case 0:
            ClearOrder();
            if (m_onReset) m_onReset(m_owner);
            break;
        case 1:
        case 5:
        case 6:
            // The dispenser is free before the return is announced, and the order is cleared
            // afterwards so the handler can still read the poured amount. States 2, 3 and 4 refuse
            // to cancel.
            ChangeState(0);
            if (m_onOrderReturn) m_onOrderReturn(false, m_owner);
            ClearOrder();
            break;
        default:
            if (m_onToLog)
                m_onToLog(90, QStringLiteral("Отменить выполнение заказа невозможно.\rТРК не в походящем состояние."), m_owner);
            break;
        }
    } catch (...) {
        Fault("Cancel", "D6D40006");
    }
}

bool TVirtualTRKPump::TestSourceTransfer(const QString&)
{
    // An order can be moved away while it is loaded but not started; once stopped in state 1 it
    // may be partly poured.
    return m_state == 5 || m_state == 6;
}

bool TVirtualTRKPump::TestTargetTransfer(const QString&)
{
    return m_state == 0;
}

void TVirtualTRKPump::CompleteTransfer(TFillingData& FillingData, const QString&)
{
    const TDeviceCall call("TRK.CompleteTransfer");
    try {
        // Only a free dispenser takes a moved order: one that pours or holds an order keeps it.
        if (m_state != 0) {
            if (m_onToLog)
                m_onToLog(90, QStringLiteral("Перевод заказа невозможен.\rТРК не в подходящем состоянии."), m_owner);
            return;
        }
        // LoadOrder does not clear the poured amount, so the moved order is given its zero start
        // here.
        m_poured = Currency();
        LoadOrder(FillingData);
    } catch (...) {
        Fault("CompleteTransfer", "D6D40007");
    }
}

void TVirtualTRKPump::Refill(const QString&)
{
    const TDeviceCall call("TRK.Refill");
    try {
        // The counter is checked just when there is a stopped order. m_poured is left as it is, so
        // pouring goes on from where it stopped.
        if (m_state == 1 && CanCount()) {
            LogCommand(UserCommand(QStringLiteral("Старт")));
            ChangeState(m_fullTank ? 4 : 3);
        }
    } catch (...) {
        Fault("Refill", "D6D40008");
    }
}

void TVirtualTRKPump::Reset(const QString& Reason, const QString&)
{
    // Marks a reset that comes from outside; the constructor and the end of a dose call ResetNow
    // directly.
    const TDeviceCall call("TRK.Reset");
    ResetNow(Reason);
}

void TVirtualTRKPump::ResetNow(const QString& Reason)
{
    try {
        TrkJournal(42, QStringLiteral("Послана команда \"Сброс\"\r%1\rКолонка: <%2>\rУстройство: <%3>")
                        .arg(Reason).arg(m_number).arg(DeviceName()));
        // Valid in any state, since ChangeState(0) also stops the pouring timer. The owner is
        // released after it, so the state handler still gets the old owner while the reset handler
        // gets NoPumpOwner.
        ChangeState(0);
        ClearOrder();
        m_owner = NoPumpOwner;
        if (m_onReset) m_onReset(m_owner);
    } catch (...) {
        Fault("Reset", "D6D40009");
    }
}

bool TVirtualTRKPump::GetPresetOrder(TOrderRec&)
{
    return false;
}

TDrvPumpInfo TVirtualTRKPump::GetPumpInfo()
{
    return m_pumpInfo;
}

void TVirtualTRKPump::CreateChannal(quint8) {}

void TVirtualTRKPump::SetOnChangePumpState(TOnChangePumpState Handler)
{
    try {
        m_onState = std::move(Handler);
        // A new handler is told the present state at once instead of waiting for the next change;
        // an empty one simply detaches.
        if (m_onState) m_onState(StateText(m_state), m_colors[m_state], !(m_state == 0 || m_state == 5 || m_state == 6), m_owner);
    } catch (...) {
        Fault("SetOnChangePumpState", "D6D4000A");
    }
}

void TVirtualTRKPump::SetOnChangePumpDose(TOnChangePumpDose Handler) { m_onDose = std::move(Handler); }
void TVirtualTRKPump::SetOnChangeHoseSignals(TOnChangeHoseSignals Handler) { m_onHoseSignals = std::move(Handler); }
void TVirtualTRKPump::SetOnOrderEnd(TOnOrderEnd Handler) { m_onOrderEnd = std::move(Handler); }
void TVirtualTRKPump::SetOnOrderFullTankEnd(TOnOrderFullTankEnd Handler) { m_onFullTankEnd = std::move(Handler); }
void TVirtualTRKPump::SetOnOrderReturn(TOnOrderReturn Handler) { m_onOrderReturn = std::move(Handler); }
void TVirtualTRKPump::SetOnToLog(TOnPumpToLog Handler) { m_onToLog = std::move(Handler); }
void TVirtualTRKPump::SetOnBusy(TOnPumpBusy Handler) { m_onBusy = std::move(Handler); }
void TVirtualTRKPump::SetOnReset(TOnPumpReset Handler) { m_onReset = std::move(Handler); }
// This handler and the next two are dropped, because the dispenser raises no such events.
void TVirtualTRKPump::SetOnAuthorization(TOnPumpNotify) {}
void TVirtualTRKPump::SetOnStopping(TOnPumpNotify) {}
void TVirtualTRKPump::SetOnDisable(TOnPumpNotify) {}

void TVirtualTRKPump::Tick()
{
    try {
        // Stopped while the step runs, so an event loop inside a handler cannot start a second
        // step; the last lines start it again if pouring goes on.
        m_timer.stop();
        // Every order starts slowly and runs fast; a dose pours its last litre slowly.
        const bool fast = m_poured >= OneLitre && (m_state == 4 || m_volume - m_poured >= OneLitre);
        // A dose of 10 l runs at 200 ms until 1 l is poured, at 50 ms while at least 1 l is left,
        // then at 200 ms to the end.
        m_timer.setInterval(fast ? 50 : 200);

        const Currency before = m_poured;
        Currency step;
        // Speed 5 pours the whole remaining dose in one step. Speed 3 adds 0.09 l a step, and a
        // full tank at speed 5 adds 0.15 l.
        if (m_speed >= 5 && m_state == 3) {
            step = m_volume > m_poured ? m_volume - m_poured : Currency();
        } else {
            // A full tank has no dose to jump to: it pours steadily at every speed.
            step = StepPerSpeed * Currency::fromInt(qBound(1, m_speed, 5));
        }
        // May pass the dose: with 10 l ordered, 9.99 poured and a step of 0.03 this is 10.02, and
        // the amount counted below is cut to 0.01.
        const Currency next = m_poured + step;
        {
            // The step that completes a dose is the dispenser's own operation: before it the
            // counter stands short of the dose, after it at the whole dose.
            std::optional<TDeviceCall> doseEnd;
            if (m_state == 3 && next >= m_volume) doseEnd.emplace("TRK.DoseEnd");
            // Counted before anyone hears of it, and stored before it leaves the nozzle: the
            // totalizer is never behind what was poured. A step it cannot store is not poured:
            // the dispenser stops as by the operator's stop, and may go on once there is room.
            if (!CountPoured((m_state == 3 && next > m_volume ? m_volume : next) - before)) {
                // The dose did not complete, so its operation ends before the stop is announced.
                // The return leaves the timer off.
                doseEnd.reset();
                ChangeState(1);
                SayUncounted(true);
                return;
            }
        }
        m_poured = next;
        TDeviceCall::Poured(m_state == 3 && m_poured > m_volume ? m_volume : m_poured);

        if (m_state == 4) {
            // The dose handler gets the litres poured so far for a full tank, but the litres still
            // to pour for a dose.
            if (m_onDose) m_onDose(m_owner, m_poured, step);
        } else if (m_state == 3) {
            if (m_volume > m_poured) {
                if (m_onDose) m_onDose(m_owner, m_volume - m_poured, step);
            } else {
                // What really left in the final step, 0.01 in the case of 9.99 out of 10, not the
                // full step of 0.03.
                const Currency last = m_volume - before;
                m_poured = m_volume;
                if (m_onDose) m_onDose(m_owner, Currency(), last);
                ChangeState(0);
                // Called before ClearOrder and ResetNow, so the handler still gets the order's
                // owner and can read the whole dose as poured.
                if (m_onOrderEnd) m_onOrderEnd(m_owner);
                ClearOrder();
                ResetNow(QStringLiteral("окончание заказа"));
            }
        }
        // The state is read again because a handler may have stopped or reset the dispenser during
        // this step.
        if (m_state == 3 || m_state == 4) m_timer.start();
    } catch (...) {
        Fault("Tick", "D6D4000B");
        // Without this an exception would leave the dispenser in a pouring state with its timer
        // off.
        if (m_state == 3 || m_state == 4) m_timer.start();
    }
}
