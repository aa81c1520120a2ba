// The dispenser on the demo station: whole orders through the real order edit and the
// emulated controller, their registration, and the faults of reserving and registering.
#include "PumpFixture.h"

#include "forecourt/PumpStore.h"
#include "forecourt/Tank.h"
#include "platform/ini/IniFile.h"
#include "platform/db/StatementLog.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using lovir::Currency;

namespace {

// Helpers that drive a dispenser the way the operator does, with cursor and keys, and read back
// what its orders left in the database and in the tanks.
class PumpOrder : public DemoStation {
protected:
    // Chooses the hose by its number in the dispenser, types Text into the order edit and
    // presses Enter twice: the first reserves and opens the edit, the second assigns.
    void TypeOrder(TPump* p, int Hose, const QString& Text, bool ByAmount = false)
    {
        // Choosing the hose is what reserves it: the dispenser enters psEntering and locks the
        // hose's tank. No Enter is pressed in here, so a test can look at the composed order first
        // and assign it with PressEnter.
        p->SetCursor(0);
        p->CursorToHoseNum(Hose);
        // A failed ASSERT leaves just this helper and not the calling test, which then runs on
        // with the dispenser in whatever state it has.
        ASSERT_EQ(p->State(), TPump::psEntering);
        // Switched before typing, so that the digits are taken as money from the first one on.
        if (ByAmount) p->ChangeOrderType();
        QTest::keyClicks(p->OrderEdit(), Text);
    }
    void PressEnter(TPump* p) { QTest::keyClick(p->OrderEdit(), Qt::Key_Return); }

    // Index is the place in the list, from 0, while Book takes the database's TankID. For the
    // first tank that is Tank(0) and Book(1).
    TTank* Tank(int Index) { return tanks->Tanks().at(size_t(Index)).get(); }
    // Finds the depth of the lock by undoing it: unlocks until the tank is free, counting, then
    // locks it as many times again. With two dispensers on the tank it unlocks twice, returns 2
    // and leaves two locks behind, so a check does not alter what the next one sees.
    int LockCount(int Index)
    {
        int n = 0;
        TTank* t = Tank(Index);
        while (t->Locked()) {
            t->Unlock();
            ++n;
        }
        for (int i = 0; i < n; ++i) t->Lock();
        return n;
    }
    QVariantMap Row(int OrderID)
    {
        Query q(CommonDM->ReadTransaction, QStringLiteral(R"(SELECT * FROM "flOrders" WHERE "OrderID" = :id)"));
        q.setParam(QStringLiteral("id"), OrderID);
        q.execute();
        QVariantMap m;
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i) m[q.fieldName(i)] = q.value(i);
        q.close();
        // Ends the read transaction, so a later call starts a new one and sees the registration
        // committed in between.
        CommonDM->ReadTransaction->commit();
        return m;
    }
    Currency Book(int TankID)
    {
        return Money(QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = :t)"), {{"t", TankID}});
    }
    int DosePasses() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flDosePass")")).toInt(); }
};

} // namespace

