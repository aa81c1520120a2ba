#pragma once
// The data module of a trade document kind: the header and lines data sets, the reference lists
// the editor offers, a read and a write transaction of its own, the row locks, the lock date, the
// new document's defaults, and the line arithmetic the editor's grid calls (the column handlers).
// The header posts and commits at once; the lines of one editing stay in the write transaction
// until the editor's OK commits them or its Cancel rolls them back.
#include "backoffice/Docs/TradeDocKind.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class Database;
class Query;
class DataSet;
class Transaction;
class TTradeDocEditForm;
struct LookupList;

// A goods item as the lines offer it.
struct TTradeDocItem {
    int ItemID = 0;
    QString Name, FullName, ItemCode;
    int BaseItemUnitID = 0;
    int NdsID = 0;
};

// One unit row of an item (dcItemUnits with the unit's names).
struct TTradeDocItemUnit {
    int ItemUnitID = 0;
    int ItemID = 0;
    int UnitID = 0;
    lovir::Currency Factor;
    QString Name;
};

class TTradeDocDM : public QObject {
    Q_OBJECT
public:
    // Db: the connection (the program's common one when null).
    explicit TTradeDocDM(const TTradeDocKind& Kind, ::Database* Db = nullptr, QObject* Parent = nullptr);
    ~TTradeDocDM() override;

    const TTradeDocKind& Kind() const { return FKind; }
    ::Database* Db() const { return FDb; }

    bool ViewOnly = false;
    // Documents dated before it open read-only and cannot be deleted, and no document may be
    // dated before it; invalid: no lock.
    QDateTime LockDate;
    // The lock date of a user without the closed-shift right: the open shift's start, or with
    // no shift open the end of the last closed shift (invalid when there never was one).
    static QDateTime ClosedShiftLockDate(::Database* Db);

    Transaction* ReadTransaction = nullptr;
    Transaction* WriteTransaction = nullptr;
    DataSet* HDataSet = nullptr;
    DataSet* DDataSet = nullptr;
    DataSet* PriceDataSet = nullptr;
    DataSet* PartnerDataSet = nullptr;
    DataSet* StorageDataSet = nullptr;
    DataSet* NdsDataSet = nullptr;

    // Opens the header data set (the list).
    void OpenHeaders();
    void CloseHeaders();
    // Allowed changes on the header and lines (none when ViewOnly).
    void ApplyRights();

    // List actions. Each reports its own failures; refusals pass silently or with their box.
    void NewDocument();
    void EditCurrent();       // row lock, then EditDocument (or the view of a locked-date one)
    void ViewDocument();
    void DeleteCurrent();
    // Runs the editor on the current header, which is in edit already.
    void EditDocument();

    // The editor of the kind, created on first use.
    TTradeDocEditForm* Editor();
    bool HasEditor() const { return FEditor != nullptr; }

    // Reference lists (read in the read transaction when the lines open).
    void LoadReferences();
    const QVector<TTradeDocItem>& Items() const { return FItems; }
    const TTradeDocItem* ItemByID(int ItemID) const;
    const TTradeDocItem* ItemByCode(const QString& Code) const;
    QVector<TTradeDocItemUnit> UnitsOfItem(int ItemID) const;
    const TTradeDocItemUnit* ItemUnit(int ItemUnitID) const;
    lovir::Currency NdsTax(int NdsID) const;
    std::shared_ptr<const LookupList> ItemLookup() const { return FItemLookup; }
    std::shared_ptr<const LookupList> NdsLookup() const { return FNdsLookup; }
    std::shared_ptr<const LookupList> NpLookup() const { return FNpLookup; }

    // ---- header changes made in the editor ----
    // Writes a header field; a validated field refuses NULL or empty, the date refuses a day
    // before LockDate (with a message). Throws EAbort when refused.
    void SetHeaderField(const QString& Field, const QVariant& Value);
    void PartnerChosen(int PartnerID);
    void PriceCategoryChanged(int PriceID);
    bool WithinNDS() const;

    // ---- the lines: the grid's column handlers (Text typed, Value as the grid read it) ----
    void NewLine();
    void DeleteLine();
    // (virtual: a kind without money writes its cells its own way)
    virtual void ItemUpdate(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void QuantityUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void UnitUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void PriceUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void AmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    void NdsIDUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void NdsAmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    void NpIDUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    void NpAmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    virtual void TotalUpdateData(const QString& Text, const QVariant& Value, bool& Handled);
    // A code read by the goods identifier: adds the item or one more of it. Catches everything;
    // in a view the code is ignored.
    virtual void GoodsCode(const QString& Code);
    // Recomputes the current line from quantity and price and posts it.
    void ReCalculate();

    // The editor's "changed" flag and title hooks.
    std::function<void()> OnDocChange;
    std::function<void()> OnSetTitle;
    bool InView() const { return FInView; }

    // Prints the current document into a prepared report (the kind's template).
    void PrintDocument();

    static lovir::Currency MaxQuantityOrPrice();   // 30000000
    static lovir::Currency MaxMoney();

protected:
    virtual TTradeDocEditForm* CreateEditor();
    // Wraps a line handler: a refusal (EAbort, a field range) cancels the line's edit silently,
    // anything else is reported with the handler's name and code.
    void LineChange(const char* ClassDotMethod, const char* Code, const std::function<void()>& Body);
    lovir::Currency Num(const QString& Field) const;
    void SetMoney(const QString& Field, lovir::Currency Value);
    lovir::Currency LineTax() const;
    void EditLine();
    void LockRecord(DataSet& Ds);
    void CloseLines();
    void OpenLines();

    const TTradeDocKind& FKind;
    ::Database* FDb = nullptr;
    TTradeDocEditForm* FEditor = nullptr;
    bool FInView = false;

    QVector<TTradeDocItem> FItems;
    QHash<int, int> FItemIndex;
    QHash<int, TTradeDocItemUnit> FItemUnits;
    QHash<int, lovir::Currency> FNdsTax;
    std::shared_ptr<const LookupList> FItemLookup, FNdsLookup, FNpLookup;
    std::unique_ptr<Query> FItemQuery;   // the chosen item as it stands now, with its price
};

// A number typed into the field named Caption (',' or '.'); text that is no number, a value
// below 0 or above Max is refused with the message naming the field and its range, then EAbort.
lovir::Currency TradeDocNumber(const QString& Caption, const QString& Text, const QVariant& Value, lovir::Currency Max);
