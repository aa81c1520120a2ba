// The cash desk's own documents killed by SIGKILL at every call of the emulated registrar, just
// before it and just after it (counted in a first whole run), then started again on what the
// killed process left: the shift close with its Z report, a deposit and a payout, a quick sale
// in cash and one on a pay sheet, a free receipt. After each restart the registrar's
// tape and the database agree, nothing is doubled and the journal keeps its line.
#include "Kill9Harness.h"
#include "tests/agents/AgentsFixture.h"
#include "tests/cashdesk/CashDeskFixture.h"
#include "Kill9ShopFixture.h"
#include "tests/shifts/ShiftsFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "payments/CashOps/FreeCheckUnit.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "platform/db/Query.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/SessionsUnit.h"
#include "ui_CloseSessionFrm.h"
#include "ui_FreeCheckFrm.h"
#include "ui_RegistrCashsFrm.h"

#include <QListWidget>
#include <QPushButton>

using FastTrade::FinishPendingSales;
using lovir::Currency;
using namespace kill9;

namespace {

// The child once whole to count the device calls it makes after it says FROM, then once for
// each of them killed just before it and just after it; Settle restarts on what each left.
QList<KillRow> KillAtEveryCall(const QString& child, const QMap<QString, QString>& vars, const QString& what,
                               const std::function<void(const ChildRun&, KillRow&)>& Settle)
{
    const DeviceCalls calls = CountDeviceCalls(child, vars);
    EXPECT_FALSE(calls.run.killed) << calls.run.out.toStdString();
    EXPECT_EQ(calls.run.exitCode, 0) << calls.run.out.toStdString();
    kill9::RemoveChildDir(calls.run.value(QStringLiteral("DIR")));
    const int from = calls.run.value(QStringLiteral("FROM")).toInt();
    EXPECT_GT(calls.names.size(), from) << "the document made no device call";
    QList<KillRow> rows;
    for (int n = from + 1; n <= calls.names.size(); ++n)
        for (const bool after : {false, true}) {
            const QString step = QStringLiteral("%1: %2 %3 (%4)")
                                     .arg(what, after ? QStringLiteral("после") : QStringLiteral("до"), calls.names.at(n - 1))
                                     .arg(n - from);
            SCOPED_TRACE(step.toStdString());
            const ChildRun r = RunChild(child, KillAt(vars, n, after));
            EXPECT_TRUE(r.killed) << r.out.toStdString();
            KillRow row{step, r.killed ? 1 : 0, 1};
            if (r.value(QStringLiteral("DIR")).isEmpty()) {
                ADD_FAILURE() << r.out.toStdString();
                continue;
            }
            Settle(r, row);
            rows << row;
        }
    return rows;
}

// The registrar's documents that hold this text.
int DocumentsWith(const TVirtualFRSetupFrame& fr, const QString& text)
{
    int n = 0;
    for (const QStringList& d : fr.Documents())
        if (d.join(QLatin1Char('\n')).contains(text)) ++n;
    return n;
}

const QString kZ = QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ");

} // namespace

// ------------------------------------------------------------------ the shift close

// The shift with a cash sale of 450,00 on the registrar, closed with the additional reports
// printed before the registrar's Z report.
class Kill9DeskClose : public ShiftsTest {
protected:
    void SetUp() override
    {
        ShiftsTest::SetUp();
        AddShiftOrders();
        // This workplace is bench 1, as a start finds it by the local settings.
        Exec(R"(UPDATE "sysWorkbenchs" SET "GUID" = :g WHERE "WorkbenchID" = 1)", {{"g", kBench}});
        lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).writeString(QStringLiteral("Common"), QStringLiteral("Workbench"), kBench);
        SetSessionsKey(QStringLiteral("OptionalReportRegistrator"), RegistrarID);
        SetSessionsKey(QStringLiteral("PaymentModeReport"), QStringLiteral("1"));
        SetSessionsKey(QStringLiteral("HoseReport"), QStringLiteral("1"));
    }
    void Preview()
    {
        responder->modal([](QWidget*) { return 0; });
    }
    bool Close()
    {
        TCloseSessionForm f;
        f.SetLayoutStorage(false);
        return f.Execute(0);
    }
    int Event26() { return Count(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 26)"); }
    // The registrar as the killed workplace left it in its instance file.
    void TakeRegistrar()
    {
        Inner->FreeAllInstances();
        ASSERT_EQ(Inner->RestoreInstance(QStringLiteral("Instance.xml")), 0);
        Registrar = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(Manager->InstanceByID(RegistrarID));
        ASSERT_TRUE(Registrar);
    }
    static inline const QString kBench = QStringLiteral("{0B0B0B0B-0000-4000-8000-000000000001}");
};

