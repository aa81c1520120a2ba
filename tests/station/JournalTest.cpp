// The event journal viewer: rights, the filter's groups, paging and counting, the export file,
// the filter lists and the retention dialog.
#include "StationFixture.h"

#include "core/EventsFrm.h"
#include "core/LawUnit.h"
#include "platform/sys/FormatSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QMenuBar>
#include <QTest>

namespace {

// Runs the event journal viewer against a "sysEvents" table emptied for each test, so that keys,
// counts and captions can be predicted. AddEvent writes rows directly and returns their keys, Open
// gets the form from its plugin, Shown reads the keys back from the grid, and ApplyFilter works
// the modal filter dialog. Handlers for modal windows, questions and file names are set on the
// responder before the click that needs them. The record count is worked out after the first page
// is shown, so events are processed before the caption is checked.
class Journal : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        // The expected dates, such as 01.05.2026, depend on these format settings.
        lovir::FormatSettings::useRussian();
        // Removes whatever the base set-up has journalled, which would otherwise add to the
        // expected lists and counts.
        Exec(R"(DELETE FROM "sysEvents")");
    }
    void TearDown() override
    {
        // The plugin is released before the base fixture is taken down.
        events.reset();
        StationTest::TearDown();
    }
    int AddEvent(int category, const QString& text, const QDateTime& at = QDateTime(QDate(2026, 5, 1), QTime(12, 0)),
                 const QString& computer = QStringLiteral("KASSA1"))
    {
        // Taking the key from the generator makes later calls return higher keys, which the
        // expected orders rely on. With the default time, events differ only by key.
        const int id = int(CommonDM->Database->genId("sysGenEventID"));
        Exec(R"(INSERT INTO "sysEvents" ("EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName")
                VALUES (:id, :at, :c, :t, :pc))",
             {{"id", id}, {"at", at}, {"c", category}, {"t", text}, {"pc", computer}});
        return id;
    }
    TEventsForm* Open()
    {
        // The plugin is kept in the fixture, so the form stays usable for the rest of the test.
        events = std::dynamic_pointer_cast<TEventsPlugin>(
            PluginManager->PluginByID(QString::fromLatin1(EventsPluginGUID), true));
        TEventsForm* form = events->Form();
        QCoreApplication::processEvents();   // the count follows the first page
        return form;
    }
    // The event keys the grid shows, top to bottom.
    QList<int> Shown(TEventsForm* form)
    {
        QAbstractItemModel* m = form->Events_grd->model();
        while (m->canFetchMore({})) m->fetchMore({});
        // By now every page is loaded; until then rowCount covers only the part fetched so far.
        QList<int> ids;
        for (int r = 0; r < m->rowCount(); ++r) ids << m->index(r, 0).data().toInt();
        return ids;
    }
    // Applies the filter that set() chooses through the dialog, as the operator does.
    void ApplyFilter(TEventsForm* form, const std::function<void(TFilterEventForm*)>& set,
                     const char* button = "Apply_btn")
    {
        // Set before FilterClick, because the dialog is modal and the handler has to act while it
        // is open.
        responder->modal([&](QWidget* w) {
            auto* f = qobject_cast<TFilterEventForm*>(w);
            set(f);
            // The button is found by object name, so the same helper can apply the filter, switch
            // it off or cancel. The click sets the dialog's result, which is handed back as the
            // answer.
            QTest::mouseClick(f->findChild<QPushButton*>(button), Qt::LeftButton);
            return f->result();
        });
        form->FilterClick();
        // Lets the recount after the filter change reach the caption.
        QCoreApplication::processEvents();
    }
    // Selects by the category number kept as item data. A number not in the list gives index -1,
    // which clears the choice.
    static void Choose(QComboBox* box, int category) { box->setCurrentIndex(box->findData(category)); }

    std::shared_ptr<TEventsPlugin> events;
};

TEST_F(Journal, WithoutReadRightNothingIsShown)
{
    LogInWithLaw(EventsPluginGUID, false, false);
    auto plugin = std::dynamic_pointer_cast<IEventsForm>(PluginManager->PluginByID(EventsPluginGUID, true));
    responder->answer(QStringLiteral("Журнал событий"), lovir::Ok);
    plugin->ShowEvents();   // an unexpected modal window fails the test
    EXPECT_EQ(EventCount(97, QStringLiteral("Журнал событий")), 1);

    // The same plugin object is used again, so the read right has to be looked up at each
    // ShowEvents and not just when the plugin is created.
    LogInWithLaw(EventsPluginGUID, true, false);
    bool shown = false;
    responder->modal([&](QWidget* w) {
        shown = w->windowTitle().startsWith(QStringLiteral("Журнал событий программы"));
        // Answers for the window without working it; only its title matters here.
        return 0;
    });
    plugin->ShowEvents();
    EXPECT_TRUE(shown);
}

