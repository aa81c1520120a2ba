/*
 * Loads, edits, calculates, deletes and prints one family of trade documents, driven by a
 * TTradeDocKind. The constructor builds SQL for a header and a line data set; EditDocument opens
 * the lines, runs the editor modally and then commits or rolls back the header and lines together.
 * A cell change goes through an UpdateData method, which turns the input into a price, quantity or
 * key, and then through ReCalculate, which derives the sums and posts the line. Both data sets
 * write through WriteTransaction, so a line change stays provisional until the editor closes.
 * LoadReferences fills the goods, unit and tax caches those methods read.
 */
#include "backoffice/Docs/TradeDocDM.h"

#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/LoadSysConstsUnit.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/FieldEdit.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"

#include <QFile>

using lovir::Currency;

namespace {

// Table and field names are in mixed case, which SQL matches only when they are quoted.
QString Q(const QString& name) { return Database::quoteIdentifier(name); }

// The fields NDoc and Rem give :"NDoc", :"Rem"; a prefix goes inside the quotes, before the name.
QString Params(const QStringList& fields, const QString& prefix = QString())
{
    QStringList out;
    for (const QString& f : fields) out << QStringLiteral(":\"%1%2\"").arg(prefix, f);
    return out.join(QStringLiteral(", "));
}

// Gives the SET part of an UPDATE, for example "NDoc" = :"NDoc", "Rem" = :"Rem".
QString Assignments(const QStringList& fields)
{
    QStringList out;
    for (const QString& f : fields) out << QStringLiteral("%1 = :\"%2\"").arg(Q(f), f);
    return out.join(QStringLiteral(", "));
}

QString QuotedFields(const QStringList& fields)
{
    QStringList out;
    for (const QString& f : fields) out << Q(f);
    return out.join(QStringLiteral(", "));
}

// A string of blanks counts as empty, a numeric 0 does not, so a document number of 0 passes the
// required-field check.
bool IsEmptyValue(const QVariant& v)
{
    return !v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

} // namespace

// Reads a cell as a number from 0 to Max. On bad input it shows one message and throws EAbort,
// which LineChange swallows, so the operator is not told twice. With a Max of 30000000, both -1
// and 30000001 are refused.
Currency TradeDocNumber(const QString& Caption, const QString& Text, const QVariant& Value, Currency Max)
{
    const lovir::FieldRange range = lovir::MakeFieldRange(Caption, Currency(), Max);
    Currency v;
    QString error;
    const QString t = Text.trimmed();
    // Typed text has priority. Blank text also comes this way when there is no value to fall back
    // on, so that the field reader decides about empty input.
    if (!t.isEmpty() || !Value.isValid() || Value.isNull()) {
        if (lovir::ReadFieldValue(t, range, v, error)) return v;
    } else {
        bool ok = false;
        try {
            v = CurrencyFromVariant(Value, &ok);
        } catch (const std::exception&) {
            // A value too large to convert is treated like one out of range and gets the same
            // message.
            ok = false;
        }
        if (ok && v >= range.Min && v <= range.Max) return v;
        error = lovir::FieldRangeMessage(range);
    }
    lovir::ShowFieldError(error);
    throw EAbort();
}

// the line's own bound: a typed value is told this range, never a wider one the row then refuses
Currency TTradeDocDM::MaxQuantityOrPrice() { return Currency::fromInt(30000000); }
// Sums are bounded by the largest raw 64-bit value rather than by the smaller limit for a quantity
// or price.
Currency TTradeDocDM::MaxMoney() { return Currency::fromRaw(std::numeric_limits<std::int64_t>::max()); }

// Without a Db argument CommonDM must already exist. The transactions and data sets are children
// of this object, so Qt deletes them with it.
TTradeDocDM::TTradeDocDM(const TTradeDocKind& Kind, ::Database* Db, QObject* Parent)
    : QObject(Parent), FKind(Kind), FDb(Db ? Db : CommonDM->Database)
{
    ReadTransaction = new Transaction(FDb, TransactionParams::readCommittedRead(), this);
    WriteTransaction = new Transaction(FDb, TransactionParams::readCommittedWrite(), this);

    const QString hk = FKind.HeaderKey, dk = FKind.LinesKey;
    HDataSet = new DataSet(ReadTransaction, WriteTransaction, this);
    HDataSet->setSelectSql(FKind.HeaderSelect + QLatin1Char(' ') + FKind.HeaderGroupBy);
    // The WHERE has to stand between the select and its GROUP BY, which is why the kind keeps the
    // two as separate pieces.
    HDataSet->setRefreshSql(FKind.HeaderSelect + QStringLiteral(" WHERE h.%1 = :\"%2\" ").arg(Q(hk), hk) + FKind.HeaderGroupBy);
    HDataSet->setInsertSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(Q(FKind.HeaderTable), QuotedFields(FKind.HeaderInsertFields), Params(FKind.HeaderInsertFields)));
    // The update field list contains the key itself, so the WHERE uses the OLD_ parameter to find
    // the row by the key it had before the edit.
    HDataSet->setUpdateSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :\"OLD_%4\"")
                               .arg(Q(FKind.HeaderTable), Assignments(FKind.HeaderUpdateFields), Q(hk), hk));
    HDataSet->setDeleteSql(QStringLiteral("DELETE FROM %1 WHERE %2 = :\"OLD_%3\"").arg(Q(FKind.HeaderTable), Q(hk), hk));
    HDataSet->setLockSql(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = :\"OLD_%3\" WITH LOCK").arg(Q(FKind.HeaderTable), Q(hk), hk));
    HDataSet->setGenerator(hk, FKind.HeaderGenerator);
    // NewDocument posts a header and issues no commit of its own, so it relies on this setting. It
    // is also why EditDocument asks whether a transaction is still running after its post.
    HDataSet->setPostCommits(true);
    HDataSet->setEmptyAsNull(true);

    // Lines are read in the write transaction too, so reading them again shows changes not yet
    // committed, and one rollback discards them all.
    DDataSet = new DataSet(WriteTransaction, WriteTransaction, this);
    // The parameter carries the header key's name; OpenLines sets it before opening. Ordering by
    // the line key gives the rows a stable order.
    DDataSet->setSelectSql(FKind.LinesSelect + QStringLiteral(" WHERE d.%1 = :\"%2\" ORDER BY d.%3").arg(Q(hk), hk, Q(dk)));
    DDataSet->setRefreshSql(FKind.LinesSelect + QStringLiteral(" WHERE d.%1 = :\"%2\"").arg(Q(dk), dk));
    DDataSet->setInsertSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(Q(FKind.LinesTable), QuotedFields(FKind.LineFields), Params(FKind.LineFields)));
    DDataSet->setUpdateSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :\"OLD_%4\"")
                               .arg(Q(FKind.LinesTable), Assignments(FKind.LineFields), Q(dk), dk));
    DDataSet->setDeleteSql(QStringLiteral("DELETE FROM %1 WHERE %2 = :\"OLD_%3\"").arg(Q(FKind.LinesTable), Q(dk), dk));
    DDataSet->setLockSql(QStringLiteral("SELECT %2 FROM %1 WHERE %2 = :\"OLD_%3\" WITH LOCK").arg(Q(FKind.LinesTable), Q(dk), dk));
    DDataSet->setGenerator(dk, FKind.LinesGenerator);
    // The same limit that the quantity and price handlers pass to TradeDocNumber; change both
    // together, or the message would name another range than the row accepts.
    for (const QString& f : FKind.QuantityFields)
        DDataSet->setFieldRange(f, Currency(), MaxQuantityOrPrice());
    DDataSet->setFieldRange(QStringLiteral("Price"), Currency(), MaxQuantityOrPrice());

    // Reference lists get no write transaction, as they are only read here.
    auto list = [this](const QString& sql) {
        auto* ds = new DataSet(ReadTransaction, nullptr, this);
        ds->setSelectSql(sql);
        return ds;
    };
    PriceDataSet = list(QStringLiteral(R"(SELECT "PriceID", "Name", "WithinNDS" FROM "dcPrices" ORDER BY "Name")"));
    PartnerDataSet = list(QStringLiteral(
        R"(SELECT "PartnerID", "Name", "PriceID", "FullName", "LegalAddress", "Inn" FROM "dcPartners" ORDER BY "Name")"));
    StorageDataSet = list(QStringLiteral(
        R"(SELECT s."StorageID", s."Name", s."FullName", s."FirmID", f."FullName" AS "FirmFullName", f."LegalAddress", f."Inn"
           FROM "dcStorages" s LEFT JOIN "dcFirms" f ON f."FirmID" = s."FirmID" ORDER BY s."Name")"));
    // LoadReferences reads NdsID and Tax from this select by position, 0 and 2, so the column
    // order matters.
    NdsDataSet = list(QStringLiteral(R"(SELECT "NdsID", "Name", "Tax" FROM "dcNds" ORDER BY "Name")"));
}

