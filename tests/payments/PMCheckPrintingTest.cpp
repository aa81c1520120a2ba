/*
 * Runs receipt printing, card-terminal steps and the customer display against an emulated
 * registrar and recording devices. The fixture creates the driver manager, adds the registrar and
 * opens a session; a test then calls a printing or terminal function with a device ID. The effect
 * is read back from the registrar's documents, tape and payment totals, from the event journal, or
 * from the calls a recording device kept. Answers to message boxes are queued on the responder
 * before the call that raises them.
 */
#include "payments/PMCheckPrinting.h"
#include "PaymentsTestUtil.h"

#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/CoreFixture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

// The recording devices take these as instance IDs and the tests look them up by the same values,
// so the two must differ to live in one manager.
const QString TerminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-000000000001}");
const QString TableauID = QStringLiteral("{6A0B6D8A-0000-4000-8000-000000000002}");

// A card terminal that records each call and answers from a script (0 when it runs out).
class RecordingTerminal : public TestDevice, public virtual IPaymentTerminal {
public:
    // The device name is part of the journal rows and message boxes that TerminalSteps expects.
    RecordingTerminal() : TestDevice(TerminalID, QStringLiteral("Терминал 1")) {}
    QStringList calls;
    QList<int> answers;
    // The call is logged before an answer is taken, so refused calls are counted too. Each call
    // uses up one answer: with {-1, -1} the first two calls fail and a third would get 0, which
    // TermDebit takes as success.
    int next(const QString& call)
    {
        calls << call;
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    int Debit(const QString& g, Currency q, Currency a) override { return next(op("Debit", g, q, a)); }
    int Credit(const QString& g, Currency q, Currency a) override { return next(op("Credit", g, q, a)); }
    int CanDebit(const QString& g, Currency q, Currency a) override { return next(op("CanDebit", g, q, a)); }
    int CanCredit(const QString& g, Currency q, Currency a) override { return next(op("CanCredit", g, q, a)); }
    // Two fixed decimals keep the log independent of how the money was written: a volume of "20"
    // and an amount of "910" give "Debit АИ-95 20.00 910.00".
    static QString op(const char* name, const QString& g, Currency q, Currency a)
    {
        return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(name), g, q.toPlainString(2), a.toPlainString(2));
    }
};

class RecordingTerminal2 : public RecordingTerminal, public IPaymentTerminal2 {
public:
    // The order forms share the log and the answers of the base class but write only the amount,
    // so an entry shows which form was called.
    int DebitOrder(TOrderRec& o) override { return next(QStringLiteral("DebitOrder ") + o.Amount.toPlainString(2)); }
    int CreditOrder(TOrderRec& o) override { return next(QStringLiteral("CreditOrder ") + o.Amount.toPlainString(2)); }
    int CanDebitOrder(TOrderRec& o) override { return next(QStringLiteral("CanDebitOrder ") + o.Amount.toPlainString(2)); }
    int CanCreditOrder(TOrderRec& o) override { return next(QStringLiteral("CanCreditOrder ") + o.Amount.toPlainString(2)); }
};

class RecordingTableau : public TestDevice, public ITableau {
public:
    // Also serves as a device that is registered yet isn't a payment terminal.
    RecordingTableau() : TestDevice(TableauID, QStringLiteral("Табло")) {}
    QStringList shown;
    int Clean() override { return 0; }
    int Suspend() override { return 0; }
    int Display(const QString& Text) override { shown << Text; return 0; }
};

// The device roles as the display step reads them.
class TestRoles : public IPlugin, public IDrvAlias {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    // Empty roles name no device; TableauGUID is the one role filled in, and it points at
    // RecordingTableau.
    QString FuelReceptRegGUID() override { return QString(); }
    QString TradeIdentGUID() override { return QString(); }
    QString TradeRegGUID() override { return QString(); }
    QString AgentIdentGUID() override { return QString(); }
    QString ReportRegGUID() override { return QString(); }
    QString TableauGUID() override { return TableauID; }
};

