/*
 * Checks how the event journal turns a category and a text into a stored row, an optional message
 * box, a result and a call to OnLog. ToLog is run through a table of categories, then with texts
 * that are too long or hold characters the column cannot take, singly and in a batch. Error and
 * Warning are checked for their button sets and answer codes, and the log object for the rows it
 * writes at its start and end. Tests either queue answers on the fixture's responder or install
 * their own when the answer needs code.
 */
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/Database.h"
#include "platform/sys/Machine.h"
#include "tests/support/CoreFixture.h"

#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

// A responder that answers the message boxes and nothing else.
UiResponder AnsweringBoxes(std::function<MsgButton(const MessageRequest&)> answer)
{
    UiResponder r;
    r.message = std::move(answer);
    return r;
}
// The highest EventID is the latest row. Filtering by category keeps other events, such as the
// start event, from being picked up.
QString lastStored(CoreFixture& core, int category)
{
    return core.scalar(QStringLiteral("SELECT FIRST 1 \"EventString\" FROM \"sysEvents\" WHERE \"EventCategoryID\" = :C ORDER BY \"EventID\" DESC"),
                       {{QStringLiteral("C"), category}}).toString();
}
} // namespace

TEST(EventLog, CategoriesShowStoreAndAnswer)
{
    // One call of ToLog: the box it should open, the button the responder presses, and the
    // expected result and row. boxBeforeRow tells whether the row is still absent while the box is
    // open.
    struct Case {
        int category;
        const char* caption;     // empty: no box
        MsgIcon icon;
        MsgButtons buttons;
        MsgButton answer;
        bool result;
        const char* stored;      // appended to the text
        bool boxBeforeRow;
    };
    // Where there is a choice, Ok, Retry and Yes give false, while Cancel and No give true; a
    // single button or no box gives true. When the answer is part of the stored text, the box must
    // come before the row. Category 0 stores first and leaves the answer out. Retry in category 96
    // is journalled as Ок.
    const Case cases[] = {
        {5, "", MsgIcon::None, NoButton, NoButton, true, "", false},
        {92, "Подтверждение", MsgIcon::Question, Ok | Cancel, Ok, false, "\rОтвет: Ок", true},
        {93, "Подтверждение", MsgIcon::Question, Ok | Cancel, Cancel, true, "\rОтвет: Отмена", true},
        {93, "Подтверждение", MsgIcon::Question, Ok | Cancel, Ok, false, "\rОтвет: Ок", true},
        {95, "Предупреждение", MsgIcon::Warning, Ok | Cancel, Ok, false, "\rОтвет: Ок", true},
        {96, "Ошибка", MsgIcon::Error, Retry | Cancel, Retry, false, "\rОтвет: Ок", true},
        {96, "Ошибка", MsgIcon::Error, Retry | Cancel, Cancel, true, "\rОтвет: Отмена", true},
        {32, "Ошибка", MsgIcon::Error, Ok | Cancel, Ok, false, "\rОтвет: Ок", true},
        {33, "Предупреждение", MsgIcon::Warning, Ok | Cancel, Cancel, true, "\rОтвет: Отмена", true},
        {72, "Информация", MsgIcon::Information, Ok, Ok, true, "", false},
        {140, "Информация", MsgIcon::Information, Ok, Ok, true, "", false},
        {45, "Предупреждение", MsgIcon::Warning, Ok, Ok, true, "", false},
        {91, "Предупреждение", MsgIcon::Warning, Ok, Ok, true, "", false},
        {71, "Ошибка", MsgIcon::Error, Ok, Ok, true, "", false},
        {94, "Ошибка", MsgIcon::Error, Ok, Ok, true, "", false},
        {97, "Предупреждение", MsgIcon::Warning, Ok, Ok, true, "", false},
        {0, "Фатальная ошибка", MsgIcon::Error, Yes | No, Yes, false, "", false},
        {0, "Фатальная ошибка", MsgIcon::Error, Yes | No, No, true, "", false},
    };
    CoreFixture core;
    QList<QPair<int, QString>> heard;
    EventLog->OnLog = [&](quint8 c, const QString& t) { heard.append({c, t}); };
    int n = 0;
    for (const Case& c : cases) {
        // The running number in brackets makes each text unique, so a second case of category 93
        // does not count the first one's row.
        const QString text = QStringLiteral("Событие %1 (%2)").arg(c.category).arg(++n);
        // Stays -1 if the box never asks, which matches neither expected count.
        int rowsWhenAsked = -1;
        SetUiResponder(AnsweringBoxes([&](const MessageRequest& req) {
                            // Counts the rows while the box is open: 0 means the journal waits for
                            // the answer, 1 means the event is already stored. STARTING WITH also
                            // matches a row with an answer appended.
                            rowsWhenAsked = core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventString\" STARTING WITH :T"),
                                                        {{QStringLiteral("T"), text}}).toInt();
                            return c.answer;
                        }));
        heard.clear();
        const bool result = EventLog->ToLog(quint8(c.category), text);
        EXPECT_EQ(result, c.result) << c.category;
        const QList<MessageRequest>& shown = ShownMessages();
        if (QString::fromUtf8(c.caption).isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << c.category;
        } else {
            // Stops the test here if there is no box, because shown[0] is read next.
            ASSERT_EQ(shown.size(), 1) << c.category;
            EXPECT_EQ(shown[0].caption, QString::fromUtf8(c.caption)) << c.category;
            EXPECT_EQ(shown[0].icon, c.icon) << c.category;
            EXPECT_EQ(shown[0].buttons, c.buttons) << c.category;
            EXPECT_EQ(rowsWhenAsked, c.boxBeforeRow ? 0 : 1) << c.category;
            // The lines about missing rights are put before the text in the box only; the stored
            // row checked below has the bare text.
            if (c.category == 97) {
                EXPECT_EQ(shown[0].text, QStringLiteral("Нет прав на выполнение операции.\rОбратитесь к Администратору.\r") + text);
            }
            if (c.category == 93) {
                EXPECT_EQ(shown[0].defaultButton, Cancel);
            }
            // No is the preset button, so confirming without a choice writes no report file.
            if (c.category == 0) {
                EXPECT_EQ(shown[0].defaultButton, No);
            }
        }
        const QString stored = text + QString::fromUtf8(c.stored);
        EXPECT_EQ(lastStored(core, c.category), stored) << c.category;
        ASSERT_EQ(heard.size(), 1);
        // The listener gets the text as journalled, with the answer appended where there is one.
        EXPECT_EQ(heard[0].second, stored);
    }
    // The last responder holds references to this loop's locals, so it must not stay installed
    // after the test.
    ClearUiResponder();
}

