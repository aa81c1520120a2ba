/*
 * Builds a cross table of stock on a moment, with goods down and storages across. Unlike a report
 * that hands its query to a data set, Fill reads the rows itself and composes three memory data
 * sets: the columns, the lines with total and price, and one cell for each pair of goods and
 * storage. The storages and goods are read first, because either list being empty ends the build
 * with a message. The balances and prices are then read into hashes and looked up while the lines
 * are composed.
 */
#include "backoffice/Reports/RestsReportUnit.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Query.h"
#include "platform/report/Report.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "ui_RestsReportForm.h"

#include <QHash>

using lovir::Currency;
using lovir::report::MemoryDataSet;

namespace {

const char* RestsGoodsSql = R"(
SELECT r."ItemID", i."FullName" AS "ItemName", SUM(r."Quantity") AS "Quantity"
  FROM "rgItemRests" r JOIN "dcItems" i ON i."ItemID" = r."ItemID"
 WHERE r."Date" <= :Date2
 GROUP BY r."ItemID", i."FullName"
HAVING SUM(r."Quantity") <> 0
 ORDER BY i."FullName", r."ItemID")";

// Pairs that sum to zero are not returned; Fill turns their absence back into zero cells.
const char* BalancesSql = R"(
SELECT r."ItemID", r."StorageID", SUM(r."Quantity") AS "Quantity"
  FROM "rgItemRests" r
 WHERE r."Date" <= :Date2 AND (CAST(:StorageID AS INTEGER) = 0 OR r."StorageID" = :StorageID)
 GROUP BY r."ItemID", r."StorageID"
HAVING SUM(r."Quantity") <> 0
 ORDER BY r."StorageID")";

// The order by key decides the order of the columns and of the cells in a line.
const char* StoragesSql = R"(
SELECT r."StorageID", s."FullName" AS "StorageName", SUM(r."Quantity") AS "Quantity"
  FROM "rgItemRests" r JOIN "dcStorages" s ON s."StorageID" = r."StorageID"
 WHERE r."Date" <= :Date2 AND (CAST(:StorageID AS INTEGER) = 0 OR r."StorageID" = :StorageID)
 GROUP BY r."StorageID", s."FullName"
HAVING SUM(r."Quantity") <> 0
 ORDER BY r."StorageID")";

const char* PricesSql = R"(SELECT "ItemID", "Value" FROM "dcItemPrices" WHERE "PriceID" = :PriceID)";

} // namespace

TRestsReportForm::TRestsReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBackofficeReportForm(std::move(Manager), FreeOnRelease), FUi(std::make_unique<Ui::TRestsReportForm>())
{
    FUi->setupUi(this);
    SetDate(lovir::Clock::now());
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { BuildReport(); });
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    try {
        LoadSysConsts();
        // If this or the constants fail, the window still opens; with an empty list StorageID()
        // gives 0, which the queries read as every storage.
        FillCombo(FUi->cbStorage, QStringLiteral(R"(SELECT "StorageID", "FullName" FROM "dcStorages" ORDER BY "Name", "StorageID")"));
    } catch (...) {
        ShowError(ErrorMsg("TRestsReportForm.FormCreate", "5E1A7C22"));
    }
}

// Placed where the generated form class is complete, so that unique_ptr can delete it.
TRestsReportForm::~TRestsReportForm() = default;

TPluginInfo TRestsReportForm::Info()
{
    return {QStringLiteral("RestReport form plugin"), QString::fromLatin1(RestsReportGUID), QStringLiteral("1.0a"),
            QStringLiteral("Модуль отчета отстатков товаров."), QStringLiteral("Не реализовано")};
}

QDateTime TRestsReportForm::Date() const { return FUi->dtpDate->dateTime(); }
void TRestsReportForm::SetDate(const QDateTime& Moment) { FUi->dtpDate->setDateTime(Moment); }

QStringList TRestsReportForm::Storages() const
{
    QStringList r;
    for (int i = 0; i < FUi->cbStorage->count(); ++i) r << FUi->cbStorage->itemText(i);
    return r;
}

// An unknown key changes nothing and returns false.
bool TRestsReportForm::SelectStorage(int StorageID)
{
    const int i = FUi->cbStorage->findData(StorageID);
    if (i >= 0) FUi->cbStorage->setCurrentIndex(i);
    return i >= 0;
}

