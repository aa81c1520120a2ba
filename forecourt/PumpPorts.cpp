/*
 * Connects the fuel order's interfaces to the working parts of the desk, mostly by passing calls
 * straight on. Store calls go either to the one data module held here, and so to its write
 * transaction, or to free functions that keep the unfinished-order note. Dispenser calls go to the
 * row's driver, hoses and tanks, and a missing driver or tank turns a call into a no-op or an
 * empty answer. Prompts go to the journal, the message boxes and the payment screen, which are
 * looked up at each use.
 */
#include "PumpPorts.h"

#include "Hose.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "core/PostProcessUnit.h"

using lovir::Currency;

// ---------------------------------------------------------------- store

void TDeskOrderStore::StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum,
                                 const std::optional<TPumpDataModule::TMarks>& Marks)
{
    // Both numbers come back by reference. Passing Marks makes the data module write the order and
    // its marks in one commit.
    FDM.StartOrder(D, Start, OrderID, OrderNum, Marks);
}

void TDeskOrderStore::RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                    const TPumpDataModule::TAdderStep& Advance, const std::optional<TPumpDataModule::TDose>& Dose,
                                    const std::function<void()>& BeforeCommit, bool EndsOrder)
{
    // EndsOrder closes the order's marks in the same commit as the booking. ForgetUnfinished must
    // then be called with MarksEnded true.
    FDM.RegisterOrder(OrderID, D, Instant, PaymentModeID, Advance, Dose, BeforeCommit, EndsOrder);
}

void TDeskOrderStore::DeleteUnpouredOrder(int OrderID) { FDM.DeleteUnpouredOrder(OrderID); }

void TDeskOrderStore::BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TPumpDataModule::TDose>& Dose,
                                   int& OrderID, int& OrderNum, const TPumpDataModule::TAdderStep& Advance)
{
    FDM.BookMismatch(D, Instant, Dose, OrderID, OrderNum, Advance);
}

void TDeskOrderStore::UnbookMismatch(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                     const std::optional<TPumpDataModule::TDose>& Dose, const TPumpDataModule::TAdderStep& StepBack)
{
    FDM.UnbookMismatch(OrderID, D, Instant, PaymentModeID, Dose, StepBack);
}

QString TDeskOrderStore::PaymentModeZeroName() { return FDM.PaymentModeZeroName(); }
// The leading :: is needed here and in the calls below: without it the name would find this
// class's own method and call itself.
TPumpDataModule::TMarks TDeskOrderStore::OrderMarks(const TOrderRec& O) { return ::OrderMarks(O); }
// The step lasts as long as the returned object: its constructor records the device marks before
// the step and its destructor those after. Keep it until the payment's action is over.
std::unique_ptr<TOrderStep> TDeskOrderStore::BeginStep(int OrderID) { return std::make_unique<TOrderStep>(OrderID); }

void TDeskOrderStore::RecordFact(int OrderID, const QString& Key, const QString& Value) { ::RecordOrderFact(OrderID, Key, Value); }

bool TDeskOrderStore::NoteUnfinished(int OrderID, int OrderNum, int PumpNum, Currency Amount, bool Paid)
{
    // False means the note could not be written; the failure is already in the journal by then.
    return ::NoteUnfinished(OrderID, OrderNum, PumpNum, Amount, Paid);
}

void TDeskOrderStore::NoteBooked(int OrderID, int OrderNum, int PumpNum, Currency Amount)
{
    ::NoteBooked(OrderID, OrderNum, PumpNum, Amount);
}

// With the marks already ended no module is passed and only the note in the file goes. Otherwise
// FDM ends them through its own write transaction first.
void TDeskOrderStore::ForgetUnfinished(int OrderID, bool MarksEnded) { ::ForgetUnfinished(OrderID, MarksEnded ? nullptr : &FDM, MarksEnded); }

void TDeskOrderStore::NotePrinted(int OrderID, int OrderNum, int PumpNum, Currency Amount, Currency Volume, Currency Price,
                                  Currency Debited)
{
    ::NotePrinted(OrderID, OrderNum, PumpNum, Amount, Volume, Price, Debited);
}

std::vector<TPrintedOrder> TDeskOrderStore::PrintedOrdersOn(int HoseID) { return ::PrintedOrdersOn(HoseID); }

void TDeskOrderStore::NoteDebitLeftDue(const TPrintedOrder& P, Currency Due) { ::NoteDebitLeftDue(P, Due); }

bool TDeskOrderStore::SettlePrintedOrder(const TPrintedOrder& P, Currency Poured, const TPumpDataModule::TAdderStep& Advance,
                                         const std::optional<TPumpDataModule::TDose>& Dose)
{
    // FDM is handed over so that the settlement works through this store's data module.
    return ::SettlePrintedOrder(FDM, P, Poured, Advance, Dose);
}

