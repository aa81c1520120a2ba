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
#include "platform/sys/Win1251.h"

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

// The file is written as it grows, in windows-1251 bytes: the rows of each table, and every
// reference tree once, so a row met again costs a copy of its bytes, not a query or a tree.
struct TableInfo {
    QByteArray Meta;                      // the table's "Metadata" element
    QByteArray Rows;                      // its data rows
    std::vector<FieldInfo> Fields;
    QHash<QString, QString> References;   // local column -> referenced table
    QHash<QString, int> RowIDs;           // first column's text -> RowID
    QSet<int> Secret;                     // columns written empty
};

struct State {
    ::Database* Db = nullptr;
    QString Date;
    int LastRowID = 0;
    std::map<QString, TableInfo> TablesMet;
    std::vector<QString> Order;               // tables in the order met
    QHash<int, std::vector<int>> Refs;        // RowID -> the RowIDs it refers to, in column order
    QHash<int, QByteArray> Subtree;           // RowID -> its reference tree, when it holds no cut
    QSet<int> Path;                           // rows on the current path of references
    int Cuts = 0;                             // rows met again on their own path so far
    QByteArray Objects;
    int ObjectCount = 0;
    bool Created = false;
    std::unique_ptr<Transaction> Tr;
    std::map<QString, std::unique_ptr<Query>> Statements;   // prepared once per table and key
    XmlDocument Parsed;                                     // ExportDocument(), made on demand
    bool ParsedValid = false;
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

// Text escaped for XML, in windows-1251; a character the code page lacks becomes a reference.
void AppendText(QByteArray& out, const QString& text)
{
    bool plain = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80 || c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('"')) {
            plain = false;
            break;
        }
    if (plain) {
        out.append(text.toLatin1());
        return;
    }
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); continue;
        case '<': escaped += QLatin1String("&lt;"); continue;
        case '>': escaped += QLatin1String("&gt;"); continue;
        case '"': escaped += QLatin1String("&quot;"); continue;
        default: break;
        }
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        }
        if (cp >= 0x80 && !lovir::Win1251Has(cp))
            escaped += QStringLiteral("&#%1;").arg(quint32(cp));
        else if (cp > 0xFFFF)
            escaped += QString::fromUcs4(&cp, 1);
        else
            escaped += QChar(char16_t(cp));
    }
    out.append(lovir::ToWin1251(escaped));
}

void OpenRow(QByteArray& out, int id)
{
    out.append("<Row RowID=\"");
    out.append(QByteArray::number(id));
    out.append("\">");
}

void Attr(QByteArray& out, const char* name, const QString& value)
{
    out.append(' ');
    out.append(name);
    out.append("=\"");
    AppendText(out, value);
    out.append('"');
}

TableInfo& Meta(const QString& TableName)
{
    State& s = S();
    auto it = s.TablesMet.find(TableName);
    if (it != s.TablesMet.end()) return it->second;
    s.ParsedValid = false;
    TableInfo t;
    QByteArray& m = t.Meta;
    m.append("<Metadata><Fields>");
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
    }
    m.append("</Fields><Constraints><PrimaryKey");
    Attr(m, "Field", t.Fields.empty() ? QString() : t.Fields.front().Name);
    m.append("/>");
    QByteArray fks;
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
            fks.append("<ForeignKey");
            Attr(fks, "Field", field);
            Attr(fks, "FKTable", table);
            Attr(fks, "FKField", field);
            fks.append("/>");
            if (!t.References.contains(field)) t.References.insert(field, table);
        }
    }
    if (fks.isEmpty())
        m.append("<ForeignKeys/>");
    else
        m.append("<ForeignKeys>" + fks + "</ForeignKeys>");
    m.append("</Constraints></Metadata>");
    s.Order.push_back(TableName);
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

// Appends the reference tree of a row already in the file: a row on the current path is
// referenced and not followed; a tree that met no such row is kept and copied next time.
void AppendKnown(QByteArray& Parent, int RowID)
{
    State& s = S();
    if (s.Path.contains(RowID)) {
        ++s.Cuts;
        Parent.append("<Row RowID=\"" + QByteArray::number(RowID) + "\"/>");
        return;
    }
    const auto cached = s.Subtree.constFind(RowID);
    if (cached != s.Subtree.constEnd()) {
        Parent.append(*cached);
        return;
    }
    const int cutsBefore = s.Cuts;
    QByteArray sub;
    OpenRow(sub, RowID);
    s.Path.insert(RowID);
    const auto refs = s.Refs.value(RowID);
    for (int child : refs) AppendKnown(sub, child);
    s.Path.remove(RowID);
    sub.append("</Row>");
    if (s.Cuts == cutsBefore) s.Subtree.insert(RowID, sub);
    Parent.append(sub);
}

