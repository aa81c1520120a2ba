/*
 * Lets an operator tick documents and partners and writes the ticked ones to one XML file through
 * the dataexport calls. LoadLists turns the chosen period or closed shift into a half-open time
 * range and fills FDocs and FPartners; refreshGrid shows the part of them that the tree node
 * selects, and ticks in the grid go back into the rows' Selected. Export walks both lists and
 * pumps events between rows, so the same button can stop it. FExporting keeps the lists from being
 * reloaded during that walk, and FFilling keeps the grid's own filling from being taken for the
 * operator's ticks. The export database must be set before an export and is dropped with the
 * window.
 */
#include "shifts/XMLExportFrm.h"
#include "ui_XMLExportFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "shifts/ExportUnit.h"

#include <QCoreApplication>
#include <QTreeWidgetItem>
#include <algorithm>
#include <map>

namespace {

// One document table as DocumentsSql reads it: the key and date columns, and how a row gets its
// name. Either Prefix is set and the document number follows it, or Prefix is null and Fixed is
// the whole name.
struct DocKind {
    int TypeID;
    const char* Table;
    const char* Key;
    const char* Date;
    const char* Prefix;   // empty: a fixed name
    const char* Fixed;
};

// TypeID ties three places together: the numbers stored in the tree's nodes, the row filter of
// refreshGrid, and the writer's kind, which Export takes as TypeID - 1. Renumbering an entry here
// means changing the tree in the constructor too.
const DocKind kDocKinds[] = {
    {1, "trInBillH", "InBillHID", "DateDoc", "Приходная накладная №", nullptr},
    {2, "trOutBillH", "OutBillHID", "DateDoc", "Расходная накладная №", nullptr},
    {3, "trItemRestH", "ItemRestHID", "DateDoc", "Ввод остатков товаров №", nullptr},
    {4, "trMoveItemH", "MoveItemHID", "DateDoc", "Внутреннее перемещение №", nullptr},
    {5, "trFastTradeH", "FastTradeHID", "DateDoc", "Быстрая продажа №", nullptr},
    {6, "flOrders", "OrderID", "DateTime", nullptr, "Отпуск топлива"},
    {7, "flRecepts", "ReceptID", "ReceptDateTime", nullptr, "Прием топлива"},
    {8, "cmDebtRestH", "DebtRestHID", "DateDoc", "Ввод остатков взаиморасчетов №", nullptr},
};

// The documents of [Date1, Date2): the end is open, so a document stamped at the midnight
// after a period belongs to the next period only.
QString DocumentsSql()
{
    // One SELECT per document kind, all with the same seven columns in the same order, because
    // LoadLists reads them by position.
    QStringList parts;
    for (const DocKind& k : kDocKinds) {
        // The text is cut to 100 characters before the cast, since a longer value would make the
        // cast fail. The cast gives each branch of the union the same type and width.
        const QString name = k.Prefix ? QStringLiteral("CAST(SUBSTRING('%1' || \"%2\" FROM 1 FOR 100) AS VARCHAR(100))")
                                            .arg(QString::fromUtf8(k.Prefix), QStringLiteral("NDoc"))
                                      : QStringLiteral("CAST('%1' AS VARCHAR(100))").arg(QString::fromUtf8(k.Fixed));
        // The number fills %1 first, then the four strings fill %2 to %5 in one pass, so text
        // inserted for one placeholder is not searched for another. For TypeID 6 the branch reads
        // "flOrders" by "DateTime" with "OrderID" as the ID.
        parts << QStringLiteral("SELECT %1 AS \"TypeID\", 1 AS \"Selected\", CAST('%2' AS VARCHAR(31)) AS \"TableName\", "
                                "CAST('%3' AS VARCHAR(31)) AS \"FieldName\", \"%4\" AS \"DateDoc\", \"%3\" AS \"ID\", %5 AS \"Name\" "
                                "FROM \"%2\" WHERE \"%4\" >= :Date1 AND \"%4\" < :Date2")
                     .arg(k.TypeID)
                     .arg(QString::fromLatin1(k.Table), QString::fromLatin1(k.Key), QString::fromLatin1(k.Date), name);
    }
    return parts.join(QStringLiteral("\nUNION ALL\n"));
}

} // namespace