void TDeskOrderStore::ShowUncountedPrinted(const TPrintedOrder& P) { ::ShowUncountedPrinted(P); }

// ---------------------------------------------------------------- dispenser

void TDeskDispenser::Enter(TFillingData D)
{
    // A row may have no driver. Enter, Stop and Reset then do nothing and report nothing, so the
    // caller can't tell from the call.
    if (FDriver) FDriver->Enter(D, FOwner);
}

void TDeskDispenser::Stop()
{
    if (FDriver) FDriver->Stop(FOwner);
}

void TDeskDispenser::Reset(const QString& Why)
{
    if (FDriver) FDriver->Reset(Why, FOwner);
}

// Without a driver the answer is a default-constructed info, not an error.
TDrvPumpInfo TDeskDispenser::Info() const { return FDriver ? FDriver->GetPumpInfo() : TDrvPumpInfo(); }

// Copies the hose's data into plain facts, so a later change to the hose doesn't reach a copy
// already taken. An index out of range throws from at(), a negative one too, since it becomes a
// huge unsigned number.
THoseFacts TDeskDispenser::Hose(int Index) const
{
    const THose* h = FHoses.at(size_t(Index));
    THoseFacts f;
    f.HoseID = h->HoseID;
    f.TankID = h->TankID;
    f.FuelID = h->FuelID;
    f.HoseNum = h->HoseNum;
    f.NumInPump = h->NumInPump;
    f.TankNum = h->TankNum;
    f.HoseAddress = h->HoseAddress;
    f.FuelName = h->FuelName;
    f.FullFuelName = h->FullFuelName;
    f.FuelExtCode = h->FuelExtCode;
    f.TankExtCode = h->TankExtCode;
    f.Price = h->Price;
    f.Discrete = h->Discrete;
    // Without a tank, density and temperature keep the defaults of THoseFacts.
    if (auto t = FTankOf(Index)) {
        // A negative density is passed on as 0, so a mass is never worked out from it.
        f.Density = t->GetDensity() < 0 ? 0 : t->GetDensity();
        f.Temperature = t->GetTemperature();
    }
    return f;
}

std::optional<Currency> TDeskDispenser::TankAvailable(int Index) const
{
    // No tank gives an empty optional, which the caller must keep apart from a tank that reports
    // zero.
    if (auto t = FTankOf(Index)) return t->GetAvailableVolume();
    return std::nullopt;
}

bool TDeskDispenser::ReadCounter(int Index, Currency& Mismatch, bool Quiet) { return FHoses.at(size_t(Index))->UpdateAdder(Mismatch, Quiet); }

bool TDeskDispenser::CounterCompared(int Index) const { return FHoses.at(size_t(Index))->Compared(); }

// The step goes through the caller's transaction, so the counter is committed or rolled back with
// the booking it belongs to.
void TDeskDispenser::StepCounter(int Index, Transaction* Tr, Currency Delta) { FHoses.at(size_t(Index))->IncreaseAdder(Tr, Delta); }

void TDeskDispenser::RefreshTank(int Index)
{
    if (auto t = FTankOf(Index)) t->RefreshCalculVolume();
}

// ---------------------------------------------------------------- prompts

namespace {
const QString PaymentScreenPluginID = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");
}

void TDeskPrompts::Log(quint8 Category, const QString& Text)
{
    // Without a journal the text is dropped.
    if (EventLog) EventLog->ToLog(Category, Text);
}

// ToLog answers true when the operator refuses, so the result is turned round here: true means go
// on. With no journal the answer is yes.
bool TDeskPrompts::Ask(quint8 Category, const QString& Question) { return !EventLog || !EventLog->ToLog(Category, Question); }

void TDeskPrompts::Error(const QString& Text) { ShowError(Text); }

void TDeskPrompts::Failure(const char* Where, const char* Code, const QString& More) { ShowError(ErrorMsg(Where, Code) + More); }

void TDeskPrompts::LockConflict() { ShowLockConflict(); }

// NoScreen and Declined are kept apart: the first means nobody was asked, the second that the
// operator said no.
TPaymentChoice TDeskPrompts::ChoosePayment(TOrderRec& Order)
{
    std::shared_ptr<ISelectPM> screen;
    // A missing plug-in manager, an absent plug-in and one without ISelectPM all leave the pointer
    // null and end as NoScreen.
    if (PluginManager) screen = std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(PaymentScreenPluginID, false));
    if (!screen) return TPaymentChoice::NoScreen;
    return screen->SelectPM(Order, 0, QString()) ? TPaymentChoice::Chosen : TPaymentChoice::Declined;
}

// The XML is passed as a function, so it is built only if the post-processing asks for it.
void TDeskPrompts::PostProcess(const std::function<QString()>& OrderDataXml) { ::OrderPostProcess(OrderDataXml); }
