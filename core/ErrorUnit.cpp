/*
 * Turns exceptions and failure messages into an error dialog and, if the operator agrees, into an
 * XML report in the program folder. The public routines lead to showDialog, which asks through the
 * event journal when there is one and through a plain box otherwise. The exception is mostly not
 * passed along but taken from std::current_exception, so callers report from inside their catch
 * block. EAbort is thrown on instead of being shown. InstallExceptHandler needs CommonDM to exist
 * before it can prepare the query that fills the report with journal rows.
 */
#include "core/ErrorUnit.h"

#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/DbError.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"
#include "platform/sys/Paths.h"
#include "platform/ui/FailureReporter.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"

#include <QFileInfo>
#include <QSysInfo>
#include <cxxabi.h>
#include <typeinfo>

// Both stay null until InstallExceptHandler, and the code that uses them checks for that.
TExceptHandler* ExceptHandler = nullptr;
Query* ErrorEventsQuery = nullptr;

QString ErrorMsg(const char* classDotMethod, const char* hexCode)
{
    return lovir::FailureMessage(classDotMethod, hexCode);
}

QString PMErrorMsg(const QString& classDotOp, const QString& kindName)
{
    QString msg = QStringLiteral("Ошибка:\r") + classDotOp;
    if (!kindName.isEmpty()) msg += QLatin1Char('\r') + kindName;
    return msg;
}

