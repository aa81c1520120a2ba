/*
 * Runs the include checker over the real source tree, where it must find no violation, and over a
 * small tree written into a temporary folder, where the exact set of violations is known. The
 * second run shows that silence in the first one means something. Allowed includes stand beside
 * the forbidden ones, so reporting too much fails as surely as reporting too little.
 */
#include "tests/layers/IncludeOrder.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace lovir::test;

namespace {
// Cuts each message at its first colon with a blank, leaving file and line, as in
// "core/Core.cpp:2". Sorting frees the comparison from the order of the report.
QStringList Places(const IncludeCheck& r)
{
    QStringList places;
    for (const QString& v : r.violations) places << v.section(QStringLiteral(": "), 0, 0);
    places.sort();
    return places;
}
} // namespace

TEST(IncludeOrder, TheProgramKeepsItsLayers)
{
    const IncludeCheck r = CheckIncludeOrder(SourceDir());
    // A wrong or empty root would give no violations either, so the count must show that something
    // was read.
    EXPECT_GT(r.includesRead, 0) << "no sources under " << SourceDir().toStdString();
    EXPECT_TRUE(r.violations.isEmpty()) << r.violations.join(QLatin1Char('\n')).toStdString();
}

// The checker on a small tree with an upward include of each kind it must catch.
TEST(IncludeOrder, PlantedWrongIncludesAreNamedByFileAndLine)
{
    QTemporaryDir dir;
    const struct { const char* path; const char* text; } files[] = {
        {"platform/sys/Clock.h", "#pragma once\n#include <QString>\n"},
        {"platform/sys/Bad.cpp", "#include \"platform/sys/Clock.h\"\n#include \"core/Core.h\"\n"},
        {"core/CMakeLists.txt", ""},
        {"core/Core.h", "#include \"platform/sys/Clock.h\"\n"},
        {"core/Core.cpp",
         "#include \"Core.h\"\n"
         "#include <devices/Dev.h>\n"
         "#include \"ui_Core.h\"\n"                       // generated, not in the tree
         "// #include \"app/Main.h\"\n"                   // a comment is no include
         "#include \"tests/support/Fixture.h\"\n"},
        {"devices/CMakeLists.txt", ""},
        {"devices/Dev.h", "#include \"core/Core.h\"\n#include \"forecourt/Pump.h\"\n"},
        {"devices/Sub/Drv.h", ""},
        {"devices/Sub/Drv.cpp",
         "#include \"Drv.h\"\n"
         "#include \"../../forecourt/Pump.h\"\n"
         "  #  include \"Tank.h\"\n"},                    // found only in forecourt's own folder
        {"forecourt/CMakeLists.txt", ""},
        {"forecourt/Tank.h", ""},
        {"forecourt/Pump.h", "#include \"devices/Dev.h\"\n#include \"Tank.h\"\n#include \"core/Core.h\"\n"},
        {"payments/Pay.h", "#include \"devices/Dev.h\"\n#include \"forecourt/Pump.h\"\n"},
        {"app/Main.cpp", "#include \"payments/Pay.h\"\n#include \"forecourt/Pump.h\"\n#include \"platform/sys/Clock.h\"\n"},
        {"tests/support/Fixture.h", "#include \"app/Main.cpp\"\n"},
        {"bench/bench.cpp", "#include \"app/Main.cpp\"\n#include \"forecourt/Pump.h\"\n"},
    };
    // Each file is closed by its destructor at the end of its turn, so its text is on disk before
    // the checker reads it.
    for (const auto& f : files) {
        const QString path = dir.filePath(QString::fromLatin1(f.path));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.text);
    }

    const IncludeCheck r = CheckIncludeOrder(dir.path());
    EXPECT_EQ(Places(r), (QStringList{"core/Core.cpp:2", "core/Core.cpp:5", "devices/Dev.h:2", "devices/Sub/Drv.cpp:2",
                                      "devices/Sub/Drv.cpp:3", "payments/Pay.h:2", "platform/sys/Bad.cpp:2"}))
        << r.violations.join(QLatin1Char('\n')).toStdString();
    // The places say nothing of the rest of a message, so one is compared whole, with its target
    // and its two folders.
    EXPECT_TRUE(r.violations.contains(
        QStringLiteral("devices/Dev.h:2: #include \"forecourt/Pump.h\" -> forecourt/Pump.h (devices may not include forecourt)")))
        << r.violations.join(QLatin1Char('\n')).toStdString();
}