TTradeDocDM::~TTradeDocDM()
{
    // The editor was built around this module and is deleted first, while the data sets, which go
    // later as child objects, still exist.
    delete FEditor;
    FEditor = nullptr;
}

QDateTime TTradeDocDM::ClosedShiftLockDate(::Database* Db)
{
    // Documents dated before the returned moment are closed to editing. An open session gives its
    // own start; otherwise the latest end of a finished, undeleted session counts. If there is
    // none, the date is invalid, which the checks read as no lock.
    if (CurrentSessionID != 0) return CurrentSessionStart;
    Transaction tr(Db ? Db : CommonDM->Database, TransactionParams::readCommittedRead());
    const QVariant end = Query::scalar(&tr, QStringLiteral(
        R"(SELECT MAX("EndDateTime") FROM "sysSessions" WHERE "EndDateTime" IS NOT NULL AND "Deleted" = 0)"));
    tr.commit();
    return end.isValid() ? end.toDateTime() : QDateTime();
}

void TTradeDocDM::OpenHeaders()
{
    if (!HDataSet->isOpen()) HDataSet->open();
}

void TTradeDocDM::CloseHeaders()
{
    // Lines go before the header they belong to, and the final rollback releases row locks and
    // drops whatever was not committed.
    CloseLines();
    if (HDataSet->isEditing()) HDataSet->cancel();
    HDataSet->close();
    if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
}

void TTradeDocDM::ApplyRights()
{
    // Without any allowed operation, NewDocument, NewLine and the delete methods return before
    // touching data.
    const int ops = ViewOnly ? 0 : DataSet::OpAll;
    HDataSet->setAllowedOperations(ops);
    DDataSet->setAllowedOperations(ops);
}