TEST_F(Kill9DeskClose, Child)
{
    if (Env(kStep) != QLatin1String("deskclose")) GTEST_SKIP() << "run by Kill9DeskClose.TheZReportOnceAndTheShiftClosedOnBoth";
    Say(QStringLiteral("DIR"), dir->path());
    Say(QStringLiteral("SESSION"), CurrentSessionID);
    ASSERT_EQ(Registrar->OpenCheck(0, 0), 0);
    ASSERT_EQ(Registrar->Registration(10, lovir::Currency::fromInt(45), QStringLiteral("АИ-92"), 1), 0);
    ASSERT_EQ(Registrar->SetTotal(lovir::Currency::fromInt(450), 0), 0);
    ASSERT_EQ(Registrar->CloseCheck(QString()), 0);
    Say(QStringLiteral("FROM"), TDeviceCall::Count());
    ShiftWindow();
    Preview();
    EXPECT_TRUE(Close());
    EXPECT_TRUE(Registrar->Tape().join(QLatin1Char('\n')).contains(kZ));
}

// After each kill the workplace starts again as the desk does (the shift plug-in's Open, then
// the registrar's shift opened or continued). A Z report on the tape closes the database's
// shift at that start, with no second report and a word to the operator; with none, the shift
// goes on and the operator's close prints it once.
TEST_F(Kill9DeskClose, TheZReportOnceAndTheShiftClosedOnBoth)
{
    const QMap<QString, QString> vars{{QString::fromLatin1(kStep), QStringLiteral("deskclose")}};
    const QList<KillRow> rows = KillAtEveryCall(QStringLiteral("Kill9DeskClose.Child"), vars, QStringLiteral("закрытие смены"),
                                                [this](const ChildRun& r, KillRow& row) {
        const int session = r.value(QStringLiteral("SESSION")).toInt();
        ASSERT_TRUE(RestartOn(r.value(QStringLiteral("DIR")), *dir, {QStringLiteral("Instance.xml")}));
        TakeRegistrar();
        // The registrar keeps its tape from its last Z report on.
        const bool zOnTape = Registrar->Tape().join(QLatin1Char('\n')).contains(kZ);
        const QStringList zBefore = zOnTape ? Registrar->Tape() : QStringList();
        const QString said = QStringLiteral("Закрытие смены №%1 было прервано после Z-отчета").arg(CurrentSessionNum);
        if (zOnTape) responder->answer(said, lovir::Ok);
        // the start
        CurrentSessionID = 0;
        TSessions sessions(Plugins, false);
        const quint8 opened = sessions.Open();
        if (opened == 1) Registrar->OpenSession(CurrentSessionNum, CurrentUserName, QString());
        else Registrar->RestoreSession(CurrentSessionNum, CurrentUserName, QString());
        EXPECT_EQ(opened, zOnTape ? 1 : 2);
        EXPECT_EQ(ShiftEnd(session).isNull(), !zOnTape);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // the operator closes the shift still open
        if (ShiftEnd(session).isNull()) {
            ShiftWindow();
            Preview();
            EXPECT_TRUE(Close());
        }
        const int zs = (zOnTape ? 1 : 0) + DocumentsWith(*Registrar, kZ);
        EXPECT_EQ(zs, 1);
        EXPECT_FALSE(ShiftEnd(session).isNull());
        EXPECT_FALSE(LocalEnd(session).isNull());
        EXPECT_EQ(Event26(), 1) << "the close's journal line";
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysSessionCloses" WHERE "Done" = 0)"), 0);
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysDeviceCloses" WHERE "SessionID" = :s AND "DeviceGUID" = :g AND "Printed" = 1)",
                        {{"s", session}, {"g", RegistrarID}}),
                  1);
        // the Z report counted the shift's sale once
        QList<QStringList> reports = Registrar->Documents();
        if (zOnTape) reports << zBefore;
        for (const QStringList& d : reports)
            if (d.join(QLatin1Char('\n')).contains(kZ)) {
                EXPECT_TRUE(d.filter(QStringLiteral("Наличными:")).value(0).contains(QStringLiteral("450,00")))
                    << d.join(QLatin1Char('\n')).toStdString();
            }
        if (ShiftEnd(session).isNull() || Event26() == 0) ++row.lost;
        if (zs > 1 || Event26() > 1) ++row.doubled;
    });
    PrintTable(QStringLiteral("шаг"), rows);
}

