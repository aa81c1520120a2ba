// The workplace killed with SIGKILL at every step where it persists something, then started
// again on what the killed process left: no committed sale lost or booked twice, the
// registrar and the database in step (or the difference put before the operator), and every
// file either the old one or the new one.
#include "Kill9FuelFixture.h"
#include "Kill9ShopFixture.h"
#include "tests/support/Drive.h"

#include "forecourt/Pump.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/AtomicFile.h"
#include "shifts/ExportUnit.h"

#include <QListWidget>

#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

using lovir::Currency;
using FastTrade::FinishPendingSales;
using namespace kill9;

// ------------------------------------------------------------------ files

// The program's own writers of Instance.xml, PaymentModes.xml, an ini file and an export.
class Kill9Files : public PayFlow {
protected:
    void Save(const QString& what, const QString& path)
    {
        if (what == QLatin1String("Instance.xml")) {
            ASSERT_EQ(manager->SaveInstance(path), 0);
        } else if (what == QLatin1String("PaymentModes.xml")) {
            ASSERT_FALSE(PMManager->SaveInstance(path)) << "false: saved";
        } else if (what == QLatin1String("LocalSetting.ini")) {
            // One write: each write of an ini value stores the whole file.
            lovir::IniFile(path).writeString(QStringLiteral("Колонки"), QStringLiteral("Имя"), QStringLiteral("Новое значение"));
        } else {
            dataexport::SetExportDatabase(CommonDM->Database);
            ASSERT_TRUE(dataexport::CreateExportDocument());
            dataexport::ExportObject(5, 1, QStringLiteral("Отпуск топлива"));
            ASSERT_TRUE(dataexport::SaveExportDocument(path));
            dataexport::SetExportDatabase(nullptr);
        }
    }
};

TEST_F(Kill9Files, Child)
{
    if (Env(kStep) != QLatin1String("file")) GTEST_SKIP() << "run by Kill9Files.EveryFileIsOldOrNew";
    const QString what = Env(kArg).section(QLatin1Char('@'), 0, 0);
    const QString cut = Env(kArg).section(QLatin1Char('@'), 1);
    Say(QStringLiteral("DIR"), dir->path());
    RestoreCash(QStringLiteral("<IsOnHand>1</IsOnHand>"));
    std::optional<lovir::AtomicWriteFailure> failure;
    if (!cut.isEmpty()) {
        lovir::AtomicWriteCutHook() = [](const QString&) { ::raise(SIGKILL); };
        failure.emplace(cut.toLongLong());
    }
    Save(what, Env(kDir) + QLatin1Char('/') + what);
    lovir::AtomicWriteCutHook() = nullptr;
}

TEST(Kill9, EveryFileIsOldOrNew)
{
    QList<KillRow> rows;
    for (const QString& what : {QStringLiteral("Instance.xml"), QStringLiteral("PaymentModes.xml"), QStringLiteral("LocalSetting.ini"),
                               QStringLiteral("export.xml")}) {
        SCOPED_TRACE(what.toStdString());
        QTemporaryDir folder;
        const QString target = folder.filePath(what);
        const QByteArray old = what.endsWith(QLatin1String(".ini")) ? QByteArray("[Pumps]\nMaxOrderVolume=990\n")
                                                                    : QByteArray("<?xml version=\"1.0\"?>\n<InstanceList/>\n");
        auto reset = [&] {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        };
        auto read = [&] {
            QFile f(target);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("file")},
                                          {QString::fromLatin1(kDir), folder.path()}};
        reset();
        auto whole = base;
        whole.insert(QString::fromLatin1(kArg), what);
        const ChildRun done = RunChild(QStringLiteral("Kill9Files.Child"), whole);
        ASSERT_FALSE(done.killed) << done.out.toStdString();
        EXPECT_EQ(done.exitCode, 0) << done.out.toStdString();
        const QByteArray fresh = read();
        ASSERT_NE(fresh, old);
        ASSERT_GT(fresh.size(), 16);

        KillRow row{what};
        for (const qint64 cut : {qint64(0), qint64(1), qint64(fresh.size() / 2), qint64(fresh.size() - 1)}) {
            reset();
            auto vars = base;
            vars.insert(QString::fromLatin1(kArg), QStringLiteral("%1@%2").arg(what).arg(cut));
            const ChildRun r = RunChild(QStringLiteral("Kill9Files.Child"), vars);
            EXPECT_TRUE(r.killed) << cut << r.out.toStdString();
            kill9::RemoveChildDir(r.value(QStringLiteral("DIR")));
            row.kills += r.killed;
            ++row.checked;
            const QByteArray now = read();
            if (now != old && now != fresh) ++row.half;
            EXPECT_EQ(now, old) << "cut at " << cut;
        }
        rows << row;
    }
    PrintTable(QStringLiteral("файл"), rows);
}

// ------------------------------------------------------------------ a fuel order