TEST_F(PumpOrder, AWholeOrderByVolumeOnTheDemoStation)
{
    TPump* p = MakePump(1);
    MakePump(2);
    // Taken before the order, since the checks below are about how far the counter and the tank's
    // book move.
    const Currency adder = Adder(1), book = Book(1);
    int finished = 0;
    p->OnFinishOrder = [&](int) { ++finished; };

    // The lock and the amount are checked before Enter: 10 litres at 52.40 make 524, and the tank
    // is held from the choice of the hose on, not from the assignment.
    TypeOrder(p, 1, QStringLiteral("10"));
    EXPECT_EQ(LockCount(0), 1) << "the reserved hose's tank is locked";
    EXPECT_EQ(p->Order().Volume, L("10"));
    EXPECT_EQ(p->Order().Amount, L("524"));
    PressEnter(p);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int orderID = p->OrderID();
    ASSERT_GT(orderID, 0);
    EXPECT_EQ(Row(orderID)["Volume"].value<Currency>(), Currency()) << "the row exists from the assignment on";
    EXPECT_EQ(Emul(p)->State(), 5);
    // The assignment alone does not pour; the start is given here, and Pour then carries the order
    // through to its registration.
    p->DirectStart();
    EXPECT_GT(Pour(p), 0);

    const QVariantMap row = Row(orderID);
    EXPECT_EQ(CurrencyFromVariant(row["Volume"]), L("10"));
    EXPECT_EQ(CurrencyFromVariant(row["Amount"]), L("524"));
    EXPECT_EQ(CurrencyFromVariant(row["Density"]), Currency());
    EXPECT_EQ(CurrencyFromVariant(row["Mass"]), Currency());
    // A missing temperature must stay null, whereas the density and mass above are stored as zero.
    EXPECT_FALSE(row["Temperature"].isValid()) << "not measured: null";
    EXPECT_EQ(row["PaymentModeID"].toInt(), 0);
    EXPECT_EQ(row["OrderNum"].toInt(), 1);
    EXPECT_EQ(row["SessionID"].toInt(), 1);
    EXPECT_EQ(row["UID"].toString().size(), 32);
    EXPECT_EQ(row["HoseID"].toInt(), 1);
    // The same 10 litres now have to agree in each place they are booked: added to the hose's
    // totalizer, the shift's end counter and the tank's pumped volume, and taken off the tank's
    // book, the fuel register and the dose passes, the last two as -10.
    EXPECT_EQ(Adder(1), adder + L("10"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "EndAdder" FROM "flSesHoses" WHERE "SessionID" = 1 AND "HoseID" = 1)")),
              adder + L("10"))
        << "the shift's end counter follows the totalizer";
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "StartAdder" FROM "flSesHoses" WHERE "SessionID" = 1 AND "HoseID" = 1)")), adder);
    EXPECT_EQ(Book(1), book - L("10"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "PumpVolume" FROM "flSesTanks" WHERE "SessionID" = 1 AND "TankID" = 1)")), L("10"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Volume") FROM "rgFuels" WHERE "DocID" = :id)"), {{"id", orderID}}), L("-10"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Dose" FROM "flDosePass" WHERE "TankID" = 1)")), L("-10"));
    // The order's end resets the dispenser twice, yet its listener must hear of one finished
    // order.
    EXPECT_EQ(finished, 1);

    const QStringList assigned = JournalOf(40);
    ASSERT_EQ(assigned.size(), 1);
    EXPECT_TRUE(assigned[0].startsWith(QStringLiteral("Задан заказ № 1\rКолонка: <1> Рукав: <1>\r"))) << assigned[0].toStdString();
    EXPECT_TRUE(assigned[0].contains(QStringLiteral("Топливо: <АИ-92>\rОтгрузить 10,00 лит. по цене 52,40р.\rна сумму 524,00р.")))
        << assigned[0].toStdString();
    EXPECT_TRUE(assigned[0].endsWith(QStringLiteral("Вид оплаты: неопределен")));
    const QStringList ended = JournalOf(41);
    ASSERT_EQ(ended.size(), 1);
    // Ordered and delivered are written separately. They match here because the pour ran to its
    // end; the tests that stop it part-way look at the difference.
    EXPECT_EQ(ended[0], QStringLiteral("Заказ №1   Колонка: №1\rНефтепрод.: \"АИ-92\"   Цена: 52,40р.\r"
                                       "Заказано: 10,00 лит. (на 524,00р.)\rОтгружено: 10,00 лит. (на 524,00р.)"));
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(LockCount(0), 0) << "unlocked once, though the order end resets twice";
    EXPECT_FALSE(p->OrderEdit()->isEnabled());
}

TEST_F(PumpOrder, ByAmountTruncatesToTheFactor)
{
    // Changed before MakePump, so the dispenser is built with the new price already in the table.
    Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = 33.33 WHERE "FuelID" = 1)"));
    TPump* p = MakePump(1);
    TypeOrder(p, 1, QStringLiteral("100"), true);
    EXPECT_EQ(p->Order().OrderType, otByAmount);
    EXPECT_EQ(p->Order().Amount, L("100"));
    // 100 / 33.33 is 3.0003, cut down to 3 litres. Those are worth 99.99, but the order keeps the
    // 100 that was typed, and the registered row must carry 100 as well.
    EXPECT_EQ(p->Order().Volume, L("3"));
    PressEnter(p);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Volume"]), L("3"));
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Amount"]), L("100"));
    EXPECT_EQ(p->State(), TPump::psIdle);
}

