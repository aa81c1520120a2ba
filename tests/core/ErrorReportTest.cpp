/*
 * Drives the error reporter from message building to the saved report. ErrorMsg formats a function
 * name and a code, ShowError adds details of the exception being handled and asks whether to save,
 * and the answer decides if an XML file appears in the fixture's folder. Failures raised in the
 * event loop, the report preview and the grid model are checked to end in the same dialog. Answers
 * are queued on the fixture's responder before the call that opens the box, and the recorded boxes
 * are inspected afterwards.
 */
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DbError.h"
#include "platform/report/ReportError.h"
#include "platform/sys/Clock.h"
#include "platform/ui/FailureReporter.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/CoreFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {
const QString kQuestion = QStringLiteral("Сохранить информацию об ошибке,\rпоследние 100 события и\rсистемную информацию в файл?");
// Fixes both spellings of the moment: 26.12.12.154501 in the file name and 12.12.2026 15:45:01 in
// the report's Date attribute.
const QDateTime kNow(QDate(2026, 12, 12), QTime(15, 45, 1));

QStringList reportFiles(const CoreFixture& c)
{
    // The cast lets the helper take a const fixture, and it only reads the listing. QDir::Files
    // leaves folders out, even one whose name fits the pattern.
    return QDir(const_cast<CoreFixture&>(c).dir().path()).entryList({QStringLiteral("ErrorEvents_*.xml")}, QDir::Files);
}
} // namespace

TEST(ErrorReport, MessageOutsideAndInsideAnException)
{
    CoreFixture core;
    const QString msg = ErrorMsg("TFoo.Bar", "0A1B2C3D");
    EXPECT_EQ(msg, QStringLiteral("Проблемы при выполнении функции\rTFoo.Bar\rКод ошибки: <0A1B2C3D>"));

    core.responder().answer(QStringLiteral("TFoo.Bar"), No);
    ShowError(msg);
    // With no exception being handled, the text is just the message, a blank line and the
    // question.
    EXPECT_EQ(core.responder().lastText(), msg + QStringLiteral("\r\r") + kQuestion);
    EXPECT_EQ(core.responder().shown().last().caption, QStringLiteral("Фатальная ошибка"));

    core.responder().answer(QStringLiteral("TFoo.Bar"), No);
    try {
        throw std::runtime_error("Деление на ноль");
    } catch (...) {
        // ShowError is given the same msg as before, so the exception details come from the one
        // being handled. The call has to stay inside the catch block.
        ShowError(msg);
    }
    const QString text = core.responder().lastText();
    // The address differs between runs, so the text is matched up to 0x here and from the question
    // onwards below.
    EXPECT_TRUE(text.startsWith(msg + QStringLiteral("\r\rДеление на ноль\r\rИсключение типа std::runtime_error, адрес 0x"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\r") + kQuestion));
    // Stored in the journal under category 0; answering No writes no file.
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventCategoryID\" = 0")).toInt(), 2);
    EXPECT_TRUE(reportFiles(core).isEmpty());
}

// EAbort means a silent stop: ShowError, called while it is being handled, lets it carry on to the
// outer caller and opens no box.
TEST(ErrorReport, SilentAbortPassesThroughWithoutABox)
{
    CoreFixture core;
    EXPECT_THROW(
        {
            try {
                throw EAbort();
            } catch (...) {
                ShowError(ErrorMsg("TFoo.Bar", "0A1B2C3D"));
            }
        },
        EAbort);
    EXPECT_TRUE(core.responder().shown().isEmpty());
}

TEST(ErrorReport, YesWritesTheReportFile)
{
    CoreFixture core;
    // The clock is fixed before ShowError because the file name and the Date attribute are both
    // taken from it.
    Clock::setFixed(kNow);
    core.responder().answer(QStringLiteral("TFoo.Bar"), Yes);
    ShowError(ErrorMsg("TFoo.Bar", "0A1B2C3D"));
    const QStringList files = reportFiles(core);
    // A fatal check, since files.first() below needs a non-empty list.
    ASSERT_EQ(files, QStringList{QStringLiteral("ErrorEvents_26.12.12.154501.xml")});
    XmlDocument doc;
    doc.loadFile(core.dir().filePath(files.first()));
    EXPECT_EQ(doc.encoding().toLower(), QStringLiteral("windows-1251"));
    EXPECT_EQ(doc.root().tagName(), QStringLiteral("EventPack"));
    EXPECT_EQ(doc.root().attribute(QStringLiteral("VersionPack")), QStringLiteral("1.0"));
    const XmlElement info = doc.root().firstChildElement(QStringLiteral("Info"));
    EXPECT_EQ(info.attribute(QStringLiteral("Date")), QStringLiteral("12.12.2026 15:45:01"));
    EXPECT_EQ(info.attribute(QStringLiteral("DBVersion")), QStringLiteral("140"));
    const XmlElement events = doc.root().firstChildElement(QStringLiteral("Events"));
    // Event 10 of the journal's start and the fatal question itself, newest first.
    const XmlElement first = events.firstChildElement(QStringLiteral("Event"));
    // Category 0 in the first element shows that the fatal event was journalled before the file
    // was written, so the report contains its own cause.
    EXPECT_EQ(XmlDocument::childText(first, QStringLiteral("EventCategoryID")), QStringLiteral("0"));
    EXPECT_TRUE(XmlDocument::childText(first, QStringLiteral("EventString")).startsWith(QStringLiteral("Проблемы при выполнении функции")));
    QStringList order;
    // Collects the child tags in document order, so a moved, missing or extra field fails the
    // comparison.
    for (XmlElement e = first.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) order << e.tagName();
    EXPECT_EQ(order, (QStringList{"EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName", "Hash"}));
    int count = 0;
    for (XmlElement e = events.firstChildElement(QStringLiteral("Event")); !e.isNull(); e = e.nextSiblingElement(QStringLiteral("Event"))) ++count;
    EXPECT_EQ(count, 2);
}