// Volume, price and amount are stored as given and never worked out from each other, so the caller
// has to pass figures that belong together. Pump 2 and the fuel names are fixed here, and the
// expected receipt and display texts rely on them.
TOrderRec FuelOrder(quint8 type, const char* volume, const char* price, const char* amount, const char* received)
{
    TOrderRec o;
    // Must come first: it sets up the whole record, and the assignments below then replace single
    // fields.
    InitOrderRec(o);
    o.OrderType = type;
    o.PumpNum = 2;
    o.FuelName = QStringLiteral("АИ-95");
    o.FullFuelName = QStringLiteral("Бензин АИ-95");
    o.Volume = M(volume);
    o.Price = M(price);
    o.Amount = M(amount);
    o.Received = M(received);
    o.Discrete = M("0.01");
    return o;
}

class PMCheckPrinting : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The expected texts use a decimal comma, as in "45,50".
        FormatSettings::useRussian();
        Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        CreateDriverManager();
        // The tests need the concrete manager for CreateNewInstance and AddTestInstance.
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            manager->CreateNewInstance(FRDriver, QStringLiteral("ФР-эмулятор"), QString(), QString()));
        frID = fr->InstanceID();
        // A presenter that does nothing, so that finished documents aren't shown during the test.
        // It is static, which is why TearDown has to take it out again.
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no receipt is tried
        // without a session; TearDown still runs.
        ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
    }
    void TearDown() override
    {
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        // The fixture's own hold on the registrar is dropped before the manager that created it is
        // released.
        fr.reset();
        ReleaseDriverManager();
        Clock::reset();
        CoreTest::TearDown();
    }
    // Returns the messages of one category in EventID order. Scalar yields a single value, so LIST
    // joins the rows with character 1, which doesn't occur in the messages, and split takes them
    // apart. LIST over no rows is NULL, which becomes an empty list.
    QStringList Journal(int category)
    {
        const QVariant all = Scalar(QStringLiteral(
            "SELECT LIST(t, ASCII_CHAR(1)) FROM (SELECT \"EventString\" t FROM \"sysEvents\" "
            "WHERE \"EventCategoryID\" = :c ORDER BY \"EventID\")"), {{QStringLiteral("c"), category}});
        return all.isNull() ? QStringList() : all.toString().split(QChar(1));
    }
    // The lines of the last document on the tape, without header and footer.
    QStringList LastDocument() const { return fr->Documents().isEmpty() ? QStringList() : fr->Documents().last(); }

    // The manager and fr share one registrar: the printing functions reach it through frID, and
    // the tests inspect it through fr.
    std::shared_ptr<TDriverManager> manager;
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    QString frID;
};

} // namespace

TEST_F(PMCheckPrinting, FuelReceiptByVolumeAndInTheFullCheckForm)
{
    // 20 x 45.50 = 910. The payment total below must be this amount and not the 1000 received.
    TOrderRec byVolume = FuelOrder(otByVolume, "20", "45.50", "910", "1000");
    ASSERT_TRUE(PrintCheck(byVolume, frID, QStringLiteral("Спасибо!"), true, false, false, 0, 1, 0, {}, {}));
    const QString doc = LastDocument().join(QLatin1Char('\n'));
    EXPECT_TRUE(doc.contains(QStringLiteral("Бензин АИ-95 Колонка 2"))) << doc.toStdString();
    EXPECT_TRUE(doc.contains(QStringLiteral("20,00 X 45,50"))) << doc.toStdString();
    EXPECT_TRUE(doc.contains(QStringLiteral("Спасибо!")));
    EXPECT_EQ(fr->PaymentTotal(0), M("910"));

    // By amount with the full-check option: the amount is one line of quantity 1, the
    // volume and price printed above it, right-aligned to the line.
    TOrderRec byAmount = FuelOrder(otByAmount, "2.19", "45.50", "100", "100");
    ASSERT_TRUE(PrintCheck(byAmount, frID, QString(), true, true, false, 0, 1, 0, M("5"), M("5")));
    const QStringList lines = LastDocument();
    // indexOf compares whole lines and gives -1 when none is equal; the assertion keeps at(fuel +
    // 1) from reading the wrong line.
    const int fuel = int(lines.indexOf(QStringLiteral("Бензин АИ-95 Колонка 2")));
    ASSERT_GE(fuel, 0) << lines.join(QLatin1Char('\n')).toStdString();
    // The line is 40 characters wide and the text takes 12, so 28 spaces come first.
    EXPECT_EQ(lines.at(fuel + 1), QString(40 - 12, QLatin1Char(' ')) + QStringLiteral("2,19 Х 45,50"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Скидка 5,00%")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Сумма скидки: 5,00 руб.")));
    // Totals add up over the session: 910 from the first receipt and 100 from this one.
    EXPECT_EQ(fr->PaymentTotal(0), M("1010"));

    // Money received far above the amount of a full tank: volume x price, not the full form.
    TOrderRec fullTank = FuelOrder(otFullTank, "10", "45.50", "455", "1000");
    ASSERT_TRUE(PrintCheck(fullTank, frID, QString(), true, false, false, 0, 1, 0, {}, {}));
    EXPECT_TRUE(LastDocument().join(QLatin1Char('\n')).contains(QStringLiteral("10,00 X 45,50")));
}

