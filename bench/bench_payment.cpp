// Fuel payment: on a demo database copy, 100 cash orders paid through the plain-sale payment
// object (confirmation, the registrar check and the receipt before delivery, the registration
// stage and the registration with pmDoOrder in a transaction of its own), beside a floor of the
// same registrar calls, journal rows and pmDoOrder statement made bare on the same registrar
// and connection, one commit per order.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "payments/PMCheckPrinting.h"
#include "payments/WODiscount/WODiscountPM.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using lovir::Currency;

namespace {

// Puts a figure on what the payment object costs over the bare database and registrar work.
// MakeOrders stores two blocks of order rows, and main hands the first block to ProgramRun and the
// second to FloorRun through bench::Compare. Both sides share one database connection and the one
// registrar instance created under FRID, which must exist before either runs because NewShift
// looks it up there. Failures from both sides go into one counter, and the exit code also depends
// on the register rows left in the database.
constexpr int Orders = 100;
const QString FRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");
const QString Thanks = QStringLiteral("Спасибо за покупку!");
const QString JournalStart = QStringLiteral("Начало формирования чека");
const QString JournalEnd = QStringLiteral("Завершенно формирование чека");

// The orders' rows, as the dispenser leaves them before registration.
int MakeOrders()
{
    // The session row goes in first, under the fixed number 1 that the order rows and
    // CurrentSessionID use.
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query::scalar(&tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                                         VALUES (1, 1, 'bench', CURRENT_TIMESTAMP) RETURNING "SessionID")"));
    Query q(&tr, QStringLiteral(R"(INSERT INTO "flOrders" ("Volume", "Amount", "Density", "Mass", "DateTime", "TankID",
                                       "FuelID", "HoseID", "PaymentModeID", "UID", "SessionID")
                                   VALUES (20, 1048, 0, 0, CURRENT_TIMESTAMP, 1, 1, 1, 1, :uid, 1) RETURNING "OrderID")"));
    int first = 0;
    // One block of Orders rows for each side. Callers address rows as first + i, so the generated
    // numbers have to be consecutive: with first = 501 the program pays 501 to 600 and the floor
    // 601 to 700.
    for (int i = 0; i < 2 * Orders; ++i) {
        // Pads the counter with zeros to 32 characters, so each row gets a UID of its own: 7
        // becomes 31 zeros and a 7.
        q.setParam(QStringLiteral("uid"), QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')));
        q.execute();
        // The returned number has to be read before the close below; the later ones are not
        // needed.
        if (i == 0) first = q.value(0).toInt();
        q.close();
    }
    // Both runs use other transactions, which see these rows only once they are committed.
    tr.commit();
    CurrentSessionID = 1;
    return first;
}

// The figures agree with the stored rows and with FloorRun: 20 at 52.40 makes 1048, and 1100
// received leaves 52 in change. Changing one of them means changing the SQL and the floor as well.
TOrderRec Order()
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = otByVolume;
    o.PumpNum = 1;
    o.FuelName = QStringLiteral("АИ-92");
    o.FullFuelName = QStringLiteral("Бензин АИ-92");
    o.Price = Currency::fromString(QStringLiteral("52.4"));
    o.Volume = Currency::fromInt(20);
    o.Received = Currency::fromInt(1100);
    o.Discrete = Currency::fromString(QStringLiteral("0.01"));
    o.MaxVolume = Currency::fromInt(1000);
    // A bit mask naming the fields given above; PumpNum, FullFuelName and Discrete are set without
    // a bit here.
    o.Filled = OrderFieldBit(ofFuelName) | OrderFieldBit(ofVolume) | OrderFieldBit(ofPrice) | OrderFieldBit(ofReceived) |
               OrderFieldBit(ofMaxVolume);
    return o;
}

// Each run starts on a new registrar shift: the emulator keeps the shift's tape and saves it
// after every receipt step, so a long shift would weigh on both sides alike.
void NewShift()
{
    // Closing comes first, so a shift must already be open; main opens one before the first run.
    auto fr = std::dynamic_pointer_cast<IDeviceSession>(DriverManager->InstanceByID(FRID));
    fr->CloseSession();
    fr->OpenSession(1, QStringLiteral("bench"), QString());
}

// Paid through the payment object: the steps the dispenser and the payment screen call.
double ProgramRun(WODiscount::TfrContainer& Mode, int FirstID, int& Failures)
{
    // The shift change stays outside the timer, as it does in FloorRun.
    NewShift();
    const QDateTime instant = QDateTime::currentDateTime();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Orders; ++i) {
        TOrderRec o = Order();
        auto pay = Mode.GetPaymentInstance();
        // The && stops at the first refusal, so an unconfirmed order never reaches the compose
        // event, where the receipt is due before delivery.
        bool ok = pay->ConfirmChoisePM(o, false) && pay->OrderEvent(1, evComposeOrder, o);
        // The registration values go into the order's own ExtData before Registration is called.
        // DocID ties the order to its stored row, and DocTypeID 6 is the type main counts in
        // rgCashes.
        SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), o.ExtData, QString::number(FirstID + i));
        SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocTypeID"), o.ExtData, QStringLiteral("6"));
        SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("FuelID"), o.ExtData, QStringLiteral("1"));
        SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("RegInstant"), o.ExtData, BagDateTime(instant));
        // An order that failed earlier skips both calls, and it adds one to Failures however many
        // steps it missed.
        ok = ok && pay->OrderEvent(0, evRegistration, o) && pay->Registration(o);
        if (!ok) ++Failures;
    }
    return t.nsecsElapsed() / 1e6;
}