TEST(ErrorReport, AFailedReportFileDoesNotEscape)
{
    CoreFixture core;
    Clock::setFixed(kNow);
    // A folder where the file should go makes the write fail.
    QDir(core.dir().path()).mkdir(QStringLiteral("ErrorEvents_26.12.12.154501.xml"));
    core.responder().answer(QStringLiteral("TFoo.Bar"), Yes);
    core.responder().answer(QStringLiteral("Не удалось сохранить информацию об ошибке"), Ok);
    // Two boxes are expected: the question, answered Yes, then the notice that saving failed.
    // ShowError must deal with the write error itself.
    EXPECT_NO_THROW(ShowError(ErrorMsg("TFoo.Bar", "0A1B2C3D")));
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
}

TEST(ErrorReport, ExceptionInTheEventLoopIsReportedNotFatal)
{
    CoreFixture core;
    core.responder().answer(QStringLiteral("Сбой в обработчике"), No);
    // The lambda throws only when processEvents runs the timer, so no try block of this test
    // surrounds the throw.
    QTimer::singleShot(0, [] { throw std::runtime_error("Сбой в обработчике"); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    // A database error is left to the database layer: no dialog.
    ExceptHandler->HandleException(std::make_exception_ptr(DbError(DbError::Kind::General, QStringLiteral("x"))));
    // The count is still the one box from the timer, so the DbError added none.
    EXPECT_EQ(core.responder().shown().size(), 1);
}

// The report windows, the grids and the event loop sit below the error reporter; each hands
// its failure to the one hook, and it reaches the same dialog as ShowError would show.
TEST(ErrorReport, PlatformFailuresReachTheDialogInOneFormat)
{
    CoreFixture core;
    const QString head = QStringLiteral("Проблемы при выполнении функции\r");

    core.responder().answer(QStringLiteral("TReportPreview.ShowPage"), No);
    try {
        throw lovir::report::ReportError(QStringLiteral("Шаблон испорчен"));
    } catch (...) {
        ReportFailure("TReportPreview.ShowPage", "5E2A7C02");
    }
    EXPECT_TRUE(core.responder().lastText().startsWith(
        head + QStringLiteral("TReportPreview.ShowPage\rКод ошибки: <5E2A7C02>\r\rШаблон испорчен\r\rИсключение типа lovir::report::ReportError")))
        << core.responder().lastText().toStdString();

    // A grid edit the server refuses (the key may not be empty) is cancelled and reported.
    DataSet config(CommonDM->ReadTransaction, CommonDM->WriteTransaction);
    config.setSelectSql(QStringLiteral(R"(SELECT "Name", "IntegerValue" FROM "ProgConfig" ORDER BY "Name")"));
    // OLD_Name carries the key as it was before the edit, so the row is still found when Name
    // itself changes.
    config.setUpdateSql(QStringLiteral(R"(UPDATE "ProgConfig" SET "Name" = :"Name" WHERE "Name" = :"OLD_Name")"));
    config.setPostCommits(true);
    config.open();
    // The edit below addresses row 0, so the table must have at least one row.
    ASSERT_GT(config.recordCount(), 0);
    const QString first = config.fieldByName(QStringLiteral("Name")).toString();
    DataSetModel model(&config);
    model.setColumnEditable(QStringLiteral("Name"), true);
    core.responder().answer(QStringLiteral("TDataSetModel.setData"), No);
    // The empty QVariant becomes a null key. The refusal comes back as false from setData, not as
    // an exception.
    EXPECT_FALSE(model.setData(model.index(0, model.columnOf(QStringLiteral("Name"))), QVariant()));
    // The function name and code are supplied by the model, as this test passes neither.
    EXPECT_TRUE(core.responder().lastText().startsWith(head + QStringLiteral("TDataSetModel.setData\rКод ошибки: <5C2E7A90>\r\r")))
        << core.responder().lastText().toStdString();
    EXPECT_TRUE(core.responder().lastText().contains(QStringLiteral("Исключение типа DbError")));
    // The row is still there under its old name, so the refused update left nothing behind.
    EXPECT_EQ(core.scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "ProgConfig" WHERE "Name" = :N)"), {{QStringLiteral("N"), first}}).toInt(), 1);

    // A silent abort passes through the hook as it passes through ShowError.
    EXPECT_THROW(
        {
            try {
                throw EAbort();
            } catch (...) {
                ReportFailure("TReportPreview.ShowPage", "5E2A7C02");
            }
        },
        EAbort);
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    // Two boxes in all, from the preview failure and the grid edit. The abort added none.
    EXPECT_EQ(core.responder().shown().size(), 2);
}