TEST(EventLog, LongTextAndComputerName)
{
    CoreFixture core;
    // The name has 28 characters, and the row is expected to keep the first 15.
    SetComputerNameForTests(QStringLiteral("A-VERY-LONG-WORKSTATION-NAME"));
    const QString text = QString(800, QLatin1Char('x'));
    core.responder().answer(QString(), Ok);
    EventLog->ToLog(94, text);
    EXPECT_EQ(core.responder().shown().last().text.size(), 800); // shown whole
    EXPECT_EQ(lastStored(core, 94), QString(499, QLatin1Char('x')) + QChar(0x2026)); // stored cut, with a mark
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT FIRST 1 \"ComputerName\" FROM \"sysEvents\" ORDER BY \"EventID\" DESC")).toString(),
              QStringLiteral("A-VERY-LONG-WOR"));
    SetComputerNameForTests(QString());

    // A character the database's code page lacks is shown as it is and journalled as '?': the
    // event is not lost for it.
    const QString foreign = QStringLiteral("Сумма 10₽ ✓😀\tконец ") + QString(600, QLatin1Char('y'));
    core.responder().answer(QString(), Ok);
    EventLog->ToLog(94, foreign);
    EXPECT_EQ(core.responder().shown().last().text, foreign);
    // Characters are replaced before the cut, one question mark per UTF-16 unit: ₽ gives one, ✓
    // one and the emoji two. The tab survives.
    EXPECT_EQ(lastStored(core, 94), (QStringLiteral("Сумма 10? ???\tконец ") + QString(600, QLatin1Char('y'))).left(499) + QChar(0x2026));
}

