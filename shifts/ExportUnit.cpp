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
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Paths.h"
#include "platform/xml/XmlStreamWriter.h"

#include <QHash>
#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace dataexport {
namespace {

using lovir::XmlStreamWriter;

struct FieldInfo {
    QString Name;
    int NotNull = 0;
    QString Type;
    int SubType = 0;
    int Length = 0;
    int Scale = 0;
};

struct TableInfo;

// A column of the table's rows as the file lays it out.
struct ColumnOut {
    QString Name;
    std::string Open, Empty;     // "<Name>...</Name>" around a value, "<Name/>" for empty text
    std::string Close;
    bool Secret = false;         // written as empty text
    QString RefTable;            // the table the column refers to; empty when none
    QString RefField;            // the column of RefTable it refers to
    TableInfo* Target = nullptr; // RefTable's entry, once met through this column
    bool ByKey = false;          // the column names Target's key: a row already in the file needs no query
};

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const noexcept { return std::hash<std::string_view>{}(v); }
};

// The data rows of a table are windows-1251 text as the file holds them; they precede the
// objects in the file and grow all through the export, so they stay in memory until the save.
struct TableInfo {
    std::string Meta;                     // the table's "Metadata" element
    lovir::XmlHeldBytes Rows;             // its data rows
    std::vector<FieldInfo> Fields;
    QHash<QString, std::pair<QString, QString>> References;   // local column -> referenced table and column
    // First column as written -> RowID; a key in the plain form of an integer by its value.
    QHash<qint64, int> IntRowIDs;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> TextRowIDs;
    std::vector<ColumnOut> Columns;       // laid out at the first read
};

// What the file needs of a row beyond its data: the rows it refers to and, once its reference
// tree has been written twice without meeting a row on its own path, that tree's bytes.
struct RowNode {
    quint32 KidStart = 0, KidCount = 0;
    quint32 TreeAt = 0, TreeLen = 0;
    bool Written = false;
    bool OnPath = false;
};

// Rows of one table and key column read ahead for keys announced, a batch per statement, kept
// until the export takes them.
struct ReadAhead {
    QString Table, KeyField;
    QHash<qint64, bool> Pending;                // announced and not taken: true once read
    QHash<qint64, std::vector<QVector<QVariant>>> Rows;
    QVector<DbField> Fields;
};

struct ObjectOut {
    std::string Head;                     // "<Object" and its attributes
    std::vector<int> Rows;                // the RowIDs its reference trees start from
};

struct State {
    ::Database* Db = nullptr;
    QString Date;
    int LastRowID = 0;
    std::map<QString, TableInfo> TablesMet;
    std::vector<QString> Order;               // tables in the order met
    std::vector<RowNode> Nodes;               // by RowID
    std::vector<int> Kids;                    // Nodes' references, each row's in column order
    std::string Trees;                        // the kept reference trees
    std::vector<ObjectOut> Objects;
    bool Created = false;
    std::unique_ptr<Transaction> Tr;
    std::map<QString, std::unique_ptr<Query>> Statements;   // prepared once per table and key
    std::map<QString, ReadAhead> Ahead;                     // by table and key column
    std::string Line, Key;                                  // scratch of the row being written
    QVector<DbField> Fields;                                // the columns of the rows just read
    QHash<int, QString> TypeNames;                          // the system's names of column types
    XmlDocument Parsed;                                     // ExportDocument(), made on demand
    bool ParsedValid = false;
};

// A key's text is the canonical decimal form of a number: no sign of zero, no leading zero.
bool IntegerKey(std::string_view text, qint64& value)
{
    const bool neg = !text.empty() && text.front() == '-';
    const std::string_view digits = text.substr(neg ? 1 : 0);
    if (digits.empty() || digits.size() > 18 || (digits.front() == '0' && (digits.size() > 1 || neg))) return false;
    qint64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = neg ? -v : v;
    return true;
}