TEST_F(PumpOrder, TypingAndRecalculation)
{
    Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = 33.33 WHERE "FuelID" = 1)"));
    TPump* p = MakePump(1);
    // `shown` is what the edit holds after the typing, which differs from `typed` wherever a key
    // was refused; volume and amount are what the order made of it.
    struct Case { bool byAmount; const char* typed; const char* shown; const char* volume; const char* amount; };
    // At 33.33 a litre, 12.34 litres cost 411.2922, rounded to 411.29. The other way round the
    // volume is cut and not rounded: 0.5 buys 0.015 litres and gives 0.01, and 0.3 buys 0.009 and
    // gives 0. The limits work on each key, so in "991" the last digit is refused and 99 remains.
    const Case cases[] = {
        {false, "10", "10", "10", "333.3"},
        {false, "12,345", "12,34", "12.34", "411.29"},   // a third decimal is taken back
        {false, "990", "990", "990", "32996.7"},         // exactly the volume limit: kept
        {false, "991", "99", "99", "3299.67"},           // above the volume limit: the digit refused
        {false, "1a2", "12", "12", "399.96"},            // not a digit: dropped
        {false, "1,2,5", "1,25", "1.25", "41.66"},       // a second separator: dropped
        {true, "100", "100", "3", "100"},
        {true, "9999", "9999", "300", "9999"},           // exactly the amount limit: kept
        {true, "10000", "1000", "30", "1000"},           // above the amount limit
        {true, "0,5", "0,5", "0.01", "0.5"},
        {true, "0,3", "0,3", "0", "0.3"},                // buys less than one step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeOrder(p, 1, QString::fromUtf8(c.typed), c.byAmount);
        EXPECT_EQ(p->OrderEdit()->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(p->Order().Volume, L(c.volume));
        EXPECT_EQ(p->Order().Amount, L(c.amount));
        p->Cancel();   // back to idle through the driver's reset
        ASSERT_EQ(p->State(), TPump::psIdle);
    }
    // An amount within its limit turned into litres over theirs: cut back to the volume limit.
    TypeOrder(p, 1, QStringLiteral("5000"), true);
    // The typed 5000 is carried over as litres, not converted to the 150.01 it would buy, and so
    // it runs into the limit of 990.
    p->ChangeOrderType();
    EXPECT_EQ(p->Order().OrderType, otByVolume);
    EXPECT_EQ(p->OrderEdit()->text(), QStringLiteral("990,00"));
    EXPECT_EQ(p->Order().Volume, L("990"));
}

TEST_F(PumpOrder, ComposingChecksRefuseWithTheirTexts)
{
    // Price 0 and factor 0 buy no volume: no division, the zero-volume text.
    Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = 0 WHERE "FuelID" = 1)"));
    // Set before the dispenser is made, like the price; it matters for the second half, where hose
    // 2 is chosen.
    Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 0.1 WHERE "HoseID" = 2)"));
    TPump* p = MakePump(1);
    TypeOrder(p, 1, QStringLiteral("100"), true);
    EXPECT_EQ(p->Order().Volume, Currency());
    // The answer is queued ahead of the key press because the box appears while Enter is being
    // handled.
    responder->answer(QStringLiteral("В параметрах заказа указан нулевой объем НП."), lovir::No);
    PressEnter(p);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // A refusal leaves the order open with the edit enabled, so the operator can correct the
    // figures without choosing the hose again.
    EXPECT_EQ(p->State(), TPump::psEntering);
    EXPECT_TRUE(p->OrderEdit()->isEnabled());
    EXPECT_EQ(p->OrderID(), 0) << "no row for a refused order";

    // Back to idle, because the next order is typed on another hose of the same dispenser.
    p->Cancel();
    ASSERT_EQ(p->State(), TPump::psIdle);

    // A volume off the hose's step (0.1 on hose 2).
    TypeOrder(p, 2, QStringLiteral("0,25"));
    // 0.25 lies between the steps 0.2 and 0.3. The edit takes the digits as typed, and the check
    // at Enter refuses the volume instead of rounding it.
    responder->answer(QStringLiteral("В параметрах заказа указан объем НП\rс неправильной точностью."), lovir::No);
    PressEnter(p);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psEntering);
}

