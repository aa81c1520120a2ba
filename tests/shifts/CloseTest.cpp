// The shift window end to end on a real database, the registrar emulator and test devices: the
// close, the preliminary report, Cancel, the local-only close, and closes that fail half way.
#include "ShiftsFixture.h"
#include "core/PostProcessUnit.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/SesTankGridModel.h"
#include <QApplication>
#include <QTest>
#include <QTableView>
#include "shifts/SessionsUnit.h"
#include "ui_CloseSessionFrm.h"

#include "platform/db/DataSet.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"

#include <QPushButton>
#include <QStandardItemModel>

using lovir::Currency;
using lovir::MsgButton;

namespace {
Currency CloseC(const char* s) { return Currency::fromString(QString::fromLatin1(s)); }
} // namespace

// The windows of a close are modal, so a test queues its part beforehand: ShiftWindow acts on the
// shift window, Preview takes the report, and responder->answer replies to a message box
// recognised by a piece of its text. Close then runs the form through all of them, and the checks
// after it read the database, the registrar's tape and the fields below.
class CloseTest : public ShiftsTest {
protected:
    void SetUp() override
    {
        // The base comes first: the lines below need its database, its registrar and CommonDM.
        ShiftsTest::SetUp();
        AddShiftOrders();
        SetSessionsKey(QStringLiteral("OptionalReportRegistrator"), RegistrarID);
        // The payment and hose reports are switched on here because the first test looks for both
        // on the registrar's tape.
        SetSessionsKey(QStringLiteral("PaymentModeReport"), QStringLiteral("1"));
        SetSessionsKey(QStringLiteral("HoseReport"), QStringLiteral("1"));
        CommonDM->SetProgConfig(QStringLiteral("EquationVolumeType"), 1);
        // Taken last, after the orders are in, so a later comparison with Books shows what the
        // close itself changed.
        BookBefore = Books();
    }

    // The report preview: its pages as text.
    void Preview()
    {
        // This only queues the handler; it runs when the preview window opens inside Close. A
        // window of another type fails the expectation but is still counted, and the null check
        // keeps the handler from crashing on it. The text is kept in ReportText because the window
        // is gone by the time Close returns.
        responder->modal([this](QWidget* w) {
            auto* preview = qobject_cast<lovir::report::ReportPreview*>(w);
            EXPECT_TRUE(preview) << w->metaObject()->className();
            if (preview) ReportText = preview->report().pageTexts().join(QLatin1Char('\n'));
            ++Previews;
            return 0;
        });
    }
    QString Books()
    {
        // The whole tank book becomes one string such as "1:9500.00/7030.00 2:...", ordered by
        // TankID so that two snapshots can be compared directly.
        QStringList b;
        // A new transaction for each call, so the snapshot shows what a close has committed by
        // then.
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, QStringLiteral(R"(SELECT "TankID", "CalculVolume", "CalculMass" FROM "dcTanks" ORDER BY 1)"));
        q.execute();
        while (q.next()) b << q.value(0).toString() + QLatin1Char(':') + q.currency(1).toPlainString(2) + QLatin1Char('/') + q.currency(2).toPlainString(2);
        return b.join(QLatin1Char(' '));
    }
    int Postings()
    {
        // RDB$DATABASE holds exactly one row, so the outer SELECT returns a single sum. It counts
        // postings of the whole database, not of one shift.
        return Count(R"(SELECT (SELECT COUNT(*) FROM "flSurplusPosting") + (SELECT COUNT(*) FROM "flLossRetirement") FROM RDB$DATABASE)");
    }
    // A full close writes one event of this category. The count covers earlier shifts too, so a
    // test that closes several times must compare it with the count before.
    int Event26() { return Count(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 26)"); }

    // Tank 1 measured at 1500 mm with a density: 9500 l by the calibration table.
    static void Measure(TCloseSessionForm& f)
    {
        // A failed ASSERT returns from Measure alone; the handler that called it goes on.
        auto* m = f.TankModel();
        ASSERT_EQ(m->rowCount(), 3);
        // With density 740 the 9500 l give 9500 * 740 / 1000 = 7030 kg. The book's 9970 l give
        // 7377.80 kg, so tank 1 is short by 470 l and by 347.80 kg.
        EXPECT_TRUE(m->SetField(0, QStringLiteral("Density"), QStringLiteral("740")));
        EXPECT_TRUE(m->SetField(0, QStringLiteral("Height"), QStringLiteral("1500")));
        // Tank 2: 10000 + 3000 received - 20 pumped = 12980 l by the documents; 10 l more measured.
        EXPECT_TRUE(m->SetField(1, QStringLiteral("FactFuelVolume"), QStringLiteral("12990")));
    }

    // Mode 0 closes the shift and Mode 1 makes the preliminary report. The result is true only
    // when the common shift was ended, so a preliminary report and a local-only close both return
    // false without having failed.
    bool Close(quint8 Mode = 0)
    {
        TCloseSessionForm f;
        // Keeps the window from using the stored layout, so these tests do not influence each
        // other through it. The layout test creates the form itself for that reason.
        f.SetLayoutStorage(false);
        return f.Execute(Mode);
    }

    QString BookBefore;
    QString ReportText;
    int Previews = 0;
};

