#include "platform/xml/DataPacket.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/Win1251.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace lovir {

namespace {

const QString kDate = QStringLiteral("yyyy-MM-dd");
const QString kTime = QStringLiteral("hh:mm:ss:zzz");
const QString kDateTime = kDate + QLatin1Char(' ') + kTime;

// The texts the reader searches for; a value holding one would end its element early.
const char* const kTags[] = {"]]>", "<![cdata[", "<field", "</field>", "<row>", "</row>",
                             "<recorddata", "</recorddata>", "<datapacket", "</datapacket>"};

QString CurrencyText(Currency v)
{
    QString s = v.toPlainString(4);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

[[noreturn]] void BadValue(const QString& text, const DataPacketTable::Field& f)
{
    throw DataPacketError(QStringLiteral("'%1' is not a valid value for field '%2'").arg(text, f.name));
}

QVariant Converted(const DataPacketTable::Field& f, const QVariant& v)
{
    using T = DataPacketTable::FieldType;
    if (!v.isValid() || v.isNull()) return QVariant();
    bool ok = true;
    switch (f.type) {
    case T::String: {
        const QString s = v.toString();
        if (f.size > 0 && s.size() > f.size)
            throw DataPacketError(QStringLiteral("Text longer than %1 characters for field '%2'").arg(f.size).arg(f.name));
        return s;
    }
    case T::Integer: {
        const qint64 n = v.toLongLong(&ok);
        if (!ok) BadValue(v.toString(), f);
        return n;
    }
    case T::Currency: {
        if (v.canConvert<Currency>() && v.metaType() == QMetaType::fromType<Currency>()) return v;
        if (v.metaType().id() == QMetaType::QString) {
            const Currency c = Currency::fromString(v.toString(), &ok);
            if (!ok) BadValue(v.toString(), f);
            return QVariant::fromValue(c);
        }
        const qint64 n = v.toLongLong(&ok);
        if (!ok || v.metaType().id() == QMetaType::Double) BadValue(v.toString(), f);
        return QVariant::fromValue(Currency::fromInt(n));
    }
    case T::Float: {
        const double d = v.toDouble(&ok);
        if (!ok) BadValue(v.toString(), f);
        return d;
    }
    case T::Boolean:
        if (v.metaType().id() == QMetaType::Bool) return v;
        BadValue(v.toString(), f);
    case T::Date:
        if (v.metaType().id() == QMetaType::QDate && v.toDate().isValid()) return v;
        BadValue(v.toString(), f);
    case T::Time:
        if (v.metaType().id() == QMetaType::QTime && v.toTime().isValid()) return v;
        BadValue(v.toString(), f);
    case T::DateTime:
        if (v.metaType().id() == QMetaType::QDateTime && v.toDateTime().isValid()) return v;
        BadValue(v.toString(), f);
    }
    return QVariant();
}

QString Attr(const QString& name, const QString& value)
{
    return name + QStringLiteral("=\"") + value + QLatin1Char('"');
}

// Text a reader gets back unchanged, else why not.
QString Unreadable(const QString& text, bool inAttribute)
{
    for (QChar c : text)
        if (!Win1251Has(c.unicode())) return QStringLiteral("the character '%1' has no windows-1251 code").arg(c);
    if (inAttribute && text.contains(QLatin1Char('"'))) return QStringLiteral("it holds a double quote");
    const QString lower = text.toLower();
    for (const char* tag : kTags)
        if (lower.contains(QLatin1String(tag))) return QStringLiteral("it holds \"%1\"").arg(QLatin1String(tag));
    if (inAttribute && (text.contains(QLatin1Char('>')) || text.contains(QLatin1Char('<'))))
        return QStringLiteral("it holds an angle bracket");
    return QString();
}

} // namespace

// ---- SeekInXmlFile ----

SeekInXmlFile::SeekInXmlFile() = default;
SeekInXmlFile::~SeekInXmlFile() { clear(); }

const std::array<unsigned char, 256>& SeekInXmlFile::lowerCaseTable()
{
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const QByteArray lower = ToWin1251(FromWin1251(QByteArray(1, char(c))).toLower());
            // A character whose small letter has no code of its own keeps its byte.
            t[c] = lower.size() == 1 && lower != "?" ? static_cast<unsigned char>(lower[0]) : static_cast<unsigned char>(c);
        }
        return t;
    }();
    return table;
}

