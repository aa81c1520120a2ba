/*
 * Checks platform helpers against literal expected values: path lookup, INI and XML files in
 * windows-1251, fixed-point money, code page and date conversion, regional formatting and failure
 * reporting. Tests that touch files create a TempProgramDir first, because the relative names used
 * afterwards must resolve inside it. Data then travels both ways, written as raw bytes and read
 * through the class under test, or written by the class and checked as bytes. The last test
 * replaces the global failure reporter and has to put it back before its local list goes away.
 */
#include "platform/ini/IniFile.h"
#include "platform/sys/Currency.h"
#include "platform/sys/DayCount.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/FailureReporter.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

TEST(Paths, SystemPathsResolveCaseInsensitively)
{
    TempProgramDir dir(false);
    dir.writeFile(QStringLiteral("ini/LocalSetting.ini"), "[Common]\n");
    // Separator and letter case both differ from the file on disk, and the answer must carry the
    // spelling found on disk, not the one asked for.
    EXPECT_EQ(ResolvePath(QStringLiteral("Ini\\localsetting.INI")), dir.path() + QStringLiteral("/ini/LocalSetting.ini"));
    EXPECT_EQ(ResolvePath(QStringLiteral(".\\ini\\LocalSetting.ini")), dir.path() + QStringLiteral("/ini/LocalSetting.ini"));
    // Missing components keep their spelling, so a file can be made there.
    EXPECT_EQ(ResolvePath(QStringLiteral("ini\\New\\a.xml")), dir.path() + QStringLiteral("/ini/New/a.xml"));
    // An absolute path is not placed under the program directory.
    EXPECT_EQ(ResolvePath(QStringLiteral("/etc/hostname")), QStringLiteral("/etc/hostname"));
}

TEST(IniFile, KeysInOrderCaseInsensitiveAndWin1251)
{
    TempProgramDir dir(false);
    dir.writeFile(QStringLiteral("a.ini"), "[General]\nB=2\nA=x\n[Other]\nFlag=1\n");
    IniFile ini(QStringLiteral("A.INI"));
    // B stands before A in the file, so a reader that sorted its keys would fail here.
    EXPECT_EQ(ini.keys(QStringLiteral("general")), (QStringList{"B", "A"}));
    EXPECT_EQ(ini.readInteger(QStringLiteral("GENERAL"), QStringLiteral("b")), 2);
    EXPECT_TRUE(ini.readBool(QStringLiteral("Other"), QStringLiteral("flag")));
    // A holds "x", which is no number, so the default 7 comes back instead of an error or 0.
    EXPECT_EQ(ini.readInteger(QStringLiteral("General"), QStringLiteral("A"), 7), 7);
    ini.writeString(QStringLiteral("Новая"), QStringLiteral("Ключ"), QStringLiteral("Значение"));
    ini.eraseSection(QStringLiteral("other"));
    // A second object reads the file while the first is still alive, so the write and the erase
    // must have reached the disk without a separate save or a destructor.
    IniFile again(QStringLiteral("a.ini"));
    EXPECT_EQ(again.sections(), (QStringList{"General", "Новая"}));
    EXPECT_EQ(again.readString(QStringLiteral("новая"), QStringLiteral("ключ")), QStringLiteral("Значение"));
    // An old file in windows-1251 reads the same.
    dir.writeFile(QStringLiteral("old.ini"), ToWin1251(QStringLiteral("[Сеть]\nИмя=АЗС\n")));
    EXPECT_EQ(IniFile(QStringLiteral("old.ini")).readString(QStringLiteral("Сеть"), QStringLiteral("Имя")), QStringLiteral("АЗС"));
}

TEST(XmlDocument, Windows1251RoundTripAndOtherEncodings)
{
    TempProgramDir dir(false);
    XmlDocument doc = XmlDocument::create(QStringLiteral("Root"));
    XmlDocument::setChildText(doc.root(), QStringLiteral("Name"), QStringLiteral("Дизельное топливо №1"));
    doc.saveFile(QStringLiteral("out.xml"));
    const QByteArray bytes = dir.readFile(QStringLiteral("out.xml"));
    // The declaration and the body are checked apart: a file that named windows-1251 but held
    // UTF-8 text would pass this line and fail the next.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    EXPECT_TRUE(bytes.contains(ToWin1251(QStringLiteral("Дизельное"))));
    XmlDocument back;
    back.loadFile(QStringLiteral("OUT.xml"));
    EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("Name")), QStringLiteral("Дизельное топливо №1"));
    XmlDocument utf;
    // The declared encoding has to decide: Ё is two bytes in UTF-8 and would turn into two
    // characters if they were read as windows-1251.
    utf.loadBytes(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R a=\"Ё\"/>").toUtf8());
    EXPECT_EQ(utf.root().attribute(QStringLiteral("a")), QStringLiteral("Ё"));
    EXPECT_THROW(utf.loadXml(QStringLiteral("<R><broken></R>")), XmlError);
}

