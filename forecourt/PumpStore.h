#pragma once
// What a fuel order keeps in the database and beside the program: the order's row, the dose
// pass and the dispenser's hoses (TPumpDataModule), and the note of an order started and not
// yet paid, which the next start puts before the operator.
#include "core/PumpSDK.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Query;
class Transaction;

// Where a fuel order's end may be cut short (tests stop the process there): the dispenser
// stopped, inside the registration transaction, committed, the payment registered; the
// dispenser's check has read a counter ahead of the stored one; an order whose receipt was
// printed before delivery stored at what was poured, its payment booked, its return marked as
// being printed, the return printed, the card's credit back marked as being made, made.
enum class TOrderPoint {
    Stopped, Registering, Registered, Paid, MismatchMeasured, SettledRow, Settled, ReturnMarked, ReturnPrinted, CreditMarked, Credited
};
std::function<void(TOrderPoint)>& OrderPointHook();
void AtPoint(TOrderPoint Point);

// The dispenser's statements, prepared once, and its write transaction.
class TPumpDataModule {
public:
    struct THoseRef { int HoseID = 0; int NumInPump = 0; };

    TPumpDataModule();
    ~TPumpDataModule();

    // Create_set: the dispenser's hoses in hose order; Num and Address from the first row.
    std::vector<THoseRef> ReadHoses(int PumpID, int& Num, int& Address);
    // Appends the order's row; answers OrderID and OrderNum given by the database.
    // Commit off: the row joins the rest of the caller's registration.
    void CreateOrder(const TFillingData& D, QDateTime Instant, int& OrderID, int& OrderNum, bool Commit = true);
    // What an order's devices had done before it: the order as composed and each numbering
    // device's last number (DeviceMarks), stored with its row.
    struct TMarks {
        QString Devices;
        lovir::Currency Volume, Amount, Price;
    };
    // The row of an order about to start, with nothing poured yet, and its marks, in one
    // transaction; tried again on a lock conflict.
    void StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum, const std::optional<TMarks>& Marks = {});
    // In the caller's transaction.
    void UpdateOrder(int OrderID, const TFillingData& D, QDateTime Instant, int PaymentModeID);
    // A dropped order's row, while nothing was poured on it; tried again on a lock conflict.
    void DeleteUnpouredOrder(int OrderID);
    void DosePass(int TankID, lovir::Currency Dose, const QDateTime& Begin, const QDateTime& Finish);
    QString PaymentModeZeroName();

    // A tank's dose pass that goes with a registration.
    struct TDose {
        int TankID = 0;
        lovir::Currency Dose;
        QDateTime Begin, Finish;
    };
    // A step of the hose's stored counter, in the transaction it is given.
    using TAdderStep = std::function<void(Transaction*)>;

    // The delivered order's row, the hose's counter and the dose pass commit together or not
    // at all, tried again on a lock conflict; BeforeCommit runs inside the transaction; with
    // EndMarks the order's marks end in it too. Throws (a DbError for the database) after rolling
    // back.
    void RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                       const TAdderStep& Advance, const std::optional<TDose>& Dose, const std::function<void()>& BeforeCommit,
                       bool EndMarks = false);
    // A counter mismatch's row, its dose pass and the hose's counter advanced by it, in one
    // transaction.
    void BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TDose>& Dose, int& OrderID,
                      int& OrderNum, const TAdderStep& Advance);
    // A mismatch row whose payment refused it: emptied, its dose given back (Dose is the pass
    // booked with it) and the counter stepped back, in one transaction.
    void UnbookMismatch(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                        const std::optional<TDose>& Dose, const TAdderStep& StepBack);

    // The order's marks done (an order with none: nothing), committed.
    void EndMarks(int OrderID);

    Transaction* WriteTr() const { return FWriteTr.get(); }

