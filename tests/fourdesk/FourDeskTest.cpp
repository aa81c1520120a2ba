// Eight workplaces on one database served by a Firebird server (run by scripts/fb-server-test.sh,
// skipped otherwise). Six pour and pay for fuel orders on their own emulated controllers and
// registrars, each payment kind of the payment screen in turn; one sells shop goods through the
// quick sale; one locks and unlocks a hose; all but the locking one watch that hose as their
// dispenser panel does. The parent starts the eight as processes of this binary, each with its
// own program folder and lock folder, and checks the database and each desk's tape afterwards.
// LOVIRAZS_DESK_ORDERS sets the orders of all pouring desks together (4,000 by default);
// LOVIRAZS_DESK_SECONDS bounds the run's time, so that a slow machine does fewer.
//
// Each desk writes one line per event to <dir>/<role>.log:
//   order <id> | sale <id> | box <text> | retry | lock <ms> | unlock <ms> | seen <ms> |
//   tape <receipts> <total>
// (<ms>: wall-clock milliseconds, shared by the processes of the machine).
#include "tests/fastsale/FastSaleFixture.h"

#include "forecourt/HoseLockingCreatingFrm.h"
#include "forecourt/LockHoseUnit.h"
#include "platform/db/ConflictRetry.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/Discount/frDiscountMain.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <map>

