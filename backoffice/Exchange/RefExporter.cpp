/*
 * Builds an XML tree of goods prices and units together with the reference rows their columns lead
 * to, then saves it to disk. Export checks the choices, Begin empties the tree, ExportItems lists
 * the keys, and ExportObject writes one row, calling itself first for the rows it links to. The
 * tree doubles as the memory of what is already written, so Begin has to come before the first
 * object. The queries share the exporter's own transaction, which Export ends before it saves.
 */
#include "backoffice/Exchange/RefExporter.h"

#include "core/EventLogUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Currency.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QTime>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

QString quotedRef(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool toExportLog(quint8 category, const QString& text)
{
    return EventLog ? EventLog->ToLog(category, text) : true;
}

// A column value as the import reads it back: '.' decimals, day-first dates.
QString valueText(const QVariant& v, const DbField& field)
{
    if (v.metaType() == QMetaType::fromType<lovir::Currency>()) {
        // A scale of -1 to -4 gives that many decimals, so -2 writes two; a scale outside that
        // range falls back to four.
        const int decimals = field.scale < 0 && field.scale >= -4 ? -field.scale : 4;
        return v.value<lovir::Currency>().toPlainString(decimals);
    }
    if (v.metaType() == QMetaType::fromType<DbNumeric>()) return v.value<DbNumeric>().toString();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::QDate: return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime: return v.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default: return v.toString();
    }
}

} // namespace

TRefExporter::TRefExporter(Database* Db)
    : m_trn(std::make_unique<Transaction>(Db, TransactionParams::readCommittedWrite()))
{
}

TRefExporter::~TRefExporter() = default;

const QHash<QString, QString>& TRefExporter::ObjectLinks()
{
    static const QHash<QString, QString> links = {
        {QStringLiteral("ItemID"), QStringLiteral("dcItems")},   {QStringLiteral("ItemsGrpID"), QStringLiteral("dcItemsGrps")},
        {QStringLiteral("PriceID"), QStringLiteral("dcPrices")}, {QStringLiteral("NdsID"), QStringLiteral("dcNds")},
        {QStringLiteral("UnitID"), QStringLiteral("dcUnits")},
    };
    return links;
}

void TRefExporter::Begin()
{
    ExportXml = XmlDocument::create(QStringLiteral("content"));
    XmlDocument::appendChild(ExportXml.root(), QStringLiteral("documents"));
    ErrorCount = 0;
}

// Works depth first. An empty ExtCode tells the calling level to give up its own row. The linked
// tables must not lead back to each other: a row enters the tree after its links are done, so a
// circle would never end.
void TRefExporter::ExportObject(const QString& Table, const QString& KeyField, QString& ExtCode, qint32 KeyValue)
{
    ExtCode.clear();
    // Table and key come from the fixed link table above, never from outside.
    Query q(m_trn.get(), QStringLiteral("select * from %1 where %2 = ?").arg(quotedRef(Table), quotedRef(KeyField)));
    q.setParam(0, KeyValue);
    q.execute();
    // A key without a row ends quietly: nothing is logged or counted, yet the row that links here
    // is dropped too.
    if (!q.next()) return;
    XmlElement section = XmlDocument::ensureChild(XmlDocument::ensureChild(ExportXml.root(), QStringLiteral("objects")), Table);
    // Rows of these two tables are written without a code: no code check, no search for
    // duplicates, and ExtCode stays empty even when the row is written.
    const bool dependent = Table == QLatin1String("dcItemPrices") || Table == QLatin1String("dcItemUnits");
    QString code;
    if (!dependent) {
        code = q.isNull(QStringLiteral("ExtCode")) ? QString() : q.value(QStringLiteral("ExtCode")).toString();
        if (code.isEmpty()) {
            const QString name = q.fieldIndex(QStringLiteral("Name")) >= 0 ? q.value(QStringLiteral("Name")).toString() : QString();
            toExportLog(141, QStringLiteral("Ошибка экспорта элемента таблицы ") + Table + QStringLiteral("\r") + QStringLiteral(" <") + name
                           + QStringLiteral("> ") + QStringLiteral("\r") + QStringLiteral("Нет внешнего кода"));
            // A refused object leaves no element behind, so another row that leads to it counts it
            // again: three prices of one item without a code can add 3.
            ++ErrorCount;
            return;
        }
        // Several prices and units can share an item; a code already in the section is handed back
        // without a second element.
        for (XmlElement o = section.firstChildElement(); !o.isNull(); o = o.nextSiblingElement())
            if (XmlDocument::childText(o, QStringLiteral("ExtCode")) == code) {
                ExtCode = code;
                return;
            }
    }
    if (Table == QLatin1String("dcPrices")) {
        ExtCode = code;   // price categories travel by their code alone
        return;
    }
    // The object's children, collected first: a link that cannot be written drops the object.
    struct Child {
        bool link;
        QString name;
        QString text;
    };
    QList<Child> children;
    // The row is read before following links: the linked objects run queries of their own.
    const QVector<DbField> fields = q.fields();
    const QVector<QVariant> row = q.row();
    q.close();
    for (int i = 0; i < fields.size(); ++i) {
        const QString name = fields.at(i).name;
        // the key and the local-only columns stay home; so do NULLs, which the import leaves to the column's default
        if (name == KeyField || name == QLatin1String("NpID") || name == QLatin1String("Hash") || name == QLatin1String("ParentID"))
            continue;
        const QVariant& v = row.at(i);
        if (!v.isValid() || v.isNull()) continue;
        // The table's own key was skipped above, so a dcItems row does not follow its ItemID to
        // itself.
        const auto link = ObjectLinks().constFind(name);
        if (link != ObjectLinks().constEnd()) {
            const qint32 key = v.toInt();
            if (key == 0) {   // "no reference": a plain 0, not an object
                children << Child{false, name, QStringLiteral("0")};
                continue;
            }
            QString linked;
            // The column name serves as the key column of the linked table as well, so an entry of
            // ObjectLinks needs the same name on both sides: an ItemID of 57 looks for the dcItems
            // row whose ItemID is 57.
            ExportObject(*link, name, linked, key);
            if (linked.isEmpty()) return;
            children << Child{true, name, linked};
        } else {
            children << Child{false, name, valueText(v, fields.at(i))};
        }
    }
    XmlElement obj = XmlDocument::appendChild(section, QStringLiteral("obj"));
    for (const Child& c : children) {
        if (c.link) {
            XmlElement l = XmlDocument::appendChild(obj, QStringLiteral("objLink"));
            // The link carries the external code, not the local key: ItemID 57 with code A12
            // becomes field ItemID and text A12.
            l.setAttribute(QStringLiteral("field"), c.name);
            XmlDocument::setText(l, c.text);
        } else {
            XmlDocument::setChildText(obj, c.name, c.text);
        }
    }
    ExtCode = code;
}

