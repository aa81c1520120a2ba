// The coupon kind: its settings frame, the code check, the entry panel with a code reader and
// the order paid with coupons down to the register of redeemed coupons.
#include "DiscountFixture.h"

#include "core/GlobalUnit.h"
#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "platform/ui/ValueListEditor.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>

using namespace Coupon;
using namespace lovir;

namespace {

// G marks the fuel code, N the nominal code, D, M and Y the expiry date, and ? a character that is
// not interpreted. 9210311220301 therefore reads as fuel 92, nominal 10, 31.12.2030 and a final 1.
const QString Mask = QStringLiteral("GGNNDDMMYYYY?");

// Tests change single flags by replacing the tag text in the result, so a tag written differently
// here would turn those replacements into no-ops without an error. The list defaults pair a code
// with its value: nominal code 20 means 20 litres.
QString Global(const QString& more = QString(), const QString& mask = Mask,
               const QString& nominals = QStringLiteral("10=10\r\n20=20"))
{
    // The extra text is appended after arg has run, so a %1 inside it stays and the caller can
    // fill it later. DebitCreditedBackWhenNotServed relies on this for its section number.
    return QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>1</PrintBefore><DisableHandCode>0</DisableHandCode>"
                          "<BlockDuplicateCode>-1</BlockDuplicateCode><Mask>%1</Mask><ChekDate>-1</ChekDate>"
                          "<NeedMaskEquality>-1</NeedMaskEquality><GSMList>92=АИ-92\r\n95=АИ-95</GSMList>"
                          "<NominalList>%2</NominalList>")
               .arg(mask, nominals)
           + more;
}

class CouponKind : public PaymentKindTest {
protected:
    std::shared_ptr<TfrCouponContainer> Mode(const QString& global = Global(),
                                             const QString& local = QStringLiteral("<Registrator>{}</Registrator>"))
    {
        auto m = std::make_shared<TfrCouponContainer>();
        // The name matters: the error boxes expected further down end with it.
        m->SetName(QStringLiteral("Талоны"));
        EXPECT_TRUE(m->SetOptions(OptionsText(local, global)));
        return m;
    }
    static std::shared_ptr<TPM> Entry(const std::shared_ptr<TfrCouponContainer>& m)
    {
        return std::dynamic_pointer_cast<TPM>(m->GetPaymentInstance());
    }
    // A code typed (or read): the check runs after pending messages.
    static void Present(const std::shared_ptr<TPM>& pay, const QString& code)
    {
        pay->edCode->setText(code);
        // Without this the caller would look at the message and the list before the code has been
        // handled.
        QCoreApplication::processEvents();
    }
    // Counts by document number, so zero after a failed registration shows that no coupon of that
    // order was left behind.
    int CouponRows(int docID)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"rgCoupons\" WHERE \"DocID\" = :d"), {{"d", docID}}).toInt();
    }
};

} // namespace

