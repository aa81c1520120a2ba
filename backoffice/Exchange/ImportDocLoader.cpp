/*
 * Loads documents and reference objects from an XML import file into the database. Load drives the
 * run: it parses the file, checks the named tables, columns and generators, optionally loads
 * goods, then passes the ticked document rows to LoadRow. LoadRow resolves links by external code,
 * and resolveObject calls LoadRow again for an object that the file holds and the database lacks,
 * so the two recurse inside one shared transaction. A failed step goes through fail, which logs
 * the text with the current place and returns false; Load turns that into an exception and a
 * rollback. Loaded rows are stamped in the parsed document, which then replaces the import file.
 */
#include "backoffice/Exchange/ImportDocLoader.h"

#include "core/EventLogUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"

#include <QRegularExpression>
#include "platform/sys/AtomicFile.h"

#include <stdexcept>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// A nested section inside a row. Its table comes from the "tableName" attribute, whereas in other
// sections the element name itself is the table name.
const QString kRows = QStringLiteral("rows");
// The stamp LoadRow leaves in a loaded row. It is not a table column, so checkRow and LoadRow both
// skip it when they collect columns.
const QString kLoadDocDate = QStringLiteral("LoadDocDate");
const QString kItemUnit = QStringLiteral("itemUnit");
// A reference to another object: the "field" attribute names the column to fill, and the text is
// the external code of the target, not its database key.
const QString kObjLink = QStringLiteral("objLink");
// Serves both as an element name in the file and as a column name in the database, so the two
// spellings must stay equal.
const QString kExtCode = QStringLiteral("ExtCode");

// Quoted identifiers keep their letter case in SQL, which mixed-case names such as trInBillH need.
// A quote inside the name is not doubled, so pass only fixed names or names already matched
// against the allowed sets and the metadata.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Returns the answer of the journal, or true when there is no journal. The result matters for the
// category 93 question in Load, where true means that the repeated load is declined; so without a
// journal a document already stamped is not loaded again.
bool toLoaderLog(quint8 category, const QString& text)
{
    return EventLog ? EventLog->ToLog(category, text) : true;
}

// The text of the first "objLink" child whose "field" is field.
QString linkText(const XmlElement& parent, const QString& field)
{
    for (XmlElement c = parent.firstChildElement(kObjLink); !c.isNull(); c = c.nextSiblingElement(kObjLink))
        if (c.attribute(QStringLiteral("field")) == field) return c.text();
    // A missing link and a link with no text both give an empty string, so callers that must tell
    // them apart have to look at the elements themselves.
    return QString();
}

// Builds text for messages and the journal only. Quotes inside a value are not escaped, so the
// result must not be put into a statement; the statements bind their values as parameters.
QString valuesText(const QVariantList& values)
{
    QStringList parts;
    for (const QVariant& v : values) parts << QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
    return parts.join(QStringLiteral(", "));
}

// A failure whose message was already shown (the load then says only that it stopped).
struct ReportedFailure : std::runtime_error {
    // The text is empty because fail has already logged the details. The handler in Load then adds
    // nothing after its general heading.
    ReportedFailure() : std::runtime_error("") {}
};

} // namespace

// Limits a value from the file to 60 characters so that a long text cannot flood a message: 60
// characters are shown whole, 61 become the first 60 and an ellipsis. The cut text is for display
// and must not be used as a key.
QString ImportValueText(const QString& Value)
{
    const QString v = Value.size() > 60 ? Value.left(60) + QStringLiteral("…") : Value;
    return QStringLiteral("«%1»").arg(v);
}

// Pushes the place of a row while it is being checked or loaded.
class TImportDocLoader::PlaceScope {
public:
    // Scopes must end in the reverse order of their creation, because the destructor removes
    // whatever entry is last. As a local variable the scope also covers "return fail(...)": the
    // message is built before the destructor runs, so it still contains this place.
    PlaceScope(TImportDocLoader* Owner, const QString& Place) : m_owner(Owner) { m_owner->m_place << Place; }
    ~PlaceScope() { m_owner->m_place.removeLast(); }

private:
    // Not owned; the scope has to end before the loader does.
    TImportDocLoader* m_owner;
};

// One read-committed write transaction serves the metadata queries, the lookups and the changes.
// Rows inserted earlier in a run are therefore found by later lookups before anything is
// committed.
TImportDocLoader::TImportDocLoader(Database* Db)
    : m_db(Db), m_trn(std::make_unique<Transaction>(Db, TransactionParams::readCommittedWrite()))
{
}

// Defined here, where Transaction is a complete type, because deleting it through the smart
// pointer needs the full definition.
TImportDocLoader::~TImportDocLoader() = default;

// The tables that a file may write to or link to. loadMetadata keeps columns for these tables
// only, so a new document kind needs its header and detail tables here and its generators in
// AllowedGenerators. The comparison is case-sensitive.
const QSet<QString>& TImportDocLoader::AllowedTables()
{
    static const QSet<QString> tables = {
        // documents of the back office
        QStringLiteral("trInBillH"), QStringLiteral("trInBillD"), QStringLiteral("trOutBillH"), QStringLiteral("trOutBillD"),
        QStringLiteral("trMoveItemH"), QStringLiteral("trMoveItemD"), QStringLiteral("trItemRestH"), QStringLiteral("trItemRestD"),
        QStringLiteral("trInActH"), QStringLiteral("trInActD"), QStringLiteral("trOutActH"), QStringLiteral("trOutActD"),
        QStringLiteral("cmDebtRestH"), QStringLiteral("cmDebtRestD"),
        // reference books
        QStringLiteral("dcFirms"), QStringLiteral("dcStorages"), QStringLiteral("dcNds"), QStringLiteral("dcNp"),
        QStringLiteral("dcUnits"), QStringLiteral("dcPrices"), QStringLiteral("dcItemsGrps"), QStringLiteral("dcItems"),
        QStringLiteral("dcItemUnits"), QStringLiteral("dcItemPrices"), QStringLiteral("dcPartners"),
    };
    return tables;
}

