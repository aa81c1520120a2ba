/*
 * Tests the fiscal registrar emulator at three levels: its state alone, as a device with its
 * receipt window and control panel, and saved to and restored from Instance.xml through the driver
 * manager. A receipt goes through OpenCheck, Registration, SetTotal and CloseCheck; refused steps
 * return 1. Complete documents go to a sink or a presenter, and the tests compare them line by
 * line with the tape and the totals. The presenter and the clock are shared by the whole process,
 * so tests that replace the presenter reset it when done.
 */
#include "DevicesTestUtil.h"

#include "devices/VirtualFR/VirtualFRUnit.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Win1251.h"
#include "tests/support/CoreFixture.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

Currency M(const char* text)
{
    // Amounts are written as text, so expected sums are exact decimals and never pass through a
    // double.
    return Currency::fromString(QString::fromLatin1(text));
}

QString Pad(const QString& left, int blanks, const QString& right)
{
    // The second argument is the number of blanks between the parts, not the width of the line.
    // Tests that expect a full line choose it so that all adds up to 40, as 10 + 22 + 8 in the
    // footer's date line.
    return left + QString(blanks, QLatin1Char(' ')) + right;
}

// Stands between thousands and hundreds in printed amounts. An ordinary blank in an expected line
// would not match.
const QChar Nbsp(0x00A0);

// Five lines open each complete document, so index 5 is the first line of its own content wherever
// a test reads at(5).
const QStringList Header = {
    QString(40, QLatin1Char('-')), QString(),
    QStringLiteral("          ООО \"ЛОВИР-ВЕСТАЙН\"           "),
    QStringLiteral("           ДОБРО ПОЖАЛОВАТЬ!            "),
    QStringLiteral("   ККМ 00012345     ИНН 123456789012    ")};

// The date and time are those of the fixed clock, set in the helpers below.
const QStringList Footer = {QString(), Pad(QStringLiteral("05.03.2026"), 22, QStringLiteral("14:07:09")),
                            QStringLiteral("============== ЧЕК ЗАКРЫТ ==============")};

// The registrar's state with its complete documents collected: no device, no window.
struct Registrar {
    TVirtualFRState fr;
    // Every document in the order it was completed. Unlike the state's own list, this one is not
    // limited in length.
    QList<QStringList> shown;
    Registrar()
    {
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        // The sink keeps a pointer to this object, so a Registrar has to stay where it was made
        // and must not be copied.
        fr.SetDocumentSink([this](const QStringList& lines) { shown << lines; });
    }
    // One receipt: kind, lines (quantity, price, department), payment.
    int receipt(int kind, const char* price, int department, const char* paid, int payKind = 0)
    {
        // The quantity is fixed at 1, so the price is also the receipt's total. The steps before
        // the close are checked here, and the caller gets the code of CloseCheck.
        EXPECT_EQ(fr.OpenCheck(kind), 0);
        EXPECT_EQ(fr.Registration(1, M(price), QStringLiteral("Товар"), department), 0);
        EXPECT_EQ(fr.SetTotal(M(paid), payKind), 0);
        return fr.CloseCheck(QString());
    }
};

} // namespace

TEST(VirtualFR, SaleReceiptLayout)
{
    Registrar r;
    ASSERT_EQ(r.fr.OpenCheck(0), 0);
    // 2.5 at 50 make 125.00; with the 1230.10 of the next line the total is 1355.10.
    ASSERT_EQ(r.fr.Registration(2.5, M("50"), QStringLiteral("АИ-95"), 1), 0);
    ASSERT_EQ(r.fr.Registration(1, M("1230.1"), QStringLiteral("Кофе очень вкусный и очень горячий с молоком"), 16), 0);
    EXPECT_EQ(r.fr.CheckTotal(), M("1355.1"));
    ASSERT_EQ(r.fr.SetTotal(M("1000"), 0), 0);
    ASSERT_EQ(r.fr.SetTotal(M("400"), 0), 0);   // the same kind adds up
    ASSERT_EQ(r.fr.CloseCheck(QStringLiteral("Спасибо за покупку!")), 0);
    ASSERT_EQ(r.shown.size(), 1);
    // A quantity other than 1 is printed as "2,50 X 50,00р." before the sum, while a quantity of 1
    // gives the sum alone. The long name is cut to 35 characters so that the department still fits
    // into 40. The text given to CloseCheck stands above the total. Change is 1000 + 400 - 1355.10
    // = 44.90.
    const QStringList expected = Header + QStringList{
        QStringLiteral("ПРОДАЖА"),
        Pad(QStringLiteral("АИ-95"), 34, QStringLiteral("1")),
        Pad(QStringLiteral("2,50 X 50,00р."), 18, QStringLiteral("125,00р.")),
        Pad(QStringLiteral("Кофе очень вкусный и очень горячий "), 3, QStringLiteral("16")),
        Pad(QString(), 30, QStringLiteral("1") + Nbsp + QStringLiteral("230,10р.")),
        QStringLiteral("Спасибо за покупку!"),
        Pad(QStringLiteral("ИТОГ: "), 24, QStringLiteral("1") + Nbsp + QStringLiteral("355,10р.")),
        Pad(QStringLiteral("Наличными: "), 19, QStringLiteral("1") + Nbsp + QStringLiteral("400,00р.")),
        Pad(QStringLiteral("Сдача: "), 26, QStringLiteral("44,90р."))} + Footer;
    EXPECT_EQ(r.shown.first(), expected);
    for (const QString& line : expected) EXPECT_LE(line.size(), 40) << line.toStdString();
    // Only one document was printed, so the tape and the document are the same.
    EXPECT_EQ(r.fr.Tape(), expected);
    EXPECT_FALSE(r.fr.CheckOpened());
    // The total takes what stays in the drawer, 1355.10, and not the 1400 handed over.
    EXPECT_EQ(r.fr.PaymentTotal(0), M("1355.1"));
    EXPECT_EQ(r.fr.DepartmentTotal(1, 0), M("125"));
    EXPECT_EQ(r.fr.DepartmentTotal(16, 0), M("1230.1"));
}

