// The shift close killed with SIGKILL as the registrar shows its Z report (before its mark is
// stored), between the devices' Z reports and the database's commit, and while the shift report
// is prepared; the operator's next step finishes it, once: one Z
// report in all, and the registrar's shift and the database's shift closed alike.
#include "Kill9Harness.h"
#include "tests/shifts/ShiftsFixture.h"

#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "platform/report/ReportPreview.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/ReportsBuildFrm.h"
#include "ui_CloseSessionFrm.h"

#include <QDir>
#include <QPushButton>
#include <csignal>

using namespace kill9;

namespace {
// Killed as the registrar shows its Z report (no close point of the window).
constexpr int kZShown = -1;
}

class Kill9Close : public ShiftsTest {
protected:
    void SetUp() override
    {
        ShiftsTest::SetUp();
        AddShiftOrders();
    }
    void Preview()
    {
        responder->modal([this](QWidget*) {
            ++Previews;
            return 0;
        });
    }
    bool Close()
    {
        TCloseSessionForm f;
        f.SetLayoutStorage(false);
        return f.Execute(0);
    }
    int Event26() { return Count(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 26)"); }
    // The shift's device marks (only those marked printed when printed is set).
    int Marks(int session, bool printed)
    {
        return Count(R"(SELECT COUNT(*) FROM "sysDeviceCloses" WHERE "SessionID" = :s AND ("Printed" = 1 OR :p = 0))",
                     {{"s", session}, {"p", printed ? 1 : 0}});
    }
    int Previews = 0;
};

TEST_F(Kill9Close, Child)
{
    if (Env(kStep) != QLatin1String("close")) GTEST_SKIP() << "run by Kill9Close.TheShiftClosesOnce";
    const int point = Env(kArg).toInt();
    Say(QStringLiteral("DIR"), dir->path());
    Say(QStringLiteral("SESSION"), CurrentSessionID);
    // The registrar keeps its tape before it shows a document: a kill as the Z report shows is
    // a kill after the device closed its shift and before its mark is stored.
    TVirtualFRSetupFrame::SetDocumentPresenter([point](const QString&, const QStringList& lines) {
        if (!lines.join(QLatin1Char('\n')).contains(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"))) return;
        Say(QStringLiteral("Z"), 1);
        if (point == kZShown) ::raise(SIGKILL);
    });
    ClosePointHook() = [point](TClosePoint p) {
        if (int(p) == point) ::raise(SIGKILL);
    };
    ShiftWindow();
    Preview();
    Close();
    FAIL() << "not killed";
}

TEST_F(Kill9Close, TheShiftClosesOnce)
{
    const struct {
        int point;
        const char* name;
    } points[] = {
        {kZShown, "смена: Z-отчет напечатан, отметка не записана"},
        {int(TClosePoint::DevicesClosed), "смена: Z-отчет напечатан, база не закрыта"},
        {int(TClosePoint::Report), "смена: готовится сменный отчет"},
    };
    QList<KillRow> rows;
    for (const auto& c : points) {
        SCOPED_TRACE(c.name);
        const ChildRun r = RunChild(QStringLiteral("Kill9Close.Child"),
                                    {{QString::fromLatin1(kStep), QStringLiteral("close")},
                                     {QString::fromLatin1(kArg), QString::number(c.point)}});
        EXPECT_TRUE(r.killed) << r.out.toStdString();
        const QString childDir = r.value(QStringLiteral("DIR"));
        const int session = r.value(QStringLiteral("SESSION")).toInt();
        ASSERT_FALSE(childDir.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(r.value(QStringLiteral("Z")), QStringLiteral("1")) << "the registrar's Z report came before the kill";

        ASSERT_TRUE(RestartOn(childDir, *dir));
        CurrentSessionID = session;
        // The registrar kept what the killed workplace had it do: its shift is closed.
        ASSERT_EQ(Registrar->CloseSession(), 0);
        ASSERT_FALSE(Registrar->SessionStarted());
        int zAfterRestart = 0;
        TVirtualFRSetupFrame::SetDocumentPresenter([&zAfterRestart](const QString&, const QStringList& lines) {
            if (lines.join(QLatin1Char('\n')).contains(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"))) ++zAfterRestart;
        });

        KillRow row{QString::fromUtf8(c.name), r.killed ? 1 : 0, 1};
        const bool closed = !ShiftEnd(session).isNull();
        if (c.point != int(TClosePoint::Report)) {
            // The close was not committed. The Z report was marked as printed before the kill, or
            // only asked for: then the registrar's closed shift says it came. The operator closes
            // the shift again and no second Z report comes.
            EXPECT_FALSE(closed);
            EXPECT_EQ(Event26(), 0);
            EXPECT_EQ(Marks(session, true), c.point == kZShown ? 0 : 1);
            EXPECT_EQ(Marks(session, false), 1);
            if (!closed) {
                Previews = 0;
                ShiftWindow();
                Preview();
                EXPECT_TRUE(Close());
                EXPECT_EQ(Previews, 1);
            }
        } else {
            // The close was committed; the report is prepared again from the shift.
            EXPECT_TRUE(closed);
            Previews = 0;
            Preview();
            TReportsBuildForm reports;
            reports.ShowSesReport(session);
            EXPECT_EQ(Previews, 1);
        }
        EXPECT_EQ(responder->pendingAnswers(), 0);
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        EXPECT_EQ(zAfterRestart, 0) << "a second Z report";
        // The registrar's shift and the database's agree: both closed; the mark says printed.
        EXPECT_FALSE(Registrar->SessionStarted());
        if (c.point != int(TClosePoint::Report)) {
            EXPECT_EQ(Marks(session, true), 1);
        }
        if (ShiftEnd(session).isNull() || LocalEnd(session).isNull()) ++row.lost;
        if (Event26() != 1 || zAfterRestart != 0) ++row.doubled;
        EXPECT_FALSE(ShiftEnd(session).isNull());
        EXPECT_EQ(Event26(), 1);
        rows << row;
        // The next round starts on a shift of its own.
        OpenShift();
        Registrar->OpenSession(CurrentSessionNum, QString(), QString());
        Exec(R"(DELETE FROM "sysEvents" WHERE "EventCategoryID" = 26)");
    }
    PrintTable(QStringLiteral("шаг"), rows);
}
