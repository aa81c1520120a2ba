/*
 * Writes events to the table "sysEvents" and, depending on the category number, shows the operator
 * a message or a question. ToLog journals one event and picks the box from its category, Error and
 * Warning let the caller choose the buttons, and StoreAll writes a whole list without boxes on
 * success. Single rows go through one prepared insert that commits each time, while a list gets a
 * transaction of its own. OnLog, when set, hears of events from ToLog and StoreAll. A failed
 * insert is shown in a plain box and reported as false.
 */
#include "core/EventLogUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Machine.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/MessageBox.h"

using namespace lovir;

TEventLog* EventLog = nullptr;

namespace {
const QString kConfirm = QStringLiteral("Подтверждение");
const QString kWarning = QStringLiteral("Предупреждение");
const QString kError = QStringLiteral("Ошибка");
const QString kInfo = QStringLiteral("Информация");

// def is the button preselected in the box, confirm the one that counts as agreement. They can
// differ: category 93 preselects Cancel but is confirmed by Ok.
struct Question {
    QString caption;
    MsgIcon icon;
    MsgButtons buttons;
    MsgButton def;
    MsgButton confirm;
};

// Returns false and leaves q untouched for a category that asks nothing.
bool questionOf(quint8 c, Question& q)
{
    switch (c) {
    case 92: q = {kConfirm, MsgIcon::Question, Ok | Cancel, Ok, Ok}; return true;
    case 93: q = {kConfirm, MsgIcon::Question, Ok | Cancel, Cancel, Ok}; return true;
    case 95: q = {kWarning, MsgIcon::Warning, Ok | Cancel, Cancel, Ok}; return true;
    case 96: q = {kError, MsgIcon::Error, Retry | Cancel, Retry, Retry}; return true;
    case 32: q = {kError, MsgIcon::Error, Ok | Cancel, Ok, Ok}; return true;
    case 33: q = {kWarning, MsgIcon::Warning, Ok | Cancel, Ok, Ok}; return true;
    default: return false;
    }
}

// These numbers are also the positions in the text table of AnswerText, so the two must change
// together: Yes is 5, and entry 5 is "Да". An unlisted button counts as Cancel.
int codeOf(MsgButton b)
{
    switch (b) {
    case Ok: return 0;
    case Cancel: return 1;
    case Abort: return 2;
    case Retry: return 3;
    case Ignore: return 4;
    case Yes: return 5;
    case No: return 6;
    case Close: return 7;
    case Help: return 8;
    case TryAgain: return 9;
    case Continue: return 10;
    default: return 1;
    }
}

// Set 0 and any unknown number give Ok alone.
MsgButtons buttonSet(quint8 set)
{
    switch (set) {
    case 1: return Ok | Cancel;
    case 2: return Abort | Retry | Ignore;
    case 3: return Yes | No | Cancel;
    case 4: return Yes | No;
    case 5: return Retry | Cancel;
    default: return Ok;
    }
}

// For failures of the journal itself. ShowError would go back into ToLog, and so into the code
// that has just failed.
void plainError(const QString& text)
{
    ShowMessage(text, kError, MsgIcon::Error, Ok);
}
} // namespace

QString TEventLog::AnswerText(int code)
{
    static const char* texts[] = {"Ок", "Отмена", "Прервать", "Повторить", "Игнорировать", "Да", "Нет",
                                  "Закрыть", "Помощь", "Повторить заново", "Продолжить"};
    const QString a = code >= 0 && code <= 10 ? QString::fromUtf8(texts[code]) : QStringLiteral("??");
    return QStringLiteral("\rОтвет: ") + a;
}