TEST(VirtualFR, EveryReceiptKindIsBooked)
{
    struct Case { int kind; const char* text; const char* cashTotal; };
    // Cash comes in with a sale and with the return of a purchase, and goes out with the other two
    // kinds, hence the signs.
    const Case cases[] = {{0, "ПРОДАЖА", "100"}, {1, "ПОКУПКА", "-100"}, {2, "ПРОДАЖА ВОЗВРАТ", "-100"}, {3, "ПОКУПКА ВОЗВРАТ", "100"}};
    for (const Case& c : cases) {
        // Each kind gets a new registrar, so its totals start from zero.
        Registrar r;
        ASSERT_EQ(r.receipt(c.kind, "100", 3, "100"), 0) << c.kind;
        EXPECT_EQ(r.shown.first().at(5), QString::fromUtf8(c.text));
        EXPECT_EQ(r.fr.PaymentTotal(0), M(c.cashTotal)) << c.kind;
        // Departments keep the four kinds apart and without a sign: the amount appears under its
        // own kind and the other three stay zero.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.fr.DepartmentTotal(3, k), k == c.kind ? M("100") : Currency()) << c.kind;
    }
    Registrar r;
    // Kinds run from 0 to 3; a refused opening leaves no receipt open.
    EXPECT_EQ(r.fr.OpenCheck(4), 1);
    EXPECT_FALSE(r.fr.CheckOpened());
}

