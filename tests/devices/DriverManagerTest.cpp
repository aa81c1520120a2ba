/*
 * Exercises the device driver manager from its driver table to its saved instance list: devices
 * are made, looked up, changed and freed, then written to Instance.xml and read back. The tests
 * that need a manager make it through ManagerScope, and a second scope in the same test plays the
 * part of the next program start. Failures are checked by three traces: the returned -1, the text
 * of the shown message and the event log rows. An answer to a message has to be queued before the
 * call that shows it. The option text splitters and the exported module functions are tested here
 * without a manager.
 */
#include "DevicesTestUtil.h"

#include "core/EventLogUnit.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Win1251.h"
#include "tests/support/CoreFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

// Wraps instance elements in the root and declaration of an instance file. The declaration names
// windows-1251, so the text has to go through ToBytes before it is written as UTF-8.
QString Xml(const QString& instances)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<InstanceList>%1</InstanceList>\n").arg(instances);
}

// Encodes the text as UTF-8 and changes the declared encoding to match. Without the replacement
// the parser would be told windows-1251 and the Cyrillic names would be misread. It works on the
// whole text, so test data must not hold that word for another purpose.
QByteArray ToBytes(const QString& s)
{
    return s.toUtf8().replace("windows-1251", "UTF-8");
}

// Gathers event log rows while it lives. The log has one OnLog slot, so a second object would take
// the rows from the first. The handler holds this, which is why the destructor has to clear it
// before the object goes.
struct Events {
    QList<QPair<int, QString>> rows;
    Events()
    {
        EventLog->OnLog = [this](quint8 c, const QString& t) { rows << qMakePair(int(c), t); };
    }
    ~Events() { EventLog->OnLog = nullptr; }
    // One row must carry both the exact category and the text. The text is matched as a
    // case-sensitive part, so a caller gives only the piece that matters.
    bool has(int category, const QString& part) const
    {
        for (const auto& r : rows)
            if (r.first == category && r.second.contains(part)) return true;
        return false;
    }
};

} // namespace

TEST(DriverManager, DriverTableDescribesTheSixDrivers)
{
    TempProgramDir dir(false);
    ManagerScope m;
    ASSERT_EQ(m.manager->DeviceCount(), 6);
    // The position in the table is part of what is checked: index, name and type number must agree
    // together, so a new or moved driver has to be reflected here and in the count above.
    const struct { int index; const char* name; int type; } rows[] = {
        {0, "Эмулятор дисплея покупателя", 8}, {1, "Эмулятор фискального регистратора", 2}, {2, "Эмулятор идентификатора", 4},
        {3, "Эмулятор уровнемера", 1},         {4, "Эмулятор терминала", 7},                {5, "Эмулятор ТРК", 3}};
    for (const auto& r : rows) {
        TDeviceInfo info;
        m.manager->DeviceInfo(r.index, info);
        EXPECT_EQ(info.Name, QString::fromUtf8(r.name));
        EXPECT_EQ(info.DeviceType, r.type);
        // Exactly two groups of digits with one point: "1.0" passes, "1" and "1.0.2" do not.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(info.Version).hasMatch()) << info.Version.toStdString();
        if (r.index == 0) {
            // The display's record is its own: a fixed version, a date and a module name.
            EXPECT_EQ(info.Version, QStringLiteral("1.0"));
            EXPECT_EQ(info.Description, QStringLiteral("Эмулятор дисплея покупателя\r\nДата реализации 9.01.06"));
            EXPECT_EQ(info.FileName, QStringLiteral("CustomerDisplayEmul.bpl"));
            continue;
        }
        // The other drivers build the description from their own name and version, parted by a
        // lone CR, while the display's text above uses CR LF.
        EXPECT_EQ(info.Description, info.Name + QStringLiteral("\rВерсия драйвера: ") + info.Version);
        EXPECT_FALSE(info.FileName.isEmpty());
    }
    // An unknown driver must leave the caller's record as it was. The name set beforehand shows
    // this for index 6, one past the last, for -1, and for an ID in the wrong letter case.
    TDeviceInfo untouched;
    untouched.Name = QStringLiteral("как было");
    m.manager->DeviceInfo(6, untouched);
    m.manager->DeviceInfo(-1, untouched);
    m.manager->DeviceInfoByID(TRKDriver.toLower(), untouched);
    EXPECT_EQ(untouched.Name, QStringLiteral("как было"));
    // The same ID in its exact case fills the record, so the untouched name above came from the
    // failed match and not from a lookup that never works.
    m.manager->DeviceInfoByID(TRKDriver, untouched);
    EXPECT_EQ(untouched.Name, QStringLiteral("Эмулятор ТРК"));
}