void TTradeDocDM::LoadReferences()
{
    // Closed and reopened on each call, so entries changed since the last document was opened are
    // picked up. The loop below walks recordCount, hence the full fetch.
    for (DataSet* ds : {PriceDataSet, PartnerDataSet, StorageDataSet, NdsDataSet}) {
        ds->close();
        ds->open();
        ds->fetchAll();
    }
    FNdsTax.clear();
    for (int r = 0; r < NdsDataSet->recordCount(); ++r)
        FNdsTax.insert(NdsDataSet->value(r, 0).toInt(), CurrencyFromVariant(NdsDataSet->value(r, 2)));
    FNdsLookup = LookupList::fromDataSet(*NdsDataSet, QStringLiteral("NdsID"), QStringLiteral("Name"));

    // Pointers obtained from ItemByID, ItemByCode or ItemUnit become invalid here; do not keep
    // them across a reload.
    FItems.clear();
    FItemIndex.clear();
    FItemUnits.clear();
    // The join demands the item's own unit in dcItemUnits, so goods lacking that row cannot be
    // chosen. ItemID 0 is left out because a fresh line uses it for "no goods yet".
    Query items(ReadTransaction, QStringLiteral(
        R"(SELECT i."ItemID", i."Name", i."FullName", i."ItemCode", u."ItemUnitID", i."NdsID"
           FROM "dcItems" i JOIN "dcItemUnits" u ON u."ItemID" = i."ItemID" AND u."UnitID" = i."UnitID"
           WHERE i."ItemID" <> 0 AND %1 ORDER BY i."Name")").arg(FKind.GoodsFilter));
    items.execute();
    auto goods = std::make_shared<LookupList>();
    while (items.next()) {
        TTradeDocItem it;
        it.ItemID = items.value(0).toInt();
        it.Name = items.value(1).toString();
        it.FullName = items.value(2).toString();
        it.ItemCode = items.value(3).toString();
        it.BaseItemUnitID = items.value(4).toInt();
        it.NdsID = items.value(5).toInt();
        // The size before appending is the new item's index: 0 for the first one. Swapping this
        // with the append would shift every index by one.
        FItemIndex.insert(it.ItemID, int(FItems.size()));
        FItems << it;
        goods->keys << it.ItemID;
        goods->texts << it.Name;
    }
    items.close();
    FItemLookup = goods;

    Query units(ReadTransaction, QStringLiteral(
        R"(SELECT iu."ItemUnitID", iu."ItemID", iu."UnitID", iu."Factor", u."Name"
           FROM "dcItemUnits" iu JOIN "dcUnits" u ON u."UnitID" = iu."UnitID")"));
    units.execute();
    while (units.next()) {
        TTradeDocItemUnit u;
        u.ItemUnitID = units.value(0).toInt();
        u.ItemID = units.value(1).toInt();
        u.UnitID = units.value(2).toInt();
        u.Factor = units.currency(3);
        u.Name = units.value(4).toString();
        // Keyed by ItemUnitID, the pairing of an item with a unit, because that is what a document
        // line stores.
        FItemUnits.insert(u.ItemUnitID, u);
    }
    units.close();

    auto np = std::make_shared<LookupList>();
    Query nps(ReadTransaction, QStringLiteral(R"(SELECT "NpID", "Name" FROM "dcNp")"));
    nps.execute();
    while (nps.next()) {
        np->keys << nps.value(0);
        np->texts << nps.value(1).toString();
    }
    nps.close();
    FNpLookup = np;
}

const TTradeDocItem* TTradeDocDM::ItemByID(int ItemID) const
{
    // Returns null for an unknown ID, including goods that GoodsFilter keeps out.
    const auto it = FItemIndex.constFind(ItemID);
    return it == FItemIndex.constEnd() ? nullptr : &FItems[*it];
}

const TTradeDocItem* TTradeDocDM::ItemByCode(const QString& Code) const
{
    // Goods without a code never match, even for an empty Code. If two share a code, the first by
    // name wins, as the list was loaded in that order.
    for (const TTradeDocItem& it : FItems)
        if (!it.ItemCode.isEmpty() && it.ItemCode == Code) return &it;
    return nullptr;
}

QVector<TTradeDocItemUnit> TTradeDocDM::UnitsOfItem(int ItemID) const
{
    QVector<TTradeDocItemUnit> out;
    for (const TTradeDocItemUnit& u : FItemUnits)
        if (u.ItemID == ItemID) out << u;
    // Sorted so that the order of units does not depend on how the cache stores them. The result
    // holds copies, not pointers into the cache.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.ItemUnitID < b.ItemUnitID; });
    return out;
}

const TTradeDocItemUnit* TTradeDocDM::ItemUnit(int ItemUnitID) const
{
    const auto it = FItemUnits.constFind(ItemUnitID);
    return it == FItemUnits.constEnd() ? nullptr : &*it;
}

// An unknown key gives a zero rate, so a new line with NdsID 0 is calculated without VAT.
Currency TTradeDocDM::NdsTax(int NdsID) const { return FNdsTax.value(NdsID); }

// ---- documents ----

void TTradeDocDM::NewDocument()
{
    try {
        if (!HDataSet->allows(DataSet::OpInsert)) return;
        HDataSet->append();
        try {
            // The constants are reloaded before the kind's callback runs, since the callback
            // copies storage, partner and price defaults out of them.
            LoadSysConsts();
            if (FKind.NewDocument) FKind.NewDocument(*this, *HDataSet);
            if (FKind.NDocNullToZero && HDataSet->isNull(QStringLiteral("NDoc")))
                HDataSet->setFieldValue(QStringLiteral("NDoc"), 0);
            HDataSet->post();
        } catch (...) {
            // a header the database refused is not listed as if it were stored
            if (HDataSet->isEditing()) HDataSet->cancel();
            throw;
        }
    } catch (...) {
        // Errors end here in a message; the caller gets no sign that no document was created.
        ShowError(ErrorMsg((FKind.IniSection + QStringLiteral("DM.NewDocument")).toLatin1().constData(), "7D0C1A01"));
    }
}

// Holds the current row before a delete. On failure it throws EAbort, which both delete methods
// swallow silently because the message has been shown here. The lock lasts until WriteTransaction
// ends.
void TTradeDocDM::LockRecord(DataSet& Ds)
{
    // the data set's own lock statement, in the write transaction, "nowait"
    const QString table = &Ds == HDataSet ? FKind.HeaderTable : FKind.LinesTable;
    const QString key = &Ds == HDataSet ? FKind.HeaderKey : FKind.LinesKey;
    try {
        WriteTransaction->ensureStarted();
        Query q(WriteTransaction, QStringLiteral("SELECT %2 FROM %1 WHERE %2 = :k WITH LOCK").arg(Q(table), Q(key)));
        q.setParam(QStringLiteral("k"), Ds.fieldByName(key));
        q.execute();
        q.next();
        q.close();
    } catch (const DbError&) {
        lovir::ShowMessage(DbError::lockConflictText(), QString(), lovir::MsgIcon::Warning);
        throw EAbort();
    }
}

void TTradeDocDM::EditCurrent()
{
    try {
        if (HDataSet->isEmpty()) return;
        if (ViewOnly) {
            ViewDocument();
            return;
        }
        try {
            // The lock is taken before the editor opens, so a conflict shows up now and not after
            // the operator has typed. EditDocument finds the header already in edit state and does
            // not start again.
            HDataSet->edit();   // takes the row lock
        } catch (const DbError& e) {
            if (e.kind() == DbError::Kind::LockConflict) {
                lovir::ShowMessage(DbError::lockConflictText(), QString(), lovir::MsgIcon::Warning);
                return;
            }
            throw;
        }
        EditDocument();
    } catch (...) {
        // The pending edit is cancelled before the rollback, and the rollback frees the row lock
        // taken above.
        if (HDataSet->isEditing()) HDataSet->cancel();
        if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
        ShowError(ErrorMsg((FKind.IniSection + QStringLiteral("DM.EditDocument")).toLatin1().constData(), "7D0C1A02"));
    }
}

void TTradeDocDM::OpenLines()
{
    // The order matters: the old lines are closed, the lookups reloaded, and the header key set
    // before the select runs with it.
    DDataSet->close();
    LoadReferences();
    DDataSet->setParam(FKind.HeaderKey, HDataSet->fieldByName(FKind.HeaderKey));
    DDataSet->open();
    DDataSet->fetchAll();
}

void TTradeDocDM::CloseLines()
{
    if (DDataSet->isEditing()) DDataSet->cancel();
    DDataSet->close();
}

TTradeDocEditForm* TTradeDocDM::Editor()
{
    // Made on first use, then reused for later documents until the module is destroyed, so Prepare
    // has to set it up anew each time.
    if (!FEditor) FEditor = CreateEditor();
    return FEditor;
}

TTradeDocEditForm* TTradeDocDM::CreateEditor() { return new TTradeDocEditForm(this); }

void TTradeDocDM::EditDocument()
{
    if (HDataSet->isEmpty() || ViewOnly) return;
    const QDateTime date = HDataSet->fieldByName(QStringLiteral("DateDoc")).toDateTime();
    // The comparison is strict: with a lock date of 08:00 a document of 07:59 is only shown, while
    // one of exactly 08:00 can still be edited.
    if (LockDate.isValid() && date < LockDate) {
        // a closed shift's document: shown, and its lock given back at once
        if (HDataSet->isEditing()) HDataSet->cancel();
        if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
        ViewDocument();
        return;
    }
    HDataSet->setAllowedOperations(DataSet::OpAll);
    DDataSet->setAllowedOperations(DataSet::OpAll);
    try {
        // EditCurrent has usually done this already; a direct call takes the lock here.
        if (!HDataSet->isEditing()) HDataSet->edit();
        OpenLines();
        FInView = false;
        TTradeDocEditForm* ed = Editor();
        ed->Prepare(false);
        const int result = lovir::RunModal(ed);
        if (result == QDialog::Accepted) {
            // The header is posted first so that its changes and the lines, which ReCalculate
            // posted one by one, are in the database before the commit.
            if (HDataSet->isEditing()) HDataSet->post();
            if (WriteTransaction->inTransaction()) WriteTransaction->commit();
        } else {
            if (HDataSet->isEditing()) HDataSet->cancel();
            // Cancelling the editor also undoes lines that were added, changed or deleted while it
            // was open, as none of them was committed.
            if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
        }
        CloseLines();
    } catch (...) {
        // Errors get the same cleanup as a cancel and are then passed on; EditCurrent turns them
        // into a message.
        CloseLines();
        if (HDataSet->isEditing()) HDataSet->cancel();
        if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
        throw;
    }
}

void TTradeDocDM::ViewDocument()
{
    try {
        if (HDataSet->isEmpty()) return;
        // Only the header's rights are saved and put back, because the list goes on using that
        // data set. EditDocument sets the lines' rights anew.
        const int hOps = HDataSet->allowedOperations();
        HDataSet->setAllowedOperations(0);
        DDataSet->setAllowedOperations(0);
        try {
            OpenLines();
            FInView = true;
            TTradeDocEditForm* ed = Editor();
            ed->Prepare(true);
            lovir::RunModal(ed);
            FInView = false;
            if (HDataSet->isEditing()) HDataSet->cancel();
            // Even a view can leave the write transaction running, since the lines are read
            // through it.
            if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
            CloseLines();
            HDataSet->setAllowedOperations(hOps);
        } catch (...) {
            FInView = false;
            CloseLines();
            HDataSet->setAllowedOperations(hOps);
            if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
            throw;
        }
    } catch (...) {
        ShowError(ErrorMsg((FKind.IniSection + QStringLiteral("DM.ViewDocument")).toLatin1().constData(), "7D0C1A03"));
    }
}

void TTradeDocDM::DeleteCurrent()
{
    try {
        if (HDataSet->isEmpty() || !HDataSet->allows(DataSet::OpDelete)) return;
        try {
            // Locked before the date check and the question, so no one else can change the
            // document while the operator is deciding.
            LockRecord(*HDataSet);
            const QDateTime date = HDataSet->fieldByName(QStringLiteral("DateDoc")).toDateTime();
            if (LockDate.isValid() && date < LockDate) {
                lovir::ShowMessage(QStringLiteral("Удаление документа запрещено."), QString(), lovir::MsgIcon::Information);
                // Leads through the rollback below to the empty EAbort handler: the lock is
                // released and no error is shown.
                throw EAbort();
            }
            if (lovir::ShowMessage(QStringLiteral("Удаление документа. Продолжать?"), QString(), lovir::MsgIcon::Question,
                                   lovir::Ok | lovir::Cancel) != lovir::Ok)
                throw EAbort();
            HDataSet->remove();
            if (WriteTransaction->inTransaction()) WriteTransaction->commit();
        } catch (...) {
            // a delete that does not happen gives its row lock back at once
            if (WriteTransaction->inTransaction()) WriteTransaction->rollback();
            throw;
        }
    } catch (const EAbort&) {
    } catch (...) {
        ShowError(ErrorMsg((FKind.IniSection + QStringLiteral("DM.DeleteDocument")).toLatin1().constData(), "7D0C1A04"));
    }
}

// ---- header changes ----

bool TTradeDocDM::WithinNDS() const
{
    // Nonzero means the line prices already contain VAT; ReCalculate and the handlers that work
    // backwards from a sum branch on it.
    return HDataSet->fieldByName(QStringLiteral("WithinNDS")).toInt() != 0;
}

void TTradeDocDM::SetHeaderField(const QString& Field, const QVariant& Value)
{
    if (!HDataSet->isEditing()) throw EAbort();
    // The refusal is silent and happens before the field is touched, so the header keeps its
    // former value.
    if (FKind.ValidatedFields.contains(Field) && IsEmptyValue(Value)) throw EAbort();
    // Keeps a document from being moved back into a closed shift, where EditDocument would no
    // longer open it for changes.
    if (Field == QLatin1String("DateDoc") && LockDate.isValid() && Value.toDateTime() < LockDate) {
        lovir::ShowMessage(QStringLiteral("Дата документа не может быть раньше %1: смена с этой датой закрыта.")
                               .arg(LockDate.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))),
                           QString(), lovir::MsgIcon::Warning);
        throw EAbort();
    }
    HDataSet->setFieldValue(Field, Value);
    if (OnDocChange) OnDocChange();
}