TEST_F(PumpOrder, FullTankStoppedThenEndedByEnter)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    TPump* p = MakePump(1);
    p->SetCursor(0);
    p->CursorToHoseNum(1);
    // TypeOrder is not used, since a full-tank order has no figure to type: the edit shows a fixed
    // text in place of a number.
    p->ChangeFullTankOrderType();
    EXPECT_EQ(p->OrderEdit()->text(), QStringLiteral("Полн.бак"));
    PressEnter(p);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    p->DirectStart();
    // Twelve ticks by hand, then a stop: a full-tank order has no volume of its own at which to
    // end.
    for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(p)->Timer());
    p->StartStop();
    ASSERT_EQ(Emul(p)->State(), 2);
    // Read before Enter, whose reset clears the dispenser; the row is compared with this value
    // afterwards.
    const Currency poured = Emul(p)->Poured();
    ASSERT_GT(poured, Currency());
    // With no ordered volume to count down from, the residue shows the litres poured so far.
    EXPECT_EQ(p->ResidueVolume(), poured);
    ASSERT_FALSE(p->ResiduePanel()->text().isEmpty());
    // On a stopped full-tank order Enter means the end: the poured litres are registered at 52.40,
    // rounded to kopecks, and the tank is released.
    PressEnter(p);
    EXPECT_EQ(p->ResiduePanel()->text(), QString()) << "the reset clears what the order showed";
    EXPECT_EQ(p->OrderEdit()->text(), QString());
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Volume"]), poured);
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Amount"]), RoundToDigits(2, poured * L("52.4")));
    EXPECT_EQ(p->State(), TPump::psIdle);
    const QStringList ended = JournalOf(41);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].contains(QStringLiteral("Заказано: \"Полн.бак\"\r"))) << ended[0].toStdString();
    EXPECT_EQ(LockCount(0), 0);
}

TEST_F(PumpOrder, AConfirmedEscOnAStoppedOrderRegistersThePouredPart)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    TPump* p = MakePump(1);
    TypeOrder(p, 1, QStringLiteral("10"));
    PressEnter(p);
    const int id = p->OrderID();
    p->DirectStart();
    for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(p)->Timer());
    p->StartStop();
    ASSERT_EQ(Emul(p)->State(), 1);
    const Currency poured = Emul(p)->Poured();
    // Cancelling an order that has begun asks first. Ok gives up the rest of the 10 litres, not
    // what is already in the car.
    responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
    p->Cancel();
    // The row gets the poured part, while the journal line below still names the 10,00 litres
    // ordered.
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Volume"]), poured);
    EXPECT_EQ(p->State(), TPump::psIdle);
    const QStringList ended = JournalOf(41);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].contains(QStringLiteral("Заказано: 10,00 лит."))) << ended[0].toStdString();
    EXPECT_EQ(LockCount(0), 0);
}