// A device made at start builds no window: its panel is made when it is first placed, so a
// start that shows no panel pays for none. Every driver of the table, then each panel placed.
TEST(DriverManager, MakingEveryDriversDeviceBuildsNoWidgetUntilItsPanelIsPlaced)
{
    ManagerScope scope;
    // Widgets of the whole application are counted, so the start value need not be zero; only
    // growth matters.
    const qsizetype before = QApplication::allWidgets().size();
    // The devices are held here because the second half of the test places the panels of these
    // same objects.
    std::vector<std::shared_ptr<IDevice>> made;
    for (int i = 0; i < scope.manager->DeviceCount(); ++i) {
        TDeviceInfo info;
        scope.manager->DeviceInfo(i, info);
        auto d = scope.manager->CreateNewInstance(info.DriverID, info.Name, QString(), QString());
        ASSERT_TRUE(d) << info.Name.toStdString();
        made.push_back(d);
    }
    EXPECT_EQ(QApplication::allWidgets().size(), before);
    // The host is a widget too, so it is made only after the count has been compared; made earlier
    // it would raise the count by one itself.
    QWidget host;
    int panels = 0;
    for (const auto& d : made)
        if (auto panel = std::dynamic_pointer_cast<IControlPanel>(d)) {
            // The count is taken anew for each panel, since widgets of the panels placed before
            // may still exist.
            const qsizetype now = QApplication::allWidgets().size();
            panel->SetParent(&host);
            EXPECT_GT(QApplication::allWidgets().size(), now) << d->DeviceName().toStdString();
            // A QWidget deletes its children when it goes, and the host goes before the devices,
            // being declared after them. The panel is taken off first so that the host does not
            // own it then.
            panel->SetParent(nullptr);
            ++panels;
        }
    // Without this the loop would pass even if no device offered a panel.
    EXPECT_GT(panels, 0);
}

// The option texts of the emulators: items, lines and numbered names.
TEST(EmulatorOptions, ItemsLinesAndNumberedNames)
{
    const struct {
        const char* text;
        QStringList items;
    } split[] = {
        {"a=1,b=2", {"a=1", "b=2"}},
        {" a=1 ,, b=2\t", {"a=1", "b=2"}},             // blanks and empty items go
        {"\"x y\",\"\",z", {"x y", "", "z"}},          // a quoted empty item stays
        {"\"say \"\"hi\"\"\",w", {"say \"hi\"", "w"}},
        {"a\"b, c\"d", {"ab, cd"}},                     // quotes inside an item
        {"\"open,", {"open,"}},                        // an unclosed quote runs to the end
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"", {}},
    };
    for (const auto& c : split)
        EXPECT_EQ(SplitOptionItems(QString::fromUtf8(c.text), QStringLiteral(",\r\n")), c.items) << c.text;
    // Here empty items stay: three carets outside the quotes give four items, the second and the
    // last of them empty, while the quoted caret belongs to its item.
    EXPECT_EQ(SplitQuotedItems(QStringLiteral("a^^\"b^c\"^"), QLatin1Char('^')), (QStringList{"a", "", "b^c", ""}));
    // An empty text gives no items, although an empty piece between separators counts as one.
    EXPECT_EQ(SplitQuotedItems(QString(), QLatin1Char('^')), QStringList());
    // CR LF, a lone CR and a lone LF each end one line. LF followed by CR is two ends, which gives
    // the empty line between "d" and "e".
    EXPECT_EQ(SplitOptionLines(QStringLiteral("a\r\nb\rc\nd\n\re")), (QStringList{"a", "b", "c", "d", "", "e"}));
    // Unlike the item splitters, the line splitter answers an empty text with one empty line.
    EXPECT_EQ(SplitOptionLines(QString()), QStringList{QString()});
    // The numbers are appended as plain digits with nothing between them: 0 and 12 give "012".
    EXPECT_EQ(OptionKey(QLatin1String("DptAmount"), 0, 12), QStringLiteral("DptAmount012"));
    EXPECT_EQ(OptionKey(QLatin1String("Amount"), 3), QStringLiteral("Amount3"));
    // The largest 32-bit value keeps its ten digits, and the second number, 0, adds the final one.
    EXPECT_EQ(OptionKey(QLatin1String("Col"), 2147483647, 0), QStringLiteral("Col21474836470"));
}