TEST_F(Journal, NewestFirstWithTheCountInTheCaption)
{
    const int a = AddEvent(5, "первое");
    const int b = AddEvent(7, "второе");
    TEventsForm* form = Open();
    // Both events carry the same time, so the higher key decides which one comes first.
    EXPECT_EQ(Shown(form), (QList<int>{b, a}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Журнал событий программы  Записей:  2"));
    EXPECT_EQ(form->Events_grd->model()->index(0, 5).data().toString(), QString());   // category 7 has no name row
    EXPECT_EQ(form->Events_grd->model()->index(0, 1).data().toString(), QStringLiteral("01.05.2026"));
    // The trailing space belongs to the cell's text.
    EXPECT_EQ(form->Events_grd->model()->index(0, 2).data().toString(), QStringLiteral("12:00:00 "));
}

TEST_F(Journal, AltReachesTheMenuBarAndTheArrowsGoAlongIt)
{
    AddEvent(5, "первое");
    TEventsForm* form = Open();
    form->show();
    form->activateWindow();
    auto* bar = form->findChild<QMenuBar*>(QStringLiteral("MainMenu"));
    ASSERT_TRUE(bar);
    form->Events_grd->setFocus();
    // Press and release are sent separately, because the menu bar takes the focus on the release
    // of a lone Alt.
    QTest::keyPress(form->Events_grd, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(form->Events_grd, Qt::Key_Alt, Qt::NoModifier);
    // The entry the keys are on, painted in the selection colour.
    const auto lit = [bar](const QString& text) {
        // Being the active action isn't enough: the entry must also be painted as selected. More
        // than a quarter of its pixels have to match the highlight colour, which leaves room for
        // text and borders; an entry of 60 by 20 needs over 300 of its 1200.
        QAction* a = bar->activeAction();
        if (!a || a->text() != text) return false;
        const QImage shot = bar->grab(bar->actionGeometry(a)).toImage();
        const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) n += shot.pixel(x, y) == highlight;
        return n > shot.width() * shot.height() / 4;
    };
    EXPECT_TRUE(lit(QStringLiteral("Закрыть"))) << "Alt highlights the first entry";
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_TRUE(lit(QStringLiteral("Фильтр"))) << "the arrow moves the highlight";
    form->close();
}

TEST_F(Journal, FilterGroupsPeriodAndComputer)
{
    const QDateTime t0(QDate(2026, 5, 1), QTime(10, 0));
    const int c5 = AddEvent(21, "вход", t0);
    const int shift = AddEvent(24, "Открытие смены 3", t0.addSecs(60));
    const int other = AddEvent(22, "прочее", t0.addSecs(120));
    const int late = AddEvent(21, "вход позже", t0.addSecs(3600));
    // Added last but timed before the "late" event, so it has the highest key and an earlier time.
    // It leads the expected lists, which shows that the order follows the key.
    const int elsewhere = AddEvent(21, "вход на другом", t0.addSecs(180), QStringLiteral("KASSA2"));
    TEventsForm* form = Open();

    ApplyFilter(form, [](TFilterEventForm* f) {
        f->Categor_chk[1]->setChecked(true);
        Choose(f->Categor_cmb[1], 21);
    });
    EXPECT_EQ(Shown(form), (QList<int>{elsewhere, late, c5}));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("----(фильтр включен)----  Записей:  3")))
        << form->windowTitle().toStdString();

    // A second group with a substring only: the union of both.
    ApplyFilter(form, [](TFilterEventForm* f) {
        // The dialog keeps its earlier choices, so the category 21 group is still on and this
        // condition is added to it. "смен" matches only the event about opening a shift.
        f->SubStr_chk[0]->setChecked(true);
        f->SubStr_cmb[0]->setEditText(QStringLiteral("смен"));
    });
    EXPECT_EQ(Shown(form), (QList<int>{elsewhere, late, shift, c5}));

    // The period is inclusive at both ends; the computer must match as well.
    ApplyFilter(form, [&](TFilterEventForm* f) {
        f->Period_chk->setChecked(true);
        f->Start_dte->setDateTime(t0);
        // The end is exactly the time of the "late" event and the start that of the first one;
        // both stay in. The event from KASSA2 lies inside the period but drops out by its
        // computer.
        f->End_dte->setDateTime(t0.addSecs(3600));
        f->Computer_chk->setChecked(true);
        f->Computer_cmb->setEditText(QStringLiteral("KASSA1"));
    });
    EXPECT_EQ(Shown(form), (QList<int>{late, shift, c5}));

    // Nothing is set in the dialog; its own button switches the filter off, after which that
    // button is disabled.
    ApplyFilter(form, [](TFilterEventForm*) {}, "Off_btn");
    EXPECT_EQ(Shown(form), (QList<int>{elsewhere, late, other, shift, c5}));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Журнал событий программы  Записей:  5"));
    EXPECT_FALSE(form->FilterForm()->Off_btn->isEnabled());
}