// The generators a section may name in "generatorName". checkRow also requires the generator to
// exist in the connected database, so a name listed here may still be refused.
const QSet<QString>& TImportDocLoader::AllowedGenerators()
{
    static const QSet<QString> generators = {
        QStringLiteral("trGenInBillHID"), QStringLiteral("trGenInBillDID"), QStringLiteral("trGenOutBillHID"),
        QStringLiteral("trGenOutBillDID"), QStringLiteral("trGenMoveItemHID"), QStringLiteral("trGenMoveItemDID"),
        QStringLiteral("trGenItemRestHID"), QStringLiteral("trGenItemRestDID"), QStringLiteral("trGenInActHID"),
        QStringLiteral("trGenInActDID"), QStringLiteral("trGenOutActHID"), QStringLiteral("trGenOutActDID"),
        QStringLiteral("cmGenDebtRestHID"), QStringLiteral("cmGenDebtRestDID"),
        QStringLiteral("dcGenFirmID"), QStringLiteral("dcGenStorageID"), QStringLiteral("dcGenNdsID"), QStringLiteral("dcGenNpID"),
        QStringLiteral("dcGenUnitID"), QStringLiteral("dcGenPriceID"), QStringLiteral("dcGenItemsGrpID"),
        QStringLiteral("dcGenItemID"), QStringLiteral("dcGenItemUnitID"), QStringLiteral("dcGenItemPriceID"),
        QStringLiteral("dcGenPartnerID"),
    };
    return generators;
}

// A section without a caption of its own is shown under its element name, so new kinds work before
// a caption is added.
QString TImportDocLoader::Caption(const QString& SectionName)
{
    if (SectionName == QLatin1String("trInBillH")) return QStringLiteral("Приход товара");
    if (SectionName == QLatin1String("trOutBillH")) return QStringLiteral("Расход товара");
    if (SectionName == QLatin1String("trMoveItemH")) return QStringLiteral("Премещение товара");
    return SectionName;
}

// The procedure Load runs with the new key after a document and its nested rows are inserted. An
// empty result means that the kind has no such step, and Load skips the call.
QString TImportDocLoader::PostProcedure(const QString& SectionName)
{
    if (SectionName == QLatin1String("trInBillH")) return QStringLiteral("trDoInBill");
    if (SectionName == QLatin1String("trOutBillH")) return QStringLiteral("trDoOutBill");
    if (SectionName == QLatin1String("trMoveItemH")) return QStringLiteral("trDoMoveItem");
    return QString();
}

// Accepts day.month.year with an optional time, seconds being optional too, and returns an invalid
// QDateTime for anything else. The two-digit form must remain readable, because DateText writes
// the load stamp that way.
QDateTime TImportDocLoader::ReadDate(const QString& Text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?\\s*$"));
    const auto m = re.match(Text);
    if (!m.hasMatch()) return QDateTime();
    int year = m.captured(3).toInt();
    if (m.captured(3).size() == 2) {
        // two digits: the year nearest to today, as the server reads them
        const int now = lovir::Clock::today().year();
        // Puts the year into the current century, then moves it by 100 if it is too far away. With
        // today in 2025, "24" gives 2024 and "80" gives 2080, which is past 2075 and becomes 1980.
        // With today in 2060, "05" gives 2005, which is not above 2010 and becomes 2105.
        year += now / 100 * 100;
        if (year > now + 50) year -= 100;
        else if (year <= now - 50) year += 100;
    }
    // The pattern checks only the digits, so the calendar is checked here: "31.02.2024" matches
    // but gives an invalid date. Missing seconds are read from an empty capture, which converts to
    // 0.
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    const QTime time = m.captured(4).isEmpty() ? QTime(0, 0)
                                               : QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time);
}

// The format of the load stamp. ReadDocuments reads it back through ReadDate, so a change here has
// to stay within what that pattern accepts.
QString TImportDocLoader::DateText(const QDateTime& Instant)
{
    return Instant.toString(QStringLiteral("dd.MM.yy hh:mm:ss"));
}

// Describes a row for messages, for example: раздел «trInBillH», строка 3, документ № «15». Number
// counts from 1 among the sibling rows. The document number and the external code are added only
// if the row has those elements.
QString TImportDocLoader::RowPlace(const XmlElement& Row, const XmlElement& Section, int Number)
{
    const int number = Number;
    const QString name = Section.tagName() == kRows ? Section.attribute(QStringLiteral("tableName")) : Section.tagName();
    QString place = QStringLiteral("раздел «%1», строка %2").arg(name).arg(number);
    const XmlElement ndoc = XmlDocument::child(Row, QStringLiteral("NDoc"));
    if (!ndoc.isNull()) place += QStringLiteral(", документ № ") + ImportValueText(ndoc.text());
    const XmlElement code = XmlDocument::child(Row, kExtCode);
    if (!code.isNull()) place += QStringLiteral(", код ") + ImportValueText(code.text());
    return place;
}

// Gives one record per row, unreadable rows included. The position in the list thus equals the
// row's position in the section, and Load finds the user's ticks by that same position; dropping a
// row here would shift the ticks onto other documents.
QList<TImportDocRecord> TImportDocLoader::ReadDocuments(const XmlElement& Section, QStringList* Unreadable)
{
    QList<TImportDocRecord> list;
    int number = 0;
    for (XmlElement row = Section.firstChildElement(); !row.isNull(); row = row.nextSiblingElement()) {
        ++number;
        TImportDocRecord rec;
        const XmlElement ndoc = XmlDocument::child(row, QStringLiteral("NDoc"));
        rec.Name = QStringLiteral("   ") + ndoc.text();
        rec.DocDate = ReadDate(XmlDocument::childText(row, QStringLiteral("DateDoc")));
        const QString loaded = XmlDocument::childText(row, kLoadDocDate);
        // An absent stamp leaves LoadDocDate unset, while a stamp that cannot be parsed makes the
        // row unreadable below. Both cases have an invalid date, so the raw text is what
        // distinguishes them.
        if (!loaded.isEmpty()) rec.LoadDocDate = ReadDate(loaded);
        rec.Readable = !ndoc.isNull() && rec.DocDate.isValid() && (loaded.isEmpty() || rec.LoadDocDate.isValid());
        // New documents are ticked in advance. A stamped one starts unticked, so loading it again
        // takes a deliberate tick.
        rec.Check = rec.Readable && loaded.isEmpty();
        if (!rec.Readable && Unreadable) *Unreadable << RowPlace(row, Section, number);
        list << rec;
    }
    return list;
}

