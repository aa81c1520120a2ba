// The check of what the operator sees, on a small window made for it: each kind of fault is
// found where it is and nowhere else.
#include "tests/support/ScreenCheck.h"

#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace lovir::test;

namespace {

// Builds a small dialog of widgets in one column, shows it and compares the list of faults from
// ScreenFaults with what each test planted. A test fills the window through add(), names the
// widgets so that a fault can be traced to its source, and calls faults() last, since sizes are
// settled only once the window is shown. Names() then looks for fragments of text in that list.
// The dialog lives on the test's stack and owns the added widgets, so they go with it.
struct Fixture {
    QDialog window;
    QVBoxLayout* layout = new QVBoxLayout(&window);
    // Returns the widget under its own type, so calls can be chained on it. A positive width is
    // fixed in pixels; the default -1 leaves it to the layout.
    template <class W> W* add(W* w, int width = -1)
    {
        layout->addWidget(w);
        if (width > 0) w->setFixedWidth(width);
        return w;
    }
    QStringList faults()
    {
        window.setWindowTitle(QStringLiteral("Проверка"));
        window.show();
        // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return ScreenFaults(&window);
    }
};

bool Names(const QStringList& faults, const QString& part)
{
    for (const QString& f : faults)
        if (f.contains(part)) return true;
    return false;
}

} // namespace

TEST(ScreenCheck, FindsCutTextsAndLatinLettersAndSparesTheRest)
{
    Fixture f;
    auto* fits = f.add(new QLabel(QStringLiteral("Сдача:")));
    fits->setObjectName(QStringLiteral("fits"));
    f.add(new QLabel(QStringLiteral("Очень длинная надпись, которой тесно")), 60)->setObjectName(QStringLiteral("cutLabel"));
    // Has all the width it needs: the ellipsis in the text itself must count as a cut.
    f.add(new QLabel(QStringLiteral("Наименование товара…")))->setObjectName(QStringLiteral("elided"));
    f.add(new QLabel(QStringLiteral("Total")))->setObjectName(QStringLiteral("latin"));
    // Latin letters in a braced identifier and in "Z-отчет" must pass.
    f.add(new QLabel(QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03} Z-отчет")))->setObjectName(QStringLiteral("allowed"));
    f.add(new QPushButton(QStringLiteral("Закрыть смену и напечатать отчет")), 70)->setObjectName(QStringLiteral("cutButton"));
    f.add(new QPushButton(QStringLiteral("Ок")))->setObjectName(QStringLiteral("okButton"));
    // Narrower than its text, yet no fault: word wrap carries the rest to further lines.
    auto* wrapped = f.add(new QLabel(QStringLiteral("Длинный текст в несколько строк, который переносится по словам")), 120);
    wrapped->setWordWrap(true);
    wrapped->setObjectName(QStringLiteral("wrapped"));
    auto* tree = f.add(new QTreeWidget);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setHeaderLabels({QStringLiteral("Н"), QStringLiteral("Цена")});
    // 50 pixels hold "АИ" but not "Дизельное топливо", so two rows of one column must be judged
    // apart.
    tree->setColumnWidth(0, 50);
    new QTreeWidgetItem(tree, {QStringLiteral("Дизельное топливо"), QStringLiteral("52,40")});
    new QTreeWidgetItem(tree, {QStringLiteral("АИ"), QStringLiteral("1")});
    auto* group = f.add(new QGroupBox(QStringLiteral("Опции")));
    group->setObjectName(QStringLiteral("group"));
    auto* tabs = f.add(new QTabWidget);
    tabs->addTab(new QWidget, QStringLiteral("Наличные"));
    tabs->addTab(new QWidget, QStringLiteral("Cards"));

    const QStringList faults = f.faults();
    const QString all = faults.join(QLatin1Char('\n'));
    EXPECT_TRUE(Names(faults, QStringLiteral("QLabel cutLabel label"))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("QLabel elided label \"Наименование товара…\": cut short"))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("QLabel latin label \"Total\": Latin letters"))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("QPushButton cutButton button"))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("entry \"Дизельное топливо\""))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("tab \"Cards\": Latin letters"))) << all.toStdString();
    // The quotes around some fragments pin the whole text, so a longer one containing it does not
    // match.
    for (const char* spared : {"fits", "allowed", "okButton", "wrapped", "\"АИ\"", "\"Цена\"", "\"52,40\"", "group", "Наличные", "Проверка"})
        EXPECT_FALSE(Names(faults, QString::fromUtf8(spared))) << spared << "\n" << all.toStdString();
    // One each for cutLabel, elided, latin, cutButton, the fuel entry and the "Cards" tab; a
    // repeated or unforeseen fault breaks the count.
    EXPECT_EQ(faults.size(), 6) << all.toStdString();
}

TEST(ScreenCheck, AWindowLargerThanTheScreenOrAHeaderTooNarrowIsAFault)
{
    Fixture f;
    auto* grid = f.add(new QTreeView);
    auto* model = new QStandardItemModel(1, 2, grid);
    model->setHorizontalHeaderLabels({QStringLiteral("Фактический объем"), QStringLiteral("№")});
    grid->setModel(model);
    // Keeps the last section from being stretched over the free width.
    grid->header()->setStretchLastSection(false);
    // Must follow setModel: the header has no sections before it.
    grid->header()->resizeSection(0, 40);
    const QSize screen = f.window.screen()->geometry().size();
    // Only the height is too large: a 1024×768 screen gives a window of 512×868.
    f.window.resize(screen.width() / 2, screen.height() + 100);
    const QStringList faults = f.faults();
    const QString all = faults.join(QLatin1Char('\n'));
    EXPECT_TRUE(Names(faults, QStringLiteral("header \"Фактический объем\""))) << all.toStdString();
    EXPECT_FALSE(Names(faults, QStringLiteral("header \"№\""))) << all.toStdString();
    EXPECT_TRUE(Names(faults, QStringLiteral("QDialog: "))) << all.toStdString();
}
