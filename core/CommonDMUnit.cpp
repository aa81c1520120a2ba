#include "core/CommonDMUnit.h"

#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/DatabaseOpening.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Exit.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Version.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <utility>

using namespace lovir;

TCommonDM* CommonDM = nullptr;

QString DatabaseUserName()
{
    return QStringLiteral("SYSDBA");
}

QString DatabasePassword()
{
    return QStringLiteral("quibdam");
}

namespace {
const char* kConnectionIni = "Net\\ConnectionInfo.ini";
const char* kLocalDatabase = "LovirAZS.fdb";
// How long an open may take before the wait window is shown: a usual open is over well before.
constexpr int kUnnoticedOpenMs = 250;

void fatal(const QString& text, const QString& caption = QStringLiteral("Ошибка"))
{
    ShowMessage(text, caption, MsgIcon::Error, Ok);
    ExitProgram(1);
}

} // namespace

// The small window shown while the program looks for its database: what it waits for, and
// "Отмена" (or Esc) to give up waiting. Its content is made when it is first needed: a usual
// start never shows it.
class ConnectionWindow : public QWidget {
public:
    ConnectionWindow()
        : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    {
    }
    void waitFor(const QString& name)
    {
        build();
        // A long path keeps its end, which tells the file.
        m_name->setText(m_name->fontMetrics().elidedText(name, Qt::ElideLeft, 440));
        adjustSize();
    }
    void showWaiting()
    {
        build();
        show();
        activateWindow();
        m_cancel->setFocus();
    }
    bool cancelled() const { return m_cancelled; }
    // Closed by the program, which has its database or gives up.
    void finish()
    {
        m_closing = true;
        if (m_cancel) close();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            m_cancelled = true;
            return;
        }
        QWidget::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override
    {
        // Closed by the window manager: the same as "Отмена".
        if (!m_closing) m_cancelled = true;
        QWidget::closeEvent(e);
    }

private:
    void build()
    {
        if (m_cancel) return;
        setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Ловир-АЗС Demo")
                                                                        : QApplication::applicationDisplayName());
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("Подключение к базе данных..."), this);
        label->setAlignment(Qt::AlignCenter);
        QFont f(QStringLiteral("Arial"), 10);
        f.setBold(true);
        label->setFont(f);
        layout->addWidget(label);
        m_name = new QLabel(this);
        m_name->setAlignment(Qt::AlignCenter);
        m_name->setTextFormat(Qt::PlainText);
        layout->addWidget(m_name);
        m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
        m_cancel->setAutoDefault(true);   // Enter presses it as Space does
        layout->addWidget(m_cancel, 0, Qt::AlignCenter);
        QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
        setMinimumWidth(360);
        adjustSize();
        if (QScreen* s = QGuiApplication::primaryScreen())
            move(s->geometry().center() - rect().center());
    }

    QLabel* m_name = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelled = false;
    bool m_closing = false;
};

