// The payment terminal: card choice, debit, credit and the checks, its options and its table.
#include "DevicesTestUtil.h"

#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

Currency Money(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// The Russian format is set before the options are loaded, which is why the tests expect balances
// with a comma, such as 12,34, although most option texts here write a point. A failed load is
// reported by EXPECT, so the caller still gets the terminal back.
std::shared_ptr<TVirtualTerminalSetupFrame> NewTerminal(const QString& options)
{
    FormatSettings::useRussian();
    auto d = std::make_shared<TVirtualTerminalSetupFrame>(nullptr);
    d->SetDeviceName(QStringLiteral("Терминал"));
    EXPECT_EQ(d->SetOptions(options), 0);
    return d;
}

// Chooses card `row` in the card dialog, or cancels it (row -1).
std::function<int(QWidget*)> ChooseCard(int row)
{
    // The row is captured by value because the handler runs later, when the terminal opens its
    // dialog. It returns 1 after pressing OK on the chosen row and 0 for a cancel or a window of
    // another type.
    return [row](QWidget* w) {
        auto* dlg = qobject_cast<TSelectVirtualTerminalCardFrm*>(w);
        EXPECT_NE(dlg, nullptr);
        if (!dlg || row < 0) return 0;
        dlg->Grid->selectRow(row);
        QTest::mouseClick(dlg->OkButton, Qt::LeftButton);
        return 1;
    };
}

// RowCount is one more than the number of cards, so 3 stands for two cards and 2 for one.
const QString TwoCards = QStringLiteral("RowCount=3\r\nName1=Карта 1\r\nAmount1=100\r\nName2=Карта 2\r\nAmount2=50.5\r\n");

} // namespace

TEST(VirtualTerminal, DebitCreditAndChecksAtTheirBoundaries)
{
    auto d = NewTerminal(TwoCards);
    std::shared_ptr<IPaymentTerminal> t = d;
    // The rows run in order on one terminal, and each balance1 is what the rows so far have left.
    // 100 stays after the two refusals, debiting 100 gives 0, crediting 12.34 gives 12,34, and the
    // last three change nothing. Moving a row means working out the balances again.
    const struct {
        int op;   // 0 debit, 1 credit, 2 can debit
        int card;
        const char* amount;
        int result;
        // Null means that the operation must succeed without a message box.
        const char* box;
        const char* balance1;
    } cases[] = {
        {2, 0, "100", 0, nullptr, "100"},
        {2, 0, "100.01", -1, "Недостаточно средств", "100"},
        {0, 0, "100.01", -1, "Недостаточно средств", "100"},
        {0, 0, "100", 0, nullptr, "0"},
        {1, 0, "12.34", 0, nullptr, "12,34"},
        {0, -1, "1", -1, "Операция отменена пользователем", "12,34"},
        {1, -1, "1", -1, "Операция отменена пользователем", "12,34"},
        {0, 0, "-5", -1, "не может быть отрицательной", "12,34"},
    };
    for (const auto& c : cases) {
        Responder r;
        // No dialog handler is queued for the negative amount, since it has to be refused before a
        // card is asked for.
        if (QByteArray(c.amount).startsWith('-') == false) r.modal(ChooseCard(c.card));
        if (c.box) r.answer(QString::fromUtf8(c.box), Ok);
        const Currency amount = Money(c.amount);
        const int got = c.op == 0 ? t->Debit(QStringLiteral("АИ-95"), Money("1"), amount)
                        : c.op == 1 ? t->Credit(QStringLiteral("АИ-95"), Money("1"), amount)
                                    : t->CanDebit(QStringLiteral("АИ-95"), Money("1"), amount);
        EXPECT_EQ(got, c.result) << c.op << " " << c.amount;
        EXPECT_EQ(d->Cards().at(0).Amount, QString::fromUtf8(c.balance1)) << c.op << " " << c.amount;
        // An answer left over would mean that the expected message box did not appear.
        EXPECT_EQ(r.pendingAnswers(), 0);
    }
    // The other card was never touched; the check of a credit asks nothing.
    EXPECT_EQ(d->Cards().at(1).Amount, QStringLiteral("50,5"));
    EXPECT_EQ(t->CanCredit(QString(), Money("1"), Money("1000")), 0);
}

TEST(VirtualTerminal, ConnectAndDisconnectTwice)
{
    auto d = NewTerminal(QString());
    EXPECT_EQ(d->Connect(), 0);
    EXPECT_EQ(d->Connect(), -1);
    EXPECT_EQ(d->Disconnect(), 0);
    EXPECT_EQ(d->Disconnect(), -1);
    // Init is called on a terminal that was just disconnected, so the connection checked next can
    // come from nothing else.
    EXPECT_EQ(static_cast<IDevice*>(d.get())->Init(), 0);
    EXPECT_TRUE(d->Connected());
}