// ------------------------------------------------------------------ a deposit and a payout

// The deposit of 500,00 or the payout of 150,50 through its window, as the operator does it.
class Kill9DeskCash : public cashdesk::test::CashDesk {
protected:
    void Run(bool deposit, const QString& amount)
    {
        TRegistrCashsForm form;
        form.FormShow();
        cashdesk::test::Type(form.ui()->AmountEdit, amount);
        (deposit ? form.ui()->InCashRadioButton : form.ui()->OutCashRadioButton)->setChecked(true);
        QTest::mouseClick(form.ui()->ExecuteButton, Qt::LeftButton);
    }
    // The registrar as the killed workplace left it in its instance file.
    void TakeRegistrar()
    {
        fr.reset();
        terminal.reset();
        manager->FreeAllInstances();
        ASSERT_EQ(manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(manager->InstanceByID(cashdesk::test::FRID));
        ASSERT_TRUE(fr);
    }
    static QString Caption(bool deposit) { return deposit ? QStringLiteral("Внесение: ") : QStringLiteral("Выплата: "); }
    // The registrar's cash documents of this kind on its tape.
    int OnTape(bool deposit) { return int(fr->Tape().filter(Caption(deposit)).size()); }
};

TEST_F(Kill9DeskCash, Child)
{
    if (Env(kStep) != QLatin1String("deskcash")) GTEST_SKIP() << "run by Kill9DeskCash.OnTheTapeOnceAndInTheShiftsCash";
    const bool deposit = Env(kArg) == QLatin1String("in");
    Say(QStringLiteral("DIR"), dir->path());
    Say(QStringLiteral("FROM"), TDeviceCall::Count());
    responder->answer(deposit ? QStringLiteral("Операция: Внесение денег.") : QStringLiteral("Операция: Выплата денег."), lovir::Ok)
        .answer(QStringLiteral("успешно выполнена"), lovir::Ok);
    Run(deposit, deposit ? QStringLiteral("500") : QStringLiteral("150,5"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(OnTape(deposit), 1);
}

// After each kill the next start asks about the operation left pending, by its kind, sum and
// time; the answer is what the registrar's tape shows. The tape, the operation's rows and the
// shift's cash then agree, and the journal keeps the operation's line.
TEST_F(Kill9DeskCash, OnTheTapeOnceAndInTheShiftsCash)
{
    QList<KillRow> rows;
    for (const bool deposit : {true, false}) {
        const Currency amount = deposit ? Currency::fromInt(500) : Currency::fromString(QStringLiteral("150.5"));
        const QMap<QString, QString> vars{{QString::fromLatin1(kStep), QStringLiteral("deskcash")},
                                          {QString::fromLatin1(kArg), deposit ? QStringLiteral("in") : QStringLiteral("out")}};
        const char* table = deposit ? "cmCashReceipt" : "cmCashOut";
        rows << KillAtEveryCall(QStringLiteral("Kill9DeskCash.Child"), vars, deposit ? QStringLiteral("внесение") : QStringLiteral("выплата"),
                                [&](const ChildRun& r, KillRow& row) {
            ASSERT_TRUE(RestartOn(r.value(QStringLiteral("DIR")), *dir, {QStringLiteral("Instance.xml")}));
            TakeRegistrar();
            const int printed = OnTape(deposit);
            const int pending = Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"Pending\" <> 0").arg(QLatin1String(table))).toInt();
            // the start, answered as the tape says
            if (pending)
                responder->answer((deposit ? QStringLiteral("Внесение денег на сумму ") : QStringLiteral("Выплата денег на сумму ")) +
                                      CashOps::MoneyText(amount) + QStringLiteral(" от 12.12.2026 10:00:00 не завершено"),
                                  printed ? lovir::Yes : lovir::No);
            CashOps::SettlePendingCashOps();
            EXPECT_EQ(responder->pendingAnswers(), 0);
            const int recorded = Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"Pending\" = 0").arg(QLatin1String(table))).toInt();
            const int left = Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"Pending\" <> 0").arg(QLatin1String(table))).toInt();
            const Currency cash = CurrencyFromVariant(Scalar(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes")")));
            const int journalled = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventString" LIKE :t)"),
                                          {{"t", deposit ? QStringLiteral("%несени%") : QStringLiteral("%ыплат%")}})
                                       .toInt();
            EXPECT_LE(printed, 1);
            EXPECT_EQ(recorded, printed) << "the tape and the operation's rows";
            EXPECT_EQ(cash, deposit ? amount * Currency::fromInt(printed) : -amount * Currency::fromInt(printed)) << "the shift's cash";
            EXPECT_EQ(left, 0);
            if (printed) {
                EXPECT_GE(journalled, 1) << "the operation's journal line";
            }
            if (recorded < printed || left) ++row.lost;
            if (recorded > printed || printed > 1) ++row.doubled;
        });
    }
    PrintTable(QStringLiteral("шаг"), rows);
}

