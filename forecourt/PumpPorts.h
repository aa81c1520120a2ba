/*
 * Lets the order's logic run against interfaces while these three classes supply the real
 * database, dispenser and operator. The store owns its data module, so its bookings go through one
 * write transaction. The dispenser owns nothing but a tank lookup and refers to its row's fields,
 * so it must not outlive the row. The prompts hold no state at all.
 */
#pragma once
// The desk's side of a fuel order's interfaces: the store over the dispenser's data module and
// the unfinished-order note, the dispenser over its driver, hoses and tanks, and the prompts
// over the journal and the message boxes (so the test responder answers them).
#include "OrderPorts.h"
#include "TankSDK.h"

#include <functional>
#include <memory>
#include <vector>

// A declaration is enough, as only pointers are kept here; the code that reads a hose includes its
// full definition.
class THose;

class TDeskOrderStore final : public IOrderStore {
public:
    // The same module the store writes with. Work begun through it shares the store's write
    // transaction, so don't leave one open between calls.
    TPumpDataModule& DM() { return FDM; }

    // OrderID and OrderNum are outputs, and a retry after a conflict overwrites them. Use them
    // only after the call has returned.
    void StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum,
                    const std::optional<TPumpDataModule::TMarks>& Marks) override;
    // Advance must hold a callable, because it is called without a test. BeforeCommit may be
    // empty; if it throws, the whole booking is undone.
    void RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                       const TPumpDataModule::TAdderStep& Advance, const std::optional<TPumpDataModule::TDose>& Dose,
                       const std::function<void()>& BeforeCommit, bool EndsOrder) override;
    void DeleteUnpouredOrder(int OrderID) override;
    void BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TPumpDataModule::TDose>& Dose, int& OrderID,
                      int& OrderNum, const TPumpDataModule::TAdderStep& Advance) override;
    void UnbookMismatch(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                        const std::optional<TPumpDataModule::TDose>& Dose, const TPumpDataModule::TAdderStep& StepBack) override;
    QString PaymentModeZeroName() override;
    TPumpDataModule::TMarks OrderMarks(const TOrderRec& O) override;
    // Keep the returned object for the length of the step; dropping it at once would close the
    // step before the payment has acted.
    std::unique_ptr<TOrderStep> BeginStep(int OrderID) override;
    void RecordFact(int OrderID, const QString& Key, const QString& Value) override;
    // The only one of the note writers here that reports whether the note was written.
    bool NoteUnfinished(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, bool Paid) override;
    void NoteBooked(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount) override;
    // A default argument is taken from the type the call is made through, so a call through the
    // interface uses the interface's default and not this one.
    void ForgetUnfinished(int OrderID, bool MarksEnded = false) override;
    void NotePrinted(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, lovir::Currency Volume, lovir::Currency Price,
                     lovir::Currency Debited) override;
    std::vector<TPrintedOrder> PrintedOrdersOn(int HoseID) override;
    void NoteDebitLeftDue(const TPrintedOrder& P, lovir::Currency Due) override;
    bool SettlePrintedOrder(const TPrintedOrder& P, lovir::Currency Poured, const TPumpDataModule::TAdderStep& Advance,
                            const std::optional<TPumpDataModule::TDose>& Dose) override;
    void ShowUncountedPrinted(const TPrintedOrder& P) override;

private:
    // Its constructor prepares queries on the database connection and throws when there is none,
    // so a store can be made only after connecting.
    TPumpDataModule FDM;
};

// The dispenser row's driver, hoses and tanks, read as they are at each call.
class TDeskDispenser final : public IOrderDispenser {
public:
    // Pass the row's own fields, never temporaries: the first three arguments are kept as
    // references.
    TDeskDispenser(const std::vector<THose*>& Hoses, const std::shared_ptr<IDrvPump>& Driver, const QString& Owner,
                   std::function<std::shared_ptr<ITank>(int)> TankOf)
        : FHoses(Hoses), FDriver(Driver), FOwner(Owner), FTankOf(std::move(TankOf))
    {
    }

    void Enter(TFillingData D) override;
    void Stop() override;
    void Reset(const QString& Why) override;
    TDrvPumpInfo Info() const override;
    int HoseCount() const override { return int(FHoses.size()); }
    THoseFacts Hose(int Index) const override;
    std::optional<lovir::Currency> TankAvailable(int Index) const override;
    // Mismatch is an output, filled by the hose itself.
    bool ReadCounter(int Index, lovir::Currency& Mismatch, bool Quiet) override;
    bool CounterCompared(int Index) const override;
    void StepCounter(int Index, Transaction* Tr, lovir::Currency Delta) override;
    void RefreshTank(int Index) override;

private:
    // References, not copies: hoses added later, or a driver replaced or cleared in the row, are
    // seen at the next call without telling this object.
    const std::vector<THose*>& FHoses;
    const std::shared_ptr<IDrvPump>& FDriver;
    const QString& FOwner;
    // Held by value and asked anew for each call. It may answer null for a hose without a tank,
    // and the methods test for that.
    std::function<std::shared_ptr<ITank>(int)> FTankOf;
};

// Everything is looked up in globals at the moment of the call, so it can be created before the
// journal or the plug-in manager exists.
class TDeskPrompts final : public IOrderPrompts {
public:
    void Log(quint8 Category, const QString& Text) override;
    // True means go on, the opposite of what the journal's ToLog returns for a question.
    bool Ask(quint8 Category, const QString& Question) override;
    void Error(const QString& Text) override;
    void Failure(const char* Where, const char* Code, const QString& More) override;
    void LockConflict() override;
    // Order is not const: the payment screen works on the caller's order.
    TPaymentChoice ChoosePayment(TOrderRec& Order) override;
    void PostProcess(const std::function<QString()>& OrderDataXml) override;
};