private:
    // Runs Work in the write transaction and commits it; rolls back and throws on a failure.
    void Commit(const std::function<void()>& Work);
    void BindOrder(Query& q, const TFillingData& D, const QDateTime& Instant, int PaymentModeID);
    std::unique_ptr<Transaction> FWriteTr;
    std::unique_ptr<Query> FCreateSet, FInsertOrder, FUpdateOrder, FDeleteUnpoured, FDosePassSet, FPaymentNameSet, FInsertMarks, FEndMarks;
};

// Each numbering device's last number ("{id}=n;...").
QString DeviceMarks();
// The marks of an order about to start: DeviceMarks and the order as its payment will sell it
// (the sum, price and litres it noted at its choice, else as composed).
TPumpDataModule::TMarks OrderMarks(const TOrderRec& O);

// A step of a started order's payment that may print or charge, for the step's whole life: as
// it begins the devices' numbers are stored with the order's marks, as it ends the numbers after
// it, so that a start after a crash takes for the order's only what its devices did within its
// own steps, never a document printed for another order between them. Nothing for an order
// with no marks. Change a change window hands out within the step, and the facts the kind records
// of it (RecordOrderFact), are recorded with the order's row as they come.
class TOrderStep {
public:
    explicit TOrderStep(int OrderID);
    ~TOrderStep();
    TOrderStep(const TOrderStep&) = delete;
    TOrderStep& operator=(const TOrderStep&) = delete;

private:
    int FOrderID = 0;   // 0: not begun
    QString FPrior, FBefore;
    std::function<void(lovir::Currency)> FOuterChange;
    std::function<void(const QString&, const QString&)> FOuterFact;
};

// The whole change handed out for an order not yet delivered, with its row (for a start after a
// crash to pay only what is beyond it); journalled when it cannot be.
void RecordChangeHandedOut(int OrderID, lovir::Currency Total);
// A fact of the order's payment (a key of the registration section) with the row of an order not
// yet delivered; journalled when it cannot be.
void RecordOrderFact(int OrderID, const QString& Key, const QString& Value);

// The bag of an order not yet delivered rewritten (what its payment recorded of its steps before
// the delivery); journalled when it cannot be.
void RecordOrderFacts(int OrderID, const QString& Bag);

// An order is noted before anything can print its receipt and forgotten once its payment is
// booked or it is dropped with its payment undone; what is still noted at the next start was
// cut short. Paid: the payment has printed and charged all it will, only its booking is left.
// False when the note could not be written (it is journalled).
bool NoteUnfinished(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, bool Paid = false);
// The order and its payment are booked and the payment's step after the booking is under way:
// a start after a crash takes that step where the order's devices say it did not.
void NoteBooked(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount);
// DM, when given, ends the marks with its statement prepared once: a desk forgets every order.
// MarksEnded: they ended with the order's registration, only the note is left to forget.
void ForgetUnfinished(int OrderID, TPumpDataModule* DM = nullptr, bool MarksEnded = false);
// The payment sold the order before delivery, Amount for Volume litres at Price (its receipt,
// Debited of it from a card; nothing for a kind that takes no money): cut short now, the order
// is booked at what the dispenser's counter shows was poured and the rest is given back (see
// SettlePrintedOrder).
void NotePrinted(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, lovir::Currency Volume,
                 lovir::Currency Price, lovir::Currency Debited = {});

// An order noted sold (or due to be) whose delivery is not booked yet.
struct TPrintedOrder {
    // Before: the payment sold it before the delivery; Found, After: a start after a crash found
    // its sale on the registrar's tape (After: one made after the delivery); Due: nothing was
    // sold or charged, its payment sells after the delivery.
    enum TSale { Before, Found, After, Due };
    int OrderID = 0, OrderNum = 0, PumpNum = 0;
    lovir::Currency Amount, Volume, Price;   // as the payment sold it (Due: as composed, Amount as received)
    lovir::Currency Debited;                 // of Amount, from a card
    TSale Sale = Before;
};
// Those that were poured from this hose, in the order they were started.
std::vector<TPrintedOrder> PrintedOrdersOn(int HoseID);

// What the next start does with the orders noted here.
#include "OrderRestart.h"