TEST_F(CloseTest, CloseEndsTheShiftPostsTheDifferencesPrintsAndShowsTheReport)
{
    // Kept before the close, so that the checks afterwards look at the shift that was ended.
    const int session = CurrentSessionID;
    ShiftWindow([](TCloseSessionForm& f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Закрытие смены № %1 - уточнение данных").arg(CurrentSessionNum));
        ASSERT_EQ(f.DeviceModel()->rowCount(), 1);
        EXPECT_EQ(f.DeviceModel()->item(0, 0)->text(), QStringLiteral("Регистратор"));
        // In a full close the operator cannot switch the registrar's report off; the preliminary
        // report leaves that choice open.
        EXPECT_FALSE(f.ui()->RegReportCheckBox->isEnabled());
        Measure(f);
        auto* m = f.TankModel();
        EXPECT_EQ(m->data(m->index(0, 3)).toString(), QStringLiteral("9500,00"));   // volume from the level
        EXPECT_EQ(m->data(m->index(0, 6)).toString(), QStringLiteral("7030,00"));   // mass from the density
        // Tank 1's book: 10000 - 30 pumped = 9970 l: 470 l short.
        EXPECT_EQ(m->data(m->index(0, 8)).toString(), QStringLiteral("9970,00"));
        EXPECT_EQ(m->data(m->index(0, 9)).toString(), QStringLiteral("-470,00"));
    });
    // Tank 1 has both a volume and a mass loss and gets a line for each. Tank 2 measures 12990 l
    // against 12980 l, a surplus of 10 l.
    responder->answer(QStringLiteral("Списания потерь в емкости №1   Объемом: 470 л.\r"
                                     "Списания потерь в емкости №1   Массой: 347,8 кг.\r"
                                     "Оприходование излишков в емкости №2   Объемом: 10 л."),
                      lovir::Ok);
    Preview();

    EXPECT_TRUE(Close());

    EXPECT_FALSE(ShiftEnd(session).isNull());
    EXPECT_FALSE(LocalEnd(session).isNull());
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flLossRetirement" WHERE "TankID" = 1 AND "Volume" = 470 AND "FuelID" = 1)"), 1);
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flLossRetirement" WHERE "TankID" = 1 AND "Mass" = 347.8)"), 1);
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flSurplusPosting" WHERE "TankID" = 2 AND "Volume" = 10 AND "Mass" = 0)"), 1);
    // Two rows, although the question had three lines: both losses of tank 1 go in the same
    // direction and share one row, while tank 2's surplus is the other.
    EXPECT_EQ(Postings(), 2);
    EXPECT_EQ(Event26(), 1);
    EXPECT_EQ(Scalar(R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 26)").toString(),
              QStringLiteral("Оператор: Иванова\rСмена №%1").arg(CurrentSessionNum));
    // The book after the loss: 9500 l; by volume with density 740 the mass follows.
    EXPECT_TRUE(Books().startsWith(QStringLiteral("1:9500.00/7030.00 ")));

    // The registrar: both reports, then its own Z report; its shift totals are zero after.
    QStringList docs;
    // Each document is a list of lines; joining them in printing order lets the checks below
    // compare positions on the tape.
    for (const QStringList& d : Registrar->Documents()) docs << d.join(QLatin1Char('\n'));
    const QString tape = docs.join(QLatin1Char('\n'));
    EXPECT_TRUE(tape.contains(QStringLiteral("ОТЧЕТ ПО ВИДАМ ОПЛАТЫ")));
    EXPECT_TRUE(tape.contains(QStringLiteral(" Рукав № 3 Отпущено: 22,00")));
    // The hose report has to come before the report that clears the registrar. The last occurrence
    // is taken because the tape may hold an earlier one.
    EXPECT_LT(tape.indexOf(QStringLiteral("ОТЧЕТ ПО РУКАВАМ")), tape.lastIndexOf(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ")));
    EXPECT_EQ(Registrar->PaymentTotal(0), Currency());

    EXPECT_EQ(Previews, 1);
    // The report groups thousands with a no-break space, so "1 350,00" typed with an ordinary
    // space would not be found.
    const QString nbsp(QChar(0xA0));
    for (const QString& part : {QStringLiteral("СМЕННЫЙ ОТЧЕТ № %1").arg(CurrentSessionNum), QStringLiteral("Иванова"),
                                QStringLiteral("Наличные"), QStringLiteral("Ведомость (Ромашка)"), QStringLiteral("30,00"),
                                QStringLiteral("1") + nbsp + QStringLiteral("350,00"), QStringLiteral("22,00"),
                                QStringLiteral("1") + nbsp + QStringLiteral("210,00"),
                                QStringLiteral("3") + nbsp + QStringLiteral("560,00"), QStringLiteral("470,00"), QStringLiteral("Н-17")})
        EXPECT_TRUE(ReportText.contains(part)) << part.toStdString() << "\n" << ReportText.toStdString();
}

// The tank grid by keys: Tab reaches it, a typed reading ends with Enter and the window stays;
// Enter on a cell opens it for editing; only "Ок" closes the shift.
TEST_F(CloseTest, TheTankGridByKeysAndEnterThereKeepsTheWindow)
{
    const int session = CurrentSessionID;
    responder->modal([](QWidget* w) {
        auto* f = qobject_cast<TCloseSessionForm*>(w);
        EXPECT_TRUE(f);
        // ASSERT macros cannot be used in a lambda that returns a value, so the handler checks the
        // pointer itself and ends the window with 0.
        if (!f) return 0;
        f->activateWindow();
        // Until the window is active QApplication::focusWidget() may be null, and the key presses
        // below would have no receiver.
        EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        // The key goes to whatever has the focus at that moment, the grid or an open cell editor.
        // Processing events afterwards lets an editor open or close and the focus move before the
        // next step looks at it.
        const auto key = [](Qt::Key k) {
            QTest::keyClick(QApplication::focusWidget(), k);
            QCoreApplication::processEvents();
        };
        QTableView* grid = f->ui()->SesTankGrid;
        // The number of presses is bounded, so a grid that Tab cannot reach fails the next check
        // instead of looping for ever.
        for (int i = 0; i < 10 && QApplication::focusWidget() != grid; ++i) key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), grid) << "the tank grid by Tab";
        // The column is found by its heading, so the test does not depend on the column order.
        int column = -1;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString().startsWith(QStringLiteral("Объем"))) column = c;
        EXPECT_GE(column, 0);
        // Start from the first cell, then go down one row: tank 2 is in row 1.
        grid->setCurrentIndex(grid->model()->index(0, 0));
        key(Qt::Key_Down);
        // A measured cell opens its editor as the cursor comes; Tab moves on from an editor.
        for (int i = 0; i < 20 && grid->currentIndex().column() < column; ++i)
            key(QApplication::focusWidget() == grid ? Qt::Key_Right : Qt::Key_Tab);
        EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, column));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("12990"));
        // Enter has three meanings in this test: in an editor it stores the value, on a grid cell
        // it opens the editor, and on the OK button it closes the shift. The window must stay
        // visible through the first two.
        key(Qt::Key_Return);
        EXPECT_TRUE(f->isVisible()) << "Enter ends the edit, not the shift";
        EXPECT_EQ(grid->model()->index(1, column).data().toString(), QStringLiteral("12990,00"));
        // Enter on the cell opens it; Esc leaves it as it was.
        EXPECT_EQ(QApplication::focusWidget(), grid);
        key(Qt::Key_Return);
        EXPECT_TRUE(f->isVisible());
        EXPECT_NE(QApplication::focusWidget(), grid) << "an editor is open";
        key(Qt::Key_Escape);
        EXPECT_TRUE(f->isVisible()) << "Esc leaves the editor";
        for (int i = 0; i < 10 && QApplication::focusWidget() != f->ui()->OkBtn; ++i) key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), f->ui()->OkBtn);
        key(Qt::Key_Return);
        EXPECT_FALSE(f->isVisible());
        // The form's own result is passed on, so Close sees the outcome the keys produced.
        return f->result();
    });
    // Tank 2 alone was measured, so this one line is the whole question: 12990 - 12980 = 10 l.
    responder->answer(QStringLiteral("Оприходование излишков в емкости №2   Объемом: 10 л."), lovir::Ok);
    Preview();
    EXPECT_TRUE(Close());
    EXPECT_FALSE(ShiftEnd(session).isNull());
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flSurplusPosting" WHERE "TankID" = 2 AND "Volume" = 10)"), 1);
}

