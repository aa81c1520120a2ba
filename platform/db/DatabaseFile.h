#pragma once
// What the program knows of a database by its name and its file, before it opens it.
//
// A name as Database::open takes it names a server ("host:path", "host/port:path",
// "[::1]:path", "inet://host/path", "\\host\path") or a file on this computer (a path; a single
// letter before the colon is a drive of an old Windows entry, not a host).
//
// database/upgrade-db.sh works in the database's folder and holds a lock on the folder while it
// runs. An earlier version of it moved the station's file aside as LovirAZS-page<size>.fdb while
// it copied, so a killed run could leave no file under the database's name: the start puts the
// station's file back, as the script's next run does.
#include <QString>

namespace lovir {

bool NamesServer(const QString& name);
// The server part of a name that names one ("host", "host/port"), else empty.
QString ServerOfName(const QString& name);

struct LeftUpgrade {
    bool running = false;   // the script works in the file's folder now: nothing was touched
    QString putBack;        // the former name the station's file was put back from, else empty
};
// For a file on this computer: when it is missing and the folder holds files under its former
// names (the stem of path, "-page", anything, ".fdb"), the most recently written one takes its
// name again.
LeftUpgrade PutBackLeftUpgrade(const QString& path);

} // namespace lovir