// A refused call cancels the receipt on the tape and says which call failed; a missing
// registrar prints nothing; neither answers success.
TEST_F(PMCheckPrinting, RefusedReceiptsAreCancelledAndTold)
{
    // The call field is the name of the registrar call that the failure box must mention.
    struct Case { const char* what; int section; int category; const char* call; };
    // One refusal early and one late: section 0 already fails at the item, while category 7 gets
    // as far as closing the receipt.
    const Case cases[] = {{"section 0", 0, 0, "Registration"}, {"category 7", 1, 7, "CloseCheck"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TOrderRec o = FuelOrder(otByVolume, "10", "45.50", "455", "455");
        responder->answer(QString::fromLatin1(c.call), Ok);
        EXPECT_FALSE(PrintCheck(o, frID, QString(), false, false, false, c.category, c.section, 0, {}, {}));
        // The receipt must not stay open, whichever call failed.
        EXPECT_FALSE(fr->CheckOpened());
        EXPECT_TRUE(LastDocument().join(QLatin1Char('\n')).contains(QStringLiteral("ЧЕК ОТМЕНЕН")));
        EXPECT_TRUE(responder->lastText().contains(QStringLiteral("ФР-эмулятор")));
    }
    // Neither 455 was counted, so a cancelled receipt leaves the total untouched.
    EXPECT_EQ(fr->PaymentTotal(0), Currency());

    TOrderRec o = FuelOrder(otByVolume, "10", "45.50", "455", "455");
    responder->answer(QStringLiteral("Не найден фискальный регистратор"), Ok);
    EXPECT_FALSE(PrintCheck(o, QStringLiteral("{00000000-1111-2222-3333-444444444444}"), QString(), false, false,
                            false, 0, 1, 0, {}, {}));
    // No answer left over means the box about the missing registrar did appear.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(PMCheckPrinting, PawnReceipt)
{
    // With nothing received there is no pawn to confirm: the call succeeds and the document count
    // stays the same.
    TOrderRec none = FuelOrder(otFullTank, "0", "45.50", "0", "0");
    const int before = int(fr->Documents().size());
    EXPECT_TRUE(PrintPawnCheck(none, frID, QString()));
    EXPECT_EQ(fr->Documents().size(), before);

    // Written before the second call, because the caption and the number of closing rows come from
    // this file.
    dir->writeFile(QStringLiteral("ini\\LocalSetting.ini"),
                   "[Strings]\r\nPawnCheckStr1=Предоплата\r\nPawnCheckFinalRowsCount=2\r\n");
    TOrderRec full = FuelOrder(otFullTank, "0", "45.50", "0", "1000");
    // Taken as a difference, so waits counted earlier don't matter; printing the pawn receipt adds
    // 700 ms.
    const qint64 waited = Clock::waitedMs();
    ASSERT_TRUE(PrintPawnCheck(full, frID, QStringLiteral("Хорошего пути")));
    EXPECT_EQ(Clock::waitedMs() - waited, 700);
    const QString all = fr->Tape().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("ЗАЛОГОВЫЙ ЧЕК")));
    EXPECT_TRUE(all.contains(QStringLiteral("Полный бак")));
    EXPECT_TRUE(all.contains(QStringLiteral("Хорошего пути")));
    EXPECT_TRUE(all.contains(QStringLiteral("Не фискальный")));
    const QStringList tape = fr->Tape();
    // The pattern allows any number of fill spaces but is anchored at both ends. The sum is the
    // 1000 received, as the order's own amount is 0.
    const int pawn = int(tape.indexOf(QRegularExpression(QStringLiteral("^Предоплата: +1000,00$"))));
    ASSERT_GE(pawn, 0) << all.toStdString();
    // "Не фискальный", then three blank lines for a count of 2.
    EXPECT_EQ(tape.at(pawn + 1), QStringLiteral("Не фискальный"));
    // The blank rows hold one space each. mid returns fewer rows if the tape ends early, so a
    // short tail fails the comparison.
    EXPECT_EQ(tape.mid(pawn + 2, 3), QStringList(3, QStringLiteral(" ")));
}

