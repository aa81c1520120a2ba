// The quick sale on the demo station: goods from the list and the scanner, the shop payment
// screen, the receipt on the emulated registrar, the document, its stock and its cash.
#include "FastSaleFixture.h"

#include "devices/VirtualDisplay/VirtualCustomerDisplayUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Exit.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSplitter>

using namespace FastTrade;
using lovir::Currency;
using lovir::MsgButton;

namespace {

// Runs the quick sale form through the FastSale fixture and checks each operation on the screen,
// on the emulated registrar's tape and in the database. Goods come in by keys or the test scanner,
// and answers to message boxes and modal windows are queued on the responder before the key that
// opens them, because that key press returns only after the window is done. The document number
// and tape length are noted before payment, since a paid sale gives way to a new one. Tests that
// open the form again first release the old one with form.reset().
const char* const Oil = "4600000000011";
const char* const Washer = "4600000000028";

} // namespace

TEST_F(FastSale, ACashSaleIsPrintedStoredAndBookedOnce)
{
    // Open hands back a plain pointer, while the fixture's form member holds the window; after
    // form.reset() the pointer must not be used until Open is called again.
    auto* f = Open();
    ASSERT_TRUE(f);
    EXPECT_TRUE(scanner->Hooked());
    EXPECT_EQ(f->Text("lbState"), QStringLiteral("Продажа: ПОДБОР"));
    EXPECT_EQ(f->Text("lbPaymentMode"), QStringLiteral("< Не выбран >"));
    Pick(1);
    EXPECT_EQ(Lines(), 1);
    Pick(3);
    EXPECT_EQ(Lines(), 2);
    scanner->Present(QString::fromLatin1(Washer));
    scanner->Present(QString::fromLatin1(Washer));
    // Each of the two scans locks the scanner once and unlocks it once. A missing unlock would
    // leave it unable to take the next goods.
    EXPECT_EQ(scanner->locks, 2);
    EXPECT_EQ(scanner->unlocks, 2);
    // Oil and water make two lines and the washer a third. Its second scan finds the existing line
    // and raises the quantity to 2.
    ASSERT_EQ(Lines(), 3);
    EXPECT_EQ(LineValue(2, "Quantity"), M("2"));
    // Tab to the order, the oil's quantity typed.
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    EXPECT_EQ(f->State(), TFastTradeEditForm::stOrder);
    // TypeCell takes row, column and text: column 2 is the quantity and column 3 the price. Here
    // the oil becomes 3 x 690 = 2070.
    TypeCell(0, 2, QStringLiteral("3"));
    EXPECT_EQ(LineValue(0, "Quantity"), M("3"));
    EXPECT_EQ(LineValue(0, "Total"), M("2070"));
    // The lines are 2070 for oil, 45 for water and 2 x 420 = 840 for washer, together 2955. The
    // thousands separator in the caption is a no-break space, so a plain space here would not
    // match.
    EXPECT_EQ(f->Text("lbTotal"), QStringLiteral("2\u00A0955,00"));

    const int tape = fr->Tape().size();
    const int doc = f->DM()->HeaderID();
    // Sums all stock movements of one item in storage 1. It is called before and after the sale,
    // so the check rests on the difference and not on the demo data's opening stock.
    const auto rest = [this](int item) {
        return Money(QStringLiteral(R"(SELECT SUM("Quantity") FROM "rgItemRests" WHERE "StorageID" = 1 AND "ItemID" = :i)"), {{"i", item}});
    };
    const lovir::Currency oil = rest(1), washer = rest(2);
    // The payment is queued before Enter, which opens the payment screen and blocks until it
    // closes. With 3000 received for 2955 the change is 45,00.
    PayCash(QStringLiteral("3000"));
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(screenAmount, lovir::FormatSettings::current().formatNumber(M("2955"), 2));
    EXPECT_EQ(screenChange, QStringLiteral("45,00"));

    // Only the tape printed since the noted length is split into receipts, so exactly one must
    // have come from this payment.
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << TapeFrom(tape).join('\n').toStdString();
    const QString text = receipts[0].join('\n');
    for (const char* part : {"Масло моторное 1л", "3,00 X 690,00р.", "Вода 0,5л", "Омыватель 5л", "2,00 X 420,00р.", "ИТОГ:"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << text.toStdString();
    EXPECT_TRUE(text.contains(lovir::FormatSettings::current().formatNumber(M("2955"), 2))) << text.toStdString();

    const QVariantList h = Row(QStringLiteral(R"(SELECT "NDoc", "SessionID", "PaymentModeID", "Pending", "IsReturn", "CashID",
                                                        "PartnerID", "StorageID", "PriceID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"),
                               {{"d", doc}});
    ASSERT_EQ(h.size(), 9);
    EXPECT_EQ(h[0].toInt(), 1);
    EXPECT_EQ(h[1].toInt(), 1);
    EXPECT_EQ(h[2].toInt(), 1);
    EXPECT_EQ(h[3].toInt(), 0);
    EXPECT_EQ(h[4].toInt(), 0);
    EXPECT_EQ(h[5].toInt(), 1);
    EXPECT_EQ(h[6].toInt(), 1);
    EXPECT_EQ(h[7].toInt(), 1);
    EXPECT_EQ(h[8].toInt(), 1);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), M("2955"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), M("2955"));
    // One stock row per line, taken once.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 3);
    EXPECT_EQ(rest(1), oil - M("3"));
    EXPECT_EQ(rest(2), washer - M("2"));
    // One cash row equal to the receipt and the document.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 1);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), M("2955"));
    // A new sale is on the screen.
    EXPECT_EQ(Lines(), 0);
    EXPECT_NE(f->DM()->HeaderID(), doc);
    EXPECT_EQ(f->State(), TFastTradeEditForm::stSelect);
    EXPECT_EQ(f->Text("lbTotal"), QStringLiteral("0,00"));
    // The payment chosen for the paid sale must not carry over into the next one.
    EXPECT_FALSE(f->Record().Payment);
}

