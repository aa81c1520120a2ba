// The demo's windows on a 1024×768 display, walked by keys through the real program: the
// settings window at its own size with its tree whole as it opens and unfolded, the payment
// kinds' pages, the login with a wrong password, the main window with its dispensers and the
// key help. Each window fits the screen and nothing it shows is cut or squashed; a picture of
// each is kept.
#include "app/LovirMain.h"
#include "core/MainHelpFrm.h"
#include "core/PasswordFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "forecourt/Pump.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/Fonts.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_MainHelpFrm.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QAbstractButton>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

const char* kShots = "LOVIR_SCREENS_SHOTS";

QString Named(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 %2 \"%3\"").arg(QLatin1String(w->metaObject()->className()), w->objectName(), text);
}

// What the window shows that cannot be read: a caption wider than its room, an input squashed
// below its least size. Widgets scrolled out of sight count too; hidden ones do not.
QStringList Unreadable(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->width() <= 0) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText
                || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
                continue;
            if (l->wordWrap()) {
                if (l->heightForWidth(l->width()) > l->height()) out << Named(l, l->text());
                continue;
            }
            const int indent = l->indent() >= 0 ? l->indent() : (l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0);
            const int room = l->contentsRect().width() - 2 * l->margin() - indent;
            for (const QString& line : l->text().split(QLatin1Char('\n')))
                if (fm.horizontalAdvance(line) > room) out << Named(l, line);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = b->text().remove(QLatin1Char('&'));
            if (text.isEmpty()) continue;
            int need = fm.horizontalAdvance(text);
            if (qobject_cast<QCheckBox*>(b))
                need += b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b)
                        + b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
            else if (qobject_cast<QRadioButton*>(b))
                need += b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
                        + b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
            else
                need += 4;
            if (need > b->width()) out << Named(b, text);
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
            // The line edits inside combo and spin boxes are theirs.
            if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
            const QSize least = w->minimumSizeHint();
            if (w->height() < least.height() || w->width() < std::min(least.width(), 40))
                out << Named(w, QStringLiteral("%1×%2 < %3×%4").arg(w->width()).arg(w->height()).arg(least.width()).arg(least.height()));
        }
    }
    return out;
}

// The settings tree's entries shown cut: an entry's text, with its icon, wider than the part of
// its row the tree's view shows (cut short, or running past the view's edge).
QStringList CutTreeEntries(TSettingForm* s)
{
    QTreeWidget* tree = s->TreeView;
    const int margin = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    const int edge = tree->viewport()->width();
    QStringList cut;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        const QRect r = tree->visualItemRect(item);
        if (!r.isValid() || r.bottom() < 0 || r.top() > tree->viewport()->height()) continue;   // folded or scrolled away
        int needed = tree->fontMetrics().horizontalAdvance(item->text(0)) + margin;
        if (!item->icon(0).isNull()) needed += tree->iconSize().width() + 4;
        const int room = std::min(r.right() + 1, edge) - std::max(r.left(), 0);
        if (needed > room) cut << QStringLiteral("\"%1\": %2 px of text in %3 px").arg(item->text(0)).arg(needed).arg(room);
    }
    return cut;
}

// The window lies within the screen.
void ExpectOnScreen(QWidget* w, const char* what)
{
    const QRect screen = w->screen()->geometry();
    EXPECT_TRUE(screen.contains(w->frameGeometry())) << what << " " << w->frameGeometry().width() << "×"
                                                     << w->frameGeometry().height() << " at " << w->x() << "," << w->y();
}

struct Walk {
    Drive d;
    QString shots;
    void shot(const QString& name) const { ShotScreen(shots, name); }

    void Start(const char* button)
    {
        d.when(QStringLiteral("the start form: ") + QLatin1String(button), StartFormReady, [button] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            // The start form's own keys are the working day walk's to show; here it only opens
            // the windows to be looked at, and right after start-up its activation may still be
            // on its way.
            EXPECT_TRUE(Activate(start));
            auto* target = start->findChild<QAbstractButton*>(QLatin1String(button));
            ASSERT_TRUE(target) << button;
            target->click();
        });
    }
};