// An integer value's number; false for any other type.
bool IntegerValue(const QVariant& v, qint64& value)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: value = *static_cast<const int*>(v.constData()); return true;
    case QMetaType::LongLong: value = *static_cast<const qlonglong*>(v.constData()); return true;
    default: return false;
    }
}

int FindRow(const TableInfo& t, std::string_view key)
{
    qint64 v = 0;
    if (IntegerKey(key, v)) return t.IntRowIDs.value(v, 0);
    const auto it = t.TextRowIDs.find(key);
    return it == t.TextRowIDs.end() ? 0 : it->second;
}

void AddRow(TableInfo& t, const std::string& key, int id)
{
    qint64 v = 0;
    if (IntegerKey(key, v))
        t.IntRowIDs.insert(v, id);
    else
        t.TextRowIDs.emplace(key, id);
}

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
    s.Ahead.clear();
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

void AppendLatin1(std::string& out, const QString& name)
{
    const QByteArray b = name.toLatin1();
    out.append(b.constData(), std::size_t(b.size()));
}

void Attr(std::string& out, const char* name, const QString& value)
{
    out += ' ';
    out += name;
    out += "=\"";
    XmlStreamWriter::appendText(out, value);
    out += '"';
}

// A number of the database as text: every digit of its scale, then the fraction's trailing
// zeros (and a bare point) dropped.
void AppendNumeric(std::string& out, qint64 value, int scale)
{
    const bool neg = value < 0;
    const quint64 a = neg ? 0ULL - quint64(value) : quint64(value);
    char digits[24];
    const int len = int(std::to_chars(digits, digits + sizeof digits, a).ptr - digits);
    if (neg) out += '-';
    if (scale >= 0) {
        out.append(digits, std::size_t(len));
        out.append(std::size_t(scale), '0');
        return;
    }
    const int frac = -scale;
    const int width = std::max(len, 1 + frac);
    const int pad = width - len;   // leading zeros
    auto digitAt = [&](int i) { return i < pad ? '0' : digits[i - pad]; };
    for (int i = 0; i < width - frac; ++i) out += digitAt(i);
    int last = width;
    while (last > width - frac && digitAt(last - 1) == '0') --last;
    if (last == width - frac) return;
    out += '.';
    for (int i = width - frac; i < last; ++i) out += digitAt(i);
}

// A column's value as the file writes it (ExportValueText, escaped, in windows-1251).
void AppendValue(std::string& out, const QVariant& v)
{
    // A null text appends nothing as it is: the costly null test is left to the other types.
    if (!v.isValid()) return;
    const QMetaType t = v.metaType();
    switch (t.id()) {
    case QMetaType::Int: XmlStreamWriter::appendInt(out, *static_cast<const int*>(v.constData())); return;
    case QMetaType::LongLong: XmlStreamWriter::appendInt(out, *static_cast<const qlonglong*>(v.constData())); return;
    case QMetaType::QString: XmlStreamWriter::appendText(out, *static_cast<const QString*>(v.constData())); return;
    default: break;
    }
    if (t == QMetaType::fromType<DbNumeric>()) {
        const DbNumeric& n = *static_cast<const DbNumeric*>(v.constData());
        AppendNumeric(out, n.value, n.scale);
        return;
    }
    if (t == QMetaType::fromType<lovir::Currency>()) {
        AppendNumeric(out, static_cast<const lovir::Currency*>(v.constData())->raw(), -4);
        return;
    }
    if (!v.isNull()) XmlStreamWriter::appendText(out, ExportValueText(v));
}

Query* Prepared(const QString& Key, const QString& Sql);