// ------------------------------------------------------------------ a quick sale

// Oil and water for 735,00 through the quick sale's window: in cash, or on the pay sheet by the
// debit card of agent 103, whose partner 100 is on credit.
class Kill9DeskShop : public Kill9ShopSale {
protected:
    bool Restart(const QString& childDir) { return Kill9ShopSale::Restart(childDir, true); }
    // The registrar's takings of the shift (sales less returns, all kinds).
    Currency Takings() const
    {
        Currency s;
        for (int k = 0; k < 4; ++k) s += fr->PaymentTotal(k);
        return s;
    }
};

TEST_F(Kill9DeskShop, Child)
{
    if (Env(kStep) != QLatin1String("deskshop")) GTEST_SKIP() << "run by Kill9DeskShop.EverySaleOnceAndInStep";
    const int kind = Env(kArg).toInt();
    Say(QStringLiteral("DIR"), dir->path());
    if (kind == kCard) UseCard();
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(1);
    Pick(3);
    if (kind == kCard) PayByCard();
    else PayCash(QStringLiteral("1000"));
    Say(QStringLiteral("FROM"), TDeviceCall::Count());
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" = 0)")), 1);
    EXPECT_EQ(Takings(), L("735"));
}

// After each kill the next start asks about the sale left pending; the answer is what the
// registrar's tape shows (its receipt closed or not). The sale is then booked once or dropped,
// the registrar's takings equal what is booked, a card's sale moves the agent's limit, its
// partner's debt and the card's rest by its amount once, and nothing is left pending or held.
TEST_F(Kill9DeskShop, EverySaleOnceAndInStep)
{
    const Currency amount = L("735");
    const int docs0 = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")"));
    QList<KillRow> rows;
    for (const int kind : {kCash, kCard}) {
        const QMap<QString, QString> vars{{QString::fromLatin1(kStep), QStringLiteral("deskshop")},
                                          {QString::fromLatin1(kArg), QString::number(kind)}};
        rows << KillAtEveryCall(QStringLiteral("Kill9DeskShop.Child"), vars,
                                kind == kCash ? QStringLiteral("быстрая продажа, наличные") : QStringLiteral("быстрая продажа, карта"),
                                [&](const ChildRun& r, KillRow& row) {
            ASSERT_TRUE(Restart(r.value(QStringLiteral("DIR"))));
            // The sale's receipt is on the tape when the registrar counted it.
            const bool printed = Takings() == amount;
            const int pending0 = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" <> 0)"));
            if (pending0) responder->answer(QStringLiteral("на сумму 735,00 от 12.12.2026 10:00:00"), printed ? lovir::Yes : lovir::No);
            FinishPendingSales();
            EXPECT_EQ(responder->pendingAnswers(), 0);

            const int docs = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")")) - docs0;
            const int doc = docs ? Count(QStringLiteral(R"(SELECT MAX("FastTradeHID") FROM "trFastTradeH")")) : 0;
            const int stock = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}});
            const Currency limit = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = 5 AND "AgentID" = 103)"));
            const Currency debt = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "DocTypeID" = 5 AND "PartnerID" = 100)"));
            const Currency rest = Money(QStringLiteral(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "AgentID" = 103)"));
            const Currency cash = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 5)"));
            const Currency booked = kind == kCash ? cash : debt;
            const Currency total = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Total"), 0) FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}});
            const int pending = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" <> 0)"));
            const int holds = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")"));
            const Currency charged = printed && kind == kCard ? amount : Currency();
            EXPECT_EQ(docs, printed ? 1 : 0);
            EXPECT_EQ(stock, printed ? 2 : 0);
            EXPECT_EQ(Takings(), booked) << "the registrar's takings and what is booked";
            EXPECT_EQ(total, booked) << "the sale's lines";
            EXPECT_EQ(kind == kCash ? debt : cash, Currency());
            EXPECT_EQ(limit, charged);
            EXPECT_EQ(rest, -charged);
            EXPECT_EQ(pending, 0);
            EXPECT_EQ(holds, 0);
            if (docs > 1 || stock > 2 || Takings() < booked || limit > charged || -rest > charged) ++row.doubled;
            if (Takings() > booked || total != booked || (printed && stock != 2) || limit != charged || rest != -charged || pending || holds)
                ++row.lost;
        });
    }
    PrintTable(QStringLiteral("шаг"), rows);
}