// Returns false in every case, so that a check can end with "return fail(...)". The place stack is
// read at the moment of the call, hence the scopes of the row in question must still be alive. A
// later call replaces m_lastError, but the earlier text is already in the journal.
bool TImportDocLoader::fail(const QString& Text)
{
    m_lastError = Text;
    if (!m_place.isEmpty()) m_lastError += QStringLiteral("\rМесто: ") + m_place.join(QStringLiteral(" → "));
    toLoaderLog(94, m_lastError);
    return false;
}

// Binds the values by position and returns the first column of the first row. An invalid QVariant
// means that the select found nothing or that the statement is no select. Database errors leave as
// exceptions; run is the wrapper that turns them into a logged failure.
QVariant TImportDocLoader::runOrThrow(const QString& Sql, const QVariantList& Values)
{
    // Called before execution, so a listener also sees a statement that then fails.
    if (OnStatement) OnStatement(Sql, Values);
    Query q(m_trn.get(), Sql);
    for (int i = 0; i < Values.size(); ++i) q.setParam(i, Values[i]);
    q.execute();
    QVariant first;
    if (q.isSelect() && q.next()) first = q.value(0);
    q.close();
    return first;
}

// First may be null when the result is of no interest. When the select finds no row, the call
// still succeeds and *First becomes an invalid QVariant, so callers test isValid separately from
// the returned bool.
bool TImportDocLoader::run(const QString& Sql, const QVariantList& Values, QVariant* First)
{
    try {
        const QVariant v = runOrThrow(Sql, Values);
        if (First) *First = v;
        return true;
    } catch (const DbError& e) {
        QString text = QStringLiteral("Ошибка выполнения запроса БД: ") + Sql;
        if (!Values.isEmpty()) text += QStringLiteral("\rЗначения: ") + valuesText(Values);
        return fail(text + QStringLiteral("\r") + e.text());
    }
}

void TImportDocLoader::rollback()
{
    // The transaction may not have been started or may already be finished, for instance when the
    // file could not be parsed, and then there is nothing to undo.
    if (m_trn->inTransaction()) m_trn->rollback();
}

// Returns false once the user has cancelled. The answer is remembered: after one refusal the
// callback is not asked again through here, and later calls keep returning false until Load resets
// the flag. With no callback the work goes on.
bool TImportDocLoader::progress(const QString& Stage, qint64 Done, qint64 Total)
{
    if (m_cancelled) return false;
    if (OnProgress && !OnProgress(Stage, Done, Total)) m_cancelled = true;
    return !m_cancelled;
}

// Finds an object of the file by table and external code, together with its row number for
// messages. Each table is indexed on its first request, so many links into one reference book do
// not walk its section again. A code that is not found gives a null element and 0.
std::pair<XmlElement, int> TImportDocLoader::objectByCode(const QString& RefTable, const QString& Code)
{
    // The indexes hold elements of one particular document. When ObjectsNode points elsewhere they
    // are dropped, otherwise links would resolve to objects of the file loaded before.
    if (!(m_indexed == ObjectsNode)) {
        m_objects.clear();
        m_indexed = ObjectsNode;
    }
    auto it = m_objects.find(RefTable);
    if (it == m_objects.end()) {
        QHash<QString, std::pair<XmlElement, int>> index;
        const XmlElement section = ObjectsNode.isNull() ? XmlElement() : XmlDocument::child(ObjectsNode, RefTable);
        int number = 0;
        for (XmlElement o = section.firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) {
            ++number;
            const XmlElement code = XmlDocument::child(o, kExtCode);
            // The first object with a given code wins, and objects without a code are left out.
            // They still advance the counter, so the numbers match the rows of the file.
            if (!code.isNull() && !index.contains(code.text())) index.insert(code.text(), {o, number});
        }
        it = m_objects.insert(RefTable, index);
    }
    return it->value(Code, {XmlElement(), 0});
}

// Reads the columns, generators and foreign keys of the connected database once per loader; later
// calls return at once. A schema change made after that is not noticed by this loader. The names
// are trimmed because the system tables may pad them with blanks.
bool TImportDocLoader::loadMetadata()
{
    if (m_metadata) return true;
    try {
        // Keeping only the allowed tables means that a table missing from m_columns is either not
        // allowed or not in the database, which is what checkTable relies on.
        Query cols(m_trn.get(), QStringLiteral(
            "select trim(RDB$RELATION_NAME), trim(RDB$FIELD_NAME) from RDB$RELATION_FIELDS "
            "order by RDB$RELATION_NAME, RDB$FIELD_POSITION"));
        if (OnStatement) OnStatement(cols.sql(), {});
        cols.execute();
        while (cols.next())
            if (AllowedTables().contains(cols.value(0).toString()))
                m_columns[cols.value(0).toString()] << cols.value(1).toString();
        Query gens(m_trn.get(), QStringLiteral("select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS"));
        if (OnStatement) OnStatement(gens.sql(), {});
        gens.execute();
        while (gens.next())
            if (AllowedGenerators().contains(gens.value(0).toString())) m_generators << gens.value(0).toString();
        // Each foreign key column of a table and the table and column it refers to.
        Query fks(m_trn.get(), QStringLiteral(
            "select trim(fk.RDB$RELATION_NAME), trim(fs.RDB$FIELD_NAME), trim(pk.RDB$RELATION_NAME), trim(ps.RDB$FIELD_NAME) "
            "from RDB$RELATION_CONSTRAINTS fk "
            "join RDB$REF_CONSTRAINTS rc on rc.RDB$CONSTRAINT_NAME = fk.RDB$CONSTRAINT_NAME "
            "join RDB$RELATION_CONSTRAINTS pk on pk.RDB$CONSTRAINT_NAME = rc.RDB$CONST_NAME_UQ "
            "join RDB$INDEX_SEGMENTS fs on fs.RDB$INDEX_NAME = fk.RDB$INDEX_NAME "
            "join RDB$INDEX_SEGMENTS ps on ps.RDB$INDEX_NAME = pk.RDB$INDEX_NAME "
            "and ps.RDB$FIELD_POSITION = fs.RDB$FIELD_POSITION "
            "where fk.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY'"));
        if (OnStatement) OnStatement(fks.sql(), {});
        // The join on the field position pairs the columns of a composite key one to one. The map
        // key joins table and column with a line feed, so that "AB" with "C" cannot be confused
        // with "A" with "BC".
        fks.execute();
        while (fks.next())
            m_links.insert(fks.value(0).toString() + QLatin1Char('\n') + fks.value(1).toString(),
                           {fks.value(2).toString(), fks.value(3).toString()});
        m_metadata = true;
        return true;
    } catch (const DbError& e) {
        return fail(QStringLiteral("Ошибка чтения описания базы данных\r") + e.text());
    }
}