TEST_F(CloseTest, TheTankGridRefusesNumbersOutsideTheTanksRangeWithAMessage)
{
    // Tank 1: 3 000 mm high, 20 000 l. Each value typed into its cell by keys: one outside the
    // range is said and the cell keeps what it had; one inside is taken.
    const struct { const char* column; const char* typed; const char* said; const char* shown; } cases[] = {
        {"Уровень", "-999999999", "\"Уровень, мм.\"\rдолжно быть в диапазоне 0..3000", nullptr},
        {"Уровень", "3001", "в диапазоне 0..3000", nullptr},
        {"Вода", "5000", "\"Вода, мм.\"\rдолжно быть в диапазоне 0..3000", nullptr},
        {"Темпер", "-273,2", "\"Темпер. С\"\rдолжно быть в диапазоне -50..50", nullptr},
        {"Объем", "20000,01", "\"Объем, л\"\rдолжно быть в диапазоне 0..20000", nullptr},
        {"Плотность", "-1", "в диапазоне 0..1500", nullptr},
        {"Темпер", "-12,5", nullptr, "-12,5"},
        {"Объем", "19999,5", nullptr, "19999,50"},
    };
    const int session = CurrentSessionID;
    // One answer for each value that must be refused, in the order of the cases. A case with a
    // null "said" is accepted and shows no box.
    for (const auto& c : cases)
        if (c.said) responder->answer(QString::fromUtf8(c.said), lovir::Ok);
    ShiftWindow([&](TCloseSessionForm& form) {
        TCloseSessionForm* f = &form;
        f->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(f));
        const auto key = [](Qt::Key k) {
            QTest::keyClick(QApplication::focusWidget(), k);
            QCoreApplication::processEvents();
        };
        QTableView* grid = f->ui()->SesTankGrid;
        for (int i = 0; i < 10 && QApplication::focusWidget() != grid; ++i) key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), grid);
        // The cases share one window and one row, so a value accepted in one case is still there
        // for the next.
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.column) + " " + c.typed);
            int column = -1;
            for (int k = 0; k < grid->model()->columnCount() && column < 0; ++k)
                if (grid->model()->headerData(k, Qt::Horizontal).toString().startsWith(QString::fromUtf8(c.column))) column = k;
            // The handler returns nothing, so ASSERT is allowed here; a failure leaves the handler
            // and skips the remaining cases.
            ASSERT_GE(column, 0);
            // After a refusal the editor may still be open with the bad text. Esc drops it, so
            // that moving the cursor does not try to store it again.
            if (QApplication::focusWidget() != grid) key(Qt::Key_Escape);
            grid->setCurrentIndex(grid->model()->index(0, 0));
            // On the way right some cells open an editor by themselves. There the Right key would
            // move inside the text, so Tab is used to go on.
            for (int i = 0; i < 20 && grid->currentIndex().column() < column; ++i)
                key(QApplication::focusWidget() == grid ? Qt::Key_Right : Qt::Key_Tab);
            ASSERT_EQ(grid->currentIndex(), grid->model()->index(0, column));
            // If the cell did not open its editor when the cursor arrived, Enter opens it.
            if (QApplication::focusWidget() == grid) key(Qt::Key_Return);
            // The shown value and the number of boxes are taken before typing, so each case is
            // judged against its own start.
            const QString before = grid->model()->index(0, column).data().toString();
            const int boxes = responder->shown().size();
            // Selects the text already in the editor, so the typed number replaces it instead of
            // being added to it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(c.typed));
            key(Qt::Key_Return);
            EXPECT_TRUE(f->isVisible());
            if (c.said) {
                // An ASSERT, because the next line reads the last box and needs one to exist.
                ASSERT_EQ(responder->shown().size(), boxes + 1);
                EXPECT_TRUE(responder->shown().last().text.contains(QString::fromUtf8(c.said))) << responder->shown().last().text.toStdString();
                EXPECT_EQ(grid->model()->index(0, column).data().toString(), before);
            } else {
                EXPECT_EQ(responder->shown().size(), boxes);
                EXPECT_EQ(grid->model()->index(0, column).data().toString(), QString::fromUtf8(c.shown));
            }
        }
        // Leaves no cell editor open when the handler returns and the window is accepted.
        if (QApplication::focusWidget() != grid) key(Qt::Key_Escape);
    });
    Preview();
    // The preliminary report stores the tank readings without closing the shift, which is enough
    // to check what reached the database.
    EXPECT_FALSE(Close(1));
    // No answer is left over, so each refused value did bring up its message.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "flSesTanks" WHERE "SessionID" = %1 AND "TankID" = 1
                                      AND "Temperature" = -12.5 AND "FactFuelVolume" = 19999.5)").arg(session)), 1);
    // None of the refused numbers got past the grid into a stored row, whichever tank it belongs
    // to.
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flSesTanks" WHERE "Height" < 0 OR "Height" > 3000 OR "Water" > 3000
                       OR "Temperature" < -50 OR "Density" < 0)"), 0);
}