// Rethrows the exception to let the catch clauses sort it by type. DbError comes before the
// general clause so that its own text is used. A null pointer gives an empty string.
QString ExceptionMessage(std::exception_ptr e)
{
    if (!e) return QString();
    try {
        std::rethrow_exception(e);
    } catch (const DbError& x) {
        return x.text();
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (const QString& s) {
        return s;
    } catch (...) {
        return QStringLiteral("Неизвестное исключение");
    }
}

// Rethrowing makes the exception current, which is what lets the C++ runtime name its type, even
// one not derived from std::exception: a thrown QString gives "QString".
QString ExceptionClassName(std::exception_ptr e)
{
    if (!e) return QString();
    const std::type_info* ti = nullptr;
    try {
        std::rethrow_exception(e);
    } catch (...) {
        ti = abi::__cxa_current_exception_type();
    }
    if (!ti) return QStringLiteral("unknown");
    int status = 0;
    char* dem = abi::__cxa_demangle(ti->name(), nullptr, nullptr, &status);
    const QString name = status == 0 && dem ? QString::fromLatin1(dem) : QString::fromLatin1(ti->name());
    // The demangler allocates its result with malloc, so it is released with free; after a failure
    // the pointer is null and free ignores it.
    std::free(dem);
    return name;
}

namespace {
bool isSilentAbort(std::exception_ptr e)
{
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
    }
    return false;
}

// Takes the exception as an argument because Msg may already hold its text; here it adds only the
// type line and the save question. A null exception leaves the type line out.
void showDialog(const QString& Msg, std::exception_ptr current)
{
    if (isSilentAbort(current)) throw EAbort();
    QString text = Msg + QStringLiteral("\r\r");
    if (current) {
        // The raise address is not known here; the exception object's address stands in.
        const quintptr addr = reinterpret_cast<quintptr>(&current) & 0xFFFFFFFFu;
        // Padded to eight upper-case digits: 1a2b is shown as 00001A2B.
        text += QStringLiteral("Исключение типа %1, адрес 0x%2\r\r")
                    .arg(ExceptionClassName(current))
                    .arg(QString::number(qulonglong(addr), 16).toUpper().rightJustified(8, QLatin1Char('0')));
    }
    text += QStringLiteral("Сохранить информацию об ошибке,\rпоследние 100 события и\rсистемную информацию в файл?");
    bool confirmed = false;
    if (EventLog) {
        // ToLog returns false when the operator confirms, hence the negation. It also journals the
        // text, which the plain box below cannot do.
        confirmed = !EventLog->ToLog(0, text);
    } else {
        confirmed = lovir::ShowMessage(text, QStringLiteral("Фатальная ошибка"), lovir::MsgIcon::Error,
                                       lovir::Yes | lovir::No, lovir::No) == lovir::Yes;
    }
    if (!confirmed) return;
    try {
        SaveErrorEvents();
    } catch (...) {
        // A report that cannot be written must not take the program down with it.
        lovir::ShowMessage(QStringLiteral("Не удалось сохранить информацию об ошибке:\r") + ExceptionMessage(std::current_exception()),
                           QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
    }
}
} // namespace

void ShowErrorDialog(const QString& Msg)
{
    showDialog(Msg, std::current_exception());
}

void ShowError(const QString& Msg)
{
    // Null outside a catch block, and then Msg is shown alone. With Msg "A" and an exception
    // saying "B" the dialog starts with "A", a blank line and "B".
    std::exception_ptr cur = std::current_exception();
    if (isSilentAbort(cur)) throw EAbort();
    if (cur) showDialog(Msg + QStringLiteral("\r\r") + ExceptionMessage(cur), cur);
    else showDialog(Msg, nullptr);
}

void ShowLockConflict()
{
    lovir::ShowMessage(DbError::lockConflictText(), QStringLiteral("Ошибка"), lovir::MsgIcon::Warning, lovir::Ok);
}

// Only reports: after the dialog is closed the caller carries on, so code that relies on the
// condition still needs its own check.
void Assert(bool Condition, const QString& Msg)
{
    if (!Condition) ShowErrorDialog(Msg);
}

QString SaveErrorEvents()
{
    using lovir::XmlDocument;
    // Taken once, so that the date inside the report and the stamp in its file name agree.
    const QDateTime now = lovir::Clock::now();
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    XmlDocument doc = XmlDocument::create(QStringLiteral("EventPack"));
    lovir::XmlElement root = doc.root();
    root.setAttribute(QStringLiteral("VersionPack"), QStringLiteral("1.0"));
    lovir::XmlElement info = XmlDocument::appendChild(root, QStringLiteral("Info"));
    info.setAttribute(QStringLiteral("Date"), fs.formatDateTime(now));
    info.setAttribute(QStringLiteral("Version"), ProgramVersion);
    info.setAttribute(QStringLiteral("FileDate"), fs.formatDateTime(QFileInfo(lovir::ProgramFilePath()).lastModified()));
    info.setAttribute(QStringLiteral("DBVersion"), DBVersion);
    info.setAttribute(QStringLiteral("MCULevel"), QString::number(lovir::ProcessorLevel()));
    info.setAttribute(QStringLiteral("MCURevision"), QString::number(lovir::ProcessorRevision()));
    info.setAttribute(QStringLiteral("MemSize"), QString::number(lovir::AvailablePhysicalMemory()));
    info.setAttribute(QStringLiteral("DiskFree"), QString::number(lovir::DiskFreeBytes(lovir::ProgramDir())));
    // "6.8.0-45-generic" splits into "6", "8" and "0-45-generic"; the build number is the part
    // before the hyphen, here 0. A missing part gives an empty string, and for the build number 0.
    const QStringList kv = QSysInfo::kernelVersion().split(QLatin1Char('.'));
    info.setAttribute(QStringLiteral("OSMajorVersion"), kv.value(0));
    info.setAttribute(QStringLiteral("OSMinorVersion"), kv.value(1));
    info.setAttribute(QStringLiteral("OSBuildNumber"), QString::number(kv.value(2).section(QLatin1Char('-'), 0, 0).toInt()));
    info.setAttribute(QStringLiteral("OSServicePack"), QSysInfo::prettyProductName());
    lovir::XmlElement events = XmlDocument::appendChild(root, QStringLiteral("Events"));
    // The journal is optional: without the query or a connection the Events element stays empty,
    // and the system information is still saved.
    if (ErrorEventsQuery && CommonDM && CommonDM->Database->connected()) {
        ErrorEventsQuery->execute();
        static const char* cols[] = {"EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName", "Hash"};
        while (ErrorEventsQuery->next()) {
            lovir::XmlElement ev = XmlDocument::appendChild(events, QStringLiteral("Event"));
            for (const char* c : cols) {
                const QVariant v = ErrorEventsQuery->value(QString::fromLatin1(c));
                QString t;
                // Dates are written in the same format as the attributes of Info; QVariant's own
                // conversion would give the ISO form.
                if (v.typeId() == QMetaType::QDateTime) t = fs.formatDateTime(v.toDateTime());
                else t = v.toString();
                XmlDocument::setChildText(ev, QString::fromLatin1(c), t);
            }
        }
        ErrorEventsQuery->close();
    }
    // Year, month, day and time in this order make the files sort by age when sorted by name.
    const QString path = lovir::ProgramDir() + QStringLiteral("/ErrorEvents_") + now.toString(QStringLiteral("yy.MM.dd.hhmmss")) + QStringLiteral(".xml");
    doc.saveFile(path);
    return path;
}

void TExceptHandler::HandleException(std::exception_ptr E)
{
    if (!E) return;
    try {
        std::rethrow_exception(E);
    } catch (const EAbort&) {
        return;
    } catch (const DbError&) {
        return; // the database layer reports its own errors (lost connection ends the program)
    } catch (...) {
        // ShowErrorDialog runs inside the outer catch block, so it finds the exception as the
        // current one and can name its type. Whatever the dialog itself throws is dropped, so
        // nothing leaves this function.
        try {
            ShowErrorDialog(ExceptionMessage(E));
        } catch (...) {
        }
    }
}

// Sorts a failure three ways: without a message it is an exception for the handler, with a message
// alone it is shown as it stands, and with both the exception's text is added to the message.
void HandleFailure(const lovir::Failure& F)
{
    if (F.message.isEmpty()) {
        // The handler has no state: before start-up installs it, a fresh one does the same.
        if (ExceptHandler) ExceptHandler->HandleException(F.error);
        else TExceptHandler().HandleException(F.error);
        return;
    }
    if (!F.error) {
        ShowError(F.message);
        return;
    }
    try {
        // ShowError reads the current exception, so the stored one has to be thrown again before
        // the call; otherwise its text and type would be lost.
        std::rethrow_exception(F.error);
    } catch (...) {
        ShowError(F.message);
    }
}

// Can be called again without harm: what exists is kept, and a query left out because CommonDM was
// still null is added by a later call.
void InstallExceptHandler()
{
    if (!ExceptHandler) ExceptHandler = new TExceptHandler;
    if (!ErrorEventsQuery && CommonDM) {
        ErrorEventsQuery = new Query(CommonDM->ReadTransaction,
                                     QStringLiteral("Select first 100 * from \"sysEvents\" order by \"EventID\" Desc"));
    }
}

// The pointers are cleared as well as deleted, so that the null checks elsewhere hold and a new
// install starts afresh.
void UninstallExceptHandler()
{
    delete ErrorEventsQuery;
    ErrorEventsQuery = nullptr;
    delete ExceptHandler;
    ExceptHandler = nullptr;
}