void TTradeDocDM::PartnerChosen(int PartnerID)
{
    if (FInView || !HDataSet->isEditing()) throw EAbort();
    SetHeaderField(QStringLiteral("PartnerID"), PartnerID);
    if (PartnerDataSet->locate(QStringLiteral("PartnerID"), PartnerID)) {
        const int price = PartnerDataSet->fieldByName(QStringLiteral("PriceID")).toInt();
        // The partner's own price category is carried over, but only when it differs; otherwise
        // the operator would be asked about refilling prices for no reason.
        if (price != HDataSet->fieldByName(QStringLiteral("PriceID")).toInt()) PriceCategoryChanged(price);
    }
}

void TTradeDocDM::PriceCategoryChanged(int PriceID)
{
    if (FInView || !HDataSet->isEditing()) throw EAbort();
    SetHeaderField(QStringLiteral("PriceID"), PriceID);
    // The VAT mode belongs to the price category and has to change before any line is recalculated
    // below.
    if (PriceDataSet->locate(QStringLiteral("PriceID"), PriceID))
        HDataSet->setFieldValue(QStringLiteral("WithinNDS"), PriceDataSet->fieldByName(QStringLiteral("WithinNDS")).toInt());
    if (OnSetTitle) OnSetTitle();
    // With no lines there is nothing to reprice, so the question is skipped.
    if (DDataSet->isEmpty()) return;
    if (lovir::ShowMessage(QStringLiteral("Изменена категория цен документа.\rЗаполнить цены товарного состава из справочника?"),
                           QString(), lovir::MsgIcon::Question, lovir::Ok | lovir::Cancel) != lovir::Ok) {
        return;   // the prices stay as they are
    }
    // the category's prices of all the document's goods in one statement
    QHash<int, Currency> prices;
    // Runs in the write transaction to include lines that are not committed yet. The left join
    // keeps goods without a price in this category, and MAX with GROUP BY gives one row per item.
    Query q(WriteTransaction, QStringLiteral(
        R"(SELECT d."ItemID", MAX(p."Value") FROM %1 d LEFT JOIN "dcItemPrices" p ON p."ItemID" = d."ItemID" AND p."PriceID" = :price
           WHERE d.%2 = :doc GROUP BY d."ItemID")").arg(Q(FKind.LinesTable), Q(FKind.HeaderKey)));
    q.setParam(QStringLiteral("price"), PriceID);
    q.setParam(QStringLiteral("doc"), HDataSet->fieldByName(FKind.HeaderKey));
    q.execute();
    while (q.next()) prices.insert(q.value(0).toInt(), q.currency(1));
    q.close();
    // The loop moves the current row, so the operator's position is remembered and restored
    // afterwards.
    const int keep = DDataSet->currentRow();
    for (int r = 0; r < DDataSet->recordCount(); ++r) {
        DDataSet->moveTo(r);
        EditLine();
        const TTradeDocItemUnit* unit = ItemUnit(DDataSet->fieldByName(QStringLiteral("ItemUnitID")).toInt());
        // List prices are per base unit: 10 with a factor of 12 becomes 120 per box. A line whose
        // unit is unknown counts with factor 1.
        const Currency factor = unit ? unit->Factor : Currency::fromInt(1);
        SetMoney(QStringLiteral("Price"),
                 prices.value(DDataSet->fieldByName(QStringLiteral("ItemID")).toInt()).timesHalfEven(factor));
        ReCalculate();
    }
    DDataSet->moveTo(keep);
}

// ---- lines ----

Currency TTradeDocDM::Num(const QString& Field) const
{
    return CurrencyFromVariant(DDataSet->fieldByName(Field));
}

void TTradeDocDM::SetMoney(const QString& Field, Currency Value)
{
    // a money or quantity field never holds a negative value
    DDataSet->setFieldValue(Field, QVariant::fromValue(Value < Currency() ? -Value : Value));
}

Currency TTradeDocDM::LineTax() const
{
    return NdsTax(DDataSet->fieldByName(QStringLiteral("NdsID")).toInt());
}

void TTradeDocDM::EditLine()
{
    // Handlers may call this repeatedly within one change. ReCalculate posts the line, so anything
    // set after it needs another EditLine first.
    if (DDataSet->isEditing()) return;
    if (DDataSet->isEmpty()) throw EAbort();
    try {
        DDataSet->edit();
    } catch (const DbError& e) {
        if (e.kind() == DbError::Kind::LockConflict) {
            lovir::ShowMessage(DbError::lockConflictText(), QString(), lovir::MsgIcon::Warning);
            throw EAbort();
        }
        throw;
    }
}

// Common frame for cell changes. If Body throws, the line's pending edit is cancelled; an EAbort
// then ends quietly, while other errors are reported under the given method name and code.
void TTradeDocDM::LineChange(const char* ClassDotMethod, const char* Code, const std::function<void()>& Body)
{
    try {
        const DataSet::QuietChanges quiet(*DDataSet);   // the line is redrawn once, at its post
        try {
            Body();
        } catch (...) {
            if (DDataSet->isEditing()) DDataSet->cancel();
            throw;
        }
    } catch (const EAbort&) {
    } catch (const DbError& e) {
        // A failed check cancels the edit without an error report from here.
        if (e.kind() != DbError::Kind::Check)
            ShowError(ErrorMsg(ClassDotMethod, Code));
    } catch (...) {
        ShowError(ErrorMsg(ClassDotMethod, Code));
    }
}

// Derives the sums from quantity, price and rate, then posts, so the line must be in edit state.
// For 3 at 40 with 20% VAT, Amount is 120. With VAT inside the price the tax is 120 * 20 / 120 =
// 20 and Total 120; otherwise the tax is 120 * 20 / 100 = 24 and Total 144.
void TTradeDocDM::ReCalculate()
{
    const bool within = WithinNDS();
    const Currency hundred = Currency::fromInt(100);
    SetMoney(QStringLiteral("Amount"), Num(QStringLiteral("Quantity")).timesHalfEven(Num(QStringLiteral("Price"))));
    // Read back from the field so that the tax is based on the amount the line really holds.
    const Currency amount = Num(QStringLiteral("Amount"));
    const Currency tax = LineTax();
    // Multiplying comes before dividing; the other way round the rate's fraction, such as 20 /
    // 120, would be rounded first and the error multiplied.
    const Currency nds = within ? amount.timesHalfEven(tax).dividedHalfEven(tax + hundred)
                                : amount.timesHalfEven(tax).dividedHalfEven(hundred);
    SetMoney(QStringLiteral("NdsAmount"), nds);
    SetMoney(QStringLiteral("NpAmount"), Currency());
    DDataSet->setFieldValue(QStringLiteral("NpID"), 0);
    SetMoney(QStringLiteral("Total"), within ? amount : amount + Num(QStringLiteral("NdsAmount")));
    DDataSet->post();
    if (OnDocChange) OnDocChange();
}

void TTradeDocDM::NewLine()
{
    try {
        if (!DDataSet->allows(DataSet::OpInsert)) return;
        DDataSet->append();
        try {
            const DataSet::QuietChanges quiet(*DDataSet);
            DDataSet->setFieldValue(FKind.HeaderKey, HDataSet->fieldByName(FKind.HeaderKey));
            // Starts every field but the two keys at zero, so Num and ReCalculate have numbers to
            // work with. The line key is left to the generator set in the constructor.
            for (const QString& f : FKind.LineFields)
                if (f != FKind.LinesKey && f != FKind.HeaderKey) DDataSet->setFieldValue(f, 0);
            DDataSet->post();
        } catch (...) {
            if (DDataSet->isEditing()) DDataSet->cancel();
            throw;
        }
        if (OnDocChange) OnDocChange();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.NewLine", "7D0C1A05"));
    }
}

void TTradeDocDM::DeleteLine()
{
    try {
        if (DDataSet->isEmpty() || !DDataSet->allows(DataSet::OpDelete)) return;
        // The removal stays in the open write transaction, so cancelling the editor brings the
        // line back.
        LockRecord(*DDataSet);
        DDataSet->remove();
        if (OnDocChange) OnDocChange();
    } catch (const EAbort&) {
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.DeleteLine", "7D0C1A06"));
    }
}

void TTradeDocDM::ItemUpdate(const QString& Text, const QVariant& Value, bool& Handled)
{
    // Set before anything can fail, so the change counts as handled even when the input is
    // refused.
    Handled = true;
    LineChange("TTradeDocEditForm.ItemUpdate", "7D0C1A10", [&] {
        bool ok = false;
        // A valid Value is preferred; otherwise the text itself must be the item's number, not its
        // name.
        const int itemID = (Value.isValid() ? Value : QVariant(Text)).toInt(&ok);
        if (!ok || IsEmptyValue(Value.isValid() ? Value : QVariant(Text))) throw EAbort();
        const TTradeDocItem* item = ItemByID(itemID);
        if (!item) throw EAbort();
        // the item as it stands now: another workplace may have deleted it meanwhile
        if (!FItemQuery)
            FItemQuery = std::make_unique<Query>(ReadTransaction, QStringLiteral(
                R"(SELECT i."ItemID", (SELECT MAX(p."Value") FROM "dcItemPrices" p WHERE p."ItemID" = i."ItemID" AND p."PriceID" = :price)
                   FROM "dcItems" i JOIN "dcItemUnits" u ON u."ItemUnitID" = :unit AND u."ItemID" = i."ItemID"
                   WHERE i."ItemID" = :item)"));
        Query& q = *FItemQuery;
        q.setParam(QStringLiteral("price"), HDataSet->fieldByName(QStringLiteral("PriceID")));
        q.setParam(QStringLiteral("unit"), item->BaseItemUnitID);
        q.setParam(QStringLiteral("item"), itemID);
        q.execute();
        const bool exists = q.next();
        const Currency price = exists ? q.currency(1) : Currency();
        q.close();
        if (!exists) {
            lovir::ShowMessage(QStringLiteral("Товар \"%1\" удален из справочника.").arg(item->Name), QString(),
                               lovir::MsgIcon::Warning);
            throw EAbort();
        }
        EditLine();
        DDataSet->setFieldValue(QStringLiteral("ItemID"), itemID);
        // The line goes back to the base unit, so the list price fits without a factor. The
        // quantity is left alone, and ReCalculate applies the new price to it.
        DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), item->BaseItemUnitID);
        SetMoney(QStringLiteral("Price"), price);
        DDataSet->setFieldValue(QStringLiteral("NdsID"), item->NdsID);
        DDataSet->setFieldValue(QStringLiteral("NpID"), 0);
        ReCalculate();
    });
}

