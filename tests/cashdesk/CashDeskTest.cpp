// Cash deposits and payouts: the tape, the row and the shift's cash move together or not at all.
#include "CashDeskFixture.h"

#include "payments/CashOps/CashOpsUnit.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/db/Query.h"
#include "ui_RegistrCashsFrm.h"

#include <stdexcept>

using namespace lovir;
using namespace lovir::test;
using namespace cashdesk::test;

namespace {

class CashOpsTest : public CashDesk {
protected:
    void SetUp() override
    {
        CashDesk::SetUp();
        form = std::make_unique<TRegistrCashsForm>();
        form->FormShow();
    }
    void TearDown() override
    {
        form.reset();
        CashDesk::TearDown();
    }
    void Run(bool deposit, const QString& amount)
    {
        Type(form->ui()->AmountEdit, amount);
        (deposit ? form->ui()->InCashRadioButton : form->ui()->OutCashRadioButton)->setChecked(true);
        QTest::mouseClick(form->ui()->ExecuteButton, Qt::LeftButton);
    }
    Currency Cash() { return CurrencyFromVariant(Scalar(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes")"))); }
    int Rows(const char* table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table))).toInt(); }
    int Documents() const { return int(fr->Documents().size()); }

    std::unique_ptr<TRegistrCashsForm> form;
};

} // namespace

TEST_F(CashOpsTest, DepositAndPayoutOnTheTapeAndInTheShiftsCash)
{
    EXPECT_EQ(form->ui()->RegCombo->count(), 1);
    EXPECT_EQ(form->ui()->RegCombo->currentText(), QStringLiteral("ФР-эмулятор"));
    EXPECT_TRUE(form->ui()->OutCashRadioButton->isChecked());

    responder->answer(QStringLiteral("Операция: Внесение денег.\rСумма: 500,00р.\r\rВыполнить операцию?"), Ok)
        .answer(QStringLiteral("Операция внесение денег успешно выполнена."), Ok);
    Run(true, QStringLiteral("500"));
    EXPECT_TRUE(fr->Documents().last().join(QLatin1Char('\n')).contains(QStringLiteral("Внесение:"))) << Tape().toStdString();
    responder->answer(QStringLiteral("Операция: Выплата денег.\rСумма: 150,50р."), Ok)
        .answer(QStringLiteral("Операция выплата денег успешно выполнена."), Ok);
    Run(false, QStringLiteral("150,5"));
    EXPECT_TRUE(fr->Documents().last().join(QLatin1Char('\n')).contains(QStringLiteral("Выплата:")));
    EXPECT_EQ(responder->pendingAnswers(), 0);

    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "CashID" || '/' || "SessionID" || '/' || "Amount" FROM "cmCashReceipt")")).toString(),
              QStringLiteral("1/5/500.00"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "CashID" || '/' || "SessionID" || '/' || "Amount" FROM "cmCashOut")")).toString(),
              QStringLiteral("1/5/150.50"));
    EXPECT_EQ(Cash(), Currency::fromString(QStringLiteral("349.5")));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Instant" FROM "cmCashOut")")).toDateTime(), Clock::now());
}