TEST_F(CloseTest, PreliminaryReportClosesNothingButKeepsTheTankCorrections)
{
    const int session = CurrentSessionID;
    ShiftWindow([](TCloseSessionForm& f) {
        EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Предварительный отчет смены № ")));
        EXPECT_FALSE(f.ui()->CloseCommonSesCheckBox->isChecked());
        // The box for the common shift is off and cannot be switched on, so the operator cannot
        // turn a preliminary report into a close.
        EXPECT_FALSE(f.ui()->CloseCommonSesCheckBox->isEnabled());
        Measure(f);
    });
    Preview();
    // The tape may already hold clearing reports, so the check compares counts rather than looking
    // for none.
    const int zBefore = Registrar->Tape().join(QLatin1Char('\n')).count(QStringLiteral("С ГАШЕНИЕМ"));

    EXPECT_FALSE(Close(1));

    EXPECT_TRUE(ShiftEnd(session).isNull());
    EXPECT_TRUE(LocalEnd(session).isNull());
    EXPECT_EQ(Postings(), 0);
    EXPECT_EQ(Event26(), 0);
    EXPECT_EQ(Books(), BookBefore);
    // The measured 9500 l stay with the shift's tank row, while the tank book compared above has
    // not moved.
    EXPECT_EQ(Scalar(R"(SELECT "FactFuelVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 1)", {{"s", session}})
                  .value<Currency>(),
              CloseC("9500"));
    const QString tape = Registrar->Tape().join(QLatin1Char('\n'));
    EXPECT_EQ(tape.count(QStringLiteral("С ГАШЕНИЕМ")), zBefore);
    EXPECT_TRUE(tape.contains(QStringLiteral("БЕЗ ГАШЕНИЯ")));
    EXPECT_EQ(Previews, 1);
}

