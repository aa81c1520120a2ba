/*
 * Turns receipt, cash, report and session calls into lines of text and keeps the money totals that
 * belong to them. Every line goes through Print into both the current document and the running
 * tape; FinishDocument then numbers the document, journals it and hands it to the sink. A receipt
 * runs through OpenCheck, Registration, SetTotal and CloseCheck, and its sums reach the shift
 * totals only at the close. Cash documents, titled documents and reports cancel an open receipt
 * first. Options and SetOptions carry the state as Name=Value lines.
 */
#include "VirtualFRState.h"

#include "devices/EmulatorDeviceUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"

#include <QHash>
#include <limits>
#include <stdexcept>

using lovir::Currency;

namespace {

// Indexed by receipt kind 0..3. DptKindTexts must keep the same order, because CloseCheck books
// into m_dptAmount under the same number.
const char* const KindTexts[4] = {"ПРОДАЖА", "ПОКУПКА", "ПРОДАЖА ВОЗВРАТ", "ПОКУПКА ВОЗВРАТ"};
// Indexed by payment kind, as m_amount is. Kind 0 is cash, the one kind that gives change.
const char* const PayTexts[4] = {"Наличными: ", "Безнал 1: ", "Безнал 2: ", "Безнал 3: "};
const char* const DptKindTexts[4] = {"Продажа", "Покупка", "Продажа возврат", "Покупка возврат"};

// Quantity x price, rounded once to the regional number of currency decimals.
Currency LineSum(double Quantity, Currency Price)
{
    // The bound matches the four decimals a Currency holds. With two regional decimals, 1.25 x
    // 9.99 = 12.4875 becomes 12.49.
    return Currency::fromDouble(Quantity).timesRoundedTo(Price, qBound(0, lovir::FormatSettings::current().currencyDecimals, 4));
}

// Money in the option text: whole hundredths, halves away from zero.
qint64 ToHundredths(Currency c)
{
    // The raw value counts ten-thousandths: 12.35 is raw 123500 and is written as 1235.
    return c.roundedTo(2).raw() / 100;
}

// The reverse of ToHundredths: "1235" gives raw 123500. Text that is not a whole number, such as
// that of an absent key, counts as zero.
Currency FromHundredths(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return Currency();
    // Checked before the multiplication by 100, which would otherwise overflow the 64-bit raw
    // value.
    if (v > std::numeric_limits<qint64>::max() / 100 || v < std::numeric_limits<qint64>::min() / 100)
        throw std::overflow_error("money value out of range");
    return Currency::fromRaw(v * 100);
}

// The characters that would break the option text: the item separator, the quote itself, blanks
// and control characters such as line breaks.
bool NeedsQuotes(const QString& line)
{
    for (QChar c : line)
        if (c == QLatin1Char(' ') || c == QLatin1Char('^') || c == QLatin1Char('"') || c.unicode() < 32) return true;
    return false;
}

// Packs the lines into one option value that SetOptions splits again at "^". Inner quotes are
// doubled, so the line a "b" is stored as "a ""b""".
QString JoinLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) {
        if (NeedsQuotes(l)) {
            QString q = l;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << l;
        }
    }
    return out.join(QLatin1Char('^'));
}

} // namespace

// Fills the space between both parts up to LineWidth. Parts that are too long together are joined
// without a gap and not cut, so no figure is lost but the line gets wider.
QString TVirtualFRState::RightAligned(const QString& Left, const QString& Right)
{
    const int gap = LineWidth - int(Left.size()) - int(Right.size());
    return gap > 0 ? Left + QString(gap, QLatin1Char(' ')) + Right : Left + Right;
}

QString TVirtualFRState::Money(Currency Value)
{
    // Works on a copy, so the two decimals forced here do not leak into the regional settings that
    // LineSum rounds by.
    lovir::FormatSettings fs = lovir::FormatSettings::current();
    fs.currencyDecimals = 2;
    return fs.formatCurrency(Value);
}

