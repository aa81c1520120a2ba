#pragma once
// The order's property bag (EmptyOrderData when reset): the XML text kept in TOrderRec.ExtData and TTrOrderRec.ExtData.
// Each party owns one section under the root "Data", named by its GUID without braces; a
// value is the text of a child element of that section.
//
// Values that one workplace writes and another part of the program reads (numbers, dates)
// are written in one locale-free form ('.' as the decimal point, ISO 8601 dates), so a bag
// read under other regional settings than it was written under still reads back the same.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/sys/Currency.h"

// Value becomes the text of key Name in the section, empty when the section or the key is
// missing. A bag that is not well-formed XML raises lovir::XmlError.
void GetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& Value);
// The texts of several keys of one section, in order, with the bag read once.
QStringList GetXMLParams(const QString& Bag, const QString& SectionGUID, const QStringList& Names);
// NewBag is Bag with key Name of the section set to Value; the section and the key are
// created when missing. A bag that is not well-formed XML raises lovir::XmlError.
void SetXMLParam(const QString& Bag, const QString& SectionGUID, const QString& Name, QString& NewBag,
                 const QString& Value);
// The same for several keys of one section, in order, with the bag read and written once.
void SetXMLParams(const QString& Bag, const QString& SectionGUID, const QList<QPair<QString, QString>>& Values, QString& NewBag);
// SetXMLParam on the bag in place.
void PutXMLParam(QString& Bag, const QString& SectionGUID, const QString& Name, const QString& Value);

// The section the dispenser writes just before the payment's registration (the order's key,
// fuel, tank, density, mass and the registration instant).
inline const QString RegistrationSectionGUID = QStringLiteral("{A5906DCD-0921-4E53-88FC-712025DF47BE}");
// Its keys that a start after a crash reads: the amount a payment sold before delivery (its
// receipt, its card debit; "0.00" for a kind that takes no money) and the price per litre it
// books what was poured at (written by that payment), the part of it debited from a card
// before delivery, and the return of it still due once the order is booked at what was poured.
inline const QString ReceiptBeforeKey = QStringLiteral("ReceiptBefore");
inline const QString SettlePriceKey = QStringLiteral("SettlePrice");
inline const QString DebitBeforeKey = QStringLiteral("DebitBefore");
inline const QString ReturnDueKey = QStringLiteral("ReturnDue");
// The card's debit after the delivery that the terminal did not take: the amount still due. The
// order is not booked while it is; the dispenser's counter settles it as a start after a crash
// does.
inline const QString DebitAfterDueKey = QStringLiteral("DebitAfterDue");
// The money the customer handed over for an order beyond its amount (a deposit), stored with
// the order's row when it starts: a start after a crash pays the change from it.
inline const QString DepositKey = QStringLiteral("Deposit");
// The fuel's price per litre the order was composed from, before its payment priced it (a
// discount's), stored with the order's row when it starts: a start after a crash has the kind
// price what was poured from it as it does when a delivery ends.
inline const QString ListPriceKey = QStringLiteral("ListPrice");
// The fuel's price the payment screen showed before the payment priced the order, in the screen's
// section of the order's bag: a discount's receipt shows its discount from it, and its mark on the
// order says it gave one.
inline const QString RealPriceKey = QStringLiteral("RealPrice");
// The change the payment screen handed out before the delivery, in the screen's section of the
// order's bag; stored with the order's row when it starts (in the registration section), so that
// the change after the delivery, live or at a start after a crash, pays only what is owed beyond it.
inline const QString ChangeGivenKey = QStringLiteral("GiveOutChange");
// Set by a kind that checked the card before the delivery and debits the litres poured once it
// ends ("1"); stored with the order's row as the kind records it: a start after a crash takes the
// debit the kind still owes from it.
inline const QString DebitAfterKey = QStringLiteral("DebitAfter");
// Recorded by a kind once it has composed the order, for its steps after the delivery: the litres
// it confirmed (a delivery of them is whole) and "1" where it takes the order as a full tank (one
// it turned into an order by amount among them). A start after a crash has the kind decide its
// change window from them as it does live.
inline const QString ConfirmedVolumeKey = QStringLiteral("ConfirmedVolume");
inline const QString FullTankKey = QStringLiteral("FullTank");
// Recorded by a start after a crash before it sells the litres poured: what it still owes back to
// the card once that receipt is printed (live, the card gets it back before the receipt; the start
// books first and credits after). A second start that finds the receipt on the tape gives it back.
inline const QString CreditDueKey = QStringLiteral("CreditDue");
// What a payment that prices the order anew when composing it (a discount's) will sell it for,
// noted at its choice: the sum, the price per litre and the litres its receipt shows. The order's start
// stores them as the sale intended.
inline const QString PricedAmountKey = QStringLiteral("PricedAmount");
inline const QString PricedPriceKey = QStringLiteral("PricedPrice");
inline const QString PricedVolumeKey = QStringLiteral("PricedVolume");
// Recorded by a kind whose card was debited before the delivery at the order it then composed
// otherwise (a discount): the price per litre it keeps for whatever litres are poured. A start
// after a crash books the litres at it and never prices them anew.
inline const QString KeptPriceKey = QStringLiteral("KeptPrice");
// The discount a kind's receipt before the delivery shows beside the price (its type and size, as
// the kind's settings name them), recorded before the receipt prints: a start after a crash prints
// that receipt's return and the sale again with the same lines.
inline const QString DiscountTypeKey = QStringLiteral("DiscountType");
inline const QString DiscountValueKey = QStringLiteral("DiscountValue");
// Recorded by a kind that, after a partial delivery, gives its whole receipt before the delivery
// back and sells the litres poured again before the order is booked: the receipt's sum as the
// return begins (WholeReturnKey), again once the return is printed (WholeReturnedKey), and the
// sale again's sum once it is printed (SoldAgainKey). A start after a crash between them books
// the litres and sells them again, never printing the return twice.
inline const QString WholeReturnKey = QStringLiteral("WholeReturn");
inline const QString WholeReturnedKey = QStringLiteral("WholeReturned");
inline const QString SoldAgainKey = QStringLiteral("SoldAgain");
// Set by a kind in its step before the booking ("1") when it takes a step on its devices after
// the booking (the pay sheet's quittance): the order stays noted until that step has ended.
inline const QString StepAfterBookingKey = QStringLiteral("StepAfterBooking");
// The price per litre the order is booked at, as the kind decided it (an agent's), recorded with
// the booking: its step after the booking at a start after a crash prints that price, never one
// found anew from the booked sum.
inline const QString BookedPriceKey = QStringLiteral("BookedPrice");

