#pragma once
// The restart of the orders cut short that the store's notes name: what their payments recorded
// read back, the plan of what is left put to the operator and run through the payment's calls
// for a stored order. The operator is asked and told here, never in the store.
#include "PumpStore.h"

// An order whose card debit after the delivery (Due) was not taken: noted as P says, unbooked,
// for its hose's counter to settle (see SettlePrintedOrder); the operator and the journal are
// told that the debit stays due.
void NoteDebitLeftDue(const TPrintedOrder& P, lovir::Currency Due);

// A printed order settled from the litres its hose's counter shows beyond the stored value
// (Poured, already cut to the order's volume) and what its record says its payment did: one plan
// of the steps left (OrderPlan), put to the operator as a question made from it, booking unless
// they say no. A due one is first registered by its payment as after any delivery (its receipt, its
// change, its debit), once: the note goes back to a started order's while it does, so a start
// after a crash asks the devices again. Then, in one transaction of DM, the order's row at the
// poured litres and their amount at the noted price with the return due in its bag, the hose's
// counter moved by Advance and the dose pass; then the payment's booking; then what the payment
// sold beyond that is given back by the payment, once: the return receipt, then the card's
// credit. A due order with nothing poured is dropped, a debit taken for it credited back once
// the operator is told. False when nothing was booked (the
// operator said no, or the row could not be written): the litres stay in the counter for the
// next check.
bool SettlePrintedOrder(TPumpDataModule& DM, const TPrintedOrder& P, lovir::Currency Poured,
                        const TPumpDataModule::TAdderStep& Advance, const std::optional<TPumpDataModule::TDose>& Dose);

// A printed order whose dispenser reports no counter: put before the operator with its amounts
// (a due one only journalled: nothing of it was sold), dropped by its payment (a hold is
// released) and forgotten.
void ShowUncountedPrinted(const TPrintedOrder& P);

// Orders this workplace started whose payment was never booked (the program stopped between
// the receipt and the booking), once each at the start: one paid and stored with its delivery
// is booked now if the operator agrees (the default); one its payment sold before a delivery
// nobody booked waits for its dispenser's check; a return due is given back (the receipt, then
// the card's credit), or, when one may already be done, the operator says whether it is; any
// other is put before the operator with its amounts. Each is journalled.
void ReportUnfinishedOrders();