TEST(VirtualTerminal, OptionsWrittenWithAPointAndReadWithEither)
{
    auto d = NewTerminal(QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=500,25\r\n"));
    EXPECT_EQ(d->Cards().at(0).Amount, QStringLiteral("500,25"));
    // The comma read above comes out as a point. The comparison is exact, so the order of the keys
    // and the closing line break count too.
    EXPECT_EQ(d->Options(), QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=500.25\r\n"));
    auto copy = NewTerminal(d->Options());
    EXPECT_EQ(copy->Options(), d->Options());
    // A missing amount gives an empty cell.
    auto sparse = NewTerminal(QStringLiteral("RowCount=3\r\nName1=A\r\nName2=B"));
    EXPECT_EQ(sparse->Cards().size(), 2);
    EXPECT_TRUE(sparse->Cards().at(1).Amount.isEmpty());

    // No RowCount, a RowCount that is no number, a zero one and an amount that is no number. They
    // are loaded into the same terminal in turn, and the 500,25 must survive each refusal: a
    // failed load leaves the old cards in place.
    for (const QString& bad : {QStringLiteral("Name1=A"), QStringLiteral("RowCount=два"), QStringLiteral("RowCount=0"),
                               QStringLiteral("RowCount=2\r\nName1=A\r\nAmount1=много")}) {
        Responder r;
        r.answer(QStringLiteral("SetOptions"), Ok);
        EXPECT_EQ(d->SetOptions(bad), -1) << bad.toStdString();
        EXPECT_EQ(d->Cards().at(0).Amount, QStringLiteral("500,25"));
    }
}

TEST(VirtualTerminal, FrameCutsBalancesAndKeepsOneCard)
{
    auto d = NewTerminal(QStringLiteral("RowCount=2\r\nName1=A\r\nAmount1=10.999\r\n"));
    auto* s = static_cast<TVirtualTerminalSetup*>(d->Setup());
    EXPECT_FALSE(s->sbDelete->isEnabled());
    s->sgCards->setCurrentCell(0, 0);
    // The method is called directly, past the disabled button, so it has to keep the last card by
    // itself.
    s->DeleteCard();
    EXPECT_EQ(d->Cards().size(), 1);
    s->TableExit();
    // The third decimal is cut and not rounded: 10.999 becomes 10,99, where rounding would give
    // 11,00.
    EXPECT_EQ(d->Cards().at(0).Amount, QStringLiteral("10,99"));
    s->AddCard();
    ASSERT_EQ(d->Cards().size(), 2);
    EXPECT_EQ(d->Cards().at(1).Name, QStringLiteral("Новая карта"));
    EXPECT_TRUE(s->sbDelete->isEnabled());
    // An empty balance is reported when the table is left.
    Responder r;
    // The empty balance belongs to the card that AddCard has just appended.
    r.answer(QStringLiteral("sgCardsExit"), Ok);
    s->TableExit();
    EXPECT_EQ(r.pendingAnswers(), 0);
}

TEST(VirtualTerminal, PanelShowsTheNewBalanceAndTheFileHasIt)
{
    // Declared before the manager, so it is destroyed after it.
    TempProgramDir dir(false);
    ManagerScope m;
    auto dev = m.manager->CreateNewInstance(QStringLiteral("{7C194330-FFEF-44D8-816A-1737159252D2}"), QStringLiteral("Т"),
                                            QString(), TwoCards);
    auto d = std::dynamic_pointer_cast<TVirtualTerminalSetupFrame>(dev);
    ASSERT_NE(d, nullptr);
    QWidget host;
    d->SetParent(&host);
    // Rows and columns count from 0: row 1 is the second card and column 1 its balance.
    EXPECT_EQ(d->PanelGrid()->item(1, 1)->text(), QStringLiteral("50,5"));
    Responder r;
    r.modal(ChooseCard(1));
    // 50.5 less 0.5 leaves 50, shown without decimals.
    ASSERT_EQ(d->Debit(QString(), Money("1"), Money("0.5")), 0);
    EXPECT_EQ(d->PanelGrid()->item(1, 1)->text(), QStringLiteral("50"));
    // Saved at once, not at the end of the run.
    XmlDocument doc;
    doc.loadFile(dir.filePath(QStringLiteral("Instance.xml")));
    // The \r closes the value. Without it the old Amount2=50.5 would match as well, and a balance
    // that was not saved would pass.
    EXPECT_TRUE(doc.root().firstChildElement(QStringLiteral("Instance")).text().contains(QStringLiteral("Amount2=50\r")));
}