// Whatever a caller hands the journal is stored: a text the column cannot hold is made to fit,
// never refused.
TEST(EventLog, EveryTextIsStoredAsTheColumnCanHoldIt)
{
    const QChar mark(0x2026);
    // The limit is 500 characters: 500 stay whole, while 501 become 499 plus the mark. Line breaks
    // and tabs are kept, and other control characters, even a zero one, turn into question marks.
    // In the last case 300 ideographs and two emoji give 304 question marks, so 195 of the q's fit
    // before the mark.
    const struct {
        const char* what;
        QString text, stored;
    } cases[] = {
        {"fits", QStringLiteral("Чек\r\nстрока\tконец"), QStringLiteral("Чек\r\nстрока\tконец")},
        {"exactly the column", QString(500, QChar(u'ж')), QString(500, QChar(u'ж'))},
        {"one more", QString(501, QChar(u'ж')), QString(499, QChar(u'ж')) + mark},
        {"a receipt's 5000-character line", QStringLiteral("Дополнительные строки: \r") + QString(5000, QLatin1Char('z')),
         (QStringLiteral("Дополнительные строки: \r") + QString(5000, QLatin1Char('z'))).left(499) + mark},
        {"control characters", QStringLiteral("a") + QChar(1) + QChar(0x1B) + QStringLiteral("[0m") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("a??[0m?b")},
        {"outside the code page, long", QString(300, QChar(0x4E2D)) + QStringLiteral("😀😀") + QString(300, QLatin1Char('q')),
         (QString(300, QLatin1Char('?')) + QStringLiteral("????") + QString(300, QLatin1Char('q'))).left(499) + mark},
    };
    CoreFixture core;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The conversion is checked alone first, then through the database, so a failure shows
        // which of the two changed the text.
        EXPECT_EQ(TEventLog::StoredText(c.text), c.stored);
        EventLog->ToLog(5, c.text);
        EXPECT_EQ(lastStored(core, 5), c.stored);
    }
    // The same texts in one batch, as a load's journal is stored: every row, in order, made to fit.
    QStringList texts;
    for (const auto& c : cases) texts << c.text;
    // Category 6 keeps the batch apart from the category 5 rows stored above, so positions in the
    // query match positions in the list.
    ASSERT_TRUE(EventLog->StoreAll(6, texts, nullptr));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        // ROWS counts from 1, hence i + 1. Both %1 marks take the same number, which selects a
        // single row.
        EXPECT_EQ(core.scalar(QStringLiteral(R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 6
                                                ORDER BY "EventID" ROWS %1 TO %1)").arg(i + 1)).toString(),
                  cases[i].stored);
    }
    // Neither category may open a box. The text after the check is built only on failure, when the
    // list has a first element.
    EXPECT_TRUE(core.responder().shown().isEmpty()) << core.responder().shown().first().text.toStdString();
}

TEST(EventLog, ErrorAndWarningButtonSets)
{
    // set picks the buttons and code is the number returned for the answer: Ok 0, Cancel 1, Retry
    // 3, Ignore 4, Yes 5, No 6. The unknown set 77 falls back to a lone Ok.
    struct Case {
        bool warning;
        int set;
        MsgButtons buttons;
        MsgButton answer;
        int code;
        const char* stored;
    };
    const Case cases[] = {
        {false, 4, Yes | No, No, 6, "\rОтвет: Нет"},
        {false, 0, Ok, Ok, 0, "\rОтвет: Ок"},
        {true, 2, Abort | Retry | Ignore, Ignore, 4, "\rОтвет: Игнорировать"},
        {true, 3, Yes | No | Cancel, Yes, 5, "\rОтвет: Да"},
        {false, 5, Retry | Cancel, Retry, 3, "\rОтвет: Повторить"},
        {true, 1, Ok | Cancel, Cancel, 1, "\rОтвет: Отмена"},
        {true, 77, Ok, Ok, 0, "\rОтвет: Ок"},
    };
    CoreFixture core;
    int fired = 0;
    EventLog->OnLog = [&](quint8, const QString&) { ++fired; };
    for (const Case& c : cases) {
        SetUiResponder(AnsweringBoxes([&](const MessageRequest&) { return c.answer; }));
        const quint8 r = c.warning ? EventLog->Warning(QStringLiteral("Текст"), quint8(c.set)) : EventLog->Error(QStringLiteral("Текст"), quint8(c.set));
        EXPECT_EQ(r, c.code);
        ASSERT_EQ(ShownMessages().size(), 1);
        EXPECT_EQ(ShownMessages()[0].buttons, c.buttons);
        EXPECT_EQ(ShownMessages()[0].caption, c.warning ? QStringLiteral("Предупреждение") : QStringLiteral("Ошибка"));
        // Warning stores under 91 and Error under 94. Unlike ToLog with these categories, they
        // append the answer even when Ok is the only button.
        EXPECT_EQ(lastStored(core, c.warning ? 91 : 94), QStringLiteral("Текст") + QString::fromUtf8(c.stored));
    }
    // Error and Warning store their rows without calling OnLog, so a listener sees only what goes
    // through ToLog.
    EXPECT_EQ(fired, 0);
    ClearUiResponder();
}

TEST(EventLog, StartAndEndEventsAndNoDatabase)
{
    // The log object is created and deleted by hand here, so that the rows written by its
    // constructor and destructor can be counted.
    CoreFixture core(false);
    EventLog = new TEventLog();
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventCategoryID\" = 10")).toInt(), 1);
    delete EventLog;
    EventLog = nullptr;
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventCategoryID\" = 11")).toInt(), 1);

    EventLog = new TEventLog();
    // Closed only after the log exists, so the loss of the database happens in mid-work.
    CommonDM->Database->close();
    core.responder().answer(QStringLiteral("Без базы"), Ok);
    bool fired = false;
    EventLog->OnLog = [&](quint8, const QString&) { fired = true; };
    // Without a database the event cannot be stored, yet the box, the result and the OnLog call
    // are the same as with one.
    EXPECT_TRUE(EventLog->ToLog(94, QStringLiteral("Без базы")));
    EXPECT_TRUE(fired);
    EXPECT_EQ(core.responder().shown().size(), 1);
}