// Reads the metadata first, since without it each table would look unknown. Then the table has to
// be both in the allowed set and present in the database.
bool TImportDocLoader::checkTable(const QString& Table)
{
    if (!loadMetadata()) return false;
    if (Table.isEmpty()) return fail(QStringLiteral("Не указано имя таблицы (tableName)"));
    if (!AllowedTables().contains(Table) || !m_columns.contains(Table))
        return fail(QStringLiteral("Таблица %1 не принимает загрузку").arg(ImportValueText(Table)));
    return true;
}

// Expects the metadata to be loaded, which checkTable has done by then. The comparison is exact,
// because the name later goes into the statement in quotes and is case-sensitive there.
bool TImportDocLoader::checkColumn(const QString& Table, const QString& Column)
{
    if (Column.isEmpty()) return fail(QStringLiteral("Не указан столбец таблицы %1").arg(ImportValueText(Table)));
    if (!m_columns.value(Table).contains(Column))
        return fail(QStringLiteral("В таблице %1 нет столбца %2").arg(ImportValueText(Table), ImportValueText(Column)));
    return true;
}

// Finds the table and key column a link leads to. RefTable and RefKey may already be filled when
// the result is false, so use them only after success.
bool TImportDocLoader::linkTarget(const QString& Table, const QString& Field, QString& RefTable, QString& RefKey)
{
    // These two storage columns are mapped by name without consulting the foreign keys. Other
    // columns must have a foreign key in the database.
    if (Field == QLatin1String("SrcStorageID") || Field == QLatin1String("DstStorageID")) {
        RefTable = QStringLiteral("dcStorages");
        RefKey = QStringLiteral("StorageID");
    } else {
        const auto it = m_links.constFind(Table + QLatin1Char('\n') + Field);
        if (it == m_links.constEnd())
            return fail(QStringLiteral("Столбец %1 таблицы %2 не ссылается на справочник")
                            .arg(ImportValueText(Field), ImportValueText(Table)));
        RefTable = it->first;
        RefKey = it->second;
    }
    // Links are looked up by external code, so the target table needs an ExtCode column. A foreign
    // key to a table outside the allowed set is refused here as well.
    if (!AllowedTables().contains(RefTable) || !m_columns.value(RefTable).contains(kExtCode))
        return fail(QStringLiteral("Ссылка %1 ведёт в таблицу %2, объекты которой не загружаются по внешнему коду")
                        .arg(ImportValueText(Field), ImportValueText(RefTable)));
    return true;
}

// Checks one row and fills Shape with the table, generator, key and relation columns that LoadRow
// builds its statement from. HasRelation says that the parent row has a generated key, so the
// section must name the column receiving it. Deep also checks the nested rows; LoadRow passes
// false, because it calls itself for each of them and the check comes with that call.
bool TImportDocLoader::checkRow(const XmlElement& Row, const XmlElement& Section, bool HasRelation, RowShape& Shape,
                                bool Deep)
{
    if (!loadMetadata()) return false;
    Shape = RowShape();
    const bool nested = Section.tagName() == kRows;
    if (nested && !Section.hasAttribute(QStringLiteral("tableName")))
        return fail(QStringLiteral("У вложенного раздела строк не указана таблица (tableName)"));
    Shape.table = nested ? Section.attribute(QStringLiteral("tableName")) : Section.tagName();
    if (!checkTable(Shape.table)) return false;
    QSet<QString> columns;
    // Passes every column the row will use through one set. The key and relation columns go
    // through it too, so an element named like the key column is refused instead of appearing
    // twice in the insert.
    auto addColumn = [&](const QString& column) {
        if (!checkColumn(Shape.table, column)) return false;
        if (columns.contains(column)) return fail(QStringLiteral("Столбец %1 указан дважды").arg(ImportValueText(column)));
        columns << column;
        return true;
    };
    // A section may do without a generator. Then no key is drawn, "keyField" is not required, and
    // nested rows receive no relation value.
    Shape.generator = Section.attribute(QStringLiteral("generatorName"));
    if (!Shape.generator.isEmpty()) {
        if (!AllowedGenerators().contains(Shape.generator) || !m_generators.contains(Shape.generator))
            return fail(QStringLiteral("Генератор %1 не может выдавать ключи загрузке").arg(ImportValueText(Shape.generator)));
        Shape.keyField = Section.attribute(QStringLiteral("keyField"));
        if (Shape.keyField.isEmpty()) return fail(QStringLiteral("Не указан ключевой столбец (keyField)"));
        if (!addColumn(Shape.keyField)) return false;
    }
    if (HasRelation) {
        Shape.relationField = Section.attribute(QStringLiteral("relationField"));
        if (Shape.relationField.isEmpty()) return fail(QStringLiteral("Не указан столбец связи (relationField)"));
        if (!addColumn(Shape.relationField)) return false;
    }
    const bool prices = Shape.table == QLatin1String("dcItemPrices");
    int plain = 0;
    for (XmlElement c = Row.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString name = c.tagName();
        if (name == kRows || name == kLoadDocDate) continue;
        if (name == kItemUnit) {
            // The unit structure ends up as a single ItemUnitID value. Registering that column
            // here makes a second itemUnit in the row, or a plain ItemUnitID beside it, fail as a
            // duplicate.
            if (!addColumn(QStringLiteral("ItemUnitID"))) return false;
            if (XmlDocument::child(c, QStringLiteral("Factor")).isNull())
                return fail(QStringLiteral("У единицы измерения товара не указан коэффициент (Factor)"));
            // Exactly one ItemID and one UnitID are required, since LoadItemUnit reads just the
            // first link of each kind. Two ItemID links give items = 2 and the "specified twice"
            // message, while none gives 0 and the "not specified" one.
            int items = 0, units = 0;
            for (XmlElement l = c.firstChildElement(kObjLink); !l.isNull(); l = l.nextSiblingElement(kObjLink)) {
                const QString field = l.attribute(QStringLiteral("field"));
                if (field == QLatin1String("ItemID")) ++items;
                else if (field == QLatin1String("UnitID")) ++units;
                else return fail(QStringLiteral("Лишняя ссылка %1 в единице измерения товара").arg(ImportValueText(field)));
            }
            if (items != 1 || units != 1)
                return fail(items > 1 || units > 1
                                ? QStringLiteral("В единице измерения товара товар или единица указаны дважды")
                                : QStringLiteral("В единице измерения товара не указан товар или единица"));
            continue;
        }
        if (name == kObjLink) {
            const QString field = c.attribute(QStringLiteral("field"));
            if (field.isEmpty()) return fail(QStringLiteral("У ссылки на объект не указан столбец (field)"));
            if (!addColumn(field)) return false;
            QString refTable, refKey;
            // Only the target table is checked at this stage. Whether an object with that code
            // exists is found out in resolveObject during the load.
            if (!linkTarget(Shape.table, field, refTable, refKey)) return false;
            continue;
        }
        if (Shape.table == QLatin1String("dcItems") && name == QLatin1String("IsSet")) continue;   // follows the set's rows
        if (!addColumn(name)) return false;
        ++plain;
    }
    // LoadRow writes this table with an update: links become the where clause and the plain value
    // becomes the set list. Hence the row must name both columns and carry exactly one plain
    // value; with none the set list would be empty.
    if (prices && (!columns.contains(QStringLiteral("ItemID")) || !columns.contains(QStringLiteral("PriceID")) || plain != 1))
        return fail(QStringLiteral("Цена товара должна ссылаться на товар и категорию цен и нести одно значение"));
    if (!Deep) return true;
    for (XmlElement rows = Row.firstChildElement(kRows); !rows.isNull(); rows = rows.nextSiblingElement(kRows)) {
        int number = 0;
        for (XmlElement r = rows.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            // Nested scopes chain the places, so an error in a detail row reads like: раздел
            // «trInBillH», строка 1 → раздел «trInBillD», строка 4.
            PlaceScope place(this, RowPlace(r, rows, ++number));
            RowShape inner;
            if (!checkRow(r, rows, !Shape.generator.isEmpty(), inner, true)) return false;
        }
    }
    return true;
}