TEST_F(Kill9Fuel, Child)
{
    if (Env(kStep) != QLatin1String("fuel")) GTEST_SKIP() << "run by Kill9Fuel.EveryOrderOnceAndInStep";
    const PayKind k = Kinds().at(size_t(Env(kArg).section(QLatin1Char('@'), 0, 0).toInt()));
    const int point = Env(kArg).section(QLatin1Char('@'), 1, 1).toInt();
    const QString before = Env(kArg).section(QLatin1Char('@'), 2);
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(point == pouring));
    auto terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    TVirtualFRSetupFrame::SetDocumentPresenter([this](const QString&, const QStringList&) { Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw())); });
    // Print before 0: the receipt before the delivery; 1: a pawn receipt first, the sale's after it.
    RestoreCash(QStringLiteral("<PrintBefore>%1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>-1</PrintPawn>").arg(before));
    UseKind(k);
    if (k.pay == Pay::Paysheet) UsePaysheet(before);
    Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw()));
    const Currency balance = CardBalance(*terminal);
    TPump* p = Dispenser();
    Pay20(k);
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    Say(QStringLiteral("ORDER"), p->OrderID());
    Say(QStringLiteral("HOLDS"), Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt());
    Say(QStringLiteral("CARD"), qlonglong((balance - CardBalance(*terminal)).raw()));
    OrderPointHook() = [point](TOrderPoint at) {
        if (int(at) == point) ::raise(SIGKILL);
    };
    p->DirectStart();
    if (point == pouring) {
        while (Emul(p)->Poured() < L(pouredAtKill) && Emul(p)->State() == 3 && lovir::FireTimer(Emul(p)->Timer())) {
        }
        ASSERT_EQ(Emul(p)->Poured(), L(pouredAtKill));
        ::raise(SIGKILL);
    }
    Pour(p);
    OrderPointHook() = nullptr;
    FAIL() << "not killed";
}