TEST_F(CloseTest, ThePlugInsCloseEndsTheShiftRefusesASecondCloseAndTheNextOpenStartsANewShift)
{
    // This workplace is bench 1, as the plug-in finds it by the local settings.
    const QString bench = QStringLiteral("{0B0B0B0B-0000-4000-8000-000000000001}");
    // The same GUID goes into the database row and into the local settings. The plug-in matches
    // the two, and the last check of this test relies on it finding workbench 1.
    Exec(R"(UPDATE "sysWorkbenchs" SET "GUID" = :g WHERE "WorkbenchID" = 1)", {{"g", bench}});
    lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).writeString(QStringLiteral("Common"), QStringLiteral("Workbench"), bench);
    TSessions sessions(Plugins, false);
    const int session = CurrentSessionID;

    // The preliminary report through the plug-in closes nothing.
    ShiftWindow(nullptr);
    Preview();
    sessions.PreliminaryReport();
    EXPECT_TRUE(ShiftEnd(session).isNull());
    EXPECT_TRUE(LocalEnd(session).isNull());
    EXPECT_EQ(Event26(), 0);

    // While the window is up the plug-in is busy: a second Close answers False at once.
    bool second = true, busy = false;
    // The start values are the opposite of what is expected, so a handler that never ran would
    // fail the checks below.
    responder->modal([&](QWidget* w) {
        busy = sessions.Busy();
        // Called from inside the modal window of the first close. It must return at once; opening
        // a window of its own would put a second close on top of the first.
        second = sessions.Close();
        auto* form = qobject_cast<TCloseSessionForm*>(w);
        EXPECT_TRUE(form) << w->metaObject()->className();
        if (!form) return 0;
        // The real button is clicked, so the outer close goes on and ends the shift although the
        // nested call was refused.
        form->ui()->OkBtn->click();
        return form->result();
    });
    Preview();
    EXPECT_TRUE(sessions.Close());
    EXPECT_TRUE(busy);
    EXPECT_FALSE(second);
    EXPECT_FALSE(sessions.Busy());
    EXPECT_FALSE(ShiftEnd(session).isNull());
    EXPECT_FALSE(LocalEnd(session).isNull());
    EXPECT_EQ(Event26(), 1);

    // The shift is already ended, so Open has to start a new one: a higher SessionID, made
    // current, with its common and local parts both open.
    EXPECT_EQ(sessions.Open(), 1);
    const int next = Scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt();
    EXPECT_GT(next, session);
    EXPECT_EQ(CurrentSessionID, next);
    EXPECT_TRUE(ShiftEnd(next).isNull());
    EXPECT_TRUE(LocalEnd(next).isNull());
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysLocalSessions" WHERE "SessionID" = :s AND "WorkbenchID" = 1)", {{"s", next}}), 1);
}

