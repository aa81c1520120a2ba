#pragma once
// A program folder with a database, the plug-in manager over the built-in modules and a driver
// manager of its own; the plug-in objects that live for the run are released after each test.
#include "tests/plugins/PluginsFixture.h"

#include "devices/DriverManagerUnit.h"
#include "platform/sys/Win1251.h"

#include <QTreeWidget>

class SettingsTest : public PluginsDbTest {
protected:
    void SetUp() override
    {
        PluginsDbTest::SetUp();
        CreateDriverManager();
        EventLog->OnLog = [this](quint8 c, const QString& t) { journal << qMakePair(int(c), t); };
    }
    void TearDown() override
    {
        EventLog->OnLog = nullptr;
        ReleaseBuiltInModules();
        ReleaseDriverManager();
        PluginsDbTest::TearDown();
    }
    std::shared_ptr<TDriverManager> Drivers() { return std::dynamic_pointer_cast<TDriverManager>(DriverManager); }
    QString InstanceFile() { return lovir::FromWin1251(dir->readFile(QStringLiteral("Instance.xml"))); }
    // Texts of an item's children.
    static QStringList Children(QTreeWidgetItem* item)
    {
        QStringList out;
        for (int i = 0; i < item->childCount(); ++i) out << item->child(i)->text(0);
        return out;
    }
    static QStringList TopLevel(QTreeWidget* tree)
    {
        QStringList out;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
        return out;
    }
    QList<QPair<int, QString>> journal;
};

inline const QString DisplayDriverID = QStringLiteral("{1FBAE241-A315-48B5-8E79-F61813C66346}");
inline const QString IdentDriverID = QStringLiteral("{D168E4C6-D4D1-4C60-B4D5-8EB6A56E8148}");
inline const QString TerminalDriverID = QStringLiteral("{7C194330-FFEF-44D8-816A-1737159252D2}");
inline const QString LevelDriverID = QStringLiteral("{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}");
inline const QString FRDriverID = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");
inline const QString TRKDriverID = QStringLiteral("{04604759-66A2-4CBD-A262-B84C5D0A1275}");