// Covers lookup by ID and by index, changing and freeing. IDs of drivers and instances are
// compared with their letter case, and a failed creation must not leave an entry in the list.
TEST(DriverManager, InstancesAreFoundByExactIdAndIndex)
{
    TempProgramDir dir(false);
    Responder r;
    ManagerScope m;
    // A null instance ID makes the manager supply one. The pattern below expects 36 upper-case hex
    // digits and dashes in braces, 38 characters in all.
    auto dev = m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК"), QString(), QStringLiteral("Speed=2,RoundType=1"));
    ASSERT_TRUE(dev);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F-]{36}\\}$")).match(dev->InstanceID()).hasMatch());
    EXPECT_EQ(m.manager->InstanceByID(dev->InstanceID()), dev);
    EXPECT_EQ(m.manager->InstanceByID(dev->InstanceID().toLower()), nullptr);
    EXPECT_EQ(m.manager->Instance(0), dev);
    // A negative index answers null quietly. The check that nothing was shown stands before the
    // next call, because an index past the end does show a message.
    EXPECT_EQ(m.manager->Instance(-1), nullptr);
    EXPECT_TRUE(r.shown().isEmpty());
    r.answer(QString(), lovir::No);
    EXPECT_EQ(m.manager->Instance(1), nullptr);   // past the end: reported
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("TDriverManager.Instance"))) << r.lastText().toStdString() << r.shown().size();
    // The driver ID in lower case is as unknown as the zero one: both give null, and the count
    // below stays at 1.
    EXPECT_EQ(m.manager->CreateNewInstance(DisplayDriver.toLower(), QStringLiteral("Дисплей"), QString(), QString()), nullptr);
    EXPECT_EQ(m.manager->CreateNewInstance(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), QStringLiteral("x"), QString(), QString()), nullptr);
    EXPECT_EQ(m.manager->InstanceCount(), 1);
    auto empty = m.manager->CreateNewInstance(LevelDriver, QStringLiteral("Пустой"), QStringLiteral(""), QString());
    EXPECT_EQ(empty->InstanceID(), QString());
    // The same object comes back, changed in place, so pointers held elsewhere stay valid. Options
    // are merged by key: Speed goes from 2 to 4, and RoundType, not named in the new text, keeps
    // 1.
    EXPECT_EQ(m.manager->ModifyInstance(QStringLiteral("ТРК 2"), dev->InstanceID(), QStringLiteral("Speed=4")), dev);
    EXPECT_EQ(dev->DeviceName(), QStringLiteral("ТРК 2"));
    EXPECT_EQ(dev->Options(), QStringLiteral("Speed=4,RoundType=1"));
    EXPECT_EQ(m.manager->ModifyInstance(QStringLiteral("x"), QStringLiteral("{нет}"), QString()), nullptr);
    // Freeing an unknown ID answers 0, just as a real release does, so the result does not tell
    // whether anything was freed; FindInstance does.
    EXPECT_EQ(m.manager->FreeInstace(QStringLiteral("{нет}")), 0);
    EXPECT_EQ(m.manager->FreeInstace(dev->InstanceID()), 0);
    EXPECT_FALSE(m.manager->FindInstance(dev->InstanceID()));
}