TEST_F(CloseTest, CancelWritesNothingTouchesNoDeviceButKeepsTheChoices)
{
    const int session = CurrentSessionID;
    auto other = std::make_shared<TSessionTestDevice>(QStringLiteral("{B0000000-0000-0000-0000-000000000001}"),
                                                      QStringLiteral("Терминал"), 0);
    // Added before the window is built, so the device list shows it in the second row, after the
    // registrar.
    Manager->Extra << other;
    const int tapeBefore = Registrar->Tape().size();
    ShiftWindow(
        [](TCloseSessionForm& f) {
            ASSERT_EQ(f.DeviceModel()->rowCount(), 2);
            // Column 1 holds the check mark that says whether the device's shift is to be closed
            // as well.
            f.DeviceModel()->item(1, 1)->setCheckState(Qt::Unchecked);
            Measure(f);
        },
        false);

    EXPECT_FALSE(Close());

    EXPECT_TRUE(ShiftEnd(session).isNull());
    // The reading was entered in the window, yet the stored row still has no measured volume.
    EXPECT_TRUE(Scalar(R"(SELECT "FactFuelVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 1)", {{"s", session}}).isNull());
    EXPECT_EQ(Postings(), 0);
    EXPECT_EQ(Books(), BookBefore);
    EXPECT_EQ(Registrar->Tape().size(), tapeBefore);
    EXPECT_EQ(other->Closed, 0);
    const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    EXPECT_EQ(ini.keys(QStringLiteral("CloseDeviceSession")), (QStringList{RegistrarID, other->InstanceID()}));
    // Each default is the opposite of the expected value, so a key that was not written fails the
    // check instead of passing by its default.
    EXPECT_TRUE(ini.readBool(QStringLiteral("CloseDeviceSession"), RegistrarID, false));
    EXPECT_FALSE(ini.readBool(QStringLiteral("CloseDeviceSession"), other->InstanceID(), true));
}

TEST_F(CloseTest, UncheckedCommonShiftEndsOnlyThisOperatorsLocalShift)
{
    const int session = CurrentSessionID;
    // A second workplace, bench 2, has its own local shift open in the same common shift.
    Exec(R"(INSERT INTO "sysLocalSessions" ("SessionID", "UserID", "WorkbenchID", "StartDateTime") VALUES (:s, 5, 2, CURRENT_TIMESTAMP))",
         {{"s", session}});
    responder->answer(QStringLiteral("Некоторые смены дополнительных рабочих мест не закрыты."), lovir::Ok);
    // With the box cleared the window ends this workplace's local shift alone: bench 1 gets an end
    // time, while bench 2 and the common shift stay open. No event is written and no report is
    // shown, and Execute returns false although the local close went through.
    ShiftWindow([](TCloseSessionForm& f) { f.ui()->CloseCommonSesCheckBox->setChecked(false); });

    EXPECT_FALSE(Close());

    EXPECT_TRUE(ShiftEnd(session).isNull());
    EXPECT_FALSE(LocalEnd(session, 1).isNull());
    EXPECT_TRUE(LocalEnd(session, 2).isNull());
    EXPECT_EQ(Event26(), 0);
    EXPECT_EQ(Previews, 0);
}

TEST_F(CloseTest, AnotherOpenWorkplaceIsAskedAboutBeforeTheWindow)
{
    Exec(R"(INSERT INTO "sysLocalSessions" ("SessionID", "UserID", "WorkbenchID", "StartDateTime") VALUES (:s, 5, 2, CURRENT_TIMESTAMP))",
         {{"s", CurrentSessionID}});
    // Cancel here stops before the shift window. No ShiftWindow is queued, because none is
    // expected to open.
    responder->answer(QStringLiteral("Закрывать общую смену?"), lovir::Cancel);
    EXPECT_FALSE(Close());
    EXPECT_TRUE(ShiftEnd(CurrentSessionID).isNull());
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(CloseTest, NoOpenShiftIsReported)
{
    // Ends every shift in the table, so the close finds none to work on.
    Exec(R"(UPDATE "sysSessions" SET "EndDateTime" = CURRENT_TIMESTAMP)");
    responder->answer(QStringLiteral("Нет открытой смены!"), lovir::No);
    EXPECT_FALSE(Close());
    EXPECT_TRUE(responder->lastText().contains(QStringLiteral("Нет открытой смены!\rКод ошибки: <80A481C5>")));
}

// Each way a close can fail half way: the operator is told, everything is rolled back, and the
// next close succeeds.
TEST_F(CloseTest, AFailedCloseRollsBackEverythingAndTheNextOneSucceeds)
{
    enum Fault { SectionReportRefused, DeviceFails, ShiftRowLocked, CashCollectionFails };
    // All faults run in one database, one after the other. Each pass ends with a successful close
    // and a newly opened shift, so the next one starts from a working state.
    for (Fault fault : {SectionReportRefused, DeviceFails, ShiftRowLocked, CashCollectionFails}) {
        SCOPED_TRACE(int(fault));
        // Read anew in each pass, because the successful close at the end of the previous one
        // changed the shift, the event count and possibly the book.
        const int session = CurrentSessionID;
        const QString books = Books();
        const int events = Event26();
        std::shared_ptr<TSessionTestDevice> device, healthy;
        // The transaction is declared after its connection and so destroyed before it, also when a
        // check leaves the test early.
        std::unique_ptr<Database> second;
        std::unique_ptr<Transaction> holder;
        switch (fault) {
        case SectionReportRefused:
            SetSessionsKey(QStringLiteral("SectionReport"), QStringLiteral("1"));
            break;
        case DeviceFails:
            // The failing device is placed before the working one, to show that its failure does
            // not keep the next device from closing.
            device = std::make_shared<TSessionTestDevice>(QStringLiteral("{C0000000-0000-0000-0000-000000000001}"),
                                                          QStringLiteral("Отказ"), 1);
            healthy = std::make_shared<TSessionTestDevice>(QStringLiteral("{C0000000-0000-0000-0000-000000000002}"),
                                                           QStringLiteral("Исправный"), 0);
            Manager->Extra << device << healthy;
            break;
        case ShiftRowLocked:
            second = std::make_unique<Database>();
            second->setDatabaseName(dir->databasePath());
            second->open();
            holder = std::make_unique<Transaction>(second.get(), TransactionParams::readCommittedWrite());
            {
                // The update is left uncommitted, so the second connection holds the lock on the
                // shift's row and the close cannot write the end time there. The inner block ends
                // the query but not the transaction.
                Query q(holder.get(), QStringLiteral(R"(UPDATE "sysSessions" SET "RegFault" = 0 WHERE "SessionID" = :s)"));
                q.setParam(QStringLiteral("s"), session);
                q.execute();
            }
            break;
        case CashCollectionFails:
            SetSessionsKey(QStringLiteral("AutoCashCollect"), QStringLiteral("1"));
            // The procedure now raises an exception whenever it is called. Its old body is not put
            // back; the repeat close avoids it because AutoCashCollect is switched off again.
            Exec(R"(ALTER PROCEDURE "AutoSesCashCollect" ("SessionID" INTEGER) AS BEGIN EXCEPTION "ENoOpenSession"; END)");
            break;
        }
        ShiftWindow([](TCloseSessionForm& f) { Measure(f); });
        // The question about the differences comes up in each pass, since Measure leaves tank 1
        // short. Its postings must then be undone by the rollback.
        responder->answer(QStringLiteral("Списания потерь в емкости №1"), lovir::Ok);
        // The refused report and the failing device each have a message of their own, answered
        // with Cancel; the two database faults arrive as a general error that names the method,
        // answered with No.
        if (fault == SectionReportRefused)
            responder->answer(QStringLiteral("не были напечатаны на регистраторе"), lovir::Cancel);
        else if (fault == DeviceFails)
            responder->answer(QStringLiteral("не удалось выполнить закрытие смены"), lovir::Cancel);
        else
            responder->answer(QStringLiteral("TCloseSessionForm.CloseSession"), lovir::No);

        EXPECT_FALSE(Close());

        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_TRUE(ShiftEnd(session).isNull());
        EXPECT_TRUE(LocalEnd(session).isNull());
        EXPECT_EQ(Postings(), 0);
        EXPECT_EQ(Books(), books);
        EXPECT_EQ(Event26(), events);
        // the operator's no: nothing is left for the next start to finish
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysSessionCloses" WHERE "SessionID" = :s)", {{"s", session}}), 0);
        // Set for the device fault alone; the other passes have no test devices to check.
        if (device) {
            // The devices act and cannot be undone: the others still closed their shifts.
            EXPECT_EQ(device->Closed, 1);
            EXPECT_EQ(healthy->Closed, 1);
            // The registrar has ended its shift as well, although the database was rolled back.
            // The repeat close has to cope with devices that are already closed.
            EXPECT_FALSE(Registrar->SessionStarted());
        }

        // Put the fault right; the next close goes through.
        holder.reset();
        second.reset();
        Manager->Extra.clear();
        SetSessionsKey(QStringLiteral("SectionReport"), QStringLiteral("0"));
        SetSessionsKey(QStringLiteral("AutoCashCollect"), QStringLiteral("0"));
        // The repeat enters no readings, so no question about differences is queued for it.
        ShiftWindow([](TCloseSessionForm&) {});
        Preview();
        EXPECT_TRUE(Close());
        EXPECT_FALSE(ShiftEnd(session).isNull());
        EXPECT_EQ(Event26(), events + 1);
        // The successful close leaves its record marked done, where the failed one left no record
        // at all.
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysSessionCloses" WHERE "SessionID" = :s AND "Done" = 1)", {{"s", session}}), 1);
        OpenShift();
        // The registrar's shift ended with the close and has to be opened again for the next
        // fault.
        Registrar->OpenSession(CurrentSessionNum, QString(), QString());
    }
}