TEST(Currency, ArithmeticAndOverflow)
{
    // The raw value counts ten-thousandths, so 12,345 is 123450; a comma is accepted as the
    // decimal separator.
    EXPECT_EQ(Currency::fromString(QStringLiteral("12,345")).raw(), 123450);
    // Half of the smallest unit rounds away from zero, to -1 and not to 0.
    EXPECT_EQ(Currency::fromString(QStringLiteral("-0.00005")).raw(), -1);
    bool ok = true;
    Currency::fromString(QStringLiteral("1.2.3"), &ok);
    EXPECT_FALSE(ok);
    // The exact product is 915.5965, which fits four decimals; rounding happens when it is written
    // with two.
    EXPECT_EQ((Currency::fromDouble(45.5) * Currency::fromDouble(20.123)).toPlainString(2), QStringLiteral("915.60"));
    EXPECT_EQ((Currency::fromInt(10) / Currency::fromInt(3)).raw(), 33333);
    EXPECT_EQ((Currency::fromInt(-10) / Currency::fromInt(3)).toPlainString(4), QStringLiteral("-3.3333"));
    EXPECT_THROW(Currency::fromRaw(INT64_MAX) + Currency::fromRaw(1), std::overflow_error);
    // The argument fits 64 bits, but its value in ten-thousandths is about ten times too large, so
    // the check must cover the scaling as well.
    EXPECT_THROW(Currency::fromInt(INT64_MAX / 1000), std::overflow_error);
    EXPECT_THROW(Currency::fromInt(1) / Currency(), std::domain_error);
}