TableInfo& Meta(const QString& TableName)
{
    State& s = S();
    auto it = s.TablesMet.find(TableName);
    if (it != s.TablesMet.end()) return it->second;
    s.ParsedValid = false;
    TableInfo t;
    std::string& m = t.Meta;
    m.append("<Metadata><Fields>");
    {
        // Keys starting with a control character: no table's statement has such a name.
        // The type names read once: joined in, the system's list was scanned for every table.
        if (s.TypeNames.isEmpty()) {
            Query& types = *Prepared(QStringLiteral("\x1e" "types"), QStringLiteral(R"(SELECT RDB$TYPE, RDB$TYPE_NAME FROM RDB$TYPES
WHERE RDB$FIELD_NAME = 'RDB$FIELD_TYPE')"));
            types.execute();
            while (types.next()) s.TypeNames.insert(types.value(0).toInt(), types.value(1).toString().trimmed());
            types.close();
        }
        Query& q = *Prepared(QStringLiteral("\x1e" "columns"), QStringLiteral(R"(SELECT RF.RDB$FIELD_NAME AS "Name",
       COALESCE(RF.RDB$NULL_FLAG, 0) AS "NotNull",
       F.RDB$FIELD_TYPE AS "Type",
       COALESCE(F.RDB$FIELD_SUB_TYPE, 0) AS "SubType",
       F.RDB$FIELD_LENGTH AS "Length",
       F.RDB$FIELD_SCALE AS "Scale"
FROM RDB$RELATION_FIELDS RF
JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE
WHERE RF.RDB$RELATION_NAME = :T
ORDER BY RF.RDB$FIELD_POSITION ASCENDING)"));
        q.setParam(QStringLiteral("T"), TableName);
        q.execute();
        while (q.next()) {
            const auto type = s.TypeNames.constFind(q.value(2).toInt());
            if (type == s.TypeNames.cend()) continue;   // a type the system does not name
            FieldInfo f{q.value(0).toString().trimmed(), q.value(1).toInt(), type.value(),
                        q.value(3).toInt(), q.value(4).toInt(), q.value(5).toInt()};
            m.append("<Field");
            Attr(m, "Name", f.Name);
            Attr(m, "NotNull", QString::number(f.NotNull));
            Attr(m, "Type", f.Type);
            Attr(m, "SubType", QString::number(f.SubType));
            Attr(m, "Length", QString::number(f.Length));
            Attr(m, "Scale", QString::number(f.Scale));
            m.append("/>");
            t.Fields.push_back(f);
        }
        q.close();
    }
    m.append("</Fields><Constraints><PrimaryKey");
    Attr(m, "Field", t.Fields.empty() ? QString() : t.Fields.front().Name);
    m.append("/>");
    std::string fks;
    {
        // The local column from the foreign key's own index, the referenced one from the key it
        // points at: two columns may refer to one table under names of their own. The index is
        // named by its table too, so that it is looked up rather than every index scanned.
        Query& q = *Prepared(QStringLiteral("\x1e" "references"), QStringLiteral(R"(SELECT REF.RDB$RELATION_NAME AS TableName, LOC.RDB$FIELD_NAME AS FieldName,
       KEYSEG.RDB$FIELD_NAME AS FKFieldName
FROM RDB$RELATION_CONSTRAINTS FK
JOIN RDB$INDICES IDX ON IDX.RDB$INDEX_NAME = FK.RDB$INDEX_NAME
JOIN RDB$INDEX_SEGMENTS LOC ON LOC.RDB$INDEX_NAME = IDX.RDB$INDEX_NAME
JOIN RDB$RELATION_CONSTRAINTS REF ON REF.RDB$INDEX_NAME = IDX.RDB$FOREIGN_KEY
JOIN RDB$INDEX_SEGMENTS KEYSEG ON KEYSEG.RDB$INDEX_NAME = IDX.RDB$FOREIGN_KEY
                              AND KEYSEG.RDB$FIELD_POSITION = LOC.RDB$FIELD_POSITION
WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND FK.RDB$RELATION_NAME = :T AND IDX.RDB$RELATION_NAME = :T
ORDER BY FK.RDB$CONSTRAINT_NAME, LOC.RDB$FIELD_POSITION)"));
        q.setParam(QStringLiteral("T"), TableName);
        q.execute();
        while (q.next()) {
            const QString table = q.value(0).toString().trimmed();
            const QString field = q.value(1).toString().trimmed();
            const QString keyField = q.value(2).toString().trimmed();
            fks.append("<ForeignKey");
            Attr(fks, "Field", field);
            Attr(fks, "FKTable", table);
            Attr(fks, "FKField", keyField);
            fks.append("/>");
            if (!t.References.contains(field)) t.References.insert(field, {table, keyField});
        }
        q.close();
    }
    if (fks.empty())
        m.append("<ForeignKeys/>");
    else
        m.append("<ForeignKeys>" + fks + "</ForeignKeys>");
    m.append("</Constraints></Metadata>");
    s.Order.push_back(TableName);
    return s.TablesMet.emplace(TableName, std::move(t)).first->second;
}

// A statement of the export's transaction, prepared once and run again with new values.
Query* Prepared(const QString& Key, const QString& Sql)
{
    State& s = S();
    auto it = s.Statements.find(Key);
    if (it != s.Statements.end()) return it->second.get();
    auto q = std::make_unique<Query>(Tr(), Sql);
    q->prepare();
    return s.Statements.emplace(Key, std::move(q)).first->second.get();
}

Query* Statement(const QString& TableName, const QString& KeyField)
{
    // Names quoted, the value a parameter: nothing of the data becomes SQL text.
    QString sql = QStringLiteral("SELECT * FROM ") + Quoted(TableName);
    if (!KeyField.isEmpty()) sql += QStringLiteral("\nWHERE ") + Quoted(KeyField) + QStringLiteral(" = :V");
    return Prepared(TableName + QLatin1Char('\x1f') + KeyField, sql);
}

// The most keys one read-ahead statement takes.
constexpr int AheadBatch = 256;

void Expect(const QString& TableName, const QString& KeyField, const QVector<int>& Keys)
{
    ReadAhead& a = S().Ahead[TableName + QLatin1Char('\x1f') + KeyField];
    a.Table = TableName;
    a.KeyField = KeyField;
    for (int k : Keys) a.Pending.insert(k, false);
}

// Reads the rows of Key and of the announced keys next to it not yet read, one statement. The
// keys are a run without gaps, so that the statement is a range, every row of which is wanted:
// a list of keys would be compared with every row the index hands over.
void ReadBatch(ReadAhead& a, qint64 Key)
{
    auto unread = [&a](qint64 k) {
        const auto it = a.Pending.constFind(k);
        return it != a.Pending.cend() && !it.value();
    };
    qint64 lo = Key, hi = Key;
    while (hi - lo + 1 < AheadBatch && hi < std::numeric_limits<qint64>::max() && unread(hi + 1)) ++hi;
    while (hi - lo + 1 < AheadBatch && lo > std::numeric_limits<qint64>::min() && unread(lo - 1)) --lo;
    for (qint64 k = lo;; ++k) {
        a.Pending[k] = true;
        if (k == hi) break;
    }
    Query* q = Prepared(a.Table + QLatin1Char('\x1f') + a.KeyField + QLatin1String("\x1f" "range"),
                        QStringLiteral("SELECT * FROM ") + Quoted(a.Table) + QStringLiteral("\nWHERE ") + Quoted(a.KeyField) +
                            QStringLiteral(" BETWEEN :Lo AND :Hi"));
    q->setParam(QStringLiteral("Lo"), lo);
    q->setParam(QStringLiteral("Hi"), hi);
    q->execute();
    const int keyAt = FindField(q->fields(), a.KeyField);
    qint64 key = 0;
    while (q->next())
        if (keyAt >= 0 && IntegerValue(q->row()[keyAt], key)) a.Rows[key].push_back(q->row());
    q->close();
    a.Fields = q->fields();
}

// The rows of the table whose KeyField equals KeyValue when that key was announced: read with
// its batch when not yet read, then handed over once.
bool TakeAhead(const QString& TableName, const QString& KeyField, const QVariant& KeyValue,
               std::vector<QVector<QVariant>>& Rows, QVector<DbField>& Fields)
{
    State& s = S();
    qint64 key = 0;
    if (s.Ahead.empty() || !IntegerValue(KeyValue, key)) return false;
    const auto it = s.Ahead.find(TableName + QLatin1Char('\x1f') + KeyField);
    if (it == s.Ahead.end()) return false;
    ReadAhead& a = it->second;
    const auto pending = a.Pending.find(key);
    if (pending == a.Pending.end()) return false;
    if (!pending.value()) ReadBatch(a, key);
    a.Pending.remove(key);
    Rows = a.Rows.take(key);
    Fields = a.Fields;
    return true;
}

void LayOut(TableInfo& t, const QString& TableName, const QVector<DbField>& fields)
{
    for (const DbField& f : fields) {
        ColumnOut c;
        c.Name = f.name;
        const QByteArray name = f.name.toLatin1();
        c.Open = '<' + name.toStdString() + '>';
        c.Close = "</" + name.toStdString() + '>';
        c.Empty = '<' + name.toStdString() + "/>";
        c.Secret = IsSecret(TableName, f.name);
        const auto ref = t.References.value(f.name);
        c.RefTable = ref.first;
        c.RefField = ref.second;
        t.Columns.push_back(std::move(c));
    }
}

// Exports the rows of the table whose KeyField equals KeyValue (every row when KeyField is
// empty) and the rows they refer to; appends the RowIDs of its rows to Placed, a row only once
// its references are all in the file; counts the rows new to the file. The reference trees are
// not written here: they follow from the rows' references when the file is written.
void Export(std::vector<int>& Placed, const QString& TableName, TableInfo& t, bool ByKey, const QString& KeyField,
            const QVariant& KeyValue, int& NewRows)
{
    State& s = S();
    s.ParsedValid = false;
    // A reference to a key already in the file: no query.
    if (ByKey) {
        int known = 0;
        qint64 number = 0;
        if (IntegerValue(KeyValue, number) && number > -1000000000000000000LL && number < 1000000000000000000LL) {
            known = t.IntRowIDs.value(number, 0);
        } else {
            s.Key.clear();
            AppendValue(s.Key, KeyValue);
            known = FindRow(t, s.Key);
        }
        if (known) {
            Placed.push_back(known);
            return;
        }
    }
    // All rows first: the recursion below reuses prepared statements, this one among them.
    std::vector<QVector<QVariant>> rows;
    if (KeyField.isEmpty() || !TakeAhead(TableName, KeyField, KeyValue, rows, s.Fields)) {
        Query* q = Statement(TableName, KeyField);
        if (!KeyField.isEmpty()) q->setParam(QStringLiteral("V"), KeyValue);
        q->execute();
        while (q->next()) rows.push_back(q->row());
        q->close();
        s.Fields = q->fields();
    }
    if (t.Columns.empty()) LayOut(t, TableName, s.Fields);

    std::vector<int> kids;
    for (const QVector<QVariant>& row : rows) {
        s.Key.clear();
        if (!row.isEmpty()) AppendValue(s.Key, row[0]);
        if (const int found = FindRow(t, s.Key)) {
            Placed.push_back(found);
            continue;
        }
        const int id = ++s.LastRowID;
        s.Nodes.resize(std::size_t(id) + 1);
        AddRow(t, s.Key, id);
        ++NewRows;

        std::string& line = s.Line;
        line.clear();
        line += "<Row RowID=\"";
        XmlStreamWriter::appendInt(line, id);
        line += "\">";
        const int n = int(std::min<qsizetype>(row.size(), qsizetype(t.Columns.size())));
        for (int c = 0; c < n; ++c) {
            const ColumnOut& col = t.Columns[std::size_t(c)];
            const std::size_t at = line.size();
            line += col.Open;
            const std::size_t valueAt = line.size();
            if (c == 0)
                line += s.Key;
            else if (!col.Secret)
                AppendValue(line, row[c]);
            if (col.Secret || line.size() == valueAt) {
                line.resize(at);
                line += col.Empty;
                continue;
            }
            line += col.Close;
        }
        line += "</Row>";
        t.Rows.append(line.data(), line.size());

        kids.clear();
        for (int c = 0; c < n; ++c) {
            ColumnOut& col = t.Columns[std::size_t(c)];
            // A null reference points nowhere: written empty, not followed.
            if (col.RefTable.isEmpty() || !row[c].isValid()) continue;
            if (!col.Target) {
                col.Target = &Meta(col.RefTable);
                col.ByKey = !col.Target->Fields.empty() && col.Target->Fields.front().Name == col.RefField;
            }
            int childNew = 0;
            Export(kids, col.RefTable, *col.Target, col.ByKey, col.RefField, row[c], childNew);
        }
        RowNode& node = s.Nodes[std::size_t(id)];
        node.KidStart = quint32(s.Kids.size());
        node.KidCount = quint32(kids.size());
        s.Kids.insert(s.Kids.end(), kids.begin(), kids.end());
        Placed.push_back(id);
    }
}

// A row's reference tree: the row, and under it the trees of the rows it refers to; a row
// already on the path is referenced and not followed. A tree that met no such row is the same
// wherever it stands, so once written twice under other rows it is kept and copied from then
// on (an object's own rows are not kept: they come again only when the file is written again).
void WriteTree(std::string& out, int id, int& cuts, bool top = false)
{
    State& s = S();
    RowNode* node = &s.Nodes[std::size_t(id)];
    if (node->OnPath) {
        ++cuts;
        out += "<Row RowID=\"";
        XmlStreamWriter::appendInt(out, id);
        out += "\"/>";
        return;
    }
    if (node->TreeLen) {
        out.append(s.Trees, node->TreeAt, node->TreeLen);
        return;
    }
    const std::size_t start = out.size();
    const int cutsBefore = cuts;
    out += "<Row RowID=\"";
    XmlStreamWriter::appendInt(out, id);
    out += "\">";
    node->OnPath = true;
    for (quint32 k = 0; k < node->KidCount; ++k) WriteTree(out, s.Kids[node->KidStart + k], cuts);
    node->OnPath = false;
    out += "</Row>";
    if (top || cuts != cutsBefore || node->KidCount == 0) return;
    if (!node->Written) {
        node->Written = true;
        return;
    }
    node->TreeAt = quint32(s.Trees.size());
    node->TreeLen = quint32(out.size() - start);
    s.Trees.append(out, start, node->TreeLen);
}

void WriteTrees(XmlStreamWriter& w, const std::vector<int>& rows)
{
    int cuts = 0;
    for (int id : rows) {
        WriteTree(w.buffer(), id, cuts, true);
        w.boundary();
    }
}

void Serialize(XmlStreamWriter& w)
{
    State& s = S();
    std::string& out = w.buffer();
    out.append("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<DataPacket Version=\"1.7\"");
    Attr(out, "Date", s.Date);
    out += '>';
    if (s.Order.empty()) {
        out.append("<Tables/>");
    } else {
        out.append("<Tables>");
        for (const QString& name : s.Order) {
            const TableInfo& t = s.TablesMet.at(name);
            std::string tag;
            AppendLatin1(tag, name);
            w.buffer() += '<' + tag + '>';
            w.buffer() += t.Meta;
            if (t.Rows.empty()) {
                w.buffer() += "<Rows/>";
            } else {
                w.buffer() += "<Rows>";
                w.appendBlock(t.Rows);
                w.buffer() += "</Rows>";
            }
            w.buffer() += "</" + tag + '>';
            w.boundary();
        }
        w.buffer() += "</Tables>";
    }
    if (s.Objects.empty()) {
        w.buffer() += "<Objects/>";
    } else {
        w.buffer() += "<Objects>";
        for (const ObjectOut& o : s.Objects) {
            w.buffer() += o.Head;
            if (o.Rows.empty()) {
                w.buffer() += "/>";
                continue;
            }
            w.buffer() += '>';
            WriteTrees(w, o.Rows);
            w.buffer() += "</Object>";
        }
        w.buffer() += "</Objects>";
    }
    w.buffer() += "</DataPacket>\n";
}

int ExportInto(std::vector<int>& Placed, const QString& TableName, const QString& KeyField, const QVariant& KeyValue)
{
    TableInfo& t = Meta(TableName);
    const bool byKey = !KeyField.isEmpty() && !t.Fields.empty() && t.Fields.front().Name == KeyField;
    // Only this call's new rows count; the rows the recursion adds are not.
    int added = 0;
    Export(Placed, TableName, t, byKey, KeyField, KeyValue, added);
    return added;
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
        s.TypeNames.clear();
        s.Order.clear();
        s.Nodes.assign(1, RowNode{});
        s.Kids.clear();
        s.Trees.clear();
        s.Objects.clear();
        s.LastRowID = 0;
        s.Date = lovir::FormatSettings::current().formatDateTime(lovir::Clock::now());
        s.Created = true;
        s.ParsedValid = false;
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

void ExpectObjects(quint8 Kind, const QVector<int>& Keys)
{
    const auto* k = KindOf(Kind);
    if (!k || Keys.isEmpty()) return;
    const QString key = QString::fromLatin1(k->Key);
    if (k->Lines) Expect(QString::fromLatin1(k->Lines), key, Keys);
    Expect(QString::fromLatin1(k->Header), key, Keys);
}

void ExportObject(quint8 Kind, int Key, const QString& Name)
{
    State& s = S();
    s.ParsedValid = false;
    const auto* k = KindOf(Kind);
    ObjectOut o;
    o.Head = "<Object";
    Attr(o.Head, "Type", QString::number(k ? k->Type : 0));
    Attr(o.Head, "SubType", QString::number(ObjectSubType(Kind)));
    Attr(o.Head, "Name", Name);
    try {
        if (k) {
            const QString key = QString::fromLatin1(k->Key);
            if (!k->Lines || ExportInto(o.Rows, QString::fromLatin1(k->Lines), key, Key) == 0)
                ExportInto(o.Rows, QString::fromLatin1(k->Header), key, Key);
        }
    } catch (...) {
        // What was written before the failure stays in the document.
        s.Objects.push_back(std::move(o));
        throw;
    }
    s.Objects.push_back(std::move(o));
}

void AddTableMetadata(const QString& TableName)
{
    Meta(TableName);
}

int ExportRows(QByteArray& Parent, const QString& TableName, const QString& KeyField, const QVariant& KeyValue)
{
    std::vector<int> placed;
    auto writeTrees = [&] {
        XmlStreamWriter w;
        WriteTrees(w, placed);
        Parent.append(w.buffer().data(), qsizetype(w.buffer().size()));
    };
    int added = 0;
    try {
        added = ExportInto(placed, TableName, KeyField, KeyValue);
    } catch (...) {
        writeTrees();
        throw;
    }
    writeTrees();
    return added;
}

bool SaveExportDocument(const QString& FileName)
{
    EndTransaction();
    // Written as it is made: the objects' trees never stand in memory whole.
    lovir::AtomicFileWriter file(lovir::ResolvePath(FileName));
    bool ok = file.open();
    if (ok) {
        XmlStreamWriter w(&file);
        Serialize(w);
        ok = w.finish() && file.commit();
    }
    if (ok) return true;
    const QString text = QStringLiteral("Ошибка сохранения файла экспорта!\r") + file.errorString();
    if (EventLog) EventLog->ToLog(94, text);
    return false;
}

const XmlDocument& ExportDocument()
{
    State& s = S();
    if (!s.ParsedValid) {
        s.Parsed = XmlDocument();
        if (s.Created) {
            XmlStreamWriter w;
            Serialize(w);
            s.Parsed.loadBytes(QByteArray(w.buffer().data(), qsizetype(w.buffer().size())));
        }
        s.ParsedValid = true;
    }
    return s.Parsed;
}

QStringList ExportedTables()
{
    return QStringList(S().Order.begin(), S().Order.end());
}

int ExportedObjectCount()
{
    return int(S().Objects.size());
}

} // namespace dataexport