// After each kill this workplace starts again on what the killed one left. An order paid and
// stored is booked at once (the operator agrees); an order its payment sold before the delivery
// (a receipt, a card's debit, technical pumping's nothing), cut short while pouring or once the
// dispenser stopped, is booked at what the dispenser's totalizer shows poured and the rest given
// back on a return receipt and to the card (the operator agrees); one cut short before its
// payment was marked is settled the same way when the registrar's tape (the terminal's journal)
// shows what it sold, and, when they show nothing, is sold by its payment at what the
// totalizer shows poured (the operator agrees: its receipt after the delivery, its change); the
// litres no order holds are registered from the dispenser's totalizer. The order's row, the hose's totalizer and the cash row are never doubled, and the registrar, the card, the cash and the order row agree unless the next start
// said they do not.
TEST_F(Kill9Fuel, EveryOrderOnceAndInStep)
{
    const struct {
        int point;
        const char* name;
    } points[] = {
        {pouring, "колонка наливает"},
        {int(TOrderPoint::Stopped), "колонка остановилась"},
        {int(TOrderPoint::Registering), "внутри транзакции регистрации"},
        {int(TOrderPoint::Registered), "чек напечатан, оплата не записана"},
        {int(TOrderPoint::Paid), "оплата записана"},
    };
    // each child starts on a fresh copy of the database this one has now
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    const QString hoseVolume = QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "HoseID" = 1)");
    const Currency volume0 = Money(hoseVolume);
    controller->SetOptions(Options(false));
    const auto terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const std::vector<PayKind> kinds = Kinds();
    QList<KillRow> rows;
    for (const Variant& v : variants) {
        const PayKind& k = kinds.at(size_t(v.kind));
        const bool cash = k.pay == Pay::Cash;
        for (const auto& c : points) {
            const QString step = QStringLiteral("%1%2: %3")
                                     .arg(QString::fromUtf8(k.caption),
                                          v.kind == 0 || v.kind == 5 ? (QLatin1String(v.before) == QLatin1String("0") ? ", чек до" : ", чек после") : "",
                                          QString::fromUtf8(c.name));
            SCOPED_TRACE(step.toStdString());
            const ChildRun r = RunChild(QStringLiteral("Kill9Fuel.Child"),
                                        {{QString::fromLatin1(kStep), QStringLiteral("fuel")},
                                         {QString::fromLatin1(kArg), QStringLiteral("%1@%2@%3").arg(v.kind).arg(int(c.point)).arg(QLatin1String(v.before))}});
            EXPECT_TRUE(r.killed) << r.out.toStdString();
            const QString childDir = r.value(QStringLiteral("DIR"));
            const int order = r.value(QStringLiteral("ORDER")).toInt();
            ASSERT_FALSE(childDir.isEmpty()) << r.out.toStdString();
            ASSERT_GT(order, 0) << r.out.toStdString();
            Currency registrar = Currency::fromRaw(r.value(QStringLiteral("FR")).toLongLong());
            const Currency card = Currency::fromRaw(r.value(QStringLiteral("CARD")).toLongLong());
            if (k.pay == Pay::Paysheet) {
                EXPECT_EQ(r.value(QStringLiteral("HOLDS")), QStringLiteral("1")) << "the card's hold taken";
            }

            // This workplace starts again on the database and the files the killed one left.
            const Currency poured = c.point == pouring ? L(pouredAtKill) : L("20");
            ASSERT_TRUE(Restart(childDir));

            journal.clear();
            // the note keeps the order's amount (technical pumping's as typed until the payment
            // settles it at nothing), the row what is booked
            const bool cut = c.point == pouring || c.point == int(TOrderPoint::Stopped);
            // What the kind sold before the delivery (the receipt, the card's debit; nothing for
            // technical pumping) is noted: the dispenser's counter, read when the dispenser is
            // back, books the order at what was poured and gives back the rest.
            const bool soldBefore = (v.kind != 0 && v.kind != 5) || QLatin1String(v.before) == QLatin1String("0");
            // Killed inside the registration, the registrar's tape (the terminal's journal) says
            // what was sold: that too is settled from the counter. Where the devices show nothing
            // sold (a receipt after the delivery not printed yet, technical pumping), the payment
            // sells what the counter shows poured, as after any delivery.
            const bool settled = cut || c.point == int(TOrderPoint::Registering);
            const bool sellsNow = settled && !(cut && soldBefore) && !(c.point == int(TOrderPoint::Registering) && k.full);
            const bool givenBack = settled && !sellsNow && k.full && poured < L("20");
            const char* typed = cut ? "1048" : "0";
            const QString noted = lovir::FormatSettings::current().formatNumber(L(k.full ? k.full : typed), 2);
            const QString ordered = lovir::FormatSettings::current().formatNumber(k.full ? L(k.full) : Currency(), 2);
            const bool asked = c.point == int(TOrderPoint::Registered);
            const bool shown = false;   // nothing is left to the operator to reconcile
            if (asked) responder->answer(QStringLiteral("на сумму %1 оплачен (чек напечатан)").arg(ordered), lovir::Yes);
            if (shown) responder->answer(QStringLiteral("Сумма заказа: %1, в базе зарегистрировано: 0,00").arg(noted), lovir::Ok);
            ReportUnfinishedOrders();
            EXPECT_EQ(responder->pendingAnswers(), 0);
            const bool journalled = journal.filter(QStringLiteral("не завершен: оплата не зарегистрирована")).size() == 1;
            EXPECT_EQ(journalled, shown) << journal.join('\n').toStdString();
            // a card may have been debited on the terminal: the operator is sent to its journal too
            if (shown && !responder->shown().isEmpty()) {
                EXPECT_EQ(responder->shown().first().text.contains(QStringLiteral("проверьте журнал терминала")), k.pay == Pay::Card)
                    << responder->shown().first().text.toStdString();
            }
            EXPECT_EQ(journal.filter(QStringLiteral(": оплата зарегистрирована.")).size(), asked ? 1 : 0) << journal.join('\n').toStdString();
            if (asked && !responder->shown().isEmpty()) {
                EXPECT_EQ(responder->shown().last().defaultButton, lovir::MsgButton::Yes) << "booked unless the operator says no";
            }
            ReportUnfinishedOrders();   // settled or shown once
            EXPECT_TRUE(responder->shown().size() <= 1);
            responder.reset();
            responder = std::make_unique<lovir::test::Responder>();

            // The dispenser's check at the end of the shift registers what left the nozzle and
            // no order holds, in the standard way (no payment, nothing to pay).
            pumps.clear();
            journal.clear();
            if (settled)
                // a cash order's question names the change still owed on the money handed over (the
                // payment screen paid the change of the whole order already)
                responder->answer(!sellsNow             ? QStringLiteral("Зарегистрировать заказ на эту сумму")
                                  : cash && poured < L("20") ? QStringLiteral("Зарегистрировать заказ, напечатать чек и выдать сдачу")
                                                         : QStringLiteral("Зарегистрировать заказ и напечатать чек?"),
                                  lovir::Yes);
            if (sellsNow && cash) ConfirmChange();
            if (givenBack && k.pay == Pay::Card) ChooseCard();
            const Currency takings = Takings(*fr);
            const Currency balance = CardBalance(*terminal);
            TPump* back = MakePump(1);
            back->SettlePrintedAtStart();
            back->UpdateParam();
            registrar += Takings(*fr) - takings;
            const Currency charged = card - (CardBalance(*terminal) - balance);
            const int mismatches = int(JournalOf(41).filter(QStringLiteral("РЕГИСТРАЦИЯ ПЕРЕЛИВА")).size());
            EXPECT_EQ(responder->pendingAnswers(), 0);
            EXPECT_EQ(responder->shown().size(), settled ? 1 : 0);
            if (settled) {
                EXPECT_EQ(responder->shown().first().defaultButton, lovir::MsgButton::Yes) << "booked unless the operator says no";
                EXPECT_EQ(journal.filter(QStringLiteral("напечатан чек возврата")).size(), givenBack ? 1 : 0)
                    << journal.join('\n').toStdString();
                EXPECT_EQ(journal.filter(QStringLiteral("на карту возвращено")).size(), givenBack && k.pay == Pay::Card ? 1 : 0)
                    << journal.join('\n').toStdString();
            }
            responder.reset();
            responder = std::make_unique<lovir::test::Responder>();

            KillRow row{step, r.killed ? 1 : 0, 1};
            const int orderRows = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", order}}).toInt();
            const Currency volume = Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", order}});
            const Currency stored = Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", order}});
            const Currency adder = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
            const int cashRows = CashRows(order);
            const Currency booked = cashRows ? CashAmount(order) : Currency();
            const Currency recorded = Money(hoseVolume) - volume0;
            const Currency mismatch = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders"
                                                              WHERE "HoseID" = 1 AND "OrderID" <> :id AND "PaymentModeID" = 0)"),
                                            {{"id", order}});
            EXPECT_EQ(orderRows, 1);
            EXPECT_LE(cashRows, 1);
            EXPECT_EQ(recorded, poured) << "every litre poured is registered once, by its order or as a mismatch";
            EXPECT_EQ(mismatches, volume == poured ? 0 : 1);
            EXPECT_EQ(mismatch, Currency()) << "a mismatch registered the standard way has no amount";
            EXPECT_EQ(adder - adder0, recorded) << "the totalizer moves with the registered volume, once";
            if (orderRows != 1 || cashRows > 1 || recorded > poured || adder - adder0 != recorded) ++row.doubled;
            // The registrar (the shift report's line), the card, the cash and the order row out
            // of step is a loss unless the next start said so.
            const bool agreed = registrar == stored && (!cash || booked == stored) && (k.pay != Pay::Card || charged == stored);
            if ((!agreed && !journalled) || recorded < poured) ++row.lost;
            if (!shown) {
                EXPECT_EQ(registrar, stored) << "registrar " << registrar.raw() << ", order " << stored.raw();
                EXPECT_EQ(booked, cash ? stored : Currency());
                if (k.pay == Pay::Card) {
                    EXPECT_EQ(charged, stored) << "the card is charged what was booked";
                }
                EXPECT_EQ(volume, poured);
            }
            // A booking finished at the next start writes what the normal one does: the coupons'
            // rows, the agent's limit, its partner's debt and its card's balance by what was
            // poured; an order not booked leaves no hold behind.
            if (k.pay == Pay::Coupons) {
                const QVariant code = Scalar(QStringLiteral(R"(SELECT LIST("CouponCode") FROM "rgCoupons" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                                             {{"id", order}});
                EXPECT_EQ(code.toString(), shown ? QString() : QStringLiteral("9220311220301"));
                if (!shown && code.toString() != QLatin1String("9220311220301")) ++row.lost;
            }
            if (k.pay == Pay::Paysheet) {
                const auto sum = [&](const char* sql) { return Money(QString::fromUtf8(sql), {{"id", order}}); };
                const Currency charged = shown ? Currency() : stored;
                const Currency limit = sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id AND "AgentID" = 103)");
                const Currency debt = sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "DocTypeID" = 6 AND "DocID" = :id AND "PartnerID" = 100)");
                const Currency rest = sum(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "DocTypeID" = 6 AND "DocID" = :id)");
                const int holds = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt();
                EXPECT_EQ(limit, charged);
                EXPECT_EQ(debt, charged);
                EXPECT_EQ(rest, -charged);
                EXPECT_EQ(holds, 0);
                if (limit > charged || debt > charged || -rest > charged) ++row.doubled;
                if (limit != charged || debt != charged || rest != -charged || holds != 0) ++row.lost;
            }
            std::printf("%s: registrar %s, order %s, cash %s, litres %s by the order, %s as a mismatch\n", qPrintable(step),
                        qPrintable(registrar.toPlainString(2)), qPrintable(stored.toPlainString(2)), qPrintable(booked.toPlainString(2)),
                        qPrintable(volume.toPlainString(2)), qPrintable((recorded - volume).toPlainString(2)));
            rows << row;
        }
    }
    PrintTable(QStringLiteral("шаг"), rows);
}