void TRefExporter::ExportItems()
{
    // The keys are gathered into a list first, so this query is gone before ExportObject starts
    // its own in the same transaction.
    auto keys = [this](const QString& sql) {
        QList<qint32> list;
        Query q(m_trn.get(), sql);
        q.execute();
        while (q.next()) list << q.value(0).toInt();
        return list;
    };
    // Rows with a zero reference are left out, and so are those with NULL, since comparing NULL
    // with 0 is not true in SQL.
    const QList<qint32> prices =
        keys(QStringLiteral("select \"ItemPriceID\" from \"dcItemPrices\" where (\"ItemID\" <> 0) and (\"PriceID\" <> 0)"));
    QString code;
    for (qint32 id : prices) ExportObject(QStringLiteral("dcItemPrices"), QStringLiteral("ItemPriceID"), code, id);
    const QList<qint32> units =
        keys(QStringLiteral("select \"ItemUnitID\" from \"dcItemUnits\" where (\"ItemID\" <> 0) and (\"UnitID\" <> 0)"));
    for (qint32 id : units) ExportObject(QStringLiteral("dcItemUnits"), QStringLiteral("ItemUnitID"), code, id);
}

QString TRefExporter::Export(const QString& Folder, bool Items, bool Partners, bool InBills, bool OutBills, bool MoveItems)
{
    if (Folder.isEmpty()) {
        toExportLog(94, QStringLiteral("Не задан каталог для экспорта документов!\r"));
        return QString();
    }
    if (!Items && !Partners && !InBills && !OutBills && !MoveItems) {
        toExportLog(94, QStringLiteral("Не выбраны объекты экспорта!\r"));
        return QString();
    }
    QString fileName;
    try {
        Begin();
        if (Items) ExportItems();
        // partners and documents are offered on the window but not exported
        if (m_trn->inTransaction()) m_trn->commit();
        // Folder is joined as it stands, so it must end with its separator. An export on 5 March
        // 2024 at 14:07:09 gives Doc240305140709.xml.
        fileName = Folder + QStringLiteral("Doc") + lovir::Clock::now().toString(QStringLiteral("yyMMddhhmmss"))
                   + QStringLiteral(".xml");
        // The transaction is over by now, so a failed write needs no rollback; a catch of its own
        // lets the journal tell it from a failure to build.
        try {
            ExportXml.saveFile(fileName);
        } catch (const std::exception& e) {
            toExportLog(94, QStringLiteral("Ошибка записи файла экспорта.\r") + QString::fromUtf8(e.what()));
            return QString();
        }
        toExportLog(140, QStringLiteral("Создан файл экспорта:\r") + fileName + QStringLiteral("\r") + QStringLiteral("\r")
                       + QStringLiteral("Ошибок экспорта: ") + QString::number(ErrorCount));
        return fileName;
    } catch (const std::exception& e) {
        if (m_trn->inTransaction()) m_trn->rollback();
        toExportLog(94, QStringLiteral("Ошибка формирования файла экспорта.\r") + QString::fromUtf8(e.what()));
    }
    return QString();
}