void TTradeDocDM::QuantityUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.QuantityUpdateData", "7D0C1A11", [&] {
        // The number is checked before EditLine, so refused input neither locks the row nor starts
        // an edit.
        const Currency v = TradeDocNumber(QStringLiteral("Кол-во"), Text, Value, MaxQuantityOrPrice());
        EditLine();
        SetMoney(QStringLiteral("Quantity"), v);
        ReCalculate();
    });
}

void TTradeDocDM::UnitUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.UnitUpdateData", "7D0C1A12", [&] {
        if (IsEmptyValue(Value) && Text.trimmed().isEmpty()) throw EAbort();
        const int item = DDataSet->fieldByName(QStringLiteral("ItemID")).toInt();
        const TTradeDocItemUnit* chosen = nullptr;
        bool isKey = false;
        const int key = Value.toInt(&isKey);
        for (const TTradeDocItemUnit& u : UnitsOfItem(item)) {
            // A key is accepted only if Value is not a string; a string such as "5" is not taken
            // for an ItemUnitID. Failing that, the typed text must equal a unit name of this item.
            if ((isKey && Value.typeId() != QMetaType::QString && u.ItemUnitID == key) || u.Name == Text.trimmed()) {
                // Looked up again in the cache, because u belongs to a temporary vector that is
                // gone after the loop.
                chosen = ItemUnit(u.ItemUnitID);
                break;
            }
        }
        if (!chosen) throw EAbort();
        const TTradeDocItemUnit* old = ItemUnit(DDataSet->fieldByName(QStringLiteral("ItemUnitID")).toInt());
        // The old factor is a divisor below and the new one scales the price, so neither may be
        // zero or negative.
        if (chosen->Factor <= Currency() || (old && old->Factor <= Currency())) {
            lovir::ShowMessage(QStringLiteral("Коэффициент пересчета единицы измерения должен быть больше нуля."),
                               QString(), lovir::MsgIcon::Warning);
            throw EAbort();
        }
        EditLine();
        const Currency oldFactor = old ? old->Factor : Currency::fromInt(1);
        DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), chosen->ItemUnitID);
        // The price goes through the base unit: 10 per piece with factor 1 becomes 120 per box
        // with factor 12. The quantity stays as typed.
        SetMoney(QStringLiteral("Price"),
                 Num(QStringLiteral("Price")).dividedHalfEven(oldFactor).timesHalfEven(chosen->Factor));
        ReCalculate();
    });
}