TEST_F(CloseTest, AFailedLevelConversionLeavesTheMeasuredVolume)
{
    Exec(R"(UPDATE "dcTanks" SET "IsCalibTable" = 1 WHERE "TankID" = 2)");   // no calibration rows
    ShiftWindow(
        [](TCloseSessionForm& f) {
            auto* m = f.TankModel();
            EXPECT_TRUE(m->SetField(1, QStringLiteral("FactFuelVolume"), QStringLiteral("12000")));
            // The level is entered after the volume, and converting it throws for a table without
            // points. The 12000 l must remain instead of becoming empty or zero, while SetField
            // still returns true because the level itself was accepted.
            EXPECT_TRUE(m->SetField(1, QStringLiteral("Height"), QStringLiteral("1200")));
            EXPECT_EQ(m->data(m->index(1, 3)).toString(), QStringLiteral("12000,00"));
        },
        false);
    responder->answer(QStringLiteral("Ошибка расчета объема."), lovir::Ok);
    EXPECT_FALSE(Close());
}

namespace {
// The shift export for the accounting system and the post-processing handler, as the test sees them.
class TTestExport : public IPlugin, public IExecute {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return {}; }
    bool GetFreeOnRelease() override { return false; }
    void Execute() override { ++Runs; }
    QString ResultText(const QDateTime& Start, const QDateTime& End) override
    {
        // The text shows whether each bound of the period was a valid time: "export 1 1" means the
        // shift's start and end both arrived.
        return QStringLiteral("export %1 %2").arg(Start.isValid()).arg(End.isValid());
    }
    int Runs = 0;
};
class TTestPostProcess : public ISessionPostProcess {
public:
    void OpenSessionPostProcess(qint32, const QString&) override {}
    void CloseSessionPostProcess(qint32 SessionID, const QString& UserName, const QString& Text) override
    {
        // UserName and Text are put in by one arg call, so a percent sign followed by a digit in
        // the name is not taken for the next placeholder.
        Calls << QStringLiteral("%1|%2|%3").arg(SessionID).arg(UserName, Text);
    }
    QStringList Calls;
};
} // namespace

TEST_F(CloseTest, AfterTheCloseTheExportRunsAndThePostProcessingGetsTheShift)
{
    SetSessionsKey(QStringLiteral("Auto1CExport"), QStringLiteral("1"));
    auto post = std::make_shared<TTestPostProcess>();
    // The handler is shared by the whole program, so the test clears it at the end; otherwise
    // later tests would call it too.
    PostProcessHandler = post;

    // Without the export plug-in: both steps say so and the handler is not called.
    ShiftWindow([](TCloseSessionForm&) {});
    Preview();
    // The same message is expected twice: once from the export step, once from the post-processing
    // step, which needs the export's text. The close itself still succeeds.
    responder->answer(QStringLiteral("Модуль экспорта для 1С не найден."), lovir::Ok)
        .answer(QStringLiteral("Модуль экспорта для 1С не найден."), lovir::Ok);
    EXPECT_TRUE(Close(0));
    EXPECT_TRUE(post->Calls.isEmpty());

    // The first close ended the shift, so the second half needs a new one, in the database and on
    // the registrar.
    OpenShift();
    Registrar->OpenSession(CurrentSessionNum, QString(), QString());
    auto exp = std::make_shared<TTestExport>();
    Plugins->Plugins.insert(QString::fromLatin1(TCloseSessionForm::ShiftExportPluginID), exp);
    ShiftWindow([](TCloseSessionForm&) {});
    Preview();
    EXPECT_TRUE(Close(0));
    EXPECT_EQ(exp->Runs, 1);
    // Exactly one call, for the second shift: the first close added nothing to the list. The text
    // comes from ResultText of the test export.
    EXPECT_EQ(post->Calls, QStringList{QStringLiteral("%1|Иванова|export 1 1").arg(CurrentSessionID)});
    EXPECT_EQ(responder->pendingAnswers(), 0);
    PostProcessHandler.reset();
}