// A payment kind's page in the settings window: its frame keeps the room it asks for, nothing
// on it is cut, and it needs no sideways scrolling.
void CheckKindPage(TSettingForm* s, const QString& kind, const Walk& w, const QString& shot)
{
    SCOPED_TRACE(kind.toStdString());
    ASSERT_TRUE(ArrowTo(s->TreeView, kind));
    QCoreApplication::processEvents();
    auto* scroll = s->Host->findChild<QScrollArea*>(QStringLiteral("HostScroll"));
    ASSERT_TRUE(scroll);
    QWidget* hosted = scroll->widget();
    const QList<QWidget*> pages = hosted->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(pages.size(), 1);
    QWidget* page = pages.first();
    EXPECT_GE(page->height(), page->minimumSizeHint().height());
    EXPECT_GE(page->width(), page->minimumSizeHint().width());
    EXPECT_LE(hosted->width(), scroll->viewport()->width()) << "no sideways scrolling";
    EXPECT_EQ(Unreadable(s->Host).join(QLatin1Char('\n')), QString());
    w.shot(shot);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    w.shot(shot + QStringLiteral("_end"));
    scroll->verticalScrollBar()->setValue(0);
}

} // namespace

TEST(ScreensFit, DemoWindowsFitAndReadUnderXvfb)
{
    if (!WholeProgram::inside(kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("ScreensFit.DemoWindowsFitAndReadUnderXvfb"), kShots, QStringLiteral("screens_shots"),
                                   {"01_settings_tree", "02_cash_page", "03_discount_page", "04_card_page", "05_login_refused",
                                    "06_main_window", "07_help"},
                                   240000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());

    Walk w;
    w.shots = qEnvironmentVariable(kShots);
    w.d.routine();

    w.Start("Setting");
    w.d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("1"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ExpectOnScreen(s, "the settings window");
        // Every entry of the tree shown whole as the window opens, and with every branch
        // unfolded, without sideways scrolling.
        EXPECT_EQ(CutTreeEntries(s), QStringList()) << "as the window opens";
        s->TreeView->expandAll();
        QCoreApplication::processEvents();
        EXPECT_EQ(CutTreeEntries(s), QStringList()) << "every branch unfolded";
        EXPECT_FALSE(s->TreeView->horizontalScrollBar()->isVisible());
        w.shot(QStringLiteral("01_settings_tree"));
        ASSERT_TRUE(TabTo(s->TreeView));
        CheckKindPage(s, QStringLiteral("Наличные"), w, QStringLiteral("02_cash_page"));
        CheckKindPage(s, QStringLiteral("Скидка"), w, QStringLiteral("03_discount_page"));
        CheckKindPage(s, QStringLiteral("Ведомость/Карты"), w, QStringLiteral("04_card_page"));
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    w.Start("Control");
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget* win) {
        auto* f = static_cast<TPasswordForm*>(win);
        TypeText(QStringLiteral("99"));
        Key(Qt::Key_Return);
        QLabel* fault = f->ui()->PasswordFault_Label;
        ASSERT_TRUE(fault->isVisible());
        EXPECT_LE(fault->geometry().right(), f->width() - 1) << "within the window";
        EXPECT_GE(ContrastRatio(fault->palette().color(QPalette::WindowText), fault->palette().color(QPalette::Window)), ReadableContrast);
        EXPECT_TRUE(fault->autoFillBackground());
        EXPECT_EQ(Unreadable(f).join(QLatin1Char('\n')), QString());
        ExpectOnScreen(f, "the login");
        w.shot(QStringLiteral("05_login_refused"));
        Key(Qt::Key_Backspace);
        Key(Qt::Key_Backspace);
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* m) {
        ExpectOnScreen(m, "the main window");
        QCoreApplication::processEvents();
        const auto pumps = m->findChildren<TPump*>();
        EXPECT_EQ(pumps.size(), 4);
        for (TPump* p : pumps)
            for (QLabel* l : p->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
                if (l->text() == QString::number(p->Num())) {
                    EXPECT_GE(ContrastRatio(l->palette().color(QPalette::WindowText), p->palette().color(QPalette::Window)), ReadableContrast)
                        << "dispenser " << p->Num();
                }
        w.shot(QStringLiteral("06_main_window"));
        Key(Qt::Key_F1);
    });
    w.d.window(QStringLiteral("THelpMainForm"), [&](QWidget* win) {
        auto* h = static_cast<THelpMainForm*>(win);
        ExpectOnScreen(h, "the key help");
        EXPECT_EQ(Unreadable(h).join(QLatin1Char('\n')), QString());
        EXPECT_LE(h->ui()->Content->height(), h->ui()->Scroll->viewport()->height()) << "every line shown at once";
        w.shot(QStringLiteral("07_help"));
        Key(Qt::Key_Escape);
    });
    w.d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_Q, Qt::ControlModifier); });
    w.Start("ColorBtn3");

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
}