void TTradeDocDM::PriceUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.PriceUpdateData", "7D0C1A13", [&] {
        const Currency v = TradeDocNumber(QStringLiteral("Цена"), Text, Value, MaxQuantityOrPrice());
        EditLine();
        SetMoney(QStringLiteral("Price"), v);
        ReCalculate();
    });
}

void TTradeDocDM::AmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.AmountUpdateData", "7D0C1A14", [&] {
        Currency price = TradeDocNumber(QStringLiteral("Сумма"), Text, Value, MaxMoney());
        EditLine();
        const Currency qty = Num(QStringLiteral("Quantity"));
        // The sum is turned into a price and ReCalculate derives the amount from it, so after
        // rounding 100 for a quantity of 3 may not come back as exactly 100. With quantity 0 the
        // typed sum itself becomes the price.
        if (qty != Currency()) price = price.dividedHalfEven(qty);
        SetMoney(QStringLiteral("Price"), price);
        ReCalculate();
    });
}

void TTradeDocDM::NdsIDUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.NdsIDUpdateData", "7D0C1A15", [&] {
        bool ok = false;
        const int nds = (Value.isValid() ? Value : QVariant(Text)).toInt(&ok);
        // Only rates loaded by LoadReferences are accepted, which keeps NdsTax from silently
        // falling back to zero.
        if (!ok || !FNdsTax.contains(nds)) throw EAbort();
        EditLine();
        DDataSet->setFieldValue(QStringLiteral("NdsID"), nds);
        ReCalculate();
    });
}