// Each reason a code is refused, all of them listed; the expiry counted to the start of its
// day; two year digits taken as this century.
TEST_F(CouponKind, CodeCheck)
{
    const QString valid = QStringLiteral("9210311220301");
    const QDateTime now(QDate(2026, 12, 12), QTime(10, 0));
    // Refusals differ in how far the check gets. A code of the wrong length, or one over 40
    // characters, stops it at once, with nominal 0 and no date. Later reasons are collected into
    // one message, and what could be read is still returned: the coupon for another fuel is
    // refused with its nominal 10 and its date.
    const struct {
        const char* name;
        QString mask, code, nominals;
        QDateTime at;
        bool accepted;
        QString message;
        // 0 when the nominal is unknown or not a whole number, as with 10,5.
        int nominal;
        // A null date when the code was not taken apart or names a day that does not exist, such
        // as 32.12.2030.
        QDate exp;
    } cases[] = {
        {"accepted", Mask, valid, "10=10", now, true, "Отпуск разрешен", 10, QDate(2030, 12, 31)},
        {"on its expiry day", Mask, valid, "10=10", QDateTime(QDate(2030, 12, 31), QTime(0, 0, 1)), false,
         "Отпуск запрещен:\r - Срок действия талона окончен\r", 10, QDate(2030, 12, 31)},
        {"one character short", Mask, valid.left(12), "10=10", now, false, "Отпуск запрещен:\r - Неверный номер талона", 0,
         QDate()},
        {"another fuel", Mask, QStringLiteral("9510311220301"), "10=10", now, false,
         "Отпуск запрещен:\r - Тип ГСМ заказа и талона не совпадают\r", 10, QDate(2030, 12, 31)},
        {"nothing known", Mask, QStringLiteral("0000311220301"), "10=10", now, false,
         "Отпуск запрещен:\r - Тип ГСМ не определен\r - Номинал не определен\r - Неверно сопоставлены коды номинала\r"
         "   Обратитесь к администратору!\r - Тип ГСМ заказа и талона не совпадают\r",
         0, QDate(2030, 12, 31)},
        {"no such day", Mask, QStringLiteral("9210321220301"), "10=10", now, false,
         "Отпуск запрещен:\r - Неверный номер талона\r", 10, QDate()},
        {"nominal not whole", Mask, valid, "10=10,5", now, false,
         "Отпуск запрещен:\r - Неверно сопоставлены коды номинала\r   Обратитесь к администратору!\r", 0,
         QDate(2030, 12, 31)},
        {"two year digits", QStringLiteral("GGNNDDMMYY?"), QStringLiteral("92103112301"), "10=10", now, true,
         "Отпуск разрешен", 10, QDate(2030, 12, 31)},
        {"41 characters", QStringLiteral("GGNN"), QStringLiteral("9210") + QString(37, QLatin1Char('0')), "10=10", now,
         false, "Отпуск запрещен:\r - Номер талона длиннее 40 символов", 0, QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The comparison with the mask is switched off for the four-character mask. The code of 4
        // + 37 = 41 characters is then refused for the length limit and not for differing from the
        // mask.
        const bool maskEquality = c.mask != QLatin1String("GGNN");
        auto pay = Entry(Mode(Global(QString(), c.mask, c.nominals)
                                  .replace(QStringLiteral("<NeedMaskEquality>-1"),
                                           maskEquality ? QStringLiteral("<NeedMaskEquality>-1")
                                                        : QStringLiteral("<NeedMaskEquality>0"))));
        // Set by hand because no order event is sent here; the check compares it with the fuel
        // found through the code.
        pay->OrderFuelName = QStringLiteral("АИ-92");
        // The moment is passed in, so the expiry cases do not need the clock to be moved.
        const TCouponCheck r = pay->CheckCouponCode(c.code, c.at);
        EXPECT_EQ(r.Accepted, c.accepted);
        EXPECT_EQ(r.Message, c.message);
        EXPECT_EQ(r.Nominal, c.nominal);
        EXPECT_EQ(r.ExpDate, c.exp);
    }
    // The verdict comes back in the result alone; none of the cases may open a message box.
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The delivered volume goes to the largest coupons first.
TEST_F(CouponKind, RedeemedLargestFirst)
{
    auto pay = Entry(Mode());
    pay->OrderFuelName = QStringLiteral("АИ-92");
    pay->GetFrame();
    // The last character keeps the two 10 litre coupons apart; with equal codes the second would
    // be dropped as a duplicate.
    Present(pay, QStringLiteral("9210311220301"));
    Present(pay, QStringLiteral("9220311220302"));
    Present(pay, QStringLiteral("9210311220303"));
    ASSERT_EQ(pay->Coupons().size(), 3);
    // 25 l are spread over 20, 10 and 10: the first takes 20, the next the remaining 5 and the
    // last 0. The coupon left without volume still gets its entry, and equal nominals stay in the
    // order they were presented.
    pay->FillRedeemCoupon(M("25"));
    QStringList got;
    // Redeem has an order of its own and points into Coupons by index, so the list of coupons
    // keeps the order of entry.
    for (const TRedeem& r : pay->Redeem()) got << pay->Coupons()[r.Index].Code + QLatin1Char('=') + r.Volume.toPlainString(2);
    EXPECT_EQ(got, (QStringList{QStringLiteral("9220311220302=20.00"), QStringLiteral("9210311220301=5.00"),
                                QStringLiteral("9210311220303=0.00")}));
    // The distribution may be filled once per entry; a second call throws instead of adding the
    // volume again.
    EXPECT_THROW(pay->FillRedeemCoupon(M("25")), std::runtime_error);
}

// Codes typed and read: one refused (maroon), one accepted (navy), a duplicate ignored; the
// reader gets its old callback back when the panel goes; the order is by volume for the sum.
TEST_F(CouponKind, EntryPanelAndReader)
{
    auto reader = std::make_shared<TestReader>();
    manager->AddTestInstance(reader);
    int oldCalls = 0;
    // Installed before the panel exists, so there is a callback to give back. The counter shows
    // who receives a read code.
    reader->SetCallBack([&oldCalls](std::shared_ptr<IDevice>) { ++oldCalls; });
    auto m = Mode(Global(), QStringLiteral("<Registrator>{}</Registrator><Identifier>%1</Identifier>").arg(ReaderID));
    EXPECT_EQ(m->GetIdentifier(), ReaderID);
    {
        // The entry lives in this block alone. Its end releases the entry, and the checks after
        // the block depend on that.
        auto pay = Entry(m);
        TOrderRec o = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
        // The event brings the order to the entry, including the fuel that the codes are checked
        // against, so it has to come before the first code.
        pay->OrderEvent(0, evChoisePaymentMode, o);
        QWidget* panel = pay->GetFrame();
        // The entry is its own panel: GetFrame returns the object itself, and the widget goes when
        // the last pointer to the entry does.
        ASSERT_EQ(panel, pay.get());
        EXPECT_TRUE(pay->edCode->isEnabled());
        panel->resize(420, 420);
        panel->show();
        Present(pay, QStringLiteral("9510311220301"));
        EXPECT_TRUE(pay->lbMessage->styleSheet().contains(QStringLiteral("maroon")));
        reader->Present(QStringLiteral("9220311220302"), reader);
        // A code from the reader is handled after pending messages too, just like a typed one.
        QCoreApplication::processEvents();
        EXPECT_TRUE(pay->lbMessage->styleSheet().contains(QStringLiteral("navy")));
        Present(pay, QStringLiteral("9210311220301"));
        Present(pay, QStringLiteral("9220311220302"));   // already in the list
        // Four codes were presented, but the refused one and the duplicate leave no line. The
        // total is 20 + 10 = 30 l.
        ASSERT_EQ(pay->lbCoupons->count(), 2);
        EXPECT_EQ(pay->lbCoupons->item(0)->text(), QStringLiteral("9220311220302 - 20л."));
        EXPECT_EQ(pay->lbTotal->text(), QStringLiteral("30,00  "));
        SavePicture(panel, QStringLiteral("coupon-entry-panel.png"));

        TOrderRec choose = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
        ASSERT_TRUE(pay->ConfirmChoisePM(choose, false));
        EXPECT_EQ(choose.OrderType, otByVolume);
        // The coupons replace the volume the order came with: 1 l becomes 30 l, and 30 x 52.40
        // gives 1572, which also counts as received.
        EXPECT_EQ(choose.Volume, M("30"));
        EXPECT_EQ(choose.Amount, M("1572"));
        EXPECT_EQ(choose.Received, M("1572"));
    }
    // The code read while the panel was open went to the panel and not to the old callback.
    EXPECT_EQ(oldCalls, 0);
    reader->Present(QStringLiteral("x"), reader);
    EXPECT_EQ(oldCalls, 1);

    // Without a coupon the mode cannot be confirmed, and nothing is said.
    auto empty = Entry(m);
    TOrderRec o = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
    // The second argument decides how strict the confirmation is: with false a coupon must be in
    // the list, with true the same empty entry passes.
    EXPECT_FALSE(empty->ConfirmChoisePM(o, false));
    EXPECT_TRUE(empty->ConfirmChoisePM(o, true));
    // A cash instance that wants the money first still opens its panel before any coupon.
    auto cash = Entry(Mode(Global(QStringLiteral("<DisablePBwoPawn>-1</DisablePBwoPawn>"))
                               .replace(QStringLiteral("<IsOnHand>0</IsOnHand>"), QStringLiteral("<IsOnHand>1</IsOnHand>"))));
    TOrderRec c = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
    cash->OrderEvent(0, evChoisePaymentMode, c);
    EXPECT_TRUE(cash->ConfirmChoisePM(c, true));
    Present(cash, QStringLiteral("9210311220301"));
    EXPECT_TRUE(cash->ConfirmChoisePM(c, false));
    // One coupon of 10 l at 52.40.
    EXPECT_EQ(c.Received, M("524"));
    // Hand entry forbidden: the field is closed.
    ASSERT_TRUE(m->SetOptions(OptionsText(QString(), QStringLiteral("<DisableHandCode>-1</DisableHandCode>"))));
    // The temporary entry lives until the end of the full expression, so the field found inside it
    // still exists when it is asked.
    EXPECT_FALSE(Entry(m)->GetFrame()->findChild<QLineEdit*>(QStringLiteral("edCode"))->isEnabled());
    EXPECT_TRUE(responder->shown().isEmpty());
}

// Coupons of 20, 10 and 10 l, 25 l delivered: the receipt after the delivery, then the order's
// payment and three coupon rows in one transaction; a coupon that expired during the pour still
// counts; a failure writes nothing, so a repeat does not double anything.
TEST_F(CouponKind, OrderRegisteredWithItsCoupons)
{
    // The coupon rows store this number as SessionID, the 7 in the expected text below. It is set
    // back to 0 at the end so that it does not reach other tests.
    CurrentSessionID = 7;
    // Used further down as a fuel name that the register cannot take.
    const QString longName(60, QChar(0x0416));
    auto m = Mode(Global(QString()).replace(QStringLiteral("<IsOnHand>0</IsOnHand>"), QStringLiteral("<IsOnHand>1</IsOnHand>")),
                  QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID));
    // Ten minutes before the coupons expire. They end with the start of 31.12.2030, so they are
    // still accepted here and would be refused after the clock is moved.
    Clock::setFixed(QDateTime(QDate(2030, 12, 30), QTime(23, 50)));
    auto pay = Entry(m);
    TOrderRec o = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
    pay->OrderEvent(0, evChoisePaymentMode, o);
    pay->GetFrame();
    for (const char* code : {"9220311220302", "9210311220301", "9210311220303"}) Present(pay, QLatin1String(code));
    ASSERT_EQ(pay->Coupons().size(), 3);
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    // The order is first composed for all coupons, 20 + 10 + 10 l.
    EXPECT_EQ(o.Volume, M("40"));
    // Remembers the length of the tape, so that the next check looks at the lines printed from
    // here on.
    int start = int(fr->Tape().size());
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    // Cash with the receipt after the delivery: a pawn receipt before it.
    EXPECT_TRUE(TapeFrom(start).contains(QStringLiteral("ЗАЛОГОВЫЙ ЧЕК")));
    start = int(fr->Tape().size());
    // Midnight passes during the pour; the dispenser stops at 25 l.
    Clock::setFixed(QDateTime(QDate(2030, 12, 31), QTime(0, 10)));
    // The test plays the dispenser and writes the delivered volume into the order together with
    // its sum, 25 x 52.40 = 1310.
    o.Volume = M("25");
    o.Amount = M("1310");
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    // Gives the order its document number and registration instant. Registration needs both, so
    // this has to come before it.
    RegistrationSection(o, 3001);
    EXPECT_EQ(o.Amount, M("1310"));
    const QString tape = TapeFrom(start).join(QLatin1Char('\n'));
    EXPECT_TRUE(tape.contains(QStringLiteral("25,00 X 52,40р."))) << tape.toStdString();
    // Matched from the hundreds on, so the check does not depend on how the thousands are
    // separated.
    EXPECT_TRUE(tape.contains(QStringLiteral("310,00р."))) << tape.toStdString();
    ASSERT_TRUE(pay->Registration(o));
    EXPECT_EQ(CashAmount(6, 3001), M("1310"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT \"CashID\" FROM \"rgCashes\" WHERE \"DocTypeID\" = 6 AND \"DocID\" = 3001")).toInt(),
              fr->CashNumber());
    // Joins the rows into one text in the order of CouponID, so a missing, extra or misplaced row
    // fails the comparison as surely as a wrong value.
    const QVariant rows = Scalar(QStringLiteral(
        "SELECT LIST(r, '|') FROM (SELECT \"CouponCode\" || ' ' || \"VolumeFact\" || ' ' || \"CouponFuelCode\" || ' ' || "
        "\"CouponFuelName\" || ' ' || \"CouponNomCode\" || ' ' || \"CouponVolume\" || ' ' || "
        "CAST(\"CouponExpDate\" AS DATE) || ' ' || \"SessionID\" || ' ' || \"Date\" || ' ' || \"Volume\" || ' ' || "
        "\"Amount\" || ' ' || \"DocTypeID\" r FROM \"rgCoupons\" WHERE \"DocID\" = 3001 ORDER BY \"CouponID\")"));
    // The volume after the code is the coupon's share, 20, 5 and 0, while 25.00 and 1310.00 repeat
    // the whole order in each row. The date is the registration instant and not the fixed clock,
    // which stands in 2030.
    EXPECT_EQ(rows.toString(),
              QStringLiteral("9220311220302 20.00 92 АИ-92 20 20 2030-12-31 7 2026-12-12 10:05:00.0000 25.00 1310.00 6|"
                             "9210311220301 5.00 92 АИ-92 10 10 2030-12-31 7 2026-12-12 10:05:00.0000 25.00 1310.00 6|"
                             "9210311220303 0.00 92 АИ-92 10 10 2030-12-31 7 2026-12-12 10:05:00.0000 25.00 1310.00 6"));

    // A name too long for the register: nothing of the order is written, also on a repeat.
    auto bad = Mode(Global().replace(QStringLiteral("92=АИ-92"), QStringLiteral("92=") + longName)
                        .replace(QStringLiteral("<IsOnHand>0</IsOnHand>"), QStringLiteral("<IsOnHand>1</IsOnHand>")));
    // Back to a day before the expiry, otherwise the next coupon would be refused on entry.
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
    auto pay2 = Entry(bad);
    TOrderRec o2 = FuelOrder(otByVolume, "52.40", "1", "52.40", "0", longName);
    pay2->OrderEvent(0, evChoisePaymentMode, o2);
    Present(pay2, QStringLiteral("9210311220301"));
    ASSERT_TRUE(pay2->ConfirmChoisePM(o2, false));
    ASSERT_TRUE(pay2->OrderEvent(1, evComposeOrder, o2));
    RegistrationSection(o2, 3002);
    ASSERT_TRUE(pay2->OrderEvent(0, evRegistration, o2));
    // Both tables are checked after each attempt. A payment row without its coupons would mean
    // that the two are no longer written in one transaction.
    for (int i = 0; i < 2; ++i) {
        responder->answer(QStringLiteral("Ошибка:\rTPM.Registration\rТалоны"), Ok);
        EXPECT_FALSE(pay2->Registration(o2));
        EXPECT_EQ(CashRows(6, 3002), 0);
        EXPECT_EQ(CouponRows(3002), 0);
    }
    // Without the registration instant nothing is written.
    TOrderRec bare = o2;
    bare.ExtData = EmptyOrderData;
    // The section is built anew with the document number alone, so the order can be identified but
    // has no instant.
    SetXMLParam(bare.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), bare.ExtData, QStringLiteral("3003"));
    responder->answer(QStringLiteral("Ошибка:\rTPM.Registration\rТалоны"), Ok);
    EXPECT_FALSE(pay->Registration(bare));
    EXPECT_EQ(CouponRows(3003), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    CurrentSessionID = 0;
}

