#pragma once
// A fresh database with the plug-ins registered, external codes on the reference rows the
// test files name, an import and an export folder kept in the workplace's ini file, and a
// responder that writes down every box and answers questions as the test says.
#include "app/BuiltInModules.h"
#include "backoffice/Exchange/ImportDocFrm.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/SettingPage.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/CoreFixture.h"

#include "ui_ImportDocFrm.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace exchange::test {

inline QByteArray DataFile(const QString& name)
{
    QFile f(lovir::test::SourceDir() + QStringLiteral("/tests/exchange/data/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

class ExchangeTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        // the station's side of the codes the test files use
        Exec(R"(UPDATE "dcStorages" SET "ExtCode" = 'ST1' WHERE "StorageID" = 1)");
        Exec(R"(UPDATE "dcPartners" SET "ExtCode" = 'BUY' WHERE "PartnerID" = 1)");
        Exec(R"(UPDATE "dcPartners" SET "ExtCode" = 'SUP' WHERE "PartnerID" = 2)");
        Exec(R"(UPDATE "dcPrices" SET "ExtCode" = 'P' || "PriceID" WHERE "PriceID" > 0)");
        Exec(R"(UPDATE "dcNds" SET "ExtCode" = 'N20' WHERE "NdsID" = 1)");
        Exec(R"(UPDATE "dcUnits" SET "ExtCode" = 'U1' WHERE "UnitID" = 1)");
        importDir = dir->filePath(QStringLiteral("import")) + QLatin1Char('/');
        exportDir = dir->filePath(QStringLiteral("export")) + QLatin1Char('/');
        QDir().mkpath(importDir);
        QDir().mkpath(exportDir);
        lovir::IniFile ini(LocalSettingIni());
        ini.writeString(QStringLiteral("ImportDoc"), QStringLiteral("FolderName"), importDir);
        ini.writeString(QStringLiteral("ExportDoc"), QStringLiteral("FolderName"), exportDir);
        lovir::UiResponder r;
        r.message = [this](const lovir::MessageRequest& m) {
            boxes << m.text;
            if (m.icon == lovir::MsgIcon::Question) {
                ++questions;
                return confirm ? lovir::Ok : lovir::Cancel;
            }
            return lovir::Ok;
        };
        r.modal = [this](QWidget* w) { return modal ? modal(w) : 0; };
        r.directory = [this](const QString&, const QString&) { return chosenFolder; };
        lovir::SetUiResponder(r);
    }
    void TearDown() override
    {
        PluginManager.reset();
        CoreTest::TearDown();
    }

    // Every box so far, one text.
    QString AllBoxes() const { return boxes.join(QStringLiteral("\n----\n")); }

    int Count(const QString& table) { return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt(); }
    // The row counts of every table an import may touch.
    QMap<QString, int> Counts()
    {
        QMap<QString, int> m;
        for (const char* t : {"trInBillH", "trInBillD", "trOutBillH", "trOutBillD", "trMoveItemH", "trMoveItemD", "dcItems",
                              "dcItemsGrps", "dcUnits", "dcItemUnits", "dcItemPrices", "dcStorages", "rgItemRests", "rgDebts"})
            m[QString::fromLatin1(t)] = Count(QString::fromLatin1(t));
        return m;
    }

    void PutFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(importDir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray ReadFile(const QString& name)
    {
        QFile f(importDir + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Picks a file (by its listed name) and a document kind (by element name) in the frame.
    static void Choose(TImportDocFrame& frame, const QString& file, const QString& kind = QString())
    {
        frame.ListFiles();
        const auto found = frame.ui()->FileListBox->findItems(file, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << file.toStdString();
        frame.ui()->FileListBox->setCurrentItem(found.first());
        if (kind.isEmpty()) return;
        const int row = int(frame.DocTypes().indexOf(kind));
        ASSERT_GE(row, 0) << kind.toStdString();
        frame.ui()->DocTypeListBox->setCurrentRow(row);
    }

    QString importDir;
    QString exportDir;
    QStringList boxes;
    int questions = 0;
    bool confirm = true;
    QString chosenFolder;
    std::function<int(QWidget*)> modal;
};

} // namespace exchange::test