void TVirtualFRState::Print(const QString& Line)
{
    // A tape item is one line: a text with line breaks becomes several items.
    QString t = Line;
    // The pair has to go first: replacing single returns before it would turn each "\r\n" into two
    // breaks and add an empty line.
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // An empty text still yields one empty item, which is how Print(QString()) makes a blank line.
    for (const QString& l : t.split(QLatin1Char('\n'))) {
        m_current << l;
        m_tape << l;
    }
}

void TVirtualFRState::PrintHeader(const QString& Title)
{
    Print(QString(LineWidth, QLatin1Char('-')));
    Print(QString());
    Print(QStringLiteral("          ООО \"ЛОВИР-ВЕСТАЙН\"           "));
    Print(QStringLiteral("           ДОБРО ПОЖАЛОВАТЬ!            "));
    Print(QStringLiteral("   ККМ 00012345     ИНН 123456789012    "));
    if (!Title.isEmpty()) Print(Title);
}

void TVirtualFRState::PrintFooter()
{
    const QDateTime now = lovir::Clock::now();
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    Print(QString());
    Print(RightAligned(fs.formatDate(now.date()), fs.formatTime(now.time())));
    Print(QStringLiteral("============== ЧЕК ЗАКРЫТ =============="));
}

void TVirtualFRState::PrintHeading(const QString& Heading)
{
    Print(QString(LineWidth, QLatin1Char(' ')));
    Print(Heading.leftJustified(LineWidth, QLatin1Char(' ')));
}

// Closes whatever lines have gathered in m_current, including those printed before the document
// began. Each call uses up a number, so cancelled receipts and cuts are counted too.
void TVirtualFRState::FinishDocument(int Kind, Currency Sum, Currency Quantity)
{
    const QStringList lines = m_current;
    m_current.clear();
    m_documents << lines;
    while (m_documents.size() > KeptDocuments) m_documents.removeFirst();
    m_journal << TJournalEntry{++m_lastNumber, Kind, Sum, Quantity};
    while (m_journal.size() > KeptDocuments) m_journal.removeFirst();
    // The sink runs last, when the document, its journal entry and the new number are in place, so
    // it can save a consistent state.
    if (m_sink) m_sink(lines);
}

// Finds only entries still in the journal, which FinishDocument trims to the last KeptDocuments.
bool TVirtualFRState::Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity) const
{
    return IDeviceJournal::Find(m_journal, Number, Kind, Sum, Quantity);
}

// Finished documents and the sink are left alone; numbering starts again from 1 unless SetOptions
// restores the last number.
void TVirtualFRState::Reset()
{
    m_sessionStarted = false;
    m_checkOpened = false;
    m_tape.clear();
    m_current.clear();
    m_checkKind = 0;
    m_payKind = -1;
    m_checkTotal = m_paid = Currency();
    m_dptCheck.fill(Currency());
    m_amount.fill(Currency());
    for (auto& d : m_dptAmount) d.fill(Currency());
    m_journal.clear();
    m_lastNumber = 0;
}

QString TVirtualFRState::Options() const
{
    QStringList l;
    auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
    l << QStringLiteral("SessionStarted=") + b(m_sessionStarted);
    l << QStringLiteral("CheckOpened=") + b(m_checkOpened);
    if (!m_tape.isEmpty()) l << QStringLiteral("Checks=") + JoinLines(m_tape);
    if (!m_current.isEmpty()) l << QStringLiteral("CurentCheck=") + JoinLines(m_current);
    for (int k = 0; k < 4; ++k) l << QStringLiteral("Amount%1=%2").arg(k).arg(ToHundredths(m_amount[k]));
    for (int d = 0; d < Departments; ++d)
        l << QStringLiteral("DptCheckAmount%1=%2").arg(d).arg(ToHundredths(m_dptCheck[d]));
    // The key names the kind first and the department index second, the reverse of the array:
    // DptAmount31 is kind 3 of department 2 on paper.
    for (int d = 0; d < Departments; ++d)
        for (int k = 0; k < 4; ++k)
            l << QStringLiteral("DptAmount%1%2=%3").arg(k).arg(d).arg(ToHundredths(m_dptAmount[d][k]));
    // An open receipt survives a restart whole.
    l << QStringLiteral("CheckKind=%1").arg(m_checkKind);
    l << QStringLiteral("PaymentKind=%1").arg(m_payKind);
    l << QStringLiteral("CheckAmount=%1").arg(ToHundredths(m_checkTotal));
    l << QStringLiteral("Paid=%1").arg(ToHundredths(m_paid));
    l << QStringLiteral("LastDocument=%1").arg(m_lastNumber);
    // An entry is number:kind:hundredths:quantity, so a receipt of 12.35 begins like 7:0:1235. No
    // field may contain a comma or colon, since SetOptions splits at both.
    QStringList journal;
    for (const TJournalEntry& e : m_journal)
        journal << QStringLiteral("%1:%2:%3:%4").arg(e.number).arg(e.kind).arg(ToHundredths(e.sum)).arg(e.quantity.toPlainString(3));
    if (!journal.isEmpty()) l << QStringLiteral("Journal=") + journal.join(QLatin1Char(','));
    return l.join(QStringLiteral("\r\n"));
}

