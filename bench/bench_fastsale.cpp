// Quick sale: the real form offscreen on a demo database copy, the cash mode chosen, a sale of
// 100 lines; then the 101st line added by the goods identifier's callback, again and again,
// beside a floor of the bare statements one addition needs (the barcode, rest and price
// selects, the line insert with its stock trigger returning the row as shown) in the same write
// transaction. The statements each side runs for one addition are printed.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "core/GlobalUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/PMManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/StatementLog.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Application.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {

// Lines in the sale before timing starts. Goods are numbered from 0, so index Lines is the goods
// of the 101st line.
constexpr int Lines = 100;
// Both instances are looked up by these IDs after Instance.xml and PaymentModes.xml are restored;
// if either is not found, main stops with "setup failed".
const QString ScannerID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A07}");
const QString CashID = QStringLiteral("{6D1F4A0E-3C52-4B8E-9E61-2A7D5C0B9F11}");

// The barcode of goods i: 29 and then i padded with zeros to 11 digits, so 7 gives 2900000000007.
// MakeGoods stores it as ItemCode and the scanner presents the same text.
QString Code(int i)
{
    return QStringLiteral("29%1").arg(i, 11, 10, QLatin1Char('0'));
}

// While List is set, the statements executed are added to it, each as its first words.
void Capture(QStringList* List)
{
    // A null list takes the log off again, so statements run afterwards are not recorded.
    if (!List) return SetStatementLog(nullptr);
    // The log keeps a pointer to the list, which must outlive the logging. Folding the white space
    // puts a statement written over several lines on one line before it is cut to 70 characters.
    SetStatementLog([List](const QString& sql, const QVector<QVariant>&) { *List << sql.simplified().left(70); });
}