// Exports the rows under Parent and answers their RowIDs; counts the new ones.
std::vector<int> Export(QByteArray& Parent, const QString& TableName, const QString& KeyField, const QVariant& KeyValue,
                        int& NewRows)
{
    State& s = S();
    s.ParsedValid = false;
    TableInfo* t = &Meta(TableName);
    // A reference to a key already in the file: its tree comes from memory, not from a query.
    if (!KeyField.isEmpty() && !t->Fields.empty() && t->Fields.front().Name == KeyField) {
        const auto known = t->RowIDs.constFind(ExportValueText(KeyValue));
        if (known != t->RowIDs.constEnd()) {
            const int id = *known;
            AppendKnown(Parent, id);
            return {id};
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
    std::vector<QByteArray> names;
    for (const DbField& f : fields) names.push_back(f.name.toLatin1());
    if (t->Secret.isEmpty())
        for (int i = 0; i < fields.size(); ++i)
            if (IsSecret(TableName, fields[i].name)) t->Secret.insert(i);

    std::vector<int> placed;
    for (const QVector<QVariant>& row : rows) {
        const QString first = row.isEmpty() ? QString() : ExportValueText(row[0]);
        const auto found = t->RowIDs.constFind(first);
        if (found != t->RowIDs.constEnd()) {
            const int id = *found;
            AppendKnown(Parent, id);
            placed.push_back(id);
            continue;
        }
        const int id = ++s.LastRowID;
        t->RowIDs.insert(first, id);
        ++NewRows;
        placed.push_back(id);
        QByteArray& data = t->Rows;
        OpenRow(data, id);
        for (int c = 0; c < fields.size(); ++c) {
            const QString text = t->Secret.contains(c) ? QString() : ExportValueText(row[c]);
            data.append('<');
            data.append(names[c]);
            if (text.isEmpty()) {
                data.append("/>");
                continue;
            }
            data.append('>');
            AppendText(data, text);
            data.append("</");
            data.append(names[c]);
            data.append('>');
        }
        data.append("</Row>");

        const int cutsBefore = s.Cuts;
        QByteArray sub;
        OpenRow(sub, id);
        s.Path.insert(id);
        std::vector<int> children;
        for (int c = 0; c < fields.size(); ++c) {
            const auto refTable = t->References.constFind(fields[c].name);
            // A null reference points nowhere: written empty, not followed.
            if (refTable == t->References.constEnd() || !row[c].isValid()) continue;
            int childNew = 0;
            const QString target = *refTable;
            const std::vector<int> got = Export(sub, target, fields[c].name, row[c], childNew);
            children.insert(children.end(), got.begin(), got.end());
        }
        s.Path.remove(id);
        sub.append("</Row>");
        s.Refs.insert(id, children);
        if (s.Cuts == cutsBefore) s.Subtree.insert(id, sub);
        Parent.append(sub);
    }
    return placed;
}

QByteArray Serialize()
{
    State& s = S();
    QByteArray out;
    qsizetype size = s.Objects.size() + 1024;
    for (const auto& [name, t] : s.TablesMet) size += t.Meta.size() + t.Rows.size() + 2 * name.size() + 32;
    out.reserve(size);
    out.append("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<DataPacket Version=\"1.7\"");
    Attr(out, "Date", s.Date);
    out.append('>');
    if (s.Order.empty()) {
        out.append("<Tables/>");
    } else {
        out.append("<Tables>");
        for (const QString& name : s.Order) {
            const TableInfo& t = s.TablesMet.at(name);
            const QByteArray tag = name.toLatin1();
            out.append('<' + tag + '>');
            out.append(t.Meta);
            if (t.Rows.isEmpty())
                out.append("<Rows/>");
            else
                out.append("<Rows>" + t.Rows + "</Rows>");
            out.append("</" + tag + '>');
        }
        out.append("</Tables>");
    }
    if (s.Objects.isEmpty())
        out.append("<Objects/>");
    else
        out.append("<Objects>" + s.Objects + "</Objects>");
    out.append("</DataPacket>\n");
    return out;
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
        s.Order.clear();
        s.Refs.clear();
        s.Subtree.clear();
        s.Path.clear();
        s.Cuts = 0;
        s.Objects.clear();
        s.ObjectCount = 0;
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

void ExportObject(quint8 Kind, int Key, const QString& Name)
{
    State& s = S();
    s.ParsedValid = false;
    const auto* k = KindOf(Kind);
    QByteArray refs;
    try {
        if (k) {
            const QString key = QString::fromLatin1(k->Key);
            if (!k->Lines || ExportRows(refs, QString::fromLatin1(k->Lines), key, Key) == 0)
                ExportRows(refs, QString::fromLatin1(k->Header), key, Key);
        }
    } catch (...) {
        // What was written before the failure stays in the document.
        ++s.ObjectCount;
        s.Objects.append("<Object");
        Attr(s.Objects, "Type", QString::number(k ? k->Type : 0));
        Attr(s.Objects, "SubType", QString::number(ObjectSubType(Kind)));
        Attr(s.Objects, "Name", Name);
        s.Objects.append(refs.isEmpty() ? QByteArray("/>") : '>' + refs + "</Object>");
        throw;
    }
    ++s.ObjectCount;
    s.Objects.append("<Object");
    Attr(s.Objects, "Type", QString::number(k ? k->Type : 0));
    Attr(s.Objects, "SubType", QString::number(ObjectSubType(Kind)));
    Attr(s.Objects, "Name", Name);
    s.Objects.append(refs.isEmpty() ? QByteArray("/>") : '>' + refs + "</Object>");
}

void AddTableMetadata(const QString& TableName)
{
    Meta(TableName);
}

int ExportRows(QByteArray& Parent, const QString& TableName, const QString& KeyField, const QVariant& KeyValue)
{
    // Only this call's new rows count; the rows the recursion adds are not.
    int added = 0;
    Export(Parent, TableName, KeyField, KeyValue, added);
    return added;
}

bool SaveExportDocument(const QString& FileName)
{
    EndTransaction();
    QString error;
    if (lovir::WriteFileAtomically(lovir::ResolvePath(FileName), Serialize(), &error)) return true;
    const QString text = QStringLiteral("Ошибка сохранения файла экспорта!\r") + error;
    if (EventLog) EventLog->ToLog(94, text);
    return false;
}

const XmlDocument& ExportDocument()
{
    State& s = S();
    if (!s.ParsedValid) {
        s.Parsed = XmlDocument();
        if (s.Created) s.Parsed.loadBytes(Serialize());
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
    return S().ObjectCount;
}

} // namespace dataexport