TEST_F(PumpOrder, RegistrationIsAtomic)
{
    Exec(QStringLiteral(R"(CREATE EXCEPTION "ETestDosePass" 'dose pass refused')"));
    // Makes one of the registration's writes fail, the insert into the dose passes. The trigger is
    // in force from before the assignment, which has to go through regardless.
    Exec(QStringLiteral(R"(CREATE TRIGGER "flDosePass_TestFail" FOR "flDosePass" ACTIVE BEFORE INSERT POSITION 9 AS
                           BEGIN EXCEPTION "ETestDosePass"; END)"));
    TPump* p = MakePump(1);
    const Currency adder = Adder(1), book = Book(1);
    TypeOrder(p, 1, QStringLiteral("10"));
    PressEnter(p);
    const int id = p->OrderID();
    p->DirectStart();
    // Queued before Pour, because the registration runs, and reports its failure, within the last
    // step of the pour.
    responder->answer(QStringLiteral("TPump.Registration"), lovir::No);
    Pour(p);
    EXPECT_EQ(responder->pendingAnswers(), 0) << "the failure is reported";
    // The row itself survives, as it was written at the assignment; its volume is still zero. The
    // hose counter and the tank's book must be rolled back together with the refused dose pass, or
    // stock and totalizer would part ways.
    EXPECT_EQ(CurrencyFromVariant(Row(id)["Volume"]), Currency());
    EXPECT_EQ(Adder(1), adder);
    EXPECT_EQ(Book(1), book);
    EXPECT_EQ(DosePasses(), 0);
    EXPECT_TRUE(JournalOf(41).isEmpty());
}

// An order without a payment is never noted paid: nothing was printed or charged for it. Left
// noted by a stop after its row was written (as this version or an earlier one noted it), the
// next start forgets it quietly instead of offering to book a payment that does not exist.
TEST_F(PumpOrder, AnOrderWithoutAPaymentIsNotNotedPaid)
{
    // Opens the file anew on each call, so it returns what is on disk at that moment and not an
    // earlier reading.
    const auto note = [](int id) {
        return lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).readString(QStringLiteral("Orders"), QString::number(id));
    };
    TPump* p = MakePump(1);
    TypeOrder(p, 1, QStringLiteral("10"));
    PressEnter(p);
    const int id = p->OrderID();
    QString atRegistration;
    // The note is gone once the order is registered, so the hook copies it at the last point where
    // it can still be seen.
    OrderPointHook() = [&](TOrderPoint at) {
        if (at == TOrderPoint::Registering) atRegistration = note(id);
    };
    p->DirectStart();
    Pour(p);
    // The hook is global and holds references to this test's locals, so it has to be taken off
    // before they go.
    OrderPointHook() = nullptr;
    // The note ends with the amount, 524.00, with no ";paid" after it.
    EXPECT_EQ(atRegistration, QStringLiteral("1;1;524.00"));
    EXPECT_TRUE(note(id).isEmpty()) << "forgotten once registered";
    ASSERT_EQ(CurrencyFromVariant(Row(id)["Volume"]), L("10"));
    // Nothing books it after its row: its marks end with the row, in the same transaction.
    const QVariantMap byId{{QStringLiteral("id"), id}};
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Done" FROM "flOrderMarks" WHERE "OrderID" = :id)"), byId).toInt(), 1);
    // RDB$RECORD_VERSION gives the number of the transaction that last wrote a record. Equal
    // numbers prove that the marks and the order row were written in one transaction, so no stop
    // can fall between them.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT RDB$RECORD_VERSION FROM "flOrderMarks" WHERE "OrderID" = :id)"), byId).toLongLong(),
              Scalar(QStringLiteral(R"(SELECT RDB$RECORD_VERSION FROM "flOrders" WHERE "OrderID" = :id)"), byId).toLongLong());

    for (const QString& left : {QStringLiteral("1;1;524.00"), QStringLiteral("1;1;524.00;paid")}) {
        SCOPED_TRACE(left.toStdString());
        // Puts the note back by hand, as a stop after the row was written would have left it, once
        // without and once with the paid mark. The order already has its 10 litres, so both must
        // be dropped without a box or a journal line.
        lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).writeString(QStringLiteral("Orders"), QString::number(id), left);
        journal.clear();
        ReportUnfinishedOrders();
        // The message is built only when the check fails, that is, when there is a box for first()
        // to return.
        EXPECT_TRUE(responder->shown().isEmpty()) << responder->shown().first().text.toStdString();
        EXPECT_TRUE(note(id).isEmpty());
        EXPECT_TRUE(journal.isEmpty()) << journal.join('\n').toStdString();
    }
}

// Two dispensers' orders under way at once: the first registered leaves the other's note as
// it was, and the last takes the file with it.
TEST_F(PumpOrder, NotesOfTwoOrdersAreForgottenOneByOne)
{
    // This object keeps what it has read, so reload() is needed before each look at notes the
    // dispensers have changed.
    lovir::IniFile notes(QStringLiteral("ini\\UnfinishedOrders.ini"));
    TPump* one = MakePump(1);
    TPump* two = MakePump(2);
    TypeOrder(one, 1, QStringLiteral("10"));
    PressEnter(one);
    TypeOrder(two, 1, QStringLiteral("5"));
    PressEnter(two);
    const int first = one->OrderID(), second = two->OrderID();
    notes.reload();
    EXPECT_EQ(notes.keys(QStringLiteral("Orders")), (QStringList{QString::number(first), QString::number(second)}));
    // The text is kept as well as the key, to show that removing the first order's note does not
    // rewrite the second's.
    const QString secondNote = notes.readString(QStringLiteral("Orders"), QString::number(second));
    one->DirectStart();
    Pour(one);
    notes.reload();
    EXPECT_EQ(notes.keys(QStringLiteral("Orders")), QStringList{QString::number(second)});
    EXPECT_EQ(notes.readString(QStringLiteral("Orders"), QString::number(second)), secondNote);
    two->DirectStart();
    Pour(two);
    // With the last note gone the file itself is removed, not left empty.
    EXPECT_FALSE(notes.exists());
    EXPECT_EQ(CurrencyFromVariant(Row(second)["Volume"]), L("5"));
}

