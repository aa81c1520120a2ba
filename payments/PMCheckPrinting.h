#pragma once
// The device steps every payment kind shares: the fuel receipt, the pawn receipt and the shop
// receipt on the fiscal registrar, the card terminal's debit, refund and checks with their
// retry question, and the customer display. The payment objects decide when a step runs;
// these routines fix what goes to the device and how a failure shows. A step that fails has
// said why before it answers False: no order is refused in silence.
#include "core/PaymentSDKUnit.h"

#include <memory>
#include <vector>

class IDevice;
class Transaction;

#include <QString>

// The fuel receipt (a return receipt with IsReturn). A receipt that fails after it was opened
// is cancelled on the registrar.
bool PrintCheck(TOrderRec& Order, const QString& RegistratorInstID, const QString& CustomString, bool FullCheck,
                bool PrintDiscount, bool IsReturn, int PayCategory, int Section, int DiscType, Currency DiscSum,
                Currency DiscValue);
// The non-fiscal pawn receipt; prints nothing (and answers True) when no money was received.
bool PrintPawnCheck(const TOrderRec& Order, const QString& RegistratorInstID, const QString& CustomString);
// The terminal step: a debit, a refund (Return) or the check that one is possible (Check).
// No terminal set answers True; a terminal set but missing, or not a terminal, answers False.
bool TermDebit(TOrderRec& Order, const QString& TerminalInstID, bool Return, bool Check);
// The shop receipt; stops at the first failing call and cancels what it opened.
bool PrintTrCheck(TTrOrderRec& Sale, const QString& RegistratorInstID, const QString& CustomString,
                  Currency DiscValue, bool PrintDiscount, int PayCategory, int DiscType);
// A shop line's amount as the registrar makes it: quantity x price rounded once to the regional
// currency decimals, so that the lines summed equal the receipt's total.
Currency ShopLineAmount(Currency Quantity, Currency Price);
// The same amounts for the lines of one sale, each kept with the quantity and price it was made
// of: an event on a long sale computes only the lines that changed. Begin starts a pass over
// the lines and reads the regional decimals once for it.
class TShopLineAmounts {
public:
    void Begin();
    Currency Of(int Line, Currency Quantity, Currency Price)
    {
        if (m_decimals >= 0 && Line >= 0 && size_t(Line) < m_lines.size()) {
            const TLine& line = m_lines[size_t(Line)];
            if (line.Made && line.Quantity == Quantity && line.Price == Price) return line.Amount;
        }
        return Make(Line, Quantity, Price);
    }

private:
    struct TLine {
        Currency Quantity, Price, Amount;
        bool Made = false;
    };
    Currency Make(int Line, Currency Quantity, Currency Price);
    std::vector<TLine> m_lines;
    int m_decimals = -1;
};
// The customer display of the workplace's device roles; nothing happens without one.
void TableauDisplay(const TOrderRec& Order);
void TableauDisplayTr(const TTrOrderRec& Sale, bool ShowLastItem);
// The terminal's refund capability; 999999 without one.
int GetRefundKind(const QString& TerminalInstID);

// A shop sale's money booked in the registers (pmDoOrder, document type 5, a return negative)
// and the quick sale's pending mark cleared, in one transaction; a database refusal is thrown
// for the kind to report and leaves neither.
void RegisterShopSale(int DocID, const TTrOrderRec& Sale, bool IsCash);
// Clears the quick sale's pending mark inside the transaction that books the sale, so that a
// sale is never booked and still pending, nor cleared and not booked.
void CloseShopSale(Transaction& Tr, int DocID);
int GetRefundOption(const QString& TerminalInstID);

// The device instance of the workplace's driver manager with that id; nullptr when none.
std::shared_ptr<IDevice> DeviceByID(const QString& InstID);

// Texts of the receipts, exposed for the payment kinds that print the same lines.
QString FuelLine(const TOrderRec& Order);                    // "<full name> Колонка <n>"
QString VolumePriceLine(Currency Volume, Currency Price);    // "<volume> Х <price>"
QString RightAligned(const QString& Text, int LineLength);
QString CheckMoney(Currency Value);                          // two fixed decimals, regional separator