// The dispenser's check killed after it read a counter ahead of the stored value and before it
// booked the difference: the next check finds the same litres and books them once.
TEST_F(Kill9Fuel, MismatchChild)
{
    if (Env(kStep) != QLatin1String("mismatch")) GTEST_SKIP() << "run by Kill9Fuel.ACheckKilledBeforeItsBookingLosesNoLitres";
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(false));
    TPump* p = MakePump(1);
    p->UpdateParam();   // the dispenser's counter is read once: it stands where the stored one does
    Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Adder" = "Adder" - 2.5 WHERE "HoseID" = 1)"));
    OrderPointHook() = [](TOrderPoint at) {
        if (at == TOrderPoint::MismatchMeasured) ::raise(SIGKILL);
    };
    p->UpdateParam();
    OrderPointHook() = nullptr;
    FAIL() << "not killed";
}

TEST_F(Kill9Fuel, ACheckKilledBeforeItsBookingLosesNoLitres)
{
    controller->SetOptions(Options(false));
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    const QString mismatchRows = QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "HoseID" = 1 AND "PaymentModeID" = 0)");
    const int rows0 = Scalar(mismatchRows).toInt();
    const ChildRun r = RunChild(QStringLiteral("Kill9Fuel.MismatchChild"), {{QString::fromLatin1(kStep), QStringLiteral("mismatch")}});
    ASSERT_TRUE(r.killed) << r.out.toStdString();
    ASSERT_TRUE(Restart(r.value(QStringLiteral("DIR"))));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)")), adder0 - L("2.5"))
        << "the stored counter waits for the booking";
    pumps.clear();
    MakePump(1)->UpdateParam();
    MakePump(1)->UpdateParam();   // a second check finds nothing more
    EXPECT_EQ(Scalar(mismatchRows).toInt(), rows0 + 1);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "HoseID" = 1 AND "PaymentModeID" = 0
                                      ORDER BY "OrderID" DESC ROWS 1)")),
              L("2.5"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)")), adder0);
}