// Saves three devices, restores them in a second manager and saves again. Equal properties show
// that nothing was lost in reading, and equal bytes show that writing is stable.
TEST(DriverManager, InstanceFileRoundTripsIdentically)
{
    CoreFixture core;
    ManagerScope m;
    auto trk = m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК \"Север\""), QStringLiteral("{11111111-1111-1111-1111-111111111111}"),
                                            QStringLiteral("Speed=3,RoundType=2"));
    auto level = m.manager->CreateNewInstance(LevelDriver, QStringLiteral("Уровнемер"), QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QString());
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(m.manager->CreateNewInstance(
        FRDriver, QStringLiteral("ФР"), QStringLiteral("{33333333-3333-3333-3333-333333333333}"), QString()));
    ASSERT_TRUE(trk && level && fr);
    // Opening a session may present a document, so the presenter is replaced by one that does
    // nothing. It is static and outlives this test's devices, hence the reset at the end.
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    fr->OpenSession(1, QString(), QString());
    const QString frOptions = fr->Options();
    // The test needs options holding CR LF here and a lone CR below. An XML parser turns both into
    // LF unless the CR is written as a character reference, so these texts show whether line ends
    // survive the file.
    ASSERT_TRUE(frOptions.contains(QStringLiteral("\r\n")));
    const QString levelOptions = level->Options();
    ASSERT_TRUE(levelOptions.contains(QLatin1Char('\r')));
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    const QByteArray first = core.dir().readFile(QStringLiteral("Instance.xml"));
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));

    ManagerScope second;
    // The letter case differs from the saved name on purpose: the file must be found even where
    // the file system tells cases apart.
    ASSERT_EQ(second.manager->RestoreInstance(QStringLiteral("instance.XML")), 0);
    ASSERT_EQ(second.manager->InstanceCount(), 3);
    // The order is that of creation, which is also the order in the file. The IDs are read from
    // the first manager's devices, still held by the local pointers.
    const struct { QString name, id, driver, options; } expected[] = {
        {QStringLiteral("ТРК \"Север\""), trk->InstanceID(), TRKDriver, QStringLiteral("Speed=3,RoundType=2")},
        {QStringLiteral("Уровнемер"), level->InstanceID(), LevelDriver, levelOptions},
        {QStringLiteral("ФР"), fr->InstanceID(), FRDriver, frOptions}};
    for (int i = 0; i < 3; ++i) {
        auto d = second.manager->Instance(i);
        EXPECT_EQ(d->DeviceName(), expected[i].name);
        EXPECT_EQ(d->InstanceID(), expected[i].id);
        EXPECT_EQ(d->DeviceInfo().DriverID, expected[i].driver);
        EXPECT_EQ(d->Options(), expected[i].options) << i;
    }
    ASSERT_EQ(second.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_EQ(core.dir().readFile(QStringLiteral("Instance.xml")), first);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
}