namespace {
// Line breaks of the engine's text as the boxes write them.
QString boxText(const QString& text)
{
    return QString(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

// The next connection mode when the server the connection file names does not open: which
// server, why, and what the operator may do. A file on this computer is opened only when the
// operator picks it, and the server's entry stays.
int AskServerDown(const QString& name, const QString& reason)
{
    const MsgButton answer = ShowMessage(
        QStringLiteral("Сервер базы данных %1 недоступен:\r\n%2\r\n\r\n%3\r\n\r\n"
                       "«Да» — повторить попытку соединения;\r\n"
                       "«Нет» — выбрать файл с параметрами соединения (файл на этом компьютере "
                       "откроется только на этот раз, запись о сервере останется);\r\n"
                       "«Отмена» — завершить работу программы.")
            .arg(ServerOfName(name), name, boxText(reason)),
        QStringLiteral("Ошибка"), MsgIcon::Error, Yes | No | Cancel, Yes);
    if (answer == Yes) return 1;
    if (answer == No) return 5;
    return 6;   // the loop ends without a connection
}

// True when the connection file names a database server (not a file on this computer).
bool entryNamesServer(const IniFile& ini)
{
    return !ini.readString(QStringLiteral("Connect"), QStringLiteral("Server")).isEmpty()
           || NamesServer(ini.readString(QStringLiteral("Connect"), QStringLiteral("Database")));
}

const QString kStartFailed = QStringLiteral("Ошибка при запуске программы.\r\nНе могу соедениться с базой данных\r\nКод ошибки <FEAB9993>\r\n"
                                            "Выполнение программы прекращено.");

// A file held by another program, or its folder by the upgrade: said at once; the operator
// tries again once that program has ended, or ends this one.
void AskAgainOrEnd(const QString& name, const QString& reason)
{
    if (ShowMessage(QStringLiteral("Ошибка при запуске программы.\r\nНе могу соедениться с базой данных\r\n%1\r\n\r\n%2\r\n\r\n"
                                   "«Повторить» — попытаться снова;\r\n«Отмена» — завершить работу программы.")
                        .arg(name, boxText(reason)),
                    QStringLiteral("Ошибка"), MsgIcon::Error, Retry | Cancel, Retry)
        != Retry)
        ExitProgram(1);
}

} // namespace

TCommonDM::TCommonDM(QObject* owner, std::function<void()> WhileOpening)
    : QObject(owner)
    , m_whileOpening(std::move(WhileOpening))
{
    Database = new ::Database(this);
    Database->setUser(DatabaseUserName());
    Database->setPassword(DatabasePassword());

    bool failed = false;
    try {
        connectLoop();
    } catch (const ProgramExit&) {
        throw;
    } catch (...) {
        failed = true;
    }
    if (failed || !Database->connected()) {
        // The cause in the engine's words (platform/db begins those an operator can act on with
        // its own), not the code alone.
        fatal(kStartFailed + (m_lastError.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + boxText(m_lastError)));
    }
    // Only now: until the database is open it may belong to the thread that opens it.
    WriteTransaction = new Transaction(Database, TransactionParams::readCommittedWrite(), this);
    ReadTransaction = new Transaction(Database, TransactionParams::readCommittedRead(), this);
    connect(Database, &::Database::connectionLost, this, [this] { onConnectionLost(); }, Qt::QueuedConnection);
    try {
        openProgConfig();
    } catch (const ProgramExit&) {
        throw;
    } catch (...) {
        fatal(QStringLiteral("Ошибка при открытии ProgConfig.\rКод ошибки <CD4FC569>"));
    }
    checkDatabase();
}

TCommonDM::~TCommonDM()
{
    try {
        if (Database && Database->connected()) Database->close();
    } catch (...) {
    }
    if (CommonDM == this) CommonDM = nullptr;
}

bool TCommonDM::readConnectionFile(const QString& path, QString& name, QString& dbValue, QString& serverValue)
{
    if (!QFileInfo::exists(path)) return false;
    IniFile ini(path);
    dbValue = ini.readString(QStringLiteral("Connect"), QStringLiteral("Database"));
    serverValue = ini.readString(QStringLiteral("Connect"), QStringLiteral("Server"));
    if (dbValue.isEmpty()) return false;
    // A file of this computer named relative to the program folder is the folder's own, wherever
    // the folder is now; a path on a server ("host:path" in Database alone too) is the server's.
    if (serverValue.isEmpty())
        name = QDir::isRelativePath(dbValue) && !NamesServer(dbValue) ? ResolvePath(dbValue) : dbValue;
    else
        name = serverValue + QLatin1Char(':') + dbValue;
    return true;
}

bool TCommonDM::beforeConnect(QString& name)
{
    QString db, server;
    switch (m_mode) {
    case 1:
        if (!readConnectionFile(ResolvePath(QString::fromLatin1(kConnectionIni)), name, db, server)) return false;
        break;
    case 3:
    case 4:
        name = ResolvePath(QString::fromLatin1(kLocalDatabase));
        m_usedDatabase = QFileInfo(name).absoluteFilePath();
        m_usedServer.clear();
        break;
    case 5: {
        const QString file = GetOpenFileName(QStringLiteral("Открытие файла с параметрами соединения"), ProgramDir(),
                                             QStringLiteral("Параметры соединения (*.ini)"), QStringLiteral("ConnectionInfo.ini"));
        if (file.isEmpty()) {
            m_mode += 1; // cancelled: the loop ends without a connection
            return false;
        }
        m_chosenFile = file;
        if (!readConnectionFile(file, name, db, server)) return false;
        m_usedDatabase = db;
        m_usedServer = server;
        break;
    }
    default:
        return false;
    }
    m_folderUse.reset();
    if (NamesServer(name)) return true;
    useFolderOf(name);
    // A file that is not there is passed over at once (a file the operator picked is tried, and
    // the failure said): waiting does not make it.
    return m_mode == 5 || QFileInfo::exists(name);
}

void TCommonDM::useFolderOf(const QString& name)
{
    for (;;) {
        m_folderUse = std::make_unique<DatabaseFolderUse>(name);
        if (!m_folderUse->upgradeRunning()) break;
        AskAgainOrEnd(name, QStringLiteral("Базу данных сейчас обновляет сценарий database/upgrade-db.sh. Дождитесь конца обновления."));
    }
    const QString putBack = m_folderUse->putBackLeftUpgrade();
    if (!putBack.isEmpty()) {
        ShowMessage(QStringLiteral("Обновление базы данных было прервано, и файл станции остался под именем\r\n%1\r\n"
                                   "Он возвращён под своё имя:\r\n%2")
                        .arg(putBack, name),
                    QStringLiteral("Информация"), MsgIcon::Information, Ok);
    }
}

bool TCommonDM::openWaiting(ConnectionWindow& window, const QString& name)
{
    auto opening = std::make_unique<DatabaseOpening>(Database, name, DatabaseUserName(), DatabasePassword());
    QElapsedTimer waited;
    waited.start();
    if (m_whileOpening) std::exchange(m_whileOpening, {})();
    // An open as quick as usual paints no window, and the events that come meanwhile are served
    // after it (a stop is asked between slices); one the operator would notice shows what it
    // waits for and the way out.
    bool done = opening->waitUnserved([&] { return TerminationRequested() || waited.elapsed() >= kUnnoticedOpenMs; });
    if (!done && !TerminationRequested()) {
        window.waitFor(name);
        window.showWaiting();
        done = opening->wait([&] { return window.cancelled() || TerminationRequested() || waited.elapsed() >= kOpenWaitMs; });
    }
    if (done) {
        try {
            opening->result();
        } catch (const DbError& e) {
            m_lastError = e.text();
            m_lastBusy = e.databaseBusy();
            m_lastNetwork = e.kind() == DbError::Kind::LostConnection;
            return false;
        }
        return true;
    }
    // The engine's thread is left waiting with the Database, which goes with it; the program
    // ends without the exit handlers that would wait for it.
    Database->setParent(nullptr);
    Database = nullptr;
    opening->abandon();
    const bool timedOut = !window.cancelled() && !TerminationRequested();
    window.finish();
    if (timedOut) {
        ShowMessage(QStringLiteral("Ошибка при запуске программы.\r\nБаза данных не открылась за %1 с:\r\n%2\r\n\r\n"
                                   "Ядро базы данных ждёт другую программу, которая держит его блокировку "
                                   "(другое рабочее место на этом компьютере, LovirRemitSender, isql-fb), "
                                   "или не отвечает сервер базы данных.\r\nВыполнение программы прекращено.")
                        .arg(kOpenWaitMs / 1000)
                        .arg(name),
                    QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
    }
    // Given up by the operator or stopped by a signal: nothing of the day has begun.
    ExitProgramNow(timedOut || window.cancelled() ? 1 : 0);
}

void TCommonDM::connectLoop()
{
    ConnectionWindow window;   // shown only for a wait the operator notices
    const auto showWindow = [&] {
        window.showWaiting();
        QCoreApplication::processEvents();
    };

    const int delay = IniFile(QStringLiteral("Ini\\autologin.ini")).readInteger(QStringLiteral("General"), QStringLiteral("DBConnectDelay"), 0);
    if (delay > 0) {
        showWindow();
        Clock::wait(delay * 1000);
    }

    int tries = 0;
    do {
        window.update();
        QCoreApplication::processEvents();
        m_skip = false;
        if (m_mode == 1) ++tries;
        QString name;
        bool attempted = false;
        bool raised = false;
        if (!beforeConnect(name)) {
            m_skip = true;
        } else {
            attempted = true;
            raised = !openWaiting(window, name);
        }
        if (raised && !Database->connected() && !NamesServer(name)) {
            // A file on this computer: said at once, for trying again mends neither a damaged
            // file nor a missing right; only a file another program holds may open later.
            if (m_lastBusy) {
                AskAgainOrEnd(name, m_lastError);
                continue;
            }
            if (m_mode != 5) fatal(kStartFailed + QStringLiteral("\r\n\r\n") + name + QStringLiteral("\r\n") + boxText(m_lastError));
        }
        if (raised && m_mode == 5 && !Database->connected()) {
            ShowMessage(QStringLiteral("Выбраный Вами файл с параметрами соединения\r\nсодержит неверные параметры.\r\n\r\n%1\r\n%2")
                            .arg(name, boxText(m_lastError)),
                        QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
        }
        if (Database->connected()) {
            afterConnect();
            if (m_mode == 5) m_mode = 6;
            break;
        }
        if (m_mode < 5) {
            if (m_mode == 1 && attempted && (tries >= kServerTries || !m_lastNetwork)) {
                // A configured server is never swapped for a local file in silence: the operator
                // retries, chooses the connection file or ends. Tries go on only while the
                // network may come back; a server that answers with a refusal is asked at once.
                tries = 0;
                m_mode = AskServerDown(name, m_lastError);
            } else if (tries >= kServerTries || m_skip) {
                ++m_mode;
            } else {
                window.waitFor(name);
                showWindow();
                Clock::wait(kRetryWaitMs);
            }
        }
    } while (m_mode <= 5 && !Database->connected());
    window.finish();
}

void TCommonDM::afterConnect()
{
    if (m_mode != 1 && m_mode != 3 && m_mode != 4 && m_mode != 5) return;
    try {
        IniFile ini(QString::fromLatin1(kConnectionIni));
        // A desk of a server keeps its entry: a file of this computer the operator picked
        // serves this start only.
        if (m_mode == 5 && m_usedServer.isEmpty() && !NamesServer(m_usedDatabase) && entryNamesServer(ini)) return;
        if (m_mode == 1) {
            // Written by an earlier version as an absolute path into this folder: kept relative
            // from now on, so that a copy of the folder opens its own file.
            m_usedDatabase = ini.readString(QStringLiteral("Connect"), QStringLiteral("Database"));
            m_usedServer = ini.readString(QStringLiteral("Connect"), QStringLiteral("Server"));
            if (!m_usedServer.isEmpty() || ProgramRelativePath(m_usedDatabase) == m_usedDatabase) return;
        }
        // A file inside the program folder relative to it; any other as it is.
        ini.writeString(QStringLiteral("Connect"), QStringLiteral("Database"),
                        m_usedServer.isEmpty() ? ProgramRelativePath(m_usedDatabase) : m_usedDatabase);
        ini.writeString(QStringLiteral("Connect"), QStringLiteral("Server"), m_usedServer);
    } catch (...) {
        // The connection works; not remembering it only costs the next start a detour.
    }
}

void TCommonDM::openProgConfig()
{
    Query q(ReadTransaction, QStringLiteral(
        "SELECT \"Name\", \"BoolValue\", \"IntegerValue\", \"StringValue\", \"Description\" FROM \"ProgConfig\""));
    q.execute();
    m_config.clear();
    while (q.next()) {
        ConfigRow r{q.value(1), q.value(2), q.value(3), q.value(4)};
        m_config[q.value(0).toString()] = r;
    }
    q.close();
    if (ReadTransaction->inTransaction()) ReadTransaction->commit();
    m_progConfigOpen = true;
}

namespace {
// Tables added to the schema while its main version stayed: a database built before them is of
// the right version and still cannot be worked with. The program never changes the schema;
// database/upgrade-db.sh adds them. They are counted by the version's own statement, and looked
// up one by one only when some are missing.
const QStringList& LaterTables()
{
    static const QStringList later{QStringLiteral("ipRemitSkipped"), QStringLiteral("sysDeviceCloses"), QStringLiteral("flOrderMarks"),
                                   QStringLiteral("sysSessionCloses")};
    return later;
}

// A column added later to a table that was there: named "table.column".
const QString& LaterColumn()
{
    static const QString column = QStringLiteral("flOrderMarks.Workplace");
    return column;
}
} // namespace

TDatabaseCheck DatabaseCheckStatement()
{
    const QStringList& later = LaterTables();
    TDatabaseCheck check;
    QStringList names;
    for (qsizetype i = 1; i <= later.size(); ++i) names << QStringLiteral(":Later%1").arg(i);
    check.sql = QStringLiteral(
        "SELECT \"sysComponentVersions\".\"BaseVersion\", (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN (%1)), "
        "(SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = :ColumnTable AND RDB$FIELD_NAME = :Column) "
        "FROM \"sysComponentVersions\" WHERE (\"sysComponentVersions\".\"ComponentID\" = :ComponentID)").arg(names.join(QStringLiteral(", ")));
    check.params.insert(QStringLiteral("ComponentID"), 1);
    for (qsizetype i = 0; i < later.size(); ++i) check.params.insert(QStringLiteral("Later%1").arg(i + 1), later.at(i));
    check.params.insert(QStringLiteral("ColumnTable"), LaterColumn().section(QLatin1Char('.'), 0, 0));
    check.params.insert(QStringLiteral("Column"), LaterColumn().section(QLatin1Char('.'), 1));
    return check;
}

void TCommonDM::checkDatabase()
{
    if (GetProgConfig(QStringLiteral("ProgramName"), true).toString() != QLatin1String("LovirAZS"))
        fatal(QStringLiteral("Найденая база данных\rне содержит метки \"LovirAZS\"\rКод ошибки: <6CE08135>"));
    const QString expected = VersionValue(QStringLiteral("MainBaseVersion"));
    if (expected.isEmpty())
        fatal(QStringLiteral("Невозможно прочитать версию файла \"%1\"\rКод ошибки: <D5658EF1>").arg(QFileInfo(ProgramFilePath()).absoluteFilePath()));
    const QStringList& later = LaterTables();
    const QString& laterColumn = LaterColumn();
    QString found;
    int laterFound = 0;
    bool columnFound = false;
    int pageSize = 0;
    try {
        const TDatabaseCheck check = DatabaseCheckStatement();
        Query q(ReadTransaction, check.sql);
        for (auto it = check.params.cbegin(); it != check.params.cend(); ++it) q.setParam(it.key(), it.value());
        q.execute();
        if (q.next()) {
            found = q.value(0).toString().trimmed();
            laterFound = q.value(1).toInt();
            columnFound = q.value(2).toInt() > 0;
        }
        q.close();
        if (ReadTransaction->inTransaction()) ReadTransaction->commit();
        pageSize = Database->pageSize();
    } catch (...) {
        found.clear();
    }
    DBVersion = found;
    if (found != expected) {
        fatal(QStringLiteral("Не подходящая основная версия базы данных.\rОбнаружена основная версия: ") + found
                  + QStringLiteral("\rДолжна быть основная версия: ") + expected + QStringLiteral("\r\rКод ошибки: <709B0AB3>"),
              QStringLiteral("Фатальная ошибка"));
    }
    if (pageSize != kPageSize) {
        // A page larger than the memory page may be left half written by a process killed while
        // writing it, and the database no longer opens. Only the upgrade copies it into smaller ones.
        const QString name = Database->databaseName();
        const QString server = ServerOfName(name);
        const QString file = !server.isEmpty() && name.startsWith(server + QLatin1Char(':')) ? name.mid(server.size() + 1) : name;
        fatal(QStringLiteral("Страницы базы данных по %1 байт, а должны быть по %2: страница больше страницы памяти "
                             "может остаться записанной наполовину, если программу прервут посреди записи.\r"
                             "База данных создана прежним набором сценариев;\rобновите её%3, пока базой данных не пользуется ни одна программа:\r"
                             "database/upgrade-db.sh %4\r\rКод ошибки: <3E81B0C4>")
                  .arg(pageSize)
                  .arg(kPageSize)
                  .arg(server.isEmpty() ? QString() : QStringLiteral(" на компьютере сервера %1").arg(server), file),
              QStringLiteral("Фатальная ошибка"));
    }
    if (laterFound == later.size() && columnFound) return;
    QStringList missing;
    Query q(ReadTransaction, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :N"));
    for (const QString& table : later) {
        q.setParam(QStringLiteral("N"), table);
        q.execute();
        if (!q.next() || q.value(0).toInt() == 0) missing << table;
        q.close();
    }
    if (ReadTransaction->inTransaction()) ReadTransaction->commit();
    if (!columnFound && !missing.contains(laterColumn.section(QLatin1Char('.'), 0, 0))) missing << laterColumn;
    if (!missing.isEmpty()) {
        fatal(QStringLiteral("База данных основной версии %1 не содержит таблиц: %2.\rОна создана прежним набором сценариев;\r"
                             "обновите её сценарием database/upgrade-db.sh.\r\rКод ошибки: <4B1D7E52>")
                  .arg(found, missing.join(QStringLiteral(", "))),
              QStringLiteral("Фатальная ошибка"));
    }
}

void TCommonDM::onConnectionLost()
{
    ShowMessage(QStringLiteral("Потеря связи с базой данных.\r\nПрограмма будет закрыта."), QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
    ExitProgram(1);
}

void TCommonDM::ReloadProgConfig()
{
    openProgConfig();
}

QVariant TCommonDM::GetProgConfig(const QString& Name, bool Silent)
{
    try {
        if (!m_progConfigOpen) openProgConfig();
        auto it = m_config.find(Name);
        if (it == m_config.end()) {
            if (!Silent)
                ShowError(QStringLiteral("Проблемы при выполнении функции\rTCommonDM.GetProgConfig\rНе найден параметр ") + Name
                          + QStringLiteral("\rКод ошибки: <3A7C19E2>"));
            return QVariant();
        }
        const ConfigRow& r = it->second;
        if (r.BoolValue.isValid()) return QVariant(r.BoolValue.toInt() != 0);
        if (r.IntegerValue.isValid()) return QVariant(r.IntegerValue.toInt());
        if (r.StringValue.isValid()) return QVariant(r.StringValue.toString());
        return QVariant(QString());
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        ShowError(ErrorMsg("TCommonDM.GetProgConfig", "3A7C19E2"));
    }
    return QVariant();
}

void TCommonDM::SetProgConfig(const QString& Name, const QVariant& Value, bool CreateIfMissing)
{
    try {
        if (!m_progConfigOpen) openProgConfig();
        auto it = m_config.find(Name);
        if (it == m_config.end() && !CreateIfMissing) {
            ShowError(QStringLiteral("Проблемы при выполнении функции\rTCommonDM.SetProgConfig\rНе найден параметр ") + Name
                      + QStringLiteral("\rКод ошибки: <5B21E0C4>"));
            return;
        }
        QString column;
        QVariant stored;
        switch (Value.typeId()) {
        case QMetaType::Bool:
            column = QStringLiteral("BoolValue");
            stored = Value.toBool() ? 1 : 0;
            break;
        case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int:
            column = QStringLiteral("IntegerValue");
            stored = Value.toInt();
            break;
        case QMetaType::QString:
            column = QStringLiteral("StringValue");
            stored = Value.toString();
            break;
        default:
            if (it == m_config.end()) {
                column = QStringLiteral("StringValue"); // a new row takes any other value as text
                stored = Value.toString();
            }
            break;
        }
        if (column.isEmpty()) {
            ShowError(QStringLiteral("Проблемы при выполнении функции\rTCommonDM.SetProgConfig\rНеподходящий тип записываемого параметра\rКод ошибки: <E9A18EF0>"));
            return;
        }
        if (it == m_config.end()) {
            Query ins(WriteTransaction, QStringLiteral("INSERT INTO \"ProgConfig\" (\"Name\") VALUES (:Name)"));
            ins.setParam(QStringLiteral("Name"), Name);
            ins.execute();
        }
        // The column name comes from the fixed set above; the value is a parameter.
        Query upd(WriteTransaction, QStringLiteral("UPDATE \"ProgConfig\" SET \"%1\" = :Value WHERE \"Name\" = :OldName").arg(column));
        upd.setParam(QStringLiteral("Value"), stored);
        upd.setParam(QStringLiteral("OldName"), Name);
        upd.execute();
        WriteTransaction->commit();
        ConfigRow& r = m_config[Name];
        if (column == QLatin1String("BoolValue")) r.BoolValue = stored;
        else if (column == QLatin1String("IntegerValue")) r.IntegerValue = stored;
        else r.StringValue = stored;
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        if (WriteTransaction && WriteTransaction->inTransaction()) {
            try { WriteTransaction->rollback(); } catch (...) {}
        }
        ShowError(ErrorMsg("TCommonDM.SetProgConfig", "5B21E0C4"));
    }
}

void TCommonDM::TimeTruncBase()
{
    try {
        const int days = GetProgConfig(QStringLiteral("EventsArchiveTime")).toInt();
        const QDateTime truncTime(Clock::today().addDays(-days), QTime(0, 0));
        Query::executeOnce(Database, QStringLiteral("DELETE FROM \"sysEvents\" WHERE \"DateTime\" < ?\"TruncTime\""),
                           {{QStringLiteral("TruncTime"), truncTime}});
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        ShowError(QStringLiteral("Проблемы при выполнении функции\rTDM.TimeTruncBase\rКод ошибки: <7D0E4F21>"));
    }
}