// Builds the tree, wires the buttons, then loads the lists once so that the window opens filled. A
// failure of that first load is shown and the window still opens.
TXMLExportForm::TXMLExportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FUi(std::make_unique<Ui::TXMLExportForm>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    FUi->setupUi(this);
    FUi->Grid->setColumnCount(2);
    auto* docs = new QTreeWidgetItem(FUi->KindTree, {QStringLiteral("Документы")});
    // The order is that of display, not of TypeID, so a child's position and its number differ:
    // child 2 of the documents node carries 4, the internal transfers.
    const std::pair<const char*, int> children[] = {
        {"Приходные накладные", 1}, {"Расходные накладные", 2}, {"Внутреннее перемещение товаров", 4}, {"Чек быстрой продажи", 5},
        {"Ввод остатков товаров", 3}, {"Ввод остатков взаиморасчетов", 8}, {"Прием топлива", 7},   {"Отпуск топлива", 6}};
    for (const auto& [text, n] : children) {
        auto* item = new QTreeWidgetItem(docs, {QString::fromUtf8(text)});
        item->setData(0, Qt::UserRole, n);
    }
    auto* books = new QTreeWidgetItem(FUi->KindTree, {QStringLiteral("Справочники")});
    (new QTreeWidgetItem(books, {QStringLiteral("Контрагенты")}))->setData(0, Qt::UserRole, 1);
    FUi->KindTree->expandAll();

    // Wraps a handler so that an exception ends in an error message; Qt does not support
    // exceptions leaving a slot. The texts and the function are captured by value because the
    // wrapper outlives this constructor.
    auto guarded = [](const char* where, const char* code, std::function<void()> f) {
        return [where, code, f] {
            try {
                f();
            } catch (...) {
                ShowError(ErrorMsg(where, code));
            }
        };
    };
    // Tab leaves the list for the buttons; the arrows move between its cells.
    FUi->Grid->setTabKeyNavigation(false);
    // A flat button draws no focus frame of its own: the operator must see which one Space presses.
    for (QPushButton* b : {FUi->SelectAllBtn, FUi->UnselectAllBtn, FUi->InvertBtn, FUi->ListBtn, FUi->ExportBtn})
        b->setStyleSheet(QStringLiteral("QPushButton:focus { border: 1px solid palette(highlight); border-radius: 2px; }"));
    connect(FUi->ListBtn, &QPushButton::clicked, this, guarded("TXMLExportForm.ListBtnClick", "1A2B3C4D", [this] { LoadLists(); }));
    connect(FUi->SelectAllBtn, &QPushButton::clicked, this, [this] { SetAll(1); });
    connect(FUi->UnselectAllBtn, &QPushButton::clicked, this, [this] { SetAll(0); });
    connect(FUi->InvertBtn, &QPushButton::clicked, this, [this] { SetAll(-1); });
    // The button both starts and stops: a click during an export arrives through processEvents and
    // enters Export a second time, which clears FExporting.
    connect(FUi->ExportBtn, &QPushButton::clicked, this, [this] { Export(); });
    connect(FUi->FileBtn, &QToolButton::clicked, this, [this] { chooseFile(); });
    // The clicked signal comes from the operator and not from setChecked, so SetPeriodMode can set
    // both buttons without calling itself again.
    connect(FUi->PeriodRb, &QRadioButton::clicked, this, [this] { SetPeriodMode(true); });
    connect(FUi->SessionRb, &QRadioButton::clicked, this, [this] { SetPeriodMode(false); });
    // A node chosen during an export is not shown at once; Export refreshes the grid when it ends.
    connect(FUi->KindTree, &QTreeWidget::currentItemChanged, this, [this] {
        if (!FExporting) refreshGrid();
    });
    // Carries a tick from the grid into the list. The item holds the row's index in the full list,
    // since a filtered grid numbers its rows differently.
    connect(FUi->Grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (FFilling || item->column() != 0) return;
        int type = 0;
        const QVector<Row>* list = shownList(type);
        auto* rows = const_cast<QVector<Row>*>(list);
        const int index = item->data(Qt::UserRole).toInt();
        if (rows && index >= 0 && index < rows->size()) (*rows)[index].Selected = item->checkState() == Qt::Checked ? 1 : 0;
    });

    try {
        FUi->StartDate->setDate(lovir::Clock::today());
        FUi->EndDate->setDate(lovir::Clock::today());
        loadShifts();
        // The mode must be set before LoadLists, which asks the period button which bounds to use.
        SetPeriodMode(true);
        dataexport::SetExportDatabase(CommonDM->Database);
        LoadLists();
    } catch (...) {
        ShowError(ErrorMsg("TXMLExportForm.FormCreate", "5E6F7A8B"));
    }
}

