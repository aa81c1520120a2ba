/*
 * Holds an ini file in memory as ordered sections of ordered key and value pairs, and rewrites the
 * whole file on each change. load() fills m_sections at construction and on reload(); the readers
 * then work from memory alone, so changes on disk show only after reload(). The typed readers and
 * writers convert to and from text on top of readString() and writeString(). Only sections and
 * keys are kept, so comment lines starting with a semicolon are not written back.
 */
#include "platform/ini/IniFile.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace lovir {

IniFile::IniFile(const QString& path)
    : m_path(ResolvePath(path))
{
    load();
}

bool IniFile::exists() const
{
    return QFileInfo::exists(m_path);
}

void IniFile::reload()
{
    // load() merges into whatever m_sections holds, so without this, keys deleted on disk would
    // survive the reload.
    m_sections.clear();
    load();
}

void IniFile::load()
{
    const QFileInfo info(m_path);
    // A missing file is normal and leaves the object empty. A link whose target is missing also
    // fails exists(), but it goes on to the failing open below and is treated as damage.
    if (!info.exists() && !info.isSymLink()) return;
    QFile f(m_path);
    QByteArray data;
    QString damage;
    if (info.isDir() || !f.open(QIODevice::ReadOnly)) {
        damage = info.isDir() ? QStringLiteral("на его месте папка") : f.errorString();
    } else {
        data = f.readAll();
        // readAll() returns what it got even when reading breaks off, so the error state has to be
        // asked separately.
        if (f.error() != QFileDevice::NoError) damage = f.errorString();
        else damage = NotTextReason(data);
    }
    // Dropped before either decoding: read as windows-1251 the mark would become three characters
    // in front of the first line, and a section header there would not be recognised.
    if (data.startsWith("\xEF\xBB\xBF")) data = data.mid(3);
    // Stateless makes a multibyte sequence cut off at the end count as an error instead of being
    // held for a next call. Any error sends the whole file through windows-1251.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = damage.isEmpty() ? utf8.decode(data) : QString();
    if (utf8.hasError()) text = FromWin1251(data);
    Section* current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // A line that is neither a section, a key nor a comment (a file cut short, or not an ini
    // file at all) would be lost by the next write.
    for (qsizetype n = 0; damage.isEmpty() && n < lines.size(); ++n) {
        const QString line = lines.at(n).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        const bool section = line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'));
        // The equals sign needs something before it: "a=" passes with an empty value, while "=5"
        // and "[Main" are reported as damage.
        if (!section && line.indexOf(QLatin1Char('=')) <= 0)
            damage = QStringLiteral("строка %1 не разбирается: «%2»").arg(n + 1).arg(line.left(40));
    }
    if (!damage.isEmpty()) {
        // All lines are checked before any is stored, so a damaged file adds nothing to m_sections
        // and the readers give their defaults.
        SetDamagedFileAside(m_path, damage);
        return;
    }
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A section that appears twice is merged into its first occurrence, whatever the
            // letter case.
            current = find(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                // Taken again from the vector because push_back() may move the sections and
                // invalidate older pointers.
                current = &m_sections.back();
            }
            continue;
        }
        if (!current) continue;
        // Only the first equals sign splits the line: "path=a=b" gives the key "path" and the
        // value "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool replaced = false;
        for (auto& kv : current->values) {
            // A repeated key takes the later value but keeps the place and spelling of the first.
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) { kv.second = value; replaced = true; break; }
        }
        if (!replaced) current->values.emplace_back(key, value);
    }
}

// The pointer leads into m_sections and holds only until a section is added or erased.
IniFile::Section* IniFile::find(const QString& section)
{
    for (auto& s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    for (const auto& s : m_sections)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// The default is for an absent key only; a key with an empty value returns that empty text. The
// typed readers below treat empty text as absent.
QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    if (const Section* s = find(section)) {
        for (const auto& kv : s->values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) return kv.second;
    }
    return def;
}

// Hexadecimal is accepted in two spellings: "0x1F" and "$1F" both give 31. Text that is not wholly
// a number, such as "12abc", or a number outside the range of int gives the default.
int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const QString v = readString(section, key);
    if (v.isEmpty()) return def;
    bool ok = false;
    int r = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16)
          : v.startsWith(QLatin1Char('$')) ? v.mid(1).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? r : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    const QString v = readString(section, key);
    if (v.isEmpty()) return def;
    if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const int n = v.toInt(&ok);
    // Any non-zero number is true, "-1" included; a word such as "yes" is not a number and gives
    // the default.
    return ok ? n != 0 : def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def) const
{
    QString v = readString(section, key);
    if (v.isEmpty()) return def;
    v.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : def;
}

// An existing section or key is matched without regard to case and keeps its spelling. Memory is
// changed before the file, so when the save throws, the new value is still returned by the readers
// and goes out with the next save that works.
void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    Section* s = find(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        s = &m_sections.back();
    }
    bool done = false;
    for (auto& kv : s->values) {
        if (kv.first.compare(key, Qt::CaseInsensitive) == 0) { kv.second = value; done = true; break; }
    }
    if (!done) s->values.emplace_back(key, value);
    if (!save()) throw std::runtime_error(QStringLiteral("Не удалось записать файл %1").arg(m_error).toStdString());
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    if (const Section* s = find(section)) {
        for (const auto& kv : s->values)
            if (kv.first.compare(key, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QStringList IniFile::sections() const
{
    QStringList r;
    for (const auto& s : m_sections) r << s.name;
    return r;
}

QStringList IniFile::keys(const QString& section) const
{
    QStringList r;
    if (const Section* s = find(section))
        for (const auto& kv : s->values) r << kv.first;
    return r;
}

void IniFile::eraseSection(const QString& section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
            // Erasing invalidates the iterator, so the method returns at once. The file is
            // rewritten only when a section was found.
            m_sections.erase(it);
            save();
            return;
        }
    }
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    if (Section* s = find(section)) {
        for (auto it = s->values.begin(); it != s->values.end(); ++it) {
            if (it->first.compare(key, Qt::CaseInsensitive) == 0) {
                s->values.erase(it);
                save();
                return;
            }
        }
    }
}

// Writes each section as its header, its keys and a blank line: section Main with a=1 becomes
// "[Main]", "a=1" and an empty line. The folder is created first if missing, and m_error is
// cleared so that an earlier failure does not linger.
bool IniFile::save()
{
    QString text;
    for (const auto& s : m_sections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& kv : s.values) text += kv.first + QLatin1Char('=') + kv.second + QLatin1Char('\n');
        text += QLatin1Char('\n');
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_error.clear();
    return WriteFileAtomically(m_path, text.toUtf8(), &m_error, true);
}

} // namespace lovir
