#pragma once
// What a fuel order needs from outside itself, as three small interfaces: where its rows and
// notes are kept, the dispenser that pours it (the driver and the hoses with their tanks), and
// the operator it asks and tells. The desk implements them over the database, the driver and
// the message boxes; a table test hands in fakes.
#include "PumpStore.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class Transaction;

class IOrderStore {
public:
    // RegisterOrder with EndsOrder (nothing books the order after it): the order's marks end in
    // the registration's own transaction, which spares the order a commit of its own.
    virtual ~IOrderStore() = default;
    virtual void StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum,
                            const std::optional<TPumpDataModule::TMarks>& Marks) = 0;
    virtual void RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                               const TPumpDataModule::TAdderStep& Advance, const std::optional<TPumpDataModule::TDose>& Dose,
                               const std::function<void()>& BeforeCommit, bool EndsOrder) = 0;
    virtual void DeleteUnpouredOrder(int OrderID) = 0;
    virtual void BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TPumpDataModule::TDose>& Dose,
                              int& OrderID, int& OrderNum, const TPumpDataModule::TAdderStep& Advance) = 0;
    virtual void UnbookMismatch(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                const std::optional<TPumpDataModule::TDose>& Dose, const TPumpDataModule::TAdderStep& StepBack) = 0;
    virtual QString PaymentModeZeroName() = 0;
    // The devices' numbers now and the order as its receipt will show it (see OrderMarks).
    virtual TPumpDataModule::TMarks OrderMarks(const TOrderRec& O) = 0;
    // A payment step of the order that may print or charge: the devices' numbers are stored as
    // it begins and as it ends, when the returned step goes (none from a store that keeps no marks).
    virtual std::unique_ptr<TOrderStep> BeginStep(int OrderID) = 0;
    // A fact the payment recorded of its steps, put into the bag the row of an order not yet
    // delivered holds now (what the payment's step wrote there meanwhile stays).
    virtual void RecordFact(int OrderID, const QString& Key, const QString& Value) = 0;

    // The note of an order started and not yet paid (see PumpStore.h).
    virtual bool NoteUnfinished(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, bool Paid) = 0;
    // The order and its payment booked, the payment's step after the booking under way.
    virtual void NoteBooked(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount) = 0;
    // MarksEnded: a registration that ended the order ended its marks too (see RegisterOrder).
    virtual void ForgetUnfinished(int OrderID, bool MarksEnded = false) = 0;
    virtual void NotePrinted(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, lovir::Currency Volume,
                             lovir::Currency Price, lovir::Currency Debited) = 0;
    virtual std::vector<TPrintedOrder> PrintedOrdersOn(int HoseID) = 0;
    virtual void NoteDebitLeftDue(const TPrintedOrder& P, lovir::Currency Due) = 0;
    virtual bool SettlePrintedOrder(const TPrintedOrder& P, lovir::Currency Poured, const TPumpDataModule::TAdderStep& Advance,
                                    const std::optional<TPumpDataModule::TDose>& Dose) = 0;
    virtual void ShowUncountedPrinted(const TPrintedOrder& P) = 0;
};

// A hose as the order reads it, with its tank's density and temperature (a hose with no tank
// known: 0 and -100).
struct THoseFacts {
    int HoseID = 0, TankID = 0, FuelID = 0, HoseNum = 0, NumInPump = 0, TankNum = 0;
    quint8 HoseAddress = 0;
    QString FuelName, FullFuelName, FuelExtCode, TankExtCode;
    lovir::Currency Price, Discrete;
    int Density = 0, Temperature = -100;
};

class IOrderDispenser {
public:
    virtual ~IOrderDispenser() = default;
    // The driver, as this workplace's owner of the dispenser.
    virtual void Enter(TFillingData D) = 0;
    virtual void Stop() = 0;
    virtual void Reset(const QString& Why) = 0;
    virtual TDrvPumpInfo Info() const = 0;

    virtual int HoseCount() const = 0;
    virtual THoseFacts Hose(int Index) const = 0;
    // What the hose's tank still holds (nothing said when the tank is not known).
    virtual std::optional<lovir::Currency> TankAvailable(int Index) const = 0;
    // The hose's counter against its stored value (see THose::UpdateAdder, Compared).
    virtual bool ReadCounter(int Index, lovir::Currency& Mismatch, bool Quiet) = 0;
    virtual bool CounterCompared(int Index) const = 0;
    // The stored value moved by Delta in the transaction Tr.
    virtual void StepCounter(int Index, Transaction* Tr, lovir::Currency Delta) = 0;
    // The hose's tank shows what its counters say now.
    virtual void RefreshTank(int Index) = 0;
};

// The payment screen's answer for an order.
enum class TPaymentChoice { NoScreen, Chosen, Declined };

class IOrderPrompts {
public:
    virtual ~IOrderPrompts() = default;
    // A line of the journal (a category that is a notice shows it).
    virtual void Log(quint8 Category, const QString& Text) = 0;
    // A question of the journal's kind Category; true when the operator says yes.
    virtual bool Ask(quint8 Category, const QString& Question) = 0;
    virtual void Error(const QString& Text) = 0;
    // Inside a handler: the error at hand, told with where it happened.
    virtual void Failure(const char* Where, const char* Code, const QString& More = QString()) = 0;
    virtual void LockConflict() = 0;
    // The payment screen for Order (its payment set when chosen).
    virtual TPaymentChoice ChoosePayment(TOrderRec& Order) = 0;
    // The registered order for the post-processing handlers.
    virtual void PostProcess(const std::function<QString()>& OrderDataXml) = 0;
};