QString TEventLog::StoredText(const QString& Text)
{
    // The journal takes any text: the very character a refusal names is what it must keep a
    // trace of, so nothing in the text may refuse the whole event.
    // In one pass, as the code page would give it back: what it lacks becomes '?'.
    QString text = Text;
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        // Above ASCII the code page decides; below 0x20 only tab, line feed and carriage return
        // stay. Each replacement is one character for one, so the length does not change before
        // the cut below.
        if (u >= 0x80 ? !lovir::Win1251Has(u) : u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') c = QLatin1Char('?');
    }
    if (text.size() > MaxStoredLength) {
        // One place is kept for the ellipsis, so a text that is too long ends up at exactly
        // MaxStoredLength characters.
        text.truncate(MaxStoredLength - 1);
        text += QChar(0x2026);
    }
    return text;
}

namespace {
QString InsertEventSql()
{
    return QStringLiteral("INSERT INTO \"sysEvents\"( \"DateTime\", \"EventCategoryID\",\"EventString\", \"ComputerName\") "
                          "VALUES( ?\"DateTime\", ?\"EventCategoryID\", ?\"EventString\", ?\"ComputerName\")");
}
} // namespace

TEventLog::TEventLog()
{
    try {
        // Own transaction: each row is committed at once, so events survive a later rollback
        // of the common write transaction and other workplaces see them at once.
        if (CommonDM && CommonDM->Database) {
            m_tr = std::make_unique<Transaction>(CommonDM->Database,
                TransactionParams::readCommittedWrite());
            m_insert = std::make_unique<Query>(m_tr.get(), InsertEventSql());
            m_insert->setAutoCommit(true);
        }
        // Category 10 is written when the journal is created and 11 when it is destroyed. Without
        // a database m_insert stays null and store just returns false.
        store(10, QString());
    } catch (...) {
        plainError(QStringLiteral("Проблемы при выполнении функции\rTEventLog.Create\r") + ExceptionMessage(std::current_exception()));
    }
}

TEventLog::~TEventLog()
{
    try {
        // The members still exist while the destructor's body runs, so the insert can be used a
        // last time.
        store(11, QString());
    } catch (...) {
    }
}

// Returns false silently when there is no connection, and with a box when the insert fails. It
// lets no database exception out, so ToLog goes on to show its message even if nothing was
// journaled.
bool TEventLog::store(quint8 category, const QString& text)
{
    if (!m_insert || !CommonDM || !CommonDM->Database || !CommonDM->Database->connected()) return false;
    try {
        m_insert->setParam(QStringLiteral("DateTime"), Clock::now());
        m_insert->setParam(QStringLiteral("EventCategoryID"), int(category));
        m_insert->setParam(QStringLiteral("EventString"), StoredText(text));
        m_insert->setParam(QStringLiteral("ComputerName"), ComputerName());
        m_insert->execute();
        return true;
    } catch (...) {
        plainError(QStringLiteral("Ошибка вставки в таблицу событий.\rКатегория события: ") + QString::number(category)
                   + QStringLiteral("\rИнформация события: ") + text);
        return false;
    }
}

// Writes the list as a unit: the commit follows the last insert, so a failure halfway commits none
// of the rows. An empty list succeeds without touching the database.
bool TEventLog::StoreAll(quint8 Category, const QStringList& Texts, const std::function<void(qsizetype)>& Step)
{
    if (Texts.isEmpty()) return true;
    if (!CommonDM || !CommonDM->Database || !CommonDM->Database->connected()) return false;
    try {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        tr.start();
        // Declared after the transaction, and therefore destroyed before the transaction it uses.
        Query insert(&tr, InsertEventSql());
        const QString computer = ComputerName();
        for (qsizetype i = 0; i < Texts.size(); ++i) {
            // Called before each row with its index, 0 to 2 for three texts. An exception thrown
            // by it ends the batch like a failed insert.
            if (Step) Step(i);
            insert.setParam(QStringLiteral("DateTime"), Clock::now());
            insert.setParam(QStringLiteral("EventCategoryID"), int(Category));
            insert.setParam(QStringLiteral("EventString"), StoredText(Texts[i]));
            insert.setParam(QStringLiteral("ComputerName"), computer);
            insert.execute();
        }
        tr.commit();
    } catch (...) {
        plainError(QStringLiteral("Ошибка вставки в таблицу событий.\rКатегория события: ") + QString::number(Category)
                   + QStringLiteral("\rСобытий: ") + QString::number(Texts.size()) + QStringLiteral("\r")
                   + ExceptionMessage(std::current_exception()));
        return false;
    }
    // Listeners are told only after the commit, and get the texts as passed in, not shortened or
    // with characters replaced.
    if (OnLog)
        for (const QString& t : Texts) OnLog(Category, t);
    return true;
}

