#pragma once
// What the program knows of a database by its name and its file, before it opens it.
//
// A name as Database::open takes it names a server ("host:path", "host/port:path",
// "[::1]:path", "inet://host/path", "\\host\path") or a file on this computer (a path; a single
// letter before the colon is a drive of an old Windows entry, not a host).
//
// A program that works in a database file of this computer holds a shared lock on the file's
// folder; database/upgrade-db.sh takes that lock for itself alone while it runs, so it does not
// start while a program works there, and a program does not start while it runs. An earlier
// version of the script moved the station's file aside as LovirAZS-page<size>.fdb while it
// copied, so a killed run could leave no file under the database's name: the start puts the
// station's file back, as the script's next run does.
#include <QString>

namespace lovir {

bool NamesServer(const QString& name);
// The server part of a name that names one ("host", "host/port"), else empty.
QString ServerOfName(const QString& name);

class DatabaseFolderUse {
public:
    // Takes the shared lock on the folder of the file path names.
    explicit DatabaseFolderUse(const QString& path);
    ~DatabaseFolderUse();
    DatabaseFolderUse(const DatabaseFolderUse&) = delete;
    DatabaseFolderUse& operator=(const DatabaseFolderUse&) = delete;

    // The upgrade works in the folder now: no lock was taken, and nothing may be touched.
    bool upgradeRunning() const { return m_upgradeRunning; }
    // When the file is missing and the folder holds files under its former names (the stem of
    // the path, "-page", anything, ".fdb"), the most recently written one takes its name again:
    // that former name, else empty.
    QString putBackLeftUpgrade();

private:
    QString m_path;
    int m_folder = -1;
    bool m_upgradeRunning = false;
};

} // namespace lovir