// Prices carry VAT once: the catalogue price is taken gross, the payment object sees the same
// basis, nothing is added again when its lines come back, and the split is made at the end.
TEST_F(FastSale, MoneyIsExactOnOneGrossBasis)
{
    // The expected figures follow the order of rounding. For 45.55 at 10 % the gross price is
    // 50.105, rounded to 50.11; three make 150.33, and the VAT inside is 150.33 x 10 / 110 =
    // 13.67. Rounding only at the end would give 150.32. For 0.99 at 18 % the price is 1.17, seven
    // make 8.19, and the VAT inside is 1.25.
    const struct {
        const char* name;
        int useNds;
        const char *rate, *catalogue, *quantity;
        const char *price, *total, *nds, *amount;
    } cases[] = {
        {"20 % of 100", 1, "20", "100", "1", "120", "120", "20", "120"},
        {"10 % of 45.55 times 3", 1, "10", "45.55", "3", "50.11", "150.33", "13.67", "150.33"},
        {"18 % of 0.99 times 7", 1, "18", "0.99", "7", "1.17", "8.19", "1.25", "8.19"},
        {"no VAT in the quick sale", 0, "20", "100", "2", "100", "200", "0", "200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Constant 14 switches VAT in the quick sale. It is set together with the rate and the
        // catalogue price before Open, so each case starts with a form opened under its own
        // settings.
        SetConst(14, c.useNds);
        Exec(QStringLiteral(R"(UPDATE "dcNds" SET "Tax" = :t WHERE "NdsID" = 1)"), {{"t", QVariant::fromValue(M(c.rate))}});
        Exec(QStringLiteral(R"(UPDATE "dcItemPrices" SET "Value" = :v WHERE "ItemID" = 3 AND "PriceID" = 1)"),
             {{"v", QVariant::fromValue(M(c.catalogue))}});
        auto* f = Open();
        ASSERT_TRUE(f);
        Pick(3);
        QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
        TypeCell(0, 2, QString::fromLatin1(c.quantity));
        EXPECT_EQ(LineValue(0, "Price"), M(c.price));
        // The mode chosen in advance (F3): its events leave the price as it is.
        responder->modal([](QWidget* w) {
            auto* s = qobject_cast<TfTrMain*>(w);
            EXPECT_TRUE(s && s->Mode() == 0 && !s->Widget("editReceived")->isEnabled());
            if (s) QTest::keyClick(s->Widget("LB"), Qt::Key_Return);
            return s ? s->result() : 0;
        });
        QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_F3);
        EXPECT_EQ(f->Text("lbPaymentMode"), QStringLiteral("Наличные"));
        EXPECT_EQ(LineValue(0, "Price"), M(c.price));
        // Two more picks send the line through the add path again with a payment mode set, where
        // VAT added a second time would show in the price. The quantity is then typed back to the
        // case's own value, so the expected total still holds.
        Pick(3);
        Pick(3);
        TypeCell(0, 2, QString::fromLatin1(c.quantity));
        EXPECT_EQ(LineValue(0, "Price"), M(c.price));
        EXPECT_EQ(LineValue(0, "Total"), M(c.total));

        const int doc = f->DM()->HeaderID();
        const int tape = fr->Tape().size();
        // 10000 exceeds the largest total in the table, so one amount serves all the cases.
        PayCash(QStringLiteral("10000"));
        QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
        QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
        const QVariantList d = Row(QStringLiteral(R"(SELECT "Price", "Total", "NdsAmount", "Amount" FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"),
                                   {{"d", doc}});
        // Four values mean that one row was found. The amounts are then read from the stored line,
        // not from the form, which by now shows a new sale.
        ASSERT_EQ(d.size(), 4);
        EXPECT_EQ(CurrencyFromVariant(d[0]), M(c.price));
        EXPECT_EQ(CurrencyFromVariant(d[1]), M(c.total));
        EXPECT_EQ(CurrencyFromVariant(d[2]), M(c.nds));
        EXPECT_EQ(CurrencyFromVariant(d[3]), M(c.amount));
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), M(c.total));
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        ASSERT_EQ(receipts.size(), 1);
        const QString total = lovir::FormatSettings::current().formatFloat(M(c.total), 2);
        EXPECT_TRUE(receipts[0].join('\n').contains(total)) << total.toStdString() << receipts[0].join('\n').toStdString();
        // Releasing the form here makes the next case's Open start afresh with the new constant,
        // rate and price.
        form.reset();
    }
}