void SeekInXmlFile::clear()
{
    if (m_file) {
        if (m_view) m_file->unmap(const_cast<uchar*>(m_view));
        m_file->close();
        m_file.reset();
    }
    m_view = nullptr;
    m_size = 0;
    m_fileName.clear();
    m_pos = m_end = 0;
    m_pattern.clear();
    m_skip.fill(0);
    m_shift = 0;
    m_found = false;
}

void SeekInXmlFile::setFileName(const QString& path)
{
    clear();
    if (path.isEmpty()) throw DataPacketError(QStringLiteral("No FileName Given..."));
    if (!QFileInfo(path).isFile()) throw DataPacketError(path + QStringLiteral("\rDoes NOT Exist..."));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) throw DataPacketError(path + QStringLiteral("\rCould NOT be Opened For Reading..."));
    const qint64 size = file->size();
    uchar* view = size > 0 ? file->map(0, size) : nullptr;
    if (!view) throw DataPacketError(QStringLiteral("MapFile Could not be opened."));
    m_file = std::move(file);
    m_view = view;
    m_size = size;
    m_fileName = path;
}

qint64 SeekInXmlFile::search(const QByteArray& pattern, qint64 startPos, qint64 endPos)
{
    m_found = false;
    if (!m_view) throw DataPacketError(QStringLiteral("Nothing to search in..."));
    if (pattern.isEmpty()) throw DataPacketError(QStringLiteral("Nothing to search For..."));
    if (startPos < 0) startPos = 0;
    if (endPos > m_size) endPos = m_size;
    if (startPos >= endPos) throw DataPacketError(QStringLiteral("Begin position can not exceed End position"));
    m_pattern = pattern;
    m_pos = startPos;
    m_end = endPos;
    const qint64 len = pattern.size();
    if (endPos - startPos < len) {
        m_pos = m_end;
        return -1;
    }
    m_skip.fill(len);
    for (qint64 i = 0; i < len - 1; ++i) m_skip[fold(uchar(pattern[i]))] = len - 1 - i;
    const unsigned char last = fold(uchar(pattern[len - 1]));
    m_shift = m_skip[last];
    m_skip[last] = 0;
    return searchNext();
}

qint64 SeekInXmlFile::searchNext()
{
    m_found = false;
    const qint64 len = m_pattern.size();
    if (!m_view || len == 0) return -1;
    m_pos += len - 1;
    while (m_pos < m_end) {
        const qint64 skip = m_skip[fold(m_view[m_pos])];
        if (skip != 0) {
            m_pos += skip;
            continue;
        }
        const qint64 first = m_pos - len + 1;
        qint64 i = 0;
        while (i < len - 1 && fold(m_view[first + i]) == fold(uchar(m_pattern[i]))) ++i;
        if (i == len - 1) {
            m_found = true;
            m_pos += 1;
            return first;
        }
        m_pos += m_shift;
    }
    return -1;
}

QByteArray SeekInXmlFile::copy(qint64 from, qint64 to) const
{
    if (!m_view || to < from) return QByteArray();
    from = qMax<qint64>(from, 0);
    to = qMin(to, m_size - 1);
    if (to < from) return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(m_view + from), int(to - from + 1));
}

// ---- DataPacketTable ----