// Feeds the restore with foreign drivers, a missing Options element, an empty ID and a repeated
// ID. No entry may be dropped: those with a known driver become devices, the others are kept as
// data and written back on saving.
TEST(DriverManager, RestoreKeepsEveryInstanceOfAnOddFile)
{
    CoreFixture core;
    Events events;
    // Six entries: the first and the last name unknown drivers, the four between use the dispenser
    // driver. QString::arg replaces each %1, so one argument fills all four.
    core.dir().writeFile(QStringLiteral("Instance.xml"), ToBytes(Xml(QStringLiteral(
        "<Instance Name=\"Чужой\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000001}\" DriverID=\"{DEADBEEF-0000-0000-0000-000000000000}\"><Options>a=1\r\nb=2</Options></Instance>"
        "<Instance Name=\"Без параметров\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000002}\" DriverID=\"%1\"/>"
        "<Instance Name=\"Без номера\" InstanceID=\"\" DriverID=\"%1\"><Options>Speed=2</Options></Instance>"
        "<Instance Name=\"Первый\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000003}\" DriverID=\"%1\"><Options>Speed=3</Options></Instance>"
        "<Instance Name=\"Двойник\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000003}\" DriverID=\"%1\"><Options>Speed=4</Options></Instance>"
        "<Instance Name=\"Другой чужой\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000004}\" DriverID=\"{DEADBEEF-0000-0000-0000-000000000001}\"><Options>x</Options></Instance>")
                                                                            .arg(TRKDriver))));
    ManagerScope m;
    QStringList splash;
    m.manager->SetSplashEvent([&](const QString& t) { splash << t; });
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_EQ(splash.first(), QStringLiteral("Восстановление: Чужой"));
    // The splash text comes for each entry of the file, foreign ones included, so it is 6 and not
    // the 4 devices made.
    EXPECT_EQ(splash.size(), 6);
    ASSERT_EQ(m.manager->InstanceCount(), 4);   // four emulated dispenser controllers
    EXPECT_EQ(m.manager->KeptInstanceCount(), 2);   // two foreign drivers
    auto noOptions = m.manager->InstanceByID(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000002}"));
    ASSERT_TRUE(noOptions);
    // An entry without options starts with the driver's defaults and leaves a log row.
    EXPECT_EQ(noOptions->Options(), QStringLiteral("Speed=1,RoundType=1"));
    EXPECT_TRUE(events.has(115, QStringLiteral("нет параметров")));
    // Kept foreign entries take no index: this one is third in the file but stands at index 1,
    // after the entry without options. Its empty ID has been replaced by a new one.
    auto noId = m.manager->Instance(1);
    EXPECT_EQ(noId->DeviceName(), QStringLiteral("Без номера"));
    EXPECT_FALSE(noId->InstanceID().isEmpty());
    // Of two entries with one ID the earlier keeps it. The later is still created, with its own
    // name and options but another ID, so lookup by ID stays unambiguous.
    EXPECT_EQ(m.manager->InstanceByID(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000003}"))->DeviceName(), QStringLiteral("Первый"));
    auto twin = m.manager->Instance(3);
    EXPECT_EQ(twin->DeviceName(), QStringLiteral("Двойник"));
    EXPECT_NE(twin->InstanceID(), QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000003}"));
    EXPECT_EQ(twin->Options(), QStringLiteral("Speed=4,RoundType=1"));
    EXPECT_TRUE(events.has(115, QStringLiteral("повторяется")));

    // Restoring again changes the known instances and creates nothing.
    core.dir().writeFile(QStringLiteral("Again.xml"), ToBytes(Xml(QStringLiteral(
        "<Instance Name=\"Переименован\" InstanceID=\"{AAAAAAAA-0000-0000-0000-000000000003}\" DriverID=\"%1\"><Options>Speed=5</Options></Instance>")
                                                                       .arg(TRKDriver))));
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Again.xml")), 0);
    // The entry is matched by ID and changed in place. The three devices that Again.xml does not
    // mention stay, so a restore adds and updates but does not remove.
    EXPECT_EQ(m.manager->InstanceCount(), 4);
    auto first = m.manager->InstanceByID(QStringLiteral("{AAAAAAAA-0000-0000-0000-000000000003}"));
    EXPECT_EQ(first->DeviceName(), QStringLiteral("Переименован"));
    EXPECT_EQ(first->Options(), QStringLiteral("Speed=5,RoundType=1"));

    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    // A fresh manager reads the file just saved. The same 4 and 2 show that the foreign entries
    // were written along with the devices.
    ManagerScope back;
    ASSERT_EQ(back.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_EQ(back.manager->InstanceCount(), 4);
    EXPECT_EQ(back.manager->KeptInstanceCount(), 2);
    // The file is also read as text, because the counts alone would not show that a foreign entry
    // kept its driver ID and name.
    const QString saved = lovir::FromWin1251(core.dir().readFile(QStringLiteral("Instance.xml")));
    EXPECT_TRUE(saved.contains(QStringLiteral("DriverID=\"{DEADBEEF-0000-0000-0000-000000000000}\"")));
    EXPECT_TRUE(saved.contains(QStringLiteral("Name=\"Другой чужой\"")));
    EXPECT_TRUE(events.has(115, QStringLiteral("SaveInstance окончание")));
}

TEST(DriverManager, RestoreOfAMissingFileFails)
{
    TempProgramDir dir(false);
    Responder r;
    // The failed restore shows an error that waits for an answer, so No is queued first.
    r.answer(QString(), lovir::No);
    ManagerScope m;
    EXPECT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), -1);
    EXPECT_TRUE(r.lastText().contains(QStringLiteral("TDriverManager.RestoreInstance")));
}