TEST_F(PMCheckPrinting, TerminalSteps)
{
    TOrderRec o = FuelOrder(otByVolume, "20", "45.50", "910", "910");
    // No terminal set: nothing to do. Set but missing: a failure with a message.
    EXPECT_TRUE(TermDebit(o, QStringLiteral("{}"), false, false));
    responder->answer(QStringLiteral("Не найден терминал оплаты"), Ok);
    EXPECT_FALSE(TermDebit(o, TerminalID, false, false));
    // Not a terminal.
    manager->AddTestInstance(std::make_shared<RecordingTableau>());
    // The device is found under this ID but has no terminal interface, which fails the step just
    // as a missing device does.
    EXPECT_FALSE(TermDebit(o, TableauID, false, false));

    auto t = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(t);
    // The two flags pick one of four terminal methods. The check before a refund is journalled
    // under the same text as the refund itself, so only the call log tells them apart.
    const struct { bool ret, check; const char* call; const char* text; } ops[] = {
        {false, false, "Debit", "Списание средств"},
        {true, false, "Credit", "Возврат средств"},
        {false, true, "CanDebit", "Проверка возможности списания средств"},
        {true, true, "CanCredit", "Возврат средств"},
    };
    for (const auto& op : ops) {
        t->calls.clear();
        EXPECT_TRUE(TermDebit(o, TerminalID, op.ret, op.check));
        // Comparing the whole list also proves that no second method was called.
        EXPECT_EQ(t->calls, QStringList{QStringLiteral("%1 АИ-95 20.00 910.00").arg(QLatin1String(op.call))});
        EXPECT_EQ(Journal(37).last(), QStringLiteral("Выполненна операция \"%1\" на терминале Терминал 1")
                                          .arg(QString::fromUtf8(op.text)));
    }

    // Refused twice: Retry repeats from the look-up, Cancel fails the step.
    t->calls.clear();
    // One refusal for the first attempt and one for the repeat; the boxes are answered Retry, then
    // Cancel.
    t->answers = {-1, -1};
    responder->answer(QStringLiteral("На терминале \"Терминал 1\" не удалось выполнить операцию \"Списание средств\"."), Retry)
        .answer(QStringLiteral("не удалось"), Cancel);
    EXPECT_FALSE(TermDebit(o, TerminalID, false, false));
    EXPECT_EQ(t->calls.size(), 2);
    const QStringList rows = Journal(37);
    // Only the last two rows belong to this attempt, as the four successes above wrote to the same
    // category. Each row ends with the button chosen.
    EXPECT_EQ(rows.mid(rows.size() - 2),
              (QStringList{QStringLiteral("На терминале Терминал 1 не удалось выполнить операцию \"Списание средств\". <Повторить>"),
                           QStringLiteral("На терминале Терминал 1 не удалось выполнить операцию \"Списание средств\". <Отмена>")}));
    // 999999 is the answer both for a terminal that declares nothing about refunds and for no
    // terminal at all.
    EXPECT_EQ(GetRefundKind(TerminalID), 999999);
    EXPECT_EQ(GetRefundOption(QStringLiteral("{}")), 999999);
}

TEST_F(PMCheckPrinting, TheOrderFormOfTheTerminalIsPreferred)
{
    auto t = std::make_shared<RecordingTerminal2>();
    manager->AddTestInstance(t);
    TOrderRec o = FuelOrder(otByAmount, "2.19", "45.50", "100", "100");
    EXPECT_TRUE(TermDebit(o, TerminalID, false, false));
    EXPECT_TRUE(TermDebit(o, TerminalID, true, true));
    // This terminal offers both forms. An entry starting with "Debit " or "CanCredit " would mean
    // the plain form had been used.
    EXPECT_EQ(t->calls, (QStringList{QStringLiteral("DebitOrder 100.00"), QStringLiteral("CanCreditOrder 100.00")}));
}