void DataPacketTable::addField(const QString& name, FieldType type, int size, const QVariant& defaultValue)
{
    static const QRegularExpression word(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!word.match(name).hasMatch()) throw DataPacketError(QStringLiteral("Field name '%1' cannot be written").arg(name));
    if (fieldIndex(name) >= 0) throw DataPacketError(QStringLiteral("Field '%1' already exists").arg(name));
    Field f{name, type, size, QVariant()};
    f.defaultValue = Converted(f, defaultValue);
    m_fields << f;
    for (auto& row : m_rows) row << f.defaultValue;
}

int DataPacketTable::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int DataPacketTable::checkedField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0) throw DataPacketError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

int DataPacketTable::appendRow()
{
    QVector<QVariant> row;
    for (const Field& f : m_fields) row << f.defaultValue;
    m_rows << row;
    return int(m_rows.size()) - 1;
}

void DataPacketTable::removeRow(int row)
{
    m_rows.removeAt(row);
}

void DataPacketTable::setValue(int row, int field, const QVariant& value)
{
    m_rows[row][field] = Converted(m_fields.at(field), value);
}

int DataPacketTable::find(const QString& name, const QVariant& value) const
{
    const int f = checkedField(name);
    const QVariant v = Converted(m_fields.at(f), value);
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).at(f) == v) return r;
    return -1;
}

QString DataPacketTable::text(int row, int field) const
{
    const QVariant v = value(row, field);
    if (!v.isValid()) return QString();
    switch (m_fields.at(field).type) {
    case FieldType::String: return v.toString();
    case FieldType::Integer: return QString::number(v.toLongLong());
    case FieldType::Currency: return CurrencyText(v.value<Currency>());
    case FieldType::Float: return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date: return v.toDate().toString(kDate);
    case FieldType::Time: return v.toTime().toString(kTime);
    case FieldType::DateTime: return v.toDateTime().toString(kDateTime);
    }
    return QString();
}

void DataPacketTable::setText(int row, int field, const QString& text)
{
    const Field& f = m_fields.at(field);
    QVariant v;
    switch (f.type) {
    case FieldType::String: v = text; break;
    case FieldType::Integer:
    case FieldType::Float: v = text.trimmed(); break;
    case FieldType::Currency: {
        bool ok = false;
        const Currency c = Currency::fromString(text.trimmed(), &ok);
        if (!ok || text.contains(QLatin1Char(','))) BadValue(text, f);
        v = QVariant::fromValue(c);
        break;
    }
    case FieldType::Boolean:
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) v = true;
        else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) v = false;
        else BadValue(text, f);
        break;
    case FieldType::Date: v = QDate::fromString(text, kDate); break;
    case FieldType::Time: v = QTime::fromString(text, kTime); break;
    case FieldType::DateTime: v = QDateTime::fromString(text, kDateTime); break;
    }
    if (f.type == FieldType::Integer || f.type == FieldType::Float) {
        bool ok = false;
        if (f.type == FieldType::Integer) v = v.toString().toLongLong(&ok);
        else v = v.toString().toDouble(&ok);
        if (!ok) BadValue(text, f);
    }
    setValue(row, field, v);
}

// ---- DataPacket ----