// A save that breaks off midway must answer -1, leave the previous file byte for byte and leave no
// partial file beside it.
TEST(DriverManager, FailedSaveAnswersFailureAndKeepsTheOldFile)
{
    CoreFixture core;
    Events events;
    ManagerScope m;
    m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК"), QString(), QStringLiteral("Speed=2"));
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    const QByteArray good = core.dir().readFile(QStringLiteral("Instance.xml"));
    m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК 2"), QString(), QStringLiteral("Speed=3"));
    // The first save has logged its finish. Unless those rows are dropped, the check below that no
    // finish was logged would fail.
    events.rows.clear();
    // The disk fills up half-way through the new file: the writer says which file, the manager
    // that its save failed.
    core.responder().answer(QStringLiteral("Не удалось записать файл"), lovir::Ok);
    // Two messages come in turn, the writer's and then the manager's, so two answers are queued.
    core.responder().answer(QString(), lovir::No);
    int result = 0;
    {
        // The limit is half the size of the old file. The new one holds a device more, so writing
        // surely stops inside it. The block ends the simulated failure before the later save.
        AtomicWriteFailure diskFull(good.size() / 2);
        result = m.manager->SaveInstance(QStringLiteral("Instance.xml"));
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(events.has(115, QStringLiteral("Ошибка SaveInstance")));
    EXPECT_TRUE(events.has(91, QDir::toNativeSeparators(core.dir().filePath(QStringLiteral("Instance.xml")))));
    EXPECT_FALSE(events.has(115, QStringLiteral("SaveInstance окончание")));
    EXPECT_TRUE(core.responder().lastText().contains(QStringLiteral("TDriverManager.SaveInstance")));
    EXPECT_EQ(core.dir().readFile(QStringLiteral("Instance.xml")), good);
    // The wildcard and the Hidden flag would also catch a temporary file left under a longer name.
    EXPECT_EQ(QDir(core.dir().path()).entryList({QStringLiteral("Instance.xml*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Instance.xml")});
    // With room again, the next save writes both.
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_TRUE(FromWin1251(core.dir().readFile(QStringLiteral("Instance.xml"))).contains(QStringLiteral("ТРК 2")));
}

// A file cut short is kept aside and said; the save at exit does not put an empty list in its
// place, and the file is written again once a device is set up.
TEST(DriverManager, ADamagedFileIsKeptAsideAndNotReplacedByAnEmptyList)
{
    CoreFixture core;
    Events events;
    // The cut is made in bytes after encoding. With 39 bytes of declaration and line end, 14 of
    // root tag and 2 per Cyrillic letter, byte 90 falls inside the InstanceID value, so the XML
    // cannot be well formed.
    const QByteArray cut = ToBytes(Xml(QStringLiteral("<Instance Name=\"ТРК\" InstanceID=\"{A}\" DriverID=\"%1\"><Options>Speed=2</Options></Instance>").arg(TRKDriver))).left(90);
    core.dir().writeFile(QStringLiteral("Instance.xml"), cut);
    core.responder().answer(QStringLiteral("не прочитан"), lovir::Ok);
    ManagerScope m;
    EXPECT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), -1);
    // No answer left in the queue means that the message about the unread file was really shown.
    EXPECT_EQ(core.responder().pendingAnswers(), 0);
    EXPECT_TRUE(events.has(91, QDir::toNativeSeparators(core.dir().filePath(QStringLiteral("Instance.xml")))));
    const QStringList aside = QDir(core.dir().path()).entryList({QStringLiteral("Instance.xml.damaged-*")}, QDir::Files);
    // Exactly one copy is set aside, under the old name with a suffix, and it holds the damaged
    // bytes unchanged.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(core.dir().readFile(aside[0]), cut);

    // With nothing to save the call still answers success, yet no file appears. This also shows
    // that the damaged file was moved away and not merely copied.
    EXPECT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_FALSE(core.dir().exists(QStringLiteral("Instance.xml")));
    m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК"), QString(), QStringLiteral("Speed=2"));
    EXPECT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    EXPECT_TRUE(FromWin1251(core.dir().readFile(QStringLiteral("Instance.xml"))).contains(QStringLiteral("ТРК")));
    // Writing the new list must not touch the copy set aside.
    EXPECT_EQ(core.dir().readFile(aside[0]), cut);
}