// A debit before the delivery is credited back when the receipt that follows fails, and when
// the order is dropped after composing.
TEST_F(CouponKind, DebitCreditedBackWhenNotServed)
{
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    // The %1 stays open here and is filled with the section number in each pass of the loop.
    const QString global = Global(QStringLiteral("<TermUseAt>0</TermUseAt><Section><FromFuel>0</FromFuel><Section>%1"
                                                 "</Section></Section>"))
                               .replace(QStringLiteral("<PrintBefore>1</PrintBefore>"), QStringLiteral("<PrintBefore>0</PrintBefore>"));
    // With section 0 the receipt is not printed and composing fails. With section 1 composing
    // succeeds, and the order is dropped afterwards.
    for (const int section : {0, 1}) {
        SCOPED_TRACE(section);
        // Both passes share one terminal, so the calls of the first must not count in the second.
        terminal->calls.clear();
        auto m = Mode(global.arg(section),
                      QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal>").arg(DemoFRID, TerminalID));
        // SettingsFrame expects the same box enabled, with PrintBefore at 1 and no terminal
        // configured.
        EXPECT_FALSE(m->findChild<QCheckBox*>(QStringLiteral("cbFullReturn"))->isEnabled());
        auto pay = Entry(m);
        TOrderRec o = FuelOrder(otByVolume, "52.40", "1", "52.40", "0");
        pay->OrderEvent(0, evChoisePaymentMode, o);
        Present(pay, QStringLiteral("9210311220301"));
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        if (section == 0) {
            // The boxes follow the steps: the debit, the receipt that failed, then the credit that
            // undoes the debit, all inside the one compose event.
            responder->answer(QStringLiteral("операция списания"), Ok)
                .answer(QStringLiteral("Чек не напечатан"), Ok)
                .answer(QStringLiteral("операция возврата"), Ok);
            EXPECT_FALSE(pay->OrderEvent(1, evComposeOrder, o));
        } else {
            // Both answers are queued in advance, but the second is used by the abort and not by
            // composing.
            responder->answer(QStringLiteral("операция списания"), Ok).answer(QStringLiteral("операция возврата"), Ok);
            ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
            const int start = int(fr->Tape().size());
            ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
            // The receipt was already printed in this pass, so giving the money back also needs a
            // return receipt.
            EXPECT_TRUE(TapeFrom(start).join(QLatin1Char('\n')).contains(QStringLiteral("ВОЗВРАТ")));
        }
        // 10 l at 52.40 are 524.00. Both ways must end with one debit and one credit of the same
        // sum; a second credit would give back too much.
        EXPECT_EQ(terminal->calls, (QStringList{QStringLiteral("Debit 524.00"), QStringLiteral("Credit 524.00")}));
        // A receipt left open on the registrar would also carry over into the next pass, which
        // uses the same one.
        EXPECT_FALSE(fr->CheckOpened());
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
}

// The settings: a round trip, the defaults of a text that is no number, the strict Booleans,
// the lists' keys, the kind's use, and both pages.
TEST_F(CouponKind, SettingsFrame)
{
    auto m = Mode(Global(QStringLiteral("<RedeemAll>-1</RedeemAll>")),
                  QStringLiteral("<Registrator>%1</Registrator><Queue>4</Queue>").arg(DemoFRID));
    EXPECT_EQ(m->GetMask(), Mask);
    EXPECT_TRUE(m->GetChekDate());
    EXPECT_EQ(m->GetQueue(), 4);
    auto* forFuel = m->findChild<QLabel*>(QStringLiteral("lbForFuel"));
    ASSERT_TRUE(forFuel);
    EXPECT_EQ(forFuel->text(), QStringLiteral("Для видов топлива:"));
    QString name;
    EXPECT_TRUE(m->FindGSM(QStringLiteral("92"), name));
    EXPECT_EQ(name, QStringLiteral("АИ-92"));
    // An empty code finds nothing, so a coupon without a fuel code cannot be given a fuel by
    // accident.
    EXPECT_FALSE(m->FindGSM(QString(), name));
    const QString text = m->Options();
    auto copy = std::make_shared<TfrCouponContainer>();
    // The copy starts from a fresh container, so a setting lost on writing or reading would make
    // its text differ.
    ASSERT_TRUE(copy->SetOptions(text));
    EXPECT_EQ(copy->Options(), text);

    // Keys ignore letter case.
    ASSERT_TRUE(copy->SetOptions(OptionsText(QString(), QStringLiteral("<GSMList>A=АИ-80</GSMList>"))));
    EXPECT_TRUE(copy->FindGSM(QStringLiteral("a"), name));
    EXPECT_EQ(name, QStringLiteral("АИ-80"));
    // Queue "x" gives 1; a missing Queue keeps it.
    ASSERT_TRUE(copy->SetOptions(OptionsText(QStringLiteral("<Queue>x</Queue>"), QString())));
    EXPECT_EQ(copy->GetQueue(), 1);
    // 5 differs from the 1 given for a bad number, so a kept value can be told from a reset one.
    copy->SetQueue(5);
    ASSERT_TRUE(copy->SetOptions(OptionsText(QString(), QStringLiteral("<Mask>?</Mask>"))));
    EXPECT_EQ(copy->GetQueue(), 5);
    // A check flag that is no Boolean stops the load after a message; what came before stays.
    responder->answer(QStringLiteral("Ошибка:\rTfrContainer.SetOptions\rТалоны"), Ok);
    // Mask stands before the faulty flag in the text and is therefore already taken over when the
    // load stops. A refused load can leave the settings partly changed.
    EXPECT_FALSE(copy->SetOptions(OptionsText(QString(), QStringLiteral("<Mask>GN</Mask><ChekDate>да</ChekDate>"))));
    EXPECT_EQ(copy->GetMask(), QStringLiteral("GN"));
    EXPECT_EQ(responder->pendingAnswers(), 0);

    EXPECT_TRUE(m->IsAlloved(1));
    EXPECT_FALSE(m->IsAlloved(2));
    EXPECT_FALSE(m->GetTrPaymentInstance());
    EXPECT_EQ(m->GetPMInfo().PMID, CouponPMID);
    EXPECT_TRUE(m->findChild<QCheckBox*>(QStringLiteral("cbFullReturn"))->isEnabled());

    m->resize(640, 900);
    m->show();
    EXPECT_EQ(m->pages->tabPosition(), QTabWidget::East);
    EXPECT_EQ(m->pages->tabText(1), QStringLiteral("Талоны"));
    SavePicture(m.get(), QStringLiteral("coupon-settings-general.png"));
    // The tab widget shows one page at a time, so the second page has to be made current before
    // its picture is taken.
    m->pages->setCurrentIndex(1);
    SavePicture(m.get(), QStringLiteral("coupon-settings-coupons.png"));
}