TEST(VirtualFR, RefusedClosesLeaveTheTapeAlone)
{
    Registrar r;
    ASSERT_EQ(r.fr.OpenCheck(0), 0);
    ASSERT_EQ(r.fr.Registration(1, M("100"), QStringLiteral("Товар"), 1), 0);
    // Departments run from 1 to 16, so both neighbours of the range are refused.
    EXPECT_EQ(r.fr.Registration(1, M("1"), QStringLiteral("Товар"), 17), 1);
    EXPECT_EQ(r.fr.Registration(1, M("1"), QStringLiteral("Товар"), 0), 1);
    // A copy taken after the refused lines. Every refusal below must leave the tape equal to it,
    // closing texts included.
    const QStringList tape = r.fr.Tape();
    EXPECT_EQ(r.fr.CloseCheck(QStringLiteral("нет оплаты")), 1);   // no payment yet
    EXPECT_EQ(r.fr.SetTotal(M("50"), 1), 0);
    // The first payment fixes the kind for the whole receipt; more money is taken only in that
    // kind.
    EXPECT_EQ(r.fr.SetTotal(M("50"), 0), 1);                       // a second kind
    EXPECT_EQ(r.fr.CloseCheck(QStringLiteral("мало")), 1);          // non-cash must match exactly
    EXPECT_EQ(r.fr.Tape(), tape);
    EXPECT_TRUE(r.fr.CheckOpened());
    EXPECT_TRUE(r.shown.isEmpty());
    ASSERT_EQ(r.fr.CancelCheck(), 0);
    // A cancelled receipt is a document too: it is shown with the cancel line near its end in
    // place of the total and payment.
    EXPECT_EQ(r.shown.last().mid(r.shown.last().size() - 3),
              (QStringList{QString(), QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============"), QString()}));
    EXPECT_FALSE(r.fr.CheckOpened());
    // Neither the payment of 50 nor the line of 100 reaches the totals, which are booked only by a
    // successful close.
    EXPECT_EQ(r.fr.PaymentTotal(1), Currency());
    EXPECT_EQ(r.fr.DepartmentTotal(1, 0), Currency());
    // With no receipt open, cancelling, closing and registering are all refused.
    EXPECT_EQ(r.fr.CancelCheck(), 1);
    EXPECT_EQ(r.fr.CloseCheck(QString()), 1);
    EXPECT_EQ(r.fr.Registration(1, M("1"), QStringLiteral("Товар"), 1), 1);

    // Cash may be short: the change is negative. Non-cash that matches closes.
    ASSERT_EQ(r.receipt(0, "100", 1, "90"), 0);
    // 90 paid for 100 gives -10.00. Index 11 follows from the layout: five header lines, the kind,
    // two lines for the item, one for the closing text, which is kept even when empty, then the
    // total, the payment and the change.
    EXPECT_EQ(r.shown.last().at(11), Pad(QStringLiteral("Сдача: "), 25, QStringLiteral("-10,00р.")));
    ASSERT_EQ(r.receipt(0, "70", 2, "70", 3), 0);
    EXPECT_EQ(r.shown.last().at(10), Pad(QStringLiteral("Безнал 3: "), 23, QStringLiteral("70,00р.")));
    // Only this receipt was paid with kind 3, so its total is exactly 70.
    EXPECT_EQ(r.fr.PaymentTotal(3), M("70"));
    // An open receipt is cancelled by the next one.
    ASSERT_EQ(r.fr.OpenCheck(0), 0);
    // The opening itself succeeds. The unfinished sale is cancelled first and shown as a document,
    // then the purchase starts.
    ASSERT_EQ(r.fr.OpenCheck(1), 0);
    EXPECT_TRUE(r.shown.last().contains(QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============")));
    EXPECT_EQ(r.fr.CheckKind(), 1);
}

TEST(VirtualFR, CloseWithoutAKnownPaymentPrintsNothing)
{
    // Both pass the amount check (paid equals the total) and fail on the payment kind alone.
    struct Case { const char* price; int payKind; };
    // The first case registers and pays nothing, so total and payment are both zero and no kind
    // has been chosen; its -1 only marks the failure message. The second pays in full with kind 5,
    // which SetTotal accepts and only the close refuses.
    const Case cases[] = {{nullptr, -1}, {"100", 5}};
    for (const Case& c : cases) {
        Registrar r;
        ASSERT_EQ(r.fr.OpenCheck(0), 0);
        if (c.price) {
            ASSERT_EQ(r.fr.Registration(1, M(c.price), QStringLiteral("Товар"), 1), 0);
            ASSERT_EQ(r.fr.SetTotal(M(c.price), c.payKind), 0);
        }
        // The closing text must not be printed before the payment kind has been checked, or a
        // refused close would leave it on the tape.
        const QStringList tape = r.fr.Tape();
        EXPECT_EQ(r.fr.CloseCheck(QStringLiteral("текст")), 1) << c.payKind;
        EXPECT_EQ(r.fr.Tape(), tape) << c.payKind;
        // The receipt stays open after the refusal, so it can still be cancelled.
        EXPECT_TRUE(r.fr.CheckOpened());
        EXPECT_TRUE(r.shown.isEmpty());
        for (int k = 0; k < 4; ++k) EXPECT_EQ(r.fr.PaymentTotal(k), Currency());
    }
}

TEST(VirtualFR, DocumentsCutsDepositsAndPayouts)
{
    Registrar r;
    ASSERT_EQ(r.fr.PrintDocument(QStringLiteral("ОТЧЕТ ЗА СМЕНУ"), QStringLiteral("строка 1\r\nстрока 2")), 0);
    // One call gives two documents: the text under the header and then the cut line, which has no
    // header.
    ASSERT_EQ(r.shown.size(), 2);
    // The body is split at CR LF, so each printed line is an entry of its own.
    EXPECT_EQ(r.shown.at(0), Header + (QStringList{QStringLiteral("ОТЧЕТ ЗА СМЕНУ"), QStringLiteral("строка 1"), QStringLiteral("строка 2")}));
    EXPECT_EQ(r.shown.at(1), QStringList{QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---")});
    // An entry with a line break inside would show as two lines in the window while counting as
    // one on the tape.
    for (const QString& l : r.fr.Tape()) EXPECT_FALSE(l.contains(QLatin1Char('\n')) || l.contains(QLatin1Char('\r')));

    ASSERT_EQ(r.fr.CashIncome(M("1500.5")), 0);
    // A deposit has the header and footer of a receipt, with one line for the amount and an empty
    // line between.
    EXPECT_EQ(r.shown.last(), Header + (QStringList{Pad(QStringLiteral("Внесение:"), 21, QStringLiteral("1") + Nbsp + QStringLiteral("500,50р.")), QString()}) + Footer);
    ASSERT_EQ(r.fr.CashOutcome(M("200")), 0);
    EXPECT_EQ(r.shown.last().at(5), Pad(QStringLiteral("Выплата: "), 23, QStringLiteral("200,00р.")));
    // Deposits and payouts are printed but not booked: 1500.50 in and 200 out leave the cash total
    // at zero, as it counts receipts only.
    EXPECT_EQ(r.fr.PaymentTotal(0), Currency());

    // Title and text are held back until the cut and then come out as one document, with the cut
    // line as its last line.
    ASSERT_EQ(r.fr.PrintDocumentTitle(QStringLiteral("Заголовок")), 0);
    ASSERT_EQ(r.fr.PrintString(QStringLiteral("текст")), 0);
    ASSERT_EQ(r.fr.CutCheck(), 0);
    EXPECT_EQ(r.shown.last(), Header + (QStringList{QStringLiteral("Заголовок"), QStringLiteral("текст"),
                                                           QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---")}));
    // Few enough documents were printed here that the state's own list has dropped none.
    EXPECT_EQ(r.fr.Documents(), r.shown);
}

// A report longer than the window is walked by the keys though the tape is read-only.
TEST(VirtualFR, ReceiptWindowGoesToTheTapesEndByCtrlEnd)
{
    auto fr = std::make_shared<TVirtualFRSetupFrame>(nullptr);
    Responder r;
    // The starting values would fail the checks below, so the test cannot pass if the window never
    // opens.
    int top = -1, end = -1, max = 0;
    bool atEnd = false, lastShown = false;
    // Runs while PrintReport is inside the modal window. Values are only collected here and
    // checked after the call has returned; other widgets are answered with 0.
    r.modal([&](QWidget* w) {
        auto* f = qobject_cast<TCurentCheckFrm*>(w);
        if (!f) return 0;
        QScrollBar* bar = f->Memo()->verticalScrollBar();
        top = bar->value();
        QTest::keyClick(f->Memo(), Qt::Key_End, Qt::ControlModifier);
        end = bar->value();
        max = bar->maximum();
        atEnd = f->Memo()->textCursor().atEnd();
        lastShown = f->Memo()->viewport()->rect().contains(f->Memo()->cursorRect());
        // Escape closes the window. Without it PrintReport would not return.
        QTest::keyClick(f->Memo(), Qt::Key_Escape);
        return f->result();
    });
    ASSERT_EQ(fr->PrintReport(1), 0);
    EXPECT_GT(max, 0) << "the report is longer than the window";
    EXPECT_EQ(top, 0);
    // The bar need not stand at its very maximum. The next two checks prove the point: the cursor
    // is at the end of the text and inside the visible part.
    EXPECT_GT(end, max / 2);
    EXPECT_TRUE(atEnd);
    EXPECT_TRUE(lastShown) << "the tape's last line is shown";
}

TEST(VirtualFR, ShiftAndDailyReports)
{
    Registrar r;
    EXPECT_FALSE(r.fr.SessionStarted());
    ASSERT_EQ(r.fr.OpenSession(), 0);
    EXPECT_EQ(r.shown.last(), Header + QStringList{QStringLiteral("Открытие смены")} + Footer);
    EXPECT_TRUE(r.fr.SessionStarted());
    // Opening a shift that is already open is no error. It prints a continuation, just as
    // RestoreSession does.
    ASSERT_EQ(r.fr.OpenSession(), 0);
    EXPECT_EQ(r.shown.last().at(5), QStringLiteral("Продолжение смены"));
    ASSERT_EQ(r.fr.RestoreSession(), 0);
    EXPECT_EQ(r.shown.last().at(5), QStringLiteral("Продолжение смены"));

    // Cash ends at 1000 - 250 = 750. The third receipt is paid with kind 2 and adds 99.99 to
    // department 16.
    ASSERT_EQ(r.receipt(0, "1000", 3, "1000"), 0);
    ASSERT_EQ(r.receipt(2, "250", 3, "250"), 0);
    ASSERT_EQ(r.receipt(0, "99.99", 16, "99.99", 2), 0);

    // Taken before the unknown report numbers, to show that these print nothing and leave the tape
    // alone.
    const int docs = int(r.shown.size());
    const QStringList tape = r.fr.Tape();
    EXPECT_EQ(r.fr.PrintReport(2), 1);
    EXPECT_EQ(r.fr.PrintReport(7), 1);
    EXPECT_EQ(r.shown.size(), docs);
    EXPECT_EQ(r.fr.Tape(), tape);

    ASSERT_EQ(r.fr.PrintReport(1), 0);
    const QStringList x = r.shown.last();
    EXPECT_EQ(x.at(5), QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"));
    // Separator lines in the report are 40 blanks and not an empty string, so they compare unequal
    // to QString().
    EXPECT_EQ(x.at(6), QString(40, QLatin1Char(' ')));
    EXPECT_EQ(x.at(7), Pad(QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ:"), 23, QString()));
    const int s3 = int(x.indexOf(QStringLiteral("     СЕКЦИЯ 3")));
    // indexOf gives -1 for a missing line; the guard stops the test before such a value is used as
    // an index.
    ASSERT_GT(s3, 0);
    // Each section's heading is followed by its four receipt kinds in order of their numbers: the
    // sale at +1, the return of a sale at +3.
    EXPECT_EQ(x.at(s3 + 1), Pad(QStringLiteral("Продажа"), 23, QStringLiteral("1") + Nbsp + QStringLiteral("000,00р.")));
    EXPECT_EQ(x.at(s3 + 3), Pad(QStringLiteral("Продажа возврат"), 17, QStringLiteral("250,00р.")));
    EXPECT_TRUE(x.contains(QStringLiteral("     СЕКЦИЯ 16")));
    const int total = int(x.indexOf(Pad(QStringLiteral("ИТОГ ПО СЕКЦИЯМ:"), 24, QString())));
    ASSERT_GT(total, 0);
    EXPECT_EQ(x.at(total - 1), QString(40, QLatin1Char(' ')));
    // Sales of all sections, 1000.00 + 99.99. The return of 250 is not taken off here, as the
    // kinds are summed apart.
    EXPECT_EQ(x.at(total + 1), Pad(QStringLiteral("Продажа"), 23, QStringLiteral("1") + Nbsp + QStringLiteral("099,99р.")));
    const int daily = int(x.indexOf(Pad(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ:"), 25, QString())));
    ASSERT_GT(daily, 0);
    // Payments follow by kind: cash at +1 and kind 2 at +3. This is where the return does lower
    // the cash to 750.
    EXPECT_EQ(x.at(daily + 1), Pad(QStringLiteral("Наличными: "), 21, QStringLiteral("750,00р.")));
    EXPECT_EQ(x.at(daily + 3), Pad(QStringLiteral("Безнал 2: "), 23, QStringLiteral("99,99р.")));
    EXPECT_EQ(x.mid(x.size() - 3), (QStringList{QString(), Footer.at(1), QString(40, QLatin1Char('*'))}));
    // The report without clearing leaves totals and shift as they were; it is only added to the
    // end of the tape.
    EXPECT_EQ(r.fr.PaymentTotal(0), M("750"));
    EXPECT_TRUE(r.fr.SessionStarted());
    EXPECT_EQ(r.fr.Tape().mid(r.fr.Tape().size() - x.size()), x);

    ASSERT_EQ(r.fr.PrintReport(0), 0);
    const QStringList z = r.shown.last();
    EXPECT_EQ(z.at(5), QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"));
    EXPECT_EQ(z.last(), QStringLiteral("************ СМЕНА ЗАКРЫТА *************"));
    // Both reports have the same layout, so the index found in the first one holds for the second.
    EXPECT_EQ(z.at(s3 + 1), x.at(s3 + 1));
    // The report with clearing starts the paper anew: afterwards the tape holds nothing but this
    // report.
    EXPECT_EQ(r.fr.Tape(), z);
    EXPECT_FALSE(r.fr.SessionStarted());
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.fr.PaymentTotal(k), Currency());
    EXPECT_EQ(r.fr.DepartmentTotal(3, 0), Currency());
    // A second Z report counts nothing twice.
    ASSERT_EQ(r.fr.PrintReport(0), 0);
    // The sums are now zero, yet the line stands at the same index, because sections are listed
    // whether or not they sold anything.
    EXPECT_EQ(r.shown.last().at(daily + 1), Pad(QStringLiteral("Наличными: "), 23, QStringLiteral("0,00р.")));
}

TEST(VirtualFR, OptionsRestoreTheWholeState)
{
    Registrar r;
    r.fr.OpenSession();
    ASSERT_EQ(r.receipt(0, "12.34", 5, "20"), 0);
    // The line holds "^", a blank and quotes, the characters that the tape's text format uses
    // itself.
    r.fr.PrintString(QStringLiteral("a^b \"c\""));
    // This receipt is left open with its payment taken, so that the state of an unfinished receipt
    // is part of the options too.
    ASSERT_EQ(r.fr.OpenCheck(2), 0);
    ASSERT_EQ(r.fr.Registration(3, M("10.5"), QStringLiteral("Вода"), 7), 0);
    ASSERT_EQ(r.fr.SetTotal(M("31.5"), 1), 0);
    const QString text = r.fr.Options();
    EXPECT_TRUE(text.startsWith(QStringLiteral("SessionStarted=True\r\nCheckOpened=True\r\nChecks=")));
    // Totals are written in hundredths, 12.34 as 1234. The 20 handed over does not count, only the
    // sum of the receipt.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nAmount0=1234\r\n")));
    // The open receipt's sums are numbered by department from 0: department 7 is index 6, with 3 x
    // 10.50 = 31.50.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nDptCheckAmount6=3150\r\n")));
    // The first digit is the receipt kind and the rest the department counted from 0, so "04" is
    // sales of department 5.
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nDptAmount04=1234\r\n")));
    // Tape lines stand between "^" signs, and a line with special characters is quoted with its
    // inner quotes doubled. That is how the "^" inside it is told from a separator.
    EXPECT_TRUE(text.contains(QStringLiteral("^\"a^b \"\"c\"\"\"^")));

    TVirtualFRState copy;
    copy.SetOptions(text);
    // Comparing the rewritten text covers every saved field at once; the checks below then name
    // the important ones.
    EXPECT_EQ(copy.Options(), text);
    EXPECT_EQ(copy.Tape(), r.fr.Tape());
    EXPECT_TRUE(copy.CheckOpened());
    EXPECT_TRUE(copy.SessionStarted());
    EXPECT_EQ(copy.CheckKind(), 2);
    EXPECT_EQ(copy.PaymentKind(), 1);
    EXPECT_EQ(copy.CheckTotal(), M("31.5"));
    EXPECT_EQ(copy.Paid(), M("31.5"));
    EXPECT_EQ(copy.CloseCheck(QString()), 0);   // the restored receipt closes as it would have
    // The open receipt was the return of a sale, so closing it takes 31.50 from kind 1, while the
    // department sum stays positive.
    EXPECT_EQ(copy.PaymentTotal(1), M("-31.5"));
    EXPECT_EQ(copy.DepartmentTotal(7, 2), M("31.5"));

    // Totals beyond 32-bit hundredths read back unchanged; bad values are 0.
    TVirtualFRState big;
    big.SetOptions(QStringLiteral("SessionStarted=yes\r\nAmount0=300000000000\r\nAmount1=x\r\nDptAmount315=-4294967296"));
    EXPECT_EQ(big.PaymentTotal(0), M("3000000000"));
    EXPECT_EQ(big.PaymentTotal(1), Currency());
    // "315" reads as kind 3, department index 15, that is department 16. The value is exactly the
    // one that 32 bits would turn into 0.
    EXPECT_EQ(big.DepartmentTotal(16, 3), M("-42949672.96"));
    // Only "True" was seen to mean an open shift; "yes" is read as closed and not as an error.
    EXPECT_FALSE(big.SessionStarted());
    EXPECT_TRUE(big.Options().contains(QStringLiteral("Amount0=300000000000\r\n")));
    // An empty text resets everything. Values from earlier options must not survive it.
    big.SetOptions(QString());
    EXPECT_EQ(big.PaymentTotal(0), Currency());
}

TEST(VirtualFR, LineSumsRoundOnceHalfAwayFromZero)
{
    struct Case { double quantity; const char* price; const char* sum; };
    // Half a hundredth goes away from zero on both sides: 0.025 becomes 0.03 and -0.005 becomes
    // -0.01. The exact product is rounded a single time; a price of 0.0049 is too small to reach
    // even half a hundredth.
    const Case cases[] = {
        {1.005, "1", "1.01"},           // 1.005 has no binary value: a double rounds it down
        {0.5, "0.01", "0.01"},
        {2.5, "0.01", "0.03"},
        {-0.5, "0.01", "-0.01"},
        {33.333, "45.67", "1522.32"},   // 1522.31811
        {2.004, "2.5", "5.01"},         // 5.01 exactly
        {1, "0.0049", "0"},
    };
    for (const Case& c : cases) {
        // The quantity identifies the failing case, since the checks below are the same for all.
        SCOPED_TRACE(c.quantity);
        Registrar r;
        ASSERT_EQ(r.fr.OpenCheck(0), 0);
        ASSERT_EQ(r.fr.Registration(c.quantity, M(c.price), QStringLiteral("АИ-95"), 1), 0);
        EXPECT_EQ(r.fr.CheckTotal(), M(c.sum));
    }
}

TEST(VirtualFR, OnlyTheLatestDocumentsAreKept)
{
    Registrar r;
    // Three times the limit, so that old documents must have been dropped by the end.
    const int printed = 3 * TVirtualFRState::KeptDocuments;
    for (int i = 0; i < printed; ++i) ASSERT_EQ(r.fr.PrintDocument(QStringLiteral("Документ %1").arg(i), QString()), 0);
    ASSERT_EQ(r.shown.size(), 2 * printed);   // each document and its cut
    EXPECT_EQ(r.fr.Documents().size(), TVirtualFRState::KeptDocuments);
    // What is kept is the tail of everything shown, in the same order. Cut lines count as
    // documents of their own.
    EXPECT_EQ(r.fr.Documents(), r.shown.mid(r.shown.size() - TVirtualFRState::KeptDocuments));
    // The tape is the shift's paper: it keeps every line until the report with clearing.
    EXPECT_EQ(r.fr.Tape().count(QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---")), printed);
}

// The registrar as a device, its documents handed to the test instead of the window.
struct Device {
    std::shared_ptr<TVirtualFRSetupFrame> fr = std::make_shared<TVirtualFRSetupFrame>(nullptr);
    // Pairs of window caption and document lines, as the receipt window would have received them.
    QList<QPair<QString, QStringList>> shown;
    Device()
    {
        Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        fr->SetDeviceName(QStringLiteral("ФР-эмулятор"));
        // Empty options put the registrar into its starting state: shift closed, totals zero, tape
        // empty.
        fr->SetOptions(QString());
        // A presenter replaces the modal window, so printing returns at once. It holds a pointer
        // to this object.
        TVirtualFRSetupFrame::SetDocumentPresenter([this](const QString& caption, const QStringList& lines) {
            shown << qMakePair(caption, lines);
        });
    }
    // The static presenter would go on pointing to this object after its end, so it has to be
    // removed here.
    ~Device() { TVirtualFRSetupFrame::SetDocumentPresenter(nullptr); }
};

// A registrar made by the driver manager, so that its steps are saved to Instance.xml.
std::shared_ptr<TVirtualFRSetupFrame> Instance(ManagerScope& m)
{
    // Gives null when the driver manager made nothing or something of another type; callers check
    // for that before use.
    return std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
        m.manager->CreateNewInstance(FRDriver, QStringLiteral("ФР"), QString(), QString()));
}

TEST(VirtualFR, DeviceAnswersFromItsState)
{
    Device d;
    EXPECT_TRUE(d.fr->SessionClosed());
    ASSERT_EQ(d.fr->OpenSession(1, QStringLiteral("admin"), QStringLiteral("123")), 0);
    // The presenter gets the device's name as caption, the text that would be the window's title.
    EXPECT_EQ(d.shown.last().first, QStringLiteral("ФР-эмулятор"));
    EXPECT_EQ(d.shown.last().second.at(5), QStringLiteral("Открытие смены"));
    EXPECT_FALSE(d.fr->SessionClosed());
    ASSERT_EQ(d.fr->OpenSession(1, QString(), QString()), 0);
    EXPECT_EQ(d.shown.last().second.at(5), QStringLiteral("Продолжение смены"));
    ASSERT_EQ(d.fr->OpenCheck(0, 0), 0);
    ASSERT_EQ(d.fr->Registration(2, M("10"), QStringLiteral("Товар"), 3), 0);
    // Refusals come through the device with the same code as from the state, and the open receipt
    // stays usable.
    EXPECT_EQ(d.fr->Registration(1, M("10"), QStringLiteral("Товар"), 17), 1);
    ASSERT_EQ(d.fr->SetTotal(M("20"), 1), 0);
    EXPECT_EQ(d.fr->SetTotal(M("20"), 0), 1);
    ASSERT_EQ(d.fr->CloseCheck(QString()), 0);
    EXPECT_EQ(d.fr->PaymentTotal(1), M("20"));
    EXPECT_EQ(d.fr->DepartmentTotal(3, 0), M("20"));
    // An unknown report number is refused here as well; only 0 and 1 have names.
    EXPECT_EQ(d.fr->PrintSessionReport(7), 1);
    EXPECT_EQ(d.fr->ReportName(0), QStringLiteral("Z-отчет"));
    EXPECT_EQ(d.fr->ReportName(1), QStringLiteral("X-отчет"));
    EXPECT_EQ(d.fr->ReportName(2), QString());
    ASSERT_EQ(d.fr->CloseSession(), 0);
    EXPECT_TRUE(d.fr->SessionClosed());
    // CloseSession prints the report with clearing, so the tape consists of that document alone.
    EXPECT_EQ(d.fr->Tape(), d.shown.last().second);
    EXPECT_EQ(d.fr->Documents().size(), d.shown.size());
    EXPECT_EQ(d.fr->LineLength(0), 40);
    EXPECT_EQ(d.fr->LineLength(1), 40);
    QDateTime now;
    EXPECT_EQ(d.fr->GetDate(now), 0);
    // The clock is fixed, so the two readings can be compared exactly.
    EXPECT_EQ(now, Clock::now());
    EXPECT_EQ(d.fr->Beep(), 0);
    EXPECT_EQ(d.fr->Reserved15(), 2);
    EXPECT_EQ(d.fr->CashNumber(), 1);
}

TEST(VirtualFR, StateIsSavedAfterEveryBookedDocument)
{
    CoreFixture core;
    // Documents are swallowed: the real window is modal and would stop the test.
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    QString id;
    {
        ManagerScope m;
        auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            m.manager->CreateNewInstance(FRDriver, QStringLiteral("ФР"), QString(), QString()));
        ASSERT_TRUE(fr);
        // The id is what finds the same registrar again after the reload, when the old object is
        // gone.
        id = fr->InstanceID();
        fr->OpenSession(1, QString(), QString());
        fr->OpenCheck(0, 0);
        fr->Registration(1, M("500"), QStringLiteral("Товар"), 2);
        fr->SetTotal(M("500"), 0);
        fr->CloseCheck(QString());
        // A second receipt is begun and paid but not closed, so that a crash in the middle of a
        // sale is covered as well.
        fr->OpenCheck(0, 0);
        fr->Registration(2, M("10"), QStringLiteral("Товар"), 4);
        fr->SetTotal(M("20"), 3);
        // No SaveInstance at exit: as if the program had crashed here.
        m.manager->FreeAllInstances();
    }
    // A new manager that knows only what the file holds.
    ManagerScope m;
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(m.manager->InstanceByID(id));
    ASSERT_TRUE(fr);
    EXPECT_FALSE(fr->SessionClosed());
    EXPECT_EQ(fr->PaymentTotal(0), M("500"));
    EXPECT_TRUE(fr->CheckOpened());
    // 2 at 10 from the unfinished receipt, with its payment kind, besides the 500 already booked
    // from the first one.
    EXPECT_EQ(fr->CheckTotal(), M("20"));
    EXPECT_EQ(fr->PaymentKind(), 3);
    // Closes the shift although a receipt is still open.
    ASSERT_EQ(fr->CloseSession(), 0);
    // A third load proves that the closing was saved too: the shift is closed, the totals are zero
    // and the unfinished receipt is gone.
    ManagerScope again;
    ASSERT_EQ(again.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    auto after = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(again.manager->InstanceByID(id));
    EXPECT_TRUE(after->SessionClosed());
    EXPECT_EQ(after->PaymentTotal(0), Currency());
    EXPECT_FALSE(after->CheckOpened());
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}

TEST(VirtualFR, StateIsSavedBeforeTheDocumentIsShown)
{
    // The operator may leave the receipt window open; what it shows is on disk already.
    CoreFixture core;
    QList<QString> onDisk;
    TVirtualFRSetupFrame::SetDocumentPresenter([&](const QString&, const QStringList&) {
        // Reads the file at the very moment a document is handed over, so each entry is the saved
        // state belonging to that document. Instance.xml is written in Windows-1251.
        onDisk << lovir::FromWin1251(core.dir().readFile(QStringLiteral("Instance.xml")));
    });
    ManagerScope m;
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
        m.manager->CreateNewInstance(FRDriver, QStringLiteral("ФР"), QString(), QString()));
    ASSERT_TRUE(fr);
    fr->OpenSession(1, QString(), QString());
    fr->OpenCheck(0, 0);
    fr->Registration(1, M("500"), QStringLiteral("Товар"), 2);
    fr->SetTotal(M("500"), 0);
    fr->CloseCheck(QString());
    // Opened and cancelled at once, which still makes a document.
    fr->OpenCheck(1, 0);
    fr->CancelCheck();
    fr->PrintReport(0);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
    // One entry for each document: the opening of the shift, the closed receipt, the cancelled one
    // and the report with clearing.
    ASSERT_EQ(onDisk.size(), 4);
    EXPECT_TRUE(onDisk.at(0).contains(QStringLiteral("SessionStarted=True")));
    EXPECT_TRUE(onDisk.at(1).contains(QStringLiteral("CheckOpened=False")));
    // 500 rubles in hundredths, under cash. In the next key "01" is a sale in department 2,
    // counted from 0.
    EXPECT_TRUE(onDisk.at(1).contains(QStringLiteral("Amount0=50000")));
    EXPECT_TRUE(onDisk.at(1).contains(QStringLiteral("DptAmount01=50000")));
    // The closed receipt's own lines have left the saved state. If they were still there, a
    // restart at this moment would bring back a receipt that is already booked.
    EXPECT_FALSE(onDisk.at(1).contains(QStringLiteral("CurentCheck=")));
    EXPECT_TRUE(onDisk.at(2).contains(QStringLiteral("CheckOpened=False")));
    EXPECT_TRUE(onDisk.at(3).contains(QStringLiteral("SessionStarted=False")));
    // The cleared totals are on disk before the report is seen, so a crash with its window open
    // cannot count the shift twice.
    EXPECT_TRUE(onDisk.at(3).contains(QStringLiteral("Amount0=0")));
}

TEST(VirtualFR, ControlPanelShowsTheTape)
{
    Device r;
    // The panel interfaces are reached by casting from IDevice, so the test sees the registrar
    // through its interfaces alone.
    auto dev = std::static_pointer_cast<IDevice>(r.fr);
    auto panel = std::dynamic_pointer_cast<IControlPanel>(dev);
    auto group = std::dynamic_pointer_cast<IControlPanelGroup>(dev);
    ASSERT_TRUE(panel && group);
    EXPECT_TRUE(group->Init());
    EXPECT_TRUE(group->ScanActivity());
    EXPECT_EQ(dev->Init(), 0);
    EXPECT_TRUE(dev->Connected());
    // The device cannot be locked and takes no callback. The calls answer with -1 and false, and
    // printing below works regardless.
    EXPECT_EQ(dev->Lock(), -1);
    EXPECT_EQ(dev->Unlock(), -1);
    EXPECT_FALSE(dev->SetCallBack([](std::shared_ptr<IDevice>) {}));
    EXPECT_EQ(panel->GetCaption(), QStringLiteral("ФР-эмулятор"));
    r.fr->OpenCheck(0, 0);
    r.fr->Registration(1, M("10"), QStringLiteral("Товар"), 1);
    r.fr->SetTotal(M("10"), 0);
    r.fr->CloseCheck(QString());
    QWidget host;
    panel->SetParent(&host);
    auto* memo = r.fr->ControlFrame()->Memo();
    EXPECT_EQ(r.fr->ControlFrame()->parentWidget(), &host);
    // The memo shows the whole tape and not only the last document.
    EXPECT_EQ(memo->toPlainText(), r.fr->Tape().join(QLatin1Char('\n')));
    panel->SetParent(nullptr);
    // Printed while the panel has no parent. Attaching it again must bring the new lines into the
    // memo, whose end is then the report's row of 40 asterisks.
    r.fr->PrintReport(1);
    panel->SetParent(&host);
    EXPECT_TRUE(memo->toPlainText().endsWith(QString(40, QLatin1Char('*'))));
    // The host is a local that deletes its children, so the device's panel has to leave it before
    // the test ends.
    panel->SetParent(nullptr);
    EXPECT_EQ(r.fr->ControlFrame()->parentWidget(), nullptr);
}

TEST(VirtualFR, ReceiptWindowShowsTheDocumentModally)
{
    Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    // No presenter is set here, so the registrar uses its real window.
    auto fr = std::make_shared<TVirtualFRSetupFrame>(nullptr);
    fr->SetDeviceName(QStringLiteral("ФР окно"));
    Responder r;
    QString seen, title;
    bool visible = false;
    // Called while the window is open. It notes what the operator would see and closes the window
    // by Escape, which lets CashIncome return.
    r.modal([&](QWidget* w) {
        auto* f = qobject_cast<TCurentCheckFrm*>(w);
        if (!f) return 0;
        visible = f->isVisible();
        seen = f->Memo()->toPlainText();
        title = f->windowTitle();
        QTest::keyClick(f->Memo(), Qt::Key_Escape);
        return f->result();
    });
    ASSERT_EQ(fr->CashIncome(M("5")), 0);
    // Checked after the call: false would mean that the window was never shown or never offered to
    // the callback.
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, QStringLiteral("ФР окно"));
    EXPECT_EQ(seen, fr->Documents().last().join(QLatin1Char('\n')));
    // The window is hidden and not destroyed after use, so it can be asked for its state here and
    // used for the next document.
    EXPECT_FALSE(fr->CheckWindow()->isVisible());
    EXPECT_EQ(fr->CheckWindow()->size(), QSize(362, 452));
}

TEST(VirtualFR, DocumentPrintedWhileTheWindowIsOpenIsAppended)
{
    auto fr = std::make_shared<TVirtualFRSetupFrame>(nullptr);
    Responder r;
    // Counts the receipt windows offered to the callback: a document that opened a window of its
    // own would make it 2.
    int windows = 0;
    QString seen;
    r.modal([&](QWidget* w) {
        auto* f = qobject_cast<TCurentCheckFrm*>(w);
        if (!f) return 0;
        if (++windows == 1) fr->CutCheck(0);   // printed while the first document is on screen
        // Read after the second document was printed, so the text must already hold both.
        seen = f->Memo()->toPlainText();
        f->accept();
        return 1;
    });
    ASSERT_EQ(fr->CashOutcome(M("7")), 0);
    EXPECT_EQ(windows, 1);
    // The first document is still whole at the top, and the cut line follows on a line of its own.
    // Nothing was replaced.
    EXPECT_TRUE(seen.startsWith(fr->Documents().at(0).join(QLatin1Char('\n'))));
    EXPECT_TRUE(seen.endsWith(QStringLiteral("\n--- О Т Р Е З К А ---- О Т Р Е З К А ---")));
}

namespace {

int SaveRows(CoreFixture& core)
{
    // Counts the journal rows that mention SaveInstance, whether the save was asked for by the
    // operator or by a step of the registrar.
    return core.scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventString" LIKE '%SaveInstance%')")).toInt();
}

} // namespace

TEST(VirtualFR, FuelSaleIsSavedWithoutJournalRows)
{
    CoreFixture core;
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    ManagerScope m;
    auto fr = Instance(m);
    ASSERT_TRUE(fr);
    // Every step from here to the close saves the state, and none of these saves may leave a row
    // in the journal.
    fr->OpenSession(1, QString(), QString());
    ASSERT_EQ(fr->OpenCheck(0, 0), 0);
    ASSERT_EQ(fr->Registration(25.37, M("52.3"), QStringLiteral("АИ-95"), 1), 0);
    ASSERT_EQ(fr->SetTotal(M("1500"), 0), 0);
    ASSERT_EQ(fr->CloseCheck(QString()), 0);
    EXPECT_EQ(SaveRows(core), 0);
    // Saved all the same: the sale is on disk.
    EXPECT_TRUE(FromWin1251(core.dir().readFile(QStringLiteral("Instance.xml"))).contains(QStringLiteral("Amount0=132685")));

    // The operator's own saves still say so, and a save that fails is journalled.
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    // A save asked for directly leaves two rows.
    EXPECT_EQ(SaveRows(core), 2);
    QDir(core.dir().path()).remove(QStringLiteral("Instance.xml"));
    QDir(core.dir().path()).mkdir(QStringLiteral("Instance.xml"));   // a folder cannot be written as the file
    core.responder().answer(QString(), lovir::No);
    // The step itself succeeds though its save cannot: a failing disk must not stop a sale.
    ASSERT_EQ(fr->OpenCheck(0, 0), 0);
    EXPECT_EQ(core.scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventString" = 'Ошибка SaveInstance')")).toInt(), 1);
    // The prepared answer was used, so the operator did get the question about the failed save.
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}

TEST(VirtualFR, TapeWithTheRubleSignSurvivesARestart)
{
    CoreFixture core;
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    // These settings are shared by the whole process, so the old currency sign is kept and put
    // back below.
    FormatSettings& fs = FormatSettings::current();
    const QString sign = fs.currencyString;
    // Windows-1251, the encoding of the saved file, has no ruble sign, so this character cannot be
    // written there as it stands.
    fs.currencyString = QStringLiteral(" ₽");
    QStringList tape;
    QString id;
    {
        ManagerScope m;
        auto fr = Instance(m);
        ASSERT_TRUE(fr);
        id = fr->InstanceID();
        fr->OpenSession(1, QString(), QString());
        fr->OpenCheck(0, 0);
        fr->Registration(10, M("52.3"), QStringLiteral("АИ-95"), 1);
        fr->SetTotal(M("600"), 0);
        fr->CloseCheck(QString());
        // The tape as printed, to be compared with the one read back from the file.
        tape = fr->Tape();
        // No save at exit: what the steps saved is what a restart finds.
        m.manager->FreeAllInstances();
    }
    // The sign is put back before the reload. The old lines must come back with the sign they were
    // printed with, since the tape is kept as text and not formatted again.
    fs.currencyString = sign;
    // 10 at 52.30. This makes sure that the sign did reach the tape, otherwise the comparison
    // below would prove nothing.
    ASSERT_TRUE(tape.contains(TVirtualFRState::RightAligned(QStringLiteral("ИТОГ: "), QStringLiteral("523,00 ₽"))));
    ManagerScope m;
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(m.manager->InstanceByID(id));
    ASSERT_TRUE(fr);
    EXPECT_EQ(fr->Tape(), tape);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}

// One receipt of one line of 10 rubles, paid in cash.
int SellOne(TVirtualFRSetupFrame& fr, const QString& name)
{
    // The codes of the first three steps are not looked at; the caller gets only the result of the
    // close.
    fr.OpenCheck(0, 0);
    fr.Registration(1, M("10"), name, 1);
    fr.SetTotal(M("10"), 0);
    return fr.CloseCheck(QString());
}

// Control characters typed into a free receipt reach the tape, never raw into Instance.xml: the
// file stays loadable and the devices survive the next start.
TEST(VirtualFR, ControlCharactersOnTheTapeLeaveTheFileLoadable)
{
    CoreFixture core;
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    QString id;
    {
        ManagerScope m;
        auto fr = Instance(m);
        ASSERT_TRUE(fr);
        id = fr->InstanceID();
        fr->OpenSession(1, QString(), QString());
        // XML 1.0 does not allow the characters 1, 2 and 27 even in escaped form, so one of them
        // written raw would make the whole file unreadable. Tab and CR are allowed but could upset
        // the lines of the tape.
        ASSERT_EQ(SellOne(*fr, QStringLiteral("Чай\x01\x02 \x1b[0m\tзелёный\rкрупный")), 0);
        m.manager->FreeAllInstances();
    }
    ManagerScope m;
    // Loading is the main check here: one bad character would lose every device in the file, not
    // just this tape.
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(m.manager->InstanceByID(id));
    ASSERT_TRUE(fr);
    // Only the readable word is required to survive; the test does not fix what becomes of the
    // control characters.
    EXPECT_TRUE(fr->Tape().join('\n').contains(QStringLiteral("зелёный")));
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}

// On a full disk the registrar goes on printing: the sale is booked, Instance.xml keeps the last
// state written, and the operator is told once which file could not be written.
TEST(VirtualFR, AFullDiskKeepsTheLastStateAndIsSaidOnce)
{
    CoreFixture core;
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    ManagerScope m;
    auto fr = Instance(m);
    ASSERT_TRUE(fr);
    fr->OpenSession(1, QString(), QString());
    // Makes sure that there is a complete file to fall back on before writing starts to fail.
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    const QByteArray before = core.dir().readFile(QStringLiteral("Instance.xml"));
    // One answer for the many failed saves of two receipts. A second message would find no answer
    // prepared.
    core.responder().answer(QStringLiteral("Не удалось записать файл"), Ok);
    {
        // Writes fail for as long as this object lives, so the end of the block is the moment the
        // disk has room again.
        AtomicWriteFailure full(0);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(SellOne(*fr, QStringLiteral("Товар")), 0);
    }
    // Both sales of 10 were booked in memory although none of their steps could be saved.
    EXPECT_EQ(fr->PaymentTotal(0), M("20"));
    // Byte for byte the old file: a failed write must not leave a shortened or half new one
    // behind.
    EXPECT_EQ(core.dir().readFile(QStringLiteral("Instance.xml")), before);
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    // The journal also gets a single row naming the file, however many saves failed.
    EXPECT_EQ(core.scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 91 AND "EventString" CONTAINING 'Instance.xml')")).toInt(), 1);
    // room again: the next step writes the state
    EXPECT_EQ(SellOne(*fr, QStringLiteral("Товар")), 0);
    // The file changes again without a restart or any action by the operator, so an earlier
    // failure does not switch saving off.
    EXPECT_NE(core.dir().readFile(QStringLiteral("Instance.xml")), before);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}
