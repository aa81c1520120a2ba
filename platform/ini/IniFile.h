#pragma once
// A classic ini file: sections and keys in file order, case-insensitive lookup of both,
// string/integer/Boolean values, erasing a section. Written as UTF-8, atomically;
// a file that is not valid UTF-8 is read as windows-1251. "[General]" is an ordinary section.
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace lovir {

class IniFile {
public:
    // path: a real path or a system path ("ini\LocalSetting.ini"), resolved against the program folder.
    explicit IniFile(const QString& path);

    QString fileName() const { return m_path; }
    bool exists() const;

    QString readString(const QString& section, const QString& key, const QString& def = QString()) const;
    int readInteger(const QString& section, const QString& key, int def = 0) const;
    bool readBool(const QString& section, const QString& key, bool def = false) const;
    double readFloat(const QString& section, const QString& key, double def = 0.0) const;

    // Each write is stored in the file at once (as a classic ini file does); a file that cannot
    // be written raises std::runtime_error.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

    // Reloads from disk (another writer may have changed the file).
    void reload();
    // Writes the file now; returns false when it cannot be written.
    bool save();
    // Why the last write failed (the file and the cause); empty after one that worked.
    QString errorString() const { return m_error; }

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> values;
    };
    Section* find(const QString& section);
    const Section* find(const QString& section) const;
    void load();

    QString m_path;
    QString m_error;
    std::vector<Section> m_sections;
};

} // namespace lovir