// Checks the rows of a top-level section with everything nested in them, changing neither the
// database nor the file. It also returns false on a cancel, and in that case no error text is set;
// Load tells the two apart by m_cancelled.
bool TImportDocLoader::CheckSection(const XmlElement& Section)
{
    const QString stage = QStringLiteral("Проверка раздела «%1»").arg(Section.tagName());
    const int total = Section.childNodeCount();
    int number = 0;
    for (XmlElement r = Section.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
        if (!progress(stage, number, total)) return false;
        PlaceScope place(this, RowPlace(r, Section, ++number));
        RowShape shape;
        if (!checkRow(r, Section, false, shape, true)) return false;
    }
    return true;
}

// Beyond the checks of CheckSection, refuses duplicate objects within a section. objectByCode
// would silently take the first of two objects with the same code, so the ambiguity has to be
// caught before the load.
bool TImportDocLoader::CheckObjects(const XmlElement& Objects)
{
    for (XmlElement section = Objects.firstChildElement(); !section.isNull(); section = section.nextSiblingElement()) {
        if (!CheckSection(section)) return false;
        const QString table = section.tagName() == kRows ? section.attribute(QStringLiteral("tableName")) : section.tagName();
        // Each object must be found by one key: its external code, or its goods and unit or category.
        QHash<QString, int> seen;
        int number = 0;
        for (XmlElement obj = section.firstChildElement(); !obj.isNull(); obj = obj.nextSiblingElement()) {
            ++number;
            QString key, what;
            if (table == QLatin1String("dcItemUnits")) {
                // Units have no single code here, so the pair of goods and unit forms the key.
                // Goods "100" with unit "5" gives "100", a line feed and "5"; the same goods with
                // unit "6" is a different key and is accepted.
                key = linkText(obj, QStringLiteral("ItemID")) + QLatin1Char('\n') + linkText(obj, QStringLiteral("UnitID"));
                what = QStringLiteral("Единица %1 указана дважды для товара %2")
                           .arg(ImportValueText(linkText(obj, QStringLiteral("UnitID"))),
                                ImportValueText(linkText(obj, QStringLiteral("ItemID"))));
            } else if (table == QLatin1String("dcItemPrices")) {
                key = linkText(obj, QStringLiteral("ItemID")) + QLatin1Char('\n') + linkText(obj, QStringLiteral("PriceID"));
                what = QStringLiteral("Цена категории %1 указана дважды для товара %2")
                           .arg(ImportValueText(linkText(obj, QStringLiteral("PriceID"))),
                                ImportValueText(linkText(obj, QStringLiteral("ItemID"))));
            } else if (m_columns.value(table).contains(kExtCode)) {
                const XmlElement code = XmlDocument::child(obj, kExtCode);
                PlaceScope place(this, RowPlace(obj, section, number));
                if (code.isNull() || code.text().isEmpty()) return fail(QStringLiteral("У объекта нет внешнего кода (ExtCode)"));
                key = code.text();
                what = QStringLiteral("Два объекта с одним внешним кодом %1").arg(ImportValueText(key));
            } else {
                // A table without an external code column offers no key to compare, so its rows
                // are not tested for duplicates.
                continue;
            }
            if (seen.contains(key)) {
                // Names both rows: if row 7 repeats row 3, the place ends with "строка 7" and its
                // details, followed by "(и строка 3)".
                PlaceScope place(this, RowPlace(obj, section, number) + QStringLiteral(" (и строка %1)").arg(seen.value(key)));
                return fail(what);
            }
            seen.insert(key, number);
        }
    }
    return true;
}

// Returns false only when the query fails. An object that does not exist is a success with an
// empty Key, so callers have to test both.
bool TImportDocLoader::lookup(const QString& RefTable, const QString& RefKey, const QString& Code, QString& Key)
{
    QVariant v;
    if (!run(QStringLiteral("select %1 from %2 where \"ExtCode\" = ?").arg(quoted(RefKey), quoted(RefTable)), {Code}, &v))
        return false;
    Key = v.isValid() ? v.toString() : QString();
    return true;
}

