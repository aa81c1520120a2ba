#pragma once
// The "datapacket" file: the rows of a small in-memory table kept as a self-made XML text in
// windows-1251, one element a line. The reader is a tag scanner over the file mapped into
// memory (a Boyer-Moore-Horspool byte search), not an XML parser, so the writer refuses what
// the scanner could not read back: a field name that is not a plain word, a text holding one of
// the tags it searches for ("]]>", "</field>", ...), a character windows-1251 lacks.
//
// Values go to and from the file in fixed machine formats ('.' decimal point, "yyyy-MM-dd",
// "hh:mm:ss:zzz"), passed explicitly; the program's regional settings are never touched.
#include "platform/sys/Currency.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <array>
#include <memory>
#include <stdexcept>

namespace lovir {

struct DataPacketError : std::runtime_error {
    explicit DataPacketError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Read-only byte search in a file mapped into memory.
class SeekInXmlFile {
public:
    SeekInXmlFile();
    ~SeekInXmlFile();
    SeekInXmlFile(const SeekInXmlFile&) = delete;
    SeekInXmlFile& operator=(const SeekInXmlFile&) = delete;

    // Maps the whole file (after clearing); raises DataPacketError for an empty name, a missing
    // file, one that cannot be opened or mapped.
    void setFileName(const QString& path);
    QString fileName() const { return m_fileName; }
    bool caseSensitive() const { return m_caseSensitive; }
    void setCaseSensitive(bool on) { m_caseSensitive = on; }
    qint64 size() const { return m_size; }

    // The first occurrence of pattern lying wholly within [startPos, endPos); -1 when none.
    // A negative start counts as 0, an end beyond the file as its size.
    qint64 search(const QByteArray& pattern, qint64 startPos, qint64 endPos);
    // The next occurrence after the last one found, same pattern and end.
    qint64 searchNext();
    bool found() const { return m_found; }
    // Bytes from..to, both included; empty when to < from.
    QByteArray copy(qint64 from, qint64 to) const;
    void clear();

    // The lower-case table of windows-1251 bytes (capital Cyrillic letters map to small ones).
    static const std::array<unsigned char, 256>& lowerCaseTable();

private:
    unsigned char fold(unsigned char b) const { return m_caseSensitive ? b : lowerCaseTable()[b]; }

    QString m_fileName;
    std::unique_ptr<QFile> m_file;
    const uchar* m_view = nullptr;
    qint64 m_size = 0;
    bool m_caseSensitive = false;
    qint64 m_pos = 0, m_end = 0;
    QByteArray m_pattern;
    std::array<qint64, 256> m_skip{};
    qint64 m_shift = 0;
    bool m_found = false;
};

// The in-memory table a datapacket file is written from and read into. NULL is an invalid
// QVariant; a value is kept in the type of its field: String QString, Integer qint64, Currency
// lovir::Currency, Float double, Boolean bool, Date QDate, Time QTime, DateTime QDateTime.
class DataPacketTable {
public:
    enum class FieldType { String, Integer, Currency, Float, Boolean, Date, Time, DateTime };
    struct Field {
        QString name;
        FieldType type = FieldType::String;
        int size = 0;            // String: the longest text; 0 no limit
        QVariant defaultValue;   // what a new row holds
    };

    // Raises DataPacketError for a name that is not a plain word or is taken.
    void addField(const QString& name, FieldType type, int size = 0, const QVariant& defaultValue = {});
    int fieldCount() const { return int(m_fields.size()); }
    const Field& field(int index) const { return m_fields.at(index); }
    int fieldIndex(const QString& name) const;   // case-insensitive; -1 when absent

    int rowCount() const { return int(m_rows.size()); }
    int appendRow();   // a row of the fields' defaults; its index
    void removeRow(int row);
    void clearRows() { m_rows.clear(); }
    QVariant value(int row, int field) const { return m_rows.at(row).at(field); }
    QVariant value(int row, const QString& name) const { return value(row, checkedField(name)); }
    // Converted to the field's type; DataPacketError when it cannot be, or a text is too long.
    void setValue(int row, int field, const QVariant& value);
    void setValue(int row, const QString& name, const QVariant& value) { setValue(row, checkedField(name), value); }
    // The first row whose field equals value (texts case-sensitively); -1 when none.
    int find(const QString& name, const QVariant& value) const;

    // The machine text of a value and back (the file's formats).
    QString text(int row, int field) const;
    void setText(int row, int field, const QString& text);
    static bool isTextual(FieldType t) { return t == FieldType::String; }

private:
    int checkedField(const QString& name) const;
    QList<Field> m_fields;
    QList<QVector<QVariant>> m_rows;
};

// Writes and reads a table as a datapacket file.
class DataPacket {
public:
    static constexpr float FileVersion = 2.0f;

    // The Options attribute written (the one last read, unless set).
    QString options() const { return m_options; }
    void setOptions(const QString& options) { m_options = options; }
    // The version found in the last file read.
    float packetVersion() const { return m_packetVersion; }

    // The file's bytes; DataPacketError for a value or option the reader could not get back.
    QByteArray toBytes(const DataPacketTable& table) const;
    // Writes atomically: on any error (DataPacketError) the old file is left as it was.
    void saveToFile(const DataPacketTable& table, const QString& path) const;
    // Appends the file's rows to table. Raises DataPacketError; rows read before the fault stay.
    void loadFromFile(DataPacketTable& table, const QString& path);

private:
    QString m_options;
    float m_packetVersion = 0;
};

} // namespace lovir
