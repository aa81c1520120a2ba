// The event journal viewer on 100,000 events of mixed categories and computers: from asking
// the plug-in for the window to its grid painting the first page, beside a floor measured in
// the same run: the categories and the same select's first page read with a bare Query into a
// plain model over the rows read, shown by a plain table view of the grid's size and painted.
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
#include "platform/ui/ColorRef.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {

const char* const Select =
    R"(SELECT "EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName" FROM "sysEvents" ORDER BY "EventID" DESC)";

// The grid's rows drawn as the screen gets them; a repaint of a window the platform has not yet
// exposed draws nothing.
void PaintPage(QTableView& View)
{
    if (View.viewport()->grab().isNull()) std::fprintf(stderr, "nothing painted\n");
}

// The least the screen needs: the categories and the rows of one page, read once, and a model
// that hands them to the view as the screen shows them: the code, the date and the time of the
// one timestamp, the computer, the category's number and name, the text, each cell in its
// category's colour.
class RowsModel : public QAbstractTableModel {
public:
    QHash<int, QPair<QString, QColor>> Categories;
    std::vector<QVector<QVariant>> Rows;
    int rowCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : int(Rows.size()); }
    int columnCount(const QModelIndex& P = {}) const override { return P.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex& I, int Role) const override
    {
        if (!I.isValid() || (Role != Qt::DisplayRole && Role != Qt::BackgroundRole)) return {};
        const QVector<QVariant>& row = Rows[size_t(I.row())];
        const int category = row.value(2).toInt();
        if (Role == Qt::BackgroundRole) return Categories.value(category).second;
        switch (I.column()) {
        case 0: return row.value(0);
        case 1: return row.value(1).toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
        case 2: return row.value(1).toDateTime().toString(QStringLiteral("hh:mm:ss "));
        case 3: return row.value(4);
        case 4: return category;
        case 5: return Categories.value(category).first;
        default: return row.value(3);
        }
    }
};

// The size of the window's grid, so that the floor paints as many rows and columns.
QSize GridSize;

double FloorRun()
{
    QElapsedTimer t;
    t.start();
    RowsModel model;
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query c(&tr, QStringLiteral(R"(SELECT "EventCategoryID", "EventCategoryName", "Color" FROM "sysEventCategores")"));
        c.execute();
        while (c.next()) model.Categories.insert(c.value(0).toInt(), {c.value(1).toString(), lovir::ColorFromRef(quint32(c.value(2).toInt()))});
        c.close();
        Query q(&tr, QString::fromLatin1(Select));
        q.execute();
        while (int(model.Rows.size()) < TEventsForm::PageRows && q.next()) model.Rows.push_back(q.row());
        q.close();
        tr.commit();
    }
    QTableView table;
    table.setModel(&model);
    // the screen's grid: its rows 20 high, no row numbers, the text taking the rest of the width
    table.verticalHeader()->hide();
    table.verticalHeader()->setDefaultSectionSize(20);
    table.horizontalHeader()->setStretchLastSection(true);
    const int widths[] = {70, 80, 70, 110, 75, 200};
    for (int c = 0; c < 6; ++c) table.setColumnWidth(c, widths[c]);
    table.resize(GridSize);
    table.show();
    PaintPage(table);
    const double ms = t.nsecsElapsed() / 1e6;
    QCoreApplication::processEvents();
    return ms;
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
    PaintPage(*form->Events_grd);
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
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes, false);
    PluginManager = std::make_shared<TPluginManager>();
    Query::executeOnce(CommonDM->Database, QStringLiteral(
        R"(EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN
             WHILE (i < 100000) DO BEGIN
               INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
               VALUES (DATEADD(:i SECOND TO TIMESTAMP '2026-01-01 00:00:00'), MOD(:i * 7, 120),
                       'Событие журнала номер ' || :i || ' для проверки просмотра', 'KASSA' || MOD(:i, 5));
               i = i + 1; END END)"));

    {
        auto plugin = std::dynamic_pointer_cast<TEventsPlugin>(PluginManager->PluginByID(QString::fromLatin1(EventsPluginGUID), true));
        TEventsForm* form = plugin->Form();
        form->resize(1000, 700);
        form->show();
        QCoreApplication::processEvents();
        GridSize = form->Events_grd->size();
    }
    const bench::Comparison c = bench::Compare(7, FloorRun, ProgramRun);
    std::printf("floor (the categories and the first page read bare into a plain model, its table shown and painted): %.1f ms\n", c.floorMs);
    std::printf("journal window to its first page painted: %.1f ms\n", c.programMs);
    std::printf("boxes: %d\n", boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    PluginManager.reset();
    bench::StopProgram(false);
    return boxes == 0 ? 0 : 1;
}