// Turns an external code into a database key. An object already in the database is used as it is,
// and the file's version of it is not applied. Otherwise the object is loaded from the file, along
// with whatever it links to, and looked up again.
bool TImportDocLoader::resolveObject(const QString& RefTable, const QString& RefKey, const QString& Code, QString& Key)
{
    if (!lookup(RefTable, RefKey, Code, Key)) return false;
    if (!Key.isEmpty()) return true;
    const XmlElement section = ObjectsNode.isNull() ? XmlElement() : XmlDocument::child(ObjectsNode, RefTable);
    if (section.isNull()) return fail(QStringLiteral("Нет секции объектов необходимого типа ") + RefTable);
    const std::pair<XmlElement, int> found = objectByCode(RefTable, Code);
    const XmlElement obj = found.first;
    const int objNumber = found.second;
    if (obj.isNull()) return fail(RefTable + QStringLiteral(" - Нет объекта с заданным внешним кодом ") + Code);
    const QString guard = RefTable + QLatin1Char('\n') + Code;
    // An object is inserted only after its links are resolved. If A links to B and B links to A,
    // the lookup of A still finds nothing on the second visit, and without this guard the calls
    // would recurse without end.
    if (m_loading.contains(guard))
        return fail(QStringLiteral("Объекты ссылаются друг на друга по кругу: %1 %2").arg(RefTable, ImportValueText(Code)));
    m_loading << guard;
    QString scratch;
    const bool loaded = [&] {
        // The lambda limits the scope to the load of the object. Later failures in this method are
        // then reported at the referring row, not at the object.
        PlaceScope place(this, RowPlace(obj, section, objNumber));
        return LoadRow(obj, section, scratch, QString());
    }();
    m_loading.remove(guard);
    if (!loaded) return false;
    // The key is read back by code instead of being taken from scratch, which stays empty when the
    // object's section has no generator. The new row is visible because the lookup runs in the
    // same transaction.
    if (!lookup(RefTable, RefKey, Code, Key)) return false;
    if (Key.isEmpty()) return fail(RefTable + QStringLiteral(" - Нет объекта с заданным внешним кодом ") + Code);
    return true;
}

bool TImportDocLoader::resolveLink(const QString& Table, const QString& Field, const QString& Code, QString& Key)
{
    QString refTable, refKey;
    if (!linkTarget(Table, Field, refTable, refKey)) return false;
    return resolveObject(refTable, refKey, Code, Key);
}