// The same registrar calls, journal rows and statement, bare.
double FloorRun(IRegistrator& Fr, int FirstID, int& Failures)
{
    NewShift();
    const Currency price = Currency::fromString(QStringLiteral("52.4"));
    const Currency amount = Currency::fromInt(1048);
    const Currency received = Currency::fromInt(1100);
    const QDateTime instant = QDateTime::currentDateTime();
    Transaction journalTr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query journal(&journalTr, QStringLiteral(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                                                VALUES (:t, 118, :s, :c))"));
    // Journal rows commit by themselves on journalTr, so the commit at the end of each order
    // covers only the pmDoOrder work in tr.
    journal.setAutoCommit(true);
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query doOrder(&tr, QStringLiteral(R"(EXECUTE PROCEDURE "pmDoOrder" (:DocID, NULL, 1, 6, NULL, 1, :Amount, 1, :DocDateTime))"));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Orders; ++i) {
        int rc = Fr.Init();
        // Two passes give the order start row, receipt, end row: the first pass only writes its
        // journal row, the second makes the receipt and then writes its own.
        for (const QString& s : {JournalStart, JournalEnd}) {
            if (s == JournalEnd) {
                // Return codes are joined with OR, so one nonzero code from any call marks the
                // order as failed, and it is still counted once.
                rc |= Fr.Init();
                rc |= Fr.OpenCheck(0, 0);
                rc |= Fr.Registration(20.0, price, QStringLiteral("Бензин АИ-92 Колонка 1"), 1);
                rc |= Fr.SetTotal(received, 0);
                rc |= Fr.CloseCheck(Thanks);
            }
            journal.setParam(QStringLiteral("t"), QDateTime::currentDateTime());
            journal.setParam(QStringLiteral("s"), s);
            journal.setParam(QStringLiteral("c"), QStringLiteral("bench"));
            journal.execute();
        }
        doOrder.setParam(QStringLiteral("DocID"), FirstID + i);
        doOrder.setParam(QStringLiteral("Amount"), QVariant::fromValue(amount));
        doOrder.setParam(QStringLiteral("DocDateTime"), instant);
        doOrder.execute();
        // The prepared statement is kept and executed again after each commit, so preparing it
        // stays outside the timed loop.
        tr.commit();
        if (rc != 0) ++Failures;
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes);
    const int first = MakeOrders();
    CreateDriverManager();
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->CreateNewInstance(
        QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}"), QStringLiteral("ФР-эмулятор"), FRID, QString()));
    // The presenter does nothing, so no document windows interrupt the runs.
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    fr->OpenSession(1, QStringLiteral("bench"), QString());
    int failures = 0;
    // Declared outside the block below so the figures outlive the payment container, which is
    // destroyed before the registrar and the program are shut down.
    bench::Comparison c;
    {
        auto mode = std::make_shared<WODiscount::TfrContainer>();
        mode->SetName(QStringLiteral("Наличные"));
        // %1 names the registrar FloorRun calls directly, and %2 is the same closing text it
        // passes to CloseCheck, so both sides print to one device with one text.
        mode->SetOptions(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Registrator>%1"
                                        "</Registrator><Terminal>{}</Terminal></Local><Global><IsOnHand>1</IsOnHand>"
                                        "<PrintBefore>0</PrintBefore><PrintReturn>0</PrintReturn><CustomString>%2"
                                        "</CustomString></Global></Options>").arg(FRID, Thanks));
        // Each side registers its own orders; a run repeated registers them again in place.
        c = bench::Compare(
            4, [&] { return FloorRun(*fr, first + Orders, failures); }, [&] { return ProgramRun(*mode, first, failures); });
    }
    // With 100 orders a side the count must be 200; a lost registration, or a repeated run adding
    // rows instead of replacing them, would change it.
    const int rows = Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6)")).toInt();
    std::printf("floor (the same registrar calls, journal rows and pmDoOrder bare, one commit per order): %.1f ms\n", c.floorMs);
    std::printf("%d orders paid and registered through the payment object: %.1f ms\n", Orders, c.programMs);
    std::printf("register rows: %d (expected %d), failures: %d, boxes: %d\n", rows, 2 * Orders, failures, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    // The local reference is dropped before the driver manager goes, so the registrar does not
    // outlive its manager.
    fr.reset();
    ReleaseDriverManager();
    bench::StopProgram();
    return boxes == 0 && failures == 0 && rows == 2 * Orders ? 0 : 1;
}