// With the stock checked, the rest (this sale left out) bounds what may be sold.
TEST_F(FastSale, StockRestsBoundTheQuantity)
{
    // Water in the shop's storage brought to a given rest by one earlier movement of the test's.
    const auto setWaterRest = [this](const char* rest) {
        Exec(QStringLiteral(R"(DELETE FROM "rgItemRests" WHERE "ItemRestID" = 9001)"));
        const lovir::Currency now =
            Money(QStringLiteral(R"(SELECT COALESCE(SUM("Quantity"), 0) FROM "rgItemRests" WHERE "ItemID" = 3 AND "StorageID" = 1)"));
        Exec(QStringLiteral(R"(INSERT INTO "rgItemRests" ("ItemRestID", "DocTypeID", "DocID", "LineID", "StorageID", "ItemID", "Quantity", "Date")
                               VALUES (9001, 1, 9001, 1, 1, 3, :q, CURRENT_TIMESTAMP))"),
             {{"q", QVariant::fromValue(M(rest) - now)}});
    };
    setWaterRest("2");
    // All cases scan three times and then type 5. With the check on and a rest of 2 both steps end
    // at 2; with the check off, on a return or for a service, the same input gives 3 and then 5.
    const struct {
        const char* name;
        int check;
        bool isReturn;
        int item;
        int scans;
        const char* typed;
        const char *afterScans, *afterTyped;
    } cases[] = {
        {"rest 2: the third scan is ignored, 5 typed stores 2", 1, false, 3, 3, "5", "2", "2"},
        {"unchecked", 0, false, 3, 3, "5", "3", "5"},
        {"a return is not checked", 1, true, 3, 3, "5", "3", "5"},
        {"a service is not checked", 1, false, 4, 3, "5", "3", "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Constant 18 switches the stock check and is set before the form is opened.
        SetConst(18, c.check);
        auto* f = Open();
        ASSERT_TRUE(f);
        // F2 turns the sale into a return, and it has to come before the first scan, as the scans
        // are what the check applies to.
        if (c.isReturn) QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_F2);
        EXPECT_EQ(f->Text("lbState"), c.isReturn ? QStringLiteral("Возврат: ПОДБОР") : QStringLiteral("Продажа: ПОДБОР"));
        for (int i = 0; i < c.scans; ++i) scanner->Present(c.item == 3 ? QStringLiteral("4600000000035") : QStringLiteral("4600000000042"));
        ASSERT_EQ(Lines(), 1);
        EXPECT_EQ(LineValue(0, "Quantity"), M(c.afterScans));
        QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
        TypeCell(0, 2, QString::fromLatin1(c.typed));
        EXPECT_EQ(LineValue(0, "Quantity"), M(c.afterTyped));
        // Goods over the rest are held back silently: a message box here would fail the case.
        EXPECT_TRUE(responder->shown().isEmpty());
        form.reset();
    }
    // A rest of 0.5 still lets one unit in; nothing more, and a typed quantity keeps 1... at most the rest.
    SetConst(18, 1);
    // The first scan is let in although 0.5 is less than one unit; the second would make 2 and is
    // ignored, leaving 1.
    setWaterRest("0.5");
    auto* f = Open();
    scanner->Present(QStringLiteral("4600000000035"));
    scanner->Present(QStringLiteral("4600000000035"));
    ASSERT_EQ(Lines(), 1);
    EXPECT_EQ(LineValue(0, "Quantity"), M("1"));
    // Nothing in stock: a typed quantity is refused, not stored as 0 or as the rest's size.
    setWaterRest("-5");
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    TypeCell(0, 2, QStringLiteral("3"));
    EXPECT_EQ(LineValue(0, "Quantity"), M("1"));
    scanner->Present(QStringLiteral("4600000000035"));
    EXPECT_EQ(LineValue(0, "Quantity"), M("1"));
}

// Enter pressed at once after the arrows adds the goods moved to, before the rest's timer has run:
// a key the operator pressed is never dropped. Stock is checked against the goods moved to.
TEST_F(FastSale, EnterRightAfterMovingAddsTheGoodsMovedTo)
{
    SetConst(18, 1);
    auto* f = Open();
    ASSERT_TRUE(f);
    auto* grid = f->Widget("ItemGrid");
    DataSet& items = f->DM()->ItemDataSet;
    ASSERT_GE(items.recordCount(), 3);
    // A negative number means that many steps up. Each move starts from the row where the last one
    // ended, so the cases depend on their order.
    const struct {
        const char* what;
        int downs;
    } moves[] = {{"one row down", 1}, {"two rows down at once", 2}, {"one row up", -1}};
    int added = 0;
    for (const auto& m : moves) {
        SCOPED_TRACE(m.what);
        for (int i = 0; i < std::abs(m.downs); ++i) QTest::keyClick(grid, m.downs > 0 ? Qt::Key_Down : Qt::Key_Up);
        // The item is read from the list's data set after the arrows and before Enter: the cursor
        // has already moved, and only the timer for the rest is still pending.
        const int itemID = items.fieldByName(QStringLiteral("ItemID")).toInt();
        // Without a running timer this would be the ordinary case, with the rest already caught
        // up, and the test would prove nothing about a quick Enter.
        ASSERT_TRUE(f->RestTimer()->isActive()) << "the rest has not caught up yet";
        QTest::keyClick(grid, Qt::Key_Return);
        ASSERT_EQ(Lines(), ++added);
        const DataSet& d = f->DM()->DDataSet;
        EXPECT_EQ(d.value(added - 1, d.fieldIndex(QStringLiteral("ItemID"))).toInt(), itemID);
        EXPECT_EQ(LineValue(added - 1, "Quantity"), M("1"));
        // Enter has settled the pending rest itself, so no late timer event is left to act on
        // goods already added.
        EXPECT_FALSE(f->RestTimer()->isActive());
        EXPECT_TRUE(responder->shown().isEmpty());
    }
}