// The desk knows the note file it wrote last and removes an order's note without reading it,
// but only while the file is that one: a note put there since by another writer (a start's
// settling, a copy brought back) stays. The assignment notes the order once.
TEST_F(PumpOrder, ANoteWrittenBesideTheDesksStaysWhenItsOrderIsRegistered)
{
    const QString file = QStringLiteral("ini\\UnfinishedOrders.ini"), orders = QStringLiteral("Orders");
    TPump* p = MakePump(1);
    // Both rounds run on the same dispenser: in the first the file holds the desk's own note
    // alone, in the second another writer adds to it between the assignment and the registration.
    for (const bool outside : {false, true}) {
        SCOPED_TRACE(outside ? "a note written beside" : "the desk's own");
        TypeOrder(p, 1, QStringLiteral("10"));
        int noteWrites = 0;
        // Counts the statements that set "Note" while Enter is handled. The log is taken off
        // straight afterwards, which keeps the registration's statements out of the count and
        // drops the reference to this round's local.
        SetStatementLog([&](const QString& sql, const QVector<QVariant>&) {
            if (sql.contains(QStringLiteral(R"(SET "Note")"))) ++noteWrites;
        });
        PressEnter(p);
        SetStatementLog(nullptr);
        EXPECT_EQ(noteWrites, 1) << "the same note is not written again";
        const int id = p->OrderID();
        // The file is no longer the one the desk wrote last. Deleting it whole, as the desk may do
        // with its own, would lose the entry 99999.
        if (outside) lovir::IniFile(file).writeString(orders, QStringLiteral("99999"), QStringLiteral("7;2;10.00;paid"));
        p->DirectStart();
        Pour(p);
        lovir::IniFile notes(file);
        EXPECT_EQ(notes.readString(orders, QString::number(id)), QString()) << "the order's own note is gone";
        EXPECT_EQ(notes.keys(orders), outside ? QStringList{QStringLiteral("99999")} : QStringList());
        // The file disappears in the first round and stays in the second, where it still has a
        // note to hold.
        EXPECT_EQ(notes.exists(), outside);
        EXPECT_EQ(CurrencyFromVariant(Row(id)["Volume"]), L("10"));
    }
}

// Follows the lock count of one tank shared by two dispensers: 1 after the first choice, 1 after
// the idle dispenser's reset, 2 after the second choice, 1 after the first Cancel, still 1 after a
// repeated reset, and 0 at the end.
TEST_F(PumpOrder, EachDispenserUnlocksOnlyTheTankItLocked)
{
    TPump* one = MakePump(1);
    TPump* two = MakePump(2);
    one->SetCursor(0);
    one->CursorToHoseNum(1);   // tank 1
    ASSERT_EQ(one->State(), TPump::psEntering);
    EXPECT_EQ(LockCount(0), 1);
    // Dispenser two has reserved nothing yet. If a reset unlocked the tank without regard to who
    // locked it, the count would fall to 0 and the first order would lose its hold.
    two->ResetPump(NoPumpOwner);   // an idle dispenser's reset
    EXPECT_EQ(LockCount(0), 1);
    two->SetCursor(0);
    two->CursorToHoseNum(1);   // tank 1 too
    EXPECT_EQ(LockCount(0), 2);
    two->RemoveCursor();
    one->RemoveCursor();
    one->Cancel();
    // Moving both cursors away and cancelling one order has released one lock; the other still
    // belongs to dispenser two.
    EXPECT_EQ(LockCount(0), 1);
    one->ResetPump(NoPumpOwner);
    EXPECT_EQ(LockCount(0), 1) << "a second reset unlocks nothing more";
    two->Cancel();
    EXPECT_EQ(LockCount(0), 0);
}

TEST_F(PumpOrder, ABlockedTankIsRecognisedByItsFlag)
{
    TPump* p = MakePump(1);
    // Blocking is a flag apart from the lock count, which stays at 0 throughout this test.
    Tank(0)->SetBlocked(true);
    p->SetCursor(0);
    // Queued before the hose is chosen, as the refusal comes during the choice. TypeOrder would
    // not do here, because it expects the dispenser to reach psEntering.
    responder->answer(QStringLiteral("Ввод заказа невозможен\rЕмкость <1> заблокирована."), lovir::Ok);
    p->CursorToHoseNum(1);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psIdle);
    // The refusal comes before anything is reserved, so there is no lock left for a later reset to
    // release.
    EXPECT_EQ(LockCount(0), 0);
}