TXMLExportForm::~TXMLExportForm()
{
    // The writer keeps no transaction of a window that is gone.
    dataexport::SetExportDatabase(nullptr);
}

TPluginInfo TXMLExportForm::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("XML export form plugin"), QString::fromLatin1(XMLExportPluginGUID));
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Модуль экспорта документов и справочников системы.");
    info.FileName = QStringLiteral("Не реализовано");
    return info;
}

// Fills FShifts and the combo box in step, so the box's current index is also the index into
// FShifts. Shifts without an end are left out, because LoadLists needs the end as its upper bound.
void TXMLExportForm::loadShifts()
{
    FShifts.clear();
    FUi->SessionCmb->clear();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "SessionNum", "UserName", "StartDateTime", "EndDateTime" FROM "sysSessions"
WHERE "Deleted" = 0 AND "EndDateTime" IS NOT NULL ORDER BY "StartDateTime" DESC)"));
    q.execute();
    const auto& fs = lovir::FormatSettings::current();
    while (q.next()) {
        Shift s{q.value(0).toInt(), q.value(2).toDateTime(), q.value(3).toDateTime(), {}};
        s.Text = QStringLiteral("№%1 %2 (%3 - %4)")
                     .arg(s.Num)
                     .arg(q.value(1).toString(), fs.formatDateTime(s.Start), fs.formatDateTime(s.End));
        FShifts.push_back(s);
        FUi->SessionCmb->addItem(s.Text, s.Num);
    }
    tr.commit();
    FUi->SessionCmb->setCurrentIndex(FShifts.isEmpty() ? -1 : 0);
}

// Switches the buttons and panels only; the lists keep their old contents until LoadLists runs.
// The same holds for SetPeriod and SetShift.
void TXMLExportForm::SetPeriodMode(bool Period)
{
    FUi->PeriodRb->setChecked(Period);
    FUi->SessionRb->setChecked(!Period);
    FUi->PeriodPanel->setVisible(Period);
    FUi->SessionPanel->setVisible(!Period);
}

void TXMLExportForm::SetPeriod(const QDate& From, const QDate& To)
{
    FUi->StartDate->setDate(From);
    FUi->EndDate->setDate(To);
}

QStringList TXMLExportForm::ShiftTexts() const
{
    QStringList out;
    for (const Shift& s : FShifts) out << s.Text;
    return out;
}

void TXMLExportForm::SetShift(int Index)
{
    FUi->SessionCmb->setCurrentIndex(Index);
}

// Reloads both lists with every row ticked, so earlier ticks are lost.
void TXMLExportForm::LoadLists()
{
    // Export iterates over these lists while it handles events; clearing them under it would leave
    // its iterators dangling.
    if (FExporting) return;
    FDocs.clear();
    FPartners.clear();
    if (FUi->PeriodRb->isChecked()) {
        FDate1 = QDateTime(FUi->StartDate->date(), QTime(0, 0));
        // The day after the last one is the open end: 1 to 3 March gives 1 March 00:00 up to, but
        // not including, 4 March 00:00.
        FDate2 = QDateTime(FUi->EndDate->date().addDays(1), QTime(0, 0));
    } else {
        const int i = FUi->SessionCmb->currentIndex();
        if (i < 0 || i >= FShifts.size()) {
            // With no shift chosen both bounds are invalid, which skips the documents query below;
            // the partners are loaded all the same.
            FDate1 = FDate2 = QDateTime();
        } else {
            // A shift takes what was stamped up to its end, inclusive.
            FDate1 = FShifts[i].Start;
            // The query compares with "<", so one millisecond is added: a shift that ended at
            // 18:00:00.000 gets the bound 18:00:00.001 and keeps a document stamped exactly at its
            // end.
            FDate2 = FShifts[i].End.addMSecs(1);
        }
    }
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    if (FDate1.isValid()) {
        Query q(&tr, DocumentsSql());
        q.setParam(QStringLiteral("Date1"), FDate1);
        q.setParam(QStringLiteral("Date2"), FDate2);
        q.execute();
        const auto& fs = lovir::FormatSettings::current();
        while (q.next()) {
            Row r{q.value(0).toInt(), 1, q.value(2).toString(), q.value(3).toString(), q.value(4).toDateTime(), q.value(5).toInt(),
                  q.value(6).toString(), {}};
            r.Text = r.Name + QStringLiteral(" от ") + fs.formatDateTime(r.DateDoc);
            FDocs.push_back(r);
        }
        // The query returns the kinds one after another; sorting mixes them by date. Being stable,
        // it leaves documents with equal dates in the order they were read.
        std::stable_sort(FDocs.begin(), FDocs.end(), [](const Row& a, const Row& b) { return a.DateDoc < b.DateDoc; });
    }
    Query p(&tr, QStringLiteral(R"(SELECT "PartnerID", CAST(SUBSTRING("Name" FROM 1 FOR 100) AS VARCHAR(100)) FROM "dcPartners"
WHERE "PartnerID" <> 0 ORDER BY "Name")"));
    p.execute();
    while (p.next()) {
        // TypeID 1 here is the number of the partners node and is what Export turns into kind 8.
        // It has nothing to do with TypeID 1 among the documents.
        Row r{1, 1, QStringLiteral("dcPartners"), QStringLiteral("PartnerID"), {}, p.value(0).toInt(), p.value(1).toString(), {}};
        r.Text = r.Name;
        FPartners.push_back(r);
    }
    tr.commit();
    refreshGrid();
}

// Returns the list behind the current tree node and sets Type to the kind to show, 0 for a top
// node, meaning no filter. Without a current node it takes the documents' top node.
const QVector<TXMLExportForm::Row>* TXMLExportForm::shownList(int& Type) const
{
    const QTreeWidgetItem* node = FUi->KindTree->currentItem();
    if (!node) node = FUi->KindTree->topLevelItem(0);
    const QTreeWidgetItem* root = node->parent() ? node->parent() : node;
    Type = node->parent() ? node->data(0, Qt::UserRole).toInt() : 0;
    return FUi->KindTree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(root)) == 0 ? &FDocs : &FPartners;
}