// Every way of not doing it leaves the tape, the tables and the shift's cash as they were.
TEST_F(CashOpsTest, RefusalsLeaveNothingBehind)
{
    const int documents = Documents();
    struct Case {
        const char* what;
        const char* amount;
        int session;
        std::function<void()> arrange;
        std::vector<std::pair<const char*, MsgButton>> boxes;
    };
    const Case cases[] = {
        {"declined", "150", 5, {},
         {{"Операция: Выплата денег.", Cancel}, {"Отмена операции выплата денег.", Ok}}},
        {"zero", "0", 5, {}, {{"Сумма не должна быть нулевая!", Ok}}},
        {"empty", "", 5, {}, {{"Сумма не должна быть нулевая!", Ok}}},
        {"rounds to zero", "0,001", 5, {}, {{"Сумма не должна быть нулевая!", Ok}}},
        // the editor takes every key; the sum's range refuses what it cannot be, by name
        {"negative", "-5", 5, {}, {{"Значение поля \"Сумма\"\rдолжно быть в диапазоне 0..9999999999", Ok}}},
        {"over the range", "10000000000", 5, {}, {{"Значение поля \"Сумма\"\rдолжно быть в диапазоне 0..9999999999", Ok}}},
        {"beyond money", "99999999999999999999", 5, {}, {{"Значение поля \"Сумма\"\rдолжно быть в диапазоне 0..9999999999", Ok}}},
        {"letters", "15О", 5, {}, {{"Значение поля \"Сумма\"\rдолжно быть в диапазоне 0..9999999999", Ok}}},
        {"no shift", "150", 0, {}, {{"Смена не открыта. Выплата денег невозможна.", Ok}}},
        // A shift the database does not know: the insert is refused before the registrar acts.
        {"refused insert", "150", 77, {},
         {{"Операция: Выплата денег.", Ok}, {"Операция выплата денег не выполнена: не удалось записать её в базу данных.\rСумма: 150,00р.", No}}},
        {"failed commit", "150", 5,
         [] { CashOps::CashFaultHook() = [](const QString& step) { if (step == QLatin1String("commit")) throw std::runtime_error("commit failed"); }; },
         {{"Операция: Выплата денег.", Ok}, {"выполнена регистратором, но не записана в базу данных.\rСумма: 150,00р.", No}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CurrentSessionID = c.session;
        if (c.arrange) c.arrange();
        for (const auto& b : c.boxes) responder->answer(QString::fromUtf8(b.first), b.second);
        Run(false, QString::fromUtf8(c.amount));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(form->ui()->AmountEdit->text(), QString::fromUtf8(c.amount));   // nothing dropped
        CashOps::CashFaultHook() = nullptr;
        // What the registrar printed and the database could not record stays pending: it moves
        // no cash until the next start settles it.
        EXPECT_EQ(Rows("cmCashOut"), QLatin1String(c.what) == QLatin1String("failed commit") ? 1 : 0);
        EXPECT_EQ(Cash(), Currency());
        // Only the failed commit has the tape ahead, and says so with the amount.
        if (QLatin1String(c.what) != QLatin1String("failed commit")) {
            EXPECT_EQ(Documents(), documents);
        }
    }
    EXPECT_EQ(Journal(91).size(), 9);

    // The next start asks about it by its kind, sum and time; the tape has it, so it is recorded.
    const QDateTime at = Scalar(QStringLiteral(R"(SELECT "Instant" FROM "cmCashOut")")).toDateTime();
    const auto& fs = FormatSettings::current();
    responder->answer(QStringLiteral("Выплата денег на сумму 150,00р. от %1 %2 не завершено").arg(fs.formatDate(at.date()), fs.formatTime(at.time())),
                      Yes);
    CashOps::SettlePendingCashOps();
    CashOps::SettlePendingCashOps();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Rows("cmCashOut"), 1);
    EXPECT_EQ(Cash(), -Currency::fromInt(150));

    // No registrar among the devices: the list is empty and the button only warns.
    manager->FreeInstace(FRID);
    form->FormShow();
    EXPECT_EQ(form->ui()->RegCombo->count(), 0);
    responder->answer(QStringLiteral("Не выбран регистратор"), Ok);
    Run(true, QStringLiteral("10"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(CashOpsTest, TheRoutineNeedsTheReadRight)
{
    SetLaw(CashOps::RegistrCashsGUID, 4);
    bool opened = false;
    responder->modal([&](QWidget*) { opened = true; return 0; });
    responder->answer(QStringLiteral("Внесения и выплаты денег"), Ok);
    RegistrCashs();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Journal(97), QStringList{QStringLiteral("Внесения и выплаты денег")});

    SetLaw(CashOps::RegistrCashsGUID, 2);
    responder->modal([&](QWidget* w) {
        opened = qobject_cast<TRegistrCashsForm*>(w) != nullptr;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Операции внесения и выплаты"));
        return 0;
    });
    RegistrCashs();
    EXPECT_TRUE(opened);
}