// Writes one row, the objects it depends on and its nested rows. Key receives the generated key
// and is left untouched if the section has no generator. An empty RelationValue means there is no
// parent key to store. On false the transaction may already hold part of the work, so the caller
// must end in a rollback.
bool TImportDocLoader::LoadRow(const XmlElement& Row, const XmlElement& Section, QString& Key, const QString& RelationValue)
{
    RowShape shape;
    if (!checkRow(Row, Section, !RelationValue.isEmpty(), shape, false)) return false;
    const bool prices = shape.table == QLatin1String("dcItemPrices");
    // Each name list runs parallel to its value list, and the parameters are bound by position.
    // Whoever adds a name must add its value in the same branch.
    QStringList columns, sets, terms;
    QVariantList values, setValues, termValues;
    if (!shape.generator.isEmpty()) {
        QVariant drawn;
        // The key is drawn before the insert because the nested rows need it as their relation
        // value. Generators work outside transactions, so a rollback leaves a gap in the numbers.
        if (!run(QStringLiteral("select GEN_ID(%1, 1) from RDB$DATABASE").arg(quoted(shape.generator)), {}, &drawn)) return false;
        Key = drawn.toString();
        columns << shape.keyField;
        values << Key;
    }
    if (!RelationValue.isEmpty()) {
        columns << shape.relationField;
        values << RelationValue;
    }
    for (XmlElement c = Row.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString name = c.tagName();
        if (name == kRows || name == kLoadDocDate) continue;
        if (name == kItemUnit) {
            QString id;
            if (!LoadItemUnit(c, id)) return false;
            columns << QStringLiteral("ItemUnitID");
            values << id;
        } else if (name == kObjLink) {
            const QString field = c.attribute(QStringLiteral("field"));
            QString key;
            // May insert the referenced object first, and that object's own links before it. This
            // has to happen before the statement below, since the foreign key must find its
            // target.
            if (!resolveLink(shape.table, field, c.text(), key)) return false;
            if (prices) {
                terms << QStringLiteral("(%1 = ?)").arg(quoted(field));
                termValues << key;
            } else {
                columns << field;
                values << key;
            }
        } else if (shape.table == QLatin1String("dcItems") && name == QLatin1String("IsSet")) {
            continue;
        } else if (prices) {
            sets << quoted(name) + QStringLiteral(" = ?");
            setValues << c.text();
        } else {
            columns << name;
            values << c.text();
        }
    }
    QString sql;
    QVariantList params;
    if (prices) {
        // A price row changes an existing record instead of adding one. With links ItemID and
        // PriceID and a single value column, the text has one "= ?" in the set list and two in the
        // where clause.
        sql = QStringLiteral("update \"dcItemPrices\" set ") + sets.join(QStringLiteral(", ")) + QStringLiteral("\nwhere ")
              + terms.join(QStringLiteral(" and "));
        // The set values come first because their question marks come first in the statement.
        params = setValues + termValues;
    } else {
        QStringList names, marks;
        for (const QString& c : columns) {
            names << quoted(c);
            marks << QStringLiteral("?");
        }
        // For two columns A and B of table T this gives: insert into "T" ("A", "B"), then on the
        // next line values (?, ?).
        sql = QStringLiteral("insert into %1 (%2)\nvalues (%3)")
                  .arg(quoted(shape.table), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        params = values;
    }
    if (!run(sql, params)) return false;
    // Collected in memory and not journaled at once, because the row may still be rolled back.
    // Load clears the list on failure and writes it to the journal after the commit.
    LoadLog << QStringLiteral("Загрузка документа: ") + sql + QStringLiteral("\rЗначения: ") + valuesText(params);
    for (XmlElement rows = Row.firstChildElement(kRows); !rows.isNull(); rows = rows.nextSiblingElement(kRows)) {
        int number = 0;
        for (XmlElement r = rows.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            PlaceScope place(this, RowPlace(r, rows, ++number));
            QString scratch;
            // The parent must already be inserted here, as its key goes into the nested row.
            // Without a generator an empty value is passed, which matches the HasRelation argument
            // used by the deep check.
            if (!LoadRow(r, rows, scratch, shape.generator.isEmpty() ? QString() : Key)) return false;
        }
    }
    if (!shape.generator.isEmpty()) {
        // Marks the row in the parsed document only; the element is a handle, so the change is
        // made although Row is const. The file on disk gets the stamp later, when Load writes the
        // document out. An existing stamp is overwritten with the current time.
        XmlElement stamp = XmlDocument::ensureChild(Row, kLoadDocDate);
        XmlDocument::setText(stamp, DateText(lovir::Clock::now()));
    }
    return true;
}

// Finds or creates the unit record for a pair of goods and unit, and returns its key. Both are
// resolved first, which may load them from the file. An existing record is returned with the
// factor it has; the file's Factor is used only for a new one.
bool TImportDocLoader::LoadItemUnit(const XmlElement& ItemUnit, QString& ItemUnitID)
{
    const QString item = linkText(ItemUnit, QStringLiteral("ItemID"));
    const QString unit = linkText(ItemUnit, QStringLiteral("UnitID"));
    const bool done = [&] {
        const XmlElement factor = XmlDocument::child(ItemUnit, QStringLiteral("Factor"));
        if (factor.isNull()) return fail(QStringLiteral("У единицы измерения товара не указан коэффициент (Factor)"));
        QString itemKey, unitKey;
        if (!resolveObject(QStringLiteral("dcItems"), QStringLiteral("ItemID"), item, itemKey)) return false;
        if (!resolveObject(QStringLiteral("dcUnits"), QStringLiteral("UnitID"), unit, unitKey)) return false;
        QVariant found;
        if (!run(QStringLiteral("select \"ItemUnitID\" from \"dcItemUnits\" where (\"ItemID\" = ?) and (\"UnitID\" = ?)"),
                 {itemKey, unitKey}, &found))
            return false;
        if (found.isValid()) {
            ItemUnitID = found.toString();
            return true;
        }
        QVariant drawn;
        if (!run(QStringLiteral("select GEN_ID(\"dcGenItemUnitID\", 1) from RDB$DATABASE"), {}, &drawn)) return false;
        if (!run(QStringLiteral("insert into \"dcItemUnits\" (\"ItemUnitID\", \"UnitID\", \"ItemID\", \"Factor\") values (?, ?, ?, ?)"),
                 {drawn.toString(), unitKey, itemKey, factor.text()}))
            return false;
        ItemUnitID = drawn.toString();
        return true;
    }();
    // Adds the two codes as a second message. The precise cause was logged by the inner call,
    // while m_lastError now holds this outer text.
    if (!done)
        return fail(QStringLiteral("Ошибка обработки структуры ItemUnit ItemExtCode: ") + item + QStringLiteral(" UnitExtCode: ")
                    + unit);
    return true;
}

// Brings in goods the database lacks, working through their price and unit rows. The goods row
// itself is not inserted directly here: the ItemID link of such a row makes resolveObject load it.
// All three sections must be present in the file, though a section may be empty.
bool TImportDocLoader::LoadItems(const XmlElement& Content)
{
    ObjectsNode = XmlDocument::child(Content, QStringLiteral("objects"));
    const XmlElement items = XmlDocument::child(ObjectsNode, QStringLiteral("dcItems"));
    const XmlElement prices = XmlDocument::child(ObjectsNode, QStringLiteral("dcItemPrices"));
    const XmlElement units = XmlDocument::child(ObjectsNode, QStringLiteral("dcItemUnits"));
    for (const auto& [element, name] : {std::pair{items, "dcItems"}, {prices, "dcItemPrices"}, {units, "dcItemUnits"}})
        if (element.isNull()) return fail(QStringLiteral("Нет секции объектов необходимого типа ") + QLatin1String(name));
    // The prices and units of each goods, in the file's order, found once and not by a walk
    // over all of them for every goods.
    using Rows = QVector<std::pair<XmlElement, int>>;
    auto byItem = [](const XmlElement& section) {
        QHash<QString, Rows> index;
        int number = 0;
        // The counter runs over the whole section, not per goods, so the stored number is the row
        // number that messages show. For rows of goods A, B, A the index holds A with 1 and 3, and
        // B with 2.
        for (XmlElement r = section.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
            index[linkText(r, QStringLiteral("ItemID"))].push_back({r, ++number});
        return index;
    };
    const QHash<QString, Rows> pricesOf = byItem(prices), unitsOf = byItem(units);
    const QString stage = QStringLiteral("Загрузка товаров");
    const int total = items.childNodeCount();
    int number = 0;
    for (XmlElement item = items.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        if (!progress(stage, number, total)) return false;
        ++number;
        const QString code = XmlDocument::childText(item, kExtCode);
        QString key;
        if (!lookup(QStringLiteral("dcItems"), QStringLiteral("ItemID"), code, key)) return false;
        if (!key.isEmpty()) continue;   // the import never changes goods the station has
        PlaceScope place(this, RowPlace(item, items, number));
        // Called after a nested step has logged its own error. It adds which goods stopped the
        // load and leaves that text as the last error.
        auto refused = [&] {
            return fail(QStringLiteral("Товар с внешним кодом %1 не загружен, загрузка остановлена").arg(ImportValueText(code)));
        };
        for (const auto& [p, priceNumber] : pricesOf.value(code)) {
            QVariant category;
            if (!run(QStringLiteral("select \"PriceID\" from \"dcPrices\" where (\"ExtCode\" = ?) and (\"BasePriceID\" = 0)"),
                     {linkText(p, QStringLiteral("PriceID"))}, &category))
                return refused();
            // A price is taken only if its category is already in the database with a BasePriceID
            // of 0. Other price rows are passed over without an error.
            if (!category.isValid()) continue;
            QString scratch;
            PlaceScope inner(this, RowPlace(p, prices, priceNumber));
            // The first such row also inserts the goods through its ItemID link. Further rows of
            // the same goods then find it by the lookup.
            if (!LoadRow(p, prices, scratch, QString())) return refused();
        }
        const QString baseUnit = linkText(item, QStringLiteral("UnitID"));
        for (const auto& [u, unitNumber] : unitsOf.value(code)) {
            // The row of the goods' own unit is not loaded here. If the goods link to unit "1" and
            // have unit rows "1" and "2", only the row for "2" goes to LoadRow.
            if (linkText(u, QStringLiteral("UnitID")) == baseUnit) continue;
            QString scratch;
            PlaceScope inner(this, RowPlace(u, units, unitNumber));
            if (!LoadRow(u, units, scratch, QString())) return refused();
        }
    }
    return true;
}

// Runs one import. Kind is the document section to load, and an empty Kind means goods only.
// Checks holds the ticks by row position, and positions beyond its end count as unticked. Failures
// do not leave as exceptions from the checks and the load; they are caught below and reported
// through the result.
TImportDocLoader::Result TImportDocLoader::Load(const QString& FilePath, const QString& Kind, const QList<bool>& Checks,
                                                bool Items)
{
    // The loader can be used for several runs, so the place, the error and the cancel flag of the
    // previous one are dropped before anything can fail.
    m_place.clear();
    m_lastError.clear();
    m_cancelled = false;
    try {
        XmlDocument doc;
        doc.loadFile(FilePath, true, lovir::TerminationRequested);
        const XmlElement content = doc.root();
        if (content.tagName() != QLatin1String("content"))
            throw std::runtime_error("Корневой элемент файла не \"content\"");
        ObjectsNode = XmlDocument::child(content, QStringLiteral("objects"));
        XmlElement section;
        if (!Kind.isEmpty()) {
            section = XmlDocument::child(XmlDocument::child(content, QStringLiteral("documents")), Kind);
            if (section.isNull())
                throw std::runtime_error(QStringLiteral("В файле нет раздела документов %1").arg(Kind).toStdString());
        }
        // Everything the file names is checked before the first statement runs.
        if (!ObjectsNode.isNull() && !CheckObjects(ObjectsNode)) throw ReportedFailure();
        if (!section.isNull() && !CheckSection(section)) throw ReportedFailure();
        if (Items) {
            if (!LoadItems(content)) throw ReportedFailure();
            // Goods are committed on their own, before the documents. If a document fails or the
            // user cancels later, the goods stay in the database and only the work after this
            // point is rolled back.
            if (m_trn->inTransaction()) m_trn->commit();
            toLoaderLog(90, QStringLiteral("Номенклатура внесена."));
        }
        // A goods-only run ends here, before the import file is written, so the stamps set in
        // memory do not reach the disk.
        if (Kind.isEmpty()) return Result::ItemsOnly;
        bool loaded = false;
        int index = 0;
        const QString stage = QStringLiteral("Загрузка документов");
        const int total = section.childNodeCount();
        for (XmlElement row = section.firstChildElement(); !row.isNull(); row = row.nextSiblingElement(), ++index) {
            if (!progress(stage, index, total)) throw ReportedFailure();
            // The loop header advances index for unticked rows as well, which keeps it aligned
            // with Checks and with the list from ReadDocuments.
            if (!Checks.value(index, false)) continue;
            // Replaces the stack instead of pushing to it, so the place stays in force for the
            // question and the procedure too, and the next document overwrites it.
            m_place = QStringList{RowPlace(row, section, index + 1)};
            if (!XmlDocument::childText(row, kLoadDocDate).isEmpty()
                && toLoaderLog(93, QStringLiteral("Подтвердите повторную загрузку документа \"")
                                 + XmlDocument::childText(row, QStringLiteral("NDoc")) + QStringLiteral("\"!"))) {
                // Declining one repeated document abandons the whole batch: documents inserted
                // earlier in this loop are rolled back with it, and their journal lines are
                // dropped.
                LoadLog.clear();
                rollback();
                m_place.clear();
                toLoaderLog(90, QStringLiteral("Загрузка прервана пользователем"));
                return Result::Declined;
            }
            loaded = true;
            QString key;
            if (!LoadRow(row, section, key, QString())) throw ReportedFailure();
            const QString procedure = PostProcedure(Kind);
            // Runs after the nested rows are in, within the same transaction, so a failure of the
            // procedure also undoes the document it was called for.
            if (!procedure.isEmpty() && !run(QStringLiteral("EXECUTE PROCEDURE %1 ?").arg(quoted(procedure)), {key}))
                throw ReportedFailure();
        }
        m_place.clear();
        // The marked file is on disk before the commit and takes the original's place after it.
        lovir::AtomicFileWriter marked(lovir::ResolvePath(FilePath));
        const QByteArray bytes = doc.toBytes();
        // A file that cannot be written stops the run while the database work can still be rolled
        // back. Were it written after the commit, the documents would stay loaded with no stamp to
        // show it.
        if (!marked.open() || !marked.write(bytes.constData(), bytes.size()))
            throw std::runtime_error(QStringLiteral("Не удалось записать файл %1 (%2)").arg(FilePath, marked.cause()).toStdString());
        // From here on the documents are permanent. A failure to replace the file is therefore
        // kept in a flag and reported as NotMarked, not as a failed load.
        if (m_trn->inTransaction()) m_trn->commit();
        if (OnCommitted) OnCommitted();
        const bool moved = marked.commit();
        // Journaled in one transaction: a commit each made thousands of rows a minute's freeze.
        // Past the commit there is nothing left to stop, so a cancel is no longer heard.
        const QString journalStage = QStringLiteral("Запись журнала загрузки");
        if (EventLog)
            EventLog->StoreAll(114, LoadLog, [&](qsizetype i) {
                if (OnProgress) OnProgress(journalStage, i, LoadLog.size());
            });
        LoadLog.clear();
        if (!moved) {
            // The original file still has no new stamps, so the documents just loaded look new
            // when the file is opened again. The message tells the user that they are in the
            // database all the same.
            toLoaderLog(94, QStringLiteral("Документы загружены, но файл импорта не отмечен датой загрузки:\r") + FilePath
                          + QStringLiteral("\r") + marked.cause());
            return Result::NotMarked;
        }
        toLoaderLog(90, loaded ? QStringLiteral("Загрузка документов произведена успешно.") : QStringLiteral("Нет загруженных документов!"));
        return loaded ? Result::Loaded : Result::NothingLoaded;
    } catch (const std::exception& e) {
        // A cancel arrives here too, as a ReportedFailure thrown after progress returned false,
        // and is told apart by m_cancelled. The cleanup comes first, so the message below is
        // logged with the changes already undone.
        LoadLog.clear();
        m_place.clear();
        rollback();
        if (m_cancelled) {
            toLoaderLog(90, QStringLiteral("Загрузка прервана пользователем"));
            return Result::Cancelled;
        }
        // The thrown texts are UTF-8, as toStdString produces them. For a ReportedFailure the text
        // is empty and just the heading is logged, the details having been logged by fail.
        toLoaderLog(94, QStringLiteral("Ошибка импорта документов!\r") + QString::fromUtf8(e.what()));
    } catch (...) {
        LoadLog.clear();
        m_place.clear();
        rollback();
        toLoaderLog(94, QStringLiteral("Ошибка импорта документов!\r"));
    }
    return Result::Failed;
}