TEST(Conversions, Win1251DayCountAndRegionalFormats)
{
    const QString all = QStringLiteral("АБВабвЁё№«»");
    EXPECT_EQ(FromWin1251(ToWin1251(all)), all);
    // The euro sign has a place in the code page, at 0x88; the tick has none and becomes a
    // question mark.
    EXPECT_EQ(ToWin1251(QStringLiteral("€✓")), QByteArray("\x88?"));
    // Every byte of the code page, each to its own character: the edges of the table and the
    // one byte it leaves undefined.
    QByteArray bytes;
    // The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    const QString text = FromWin1251(bytes);
    // Stops the test on a wrong length, since the lookups below go up to index 0xFF.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x7F).unicode(), 0x7F);
    EXPECT_EQ(text.at(0x80).unicode(), 0x0402);
    EXPECT_EQ(text.at(0x98).unicode(), 0xFFFD);
    EXPECT_EQ(text.at(0xA8).unicode(), 0x0401);
    EXPECT_EQ(text.at(0xFF).unicode(), 0x044F);
    // Byte 0x98 decodes to U+FFFD, which has no byte of its own, so it comes back as a question
    // mark while the other 255 return unchanged.
    EXPECT_EQ(ToWin1251(text), QByteArray(bytes).replace('\x98', '?'));
    EXPECT_EQ(DateToDays(QDate(1899, 12, 30)), 0);
    // Day 0 is 30 December 1899, so 31 December is 1 and New Year's Day is 2; in the next check
    // the fraction .5 means noon.
    EXPECT_EQ(DateToDays(QDate(1900, 1, 1)), 2);
    EXPECT_EQ(DaysToDateTime(45000.5), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
    const FormatSettings& fs = FormatSettings::current();
    EXPECT_EQ(fs.formatNumber(1234567.891, 2), QStringLiteral("1\u00A0234\u00A0567,89"));
    EXPECT_EQ(fs.formatDateTime(QDateTime(QDate(2026, 3, 7), QTime(5, 4, 3))), QStringLiteral("07.03.2026 05:04:03"));
    // Sizes sit near the steps of 1024: 1023 stays in bytes, 10485555 is just under 10 MB and
    // rounds up to it, and 4096 TB stays in terabytes and gains a group separator.
    for (const auto& [bytes, text] : {std::pair<qint64, const char*>{0, "0 байт"}, {1023, "1023 байт"}, {1024, "1,0 КБ"},
                                      {1587, "1,5 КБ"}, {10485555, "10,0 МБ"}, {1073741824, "1,0 ГБ"},
                                      {Q_INT64_C(5) << 40, "5,0 ТБ"}, {Q_INT64_C(4096) << 40, "4\u00A0096,0 ТБ"}})
        EXPECT_EQ(fs.formatDataSize(bytes), QString::fromUtf8(text)) << bytes;
    EXPECT_DOUBLE_EQ(fs.parseFloat(QStringLiteral("12.5")), 12.5);
    EXPECT_DOUBLE_EQ(fs.parseFloat(QStringLiteral("12,5")), 12.5);
}

// Money and date-time are written without Qt's pattern formatting for the usual formats: the
// result must be what the general forms give, and other formats still take the general way.
TEST(Conversions, MoneyAndDateTimeWrittenDirectlyMatchTheGeneralForms)
{
    FormatSettings fs;
    // Raw is in ten-thousandths. -1 rounds to zero and loses its minus, -50 is -0.005 and rounds
    // to -0,01, and 9999999 is 999.9999, whose carry adds a digit and a separator. Six decimals
    // pad the stored four with zeros, and -1 decimals gives whole units.
    const struct { qint64 Raw; int Decimals; const char* Text; } money[] = {
        {0, 2, "0,00"}, {-1, 2, "0,00"}, {-50, 2, "-0,01"}, {9999999, 0, "1\u00A0000"},
        {12345678900, 2, "1\u00A0234\u00A0567,89"}, {-12345678900, 3, "-1\u00A0234\u00A0567,890"},
        {1234500, 6, "123,450000"}, {1000000, -1, "100"}, {9990000000, 1, "999\u00A0000,0"}};
    // the appending forms add the same text after what the string holds
    const QString before = QStringLiteral("Итого: ");
    for (const auto& m : money) {
        EXPECT_EQ(fs.formatNumber(Currency::fromRaw(m.Raw), m.Decimals), QString::fromUtf8(m.Text)) << m.Raw << " " << m.Decimals;
        QString onto = before;
        fs.appendNumber(onto, Currency::fromRaw(m.Raw), m.Decimals);
        EXPECT_EQ(onto, before + QString::fromUtf8(m.Text)) << m.Raw << " " << m.Decimals;
    }
    // Includes a year of three digits and an invalid QTime, which QDateTime turns into midnight
    // when the date is valid.
    const QDateTime times[] = {QDateTime(QDate(2026, 3, 7), QTime(5, 4, 3)), QDateTime(QDate(1000, 12, 31), QTime(23, 59, 59)),
                               QDateTime(QDate(999, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 1, 1), QTime())};
    for (const QDateTime& t : times) {
        EXPECT_EQ(fs.formatDateTime(t), fs.formatDate(t.date()) + QLatin1Char(' ') + fs.formatTime(t.time())) << qPrintable(t.toString());
        // The patterns are changed in a copy, so fs keeps the usual ones for the later rounds.
        FormatSettings other = fs;
        other.shortDateFormat = QStringLiteral("d/M/yy");
        other.longTimeFormat = QStringLiteral("H:mm");
        EXPECT_EQ(other.formatDateTime(t), t.date().toString(other.shortDateFormat) + QLatin1Char(' ') + t.time().toString(other.longTimeFormat));
        for (const FormatSettings* s : {&fs, &other}) {
            QString onto = before;
            s->appendDateTime(onto, t);
            EXPECT_EQ(onto, before + s->formatDateTime(t)) << qPrintable(t.toString());
        }
    }
    EXPECT_EQ(fs.formatDateTime(QDateTime(QDate(2026, 3, 7), QTime(15, 4, 3))), QStringLiteral("07.03.2026 15:04:03"));
}

TEST(FailureReporter, WithoutTheProgramAPlainBoxShowsTheFailure)
{
    Responder r;
    r.answer(QStringLiteral("TFoo.Bar"), Ok);
    try {
        throw std::runtime_error("Сбой чтения");
    } catch (...) {
        // The exception is not passed in, so the call must be made inside the catch block, where
        // it is still the current one; its text has to end the message.
        ReportFailure("TFoo.Bar", "0A1B2C3D");
    }
    EXPECT_EQ(r.lastText(), QStringLiteral("Проблемы при выполнении функции\rTFoo.Bar\rКод ошибки: <0A1B2C3D>\r\rСбой чтения"));
    EXPECT_EQ(r.shown().last().caption, QStringLiteral("Ошибка"));
}

TEST(FailureReporter, TheEventLoopHandsItsExceptionsToTheReporter)
{
    QList<Failure> got;
    SetFailureReporter([&](const Failure& f) { got << f; });
    // Restores the empty reporter even when an ASSERT leaves early. Being declared after got, it
    // is destroyed first, so the lambda is not left installed with a dangling reference.
    struct Reset { ~Reset() { SetFailureReporter({}); } } reset;
    QTimer::singleShot(0, [] { throw std::runtime_error("в обработчике"); });
    QCoreApplication::processEvents();
    // A second pass leaves room for a report that is delivered one turn after the timer fired.
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got[0].message.isEmpty());
    try {
        // Rethrowing the stored pointer shows that the exception kept its type and text on its way
        // out of the event loop.
        std::rethrow_exception(got[0].error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "в обработчике");
    }
}