// The kind chosen on the payment screen reprices the lines (the demo's discount, 3 % from
// 500 р.): while the receipt is printed the total caption shows what the lines and the stored
// sale hold, not the catalogue sum.
TEST_F(FastSale, TheTotalFollowsTheKindsPricesOnThePaymentScreen)
{
    UsePayKinds();
    RestoreCash(QStringLiteral("<IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse><PayCategory>0</PayCategory>"));
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(4);
    Pick(4);
    Pick(2);
    // Two coffees at 120 and one washer at 420 make 660, which is above the 500 from which the
    // discount applies.
    ASSERT_EQ(f->Text("lbTotal"), QStringLiteral("660,00"));
    QString atStore, atPrint;
    int doc = 0;
    // The hook is called from within the commit, so it sees the caption while the sale is being
    // stored and printed. After Enter returns, the form already shows 0,00 for the next sale. The
    // captured locals must outlive the payment.
    FastTrade::CommitPointHook() = [&](FastTrade::TCommitPoint p) {
        if (p == FastTrade::TCommitPoint::Stored) {
            atStore = f->Text("lbTotal");
            // The number is taken at the stored point, where the form names this document as
            // pending; afterwards it has moved on to another one.
            doc = f->PendingDocID();
        }
        if (p == FastTrade::TCommitPoint::Printed) atPrint = f->Text("lbTotal");
    };
    responder->modal([&](QWidget* w) {
        auto* s = qobject_cast<FastTrade::TfTrMain*>(w);
        EXPECT_TRUE(s);
        if (!s) return 0;
        auto* kinds = qobject_cast<QListWidget*>(s->Widget("LB"));
        // The list is walked by Down until the discount is current, so the test does not depend on
        // its place. The limit of six presses ends the loop if the kind is missing.
        for (int n = 0; n < 6 && !(kinds->currentItem() && kinds->currentItem()->text() == QStringLiteral("Скидка")); ++n)
            QTest::keyClick(kinds, Qt::Key_Down);
        EXPECT_EQ(kinds->currentItem()->text(), QStringLiteral("Скидка"));
        // 3 % off 660 is 19.80, which leaves 640,20. The 700 typed below covers it.
        EXPECT_EQ(s->Text("editAmount"), QStringLiteral("640,20"));
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        money->clear();
        QTest::keyClicks(money, QStringLiteral("700"));
        QTest::keyClick(money, Qt::Key_Return);
        return s->result();
    });
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    ASSERT_GT(doc, 0);
    EXPECT_EQ(atStore, QStringLiteral("640,20"));
    EXPECT_EQ(atPrint, QStringLiteral("640,20"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), M("640.20"));
    EXPECT_EQ(Lines(), 0) << "paid, and a new sale begun";
    EXPECT_EQ(f->Text("lbTotal"), QStringLiteral("0,00"));
}

// The lines the payment object is given and the total shown follow every change of the sale's
// rows, however it was made: a scan, a typed quantity or price, Ctrl+Del, a row dropped from
// the data set itself.
TEST_F(FastSale, ThePaymentObjectAndTheTotalSeeEveryChangeOfTheLines)
{
    auto* f = Open();
    ASSERT_TRUE(f);
    // Adds up the line totals and compares them with the caption, then, if an event was sent,
    // compares each row with the payment record's item at the same index. The step name goes into
    // the trace, as one lambda serves all steps.
    const auto check = [&](const char* step, bool eventSent) {
        SCOPED_TRACE(step);
        const DataSet& d = f->DM()->DDataSet;
        Currency total;
        for (int r = 0; r < d.recordCount(); ++r) total += LineValue(r, "Total");
        EXPECT_EQ(f->Text("lbTotal"), lovir::FormatSettings::current().formatNumber(total, 2));
        // With eventSent false only the caption is compared. That is the case right after
        // Ctrl+Del, before a further scan has brought the payment record up to date.
        if (!eventSent) return;
        const QVector<TBillItem>& items = f->Record().Items;
        // The sizes have to agree before the loop below, which indexes the record's items by the
        // data set's row number.
        ASSERT_EQ(items.size(), d.recordCount());
        for (int r = 0; r < d.recordCount(); ++r) {
            EXPECT_EQ(items[r].ItemID, d.value(r, d.fieldIndex(QStringLiteral("ItemID"))).toInt()) << r;
            EXPECT_EQ(items[r].Quantity, LineValue(r, "Quantity")) << r;
            EXPECT_EQ(items[r].Price, LineValue(r, "Price")) << r;
        }
        EXPECT_EQ(f->Record().Amount, total);
    };
    Pick(1);
    Pick(3);
    scanner->Present(QString::fromLatin1(Washer));
    scanner->Present(QString::fromLatin1(Washer));
    check("three lines scanned and picked", true);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    TypeCell(1, 2, QStringLiteral("4"));
    check("a quantity typed", true);
    TypeCell(0, 3, QStringLiteral("700"));
    check("a price typed", true);
    f->Widget("OrderGrid")->setFocus();
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Lines(), 2);
    check("a line deleted", false);
    // The row is removed from the data set directly, past the form's own keys. The scan that
    // follows has to rebuild the payment record from the rows left, not add to an old list.
    DataSet& d = f->DM()->DDataSet;
    d.first();
    d.remove();
    scanner->Present(QString::fromLatin1(Oil));
    // Two lines less one plus one: the oil is no longer among the rows at this point, so its scan
    // makes a new line and does not raise a quantity.
    ASSERT_EQ(Lines(), 2);
    check("a row dropped from the data set, then a scan", true);
}