void TXMLExportForm::SelectNode(int Root, int Child)
{
    QTreeWidgetItem* root = FUi->KindTree->topLevelItem(Root);
    FUi->KindTree->setCurrentItem(Child < 0 ? root : root->child(Child));
    // Called directly because choosing the node that is already current sends no signal.
    refreshGrid();
}

void TXMLExportForm::refreshGrid()
{
    if (!FUi->KindTree->currentItem()) FUi->KindTree->setCurrentItem(FUi->KindTree->topLevelItem(0));
    int type = 0;
    const QVector<Row>* list = shownList(type);
    // Set before the first change to the grid, since adding items sends itemChanged, whose handler
    // would otherwise write to the lists.
    FFilling = true;
    FUi->Grid->clearContents();
    FUi->Grid->setRowCount(0);
    for (int i = 0; i < list->size(); ++i) {
        const Row& r = (*list)[i];
        if (type != 0 && r.TypeID != type) continue;
        const int row = FUi->Grid->rowCount();
        FUi->Grid->insertRow(row);
        auto* tick = new QTableWidgetItem();
        tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        tick->setCheckState(r.Selected ? Qt::Checked : Qt::Unchecked);
        // The index in the whole list: if only entries 0 and 3 pass the filter, grid rows 0 and 1
        // carry 0 and 3.
        tick->setData(Qt::UserRole, i);
        FUi->Grid->setItem(row, 0, tick);
        auto* text = new QTableWidgetItem(r.Text);
        text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        FUi->Grid->setItem(row, 1, text);
    }
    FUi->Grid->resizeColumnToContents(0);
    if (FUi->Grid->rowCount() > 0) FUi->Grid->setCurrentCell(0, 1);
    FFilling = false;
}

// Changes all documents, including those the current node hides; the partners' ticks stay as they
// are. Inverting as 1 - Selected relies on Selected being 0 or 1.
void TXMLExportForm::SetAll(int How)
{
    if (FExporting) return;
    for (Row& r : FDocs) r.Selected = How < 0 ? 1 - r.Selected : How;
    // refreshGrid puts the cursor on the first row, so the operator's row is remembered and
    // restored if it still exists.
    const int current = FUi->Grid->currentRow();
    refreshGrid();
    if (current >= 0 && current < FUi->Grid->rowCount()) FUi->Grid->setCurrentCell(current, 1);
}

void TXMLExportForm::SetPartnerSelected(int Index, bool On)
{
    if (Index >= 0 && Index < FPartners.size()) FPartners[Index].Selected = On ? 1 : 0;
    refreshGrid();
}

QString TXMLExportForm::FileName() const
{
    // A name without a folder is the program folder's.
    return lovir::ResolvePath(FUi->FileNameEdit->text());
}

