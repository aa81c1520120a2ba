#include "shifts/ExportUnit.h"

#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"

#include <QHash>
#include <QSet>
#include <map>
#include <memory>
#include <vector>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace dataexport {
namespace {

struct FieldInfo {
    QString Name;
    int NotNull = 0;
    QString Type;
    int SubType = 0;
    int Length = 0;
    int Scale = 0;
};

struct TableInfo {
    XmlElement Element;
    XmlElement Rows;
    std::vector<FieldInfo> Fields;
    QHash<QString, QString> References;   // local column -> referenced table
    QHash<QString, int> RowIDs;           // first column's text -> RowID
    QSet<int> Secret;                     // columns written empty
};

// What a data row refers to, kept so that meeting the row again costs no query.
struct RowRefs {
    std::vector<int> Children;
};

struct State {
    ::Database* Db = nullptr;
    XmlDocument Doc;
    XmlElement Tables, Objects;
    int LastRowID = 0;
    std::map<QString, TableInfo> TablesMet;
    QHash<int, RowRefs> Refs;
    QSet<int> Path;   // rows on the current path of references
    std::unique_ptr<Transaction> Tr;
    std::map<QString, std::unique_ptr<Query>> Statements;   // prepared once per table and key
};

State& S()
{
    static State s;
    return s;
}

::Database* Db()
{
    if (S().Db) return S().Db;
    return CommonDM ? CommonDM->Database : nullptr;
}

Transaction* Tr()
{
    State& s = S();
    if (!s.Tr) s.Tr = std::make_unique<Transaction>(Db(), TransactionParams::readCommittedRead());
    s.Tr->ensureStarted();
    return s.Tr.get();
}

void EndTransaction()
{
    State& s = S();
    s.Statements.clear();
    if (s.Tr && s.Tr->inTransaction()) s.Tr->commit();
    s.Tr.reset();
}

QString Quoted(const QString& name)
{
    QString n = name;
    return QLatin1Char('"') + n.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

bool IsSecret(const QString& table, const QString& column)
{
    return (table == QLatin1String("dcAgents") && column == QLatin1String("Password")) ||
           (table == QLatin1String("sysUsers") && column == QLatin1String("PswHash"));
}

TableInfo& Meta(const QString& TableName)
{
    State& s = S();
    auto it = s.TablesMet.find(TableName);
    if (it != s.TablesMet.end()) return it->second;
    TableInfo t;
    t.Element = s.Tables.appendChild(TableName);
    XmlElement meta = t.Element.appendChild(QStringLiteral("Metadata"));
    XmlElement fields = meta.appendChild(QStringLiteral("Fields"));
    {
        Query q(Tr(), QStringLiteral(R"(SELECT RDB$RELATION_FIELDS.RDB$FIELD_NAME AS "Name",
       CASE WHEN(RDB$RELATION_FIELDS.RDB$NULL_FLAG IS NULL) THEN 0 ELSE RDB$RELATION_FIELDS.RDB$NULL_FLAG END AS "NotNull",
       RDB$TYPES.RDB$TYPE_NAME AS "Type",
       CASE WHEN (RDB$FIELDS.RDB$FIELD_SUB_TYPE IS NULL) THEN 0 ELSE RDB$FIELDS.RDB$FIELD_SUB_TYPE END AS "SubType",
       RDB$FIELDS.RDB$FIELD_LENGTH AS "Length",
       RDB$FIELDS.RDB$FIELD_SCALE AS "Scale"
FROM RDB$RELATION_FIELDS, RDB$TYPES, RDB$FIELDS
WHERE (RDB$RELATION_FIELDS.RDB$FIELD_SOURCE = RDB$FIELDS.RDB$FIELD_NAME) AND
      (RDB$FIELDS.RDB$FIELD_TYPE = RDB$TYPES.RDB$TYPE) AND
      (RDB$TYPES.RDB$FIELD_NAME = 'RDB$FIELD_TYPE') AND
      (RDB$RELATION_FIELDS.RDB$RELATION_NAME = :T)
ORDER BY RDB$RELATION_FIELDS.RDB$FIELD_POSITION ASCENDING)"));
        q.setParam(QStringLiteral("T"), TableName);
        q.execute();
        while (q.next()) {
            FieldInfo f{q.value(0).toString().trimmed(), q.value(1).toInt(), q.value(2).toString().trimmed(),
                        q.value(3).toInt(), q.value(4).toInt(), q.value(5).toInt()};
            XmlElement e = fields.appendChild(QStringLiteral("Field"));
            e.setAttribute(QStringLiteral("Name"), f.Name);
            e.setAttribute(QStringLiteral("NotNull"), QString::number(f.NotNull));
            e.setAttribute(QStringLiteral("Type"), f.Type);
            e.setAttribute(QStringLiteral("SubType"), QString::number(f.SubType));
            e.setAttribute(QStringLiteral("Length"), QString::number(f.Length));
            e.setAttribute(QStringLiteral("Scale"), QString::number(f.Scale));
            t.Fields.push_back(f);
        }
    }
    XmlElement cons = meta.appendChild(QStringLiteral("Constraints"));
    XmlElement pk = cons.appendChild(QStringLiteral("PrimaryKey"));
    pk.setAttribute(QStringLiteral("Field"), t.Fields.empty() ? QString() : t.Fields.front().Name);
    XmlElement fks = cons.appendChild(QStringLiteral("ForeignKeys"));
    {
        Query q(Tr(), QStringLiteral(R"(SELECT RDB$RELATION_CONSTRAINTS.RDB$RELATION_NAME AS TableName,
       RDB$INDEX_SEGMENTS.RDB$FIELD_NAME AS FieldName
FROM RDB$RELATION_CONSTRAINTS, RDB$INDEX_SEGMENTS
WHERE (RDB$RELATION_CONSTRAINTS.RDB$INDEX_NAME = RDB$INDEX_SEGMENTS.RDB$INDEX_NAME) AND
      (RDB$RELATION_CONSTRAINTS.RDB$INDEX_NAME IN (
         SELECT RDB$INDICES.RDB$FOREIGN_KEY
         FROM RDB$INDICES, RDB$RELATION_CONSTRAINTS
         WHERE (RDB$RELATION_CONSTRAINTS.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY') AND
               (RDB$INDICES.RDB$INDEX_NAME = RDB$RELATION_CONSTRAINTS.RDB$INDEX_NAME) AND
               (RDB$RELATION_CONSTRAINTS.RDB$RELATION_NAME = :T))))"));
        q.setParam(QStringLiteral("T"), TableName);
        q.execute();
        while (q.next()) {
            const QString table = q.value(0).toString().trimmed();
            const QString field = q.value(1).toString().trimmed();
            XmlElement e = fks.appendChild(QStringLiteral("ForeignKey"));
            e.setAttribute(QStringLiteral("Field"), field);
            e.setAttribute(QStringLiteral("FKTable"), table);
            e.setAttribute(QStringLiteral("FKField"), field);
            if (!t.References.contains(field)) t.References.insert(field, table);
        }
    }
    t.Rows = t.Element.appendChild(QStringLiteral("Rows"));
    return s.TablesMet.emplace(TableName, std::move(t)).first->second;
}

Query* Statement(const QString& TableName, const QString& KeyField)
{
    State& s = S();
    const QString key = TableName + QLatin1Char('\x1f') + KeyField;
    auto it = s.Statements.find(key);
    if (it != s.Statements.end()) return it->second.get();
    // Names quoted, the value a parameter: nothing of the data becomes SQL text.
    QString sql = QStringLiteral("SELECT * FROM ") + Quoted(TableName);
    if (!KeyField.isEmpty()) sql += QStringLiteral("\nWHERE ") + Quoted(KeyField) + QStringLiteral(" = :V");
    auto q = std::make_unique<Query>(Tr(), sql);
    q->prepare();
    return s.Statements.emplace(key, std::move(q)).first->second.get();
}

// Appends the reference tree of a row already in the file, from memory.
void AppendKnown(XmlElement Parent, int RowID)
{
    State& s = S();
    XmlElement ref = Parent.appendChild(QStringLiteral("Row"));
    ref.setAttribute(QStringLiteral("RowID"), QString::number(RowID));
    if (s.Path.contains(RowID)) return;
    s.Path.insert(RowID);
    const auto it = s.Refs.constFind(RowID);
    if (it != s.Refs.constEnd())
        for (int child : it->Children) AppendKnown(ref, child);
    s.Path.remove(RowID);
}

// Exports the rows and answers the RowIDs placed under Parent; counts the new ones.
std::vector<int> Export(XmlElement Parent, const QString& TableName, const QString& KeyField, const QVariant& KeyValue,
                        int& NewRows)
{
    State& s = S();
    TableInfo& t = Meta(TableName);
    // A reference to a key already in the file: its tree comes from memory, not from a query.
    if (!KeyField.isEmpty() && !t.Fields.empty() && t.Fields.front().Name == KeyField) {
        const auto known = t.RowIDs.constFind(ExportValueText(KeyValue));
        if (known != t.RowIDs.constEnd()) {
            AppendKnown(Parent, *known);
            return {*known};
        }
    }
    Query* q = Statement(TableName, KeyField);
    if (!KeyField.isEmpty()) q->setParam(QStringLiteral("V"), KeyValue);
    q->execute();
    // All rows first: the recursion below reuses prepared statements, this one among them.
    std::vector<QVector<QVariant>> rows;
    while (q->next()) rows.push_back(q->row());
    q->close();
    const QVector<DbField> fields = q->fields();
    if (t.Secret.isEmpty())
        for (int i = 0; i < fields.size(); ++i)
            if (IsSecret(TableName, fields[i].name)) t.Secret.insert(i);

    std::vector<int> placed;
    for (const QVector<QVariant>& row : rows) {
        const QString first = row.isEmpty() ? QString() : ExportValueText(row[0]);
        const auto found = t.RowIDs.constFind(first);
        if (found != t.RowIDs.constEnd()) {
            AppendKnown(Parent, *found);
            placed.push_back(*found);
            continue;
        }
        const int id = ++s.LastRowID;
        t.RowIDs.insert(first, id);
        ++NewRows;
        XmlElement data = t.Rows.appendChild(QStringLiteral("Row"));
        data.setAttribute(QStringLiteral("RowID"), QString::number(id));
        XmlElement ref = Parent.appendChild(QStringLiteral("Row"));
        ref.setAttribute(QStringLiteral("RowID"), QString::number(id));
        placed.push_back(id);
        s.Path.insert(id);
        RowRefs refs;
        for (int c = 0; c < fields.size(); ++c) {
            const QString name = fields[c].name;
            XmlElement col = data.appendChild(name);
            const QString text = t.Secret.contains(c) ? QString() : ExportValueText(row[c]);
            if (!text.isEmpty()) col.appendText(text);
            const auto refTable = t.References.constFind(name);
            // A null reference points nowhere: written empty, not followed.
            if (refTable == t.References.constEnd() || !row[c].isValid()) continue;
            int childNew = 0;
            const std::vector<int> children = Export(ref, *refTable, name, row[c], childNew);
            refs.Children.insert(refs.Children.end(), children.begin(), children.end());
        }
        s.Refs.insert(id, refs);
        s.Path.remove(id);
    }
    return placed;
}

struct Kind {
    const char* Lines;
    const char* Header;
    const char* Key;
    int Type;
    int SubType;
};

const Kind* KindOf(quint8 k)
{
    static const Kind kinds[] = {
        {"trInBillD", "trInBillH", "InBillHID", 1, 1},       {"trOutBillD", "trOutBillH", "OutBillHID", 1, 2},
        {"trItemRestD", "trItemRestH", "ItemRestHID", 1, 3}, {"trMoveItemD", "trMoveItemH", "MoveItemHID", 1, 4},
        {"trFastTradeD", "trFastTradeH", "FastTradeHID", 1, 5}, {nullptr, "flOrders", "OrderID", 1, 6},
        {nullptr, "flRecepts", "ReceptID", 1, 7},            {"cmDebtRestD", "cmDebtRestH", "DebtRestHID", 1, 8},
        {nullptr, "dcPartners", "PartnerID", 2, 1},
    };
    return k < 9 ? &kinds[k] : nullptr;
}

} // namespace

void SetExportDatabase(::Database* Db)
{
    EndTransaction();
    S().Db = Db;
}

QString ExportValueText(const QVariant& Value)
{
    if (!Value.isValid() || Value.isNull()) return {};
    const QMetaType t = Value.metaType();
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    if (t == QMetaType::fromType<QDateTime>()) {
        const QDateTime dt = Value.toDateTime();
        if (dt.time() == QTime(0, 0)) return fs.formatDate(dt.date());
        return fs.formatDateTime(dt);
    }
    if (t == QMetaType::fromType<QDate>()) return fs.formatDate(Value.toDate());
    if (t == QMetaType::fromType<QTime>()) return fs.formatTime(Value.toTime());
    auto trimmed = [](QString s) {
        if (s.contains(QLatin1Char('.'))) {
            while (s.endsWith(QLatin1Char('0'))) s.chop(1);
            if (s.endsWith(QLatin1Char('.'))) s.chop(1);
        }
        return s;
    };
    if (t == QMetaType::fromType<DbNumeric>()) return trimmed(Value.value<DbNumeric>().toString());
    if (t == QMetaType::fromType<lovir::Currency>()) {
        const lovir::Currency c = Value.value<lovir::Currency>();
        return trimmed(DbNumeric{c.raw(), -4}.toString());
    }
    if (t == QMetaType::fromType<double>() || t == QMetaType::fromType<float>())
        return QString::number(Value.toDouble(), 'g', 15);   // always '.', whatever the locale
    if (t == QMetaType::fromType<QByteArray>()) return QString::fromLatin1(Value.toByteArray().toBase64());
    if (t == QMetaType::fromType<bool>()) return Value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return Value.toString();
}

bool CreateExportDocument()
{
    try {
        EndTransaction();
        State& s = S();
        s.TablesMet.clear();
        s.Refs.clear();
        s.Path.clear();
        s.LastRowID = 0;
        s.Doc = XmlDocument::create(QStringLiteral("DataPacket"));
        s.Doc.root().setAttribute(QStringLiteral("Version"), QStringLiteral("1.7"));
        s.Doc.root().setAttribute(QStringLiteral("Date"), lovir::FormatSettings::current().formatDateTime(lovir::Clock::now()));
        s.Tables = s.Doc.root().appendChild(QStringLiteral("Tables"));
        s.Objects = s.Doc.root().appendChild(QStringLiteral("Objects"));
        return true;
    } catch (...) {
        return false;
    }
}

int ObjectSubType(quint8 Kind)
{
    const auto* k = KindOf(Kind);
    return k ? k->SubType : 0;
}

void ExportObject(quint8 Kind, int Key, const QString& Name)
{
    State& s = S();
    const auto* k = KindOf(Kind);
    XmlElement obj = s.Objects.appendChild(QStringLiteral("Object"));
    obj.setAttribute(QStringLiteral("Type"), QString::number(k ? k->Type : 0));
    obj.setAttribute(QStringLiteral("SubType"), QString::number(ObjectSubType(Kind)));
    obj.setAttribute(QStringLiteral("Name"), Name);
    if (!k) return;
    const QString key = QString::fromLatin1(k->Key);
    if (k->Lines && ExportRows(obj, QString::fromLatin1(k->Lines), key, Key) != 0) return;
    ExportRows(obj, QString::fromLatin1(k->Header), key, Key);
}

XmlElement AddTableMetadata(const QString& TableName)
{
    return Meta(TableName).Element;
}

int ExportRows(XmlElement Parent, const QString& TableName, const QString& KeyField, const QVariant& KeyValue)
{
    // Only this call's new rows count; the rows the recursion adds are not.
    int added = 0;
    Export(Parent, TableName, KeyField, KeyValue, added);
    return added;
}

bool SaveExportDocument(const QString& FileName)
{
    try {
        EndTransaction();
        S().Doc.saveFile(lovir::ResolvePath(FileName));
        return true;
    } catch (...) {
        const QString text = QStringLiteral("Ошибка сохранения файла экспорта!\r") + ExceptionMessage(std::current_exception());
        if (EventLog) EventLog->ToLog(94, text);
        return false;
    }
}

const XmlDocument& ExportDocument()
{
    return S().Doc;
}

} // namespace dataexport