// After each change of the lines the customer display shows the line changed, without a payment
// mode as with the cash mode; its labels show the same once the event loop has run.
TEST_F(FastSale, TheCustomerDisplayShowsTheLineLastChanged)
{
    const QString displayID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A04}");
    auto display = std::dynamic_pointer_cast<TVirtualCustomerDisplayFrame>(manager->CreateNewInstance(
        QStringLiteral("{1FBAE241-A315-48B5-8E79-F61813C66346}"), QStringLiteral("Дисплей"), displayID, QString()));
    ASSERT_TRUE(display);
    // The display is found through its role, which is set before Open so that the form starts with
    // it.
    GoodsRoles::Tableau = displayID;
    auto* f = Open();
    ASSERT_TRUE(f);
    const struct {
        const char* what;
        std::function<void()> change;
        const char* row1;
        const char* row2;
    } steps[] = {
        {"a new line scanned", [&] { scanner->Present(QString::fromLatin1(Washer)); }, "               ль 5л", "420  x1     =420    "},
        {"the same scanned again", [&] { scanner->Present(QString::fromLatin1(Washer)); }, "               ль 5л", "420  x2     =840    "},
        {"a line picked", [&] { Pick(1); }, "               ое 1л", "690  x1     =690    "},
        {"the cash mode chosen", [&] { f->Record().Payment = PMManager->InstanceByID(DemoCashID)->GetTrPaymentInstance(); }, nullptr, nullptr},
        {"scanned in cash mode", [&] { scanner->Present(QString::fromLatin1(Washer)); }, "               ль 5л", "420  x3     =1260   "},
        {"picked in cash mode", [&] { Pick(1); }, "               ое 1л", "690  x2     =1380   "},
        // A typed quantity shows on the line last added; another line's leaves that line shown.
        {"the quantity of the line last added typed", [&] { TypeCell(1, 2, QStringLiteral("3")); }, "               ое 1л", "690  x3     =2070   "},
        {"the quantity of another line typed", [&] { TypeCell(0, 2, QStringLiteral("5")); }, "               ое 1л", "690  x3     =2070   "},
    };
    TVirtualCustomerDisplayCtrlFrm* panel = display->Panel();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (!step.row1) continue;
        // The text of the rows is checked before events are processed, the labels after, because
        // the labels catch up only in the event loop.
        EXPECT_EQ(panel->RowText(1), QString::fromUtf8(step.row1));
        EXPECT_EQ(panel->RowText(2), QString::fromUtf8(step.row2));
        QCoreApplication::processEvents();
        QString labels;
        // Forty labels of one character each make the two rows of 20. An empty label stands for a
        // blank, so it is turned into a space before comparing.
        for (int i = 1; i <= 40; ++i) {
            const QString text = panel->findChild<QLabel*>(QStringLiteral("Label%1").arg(i))->text();
            labels += text.isEmpty() ? QStringLiteral(" ") : text;
        }
        EXPECT_EQ(labels, QString::fromUtf8(step.row1) + QString::fromUtf8(step.row2));
    }
}

// A refused number is said, naming the field and its range, and the line keeps its value; a
// quantity that rounds to nothing (0,0001) is refused, never a line of 0,00.
TEST_F(FastSale, TypedQuantitiesAndPricesOutOfRangeAreRefused)
{
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(2);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    const QString quantityRange = QStringLiteral("Значение поля \"Кол-во\"\rдолжно быть в диапазоне 0..1000000, кроме 0");
    const QString priceRange = QStringLiteral("Значение поля \"Цена\"\rдолжно быть в диапазоне 0..9999999999");
    // The order matters, because each case starts from what the last one left. All refused
    // quantities come while the line holds 1, then 1000000 is accepted as the upper limit and 2,5
    // replaces it. The prices start from 420 and end at 399,90.
    const struct {
        int column;
        const char* typed;
        const char* field;
        const char* stored;
        bool refused;
    } cases[] = {{2, "0", "Quantity", "1", true},           {2, "-1", "Quantity", "1", true},
                 {2, "abc", "Quantity", "1", true},         {2, "1000000,001", "Quantity", "1", true},
                 {2, "1000001", "Quantity", "1", true},     {2, "0,0001", "Quantity", "1", true},
                 {2, "99999999999999999999", "Quantity", "1", true},
                 {2, "1000000", "Quantity", "1000000", false}, {2, "2,5", "Quantity", "2.5", false},
                 {3, "x", "Price", "420", true},            {3, "-5", "Price", "420", true},
                 {3, "922337203685478", "Price", "420", true}, {3, "399,90", "Price", "399.9", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const qsizetype before = responder->shown().size();
        const QString message = c.column == 2 ? quantityRange : priceRange;
        if (c.refused) responder->answer(message, MsgButton::Ok);
        TypeCell(0, c.column, QString::fromLatin1(c.typed));
        EXPECT_EQ(LineValue(0, c.field), M(c.stored));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // The count of boxes shown has to grow by one for a refusal and stay put for an accepted
        // value, so an unexpected message is caught as well as a missing one.
        ASSERT_EQ(responder->shown().size(), before + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_EQ(responder->shown().last().text, message);
        }
    }
    // Only the last accepted values count: 2.5 x 399.90 = 999.75.
    EXPECT_EQ(LineValue(0, "Total"), M("999.75"));
    // Ctrl+Del drops the line without a question.
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Lines(), 0);
}

