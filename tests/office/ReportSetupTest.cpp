// The report setup page hosted as the settings window hosts it: every button and what the
// form's file holds after each step, with and without the write right.
#include "app/BuiltInModules.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/ini/IniFile.h"
#include "shifts/ReportSetupFr.h"
#include "tests/support/CoreFixture.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class ReportSetupTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        const QString shift = "ReportPatterns/Sessions/Сменные/";
        Template(shift + "Tanks.fr3", "Резервуары", "Остатки в резервуарах\nпо окончании смены");
        Template(shift + "Hoses.FR3", "Рукава", "Счетчики рукавов");
        Template(shift + "Cash.fr3", "Касса", "Движение денег");
        dir->writeFile(shift + "Стандартный.ini", "[Content]\r\nTanks=Резервуары\r\n");
        dir->writeFile(shift + "Краткий.INI", "");
        host = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        host.reset();
        PluginManager.reset();
        CoreTest::TearDown();
    }
    void Template(const QString& path, const QString& name, const QString& description)
    {
        dir->writeFile(path, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"%1\"><description>%2</description></report>\n")
                                 .arg(name, description)
                                 .toUtf8());
    }
    QStringList Content(const QString& form)
    {
        lovir::IniFile ini(dir->filePath("ReportPatterns/Sessions/Сменные/" + form));
        QStringList out;
        for (const QString& k : ini.keys("Content")) out << k + "=" + ini.readString("Content", k);
        return out;
    }
    // The page as the settings window places it.
    TReportSetupFrame* Page()
    {
        auto* page = static_cast<TReportSetupFrame*>(CreateReportSetupFrame());
        page->setParent(host.get());
        return page;
    }
    QPushButton* Button(TReportSetupFrame* p, const char* name) { return p->findChild<QPushButton*>(name); }
    std::unique_ptr<QWidget> host;
};

TEST_F(ReportSetupTest, EveryButtonAndTheFormsFileAfterEachStep)
{
    TReportSetupFrame* p = Page();
    EXPECT_TRUE(p->isEnabled());
    EXPECT_EQ(p->Forms(), QStringList({"Краткий", "Стандартный"}));
    EXPECT_EQ(p->ModuleFiles(), QStringList({"Cash", "Hoses", "Tanks"}));

    p->SelectForm("Стандартный");
    EXPECT_EQ(p->Composition(), QStringList{"Tanks"});
    p->SelectComposition(0);
    EXPECT_EQ(p->findChild<QPlainTextEdit*>("DescriptionMemo")->toPlainText(), "Остатки в резервуарах\nпо окончании смены");

    // Add two, the second appended and selected.
    p->SelectModule("Hoses");
    Button(p, "AddModuleBtn")->click();
    p->SelectModule("Cash");
    QTest::keyClick(p->findChild<QListWidget*>("ModuleNameLstBox"), Qt::Key_Return);   // Enter adds it as a double click does
    EXPECT_EQ(Content("Стандартный.ini"), QStringList({"Tanks=Резервуары", "Hoses=Рукава", "Cash=Касса"}));
    EXPECT_EQ(p->findChild<QListWidget*>("ReportModuleNameLstBox")->currentRow(), 2);

    // The same module again is refused; the file keeps one key for it.
    responder->answer("Модуль уже входит в состав отчета!", lovir::Ok);
    p->SelectModule("Tanks");
    Button(p, "AddModuleBtn")->click();
    EXPECT_EQ(p->Composition().size(), 3);
    EXPECT_EQ(Content("Стандартный.ini").size(), 3);

    // Up on the first and down on the last do nothing; otherwise a swap.
    p->SelectComposition(0);
    Button(p, "UpBtn")->click();
    p->SelectComposition(2);
    Button(p, "DownBtn")->click();
    EXPECT_EQ(Content("Стандартный.ini"), QStringList({"Tanks=Резервуары", "Hoses=Рукава", "Cash=Касса"}));
    Button(p, "UpBtn")->click();
    EXPECT_EQ(Content("Стандартный.ini"), QStringList({"Tanks=Резервуары", "Cash=Касса", "Hoses=Рукава"}));
    p->SelectComposition(0);
    Button(p, "DownBtn")->click();
    EXPECT_EQ(Content("Стандартный.ini"), QStringList({"Cash=Касса", "Tanks=Резервуары", "Hoses=Рукава"}));

    // Remove.
    p->SelectComposition(1);
    Button(p, "DelModuleBtn")->click();
    EXPECT_EQ(Content("Стандартный.ini"), QStringList({"Cash=Касса", "Hoses=Рукава"}));
    EXPECT_TRUE(p->findChild<QPlainTextEdit*>("DescriptionMemo")->toPlainText().isEmpty());

    // A module whose template is gone keeps its entry.
    QFile::remove(dir->filePath("ReportPatterns/Sessions/Сменные/Cash.fr3"));
    p->SelectCategory(0);
    p->SelectForm("Стандартный");
    EXPECT_EQ(p->Composition(), QStringList({"Cash", "Hoses"}));
}