namespace {

QString ServerDb() { return qEnvironmentVariable("LOVIRAZS_SERVER_DB"); }
QString ServerPassword() { return qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"); }
QString Role() { return qEnvironmentVariable("LOVIRAZS_DESK_ROLE"); }

// The pouring desks: dispenser and hose of each; nobody pours on the watched dispenser.
// couponFuel: the fuel's code on the demo's coupons, 0 where they hold none of it.
struct Pouring {
    const char* role;
    int pump;
    int hoseNum;
    int couponFuel;
};
constexpr Pouring PouringDesks[] = {{"pour1", 1, 1, 92}, {"pour2", 2, 1, 92}, {"pour3", 4, 1, 92},
                                    {"pour4", 1, 2, 95}, {"pour5", 2, 2, 95}, {"pour6", 4, 2, 0}};
constexpr int PouringCount = int(std::size(PouringDesks));

int OrdersOfDesk(int index)
{
    const int all = qEnvironmentVariableIntValue("LOVIRAZS_DESK_ORDERS") > 0 ? qEnvironmentVariableIntValue("LOVIRAZS_DESK_ORDERS")
                                                                             : 4000;
    return all / PouringCount + (index < all % PouringCount ? 1 : 0);
}
constexpr int WatchedHose = 8;     // dispenser 3, hose 2: nobody pours there
constexpr int WatchedPump = 3;
// Bounded retries of one step after a conflict, as an operator would press again.
constexpr int MaxRetries = 5;

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The run's time bound: a slower build (the sanitizers) does fewer orders in it.
int TimeLimitMs()
{
    const int s = qEnvironmentVariableIntValue("LOVIRAZS_DESK_SECONDS");
    return (s > 0 ? s : 100) * 1000;
}

// The desk's own event log.
class DeskLog {
public:
    DeskLog()
        : file(qEnvironmentVariable("LOVIRAZS_DESK_DIR") + QLatin1Char('/') + Role() + QStringLiteral(".log"))
    {
        file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
    void Line(const QString& text)
    {
        file.write((text + QLatin1Char('\n')).toUtf8());
    }

private:
    QFile file;
};

// Boxes the desk meets go to its log: the parent judges them (a conflict's own message is fine,
// a server error box is not).
void LogBoxes(DeskLog& log, int& boxes)
{
    lovir::SetUnansweredHandler([&log, &boxes](const lovir::MessageRequest& req) {
        ++boxes;
        log.Line(QStringLiteral("box ") + QString(req.text).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    });
}

void ToServer()
{
    CommonDM->Database->close();
    CommonDM->Database->open(ServerDb(), DatabaseUserName(), ServerPassword());
}

// Tells the locking desk that this desk watches the hose from now on.
void SayListening()
{
    QFile(qEnvironmentVariable("LOVIRAZS_DESK_DIR") + QLatin1Char('/') + Role() + QStringLiteral(".ready")).open(QIODevice::WriteOnly);
}

// ... and that it watches no longer: the locking desk waits for it no more.
void SayDone()
{
    QFile::remove(qEnvironmentVariable("LOVIRAZS_DESK_DIR") + QLatin1Char('/') + Role() + QStringLiteral(".ready"));
}

QStringList Watchers()
{
    return qEnvironmentVariable("LOVIRAZS_DESK_WATCHERS").split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Waits until every watching desk listens (their names in LOVIRAZS_DESK_WATCHERS), at most a minute.
void WaitForListeners()
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_DESK_DIR");
    QElapsedTimer t;
    t.start();
    for (const QString& role : Watchers())
        while (!QFile::exists(dir + QLatin1Char('/') + role + QStringLiteral(".ready")) && t.elapsed() < 60000 * lovir::test::SlowDown())
            QThread::msleep(50);
}

// Waits until every desk still watching has logged the hose locked at or after the moment
// given; a minute at most, which only ends a run that hangs. How long a desk takes to see it
// is the run's figure, not a condition: a busy machine delays it.
void WaitTillSeen(qint64 since)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_DESK_DIR");
    const auto seen = [&](const QString& role) {
        if (!QFile::exists(dir + QLatin1Char('/') + role + QStringLiteral(".ready"))) return true;
        QFile f(dir + QLatin1Char('/') + role + QStringLiteral(".log"));
        if (!f.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("seen ") && line.mid(5).toLongLong() >= since) return true;
        return false;
    };
    QElapsedTimer t;
    t.start();
    for (const QString& role : Watchers())
        while (!seen(role) && t.elapsed() < 60000 * lovir::test::SlowDown()) QThread::msleep(10);
}

// The watched hose on this desk: a dispenser of its own and the reaction to "OnLockHose" on the
// desk's connection, as the dispenser panel holds it. Each reading that finds it locked is logged.
struct HoseWatch {
    HoseWatch(TPump* Pump, DeskLog& Log)
        : pump(Pump), watcher(CommonDM->Database)
    {
        watcher.SetHoses(TLockHoseWatcher::HosesOf([this] { return QVector<TPump*>{pump}; }));
        QObject::connect(&watcher, &TLockHoseWatcher::HosesUpdated, [this, &Log] {
            // Every reading that finds it locked: an unlock and the next lock may come in one.
            if (Hose() && Hose()->Locked()) Log.Line(QStringLiteral("seen %1").arg(NowMs()));
        });
        watcher.Start();
    }
    ~HoseWatch()
    {
        SayDone();
        watcher.Stop();
    }
    THose* Hose() const
    {
        for (int i = 0; i < pump->HoseCount(); ++i)
            if (pump->Hose(i)->HoseID == WatchedHose) return pump->Hose(i);
        return nullptr;
    }
    TPump* pump;
    TLockHoseWatcher watcher;
};

} // namespace

// A pouring desk: fuel orders of 1 l paid on the payment screen, cash and the demo's discount in
// turn, poured on the emulated controller and registered, as the operator does them.
class PouringDesk : public PayFlow {
protected:
    void SetUp() override
    {
        PayFlow::SetUp();
        if (Role().isEmpty() || ServerDb().isEmpty()) return;
        Discount::RegisterDiscountKinds();
        Coupon::RegisterCouponKind();
        RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore>"));
        ToServer();
    }
    QByteArray Settings() override { return "[Pumps]\nUseDosePass=1\n"; }
};

// The sale receipts of a tape and the sum of their totals ("ИТОГ:").
std::pair<int, lovir::Currency> TapeTotals(const QStringList& tape)
{
    int receipts = 0;
    lovir::Currency sum;
    bool sale = false;
    for (QString l : tape) {
        if (l == QStringLiteral("ПРОДАЖА") || l == QStringLiteral("ПРОДАЖА ВОЗВРАТ") || l == QStringLiteral("ЗАЛОГОВЫЙ ЧЕК"))
            sale = l == QStringLiteral("ПРОДАЖА");
        if (!sale || !l.startsWith(QStringLiteral("ИТОГ:"))) continue;
        l = l.mid(5);
        l.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QStringLiteral("р."));
        l.replace(QLatin1Char(','), QLatin1Char('.'));
        sum += lovir::Currency::fromString(l);
        ++receipts;
    }
    return {receipts, sum};
}

TEST_F(PouringDesk, Desk)
{
    if (Role().isEmpty() || ServerDb().isEmpty()) GTEST_SKIP() << "started by EightDesks.OnOneServer";
    int index = 0;
    while (index < PouringCount && Role() != QLatin1String(PouringDesks[index].role)) ++index;
    ASSERT_LT(index, PouringCount) << Role().toStdString();
    const Pouring& desk = PouringDesks[index];
    WorkbenchID = index + 1;
    DeskLog log;
    int boxes = 0;
    LogBoxes(log, boxes);
    TPump* p = MakePump(desk.pump);
    HoseWatch watch(MakePump(WatchedPump), log);
    SayListening();
    const int tapeStart = int(fr->Tape().size());

    QElapsedTimer t;
    t.start();
    int done = 0, retries = 0;
    const int orders = OrdersOfDesk(index);
    while (done < orders && t.elapsed() < TimeLimitMs()) {
        bool ok = false;
        for (int attempt = 0; attempt <= MaxRetries && !ok; ++attempt) {
            if (attempt > 0) {
                log.Line(QStringLiteral("retry"));
                ++retries;
            }
            const int seenBoxes = boxes;
            p->SetCursor(0);
            p->CursorToHoseNum(desk.hoseNum);
            QTest::keyClicks(p->OrderEdit(), QStringLiteral("1"));
            // Cash, the discount and (for a fuel they hold) a coupon of 10 l in turn, by their
            // keys on the payment screen; each coupon a code of its own.
            const int kind = done % (desk.couponFuel ? 3 : 2);
            if (kind == 0)
                PayWithKey(Qt::Key_F1, QStringLiteral("Наличные"), 1, QStringLiteral("100"));
            else if (kind == 1)
                PayWithKey(Qt::Key_F2, QStringLiteral("Скидка"), 1, QStringLiteral("100"));
            else
                PayWithCoupon(QStringLiteral("%1%2%3%4").arg(desk.couponFuel).arg(10)
                                  .arg(QDate(2027, 1, 1).addDays(index * 1500 + done).toString(QStringLiteral("ddMMyyyy")))
                                  .arg(attempt));
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            if (p->State() != TPump::psActive) {
                ASSERT_GT(boxes, seenBoxes) << "an order refused without a word";
                QTest::keyClick(p->OrderEdit(), Qt::Key_Escape);
                QCoreApplication::processEvents();
                continue;
            }
            const int id = p->OrderID();
            p->DirectStart();
            Pour(p);
            QCoreApplication::processEvents();
            ASSERT_EQ(int(p->State()), int(TPump::psIdle)) << "order " << id;
            log.Line(QStringLiteral("order %1").arg(id));
            ok = true;
        }
        ASSERT_TRUE(ok) << "no order after " << MaxRetries << " retries";
        ++done;
    }
    // Stay a little longer to see the last locks of the locking desk.
    for (QElapsedTimer w; !w.isValid() || w.elapsed() < 500;) {
        if (!w.isValid()) w.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const auto [receipts, total] = TapeTotals(fr->Tape().mid(tapeStart));
    log.Line(QStringLiteral("tape %1 %2").arg(receipts).arg(total.toPlainString(2)));
    log.Line(QStringLiteral("retried %1").arg(ConflictRetries()));
    std::printf("%s: %d orders, %d receipts, %d boxes, %d desk retries, %d program retries\n", qPrintable(Role()), done,
                receipts, boxes, retries, ConflictRetries());
}

// The shop desk: quick sales of one bottle of water paid in cash.
class ShopDesk : public FastSale {
protected:
    void SetUp() override
    {
        FastSale::SetUp();
        if (Role().isEmpty() || ServerDb().isEmpty()) return;
        ToServer();
    }
};

TEST_F(ShopDesk, Desk)
{
    if (Role().isEmpty() || ServerDb().isEmpty()) GTEST_SKIP() << "started by EightDesks.OnOneServer";
    DeskLog log;
    int boxes = 0;
    LogBoxes(log, boxes);
    WorkbenchID = PouringCount + 1;
    HoseWatch watch(MakePump(WatchedPump), log);
    SayListening();
    auto* f = Open();
    ASSERT_TRUE(f);
    QElapsedTimer t;
    t.start();
    int done = 0, retries = 0;
    const int stop = qEnvironmentVariableIntValue("LOVIRAZS_DESK_SALES") > 0 ? qEnvironmentVariableIntValue("LOVIRAZS_DESK_SALES") : 100;
    while (done < stop && t.elapsed() < TimeLimitMs()) {
        bool ok = false;
        for (int attempt = 0; attempt <= MaxRetries && !ok; ++attempt) {
            if (attempt > 0) {
                log.Line(QStringLiteral("retry"));
                ++retries;
            }
            const int seenBoxes = boxes;
            if (Lines() == 0) Pick(3);
            if (f->State() != FastTrade::TFastTradeEditForm::stOrder) QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
            const int doc = f->DM()->HeaderID();
            PayCash(QStringLiteral("50"));
            QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
            QCoreApplication::processEvents();
            if (f->DM()->HeaderID() != doc && Lines() == 0) {
                log.Line(QStringLiteral("sale %1").arg(doc));
                ok = true;
            } else {
                ASSERT_GT(boxes, seenBoxes) << "a sale refused without a word; lines " << Lines() << ", journal:\n"
                                            << journal.join('\n').toStdString();
            }
        }
        ASSERT_TRUE(ok) << "no sale after " << MaxRetries << " retries";
        ++done;
    }
    log.Line(QStringLiteral("retried %1").arg(ConflictRetries()));
    std::printf("shop: %d sales, %d boxes, %d desk retries, %d program retries\n", done, boxes, retries, ConflictRetries());
}

// The locking desk: locks the watched hose through the lock window, holds it, unlocks it.
class LockingDesk : public DemoStation {
protected:
    void SetUp() override
    {
        DemoStation::SetUp();
        if (Role().isEmpty() || ServerDb().isEmpty()) return;
        ToServer();
    }
    // Pressed: when the operator pressed the button; committed: when the row was written.
    bool Write(int Action, qint64* Pressed = nullptr, qint64* Committed = nullptr)
    {
        THoseLockingCreatingForm w(CommonDM->Database);
        w.findChild<QRadioButton*>(Action == 1 ? "LockRadio" : "UnlockRadio")->setChecked(true);
        if (!w.ChooseHose(WatchedHose)) return false;
        w.findChild<QLineEdit*>("ReasonEdit")->setText(QStringLiteral("проверка четырёх касс"));
        if (Pressed) *Pressed = NowMs();
        w.findChild<QPushButton*>("CreateButton")->click();
        if (Committed) *Committed = NowMs();
        return w.result() == QDialog::Accepted;
    }
};

TEST_F(LockingDesk, Desk)
{
    if (Role().isEmpty() || ServerDb().isEmpty()) GTEST_SKIP() << "started by EightDesks.OnOneServer";
    DeskLog log;
    int boxes = 0;
    LogBoxes(log, boxes);
    CurrentUserID = 1;
    WorkbenchID = PouringCount + 2;
    QElapsedTimer t;
    t.start();
    const auto hold = [](int ms) {
        QElapsedTimer w;
        w.start();
        while (w.elapsed() < ms) QThread::msleep(10);
    };
    WaitForListeners();
    hold(500);
    int cycles = 0;
    const QString stopFile = qEnvironmentVariable("LOVIRAZS_DESK_DIR") + QStringLiteral("/stop");
    while (!QFile::exists(stopFile) && t.elapsed() < TimeLimitMs()) {
        // The other desks may see the lock only once it is committed: the delay counts from
        // then, though a desk may see it before this process learns that the commit ended.
        qint64 pressed = 0, committed = 0;
        ASSERT_TRUE(Write(1, &pressed, &committed));
        log.Line(QStringLiteral("lock %1 %2").arg(pressed).arg(committed));
        WaitTillSeen(pressed);
        hold(200);
        log.Line(QStringLiteral("unlock %1").arg(NowMs()));
        ASSERT_TRUE(Write(0));
        hold(300);
        ++cycles;
    }
    log.Line(QStringLiteral("retried %1").arg(ConflictRetries()));
    std::printf("lock: %d cycles, %d boxes, %d program retries\n", cycles, boxes, ConflictRetries());
}

namespace {

struct DeskRun {
    QStringList lines;
    QStringList of(const QString& kind) const
    {
        QStringList r;
        for (const QString& l : lines)
            if (l.startsWith(kind + QLatin1Char(' ')) || l == kind) r << l.mid(kind.size() + 1);
        return r;
    }
};

// Waits until the desks named have ended or limitMs has passed, reading every running desk's
// output as it comes meanwhile: a desk whose output pipe is full waits until it is read.
void WaitForDesks(const std::map<QString, std::unique_ptr<QProcess>>& procs, const QStringList& which, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        bool ended = true;
        for (const auto& [role, p] : procs) {
            if (p->state() == QProcess::NotRunning) continue;
            p->waitForFinished(10);   // takes in what the desk wrote
            if (which.contains(role) && p->state() != QProcess::NotRunning) ended = false;
        }
        if (ended || clock.elapsed() > limitMs) return;
    }
}

} // namespace

TEST(EightDesks, OnOneServer)
{
    if (!Role().isEmpty()) GTEST_SKIP();
    if (ServerDb().isEmpty()) {
        // Where each binary runs whole once (the sanitizer build), its whole run starts the server.
        const QString script = qEnvironmentVariable("LOVIRAZS_SERVER_SCRIPT");
        if (script.isEmpty()) GTEST_SKIP() << "run through scripts/fb-server-test.sh";
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(script, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=EightDesks.OnOneServer")});
        const bool finished = run.waitForFinished(TimeLimitMs() + 150000 * lovir::test::SlowDown());
        if (!finished) run.kill(), run.waitForFinished();
        const QByteArray out = run.readAll();
        std::printf("%s", out.constData());
        EXPECT_TRUE(finished);
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), 0);
        return;
    }
    Database db;
    db.open(ServerDb(), DatabaseUserName(), ServerPassword());
    for (int id = 1; id <= PouringCount + 2; ++id)
        Query::executeOnce(&db, R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name") VALUES (:id, :name))",
                           {{"id", id}, {"name", QStringLiteral("Касса %1").arg(id)}});
    const int sessionsBefore = Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysSessions")").toInt();
    // The shift all eight work in, as the fixtures' local databases have it.
    Query::executeOnce(&db, R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                               VALUES (1, 1, 'test', CURRENT_TIMESTAMP))");
    auto money = [&](const QString& sql) { return CurrencyFromVariant(Query::scalarOnce(&db, sql)); };
    // The demo's own orders are left out of the sums: only what the desks registered counts.
    const int firstOrder = Query::scalarOnce(&db, R"(SELECT COALESCE(MAX("OrderID"), 0) FROM "flOrders")").toInt() + 1;
    std::map<int, lovir::Currency> adderBefore;
    QList<int> pouredHoses;
    for (const Pouring& d : PouringDesks)
        pouredHoses << Query::scalarOnce(&db, R"(SELECT "HoseID" FROM "dcHoses" WHERE "PumpID" = :p AND "NumInPump" = :n)",
                                         {{"p", d.pump}, {"n", d.hoseNum}}).toInt();
    for (int hose : pouredHoses) adderBefore[hose] = money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = %1)").arg(hose));

    QTemporaryDir dir;
    QStringList roles, working;
    QMap<QString, QString> tests = {{"shop", "ShopDesk.Desk"}, {"lock", "LockingDesk.Desk"}};
    for (const Pouring& d : PouringDesks) {
        roles << QString::fromLatin1(d.role);
        tests[QString::fromLatin1(d.role)] = QStringLiteral("PouringDesk.Desk");
    }
    const QStringList pouring = roles;
    working = pouring + QStringList{"shop"};
    roles << "shop" << "lock";
    std::map<QString, std::unique_ptr<QProcess>> procs;
    for (const QString& role : roles) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOVIRAZS_DESK_ROLE", role);
        env.insert("LOVIRAZS_DESK_DIR", dir.path());
        env.insert("LOVIRAZS_DESK_WATCHERS", working.join(','));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The server's own folders restrict the engine to its data folder; a workplace reaches
        // the server by network with the system's engine settings.
        for (const char* v : {"FIREBIRD", "FIREBIRD_LOCK", "FIREBIRD_TMP", "FIREBIRD_MSG"}) env.remove(v);
        // Each desk its own lock folder, as each workplace's machine has its own.
        const QString lockDir = dir.path() + QLatin1Char('/') + role + QStringLiteral("-lock");
        QDir().mkpath(lockDir);
        env.insert("FIREBIRD_LOCK", lockDir);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + tests[role]});
        procs[role] = std::move(p);
    }
    const int limit = TimeLimitMs() + 60000 * lovir::test::SlowDown();
    WaitForDesks(procs, working, limit);
    for (const QString& role : working) {
        QProcess* p = procs[role].get();
        const bool finished = p->state() == QProcess::NotRunning;
        if (!finished) p->kill(), p->waitForFinished();
        EXPECT_TRUE(finished) << role.toStdString();
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << role.toStdString() << " crashed";
        EXPECT_EQ(p->exitCode(), 0) << role.toStdString() << "\n" << p->readAll().toStdString();
    }
    QFile(dir.path() + "/stop").open(QIODevice::WriteOnly);
    {
        QProcess* p = procs["lock"].get();
        WaitForDesks(procs, {"lock"}, 30000 * lovir::test::SlowDown());
        const bool finished = p->state() == QProcess::NotRunning;
        if (!finished) p->kill(), p->waitForFinished();
        EXPECT_TRUE(finished);
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << "lock crashed";
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }

    std::map<QString, DeskRun> runs;
    for (const QString& role : roles) {
        QFile f(dir.path() + QLatin1Char('/') + role + ".log");
        if (f.open(QIODevice::ReadOnly)) runs[role].lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Orders: each one the desks saw registered is there once, with its cash; none more.
    QSet<int> orders;
    int doubled = 0;
    for (const QString& role : pouring)
        for (const QString& id : runs[role].of("order"))
            if (orders.contains(id.toInt())) ++doubled; else orders.insert(id.toInt());
    // Desk by desk: its registrar's receipts, its orders and their cash agree.
    for (const QString& role : pouring) {
        SCOPED_TRACE(role.toStdString());
        const QStringList ids = runs[role].of("order");
        const QStringList tape = runs[role].of("tape").value(0).split(QLatin1Char(' '));
        ASSERT_EQ(tape.size(), 2) << "no tape line";
        EXPECT_EQ(tape[0].toInt(), ids.size()) << "receipts on the tape against orders";
        lovir::Currency ordered, cash;
        for (const QString& id : ids) {
            ordered += money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = %1)").arg(id.toInt()));
            cash += money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = %1)").arg(id.toInt()));
        }
        EXPECT_EQ(lovir::Currency::fromString(tape[1]), ordered) << "the tape's totals against flOrders";
        // Cash and the discount book their money in rgCashes; a coupon order books its coupon.
        lovir::Currency byCoupon;
        int coupons = 0, couponOrders = 0;
        for (const QString& id : ids) {
            if (Query::scalarOnce(&db, QStringLiteral(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = %1)").arg(id.toInt())).toInt() != 3)
                continue;
            ++couponOrders;
            byCoupon += money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = %1)").arg(id.toInt()));
            coupons += Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCoupons" WHERE "DocID" = %1)").arg(id.toInt())).toInt();
        }
        EXPECT_EQ(cash, ordered - byCoupon) << "rgCashes against flOrders";
        EXPECT_EQ(coupons, couponOrders) << "one coupon a coupon order";
        // The kinds in turn: the first orders are cash, the discount, then a coupon where the fuel has them.
        const bool withCoupons = role != QLatin1String("pour6");
        if (ids.size() >= 3) {
            EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT LIST("PaymentModeID", ',') FROM (SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" IN (%1) ORDER BY "OrderID"))")
                                                 .arg(ids.mid(0, 3).join(','))).toString(),
                      withCoupons ? QStringLiteral("1,2,3") : QStringLiteral("1,2,1"));
        }
    }
    const int orderRows = Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" >= %1)").arg(firstOrder)).toInt();
    int lost = 0;
    for (int id : orders) {
        // A coupon order is booked by its coupon, the others by their cash.
        const bool coupon = Query::scalarOnce(&db, QStringLiteral(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = %1)").arg(id)).toInt() == 3;
        const int rows = coupon ? Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCoupons" WHERE "DocID" = %1)").arg(id)).toInt()
                                : Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = %1)").arg(id)).toInt();
        if (rows == 0) ++lost;
        if (rows > 1) ++doubled;
    }
    EXPECT_EQ(orderRows, orders.size()) << "orders in the database that no desk registered, or missing";
    // The cash of each order is its amount; a coupon order's coupon carries its amount.
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" o WHERE o."OrderID" >= %1 AND o."PaymentModeID" <> 3 AND o."Amount" <>
                                        (SELECT COALESCE(SUM(c."Amount"), 0) FROM "rgCashes" c WHERE c."DocTypeID" = 6 AND c."DocID" = o."OrderID"))").arg(firstOrder)).toInt(), 0);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" o WHERE o."OrderID" >= %1 AND o."PaymentModeID" = 3 AND NOT EXISTS
                                        (SELECT 1 FROM "rgCoupons" c WHERE c."DocID" = o."OrderID" AND c."Amount" = o."Amount"))").arg(firstOrder)).toInt(), 0);
    // Totalizers: each hose moved by the sum of its orders.
    for (auto [hose, before] : adderBefore) {
        const lovir::Currency after = money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = %1)").arg(hose));
        const lovir::Currency poured = money(QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "HoseID" = %1 AND "OrderID" >= %2)").arg(hose).arg(firstOrder));
        EXPECT_EQ(after - before, poured) << "hose " << hose;
    }

    // Sales: each sale once, with its stock movement and cash.
    QSet<int> sales;
    for (const QString& id : runs["shop"].of("sale"))
        if (sales.contains(id.toInt())) ++doubled; else sales.insert(id.toInt());
    for (int id : sales) {
        const int stock = Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = %1)").arg(id)).toInt();
        const int cash = Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = %1)").arg(id)).toInt();
        if (stock == 0 || cash == 0) ++lost;
        if (stock > 1 || cash > 1) ++doubled;
    }
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" = 0)").toInt(), sales.size());
    // Stock balances: the water's rest is the demo's rest less what was sold.
    EXPECT_EQ(money(R"(SELECT SUM("Quantity") FROM "rgItemRests" WHERE "StorageID" = 1 AND "ItemID" = 3 AND "DocTypeID" = 5)"),
              -money(R"(SELECT COALESCE(SUM("Quantity"), 0) FROM "trFastTradeD" d JOIN "trFastTradeH" h ON h."FastTradeHID" = d."FastTradeHID"
                        WHERE h."Pending" = 0 AND d."ItemID" = 3)"));
    // The shift: one, open, every cash row in it.
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysSessions")").toInt(), sessionsBefore + 1);
    EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "sysSessions" WHERE "SessionID" = 1 AND "EndDateTime" IS NULL)").toInt(), 1);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" >= %1
                                                       AND "SessionID" IS DISTINCT FROM 1)").arg(firstOrder)).toInt(), 0);
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" >= %1 AND "SessionID" IS DISTINCT FROM 1)").arg(firstOrder)).toInt(), 0);

    // Conflicts: each box a desk met is the conflict's own message; retries are bounded.
    int conflicts = 0, retried = 0, otherBoxes = 0;
    for (const auto& [role, run] : runs) {
        for (const QString& b : run.of("box")) {
            if (b.contains(DbError::lockConflictText())) ++conflicts;
            else {
                ++otherBoxes;
                ADD_FAILURE() << role.toStdString() << " showed: " << b.toStdString();
            }
        }
        retried += run.of("retry").size();
        for (const QString& n : run.of("retried")) retried += n.toInt();
    }

    // Lock visibility: every lock seen by each watching desk before its unlock, worst delay.
    const QStringList locks = runs["lock"].of("lock");
    const QStringList unlocks = runs["lock"].of("unlock");
    EXPECT_GE(locks.size(), 5) << "the locking desk barely ran";
    qint64 worst = 0;
    int unseen = 0;
    QStringList unseenWhere;
    for (const QString& role : working) {
        QList<qint64> seen;
        for (const QString& s : runs[role].of("seen")) seen << s.toLongLong();
        // The desk watches while it works; the locks after it ended are not its business.
        const qint64 desksLast = QFileInfo(dir.path() + QLatin1Char('/') + role + ".log").lastModified().toMSecsSinceEpoch();
        for (int i = 0; i < locks.size() && i < unlocks.size(); ++i) {
            const QStringList lock = locks[i].split(QLatin1Char(' '));
            const qint64 pressed = lock.value(0).toLongLong(), at = lock.value(1).toLongLong(), until = unlocks[i].toLongLong();
            if (until > desksLast) break;
            qint64 first = -1;
            for (qint64 s : seen)
                if (s >= pressed && s <= until + 200) { first = s; break; }
            if (first < 0) {
                ++unseen;
                unseenWhere << QStringLiteral("%1: lock %2 of %3").arg(role).arg(i + 1).arg(locks.size());
                continue;
            }
            worst = std::max(worst, std::max<qint64>(0, first - at));
        }
    }
    EXPECT_EQ(unseen, 0) << "locks a desk never saw: " << unseenWhere.join("; ").toStdString();
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(doubled, 0);

    QStringList perDesk;
    for (const QString& role : pouring) perDesk << QStringLiteral("%1 %2").arg(role).arg(runs[role].of("order").size());
    std::printf("eight desks: orders %d (%s), sales %d, conflicts met %d, retried %d, other boxes %d, "
                "locks %lld, worst lock-visibility delay %lld ms, lost %d, doubled %d\n",
                int(orders.size()), qPrintable(perDesk.join(", ")), int(sales.size()), conflicts, retried, otherBoxes,
                (long long)locks.size(), (long long)worst, lost, doubled);
    for (const QString& role : roles) std::printf("%s", procs[role]->readAll().constData());
    db.close();
}