void TTradeDocDM::NdsAmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.NdsAmountUpdateData", "7D0C1A16", [&] {
        const Currency v = TradeDocNumber(QStringLiteral("НДС|Сумма"), Text, Value, MaxMoney());
        const Currency tax = LineTax();
        // a VAT amount means nothing on a line without VAT: it would only overwrite the price
        if (tax == Currency()) throw EAbort();
        const Currency hundred = Currency::fromInt(100);
        // Reverses the tax formula of ReCalculate. A VAT of 20 at 20% means 20 * 120 / 20 = 120
        // with tax inside, or 20 * 100 / 20 = 100 without; for a quantity of 4 the price is then
        // 30 or 25.
        Currency price = WithinNDS() ? v.timesHalfEven(hundred + tax).dividedHalfEven(tax)
                                     : v.timesHalfEven(hundred).dividedHalfEven(tax);
        EditLine();
        const Currency qty = Num(QStringLiteral("Quantity"));
        if (qty != Currency()) price = price.dividedHalfEven(qty);
        SetMoney(QStringLiteral("Price"), price);
        ReCalculate();
    });
}

void TTradeDocDM::NpIDUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.NpIDUpdateData", "7D0C1A17", [&] {
        bool ok = false;
        (Value.isValid() ? Value : QVariant(Text)).toInt(&ok);
        // The input only has to be a number; whatever it is, the field is set to 0, as ReCalculate
        // does too.
        if (!ok) throw EAbort();
        EditLine();
        DDataSet->setFieldValue(QStringLiteral("NpID"), 0);
        ReCalculate();
    });
}