TEST_F(PMCheckPrinting, ShopReceiptStopsAtTheFirstRefusal)
{
    TTrOrderRec sale;
    // The lines add up to 800, or 820 at full price; the 20 between them is the discount passed to
    // PrintTrCheck.
    sale.Items = {{QStringLiteral("Масло"), M("350"), M("350"), M("2"), M("2"), M("700"), 1, 11, 0},
                  {QStringLiteral("Щётка"), M("100"), M("120"), M("1"), M("1"), M("100"), 2, 12, 0}};
    sale.Amount = M("800");
    sale.FullAmount = M("820");
    sale.Received = M("1000");
    ASSERT_TRUE(PrintTrCheck(sale, frID, QString(), M("20"), true, 0, 1));
    const QStringList doc = LastDocument();
    EXPECT_TRUE(doc.contains(QStringLiteral("Скидка 20,00 руб./литр")));
    EXPECT_TRUE(doc.contains(QStringLiteral("Сумма скидки: 20,00 руб.")));
    EXPECT_EQ(fr->PaymentTotal(0), M("800"));

    sale.Items[1].FRDepartment = 0;   // refused: the receipt stops and is cancelled
    responder->answer(QStringLiteral("Registration"), Ok);
    EXPECT_FALSE(PrintTrCheck(sale, frID, QString(), {}, false, 0, 0));
    EXPECT_FALSE(fr->CheckOpened());
    // The first item was accepted before the second was refused, yet nothing of it is counted: the
    // total is still that of the first sale.
    EXPECT_EQ(fr->PaymentTotal(0), M("800"));
}

TEST_F(PMCheckPrinting, CustomerDisplayTexts)
{
    TOrderRec o = FuelOrder(otByVolume, "20", "45.5", "910", "1000");
    TableauDisplay(o);   // no device roles: nothing happens, nothing said
    EXPECT_TRUE(responder->shown().isEmpty());

    const int row = PluginIndexByID(DrvAliasPluginID);
    ASSERT_GE(row, 0);
    RegisterPlugin(row, [](std::shared_ptr<IPluginManager>, bool) { return std::make_shared<TestRoles>(); }, {});
    PluginManager = std::make_shared<TPluginManager>();
    auto tableau = std::make_shared<RecordingTableau>();
    manager->AddTestInstance(tableau);
    const struct { quint8 type; const char* text; } types[] = {
        {otFullTank, "До полного бака"}, {otByVolume, "Доза"}, {otByAmount, "На сумму"}};
    for (const auto& t : types) {
        o.OrderType = t.type;
        TableauDisplay(o);
        ASSERT_FALSE(tableau->shown.isEmpty());
        // Fields are separated by a carriage return, and money drops its trailing zeros: 45.5 is
        // sent as "45,5" and 910 without decimals.
        EXPECT_EQ(tableau->shown.last(),
                  QStringLiteral("Price=45,5\rAmount=910\rName=АИ-95\rQuantity=20\rPump=ТРК 2\rEncashedAmount=1000\r"
                                 "OrderType=") + QString::fromUtf8(t.text));
    }

    TTrOrderRec sale;
    sale.Items = {{QStringLiteral("Масло"), M("350.5"), {}, M("2"), M("2"), M("701"), 1, 11, 0}};
    sale.Amount = M("701");
    sale.Received = M("1000");
    // The ID 11 is that of the item above, so the display shows this line rather than the total.
    sale.ExtData = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\" ?><Data><LastUpdatedItemId>11"
                                  "</LastUpdatedItemId></Data>");
    TableauDisplayTr(sale, true);
    EXPECT_EQ(tableau->shown.last(),
              QStringLiteral("Price=350,5\rAmount=701\rName=Масло\rQuantity=2\rEncashedAmount=1000\r"));
    const QString total = QStringLiteral("Amount=701\rName=Итого:\rEncashedAmount=1000\r");
    // With false the total is shown, even though the last updated item can still be found.
    TableauDisplayTr(sale, false);
    EXPECT_EQ(tableau->shown.last(), total);
    sale.ExtData = QStringLiteral("<Data><LastUpdatedItemId>99</LastUpdatedItemId></Data>");   // gone from the sale
    TableauDisplayTr(sale, true);
    EXPECT_EQ(tableau->shown.last(), total);
    // Without any data the item can't be known either, and the total is the fallback again.
    sale.ExtData.clear();
    TableauDisplayTr(sale, true);
    EXPECT_EQ(tableau->shown.last(), total);
    // The plugin manager and the plugin row are global and TearDown doesn't touch them; left in
    // place, TestRoles would reach later tests.
    PluginManager.reset();
    UnregisterPlugin(row);
}
