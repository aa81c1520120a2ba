// The generic export window: both modes and their bounds, the tree filter, the tick buttons,
// an export that writes the file, a second press that cancels, nothing ticked, a failed save.
#include "ShiftFixture.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/xml/XmlDocument.h"
#include "shifts/XMLExportFrm.h"
#include "tests/support/Drive.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <gtest/gtest.h>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

class ExportWindowTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(22, 0, 0)));
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        auto exec = [this](const QString& sql) { Exec(sql); };
        office::test::AddStation(this, exec);
        office::test::AddShift(exec);
        // One bill at the first midnight of the period, one at the midnight after it.
        Exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (1, 11, '2026-03-01 00:00:00', 2, 5, 1))");
        Exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (2, 12, '2026-03-02 00:00:00', 2, 5, 1))");
        plugin = PluginManager->PluginByID(XMLExportPluginGUID, true);
        form = dynamic_cast<TXMLExportForm*>(plugin.get());
    }
    void TearDown() override
    {
        plugin.reset();
        PluginManager.reset();
        lovir::Clock::reset();
        CoreTest::TearDown();
    }
    QStringList DocNames() const
    {
        QStringList out;
        for (const auto& r : form->Documents()) out << r.Text;
        return out;
    }
    void ChooseFile(const QString& path)
    {
        responder->openFile([path](const QString&, const QString&) { return path; });
        form->findChild<QToolButton*>("FileBtn")->click();
    }
    std::shared_ptr<IPlugin> plugin;
    TXMLExportForm* form = nullptr;
};

TEST_F(ExportWindowTest, ModesBoundsTreeAndTicks)
{
    ASSERT_TRUE(form);
    EXPECT_EQ(form->GetInfo().Description, "Модуль экспорта документов и справочников системы.");
    EXPECT_EQ(form->windowTitle(), "Экспорт документов");
    EXPECT_EQ(form->FileName(), dir->path() + "/Export.XML");

    // The period 01.03-01.03: the whole day, not the midnight after it.
    form->SetPeriod(QDate(2026, 3, 1), QDate(2026, 3, 1));
    form->LoadLists();
    EXPECT_EQ(DocNames(), QStringList({"Приходная накладная №11 от 01.03.2026 00:00:00", "Отпуск топлива от 01.03.2026 09:00:00",
                                       "Отпуск топлива от 01.03.2026 10:00:00", "Отпуск топлива от 01.03.2026 11:00:00",
                                       "Отпуск топлива от 01.03.2026 12:00:00", "Отпуск топлива от 01.03.2026 13:00:00",
                                       "Прием топлива от 01.03.2026 14:00:00", "Быстрая продажа №17 от 01.03.2026 15:00:00"}));
    form->SetPeriod(QDate(2026, 3, 2), QDate(2026, 3, 2));
    form->LoadLists();
    EXPECT_EQ(DocNames(), QStringList{"Приходная накладная №12 от 02.03.2026 00:00:00"});

    // The shift mode: the closed shift from its start to its end.
    EXPECT_EQ(form->ShiftTexts(), QStringList{"№7 Иванов (01.03.2026 08:00:00 - 01.03.2026 20:00:00)"});
    form->SetPeriodMode(false);
    EXPECT_TRUE(form->findChild<QWidget*>("SessionPanel")->isVisibleTo(form));
    EXPECT_FALSE(form->findChild<QWidget*>("PeriodPanel")->isVisibleTo(form));
    form->LoadLists();
    EXPECT_EQ(form->Documents().size(), 7);
    EXPECT_EQ(form->Bounds().first, QDateTime(QDate(2026, 3, 1), QTime(8, 0)));

    // Tree: a child filters its parent's list, a root shows it whole.
    form->SelectNode(0, 7);   // "Отпуск топлива"
    EXPECT_EQ(form->GridTexts().size(), 5);
    form->SelectNode(0, 5);   // "Ввод остатков взаиморасчетов"
    EXPECT_TRUE(form->GridTexts().isEmpty());
    form->SelectNode(0);
    EXPECT_EQ(form->GridTexts().size(), 7);
    form->SelectNode(1, 0);   // "Контрагенты"
    EXPECT_EQ(form->GridTexts(), QStringList({"[x] Поставщик", "[x] Розничный покупатель", "[x] Ромашка", "[x] Собственные нужды"}));

    // The tick buttons work on the documents only, whatever node is chosen.
    form->findChild<QPushButton*>("UnselectAllBtn")->click();
    EXPECT_EQ(form->GridTexts().first(), "[x] Поставщик");
    for (const auto& d : form->Documents()) EXPECT_EQ(d.Selected, 0);
    form->findChild<QPushButton*>("InvertBtn")->click();
    for (const auto& d : form->Documents()) EXPECT_EQ(d.Selected, 1);
    form->SetAll(0);
    form->findChild<QPushButton*>("SelectAllBtn")->click();
    for (const auto& d : form->Documents()) EXPECT_EQ(d.Selected, 1);
}