void TTradeDocDM::NpAmountUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Q_UNUSED(Text);
    Q_UNUSED(Value);
    // The input is dropped on purpose: ReCalculate keeps NpAmount at zero.
    Handled = true;
}

void TTradeDocDM::TotalUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.TotalUpdateData", "7D0C1A18", [&] {
        Currency price = TradeDocNumber(QStringLiteral("Всего"), Text, Value, MaxMoney());
        const Currency tax = LineTax();
        // Takes the VAT back out when it was added on top: a total of 144 at 20% gives 120, and
        // for a quantity of 3 a price of 40. With VAT inside, Total equals Amount and needs no
        // conversion.
        if (tax != Currency() && !WithinNDS())
            price = price.timesHalfEven(Currency::fromInt(100)).dividedHalfEven(tax + Currency::fromInt(100));
        EditLine();
        const Currency qty = Num(QStringLiteral("Quantity"));
        if (qty != Currency()) price = price.dividedHalfEven(qty);
        SetMoney(QStringLiteral("Price"), price);
        ReCalculate();
    });
}

void TTradeDocDM::GoodsCode(const QString& Code)
{
    try {
        // a view takes no goods; neither does a closed editor
        if (FInView || !DDataSet->isOpen() || !DDataSet->allows(DataSet::OpInsert)) return;
        const TTradeDocItem* item = ItemByCode(Code);
        // An unknown code is ignored without a message.
        if (!item) return;
        LineChange("TTradeDocEditForm.GoodsCodeCallBack", "7D0C1A19", [&] {
            int found = -1;
            const int itemField = DDataSet->fieldIndex(QStringLiteral("ItemID"));
            // Stops at the first line with this item, so repeated codes raise one line's quantity
            // instead of adding lines.
            for (int r = 0; r < DDataSet->recordCount(); ++r)
                if (DDataSet->value(r, itemField).toInt() == item->ItemID) {
                    found = r;
                    break;
                }
            if (found >= 0) {
                DDataSet->moveTo(found);
                const int unitID = DDataSet->fieldByName(QStringLiteral("ItemUnitID")).toInt();
                // One more means one base unit, so the line is converted first: 2 boxes at 120
                // with factor 12 become 24 pieces at 10, and then 25. The factor divides the
                // price, hence the check against zero.
                if (unitID != item->BaseItemUnitID) {
                    const TTradeDocItemUnit* unit = ItemUnit(unitID);
                    if (!unit || unit->Factor <= Currency()) {
                        lovir::ShowMessage(QStringLiteral("Коэффициент пересчета единицы измерения должен быть больше нуля."),
                                           QString(), lovir::MsgIcon::Warning);
                        throw EAbort();
                    }
                    EditLine();
                    SetMoney(QStringLiteral("Quantity"), Num(QStringLiteral("Quantity")).timesHalfEven(unit->Factor));
                    SetMoney(QStringLiteral("Price"), Num(QStringLiteral("Price")).dividedHalfEven(unit->Factor));
                    DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), item->BaseItemUnitID);
                }
                EditLine();
                SetMoney(QStringLiteral("Quantity"), Num(QStringLiteral("Quantity")) + Currency::fromInt(1));
                ReCalculate();
                return;
            }
            NewLine();
            bool handled = false;
            ItemUpdate(QString(), item->ItemID, handled);
            // ItemUpdate has already posted the line through ReCalculate, so it must be put into
            // edit state again to take the quantity of 1.
            EditLine();
            SetMoney(QStringLiteral("Quantity"), Currency::fromInt(1));
            ReCalculate();
        });
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.GoodsCodeCallBack", "7D0C1A1A"));
    }
}

// ---- print ----

void TTradeDocDM::PrintDocument()
{
    try {
        using namespace lovir::report;
        // A line still being edited is posted first, so that the copies below include it.
        if (DDataSet->isEditing()) DDataSet->post();
        Report report;
        // The report works on copies in memory. The header copy has a single row, the current
        // document, so the rest of the list stays out of the print.
        auto header = std::make_shared<MemoryDataSet>(HDataSet->fieldNames());
        QVector<QVariant> row;
        for (const QString& f : HDataSet->fieldNames()) row << HDataSet->fieldByName(f);
        header->appendRow(row);
        auto lines = std::make_shared<MemoryDataSet>(DDataSet->fieldNames());
        // Values are read by row number, which leaves the current line in the editor where it is.
        for (int r = 0; r < DDataSet->recordCount(); ++r) {
            QVector<QVariant> line;
            for (int c = 0; c < DDataSet->fieldCount(); ++c) line << DDataSet->value(r, c);
            lines->appendRow(line);
        }
        report.addDataSet(FKind.PrintHeaderName, header);
        report.addDataSet(FKind.PrintLinesName, lines);
        report.loadFromFile(lovir::ResolvePath(FKind.PrintTemplate));
        report.prepare();
        ShowReportPreview(report.prepared());
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.PrintAction", "7D0C1A1B"));
    }
}