QString TXMLExportForm::StatusText() const
{
    return FUi->StatusLbl->text();
}

QStringList TXMLExportForm::GridTexts() const
{
    QStringList out;
    for (int r = 0; r < FUi->Grid->rowCount(); ++r)
        out << (FUi->Grid->item(r, 0)->checkState() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                   FUi->Grid->item(r, 1)->text();
    return out;
}

void TXMLExportForm::chooseFile()
{
    const QString name = lovir::GetOpenFileName(windowTitle(), FileName(), QStringLiteral("XML файлы (*.xml);;Все файлы (*.*)"),
                                                FUi->FileNameEdit->text());
    if (!name.isEmpty()) FUi->FileNameEdit->setText(name);
}

// Starts an export, or stops the one running when it is entered again from processEvents. Nothing
// is saved unless both lists were walked to the end.
void TXMLExportForm::Export()
{
    if (FExporting) {
        FExporting = false;   // the running export stops before its next row
        return;
    }
    FUi->ExportBtn->setText(QStringLiteral("Отменить"));
    FExporting = true;
    // An error is kept until the button text and FExporting are restored, so the window is usable
    // again by the time the message appears.
    std::exception_ptr error;
    try {
        dataexport::CreateExportDocument();
        // Maps a row to the writer's kind: documents 1 to 8 become 0 to 7, so a fuel order with
        // TypeID 6 is kind 5; partners become 8; anything else becomes 9.
        auto kindOf = [](const Row& r, bool partners) {
            return partners ? quint8(r.TypeID == 1 ? 8 : 9) : (r.TypeID >= 1 && r.TypeID <= 8 ? quint8(r.TypeID - 1) : quint8(9));
        };
        // The chosen objects' rows are read in batches, not a statement per object.
        std::map<quint8, QVector<int>> chosen;
        for (const Row& r : FDocs)
            if (r.Selected) chosen[kindOf(r, false)].push_back(r.ID);
        for (const Row& r : FPartners)
            if (r.Selected) chosen[kindOf(r, true)].push_back(r.ID);
        // All chosen keys are announced before the first ExportObject, grouped by kind, so that
        // the rows can be fetched together.
        for (const auto& [kind, keys] : chosen) dataexport::ExpectObjects(kind, keys);
        auto run = [this, &kindOf](const QVector<Row>& list, bool partners) {
            for (const Row& r : list) {
                if (!FExporting) return;
                FUi->StatusLbl->setText(QStringLiteral("Экспорт <") + r.Text + QStringLiteral(">"));
                FUi->StatusLbl->repaint();
                QCoreApplication::processEvents();
                // The flag is tested again because processEvents may just have run the cancelling
                // click. The test above it stops the partners' walk from starting after the
                // documents' walk was cancelled.
                if (!FExporting) return;
                // Selected is read here and not when the export began, so a tick changed meanwhile
                // counts for rows not yet reached. Unticked rows still pass through processEvents,
                // which keeps the stop button responsive.
                if (!r.Selected) continue;
                dataexport::ExportObject(kindOf(r, partners), r.ID, r.Text);
            }
        };
        run(FDocs, false);
        run(FPartners, true);
        // A cleared flag at this point can only mean a cancel, as the normal end clears it further
        // down.
        if (!FExporting) {
            FUi->StatusLbl->setText(QStringLiteral("Экспорт прерван пользователем"));
        } else if (dataexport::SaveExportDocument(FileName())) {
            FUi->StatusLbl->setText(QStringLiteral("Файл экспорта сохранен."));
        } else {
            FUi->StatusLbl->setText(QStringLiteral("Файл экспорта не сохранен."));
        }
    } catch (...) {
        error = std::current_exception();
        FUi->StatusLbl->setText(QStringLiteral("Экспорт прерван ошибкой базы данных"));
    }
    FUi->ExportBtn->setText(QStringLiteral("Выгрузить"));
    FExporting = false;
    refreshGrid();
    if (error) {
        try {
            // Thrown again so that the message is built inside a catch block, with the exception
            // current, as in the other handlers.
            std::rethrow_exception(error);
        } catch (...) {
            ShowError(ErrorMsg("TXMLExportForm.ExportBtnClick", "9C8D7E6F"));
        }
    }
}

void RegisterXMLExportPlugin()
{
    // The second function supplies the plug-in's description from the static Info, so listing the
    // plug-in needs no window.
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(XMLExportPluginGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TXMLExportForm>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TXMLExportForm::Info(); });
}