// The order with its receipt before the delivery (cash, or a card debited as well), killed while
// it poured, is settled when the dispenser is back; that start is killed again at one step of
// the settling.
TEST_F(Kill9Fuel, ReturnChild)
{
    if (Env(kStep) != QLatin1String("return")) GTEST_SKIP() << "run by Kill9Fuel.AReturnCutShortIsOnTheTapeOnce";
    const int point = Env(kArg).section(QLatin1Char('@'), 0, 0).toInt();
    const bool card = Env(kArg).section(QLatin1Char('@'), 1) == QLatin1String("1");
    controller->SetOptions(Options(false));
    const auto terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(Restart(Env(kDir)));
    Say(QStringLiteral("CARD0"), qlonglong(CardBalance(*terminal).raw()));
    Say(QStringLiteral("DIR"), dir->path());
    TVirtualFRSetupFrame::SetDocumentPresenter([this](const QString&, const QStringList&) { Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw())); });
    Say(QStringLiteral("FR0"), qlonglong(Takings(*fr).raw()));
    Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw()));
    ReportUnfinishedOrders();
    EXPECT_TRUE(responder->shown().isEmpty()) << "left to the dispenser's counter";
    responder->answer(QStringLiteral("Зарегистрировать заказ на эту сумму"), lovir::Yes);
    if (card) ChooseCard();
    OrderPointHook() = [point, terminal](TOrderPoint at) {
        Say(QStringLiteral("CARD"), qlonglong(CardBalance(*terminal).raw()));
        if (int(at) == point) ::raise(SIGKILL);
    };
    MakePump(1)->SettlePrintedAtStart();
    OrderPointHook() = nullptr;
    FAIL() << "not killed";
}

