#pragma once
// The common data module: the one connection to the database, the two transactions every
// data set of the program uses, and the station-wide configuration table "ProgConfig".
// Its constructor finds the database, connects and checks that it is the right database of
// the right version, or ends the program with exit code 1.
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>

class ConnectionWindow;
class Database;
namespace lovir { class DatabaseFolderUse; }
class Transaction;
class Query;

class TCommonDM : public QObject {
    Q_OBJECT
public:
    // Connects and checks (see the connection modes in the .cpp); ends the program on failure.
    // WhileOpening is work of the start that needs no database: the window thread does it once
    // while the engine attaches, instead of waiting idle (before the first attempt's wait).
    explicit TCommonDM(QObject* owner = nullptr, std::function<void()> WhileOpening = {});
    ~TCommonDM() override;

    ::Database* Database = nullptr;
    Transaction* WriteTransaction = nullptr;
    Transaction* ReadTransaction = nullptr;

    // The value of a setting: BoolValue, else IntegerValue, else StringValue, else "";
    // unassigned (invalid) when no row has this exact name, reported unless Silent.
    QVariant GetProgConfig(const QString& Name, bool Silent = false);
    void SetProgConfig(const QString& Name, const QVariant& Value, bool CreateIfMissing = false);
    // Reads the rows again: another workplace may have changed them since the start.
    void ReloadProgConfig();
    // Deletes journal rows older than "EventsArchiveTime" days.
    void TimeTruncBase();

    // The connection mode the database was opened in (1, 3, 4 or 6 after a good start).
    int connectionMode() const { return m_mode; }
    // Tries in connection mode 1 before moving on, and the wait between them.
    static constexpr int kServerTries = 4;
    static constexpr int kRetryWaitMs = 5000;
    // How long one attempt to open may keep the operator waiting before the program says why
    // it ends: a local file opens in a moment, a server that answers at all in seconds.
    static constexpr int kOpenWaitMs = 30000;
    // The database's page: the memory page, so that a killed process leaves no page half written.
    static constexpr int kPageSize = 4096;

private:
    struct ConfigRow {
        QVariant BoolValue, IntegerValue, StringValue, Description;
    };
    void connectLoop();
    // Opens on a thread of its own while the window shows the wait; false when the open failed.
    // Given up (Esc, a stop signal, the time-out) it ends the program.
    bool openWaiting(ConnectionWindow& window, const QString& name);
    bool beforeConnect(QString& name);   // false: skip this mode
    // A file on this computer: its folder's use taken for the program's life (waiting for the
    // operator's word while the upgrade runs), and an upgrade left half done put right.
    void useFolderOf(const QString& name);
    void afterConnect();
    void checkDatabase();
    void openProgConfig();
    void onConnectionLost();
    bool readConnectionFile(const QString& path, QString& name, QString& dbValue, QString& serverValue);

    int m_mode = 0;
    bool m_skip = false;
    QString m_chosenFile;               // mode 5
    QString m_lastError;                // why the last attempt failed, told when none succeeds
    bool m_lastBusy = false;            // ... a file another program holds
    bool m_lastNetwork = false;         // ... a server the network did not reach
    QString m_usedDatabase, m_usedServer;
    bool m_progConfigOpen = false;
    std::map<QString, ConfigRow> m_config;
    std::unique_ptr<lovir::DatabaseFolderUse> m_folderUse;
    std::function<void()> m_whileOpening;
};

// The start's check of the database in one statement: the main version (first column), how
// many of the tables added later are there (second) and whether the column added later is
// (third), with its parameters. The start-up bench's floor runs it too.
struct TDatabaseCheck {
    QString sql;
    QVariantMap params;
};
TDatabaseCheck DatabaseCheckStatement();

extern TCommonDM* CommonDM;

// The database's administrator account the program connects with.
QString DatabaseUserName();
QString DatabasePassword();