// ------------------------------------------------------------------ a free receipt

// Two glasses at 15,50 in cash, with an extra line and one longer than the journal's column.
class Kill9DeskFree : public cashdesk::test::CashDesk {
protected:
    void Print()
    {
        TFreeCheckForm form(6);
        form.FormShow();
        QLineEdit* edit = form.ui()->ArticleNameCmb->lineEdit();
        cashdesk::test::Type(edit, QStringLiteral("Стекло"));
        QTest::keyClick(edit, Qt::Key_Return);
        cashdesk::test::Type(form.ui()->ArticlePriceEdt, QStringLiteral("15,50"));
        cashdesk::test::Type(form.ui()->SectionEdt, QStringLiteral("3"));
        cashdesk::test::Type(form.ui()->PaymentTypeEdt, QStringLiteral("0"));
        cashdesk::test::Type(form.ui()->Quantity_crnEdt, QStringLiteral("2"));
        form.ui()->Memo1->setPlainText(QStringLiteral("Строка 1\n") + QString(5000, QChar(u'Ж')));
        responder->answer(QStringLiteral("Будет напечатан фискальный чек.\rПродолжать?"), lovir::Ok);
        QTest::mouseClick(form.ui()->PrintCheck_btn, Qt::LeftButton);
    }
    Currency Takings() const
    {
        Currency s;
        for (int k = 0; k < 4; ++k) s += fr->PaymentTotal(k);
        return s;
    }
};

TEST_F(Kill9DeskFree, Child)
{
    if (Env(kStep) != QLatin1String("deskfree")) GTEST_SKIP() << "run by Kill9DeskFree.OnTheTapeOnceAndInTheJournal";
    Say(QStringLiteral("DIR"), dir->path());
    Say(QStringLiteral("FROM"), TDeviceCall::Count());
    Print();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Takings(), Currency::fromInt(31));
    EXPECT_FALSE(fr->CheckOpened());
}

// After each kill the receipt is on the tape once or not at all (a receipt left open counts
// nothing), the journal keeps its line once, and the next receipt prints whole, once.
TEST_F(Kill9DeskFree, OnTheTapeOnceAndInTheJournal)
{
    const Currency amount = Currency::fromInt(31);
    const QMap<QString, QString> vars{{QString::fromLatin1(kStep), QStringLiteral("deskfree")}};
    const QList<KillRow> rows = KillAtEveryCall(QStringLiteral("Kill9DeskFree.Child"), vars, QStringLiteral("произвольный чек"),
                                                [&](const ChildRun& r, KillRow& row) {
        ASSERT_TRUE(RestartOn(r.value(QStringLiteral("DIR")), *dir, {QStringLiteral("Instance.xml")}));
        ASSERT_EQ(manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
        const Currency takings = Takings();
        const QStringList journal = Journal(102);
        EXPECT_TRUE(takings == Currency() || takings == amount) << takings.toPlainString(2).toStdString();
        EXPECT_EQ(journal.size(), 1) << "the receipt's journal line, stored before the registrar printed";
        if (!journal.isEmpty()) {
            EXPECT_TRUE(journal.first().contains(QStringLiteral("на сумму: 31,00"))) << journal.first().toStdString();
        }
        // the next receipt
        Print();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Takings() - takings, amount);
        EXPECT_FALSE(fr->CheckOpened());
        EXPECT_EQ(Journal(102).size(), 2);
        if (journal.size() != 1 || Takings() - takings != amount) ++row.lost;
        if (takings > amount || Takings() - takings > amount) ++row.doubled;
        if (takings != Currency() && takings != amount) ++row.half;
    });
    PrintTable(QStringLiteral("шаг"), rows);
}