// Killed after the order's row was stored at what was poured and before its payment was booked,
// the next start books it (the operator agrees) and prints the return; killed after the booking
// and before the return was begun, the next start prints the return; killed once the return may be on the tape, the operator looks
// and says (the return was cut before its print: No prints it; it was printed: Yes prints
// nothing). A card debited before the delivery is credited back after the return receipt, and
// the same holds for its credit: looked at on the terminal, made once. The tape's net, the cash
// row (the card's charge), the order's row and the shift's takings agree, and the poured litres
// are booked once, by the order.
TEST_F(Kill9Fuel, AReturnCutShortIsOnTheTapeOnce)
{
    controller->SetOptions(Options(false));
    const auto terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    const QString mismatchRows = QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "HoseID" = 1 AND "PaymentModeID" = 0)");
    const int mismatches0 = Scalar(mismatchRows).toInt();
    const struct {
        TOrderPoint point;
        const char* name;
        const char* question;      // the next start asks
        lovir::MsgButton answer;
        bool card = false;         // the plain sale by card, debited before the delivery
    } points[] = {
        {TOrderPoint::SettledRow, "отпуск записан, оплата нет", "на сумму 947,92 оплачен (чек напечатан)", lovir::MsgButton::Yes},
        {TOrderPoint::Settled, "оплата записана, возврат не начат", nullptr, lovir::MsgButton::NoButton},
        // The kind returns its whole receipt of 20 l and sells the litres poured again, as live.
        {TOrderPoint::ReturnMarked, "возврат отмечен, не напечатан", "Чек возврата на сумму 1\u00A0048,00 по заказу", lovir::MsgButton::No},
        {TOrderPoint::ReturnPrinted, "возврат напечатан, отметка не снята", "Чек возврата на сумму 1\u00A0048,00 по заказу", lovir::MsgButton::Yes},
        // The box closed with Esc: nothing printed, asked again at the next start (answered Yes).
        {TOrderPoint::ReturnPrinted, "возврат напечатан, ответ отложен", "Чек возврата на сумму 1\u00A0048,00 по заказу", lovir::MsgButton::Cancel},
        // A card: booked with no rows of its own, so the next start asks to book it again (once).
        {TOrderPoint::SettledRow, "отпуск записан, оплата нет", "на сумму 947,92 оплачен (чек напечатан)", lovir::MsgButton::Yes, true},
        {TOrderPoint::ReturnPrinted, "возврат напечатан, на карту не начат", "Чек возврата на сумму 1\u00A0048,00 по заказу", lovir::MsgButton::Yes, true},
        {TOrderPoint::CreditMarked, "возврат на карту отмечен, не выполнен", "Возврат на карту суммы 100,08", lovir::MsgButton::No, true},
        {TOrderPoint::Credited, "возврат на карту выполнен, отметка не снята", "Возврат на карту суммы 100,08", lovir::MsgButton::Yes, true},
    };
    const Currency poured = L(pouredAtKill);
    const Currency amount = L("947.92");   // 18,09 л по 52,40
    QList<KillRow> rows;
    for (const auto& c : points) {
        SCOPED_TRACE(c.name);
        const ChildRun first = RunChild(QStringLiteral("Kill9Fuel.Child"),
                                        {{QString::fromLatin1(kStep), QStringLiteral("fuel")},
                                         {QString::fromLatin1(kArg), QStringLiteral("%1@%2@0").arg(int(c.card)).arg(pouring)}});
        ASSERT_TRUE(first.killed) << first.out.toStdString();
        const int order = first.value(QStringLiteral("ORDER")).toInt();
        ASSERT_GT(order, 0) << first.out.toStdString();
        const ChildRun second = RunChild(QStringLiteral("Kill9Fuel.ReturnChild"),
                                         {{QString::fromLatin1(kStep), QStringLiteral("return")},
                                          {QString::fromLatin1(kArg), QStringLiteral("%1@%2").arg(int(c.point)).arg(int(c.card))},
                                          {QString::fromLatin1(kDir), first.value(QStringLiteral("DIR"))}});
        EXPECT_TRUE(second.killed) << second.out.toStdString();
        ASSERT_FALSE(second.value(QStringLiteral("DIR")).isEmpty()) << second.out.toStdString();
        Currency tape = Currency::fromRaw(first.value(QStringLiteral("FR")).toLongLong()) +
                        Currency::fromRaw(second.value(QStringLiteral("FR")).toLongLong()) -
                        Currency::fromRaw(second.value(QStringLiteral("FR0")).toLongLong());

        ASSERT_TRUE(Restart(second.value(QStringLiteral("DIR"))));
        journal.clear();
        const Currency takings = Takings(*fr);
        const bool asked = c.question != nullptr;
        const bool aboutReturn = c.point >= TOrderPoint::ReturnMarked;
        const bool credits = c.card && c.point < TOrderPoint::Credited;   // here, at this start
        if (asked) responder->answer(QString::fromUtf8(c.question), c.answer);
        if (credits) ChooseCard();
        const Currency balance = CardBalance(*terminal);
        ReportUnfinishedOrders();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        if (asked && !responder->shown().isEmpty()) {
            EXPECT_EQ(responder->shown().last().defaultButton, aboutReturn ? lovir::MsgButton::NoButton : lovir::MsgButton::Yes)
                << "no answer prints a second return; the payment is booked unless the operator says no";
        }
        const bool later = c.answer == lovir::MsgButton::Cancel;
        if (later) {
            EXPECT_EQ(Takings(*fr), takings) << "nothing printed without the operator's word";
            responder->answer(QString::fromUtf8(c.question), lovir::Yes);
        }
        ReportUnfinishedOrders();   // settled once
        EXPECT_EQ(responder->pendingAnswers(), 0);
        pumps.clear();
        TPump* back = MakePump(1);
        back->SettlePrintedAtStart();
        back->UpdateParam();
        EXPECT_EQ(responder->shown().size(), asked ? (later ? 2 : 1) : 0);
        tape += Takings(*fr) - takings;
        EXPECT_EQ(journal.filter(QStringLiteral("напечатан чек возврата")).size(), c.point < TOrderPoint::ReturnPrinted ? 1 : 0)
            << journal.join('\n').toStdString();
        EXPECT_EQ(journal.filter(QStringLiteral("на карту возвращено")).size(), credits ? 1 : 0) << journal.join('\n').toStdString();
        // what the card was charged: the debit, less the credits of the second start and this one
        const Currency charged = Currency::fromRaw(first.value(QStringLiteral("CARD")).toLongLong()) -
                                 (Currency::fromRaw(second.value(QStringLiteral("CARD")).toLongLong()) -
                                  Currency::fromRaw(second.value(QStringLiteral("CARD0")).toLongLong())) -
                                 (CardBalance(*terminal) - balance);

        KillRow row{(c.card ? QStringLiteral("карта: ") : QStringLiteral("наличные, чек до: ")) + QString::fromUtf8(c.name),
                    first.killed + second.killed, 1};
        const Currency volume = Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", order}});
        const Currency stored = Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", order}});
        const int cashRows = CashRows(order);
        const Currency cash = cashRows ? CashAmount(order) : Currency();
        const Currency adder = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
        const int mismatches = Scalar(mismatchRows).toInt() - mismatches0;
        EXPECT_EQ(volume, poured);
        EXPECT_EQ(stored, amount);
        // the cash row, or the card's charge
        const Currency paid = c.card ? charged : cash;
        EXPECT_EQ(cashRows, c.card ? 0 : 1);
        EXPECT_EQ(paid, amount);
        EXPECT_EQ(tape, amount) << "the sale less its return, once";
        EXPECT_EQ(adder - adder0, poured);
        EXPECT_EQ(mismatches, 0) << "the litres are the order's";
        if (cashRows > 1 || tape < amount || (c.card && paid < amount) || adder - adder0 > poured) ++row.doubled;
        if (volume != poured || stored != amount || paid != amount || tape > amount || mismatches != 0) ++row.lost;
        std::printf("%s: registrar %s, order %s, %s %s\n", qPrintable(row.step), qPrintable(tape.toPlainString(2)),
                    qPrintable(stored.toPlainString(2)), c.card ? "card" : "cash", qPrintable(paid.toPlainString(2)));
        rows << row;
        responder.reset();
        responder = std::make_unique<lovir::test::Responder>();
    }
    PrintTable(QStringLiteral("шаг"), rows);
}