TEST_F(FastSale, AnUnknownBarcodeIsJournalledAndShown)
{
    ASSERT_TRUE(Open());
    const QString text = QStringLiteral("Товар с указанным штрих-кодом <123> в справочнике не зарегистрирован");
    responder->answer(text, MsgButton::Ok);
    scanner->Present(QStringLiteral("123"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The journal entry starts with its event number, followed by the very text the operator was
    // shown.
    EXPECT_TRUE(journal.contains(QStringLiteral("80|") + text));
    EXPECT_EQ(Lines(), 0);
    // The scanner is released on the failing path too, so the next goods can be scanned after the
    // message is closed.
    EXPECT_EQ(scanner->unlocks, 1);
}

TEST_F(FastSale, WithoutAShiftTheProgramEnds)
{
    auto* f = Open();
    ASSERT_TRUE(f);
    // Closing every session leaves no open shift while the form stays up, so it is StartOrder that
    // has to notice it.
    Exec(QStringLiteral(R"(UPDATE "sysSessions" SET "EndDateTime" = CURRENT_TIMESTAMP)"));
    responder->answer(QStringLiteral("Не открыта смена. Продолжение работы невозможно."), MsgButton::Ok);
    // ExitCodeOf turns the end of the program into a value, which lets the test process go on and
    // check the code.
    EXPECT_EQ(lovir::test::ExitCodeOf([&] { f->StartOrder(); }), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(FastSale, RightsDecideWhatOpens)
{
    // One statement serves both rights, as a right is found by its plugin ID. Reading and writing
    // are set to the same value through one parameter.
    const QString law = QStringLiteral(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :r WHERE "UserID" = 1
                                            AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))");
    Exec(law, {{"r", 0}, {"p", FastTradePluginID}});
    auto plugin = std::dynamic_pointer_cast<IForm>(PluginManager->PluginByID(FastTradePluginID, true));
    ASSERT_TRUE(plugin);
    responder->answer(QStringLiteral("Нет прав на выполнение операции"), MsgButton::Ok);
    // A refusal gives a null form, not an exception, so callers of Form() have to check the
    // pointer. It is also told to the operator and journalled.
    EXPECT_EQ(plugin->Form(), nullptr);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(journal.contains(QStringLiteral("97|Быстрая продажа.")));
    plugin.reset();

    // Without the hand-pick right only the scanner brings goods in.
    Exec(law, {{"r", 1}, {"p", FastTradePluginID}});
    Exec(law, {{"r", 0}, {"p", HandPickLawID}});
    auto* f = Open();
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->HandPick());
    // The pick leaves no line without the right, while the scan that follows adds the same goods,
    // which shows that only the way in is closed.
    Pick(1);
    EXPECT_EQ(Lines(), 0);
    scanner->Present(QString::fromLatin1(Oil));
    EXPECT_EQ(Lines(), 1);
}

TEST_F(FastSale, ASaleThrownAwayOrLeftUnpaidLeavesNoRows)
{
    auto* f = Open();
    ASSERT_TRUE(f);
    // Esc on an empty sale closes the window.
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Escape);
    EXPECT_FALSE(f->isVisible());
    f = Open();
    Pick(1);
    Pick(2);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Escape);
    EXPECT_EQ(f->State(), TFastTradeEditForm::stCancel);
    EXPECT_EQ(f->Text("lbState"), QStringLiteral("Продажа: ОТМЕНА"));
    // A second Esc takes the cancel back: the form returns to the order with both lines in place.
    // Only Enter in the cancel state throws them away, as the next pair of keys shows.
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Escape);
    EXPECT_EQ(f->State(), TFastTradeEditForm::stOrder);
    EXPECT_EQ(Lines(), 2);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Escape);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(Lines(), 0);
    EXPECT_TRUE(f->isVisible());
    // Closing the window with lines not paid.
    Pick(3);
    // The window is closed and then released, so whatever the form removes on either occasion is
    // done before the tables are counted.
    f->close();
    form.reset();
    // The counts take in whole tables, so a header left behind by any of the sales above would
    // show, not just one from the last.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")")), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeD")")), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5)")), 0);
    EXPECT_TRUE(fr->Tape().filter(QStringLiteral("ПРОДАЖА")).isEmpty());
}

// A registration the database refuses, in the booking or in the clearing of the mark, leaves
// the paid sale pending on the screen with nothing booked; Enter books it once more without a
// second receipt.
TEST_F(FastSale, ARefusedRegistrationStaysPendingAndIsRetried)
{
    // In Firebird a trigger raises a named exception, so it is created once here and both triggers
    // below use it.
    Exec(QStringLiteral(R"(CREATE EXCEPTION "ETestRefused" 'ETestRefused.')"));
    // The two failures hit different points of the registration. The first refuses the cash row;
    // the second lets other updates of the header pass and refuses only the one that takes Pending
    // from a non-zero value to 0. Both triggers share a name, so each must be dropped before the
    // next is created.
    const struct {
        const char* name;
        const char* trigger;
    } cases[] = {
        {"the cash row refused", R"(CREATE TRIGGER "TestRefused" FOR "rgCashes" ACTIVE BEFORE INSERT POSITION 0 AS
                                    BEGIN EXCEPTION "ETestRefused"; END)"},
        {"the mark's clearing refused", R"(CREATE TRIGGER "TestRefused" FOR "trFastTradeH" ACTIVE BEFORE UPDATE POSITION 0 AS
                                           BEGIN IF (NEW."Pending" = 0 AND OLD."Pending" <> 0) THEN EXCEPTION "ETestRefused"; END)"},
    };
    auto* f = Open();
    ASSERT_TRUE(f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(QString::fromUtf8(c.trigger));
        Pick(1);
        const int doc = f->DM()->HeaderID();
        const int tape = fr->Tape().size();
        PayCash(QStringLiteral("690"));
        responder->answer(QString(), MsgButton::Ok);
        QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
        QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(ReceiptsFrom(tape).size(), 1);
        // Pending is 2 when the receipt is out but the booking is not done. It is 1 when the
        // receipt itself was refused, as in the test of fractional lines, and 0 once all is
        // booked.
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), 2);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 0);
        // The form holds on to the document and its line, which is what lets the next Enter book
        // the same sale and not begin another.
        EXPECT_EQ(f->PendingDocID(), doc);
        EXPECT_EQ(Lines(), 1);

        // The obstacle is removed and no new payment is queued: the retry goes straight to the
        // booking. The receipt count, still taken from the old tape position, stays at 1.
        Exec(QStringLiteral(R"(DROP TRIGGER "TestRefused")"));
        QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
        EXPECT_EQ(ReceiptsFrom(tape).size(), 1);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), 0);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 1);
        // Exactly one stock row and one cash row show that the failed attempt was undone as a
        // whole. A half kept from it would be doubled by the retry.
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 1);
        EXPECT_EQ(Lines(), 0);
    }
}