QByteArray DataPacket::toBytes(const DataPacketTable& table) const
{
    if (const QString why = Unreadable(m_options, true); !why.isEmpty())
        throw DataPacketError(QStringLiteral("Options cannot be written: ") + why);
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
    lines << QStringLiteral("<datapacket ") + Attr(QStringLiteral("version"), QString::asprintf("%3.3f", double(FileVersion)))
                 + QLatin1Char(' ') + Attr(QStringLiteral("Options"), m_options) + QLatin1Char('>');
    lines << QStringLiteral("<recorddata ") + Attr(QStringLiteral("count"), QString::number(table.rowCount())) + QLatin1Char('>');
    for (int r = 0; r < table.rowCount(); ++r) {
        lines << QStringLiteral("<row>");
        for (int f = 0; f < table.fieldCount(); ++f) {
            const auto& field = table.field(f);
            const QString name = Attr(QStringLiteral("name"), field.name);
            if (!table.value(r, f).isValid()) {
                lines << QStringLiteral("<field ") + name + QStringLiteral(" size=\"-1\"/>");
                continue;
            }
            const QString text = table.text(r, f);
            if (const QString why = Unreadable(text, !DataPacketTable::isTextual(field.type)); !why.isEmpty())
                throw DataPacketError(QStringLiteral("The value of field '%1' in row %2 cannot be written: %3")
                                          .arg(field.name).arg(r + 1).arg(why));
            if (!DataPacketTable::isTextual(field.type)) {
                lines << QStringLiteral("<field ") + name + QLatin1Char(' ') + Attr(QStringLiteral("value"), text) + QStringLiteral("/>");
                continue;
            }
            lines << QStringLiteral("<field ") + name + QLatin1Char(' ') + Attr(QStringLiteral("size"), QString::number(text.size()))
                         + QLatin1Char('>');
            if (!text.isEmpty()) lines << QStringLiteral("<![CDATA[") + text + QStringLiteral("]]>");
            lines << QStringLiteral("</field>");
        }
        lines << QStringLiteral("</row>");
    }
    lines << QStringLiteral("</recorddata>") << QStringLiteral("</datapacket>");
    return ToWin1251(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void DataPacket::saveToFile(const DataPacketTable& table, const QString& path) const
{
    const QByteArray bytes = toBytes(table);
    QString error;
    if (!WriteFileAtomically(path, bytes, &error)) throw DataPacketError(error);
}

namespace {

// Attributes of a tag's text: a blank, the name up to "=", the value between two double quotes.
QList<QPair<QString, QString>> Attributes(const QString& tag)
{
    QList<QPair<QString, QString>> out;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype blank = tag.indexOf(QLatin1Char(' '), pos);
        if (blank < 0) break;
        const qsizetype eq = tag.indexOf(QLatin1Char('='), blank);
        if (eq < 0) break;
        const qsizetype q1 = tag.indexOf(QLatin1Char('"'), eq);
        if (q1 < 0) break;
        const qsizetype q2 = tag.indexOf(QLatin1Char('"'), q1 + 1);
        if (q2 < 0) break;
        out.append({tag.mid(blank + 1, eq - blank - 1).trimmed(), tag.mid(q1 + 1, q2 - q1 - 1)});
        if (out.size() > 256) break;
        pos = q2 + 1;
    }
    return out;
}

QString AttrValue(const QList<QPair<QString, QString>>& attrs, const char* name, bool* present = nullptr)
{
    for (const auto& a : attrs)
        if (a.first.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            if (present) *present = true;
            return a.second;
        }
    if (present) *present = false;
    return QString();
}

} // namespace

void DataPacket::loadFromFile(DataPacketTable& table, const QString& path)
{
    if (!QFileInfo(path).isFile()) throw DataPacketError(QStringLiteral("Файл не существует"));
    SeekInXmlFile seek;
    seek.setFileName(path);
    // A search that raises (an empty range) counts as not found.
    auto find = [&seek](const char* text, qint64 from, qint64 to) -> qint64 {
        try {
            return seek.search(QByteArray(text), from, to);
        } catch (const DataPacketError&) {
            return -1;
        }
    };
    auto attributes = [&seek](qint64 from, qint64 to) { return Attributes(FromWin1251(seek.copy(from, to))); };

    const qint64 size = seek.size();
    const qint64 dp = find("<datapacket", 0, size);
    const qint64 dpEnd = dp < 0 ? -1 : find("</datapacket>", dp, size);
    if (dp < 0 || dpEnd < 0) throw DataPacketError(QStringLiteral("No datapacket found"));
    const qint64 dpTag = find(">", dp, dpEnd);
    if (dpTag < 0) throw DataPacketError(QStringLiteral("No datapacket found"));
    const auto dpAttrs = attributes(dp, dpTag - 1);
    bool has = false;
    const QString version = AttrValue(dpAttrs, "version", &has);
    m_packetVersion = FileVersion;
    if (has) {
        bool ok = false;
        m_packetVersion = version.trimmed().toFloat(&ok);
        if (!ok) throw DataPacketError(QStringLiteral("'%1' is not a valid version").arg(version));
    }
    m_options = AttrValue(dpAttrs, "Options");
    if (m_packetVersion > FileVersion) throw DataPacketError(QStringLiteral("Несовлестимая версия пакета"));

    const qint64 rd = find("<recorddata", dpTag, dpEnd);
    const qint64 rdEnd = rd < 0 ? -1 : find("</recorddata>", rd, dpEnd);
    if (rd < 0 || rdEnd < 0) return;
    const qint64 rdTag = find(">", rd, rdEnd);
    if (rdTag < 0) return;
    const qint64 count = AttrValue(attributes(rd, rdTag - 1), "count").toLongLong();

    qint64 rows = 0;
    qint64 pos = rdTag + 1;
    for (;;) {
        const qint64 row = find("<row>", pos, rdEnd);
        const qint64 rowEnd = row < 0 ? -1 : find("</row>", row, rdEnd);
        if (row < 0 || rowEnd < 0) break;
        // Posted only whole: a fault inside a row leaves no half row behind.
        DataPacketTable one;
        for (int f = 0; f < table.fieldCount(); ++f) {
            const auto& field = table.field(f);
            one.addField(field.name, field.type, field.size, field.defaultValue);
        }
        one.appendRow();
        qint64 fpos = row + 5;
        for (;;) {
            const qint64 fs = find("<field", fpos, rowEnd);
            if (fs < 0) break;
            const qint64 ft = find(">", fs, rowEnd);
            if (ft < 0) break;
            const auto attrs = attributes(fs, ft - 1);
            if (attrs.size() != 2) throw DataPacketError(QStringLiteral("Insufficient number of parameters"));
            const QString name = AttrValue(attrs, "name", &has);
            if (!has) throw DataPacketError(QStringLiteral("Unexpected parameter(s)"));
            bool isValue = false, isSize = false;
            const QString value = AttrValue(attrs, "value", &isValue);
            const QString sizeText = AttrValue(attrs, "size", &isSize);
            const int index = one.fieldIndex(name);
            if (index < 0) throw DataPacketError(QStringLiteral("Field '%1' not found").arg(name));
            fpos = ft + 1;
            if (isValue) {
                one.setText(0, index, value);
            } else if (isSize) {
                bool ok = false;
                const qint64 n = sizeText.toLongLong(&ok);
                if (!ok) throw DataPacketError(QStringLiteral("Unexpected CDATA Size"));
                if (n < 0) {
                    one.setValue(0, index, QVariant());
                } else if (n == 0) {
                    one.setText(0, index, QString());
                } else {
                    const qint64 fe = find("</field>", ft, rowEnd);
                    const qint64 cd = find("<![CDATA[", ft, fe < 0 ? rowEnd : fe);
                    const qint64 ce = cd < 0 ? -1 : find("]]>", cd, fe < 0 ? rowEnd : fe);
                    const QString text = cd < 0 || ce < 0 ? QString() : FromWin1251(seek.copy(cd + 9, ce - 1));
                    if (text.size() != n) throw DataPacketError(QStringLiteral("Unexpected CDATA Size"));
                    one.setText(0, index, text);
                    if (fe >= 0) fpos = fe + 8;
                }
            } else {
                throw DataPacketError(QStringLiteral("Unexpected parameter(s)"));
            }
        }
        const int r = table.appendRow();
        for (int f = 0; f < table.fieldCount(); ++f) table.setValue(r, f, one.value(0, f));
        ++rows;
        pos = rowEnd + 6;
    }
    if (count > 0 && count != rows) throw DataPacketError(QStringLiteral("Insufficient Record Count Received"));
}

} // namespace lovir