// The pay-sheet order paid and stored, killed before its booking, that the operator at the next
// start will not book: the hold it took on the card's limit is released, nothing is charged, and
// the question is not asked again.
TEST_F(Kill9Fuel, APaySheetOrderNotBookedReleasesItsHold)
{
    controller->SetOptions(Options(false));
    ASSERT_TRUE(UsePayKinds());
    // The kind's instances were restored here once already: what the restart finds is left to
    // the order's own recovery, not to the sweep of this workplace's holds at the first restore.
    ASSERT_TRUE(AddPaysheetInstance(Agents::akDebitCard));
    const ChildRun r = RunChild(QStringLiteral("Kill9Fuel.Child"),
                                {{QString::fromLatin1(kStep), QStringLiteral("fuel")},
                                 {QString::fromLatin1(kArg), QStringLiteral("5@%1@0").arg(int(TOrderPoint::Registered))}});
    EXPECT_TRUE(r.killed) << r.out.toStdString();
    const int order = r.value(QStringLiteral("ORDER")).toInt();
    ASSERT_GT(order, 0) << r.out.toStdString();
    ASSERT_TRUE(Restart(r.value(QStringLiteral("DIR"))));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 1);
    responder->answer(QStringLiteral("оплачен (чек напечатан)"), lovir::No);
    ReportUnfinishedOrders();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    ReportUnfinishedOrders();
    EXPECT_EQ(responder->shown().size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id)"), {{"id", order}}).toInt(), 0);
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgDebts" WHERE "DocTypeID" = 6 AND "DocID" = :id)"), {{"id", order}}).toInt(), 0);
}

// ------------------------------------------------------------------ a shop sale

// Oil and water for 735.00, killed at one point of its payment: in cash, or on the pay sheet by
// the debit card of agent 103, whose partner 100 is on credit.
class Kill9Shop : public Kill9ShopSale {
protected:
    static constexpr const char* kindNames[] = {"наличные", "дебетовая карта"};
};

TEST_F(Kill9Shop, Child)
{
    if (Env(kStep) != QLatin1String("shop")) GTEST_SKIP() << "run by Kill9Shop.EverySaleOnceAndInStep";
    const int kind = Env(kArg).section(QLatin1Char('@'), 0, 0).toInt();
    const int point = Env(kArg).section(QLatin1Char('@'), 1).toInt();
    Say(QStringLiteral("DIR"), dir->path());
    if (kind == kCard) UseCard();
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    TVirtualFRSetupFrame::SetDocumentPresenter([this](const QString&, const QStringList&) { Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw())); });
    Say(QStringLiteral("FR"), qlonglong(Takings(*fr).raw()));
    FastTrade::CommitPointHook() = [point](FastTrade::TCommitPoint p) {
        if (int(p) == point) ::raise(SIGKILL);
    };
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(1);
    Pick(3);
    if (kind == kCard) PayByCard();
    else PayCash(QStringLiteral("1000"));
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    FAIL() << "not killed";
}