int TRestsReportForm::StorageID() const { return ComboKey(FUi->cbStorage); }

bool TRestsReportForm::Fill(lovir::report::Report& Report, Transaction* Tr)
{
    // One moment serves the three stock queries, so columns, lines and balances are cut at the
    // same instant, that instant included.
    const QVariantMap moment{{QStringLiteral("Date2"), Date()}, {QStringLiteral("StorageID"), StorageID()}};
    auto run = [&](const char* Sql, const QVariantMap& Params, const std::function<void(Query&)>& Row) {
        Query q(Tr, QString::fromLatin1(Sql));
        // Binds just the names the query itself contains, so one map can serve queries with
        // different parameters: RestsGoodsSql has no :StorageID. A name missing from the map would
        // be bound as an invalid QVariant, without a message from here.
        for (const QString& name : q.paramNames()) q.setParam(name, Params.value(name));
        q.execute();
        while (q.next()) Row(q);
    };

    auto storages = std::make_shared<MemoryDataSet>(QStringList{QStringLiteral("StorageID"), QStringLiteral("StorageName"), QStringLiteral("Quantity")});
    // Keeps the storage keys beside the data set, in the same order, for the loops that compose
    // the cells.
    QVector<int> columns;
    run(StoragesSql, moment, [&](Query& q) {
        columns << q.value(0).toInt();
        storages->appendRow({q.value(0), q.value(1), QVariant::fromValue(q.currency(2))});
    });
    struct Goods { int id; QVariant name; };
    QVector<Goods> goods;
    run(RestsGoodsSql, moment, [&](Query& q) { goods.push_back({q.value(0).toInt(), q.value(1)}); });
    // Checked before the balances and prices are read. Returning false after the message tells the
    // caller that there is nothing to preview and that the operator already knows why.
    if (columns.isEmpty() || goods.isEmpty()) {
        lovir::ShowMessage(QStringLiteral("Нет остатков товаров по указанным складам..."), QStringLiteral("Информация"),
                           lovir::MsgIcon::Information);
        return false;
    }
    // The key is goods first, storage second. Both are int, so swapping them in the insert or in
    // the lookup would still compile and yield wrong balances.
    QHash<QPair<int, int>, Currency> balance;
    run(BalancesSql, moment, [&](Query& q) { balance.insert({q.value(0).toInt(), q.value(1).toInt()}, q.currency(2)); });
    QHash<int, Currency> price;
    // Prices of the one category in FastTradePriceID. Should a goods have several rows there, the
    // last one read replaces the others.
    run(PricesSql, {{QStringLiteral("PriceID"), FastTradePriceID}}, [&](Query& q) { price.insert(q.value(0).toInt(), q.currency(1)); });

    // Each line reads the balance of its goods in every storage column, 0 where it has none.
    auto lines = std::make_shared<MemoryDataSet>(QStringList{QStringLiteral("ItemID"), QStringLiteral("ItemName"),
                                                             QStringLiteral("Quantity"), QStringLiteral("Price")});
    auto cells = std::make_shared<MemoryDataSet>(QStringList{QStringLiteral("ItemID"), QStringLiteral("StorageID"), QStringLiteral("Quantity")});
    // Every goods gets a cell for every column, so the grid has no gaps. With columns 1 and 3 and
    // a balance of 5 in storage 1 alone, the cells are 5 and 0 and the total is 5.
    for (const Goods& g : goods) {
        Currency total;
        for (int s : columns) {
            const Currency q = balance.value({g.id, s});
            total += q;
            cells->appendRow({g.id, s, QVariant::fromValue(q)});
        }
        // The total covers the listed columns, so with one storage chosen it is that storage's
        // balance. A goods without a price gets a default Currency and keeps its line.
        lines->appendRow({g.id, g.name, QVariant::fromValue(total), QVariant::fromValue(price.value(g.id))});
    }
    Report.addDataSet(QStringLiteral("Storages"), storages);
    Report.addDataSet(QStringLiteral("Goods"), lines);
    Report.addDataSet(QStringLiteral("Balances"), cells);
    Report.setVariable(QStringLiteral("ReportDate"), Date());
    Report.loadFromFile(TemplatePath(QStringLiteral("Остатки товаров.fr3")));
    return true;
}