// Reset comes first, so a null text leaves a fresh state and an absent key leaves its default.
void TVirtualFRState::SetOptions(const QString& Options)
{
    Reset();
    if (Options.isNull()) return;
    QHash<QString, QString> v;
    for (const QString& line : SplitOptionLines(Options)) {
        // Only the first "=" separates, so tape lines may contain more of them. A repeated name
        // keeps its last value.
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) v.insert(line.left(eq), line.mid(eq + 1));
    }
    m_sessionStarted = v.value(QStringLiteral("SessionStarted")) == QLatin1String("True");
    m_checkOpened = v.value(QStringLiteral("CheckOpened")) == QLatin1String("True");
    m_tape = SplitQuotedItems(v.value(QStringLiteral("Checks")), QLatin1Char('^'));
    m_current = SplitQuotedItems(v.value(QStringLiteral("CurentCheck")), QLatin1Char('^'));
    for (int k = 0; k < 4; ++k) m_amount[k] = FromHundredths(v.value(OptionKey(QLatin1String("Amount"), k)));
    for (int d = 0; d < Departments; ++d)
        m_dptCheck[d] = FromHundredths(v.value(OptionKey(QLatin1String("DptCheckAmount"), d)));
    for (int d = 0; d < Departments; ++d)
        for (int k = 0; k < 4; ++k)
            m_dptAmount[d][k] = FromHundredths(v.value(OptionKey(QLatin1String("DptAmount"), k, d)));
    bool ok = false;
    const int kind = v.value(QStringLiteral("CheckKind")).toInt(&ok);
    // CloseCheck uses this number as an array index without checking it again, so a value outside
    // 0..3 must not get in.
    m_checkKind = ok && kind >= 0 && kind <= 3 ? kind : 0;
    const int pay = v.value(QStringLiteral("PaymentKind")).toInt(&ok);
    // -1 means that no payment has been made yet.
    m_payKind = ok && pay >= -1 && pay <= 3 ? pay : -1;
    m_checkTotal = FromHundredths(v.value(QStringLiteral("CheckAmount")));
    m_paid = FromHundredths(v.value(QStringLiteral("Paid")));
    // Read before the journal, whose entries are accepted only up to this number.
    m_lastNumber = qMax(0, v.value(QStringLiteral("LastDocument")).toInt());
    // A damaged entry is left out: it only answers "not kept".
    for (const QString& e : v.value(QStringLiteral("Journal")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList f = e.split(QLatin1Char(':'));
        bool n = false, k = false;
        // value() gives an empty string for an absent field, so a short entry fails the test below
        // instead of reading past the list.
        const int number = f.value(0).toInt(&n), kind = f.value(1).toInt(&k);
        bool q = false;
        const Currency quantity = Currency::fromString(f.value(3), &q);
        if (f.size() == 4 && n && k && q && number > 0 && number <= m_lastNumber)
            m_journal << TJournalEntry{number, kind, FromHundredths(f.value(2)), quantity};
    }
}