// The change still owed of Received for Amount once Given was handed out (below nothing when the
// customer handed over too little): the change window's and the restart's alike.
inline lovir::Currency ChangeOwed(lovir::Currency Received, lovir::Currency Amount, lovir::Currency Given)
{
    return Received - Amount - Given;
}
// Where a change window hands out change after the delivery, the whole change handed out for the
// order so far goes here as it is paid, before the receipt: the order's step in progress records
// it with the order's row, so that a start after a crash never pays it again. Empty outside a step.
std::function<void(lovir::Currency Total)>& ChangeHandedOutHook();
// The change handed out for the order so far, as the payment screen's section of its bag holds it
// (none known of a damaged bag).
lovir::Currency ChangeHandedOut(const QString& Bag);
// Where a kind records a fact of its step as it takes it (a key of the registration section and its
// value), the order's step in progress writes it with the order's row at once, before the kind's
// next device call. Empty outside a step; RecordOrderFact does nothing then.
std::function<void(const QString& Key, const QString& Value)>& OrderFactHook();
void RecordOrderFact(const QString& Key, const QString& Value);

// The locale-free forms of bag values.
QString BagCurrency(lovir::Currency Value);
QString BagDateTime(const QDateTime& Value);
// Read back; ok=false on an empty or unreadable text (a ',' decimal is also accepted).
lovir::Currency BagToCurrency(const QString& Text, bool* ok = nullptr);
QDateTime BagToDateTime(const QString& Text, bool* ok = nullptr);
// A money key of a section: its amount when the bag holds one above zero. An empty bag holds
// none; a bag that is not well-formed raises lovir::XmlError.
std::optional<lovir::Currency> BagAmount(const QString& Bag, const QString& SectionGUID, const QString& Name);
// The same when the key holds any amount, zero included.
std::optional<lovir::Currency> BagMoney(const QString& Bag, const QString& SectionGUID, const QString& Name);