// Run only as the child of the next test: saves a fixed set of instances and copies the file
// to where the parent asked.
TEST(DriverManager, DISABLED_SaveInstanceAsTheChildProcess)
{
    // The parent passes the target path here. Without it the test stops at once, before it makes
    // anything.
    const QString out = qEnvironmentVariable("LOVIRAZS_TWIN_OUT");
    ASSERT_FALSE(out.isEmpty());
    // Both children run at different moments, so the clock is fixed for them; otherwise times kept
    // in the options could make the files differ.
    Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0)));
    CoreFixture core;
    ManagerScope m;
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(m.manager->CreateNewInstance(
        FRDriver, QStringLiteral("ФР ₽"), QStringLiteral("{33333333-3333-3333-3333-333333333333}"), QString()));
    ASSERT_TRUE(fr);
    fr->OpenSession(1, QString(), QString());
    m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК \"Север\" №1"), QStringLiteral("{11111111-1111-1111-1111-111111111111}"),
                                 QStringLiteral("Speed=3,RoundType=2"));
    m.manager->CreateNewInstance(LevelDriver, QStringLiteral("Уровнемер"), QStringLiteral("{22222222-2222-2222-2222-222222222222}"), QString());
    ASSERT_EQ(m.manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
    // QFile::copy refuses to overwrite, so a file left at the target has to go first.
    QFile::remove(out);
    ASSERT_TRUE(QFile::copy(core.dir().filePath(QStringLiteral("Instance.xml")), out));
}

// Runs this test program twice as a child and compares the files. One process could not show
// output that depends on hash order, because its hash seed stays the same throughout.
TEST(DriverManager, InstanceFileSavedInTwoProcessesIsByteIdentical)
{
    QTemporaryDir dir;
    QByteArray files[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = dir.filePath(QStringLiteral("Instance%1.xml").arg(i));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With a seed fixed in the environment both children would order their hashes alike, and
        // the comparison would prove little.
        env.remove(QStringLiteral("QT_HASH_SEED"));   // each process orders its hashes its own way
        env.insert(QStringLiteral("LOVIRAZS_TWIN_OUT"), out);
        child.setProcessEnvironment(env);
        // Error output is joined to the normal output so that readAll below can show both when a
        // child fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(dir.path());
        // The filter picks the one child test, and the second argument is needed because gtest
        // skips tests with the DISABLED_ prefix.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DriverManager.DISABLED_SaveInstanceAsTheChildProcess"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        files[i] = f.readAll();
    }
    EXPECT_EQ(files[0], files[1]);
    // Attributes stand in the order they are set; the sign windows-1251 lacks is a reference.
    const QString text = FromWin1251(files[0]);
    // The rouble sign, U+20BD, is 8381 in decimal and has no place in windows-1251, so it is
    // written as a reference.
    EXPECT_TRUE(text.contains(QStringLiteral("<Instance Name=\"ФР &#8381;\" InstanceID=\"{33333333-3333-3333-3333-333333333333}\" DriverID=\"%1\">")
                                  .arg(FRDriver)))
        << text.toStdString();
    // Quotes inside an attribute must be escaped, while the numero sign exists in windows-1251 and
    // stays as it is.
    EXPECT_TRUE(text.contains(QStringLiteral("<Instance Name=\"ТРК &quot;Север&quot; №1\" InstanceID=\"{11111111-1111-1111-1111-111111111111}\" DriverID=\"%1\">")
                                  .arg(TRKDriver)))
        << text.toStdString();
    // A lossy conversion would leave question marks in place of characters. The search starts 2
    // bytes past the start of "?>", since the declaration has question marks of its own.
    EXPECT_FALSE(files[0].mid(files[0].indexOf("?>") + 2).contains('?'));
}

// The parent folder cannot be used because a plain file has its name, so the save fails before any
// content is written. The backslash must be taken as a folder separator for the blocker to be met
// at all.
TEST(DriverManager, SaveIntoAFolderThatIsAFileFails)
{
    CoreFixture core;
    ManagerScope m;
    m.manager->CreateNewInstance(TRKDriver, QStringLiteral("ТРК"), QString(), QStringLiteral("Speed=2"));
    core.dir().writeFile(QStringLiteral("Blocker"), "x");
    core.responder().answer(QStringLiteral("Не удалось записать файл"), lovir::Ok);
    core.responder().answer(QString(), lovir::No);
    EXPECT_EQ(m.manager->SaveInstance(QStringLiteral("Blocker\\Instance.xml")), -1);
    EXPECT_TRUE(core.responder().lastText().contains(QStringLiteral("TDriverManager.SaveInstance")));
}