TEST_F(CloseTest, TheWindowKeepsItsLayoutAndTheRegistrarChoiceOfThePreliminaryReport)
{
    // The window is cancelled, yet its layout and the registrar choice must still be saved.
    ShiftWindow([](TCloseSessionForm& f) { f.ui()->RegReportCheckBox->setChecked(false); }, false);
    {
        // The form is created directly, with its layout storage left on. The block destroys it
        // before the settings are read, so everything it saves by then is in the file.
        TCloseSessionForm f;
        EXPECT_FALSE(f.Execute(1));
    }
    const lovir::IniFile ini(QStringLiteral("ini\\CloseSession.ini"));
    EXPECT_GT(ini.readInteger(QStringLiteral("ViewGrids"), QStringLiteral("Width")), 0);
    EXPECT_FALSE(ini.readString(QStringLiteral("ViewGrids"), QStringLiteral("SesTankGridWidths")).isEmpty());
    // The default is true, so only a stored false passes.
    EXPECT_FALSE(ini.readBool(QStringLiteral("ViewGrids"), QStringLiteral("RegReportCheckBox"), true));

    // The operator moves the splitter; every later open shows it where it was left.
    int top = 0;
    ShiftWindow([&top](TCloseSessionForm& f) {
        EXPECT_FALSE(f.ui()->RegReportCheckBox->isChecked());
        auto* splitter = f.ui()->Splitter;
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        splitter->setSizes({total / 3, total - total / 3});
        // The height is read back from the splitter, which may adjust the requested third to the
        // size limits of its panels.
        top = splitter->sizes().value(0);
    }, false);
    {
        TCloseSessionForm f;
        EXPECT_FALSE(f.Execute(1));
    }
    ASSERT_GT(top, 0);
    // Opened several times, because a height that shifts by a few pixels on each save and restore
    // would show only after repeated opens.
    for (int open = 0; open < 3; ++open) {
        SCOPED_TRACE(open);
        EXPECT_EQ(lovir::IniFile(QStringLiteral("ini\\CloseSession.ini")).readInteger(QStringLiteral("ViewGrids"), QStringLiteral("TopPanelHeight")), top);
        ShiftWindow([top](TCloseSessionForm& f) { EXPECT_EQ(f.ui()->Splitter->sizes().value(0), top); }, false);
        TCloseSessionForm f;
        EXPECT_FALSE(f.Execute(1));
    }
}

// Another desk commits an order while the window is open: the window writes back only what the
// operator measured, so the order stays in the balance, and the difference is taken against it
// (not a false loss of the order's litres).
TEST_F(CloseTest, AnOrderCommittedByAnotherDeskWhileTheWindowIsOpenStaysInTheBalance)
{
    const int session = CurrentSessionID;
    // A separate connection plays the other desk, so its order is committed independently of the
    // window's own work.
    Database other;
    other.setDatabaseName(dir->databasePath());
    other.open();
    // The handler runs while the form is open, so the order is committed after the window has
    // loaded its tank figures and before the operator confirms.
    ShiftWindow([&other](TCloseSessionForm& f) {
        {
            Transaction tr(&other, TransactionParams::readCommittedWrite());
            tr.start();
            Query q(&tr, QStringLiteral(R"(INSERT INTO "flOrders" ("Volume", "Amount", "Mass", "DateTime", "TankID", "FuelID", "HoseID",
                                                                   "PaymentModeID") VALUES (100, 5000, 0, CURRENT_TIMESTAMP, 2, 2, 2, 1))"));
            q.execute();
            tr.commit();
        }
        // Tank 2: 10000 + 3000 received - 20 - 100 pumped = 12880 l by the documents; 10 l more measured.
        EXPECT_TRUE(f.TankModel()->SetField(1, QStringLiteral("FactFuelVolume"), QStringLiteral("12890")));
    });
    responder->answer(QStringLiteral("Оприходование излишков в емкости №2   Объемом: 10 л."), lovir::Ok);
    Preview();

    EXPECT_TRUE(Close());

    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(ShiftEnd(session).isNull());
    // 20 + 100 = 120 l. Had the window written back the 20 l it loaded, the book would stand at
    // 12980 l and the measured 12890 l would look like a loss of 90 l. The cast to text compares
    // the stored value exactly.
    EXPECT_EQ(Scalar(R"(SELECT CAST("PumpVolume" AS VARCHAR(20)) FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 2)",
                     {{"s", session}}).toString(),
              QStringLiteral("120.00"));
    EXPECT_EQ(Scalar(R"(SELECT CAST("FactFuelVolume" AS VARCHAR(20)) FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 2)",
                     {{"s", session}}).toString(),
              QStringLiteral("12890.00"));
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flSurplusPosting" WHERE "TankID" = 2 AND "Volume" = 10)"), 1);
    // No loss for any tank: the order's litres were counted as sold, and what remains is the
    // surplus of 10 l.
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "flLossRetirement")"), 0);
    EXPECT_TRUE(Books().contains(QStringLiteral("2:12890.00/"))) << Books().toStdString();
}

// What a start does with a close stored and never marked done.
TEST(StoredClose, TheDatabaseAndTheDevicesDecide)
{
    // The database decides first: if the shift is closed there, the record is just marked done,
    // whatever the device says. If only the device has closed, the close is finished, since a
    // device cannot be reopened by a rollback. If neither has, nothing happened yet and the record
    // is dropped.
    const struct {
        bool closedInDatabase, deviceClosed;
        TCloseSettling action;
    } rows[] = {
        {true, true, TCloseSettling::MarkDone},
        {true, false, TCloseSettling::MarkDone},
        {false, true, TCloseSettling::Finish},
        {false, false, TCloseSettling::Drop},
    };
    for (const auto& r : rows) EXPECT_EQ(SettleStoredClose(r.closedInDatabase, r.deviceClosed), r.action) << r.closedInDatabase << r.deviceClosed;
}
