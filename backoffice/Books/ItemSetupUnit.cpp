/*
 * Builds the goods book: the main grid comes from TBookFrame and the ItemBook descriptor, and an
 * added panel shows units, prices and set contents of the current goods. The detail data sets are
 * bound to the goods by key, so OpenDetailDataSet closes and reopens them when the current row
 * changes, is posted or is refreshed. It also chooses which of the two set grids is shown and
 * notes that in FMode. An optional identifier device feeds codes into IdentifierRead. Close posts
 * the details and drops the device before the base class closes the goods list.
 */
#include "backoffice/Books/ItemSetupUnit.h"

#include "ui_BookFrame.h"
#include "ui_ItemDetail.h"

#include "backoffice/Books/ReferenceBooks.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QToolTip>

namespace {

const QString ServiceText = QStringLiteral("ВНИМАНИЕ!!!  Услуга не может \r\nбыть комплектом  и не может \r\nвходить в другие комплекты.");
const QString IdentifierHint = QStringLiteral("Очистить идентификатор");

// A detail list of the current goods, in the goods book's own transactions.
DataSet* Detail(TBookFrame* Owner, const QString& Table, const QString& Key, const QStringList& Fields,
                const QString& Where, const QString& OrderBy, const QString& Generator, bool ReadOnly)
{
    auto q = [](const QString& n) { return QLatin1Char('"') + n + QLatin1Char('"'); };
    auto* d = new DataSet(Owner->ReadTr(), Owner->WriteTr(), Owner);
    // The key goes into the select and insert lists but not into the SET part of the update. For
    // dcItemUnits the update becomes UPDATE "dcItemUnits" SET "ItemID" = :"ItemID", "UnitID" =
    // :"UnitID", "Factor" = :"Factor" WHERE "ItemUnitID" = :OLD_ItemUnitID.
    QStringList sel{q(Key)}, cols{q(Key)}, vals{QStringLiteral(":") + q(Key)}, upd;
    for (const QString& f : Fields) {
        sel << q(f);
        cols << q(f);
        vals << QStringLiteral(":") + q(f);
        upd << q(f) + QStringLiteral(" = :") + q(f);
    }
    const QString from = QStringLiteral(" FROM ") + q(Table);
    d->setSelectSql(QStringLiteral("SELECT ") + sel.join(QStringLiteral(", ")) + from + QStringLiteral(" WHERE ") + Where +
                    (OrderBy.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + OrderBy));
    d->setRefreshSql(QStringLiteral("SELECT ") + sel.join(QStringLiteral(", ")) + from + QStringLiteral(" WHERE ") + q(Key) +
                     QStringLiteral(" = :") + q(Key));
    if (!ReadOnly) {
        d->setInsertSql(QStringLiteral("INSERT INTO ") + q(Table) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                        QStringLiteral(") VALUES (") + vals.join(QStringLiteral(", ")) + QLatin1Char(')'));
        d->setUpdateSql(QStringLiteral("UPDATE ") + q(Table) + QStringLiteral(" SET ") + upd.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE ") + q(Key) + QStringLiteral(" = :OLD_") + Key);
        d->setDeleteSql(QStringLiteral("DELETE FROM ") + q(Table) + QStringLiteral(" WHERE ") + q(Key) + QStringLiteral(" = :OLD_") + Key);
        // Selecting the row WITH LOCK makes the server hold it for this transaction, so a conflict
        // with another editor shows before typing rather than at the post.
        d->setLockSql(QStringLiteral("SELECT ") + q(Key) + from + QStringLiteral(" WHERE ") + q(Key) + QStringLiteral(" = :OLD_") + Key +
                      QStringLiteral(" WITH LOCK"));
        d->setGenerator(Key, Generator);
    } else {
        d->setAllowedOperations(0);
    }
    d->setPostCommits(true);
    return d;
}

} // namespace

// Same order as the columns in ItemBook, the hidden NpID included, so a position here is also a
// position in the goods grid; change both together.
const char* const TItemFrame::Columns[] = {"ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID",
                                           "UnitID", "IsService", "ItemCode", "FRDepartment", "Country"};

TBookDescriptor ItemBook()
{
    TBookDescriptor d = Book("TItemFrame", QStringLiteral("Item setup frame plugin"), ItemBookGUID,
                             QStringLiteral("Модуль справочника номенклатуры."), QStringLiteral("Items"), 9, QStringLiteral("dcItems"), QStringLiteral("ItemID"));
    d.SelectFields = {"ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "IsService",
                      "ItemCode", "FRDepartment", "Country", "Rem", "IsSet"};
    // ExtCode is not written for a new row, and FRDepartment comes from the literal 16 below
    // instead of from a field. IsSet is missing here and in the update list: this book selects it
    // and BeforePost reads it, but neither statement stores it.
    d.InsertFields = {"ItemsGrpID", "Name", "FullName", "UnitID", "NdsID", "NpID", "Rem", "IsService", "ItemCode", "Country"};
    d.InsertLiterals = {QStringLiteral("FRDepartment=16")};
    d.UpdateFields = {"ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "IsService",
                      "ItemCode", "FRDepartment", "Country", "Rem"};
    d.SearchAction = true;
    d.Memo = false;
    d.FrozenColumns = 2;
    TBookColumn service = Col("IsService", "Услуга", true);
    service.CheckBox = true;
    TBookColumn np = Lookup("NpID", "НП", QStringLiteral(R"(SELECT "NpID", "Name" FROM "dcNp" ORDER BY "Name")"), true);
    np.Hidden = true;
    d.Columns = {Col("ExtCode", "Код", true),
                 Col("Name", "Наименование", true),
                 Col("FullName", "Полное наименование", true),
                 Lookup("ItemsGrpID", "Группа", QStringLiteral(R"(SELECT "ItemsGrpID", "Name" FROM "dcItemsGrps")"), false),
                 Lookup("NdsID", "НДС", QStringLiteral(R"(SELECT "NdsID", "Name" FROM "dcNds" ORDER BY "Name")"), true),
                 np,
                 Lookup("UnitID", "Базовая ед.изм.", QStringLiteral(R"(SELECT "UnitID", "Name" FROM "dcUnits" ORDER BY "Name")"), true),
                 service,
                 Col("ItemCode", "Идентификатор", true),
                 Col("FRDepartment", "Секция ФР", true),
                 Col("Country", "Страна производителя")};
    // LoadSysConsts runs first, so the NewItem values below are the ones that hold after it.
    // FullName is copied from the row and must therefore follow Name.
    d.AfterInsert = [](DataSet& D) {
        LoadSysConsts();
        D.setFieldValue(QStringLiteral("ItemsGrpID"), 0);
        D.setFieldValue(QStringLiteral("Name"), QStringLiteral("Новая запись"));
        D.setFieldValue(QStringLiteral("FullName"), D.fieldByName(QStringLiteral("Name")));
        D.setFieldValue(QStringLiteral("UnitID"), NewItemUnitID);
        D.setFieldValue(QStringLiteral("NdsID"), NewItemNdsID);
        D.setFieldValue(QStringLiteral("NpID"), NewItemNpID);
        D.setFieldValue(QStringLiteral("IsService"), 0);
        D.setFieldValue(QStringLiteral("IsSet"), 0);
    };
    // A cleared name falls back to the default text of a new row. A row with IsService 1 and IsSet
    // 1 is stored with IsService 0: being a set wins.
    d.BeforePost = [](DataSet& D) {
        if (D.fieldByName(QStringLiteral("Name")).toString().isEmpty()) D.setFieldValue(QStringLiteral("Name"), QStringLiteral("Новая запись"));
        // A set cannot be a service.
        if (D.fieldByName(QStringLiteral("IsService")).toInt() != 0 && D.fieldByName(QStringLiteral("IsSet")).toInt() != 0)
            D.setFieldValue(QStringLiteral("IsService"), 0);
    };
    return d;
}

TItemFrame::TItemFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBookFrame(std::move(Manager), FreeOnRelease, ItemBook()), detail(std::make_unique<Ui::ItemDetail>())
{
    auto* panel = new QWidget(ui->Splitter);
    detail->setupUi(panel);
    ui->Splitter->addWidget(panel);
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setStretchFactor(2, 0);
    ui->Splitter->setSizes({300, 0, 170});
    detail->lbServiceWarning->setText(ServiceText);
    FList->EditErrorText = QStringLiteral("Изменение записи невозможно. Существуют ссылки на текущую запись.");
    Grid()->setIncrementalSearchColumn(1);
    Grid()->setIncrementalSearchOverEditing(true);
    // Keys arrive at the grid, but tooltips arrive at its viewport, so the filter has to sit on
    // both.
    Grid()->installEventFilter(this);
    Grid()->viewport()->installEventFilter(this);
    for (QWidget* g : {detail->UnitsGrid, detail->PricesGrid, detail->SetsGrid, detail->PartOfGrid}) g->installEventFilter(this);

    const QString units = QStringLiteral(R"(SELECT "UnitID", "Name" FROM "dcUnits" ORDER BY "Name")");
    const QString prices = QStringLiteral(R"(SELECT "PriceID", "Name" FROM "dcPrices")");

    FUnitData = Detail(this, QStringLiteral("dcItemUnits"), QStringLiteral("ItemUnitID"), {"ItemID", "UnitID", "Factor"},
                       QStringLiteral(R"("ItemID" = :"ItemID")"), QString(), QStringLiteral("dcGenItemUnitID"), false);
    // The new row is tied to the goods by ItemID at once, so it still belongs to them if it is
    // posted after the goods grid has moved on.
    FUnitData->afterInsert = [this](DataSet& D) {
        D.setFieldValue(QStringLiteral("ItemID"), FData->fieldByName(QStringLiteral("ItemID")));
        D.setFieldValue(QStringLiteral("UnitID"), 0);
        D.setFieldValue(QStringLiteral("Factor"), 1);
    };
    FUnits = new TBookList(FUnitData, detail->UnitsGrid, this);
    // Documents and stock count through the factor: a unit never holds nothing.
    TBookColumn factor = Number("Factor", "Коэфф-т", false, lovir::Currency(), lovir::Currency::fromInt(1000000), 2, false, true);
    FUnits->SetColumns({Lookup("UnitID", "Ед. изм.", units, false), factor}, ReadTr());

    FPriceData = Detail(this, QStringLiteral("dcItemPrices"), QStringLiteral("ItemPriceID"), {"ItemID", "PriceID", "Value"},
                        QStringLiteral(R"("ItemID" = :"ItemID")"), QStringLiteral(R"("PriceID")"),
                        QStringLiteral("dcGenItemPriceID"), false);
    FPriceData->afterInsert = [this](DataSet& D) {
        D.setFieldValue(QStringLiteral("ItemID"), FData->fieldByName(QStringLiteral("ItemID")));
        D.setFieldValue(QStringLiteral("PriceID"), 0);
        D.setFieldValue(QStringLiteral("Value"), 0);
    };
    // After every post or delete of a price the prices are read again.
    FPriceData->afterPost = [](DataSet& D) {
        // The row may stand elsewhere after the re-read, which sorts by PriceID, so the key is
        // taken beforehand and looked up afterwards.
        const QVariant key = D.fieldByName(QStringLiteral("ItemPriceID"));
        D.refresh();
        D.locate(QStringLiteral("ItemPriceID"), key);
    };
    FPriceData->afterDelete = [](DataSet& D) { D.refresh(); };
    FPrices = new TBookList(FPriceData, detail->PricesGrid, this);
    TBookColumn price = Number("Value", "Цена", true, lovir::Currency(), lovir::Currency::fromInt(9999999999), 2, true, true);
    price.Currency = true;
    FPrices->SetColumns({Lookup("PriceID", "Категория цены", prices, true), price}, ReadTr());

    // dcItemSets is read from both ends through the same ItemID parameter. Here the current goods
    // are the owner and the rows are the components; in FPartOfData below they are the component
    // and the rows are the sets that contain them.
    FConsistData = Detail(this, QStringLiteral("dcItemSets"), QStringLiteral("ItemSetID"), {"OwnerID", "ItemID", "Quantity"},
                          QStringLiteral(R"("OwnerID" = :"ItemID")"), QString(), QStringLiteral("dcGenItemSetID"), false);
    FConsistData->afterInsert = [this](DataSet& D) {
        D.setFieldValue(QStringLiteral("ItemSetID"), CommonDM->Database->genId(QStringLiteral("dcGenItemSetID")));
        D.setFieldValue(QStringLiteral("OwnerID"), FData->fieldByName(QStringLiteral("ItemID")));
        D.setFieldValue(QStringLiteral("ItemID"), 0);
        D.setFieldValue(QStringLiteral("Quantity"), 0);
    };
    FComposition = new TBookList(FConsistData, detail->SetsGrid, this);
    // ItemID has no list of choices yet: OpenDetailDataSet sets one for each goods row, since the
    // goods themselves must not be among their own components.
    FComposition->SetColumns({Col("ItemID", "Состав комплекта номенклатуры|Товар"),
                              Number("Quantity", "Состав комплекта номенклатуры|Кол-во", false, lovir::Currency(), lovir::Currency::fromInt(9999999), 3, true, true)},
                             ReadTr());

    FPartOfData = Detail(this, QStringLiteral("dcItemSets"), QStringLiteral("ItemSetID"), {"OwnerID", "ItemID", "Quantity"},
                         QStringLiteral(R"("ItemID" = :"ItemID")"), QString(), QString(), true);
    FPartOf = new TBookList(FPartOfData, detail->PartOfGrid, this);
    TBookColumn owner = Lookup("OwnerID", "Входимость номенклатуры|...в комплекты",
                               QStringLiteral(R"(SELECT "ItemID", "Name" FROM "dcItems" WHERE "IsSet" = 1 AND "IsService" = 0 ORDER BY "Name")"),
                               false);
    owner.ReadOnly = true;
    TBookColumn partQty = Col("Quantity", "Входимость номенклатуры|... в кол-ве");
    partQty.ReadOnly = true;
    FPartOf->SetColumns({owner, partQty}, ReadTr());
    FPartOf->CanInsert = FPartOf->CanDelete = false;
    for (TBookList* l : {FUnits, FPrices, FComposition}) {
        l->ConfirmDelete = false;
        l->DuplicateText = QStringLiteral("Запись уже существует.");
        l->ClassName = QStringLiteral("TItemFrame");
    }

    // A post can change IsService without changing the current row, so the details follow both
    // events. The direct call serves the row that is current already, before any event arrives.
    connect(FData, &DataSet::currentRowChanged, this, [this] { OpenDetailDataSet(); });
    FData->afterPost = [this](DataSet&) { OpenDetailDataSet(); };
    OpenDetailDataSet();
    hookIdentifier();
    LoadLayouts();
}

// Close has to run here: once this destructor is done, a virtual call from the base reaches only
// TBookFrame::Close, and the detail lists would not be posted.
TItemFrame::~TItemFrame()
{
    Close();
}

QLabel* TItemFrame::ServiceWarning() const
{
    return detail->lbServiceWarning;
}

QWidget* TItemFrame::SetsPanel() const
{
    return detail->pnSets;
}

// Answers "hidden" (no goods, or a service), "composition" (the components are shown for editing)
// or "membership" (the sets that contain the goods are listed).
QString TItemFrame::SetsMode() const
{
    return FMode;
}

// The device is optional: without a manager, an alias plug-in, a configured GUID or a fitting
// driver the book simply works without it.
void TItemFrame::hookIdentifier()
{
    try {
        if (!PluginManager || !DriverManager) return;
        auto roles = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
        if (!roles) return;
        const QString id = roles->TradeIdentGUID();
        // Three characters or fewer count as no device; a braced GUID has 38.
        if (id.size() <= 3) return;
        FIdentifier = std::dynamic_pointer_cast<IUniversalIdentifier>(DriverManager->InstanceByID(id));
        if (!FIdentifier) return;
        FIdentifier->Init();
        // The device may call back after the frame is gone, so the callback holds a guarded
        // pointer and tests it; a captured this would dangle.
        QPointer<TItemFrame> self(this);
        FIdentifier->SetCallBack([self](std::shared_ptr<IDevice> Device) {
            auto ident = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
            if (self && ident) self->IdentifierRead(ident->GetIdentifier());
        });
    } catch (...) {
        FIdentifier.reset();
        ShowError(ErrorMsg("TItemFrame.Create", "B0C50010"));
    }
}

// A code already in the list only moves the grid to its row. An unknown code is written to the
// current row, but only when the current cell is in the ItemCode column, so a stray reading does
// not change other goods. Readings during an edit are ignored, because moving or locking would
// disturb it.
void TItemFrame::IdentifierRead(const QString& Code)
{
    try {
        if (FClosed || !FData->isOpen() || FData->isEmpty() || FData->isEditing()) return;
        if (FData->locate(QStringLiteral("ItemCode"), Code)) return;
        const QModelIndex cur = Grid()->currentIndex();
        if (!cur.isValid() || FList->Model()->fieldAt(cur.column()) != QLatin1String("ItemCode")) return;
        if (!FList->LockRecord()) return;
        // At most 40 characters are kept: of a 50-character code the last 10 are dropped.
        FData->setFieldValue(QStringLiteral("ItemCode"), Code.left(40));
        FList->PostPending();
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        ShowError(ErrorMsg("TItemFrame.IdentifierEvent", "B0C50011"));
    }
}

void TItemFrame::ClearIdentifier()
{
    try {
        if (FData->isEmpty() || !FList->LockRecord()) return;
        FData->setFieldValue(QStringLiteral("ItemCode"), QVariant());
        FList->PostPending();
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        ShowError(ErrorMsg("TItemFrame.DBGridEhColumns6EditButtons0Click", "B0C50012"));
    }
}

// The order matters: post, close, set the parameters, open. Sets are one level deep here: goods
// found in some set show those sets, and only goods in none are offered components.
void TItemFrame::OpenDetailDataSet()
{
    if (FClosed) return;
    try {
        // Closing a data set would drop an unfinished edit of the previous goods, so edits are
        // posted first.
        FUnits->PostPending();
        FPrices->PostPending();
        FComposition->PostPending();
        FUnitData->close();
        FPriceData->close();
        FConsistData->close();
        FPartOfData->close();
        if (!FData->isOpen() || FData->isEmpty()) {
            FMode = QStringLiteral("hidden");
            return;
        }
        const QVariant item = FData->fieldByName(QStringLiteral("ItemID"));
        for (DataSet* d : {FUnitData, FPriceData, FConsistData, FPartOfData}) d->setParam(QStringLiteral("ItemID"), item);
        FUnitData->open();
        FPriceData->open();
        // A service keeps its units and prices but has no part in sets, so both set lists stay
        // closed and the warning takes their place.
        if (FData->fieldByName(QStringLiteral("IsService")).toInt() != 0) {
            FMode = QStringLiteral("hidden");
            detail->SetsGrid->hide();
            detail->PartOfGrid->hide();
            detail->lbServiceWarning->show();
            return;
        }
        detail->lbServiceWarning->hide();
        // The names come from goods marked as sets, which may have changed since the lookup was
        // last read.
        FPartOf->ReloadLookups();
        // Membership is tried first. If goods 12 are a component of set 5, a row with OwnerID 5
        // comes back and the sets are shown; with no row this data set is closed again and the
        // components are opened.
        FPartOfData->open();
        if (FPartOfData->isEmpty()) {
            FPartOfData->close();
            // Components: goods that are neither sets nor services, other than this one.
            auto list = ReadLookup(ReadTr(), QStringLiteral(R"(SELECT i."ItemID", IIF(i."ItemID" = 0, i."Name", i."Name" || ' (' || COALESCE(u."Name", '') || ')')
                FROM "dcItems" i LEFT JOIN "dcUnits" u ON u."UnitID" = i."UnitID"
                WHERE i."IsService" = 0 AND i."IsSet" = 0 AND i."ItemID" <> :id ORDER BY i."Name")"),
                                   {{QStringLiteral("id"), item}});
            // Choices read like "Name (unit)", the row with key 0 by its bare name. COALESCE
            // covers goods whose unit is not found, since joining text with NULL would make the
            // whole name NULL. The list is set before the rows are opened, so their keys can be
            // shown as names at once.
            FComposition->Model()->setColumnLookup(QStringLiteral("ItemID"), list);
            FConsistData->open();
            FMode = QStringLiteral("composition");
            detail->PartOfGrid->hide();
            detail->SetsGrid->show();
        } else {
            FMode = QStringLiteral("membership");
            detail->SetsGrid->hide();
            detail->PartOfGrid->show();
        }
    } catch (...) {
        ShowError(ErrorMsg("TItemFrame.OpenDetailDataSet", "B0C50013"));
    }
}

// Focus may sit in a cell editor or another child of the grid, so the parents are walked up to the
// grid. Anything else, including the read-only membership grid or no focus at all, falls back to
// the goods list.
TBookList* TItemFrame::ActiveList() const
{
    QWidget* f = QApplication::focusWidget();
    for (TBookList* l : {FUnits, FPrices, FComposition})
        for (QWidget* w = f; w; w = w->parentWidget())
            if (w == l->Grid()) return l;
    return FList;
}

void TItemFrame::RefreshAction()
{
    TBookFrame::RefreshAction();
    OpenDetailDataSet();
}

void TItemFrame::ApplyWrite(bool Write)
{
    TBookFrame::ApplyWrite(Write);
    // The membership list is left out and keeps its zero operations whatever the right.
    for (TBookList* l : {FUnits, FPrices, FComposition}) {
        l->Data()->setAllowedOperations(Write ? int(DataSet::OpAll) : 0);
        l->SetWrite(Write);
    }
}

void TItemFrame::Close()
{
    if (FClosed) return;
    try {
        for (TBookList* l : {FUnits, FPrices, FComposition}) {
            // The open editor hands its text to the list first; posting without that would miss
            // what was just typed.
            l->Grid()->commitOpenEditor();
            l->PostPending();
        }
        if (FIdentifier) {
            // The callback is taken off before the reference goes, so a device that lives on does
            // not call back into a closed book.
            FIdentifier->SetCallBack(nullptr);
            FIdentifier.reset();
        }
    } catch (...) {
        ShowError(ErrorMsg("TItemFrame.SetParent", "B0C50014"));
    }
    // Runs even after an error above, so the goods list still gets its own closing.
    TBookFrame::Close();
}

// Ctrl+Tab (Ctrl+Shift+Tab) moves between the book's grids, whose Tab stays in their cells; past
// the last (before the first) it is the window's key again.
QWidget* TItemFrame::NeighbourGrid(QObject* From, bool Back) const
{
    // Only visible, enabled grids take part, which leaves out the set grid not in use. With the
    // goods, units, prices and one set grid shown, going forward from index 3 asks for index 4,
    // and value() answers null for it, as it does for -1 going back.
    QList<QWidget*> grids;
    for (QWidget* g : {static_cast<QWidget*>(Grid()), static_cast<QWidget*>(detail->UnitsGrid), static_cast<QWidget*>(detail->PricesGrid),
                       static_cast<QWidget*>(detail->SetsGrid), static_cast<QWidget*>(detail->PartOfGrid)})
        if (g->isVisible() && g->isEnabled()) grids << g;
    const qsizetype at = grids.indexOf(static_cast<QWidget*>(From));
    if (at < 0) return nullptr;
    return grids.value(Back ? at - 1 : at + 1, nullptr);
}

bool TItemFrame::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const bool ctrl = key->modifiers() & Qt::ControlModifier;
        // Qt reports Shift+Tab as Key_Backtab, though Key_Tab with Shift is accepted as well.
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        if (ctrl && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            if (QWidget* next = NeighbourGrid(Watched, back)) {
                // The override takes the key from the window's shortcut; the press moves.
                if (Event->type() == QEvent::KeyPress) next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
                Event->accept();
                return true;
            }
        }
    }
    // While a cell is being edited Del belongs to its text, so it clears the identifier only
    // outside an editor.
    if (Watched == Grid() && Event->type() == QEvent::KeyPress && !Grid()->isEditingCell()) {
        auto* key = static_cast<QKeyEvent*>(Event);
        const QModelIndex cur = Grid()->currentIndex();
        if (key->key() == Qt::Key_Delete && cur.isValid() && FList->Model()->fieldAt(cur.column()) == QLatin1String("ItemCode")) {
            ClearIdentifier();
            return true;
        }
    }
    // The identifier's cells say what Del does there.
    if (Watched == Grid()->viewport() && Event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(Event);
        const QModelIndex at = Grid()->indexAt(help->pos());
        if (at.isValid() && FList->Model()->fieldAt(at.column()) == QLatin1String("ItemCode")) {
            QToolTip::showText(help->globalPos(), IdentifierHint, Grid()->viewport(), Grid()->visualRect(at));
            return true;
        }
    }
    return TBookFrame::eventFilter(Watched, Event);
}