// Looks the two functions up by plain name in the running program, as a plug-in host would. They
// must stay exported under unmangled names, or dlsym answers null.
TEST(DriverManager, ProgramExportsTheLevelGaugeModuleFunctions)
{
    auto info = reinterpret_cast<TPluginInfoFunc>(dlsym(RTLD_DEFAULT, "PluginInfo"));
    auto make = reinterpret_cast<TPluginInterfaceFunc>(dlsym(RTLD_DEFAULT, "PluginInterface"));
    ASSERT_NE(info, nullptr);
    ASSERT_NE(make, nullptr);
    TDeviceInfo d;
    info(&d);
    EXPECT_EQ(d.Name, QStringLiteral("Эмулятор уровнемера"));
    EXPECT_EQ(d.DeviceType, dtLevelGage);
    EXPECT_EQ(d.DriverID, LevelDriver);
    std::shared_ptr<IDevice> dev;
    // An empty manager pointer is passed: the module has to make its device without one.
    std::shared_ptr<IPublicDeviceManager> none;
    make(&dev, &none);
    ASSERT_TRUE(dev);
    EXPECT_TRUE(std::dynamic_pointer_cast<ILevelGage>(dev));
}

// Checks the shipped demo data itself, so a change to data/Instance.xml may need a change here.
// IDs are tied to device kinds through the interface casts.
TEST(DriverManager, DemoInstanceFileHoldsTheDemoStationDevices)
{
    TempProgramDir dir(false);
    QFile demo(SourceDir() + QStringLiteral("/data/Instance.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    // The file is copied into the test's own folder, so the restore works on a copy and the source
    // tree stays as it is.
    dir.writeFile(QStringLiteral("Instance.xml"), demo.readAll());
    Responder r;
    ManagerScope m;
    ASSERT_EQ(m.manager->RestoreInstance(QStringLiteral("Instance.xml")), 0);
    ASSERT_EQ(m.manager->InstanceCount(), 7);
    EXPECT_TRUE(r.shown().isEmpty());
    // The goods' barcodes have an identifier of their own, apart from the cards'.
    EXPECT_TRUE(std::dynamic_pointer_cast<IUniversalIdentifier>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A07}"))));
    EXPECT_TRUE(std::dynamic_pointer_cast<ITableau>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A04}"))));
    EXPECT_TRUE(std::dynamic_pointer_cast<IUniversalIdentifier>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A05}"))));
    auto terminal = m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A06}"));
    ASSERT_TRUE(std::dynamic_pointer_cast<IPaymentTerminal>(terminal));
    // Only the start of the options is compared: the row count and the first card, with CR LF
    // after each line.
    EXPECT_TRUE(terminal->Options().startsWith(QStringLiteral("RowCount=3\r\nName1=Карта 1\r\nAmount1=500\r\n")));
    auto trk = std::dynamic_pointer_cast<IFuelController>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}")));
    ASSERT_TRUE(trk);
    EXPECT_EQ(trk->NetInstanceID(), QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}"));
    auto gauge = std::dynamic_pointer_cast<ILevelGage>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A02}")));
    ASSERT_TRUE(gauge);
    // The demo tanks are read at gauge addresses 1 to 3.
    ASSERT_EQ(gauge->ChannelCount(), 4);
    EXPECT_EQ(gauge->Channel(1)->GetLevel(), 1685);
    EXPECT_DOUBLE_EQ(gauge->Channel(3)->GetDensity(), 830);
    EXPECT_EQ(gauge->Channel(0)->GetLevel(), -1);
    auto fr = std::dynamic_pointer_cast<IRegistrator>(m.manager->InstanceByID(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}")));
    ASSERT_TRUE(fr);
    EXPECT_TRUE(fr->SessionClosed());
}
