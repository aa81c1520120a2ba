// The goods book on the demo station with 10,000 goods in 50 groups: from asking the plug-in
// for the frame to its grid painting the first page, with the first goods' units and prices
// shown, beside a floor measured in the same run: the same rows of goods read with a bare
// Query into a plain table in a bare window, shown and painted. Also the time of an
// incremental search for the last name and of a title-click sort, each to be below the
// opening time.
#include "BenchSetup.h"
#include "BenchStat.h"
#include "app/BuiltInModules.h"
#include "backoffice/Books/ItemSetupUnit.h"
#include "backoffice/Books/ReferenceBooks.h"
#include "core/CommonDMUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Application.h"
#include "platform/ui/DbGrid.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* const Select = R"(SELECT "ItemID", "ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "IsService",
    "ItemCode", "FRDepartment", "Country", "Rem", "IsSet" FROM "dcItems" WHERE "ItemID" <> 0 ORDER BY "Name")";

int Boxes = 0;
double SearchMs = 0, SortMs = 0;

double FloorRun()
{
    QElapsedTimer t;
    t.start();
    QTableWidget table(0, 14);
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, QString::fromLatin1(Select));
        q.execute();
        int row = 0;
        while (q.next()) {
            table.insertRow(row);
            for (int c = 0; c < 14; ++c) table.setItem(row, c, new QTableWidgetItem(q.value(c).toString()));
            ++row;
        }
        q.close();
        tr.commit();
    }
    table.resize(1000, 700);
    table.show();
    table.repaint();
    QCoreApplication::processEvents();
    return t.nsecsElapsed() / 1e6;
}

double ProgramRun()
{
    QElapsedTimer t;
    t.start();
    auto goods = std::dynamic_pointer_cast<TItemFrame>(PluginManager->PluginByID(ItemBookGUID, true));
    QWidget* frame = goods->Frame();
    QWidget host;
    host.resize(1000, 700);
    frame->setParent(&host);
    frame->resize(host.size());
    host.show();
    goods->Grid()->viewport()->repaint();
    goods->Units()->Grid()->viewport()->repaint();
    goods->Prices()->Grid()->viewport()->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    if (goods->Data()->recordCount() < 10000 || goods->Units()->Data()->isEmpty() || goods->Prices()->Data()->isEmpty())
        std::fprintf(stderr, "the goods or the first goods' units and prices are missing\n"), ++Boxes;

    // Incremental search for the last name, typed as the operator types it.
    goods->Grid()->setFocus();
    t.restart();
    for (const QChar ch : QStringLiteral("Товар 10000")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(goods->Grid(), &key);
    }
    goods->Grid()->viewport()->repaint();
    SearchMs = t.nsecsElapsed() / 1e6;
    if (goods->Data()->fieldByName(QStringLiteral("Name")).toString() != QStringLiteral("Товар 10000"))
        std::fprintf(stderr, "the search did not reach the last name\n"), ++Boxes;

    // A title click sorts by the full name.
    t.restart();
    emit goods->Grid()->horizontalHeader()->sectionClicked(2);
    goods->Grid()->viewport()->repaint();
    SortMs = t.nsecsElapsed() / 1e6;
    if (goods->Data()->sortField() != QStringLiteral("FullName")) std::fprintf(stderr, "no sort\n"), ++Boxes;

    frame->setParent(nullptr);
    goods.reset();
    QCoreApplication::processEvents();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    QTemporaryDir dir;
    bench::StartDemo(dir, Boxes, false);
    PluginManager = std::make_shared<TPluginManager>();
    Query::executeOnce(CommonDM->Database, QStringLiteral(
        R"(EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN
             WHILE (i <= 50) DO BEGIN
               INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID") VALUES (-100 - :i, 0, 'Группа ' || :i, 0);
               i = i + 1; END
             i = 1;
             WHILE (i <= 10000) DO BEGIN
               INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "ItemCode", "FRDepartment")
               VALUES (1000 + :i, 'Товар ' || LPAD(:i, 5, '0'), 'Товар номер ' || MOD(:i * 7919, 10007), -100 - MOD(:i, 50) - 1,
                       1, 0, 1, '2' || LPAD(:i, 12, '0'), 16);
               i = i + 1; END END)"));
    const bench::Comparison c = bench::Compare(5, FloorRun, ProgramRun);
    std::printf("floor (bare query of the same goods into a plain table, shown and painted): %.1f ms\n", c.floorMs);
    std::printf("goods book to its first page painted, with the first goods' units and prices: %.1f ms\n", c.programMs);
    std::printf("incremental search for the last name: %.1f ms\n", SearchMs);
    std::printf("title-click sort: %.1f ms\n", SortMs);
    if (SearchMs >= c.programMs || SortMs >= c.programMs) std::printf("search or sort not below the opening time\n");
    std::printf("boxes: %d\n", Boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    PluginManager.reset();
    bench::StopProgram(false);
    return Boxes == 0 ? 0 : 1;
}