// The result reads backwards: false means the operator confirmed, true means a refusal, a category
// without a question, or a failure before the answer was known.
bool TEventLog::ToLog(quint8 Category, const QString& Text)
{
    bool result = true;
    try {
        QString text = Text;
        Question q;
        if (questionOf(Category, q)) {
            const MsgButton answer = ShowMessage(Text, q.caption, q.icon, q.buttons, q.def);
            if (answer == q.confirm) result = false;
            // Only agreement or refusal is recorded, as code 0 or 1, so Retry in category 96 is
            // journaled as "Ок" too.
            text += AnswerText(result ? 1 : 0);
        }
        // Stored before the boxes below open, so the row exists while a message still waits for
        // its answer. A question has to come first, as its answer is part of the text.
        store(Category, text);
        // The question categories are absent here and fall to the default, or the operator would
        // see a second box.
        switch (Category) {
        case 72: case 90: case 140:
            ShowMessage(text, kInfo, MsgIcon::Information, Ok);
            break;
        case 34: case 45: case 55: case 65: case 91:
            ShowMessage(text, kWarning, MsgIcon::Warning, Ok);
            break;
        case 31: case 48: case 58: case 68: case 71: case 94:
            ShowMessage(text, kError, MsgIcon::Error, Ok);
            break;
        case 97:
            ShowMessage(QStringLiteral("Нет прав на выполнение операции.\rОбратитесь к Администратору.\r") + text,
                        kWarning, MsgIcon::Warning, Ok);
            break;
        case 0:
            // No is preselected, and the answer is not journaled because the row is already
            // written. Yes gives false, which showDialog takes as consent to save the report.
            if (ShowMessage(text, QStringLiteral("Фатальная ошибка"), MsgIcon::Error, Yes | No, No) == Yes) result = false;
            break;
        default:
            break;
        }
        if (OnLog) OnLog(Category, text);
    } catch (...) {
        plainError(QStringLiteral("Проблемы при выполнении функции\rTEventLog.ToLog\r") + ExceptionMessage(std::current_exception()));
    }
    return result;
}

quint8 TEventLog::box(const QString& Text, quint8 Buttons, bool warning)
{
    // The code for Cancel, returned if the box cannot be shown.
    quint8 result = 1;
    try {
        const MsgButton answer = ShowMessage(Text, warning ? kWarning : kError, warning ? MsgIcon::Warning : MsgIcon::Error,
                                             buttonSet(Buttons));
        result = static_cast<quint8>(codeOf(answer));
        // Calls store and not ToLog, which would show another box for categories 91 and 94; OnLog
        // is therefore not called. With button set 4 and the answer Yes, the result is 5 and the
        // row ends in "Ответ: Да".
        store(warning ? 91 : 94, Text + AnswerText(result));
    } catch (...) {
        plainError(QStringLiteral("Проблемы при выполнении функции\rTEventLog.%1\r").arg(warning ? QStringLiteral("Warning") : QStringLiteral("Error"))
                   + ExceptionMessage(std::current_exception()));
    }
    return result;
}

quint8 TEventLog::Error(const QString& Text, quint8 Buttons)
{
    return box(Text, Buttons, false);
}

quint8 TEventLog::Warning(const QString& Text, quint8 Buttons)
{
    return box(Text, Buttons, true);
}