// Goods 1000.. with barcodes and retail prices, and an open shift.
void MakeGoods()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query::scalar(&tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                                         VALUES (1, 1, 'bench', CURRENT_TIMESTAMP) RETURNING "SessionID")"));
    Query g(&tr, QStringLiteral(R"(INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode")
                                   VALUES (:id, :name, :name, -1, 1, 1, :code))"));
    // Goods i gets ItemID 1000 + i and barcode Code(i). The floor relies on this pairing when it
    // takes the item number without using the barcode's answer.
    for (int i = 0; i <= Lines + 1; ++i) {
        g.setParam(QStringLiteral("id"), 1000 + i);
        g.setParam(QStringLiteral("name"), QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')));
        g.setParam(QStringLiteral("code"), Code(i));
        g.execute();
    }
    // This only updates, so price rows for PriceID 1 must already exist once the goods are
    // inserted. ItemID 1000 gets 10 + 10 = 20 and ItemID 1100 gets 21.
    Query::scalar(&tr, QStringLiteral(R"(UPDATE "dcItemPrices" SET "Value" = 10 + "ItemID" / 100.0 WHERE "ItemID" >= 1000 AND "PriceID" = 1)"));
    // Committed before main creates PMManager and restores the payment modes.
    Query::scalar(&tr, QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = '<Global><IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse></Global>'
                                         WHERE "InstID" = :i)"),
                  {{QStringLiteral("i"), CashID}});
    tr.commit();
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    // Counting starts before the program does, so a message box raised during the start also fails
    // the bench.
    bench::CountBoxes(boxes);
    QTemporaryDir dir;
    bench::CopyDemoDatabase(dir);
    // The files must be in the folder before the program starts, as the RestoreInstance calls
    // below name them without a path.
    for (const char* f : {"Instance.xml", "PaymentModes.xml", "Alias.ini"})
        QFile::copy(QStringLiteral(LOVIRAZS_BENCH_DATA_DIR "/") + QLatin1String(f), dir.filePath(QLatin1String(f)));
    bench::StartProgram(dir);
    // Needs the database that StartProgram opens, and runs before the form exists.
    MakeGoods();
    CreateDriverManager();
    DriverManager->RestoreInstance(QStringLiteral("Instance.xml"));
    PluginManager = std::make_shared<TPluginManager>();
    CreatePMManager();
    PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml"));
    CurrentUserID = 1;

    // The results are declared outside the block because they are printed after the form, the
    // managers and the database are gone.
    bench::Comparison c;
    int lines = 0;
    QStringList floorStatements, programStatements;
    QStringList* capture = nullptr;
    {
        // The block ends the life of the form, the scanner and the queries on the form's
        // transaction before the managers are released and the program is stopped.
        auto scanner = std::dynamic_pointer_cast<TVirtualIdentifierFrame>(DriverManager->InstanceByID(ScannerID));
        auto form = std::dynamic_pointer_cast<FastTrade::TFastTradeEditForm>(PluginManager->PluginByID(FastTrade::FastTradePluginID, true));
        if (!scanner || !form || !form->Form() || !PMManager->InstanceByID(CashID)) {
            std::fprintf(stderr, "setup failed\n");
            return 1;
        }
        form->show();
        form->Record().Payment = PMManager->InstanceByID(CashID)->GetTrPaymentInstance();
        const auto present = [&](int i) {
            scanner->Presented(Code(i));
            scanner->Deliver();
        };
        // Enters goods 0 to 99 through the same callback that is timed later; goods 100 is kept
        // for the timed addition.
        for (int i = 0; i < Lines; ++i) present(i);
        DataSet& d = form->DM()->DDataSet;
        lines = d.recordCount();

        // The floor: what one addition must ask of the database, bare.
        Transaction& tr = form->DM()->WriteTransaction;
        // Run in the form's own write transaction, so it sees the sale's uncommitted rows. The
        // last condition leaves out this sale's own movements, giving the stock without it.
        Query rest(&tr, QStringLiteral(R"(SELECT SUM("Quantity") FROM "rgItemRests" WHERE "StorageID" = 1 AND "ItemID" = :i
                                          AND NOT ("DocTypeID" = 5 AND "DocID" = :d))"));
        Query barcode(&tr, QStringLiteral(R"(SELECT FIRST 1 i."ItemID", i."ItemsGrpID", i."Name", u."ItemUnitID", i."NdsID", i."IsService"
                                             FROM "dcItems" i JOIN "dcItemUnits" u ON u."ItemID" = i."ItemID" AND u."UnitID" = i."UnitID"
                                             WHERE i."ItemCode" = :c)"));
        Query price(&tr, QStringLiteral(R"(SELECT "Value" FROM "dcItemPrices" WHERE "ItemID" = :i AND "PriceID" = 1)"));
        // The line written and read back as the grid shows it, in one statement.
        Query insert(&tr, QStringLiteral(R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID",
                                               "Quantity", "Price", "NdsID", "Total")
                                            VALUES (GEN_ID("trGenFastTradeDID", 1), :h, :i,
                                                    (SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = :i AND "UnitID" = 1),
                                                    1, :p, 1, :p)
                                            RETURNING "FastTradeDID", "Quantity", "Price", "Total",
                                              (SELECT "Name" FROM "dcItems" WHERE "ItemID" = "trFastTradeD"."ItemID"),
                                              (SELECT u."Name" FROM "dcItemUnits" iu JOIN "dcUnits" u ON u."UnitID" = iu."UnitID"
                                                WHERE iu."ItemUnitID" = "trFastTradeD"."ItemUnitID"))"));
        Query drop(&tr, QStringLiteral(R"(DELETE FROM "trFastTradeD" WHERE "FastTradeDID" = :id)"));
        const int header = form->DM()->HeaderID();
        const int item = 1000 + Lines;
        // Adds the 101st line with bare statements and takes it out again, so each run starts from
        // the same 100 lines. Each query is closed after its row is read so that it can be
        // executed again.
        const auto floor = [&]() -> double {
            Capture(capture);
            QElapsedTimer t;
            t.start();
            barcode.setParam(QStringLiteral("c"), Code(Lines));
            barcode.execute();
            barcode.next();
            barcode.close();
            rest.setParam(QStringLiteral("i"), item);
            rest.setParam(QStringLiteral("d"), header);
            rest.execute();
            rest.next();
            rest.close();
            price.setParam(QStringLiteral("i"), item);
            price.execute();
            price.next();
            // The price is taken before the cursor closes, as the insert needs it for both Price
            // and Total.
            const Currency p = price.currency(0);
            price.close();
            insert.setParam(QStringLiteral("h"), header);
            insert.setParam(QStringLiteral("i"), item);
            insert.setParam(QStringLiteral("p"), QVariant::fromValue(p));
            insert.execute();
            insert.next();
            const int id = insert.value(0).toInt();
            insert.close();
            const double ms = t.nsecsElapsed() / 1e6;
            // The time is already taken, so the clean-up is kept out of the instruction count as
            // well. Counting resumes when this object goes at the return, after the delete.
            bench::Uncounted after;
            // The log goes off before the delete, which would otherwise be listed among the
            // statements of an addition.
            Capture(nullptr);
            drop.setParam(QStringLiteral("id"), id);
            drop.execute();
            return ms;
        };
        // Times the whole callback from the barcode to the finished line, with the same order of
        // steps as the floor: log, clock, work, then an uncounted clean-up.
        const auto program = [&]() -> double {
            Capture(capture);
            QElapsedTimer t;
            t.start();
            present(Lines);
            const double ms = t.nsecsElapsed() / 1e6;
            bench::Uncounted after;
            Capture(nullptr);
            if (d.recordCount() != Lines + 1) std::fprintf(stderr, "the line was not added\n");
            // The added line is the last one; removing it brings the sale back to 100 lines for
            // the next run.
            d.last();
            d.remove();
            return ms;
        };
        // capture is still null here, so no statement is logged while the sides are timed. After
        // the warm-up, 30 runs a side alternate.
        c = bench::Compare(30, floor, program);
        // The statements of one more run of each, as timed.
        capture = &floorStatements;
        // Both lambdas hold capture by reference, so setting it is enough to make this run log.
        // The time it returns is dropped.
        floor();
        capture = &programStatements;
        program();
        capture = nullptr;
        form->close();
        // The payment object came from an instance of PMManager, so it is let go before the
        // managers are released below, in the reverse of the order they were made.
        form->Record().Payment.reset();
    }
    ReleasePMManager();
    PluginManager.reset();
    ReleaseDriverManager();
    bench::StopProgram();
    const auto print = [](const char* side, const QStringList& list) {
        std::printf("%s, %d statements:\n", side, int(list.size()));
        for (const QString& sql : list) std::printf("  %s\n", qPrintable(sql));
    };
    print("floor", floorStatements);
    // The listed run adds goods the sale has already met, so its price select is not expected
    // here, while the floor reads the price each time.
    print("the program (one addition; a goods' price is read once a sale)", programStatements);
    std::printf("floor (barcode, rest and price selects, line insert with its stock trigger returning the row): %.3f ms\n", c.floorMs);
    std::printf("the 101st line by the identifier's callback (barcode, rest, two events to the cash payment object with the "
                "customer display, insert returning the row, grid row, captions): %.3f ms\n", c.programMs);
    std::printf("lines: %d (expected %d), boxes: %d\n", lines, Lines, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    // Passes when the sale reached its 100 lines and no box appeared; the times and the ratio are
    // only printed.
    return lines == Lines && boxes == 0 ? 0 : 1;
}