// The main window opens the quick sale by its own application event as by F4.
TEST_F(FastSale, TheLayoutIsKept)
{
    auto* f = Open();
    ASSERT_TRUE(f);
    f->resize(820, 500);
    // The width and the check box are changed through the form itself and saved when it closes, so
    // the ini file is read only after the form is released.
    qobject_cast<QCheckBox*>(f->Widget("cbShowCode"))->setChecked(true);
    f->close();
    form.reset();
    lovir::IniFile ini(QStringLiteral("ini\\FastTrade.ini"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Edit"), QStringLiteral("Width"), 0), 820);
    EXPECT_TRUE(ini.readBool(QStringLiteral("Edit"), QStringLiteral("ShowCode"), false));
    f = Open();
    EXPECT_EQ(f->width(), 820);
    EXPECT_TRUE(qobject_cast<QCheckBox*>(f->Widget("cbShowCode"))->isChecked());
}

// The goods panel's width comes back as it was saved, open after open, and stays while lines,
// their total, the state and the mode change the captions beside the order grid.
TEST_F(FastSale, TheGoodsPanelKeepsItsWidth)
{
    // A panel of its own width, and one as wide as the order grid's captions let it be.
    for (const bool widest : {false, true}) {
        SCOPED_TRACE(widest ? "as wide as it goes" : "300 px");
        auto* f = Open();
        ASSERT_TRUE(f);
        f->resize(1000, 600);
        auto* splitter = qobject_cast<QSplitter*>(f->Widget("Splitter"));
        // The resize and the splitter's layout settle in the event loop; sizes read before it
        // could still be the old ones.
        QCoreApplication::processEvents();
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes(widest ? QList<int>{total - 1, 1} : QList<int>{300, total - 300});
        // The width is measured after setSizes, not assumed: asking for total - 1 gives less,
        // because the order side will not shrink to one pixel. The assertion below confirms that.
        const int lead = splitter->sizes().value(0);
        ASSERT_GT(splitter->sizes().value(1), 1);
        // Several rounds are needed because an error of a few pixels in saving or restoring could
        // pass once but would add up over repeated openings.
        for (int open = 0; open < 3; ++open) {
            SCOPED_TRACE(open);
            f->close();
            form.reset();
            EXPECT_EQ(lovir::IniFile(QStringLiteral("ini\\FastTrade.ini")).readInteger(QStringLiteral("Edit"), QStringLiteral("ItemPanelWidth"), 0), lead);
            f = Open();
            ASSERT_TRUE(f);
            // The old splitter went with its form, so the pointer has to be fetched again from the
            // new one.
            splitter = qobject_cast<QSplitter*>(f->Widget("Splitter"));
            QCoreApplication::processEvents();
            EXPECT_EQ(splitter->sizes().value(0), lead);
        }
        // The changes run in order on one sale and capture f by reference, so they act on the form
        // opened last. The coffee picked third is row 2 and gets the large quantity.
        const std::pair<const char*, std::function<void()>> changes[] = {
            {"goods picked", [&] { Pick(1); Pick(2); Pick(4); }},
            {"a large quantity typed", [&] { QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab); TypeCell(2, 2, QStringLiteral("999999")); }},
            {"a return", [&] { QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_F2); }},
            {"the cancel state", [&] { QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Escape); }},
        };
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(what);
            change();
            QCoreApplication::processEvents();
            EXPECT_EQ(splitter->sizes().value(0), lead);
        }
        // 690 for oil, 420 for washer and 999999 x 120 = 119999880 for coffee make 120000990, a
        // long caption that presses on the panel's width.
        EXPECT_EQ(f->Text("lbTotal"), lovir::FormatSettings::current().formatNumber(Currency::fromInt(120000990), 2)) << "oil, washer and the coffee, a service, at 999 999";
        form.reset();
    }
}