TEST_F(Journal, PagesAreFetchedAsShownAndTheJournalIsCountedOncePerOpening)
{
    // Inserted in one server-side block, since 3000 separate statements would be slow. The keys
    // are left out and filled in by the database.
    Exec(R"(EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN
              WHILE (i < 3000) DO BEGIN
                INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                VALUES (CURRENT_TIMESTAMP, MOD(:i, 7), 'событие ' || :i, 'PC' || MOD(:i, 3));
                i = i + 1; END END)");
    TEventsForm* form = Open();
    form->resize(900, 600);
    form->show();
    // Fetching follows the visible rows, so the window must really be on screen before the fetched
    // rows are counted.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_LE(form->FetchedRows(), 2 * TEventsForm::PageRows);
    form->Events_grd->setFocus();
    for (int i = 0; i < 10; ++i) QTest::keyClick(form->Events_grd, Qt::Key_PageDown);
    QCoreApplication::processEvents();
    const int reached = form->Events_grd->currentIndex().row();
    EXPECT_GE(reached, 150);
    // Only the pages reached (and the one read ahead) came from the server.
    EXPECT_LE(form->FetchedRows(), (reached / TEventsForm::PageRows + 2) * TEventsForm::PageRows);
    // Paging through the journal must not count it again; only the refresh below adds a second
    // run.
    EXPECT_EQ(form->CountRuns(), 1);
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("Записей:  3000")));
    form->RefreshClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->CountRuns(), 2);
    EXPECT_EQ(form->Events_grd->currentIndex().row(), reached);   // refresh keeps the position
}

TEST_F(Journal, ExportOldestFirstWithCrLfLines)
{
    // The lone carriage return inside the text must come out as a full CR LF in the file.
    const int a = AddEvent(24, QStringLiteral("две\rстроки"));
    const int b = AddEvent(5, "одна");
    TEventsForm* form = Open();
    const QString path = dir->filePath("journal.txt");
    responder->answer(QStringLiteral("Выгружать?"), lovir::Ok);
    responder->saveFile([&](const QString& caption, const QString&) {
        EXPECT_EQ(caption, QStringLiteral("Выберите имя файла для сохранения списка событий"));
        return path;
    });
    form->ExportClick();
    const QByteArray dashes(64, '-');
    // An entry is the key with date and time, the category number, the category name with the
    // text, and a line of 64 dashes. Category 5 has no name, so its text line starts with just the
    // two separating spaces. The older event comes first, the reverse of the grid.
    const QByteArray expected =
        QByteArray::number(a) + "  01.05.2026 12:00:00  \r\n24  \r\n" + QStringLiteral("Открытие смены  две\r\nстроки").toUtf8()
        + "\r\n" + dashes + "\r\n" + QByteArray::number(b) + "  01.05.2026 12:00:00  \r\n5  \r\n  "
        + QStringLiteral("одна").toUtf8() + "\r\n" + dashes + "\r\n";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The question asked before the export is journalled too, after the two events.
    const QByteArray written = f.readAll();
    // Only the beginning is compared, because the file goes on with events journalled during the
    // test itself.
    EXPECT_EQ(written.left(expected.size()).toStdString(), expected.toStdString());
    EXPECT_TRUE(written.mid(expected.size()).contains("92  \r\n"));
}

TEST_F(Journal, ExportOfNothingAndAFailedExport)
{
    AddEvent(5, "одна");
    TEventsForm* form = Open();
    // No event has category 10, so the export runs over an empty list and must still create the
    // file, with no bytes in it.
    ApplyFilter(form, [](TFilterEventForm* f) {
        f->Categor_chk[0]->setChecked(true);
        Choose(f->Categor_cmb[0], 10);
    });
    const QString path = dir->filePath("empty.txt");
    responder->answer(QStringLiteral("Выгружать?"), lovir::Ok);
    responder->saveFile([&](const QString&, const QString&) { return path; });
    form->ExportClick();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);

    // A folder cannot be written as a file: reported, and the operator's answer "no" stops early.
    QDir(dir->path()).mkdir("folder.txt");
    responder->answer(QStringLiteral("Выгружать?"), lovir::Ok);
    responder->answer(QStringLiteral("Ошибка при выгрузке журнала событий."), lovir::Ok);
    responder->saveFile([&](const QString&, const QString&) { return dir->filePath("folder.txt"); });
    form->ExportClick();
    // The failure is shown to the operator and also written to the journal once.
    EXPECT_EQ(EventCount(94, QStringLiteral("Ошибка при выгрузке журнала событий.")), 1);
    responder->answer(QStringLiteral("Выгружать?"), lovir::Cancel);
    // Reaching the file dialog after the refusal fails the test here.
    responder->saveFile([&](const QString&, const QString&) {
        ADD_FAILURE() << "no file asked after a refusal";
        return QString();
    });
    form->ExportClick();
}