TEST_F(ReportSetupTest, ATemplateNestedWithoutEndIsListedWithItsFaultAtOnce)
{
    // 300 000 levels: the page opens at once, the module is listed by its file and its
    // description says why the template cannot be read.
    dir->writeFile("ReportPatterns/Sessions/Сменные/Deep.fr3",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"x\">" + QByteArray("<page>").repeated(300000));
    const double cpu = lovir::test::ThreadCpuSeconds();
    TReportSetupFrame* p = Page();
    EXPECT_LT(lovir::test::ThreadCpuSeconds() - cpu, 5.0 * lovir::test::SlowDown()) << "s of processor time";
    EXPECT_EQ(p->ModuleFiles(), QStringList({"Cash", "Deep", "Hoses", "Tanks"}));
    p->SelectModule("Deep");
    const QString said = p->findChild<QPlainTextEdit*>("DescriptionMemo")->toPlainText();
    EXPECT_TRUE(said.contains("Deep.fr3")) << said.toStdString();
    EXPECT_TRUE(said.contains("вложенность элементов глубже 256 уровней")) << said.toStdString();
}

TEST_F(ReportSetupTest, CreatingAndDeletingForms)
{
    TReportSetupFrame* p = Page();
    auto name = [&](const QString& text, int result) {
        responder->modal([text, result](QWidget* w) {
            auto* d = qobject_cast<TReportNameDialog*>(w);
            EXPECT_TRUE(d);
            EXPECT_EQ(d->windowTitle(), "Введите название формы отчета");
            EXPECT_EQ(d->Edit->text(), "Новый отчет");
            d->Edit->setText(text);
            return result;
        });
    };
    name("Ночной", QDialog::Accepted);
    Button(p, "NewReportBtn")->click();
    EXPECT_TRUE(dir->exists("ReportPatterns/Sessions/Сменные/Ночной.ini"));
    name("ignored", QDialog::Rejected);   // Cancel takes the proposal
    Button(p, "NewReportBtn")->click();
    EXPECT_EQ(p->Forms(), QStringList({"Краткий", "Новый отчет", "Ночной", "Стандартный"}));

    // An existing name, in any letter case, leaves the form alone.
    name("стандартный", QDialog::Accepted);
    responder->answer("Форма отчета с таким названием уже существует!", lovir::Ok);
    Button(p, "NewReportBtn")->click();
    EXPECT_EQ(Content("Стандартный.ini"), QStringList{"Tanks=Резервуары"});
    // Names that would leave the folder or name nothing.
    for (const QString bad : {"", "  ", "../x", "a/b", "a\\b", "..", "."}) {
        name(bad, QDialog::Accepted);
        responder->answer("Недопустимое название формы отчета!", lovir::Ok);
        Button(p, "NewReportBtn")->click();
    }
    EXPECT_FALSE(dir->exists("ReportPatterns/Sessions/x.ini"));
    EXPECT_EQ(p->Forms().size(), 4);

    // Deleting asks; No keeps, Yes removes only the form's file.
    p->SelectForm("Стандартный");
    responder->answer("Вы хотите удалить отчет?", lovir::No);
    Button(p, "DelReportBtn")->click();
    EXPECT_TRUE(dir->exists("ReportPatterns/Sessions/Сменные/Стандартный.ini"));
    p->SelectForm("Стандартный");
    responder->answer("Вы хотите удалить отчет?", lovir::Yes);
    Button(p, "DelReportBtn")->click();
    EXPECT_FALSE(dir->exists("ReportPatterns/Sessions/Сменные/Стандартный.ini"));
    EXPECT_TRUE(dir->exists("ReportPatterns/Sessions/Сменные/Tanks.fr3"));
    EXPECT_EQ(responder->shown().last().defaultButton, lovir::No);
    EXPECT_EQ(responder->pendingAnswers(), 0);

    // The period category has no folder: empty lists.
    p->SelectCategory(1);
    EXPECT_TRUE(p->Forms().isEmpty());
    EXPECT_TRUE(p->ModuleFiles().isEmpty());
}

TEST_F(ReportSetupTest, WithoutTheWriteRightThePageIsDisabled)
{
    Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "Deleted") VALUES (7, 'Кассир', '1', 0))");
    Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = 0 WHERE "UserID" = 7 AND "ModuleID" = 40)");
    ASSERT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = 7 AND "ModuleID" = 40 AND "ReadLaw" = 1)").toInt(), 1);
    CurrentUserID = 7;
    TReportSetupFrame* p = Page();
    EXPECT_FALSE(p->isEnabled());
    EXPECT_EQ(p->Forms().size(), 2);   // shown, not editable
    EXPECT_TRUE(p->Apply(true));
}

} // namespace