// After each kill this workplace starts again on what the killed one left and the operator
// answers the start's question: the sale is kept once or dropped, the registrar's tape for it
// equals what is booked, and a card's sale moves the agent's limit, its partner's debt and the
// card's rest by its amount once; nothing is left pending or held.
TEST_F(Kill9Shop, EverySaleOnceAndInStep)
{
    using FastTrade::TCommitPoint;
    const struct {
        TCommitPoint point;
        const char* name;
        lovir::MsgButton answer;   // to the question the next start asks about the sale
        bool kept;                 // the sale is in the database afterwards
    } points[] = {
        {TCommitPoint::Line, "между строками", lovir::MsgButton::NoButton, false},
        // No receipt was printed: the operator drops the sale (no money taken).
        {TCommitPoint::Stored, "записана, чека нет", lovir::MsgButton::No, false},
        {TCommitPoint::Printed, "чек напечатан, оплата не записана", lovir::MsgButton::Yes, true},
        {TCommitPoint::Registered, "оплата записана", lovir::MsgButton::NoButton, true},
    };
    const Currency amount = L("735");
    const int docs0 = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")"));
    QList<KillRow> rows;
    for (const int kind : {kCash, kCard}) {
        for (const auto& c : points) {
            const QString step = QStringLiteral("%1: %2").arg(QString::fromUtf8(kindNames[kind]), QString::fromUtf8(c.name));
            SCOPED_TRACE(step.toStdString());
            const ChildRun r = RunChild(QStringLiteral("Kill9Shop.Child"),
                                        {{QString::fromLatin1(kStep), QStringLiteral("shop")},
                                         {QString::fromLatin1(kArg), QStringLiteral("%1@%2").arg(kind).arg(int(c.point))}});
            EXPECT_TRUE(r.killed) << r.out.toStdString();
            const QString childDir = r.value(QStringLiteral("DIR"));
            ASSERT_FALSE(childDir.isEmpty()) << r.out.toStdString();
            const Currency printed = Currency::fromRaw(r.value(QStringLiteral("FR")).toLongLong());

            ASSERT_TRUE(Restart(childDir));

            // The next start: what was left is put before the operator, who answers.
            const Currency before = Takings(*fr);
            journal.clear();
            const bool asked = c.answer != lovir::MsgButton::NoButton;
            if (asked) responder->answer(QStringLiteral("на сумму 735,00"), c.answer);
            FinishPendingSales();
            EXPECT_EQ(responder->pendingAnswers(), 0);
            const bool journalled = journal.filter(QStringLiteral("незавершенная продажа №1 на сумму 735.00")).size() == 1;
            EXPECT_EQ(journalled, asked) << journal.join('\n').toStdString();
            const Currency registrar = printed + (Takings(*fr) - before);

            KillRow row{step, r.killed ? 1 : 0, 1};
            const int docs = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")"));
            const int doc = c.kept ? Count(QStringLiteral(R"(SELECT MAX("FastTradeHID") FROM "trFastTradeH")")) : 0;
            const int stock = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}});
            const int cash = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}});
            // the agent's and the partner's, whatever sale they were written for
            const Currency limit = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = 5 AND "AgentID" = 103)"));
            const Currency debt = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "DocTypeID" = 5 AND "PartnerID" = 100)"));
            const Currency rest = Money(QStringLiteral(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "AgentID" = 103)"));
            const Currency booked =
                kind == kCash ? Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}})
                              : debt;
            const Currency charged = c.kept && kind == kCard ? amount : Currency();
            const Currency total = Money(QStringLiteral(R"(SELECT COALESCE(SUM("Total"), 0) FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), {{"d", doc}});
            const int pending = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" <> 0)"));
            const int holds = Count(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")"));
            EXPECT_EQ(docs - docs0, c.kept ? 1 : 0);
            EXPECT_EQ(stock, c.kept ? 2 : 0);
            EXPECT_EQ(cash, c.kept && kind == kCash ? 1 : 0);
            EXPECT_EQ(registrar, booked) << "registrar " << registrar.raw() << ", database " << booked.raw();
            EXPECT_EQ(booked, c.kept ? amount : Currency());
            EXPECT_EQ(total, booked) << "the sale's lines";
            EXPECT_EQ(limit, charged);
            EXPECT_EQ(debt, charged);
            EXPECT_EQ(rest, -charged);
            if (c.kept) {
                EXPECT_EQ(Count(QStringLiteral(R"(SELECT "AgentID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}),
                          kind == kCard ? 103 : 0);
            }
            EXPECT_EQ(pending, 0);
            EXPECT_EQ(holds, 0);
            if (docs - docs0 > 1 || stock > 2 || cash > 1 || limit > charged || debt > charged || -rest > charged) ++row.doubled;
            if ((c.kept && stock != 2) || registrar != booked || booked != (c.kept ? amount : Currency()) || total != booked || limit != charged ||
                debt != charged || rest != -charged || pending != 0 || holds != 0 || journalled != asked)
                ++row.lost;
            std::printf("%s: registrar %s, booked %s, limit %s, debt %s, card %s\n", qPrintable(step), qPrintable(registrar.toPlainString(2)),
                        qPrintable(booked.toPlainString(2)), qPrintable(limit.toPlainString(2)), qPrintable(debt.toPlainString(2)),
                        qPrintable(rest.toPlainString(2)));
            rows << row;
            responder.reset();
            responder = std::make_unique<lovir::test::Responder>();
        }
    }
    PrintTable(QStringLiteral("шаг"), rows);
}

// ------------------------------------------------------------------ the database itself

TEST(Kill9, TheProgramsDatabaseWritesThrough)
{
    lovir::test::TempProgramDir dir(false);
    ASSERT_TRUE(QFile::copy(lovir::test::DemoDatabasePath(), dir.databasePath()));
    QFile(dir.databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto* dm = new TCommonDM();
    CommonDM = dm;
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        EXPECT_EQ(Query::scalar(&tr, QStringLiteral("SELECT MON$FORCED_WRITES FROM MON$DATABASE")).toInt(), 1);
    }
    CommonDM = nullptr;
    delete dm;
}

// The kernel writes a memory page whole or not at all when the writer is killed, and cuts a larger
// write between pages: a database page no larger than a memory page is never left half new.
TEST(Kill9, TheDatabasesPagesAreNoLargerThanAMemoryPage)
{
    for (const QString& path : {lovir::test::TemplateDatabasePath(), lovir::test::DemoDatabasePath()}) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("copy.fdb"));
        ASSERT_TRUE(QFile::copy(path, copy)) << path.toStdString();
        Database db;
        db.open(copy, DatabaseUserName(), DatabasePassword());
        EXPECT_LE(Query::scalarOnce(&db, QStringLiteral("SELECT MON$PAGE_SIZE FROM MON$DATABASE")).toLongLong(), ::sysconf(_SC_PAGESIZE))
            << path.toStdString();
    }
}