TEST_F(Journal, FilterListsRememberedInFiles)
{
    TEventsForm* form = Open();
    EXPECT_FALSE(dir->exists("ini/ProgEventsComputerNames.ini"));
    ApplyFilter(form, [](TFilterEventForm* f) {
        f->Computer_cmb->setEditText(QStringLiteral("КАССА-1"));
        f->SubStr_cmb[2]->setEditText(QStringLiteral("смен"));
    }, "Cancel_btn");
    // The lists are saved although the dialog was cancelled, and a file is made even for a list
    // with nothing typed. The substring files are numbered from 1, so box 2 belongs to SubString3.
    for (const char* name : {"ini/ProgEventsComputerNames.ini", "ini/ProgEventsSubString1.ini",
                             "ini/ProgEventsSubString2.ini", "ini/ProgEventsSubString3.ini"})
        EXPECT_TRUE(dir->exists(name)) << name;
    EXPECT_EQ(dir->readFile("ini/ProgEventsComputerNames.ini"), QStringLiteral("КАССА-1\r\n").toUtf8());
    EXPECT_EQ(ReadListFile("ini\\ProgEventsSubString3.ini"), QStringList{QStringLiteral("смен")});

    // A list left by an older program in windows-1251 is read as such.
    dir->writeFile("ini/ProgEventsSubString1.ini", QByteArray("\xF1\xEC\xE5\xED\xE0\r\n\xEE\xF8\xE8\xE1\xEA\xE0\r\n"));
    EXPECT_EQ(ReadListFile("ini\\ProgEventsSubString1.ini"), (QStringList{QStringLiteral("смена"), QStringLiteral("ошибка")}));

    TFilterEventForm* f = form->FilterForm();
    // Reads the files again, so the box now holds the two lines written above.
    f->LoadLists();
    EXPECT_EQ(f->SubStr_cmb[0]->count(), 2);
    f->SubStr_cmb[0]->setCurrentIndex(1);
    // Removes the selected second item; the remaining first one becomes the current text.
    f->RemoveListItem(f->SubStr_cmb[0]);
    EXPECT_EQ(f->SubStr_cmb[0]->count(), 1);
    EXPECT_EQ(f->SubStr_cmb[0]->currentText(), QStringLiteral("смена"));
}

TEST_F(Journal, RetentionClampedRereadAndRights)
{
    TEventsForm* form = Open();
    // Reads the setting here before it is changed behind the program's back, so a value kept from
    // this read would show up as a wrong number in the dialog.
    CommonDM->GetProgConfig(QStringLiteral("EventsArchiveTime"));
    // Stored by another workplace after this one started, outside the editor's range.
    Exec(R"(UPDATE "ProgConfig" SET "IntegerValue" = 400 WHERE "Name" = 'EventsArchiveTime')");
    int shown = 0;
    responder->modal([&](QWidget* w) {
        auto* d = qobject_cast<TEventSettingForm*>(w);
        shown = d->Days_spn->value();
        EXPECT_TRUE(d->Save_btn->isEnabled());
        QTest::mouseClick(d->Save_btn, Qt::LeftButton);
        return d->result();
    });
    form->SettingsClick();
    // The stored 400 is cut to the editor's maximum, and saving without touching the field writes
    // 365 back.
    EXPECT_EQ(shown, 365);
    EXPECT_EQ(Scalar(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = 'EventsArchiveTime')").toInt(), 365);

    // The form is still the one opened earlier, so the dialog has to check the write right each
    // time it opens.
    LogInWithLaw(EventsPluginGUID, true, false);
    responder->modal([&](QWidget* w) {
        auto* d = qobject_cast<TEventSettingForm*>(w);
        EXPECT_FALSE(d->Days_spn->isEnabled());
        EXPECT_FALSE(d->Save_btn->isEnabled());
        return 0;
    });
    form->SettingsClick();
}

} // namespace
