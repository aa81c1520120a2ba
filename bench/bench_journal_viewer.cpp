// The event journal viewer on 100,000 events of mixed categories and computers: from asking
// the plug-in for the window to its grid painting the first page, beside a floor measured in
// the same run: as many rows of the same select read with a bare Query into a plain table in a
// bare window, shown and painted.
#include "BenchSetup.h"
#include "BenchStat.h"
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/EventsFrm.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"

#include <QElapsedTimer>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const char* const Select =
    R"(SELECT "EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName" FROM "sysEvents" ORDER BY "EventID" DESC)";

double FloorRun()
{
    QElapsedTimer t;
    t.start();
    QTableWidget table(0, 5);
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, QString::fromLatin1(Select));
        q.execute();
        int row = 0;
        while (row < TEventsForm::PageRows && q.next()) {
            table.insertRow(row);
            for (int c = 0; c < 5; ++c) table.setItem(row, c, new QTableWidgetItem(q.value(c).toString()));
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
    auto plugin = std::dynamic_pointer_cast<TEventsPlugin>(
        PluginManager->PluginByID(QString::fromLatin1(EventsPluginGUID), true));
    TEventsForm* form = plugin->Form();
    form->resize(1000, 700);
    form->show();
    form->Events_grd->viewport()->repaint();
    const double ms = t.nsecsElapsed() / 1e6;
    if (form->FetchedRows() == 0) std::fprintf(stderr, "no rows shown\n");
    QCoreApplication::processEvents();   // the count follows, outside the figure
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    bench::CountBoxes(boxes);
    QTemporaryDir dir;
    bench::CopyDemoDatabase(dir);
    bench::StartProgram(dir, false);
    PluginManager = std::make_shared<TPluginManager>();
    Query::executeOnce(CommonDM->Database, QStringLiteral(
        R"(EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN
             WHILE (i < 100000) DO BEGIN
               INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
               VALUES (DATEADD(:i SECOND TO TIMESTAMP '2026-01-01 00:00:00'), MOD(:i * 7, 120),
                       'Событие журнала номер ' || :i || ' для проверки просмотра', 'KASSA' || MOD(:i, 5));
               i = i + 1; END END)"));

    const bench::Comparison c = bench::Compare(7, FloorRun, ProgramRun);
    std::printf("floor (bare query of the first page into a plain table, shown and painted): %.1f ms\n", c.floorMs);
    std::printf("journal window to its first page painted: %.1f ms\n", c.programMs);
    std::printf("boxes: %d\n", boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    PluginManager.reset();
    bench::StopProgram(false);
    return boxes == 0 ? 0 : 1;
}