// The cancelled receipt becomes a document of its own, but nothing is added to the shift totals.
// Returns 1 if no receipt is open.
int TVirtualFRState::CancelCheck()
{
    if (!m_checkOpened) return 1;
    m_checkOpened = false;
    Print(QString());
    Print(QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============"));
    Print(QString());
    // Cleared before FinishDocument, so that a state saved by the sink holds no remains of the
    // receipt.
    m_checkTotal = m_paid = Currency();
    m_dptCheck.fill(Currency());
    FinishDocument();
    return 0;
}

int TVirtualFRState::OpenCheck(int Kind)
{
    if (m_checkOpened) CancelCheck();
    if (Kind < 0 || Kind > 3) return 1;
    PrintHeader(QString());
    Print(QString::fromUtf8(KindTexts[Kind]));
    m_checkKind = Kind;
    m_payKind = -1;
    m_checkOpened = true;
    m_checkQuantity = Currency();
    m_checkTotal = m_paid = Currency();
    m_dptCheck.fill(Currency());
    return 0;
}

// Department counts from 1, the array from 0. A refused line returns 1 without printing or adding
// anything.
int TVirtualFRState::Registration(double Quantity, Currency Price, const QString& Name, int Department)
{
    if (!m_checkOpened || Department < 1 || Department > Departments) return 1;
    const Currency sum = LineSum(Quantity, Price);
    m_checkTotal += sum;
    m_checkQuantity += Currency::fromDouble(Quantity);
    m_dptCheck[Department - 1] += sum;
    // The name is cut to 35 characters to leave room for the department number on the same line.
    Print(RightAligned(Name.left(35), QString::number(Department)));
    QString left;
    // A quantity of exactly 1 prints the sum alone; 2 at 10.50 also prints quantity and price to
    // the left of 21.00.
    if (Quantity != 1.0)
        left = lovir::FormatSettings::current().formatFloat(Quantity, 2) + QStringLiteral(" X ") + Money(Price);
    Print(RightAligned(left, Money(sum)));
    return 0;
}

// Works with or without an open receipt; the text waits in m_current for the next finished
// document.
int TVirtualFRState::PrintString(const QString& Text)
{
    Print(Text);
    return 0;
}

// A receipt takes one payment kind. Repeated calls of that kind add up, 5.00 and 3.00 making 8.00;
// another kind returns 1 and changes nothing.
int TVirtualFRState::SetTotal(Currency Amount, int PaymentKind)
{
    if (m_payKind != -1 && m_payKind != PaymentKind) return 1;
    m_paid += Amount;
    m_payKind = PaymentKind;
    return 0;
}

int TVirtualFRState::CloseCheck(const QString& Text)
{
    if (!m_checkOpened) return 1;
    // Payments other than cash must match the total exactly.
    if (m_payKind != 0 && m_paid != m_checkTotal) return 1;
    // The payment kind is checked before anything is printed: a refused close leaves the
    // tape as it was.
    if (m_payKind < 0 || m_payKind > 3) return 1;
    Print(Text);
    Print(RightAligned(QStringLiteral("ИТОГ: "), Money(m_checkTotal)));
    Print(RightAligned(QString::fromUtf8(PayTexts[m_payKind]), Money(m_paid)));
    // Paying 10.00 for a total of 8.50 prints 1.50.
    if (m_payKind == 0) Print(RightAligned(QStringLiteral("Сдача: "), Money(m_paid - m_checkTotal)));
    // Sales and purchase returns bring money in, the other two kinds take it out: a sale of 100
    // and a sale return of 30 leave 70. The total is booked, not the amount handed over.
    if (m_checkKind == 0 || m_checkKind == 3)
        m_amount[m_payKind] += m_checkTotal;
    else
        m_amount[m_payKind] -= m_checkTotal;
    PrintFooter();
    // Booked before the document is handed on, so that what is saved with it is complete.
    const Currency total = m_checkTotal, quantity = m_checkQuantity;
    m_checkOpened = false;
    m_checkTotal = m_paid = Currency();
    // Unlike m_amount, these sums carry no sign, because each kind has its own cell.
    for (int d = 0; d < Departments; ++d) m_dptAmount[d][m_checkKind] += m_dptCheck[d];
    m_dptCheck.fill(Currency());
    FinishDocument(m_checkKind, total, quantity);
    return 0;
}

// The cut is a separate document with its own number, so PrintDocument yields two.
int TVirtualFRState::CutCheck()
{
    Print(QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---"));
    FinishDocument();
    return 0;
}

// Leaves the document unfinished: the title stays in m_current until a later call finishes it.
int TVirtualFRState::PrintDocumentTitle(const QString& Title)
{
    if (m_checkOpened) CancelCheck();
    PrintHeader(Title);
    return 0;
}

int TVirtualFRState::PrintDocument(const QString& Title, const QString& Text)
{
    const int r = PrintDocumentTitle(Title);
    if (r != 0) return r;
    Print(Text);
    FinishDocument();
    return CutCheck();
}

int TVirtualFRState::CashIncome(Currency Amount)
{
    CashDocument(QStringLiteral("Внесение:"), Amount);
    return 0;
}

int TVirtualFRState::CashOutcome(Currency Amount)
{
    CashDocument(QStringLiteral("Выплата: "), Amount);
    return 0;
}

void TVirtualFRState::CashDocument(const QString& Caption, Currency Amount)
{
    // The shift's totals do not change: the money is counted by the shift, not here.
    if (m_checkOpened) CancelCheck();
    PrintHeader(QString());
    Print(RightAligned(Caption, Money(Amount)));
    Print(QString());
    PrintFooter();
    FinishDocument();
}

// Kind 0 closes the shift and clears its totals, kind 1 only prints them. Other kinds return 1
// before an open receipt is touched.
int TVirtualFRState::PrintReport(int Kind)
{
    if (Kind != 0 && Kind != 1) return 1;
    if (m_checkOpened) CancelCheck();
    // Marks where the report begins, as m_current may already hold loose lines printed earlier.
    const int start = int(m_current.size());
    PrintHeader(Kind == 0 ? QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ") : QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"));
    PrintHeading(QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ:"));
    std::array<Currency, 4> sums{};
    for (int d = 0; d < Departments; ++d) {
        Print(QStringLiteral("     СЕКЦИЯ %1").arg(d + 1));
        for (int k = 0; k < 4; ++k) {
            Print(RightAligned(QString::fromUtf8(DptKindTexts[k]), Money(m_dptAmount[d][k])));
            sums[k] += m_dptAmount[d][k];
        }
    }
    PrintHeading(QStringLiteral("ИТОГ ПО СЕКЦИЯМ:"));
    for (int k = 0; k < 4; ++k) Print(RightAligned(QString::fromUtf8(DptKindTexts[k]), Money(sums[k])));
    PrintHeading(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ:"));
    for (int k = 0; k < 4; ++k) Print(RightAligned(QString::fromUtf8(PayTexts[k]), Money(m_amount[k])));
    Print(QString());
    const QDateTime now = lovir::Clock::now();
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    Print(RightAligned(fs.formatDate(now.date()), fs.formatTime(now.time())));
    Print(Kind == 0 ? QStringLiteral("************ СМЕНА ЗАКРЫТА *************") : QString(LineWidth, QLatin1Char('*')));
    // Clearing must follow the printing, which reads these totals, and precede FinishDocument, so
    // that the sink sees the shift closed.
    if (Kind == 0) {
        m_sessionStarted = false;
        m_checkTotal = Currency();
        m_amount.fill(Currency());
        for (auto& d : m_dptAmount) d.fill(Currency());
        // The tape starts over with this report as its first content; otherwise it would grow from
        // shift to shift.
        m_tape = m_current.mid(start);
    }
    // The journal marks the closing report with 10, apart from receipt kinds 0..3.
    FinishDocument(Kind == 0 ? 10 : -1);
    return 0;
}

int TVirtualFRState::OpenSession()
{
    // An already started shift is not refused; only the printed line differs.
    SessionDocument(m_sessionStarted ? QStringLiteral("Продолжение смены") : QStringLiteral("Открытие смены"));
    return 0;
}

int TVirtualFRState::RestoreSession()
{
    SessionDocument(QStringLiteral("Продолжение смены"));
    return 0;
}

void TVirtualFRState::SessionDocument(const QString& Line)
{
    PrintHeader(QString());
    Print(Line);
    PrintFooter();
    // Set before FinishDocument, so that the sink already sees the shift as started. The totals
    // stay as they are, which lets a resumed shift go on counting.
    m_sessionStarted = true;
    FinishDocument();
}