// The operator's way through the window: Tab leaves the list of documents for the buttons,
// Space on "Выгрузить" exports, Esc closes.
TEST_F(ExportWindowTest, ByKeysFromTheListToTheExport)
{
    ASSERT_TRUE(form);
    form->SetPeriodMode(false);
    form->LoadLists();
    const QString file = dir->path() + "/keys.xml";
    ChooseFile(file);
    lovir::test::Drive d;
    d.window("TXMLExportForm", [this](QWidget* w) {
        auto* exportBtn = w->findChild<QPushButton*>("ExportBtn");
        ASSERT_TRUE(lovir::test::TabTo(w->findChild<QTableWidget*>("Grid")));
        const QImage unfocused = exportBtn->grab().toImage();
        ASSERT_TRUE(lovir::test::TabTo(exportBtn));
        // The flat button shows that Space will press it.
        EXPECT_NE(exportBtn->grab().toImage(), unfocused);
        lovir::test::Key(Qt::Key_Space);
        EXPECT_EQ(form->StatusText(), "Файл экспорта сохранен.");
        lovir::test::Key(Qt::Key_Escape);
    });
    d.run([this] { lovir::RunModalWidget(form); });
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(ExportWindowTest, ExportCancelNothingTickedAndFailedSave)
{
    form->SetPeriodMode(false);
    form->LoadLists();
    const QString file = dir->path() + "/out.xml";
    ChooseFile(file);
    EXPECT_EQ(form->FileName(), file);

    // A second press while the export runs cancels it: no file.
    QMetaObject::invokeMethod(form->findChild<QPushButton*>("ExportBtn"), "click", Qt::QueuedConnection);
    form->findChild<QPushButton*>("ExportBtn")->click();
    EXPECT_EQ(form->StatusText(), "Экспорт прерван пользователем");
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(form->findChild<QPushButton*>("ExportBtn")->text(), "Выгрузить");

    // The whole export.
    form->Export();
    EXPECT_EQ(form->StatusText(), "Файл экспорта сохранен.");
    XmlDocument doc;
    doc.loadFile(file);
    int objects = 0;
    for (XmlElement o = XmlDocument::child(doc.root(), "Objects").firstChildElement(); !o.isNull(); o = o.nextSiblingElement()) ++objects;
    EXPECT_EQ(objects, 7 + 4);

    // Nothing ticked: the root, "Tables" and "Objects" only.
    form->SetAll(0);
    for (int i = 0; i < form->Partners().size(); ++i) form->SetPartnerSelected(i, false);
    form->Export();
    doc.loadFile(file);
    EXPECT_EQ(doc.root().childNodeCount(), 2);
    EXPECT_EQ(XmlDocument::child(doc.root(), "Tables").childNodeCount(), 0);
    EXPECT_EQ(XmlDocument::child(doc.root(), "Objects").childNodeCount(), 0);

    // A file that cannot be written: journalled, and the window does not say it was saved.
    dir->writeFile("blocker", "x");
    ChooseFile(dir->path() + "/blocker/out.xml");
    responder->answer("Ошибка сохранения файла экспорта!", lovir::Ok);
    form->Export();
    EXPECT_EQ(form->StatusText(), "Файл экспорта не сохранен.");
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

} // namespace