// Fractional quantities: each line is charged as the registrar rounds it, so the receipt's
// total, the document and the cash row are one amount. A receipt the registrar refuses books
// nothing and leaves the sale open on the screen; once the registrar takes it, it is paid once.
TEST_F(FastSale, FractionalLinesEqualTheTapeAndARefusedReceiptBooksNothing)
{
    // Department 0 makes the registrar refuse the washer's line, so the receipt fails after the
    // lines before it have been accepted.
    Exec(QStringLiteral(R"(UPDATE "dcItems" SET "FRDepartment" = 0 WHERE "ItemID" = 2)"));
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(3);
    Pick(1);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    TypeCell(0, 2, QStringLiteral("0,333"));   // 45 x 0,333 = 14,985
    TypeCell(1, 2, QStringLiteral("0,125"));   // 690 x 0,125 = 86,25
    // Each line is rounded by itself: 14,985 becomes 14,99 and 86,25 stays, which gives 101,24 for
    // the two.
    EXPECT_EQ(LineValue(0, "Total"), M("14.99"));
    EXPECT_EQ(LineValue(1, "Total"), M("86.25"));
    const int doc = f->DM()->HeaderID();
    const auto cashRows = [&] {
        return Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}});
    };

    // The washer's department is one the registrar refuses.
    Pick(2);
    ASSERT_EQ(Lines(), 3);
    int tape = fr->Tape().size();
    // With the washer the sale comes to 521,24, so 600 is enough and the failure can only come
    // from the registrar.
    PayCash(QStringLiteral("600"));
    responder->answer(QStringLiteral("Чек не напечатан"), MsgButton::Ok);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The refused receipt must not stay open on the registrar, or the next payment would run into
    // it. The tape holds no total line either.
    EXPECT_FALSE(fr->CheckOpened());
    EXPECT_TRUE(fr->Tape().mid(tape).filter(QStringLiteral("ИТОГ")).isEmpty());
    EXPECT_EQ(cashRows(), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), 1);
    EXPECT_EQ(f->PendingDocID(), doc);
    EXPECT_EQ(Lines(), 3);
    EXPECT_TRUE(f->isVisible());

    // The operator takes the washer off (Ctrl+Del on its line) and pays again.
    ASSERT_TRUE(f->DM()->DDataSet.locate(QStringLiteral("ItemID"), 2));
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(Lines(), 2);
    EXPECT_EQ(LineValue(0, "Total") + LineValue(1, "Total"), M("101.24"));
    // The tape position is taken anew, so that what the refused attempt printed is not counted
    // with the second payment.
    tape = fr->Tape().size();
    // The registrar's cash counter is noted before payment, and the check below uses the
    // difference, so earlier takings do not matter.
    const Currency takings = fr->PaymentTotal(0);
    PayCash(QStringLiteral("200"));
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << TapeFrom(tape).join('\n').toStdString();
    EXPECT_TRUE(receipts[0].filter(QStringLiteral("ИТОГ")).join(QString()).contains(QStringLiteral("101,24")))
        << receipts[0].join('\n').toStdString();
    EXPECT_EQ(fr->PaymentTotal(0) - takings, M("101.24"));
    EXPECT_EQ(screenAmount, lovir::FormatSettings::current().formatNumber(M("101.24"), 2));
    EXPECT_EQ(cashRows(), 1);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), M("101.24"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), M("101.24"));
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), 0);
}

// The same fractional lines paid without cash: the registrar takes the payment (it equals the
// receipt's total, each line rounded as the registrar rounds it), the document is closed at that
// total, and no cash is booked.
TEST_F(FastSale, FractionalLinesPaidWithoutCashAreAccepted)
{
    // The payment mode is restored as one not on hand. Its money goes to counter 1 of the
    // registrar and no row to the cash register, while everything else in the sale runs as before.
    RestoreCash(QStringLiteral("<IsOnHand>0</IsOnHand><PaymentUse>2</PaymentUse><PayCategory>1</PayCategory>"));
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(3);
    Pick(1);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    TypeCell(0, 2, QStringLiteral("0,333"));   // 45 x 0,333 = 14,985
    TypeCell(1, 2, QStringLiteral("0,125"));   // 690 x 0,125 = 86,25
    const int doc = f->DM()->HeaderID();
    const int tape = fr->Tape().size();
    const lovir::Currency takings = fr->PaymentTotal(1);
    responder->modal([](QWidget* w) {
        auto* s = qobject_cast<FastTrade::TfTrMain*>(w);
        EXPECT_TRUE(s);
        if (!s) return 0;
        QWidget* money = s->Widget("editReceived");
        // Enter goes to whichever control can take it: the money field if this kind lets an amount
        // be typed, otherwise the list of kinds.
        QTest::keyClick(money->isEnabled() ? money : s->Widget("LB"), Qt::Key_Return);
        EXPECT_FALSE(s->isVisible());
        return s->result();
    });
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // No answer was queued, so any message, such as the registrar refusing a payment that differs
    // from its own total, would show up here.
    EXPECT_TRUE(responder->shown().isEmpty()) << responder->lastText().toStdString();
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << TapeFrom(tape).join('\n').toStdString();
    EXPECT_TRUE(receipts[0].filter(QStringLiteral("ИТОГ")).join(QString()).contains(QStringLiteral("101,24")))
        << receipts[0].join('\n').toStdString();
    EXPECT_EQ(fr->PaymentTotal(1) - takings, M("101.24"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), M("101.24"));
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 0);
}

// The cash instance restored from a damaged PaymentModes.xml has lost its registrar: the
// quick sale's payment screen refuses it before anything is printed or stored.
TEST_F(FastSale, AnInstanceWhoseRegistrarWasLostSellsNothing)
{
    // The file breaks off inside a tag, so reading it fails. RestoreInstance reports that with a
    // message naming the file and returns false.
    dir->writeFile(QStringLiteral("PaymentModes.xml"), "<?xml version=\"1.0\"?><InstanceList><Instance");
    responder->answer(QStringLiteral("PaymentModes.xml"), lovir::Ok);
    ASSERT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(1);
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    const int tape = fr->Tape().size();
    // The driver queues its own answer, because the refusal comes while the payment screen is
    // still open. It then leaves by Esc, since the screen stays up after the refusal.
    responder->modal([this](QWidget* w) {
        auto* s = qobject_cast<FastTrade::TfTrMain*>(w);
        EXPECT_TRUE(s);
        if (!s) return 0;
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        money->clear();
        QTest::keyClicks(money, QStringLiteral("1000"));
        responder->answer(QStringLiteral("Вид оплаты \"Наличные\" не может продавать"), lovir::Ok);
        QTest::keyClick(money, Qt::Key_Return);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_TRUE(s->isVisible());
        QTest::keyClick(s->Widget("LB"), Qt::Key_Escape);
        EXPECT_FALSE(s->isVisible());
        return s->result();
    });
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Leaving by Esc must not keep the refused mode on the sale, or the next Enter would try to
    // pay with it.
    EXPECT_FALSE(f->Record().Payment);
    EXPECT_TRUE(ReceiptsFrom(tape).isEmpty());
    // Only finished documents are counted, as the unpaid sale may still have its header. The cash
    // table is counted whole: nothing in this test may have put money there.
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" = 0)")), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5)")), 0);
}
