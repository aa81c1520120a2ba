#pragma once
// What a fuel order keeps in the database and beside the program: the order's row, the dose
// pass and the dispenser's hoses (TPumpDataModule), and the note of an order started and not
// yet paid, which the next start puts before the operator.
#include "core/PumpSDK.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

class Query;
class Transaction;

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
    // In the registration transaction, committed by CommitRegistration.
    void UpdateOrder(int OrderID, const TFillingData& D, QDateTime Instant, int PaymentModeID);
    // A dropped order's row, while nothing was poured on it.
    void DeleteUnpouredOrder(int OrderID);
    void DosePass(int TankID, lovir::Currency Dose, const QDateTime& Begin, const QDateTime& Finish);
    QString PaymentModeZeroName();

    Transaction* WriteTr() const { return FWriteTr.get(); }

private:
    void BindOrder(Query& q, const TFillingData& D, const QDateTime& Instant, int PaymentModeID);
    std::unique_ptr<Transaction> FWriteTr;
    std::unique_ptr<Query> FCreateSet, FInsertOrder, FUpdateOrder, FDeleteUnpoured, FDosePassSet, FPaymentNameSet;
};

// Density times volume in kilograms, two decimals.
lovir::Currency MassOf(int Density, lovir::Currency Volume);

// An order is noted before anything can print its receipt and forgotten once its payment is
// booked or it is dropped with its payment undone; what is still noted at the next start was
// cut short. Paid: the payment has printed and charged all it will, only its booking is left.
void NoteUnfinished(int OrderID, int OrderNum, int PumpNum, lovir::Currency Amount, bool Paid = false);
void ForgetUnfinished(int OrderID);

// The order's registration section of its bag, in the locale-free forms.
void PutRegistrationSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID);

// Orders this workplace started whose payment was never booked (the program stopped between
// the receipt and the booking), once each at the start: one paid and stored with its delivery
// is booked now if the operator agrees (the default); any other is put before the operator with
// its amounts. Each is journalled.
void ReportUnfinishedOrders();
