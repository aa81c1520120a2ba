/*
 * Walks the widgets of a shown window and gathers a line of text for what an operator could not
 * read: text wider than its place, text ending in dots, Latin letters outside the allow list, a
 * window beyond its screen. CheckScreen lets the window settle, calls ScreenFaults, turns each
 * fault into a test failure and then saves a picture. ScreenFaults sends a child widget to the
 * check for its class, which measures the text with the widget's own font and style. Most findings
 * pass through Faults::text, so the tolerance and the wording are set there. The window must be
 * visible before the checks run.
 */
#include "tests/support/ScreenCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>
#include <iostream>

namespace lovir::test {

namespace {

// Latin letters the operator may meet on a Russian desk: what the program names by an
// identifier, a standard or a device of its own. Each entry is taken out of a text before the
// text is looked at for Latin letters; the title's entries only from the window's title.
const QList<QRegularExpression>& AllowedLatin()
{
    // The order matters for the keys. "Ctrl+S" has to go as a whole before the single names are
    // taken, or "+S" would stay behind and count as Latin. "Ctrl+Shift+S" loses "Shift+S" first
    // and the remaining "Ctrl" with the next entry. In the report entry the lookahead takes out
    // just the X or Z and leaves the Russian word to be looked at.
    static const QList<QRegularExpression> allowed = {
        QRegularExpression(QStringLiteral("\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?")),   // GUIDs
        QRegularExpression(QStringLiteral("\\b[XZ](?=[- ]?[Оо]тч)")),   // X and Z reports
        QRegularExpression(QStringLiteral("\\b(PDF|XML|CSV|HTML|ID|GUID|USB|COM\\d*|TCP|IP)\\b")),             // formats and ports
        // The keys as their caps name them.
        QRegularExpression(QStringLiteral("\\b(Ctrl|Alt|Shift)\\+[A-Z]\\b")),
        QRegularExpression(QStringLiteral("\\b(Enter|Esc|Tab|Ctrl|Shift|Alt|Space|Del|Ins|Insert|Home|End|PageUp|PageDown|NumLock|Decimal|F\\d{1,2})\\b")),
        QRegularExpression(QStringLiteral("Ловир-АЗС Demo\\b")),   // the program's name and edition
    };
    return allowed;
}
const QList<QRegularExpression>& AllowedInTitle()
{
    static const QList<QRegularExpression> allowed = {QRegularExpression(QStringLiteral("\\bDemo\\b"))};
    return allowed;
}

// Works on its own copy of the text: the allowed names are cut out and a single letter left over
// is enough for true. "Отчёт PDF" becomes "Отчёт " and passes, while "PDF file" keeps "file" and
// does not.
bool ForeignLetters(QString text, bool title)
{
    for (const QRegularExpression& re : AllowedLatin()) text.remove(re);
    if (title)
        for (const QRegularExpression& re : AllowedInTitle()) text.remove(re);
    // Plain A to Z in both cases; accented Latin letters do not match.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    return text.contains(latin);
}

// The text as drawn: a mnemonic's '&' is not shown.
QString Shown(QString text)
{
    // The doubled "&&" stands for a real ampersand, so it is parked as \x01 before the single ones
    // are removed. "&Приход && расход" becomes "Приход & расход"; without the parking both signs
    // would vanish.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    return text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// A text of several lines needs as much width as its longest line; an empty text needs 0.
int Widest(const QFontMetrics& fm, const QString& text)
{
    int w = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, fm.horizontalAdvance(line));
    return w;
}

// Class name, then the object name if there is one, so that a fault can be traced to its widget.
QString Name(const QObject* o)
{
    QString n = QString::fromLatin1(o->metaObject()->className());
    if (!o->objectName().isEmpty()) n += QLatin1Char(' ') + o->objectName();
    return n;
}

// Collects the faults of one ScreenFaults call. In text() a negative room switches the width check
// off, leaving the closing dots and the letters to be judged. One pixel over is tolerated: 101 px
// in 100 px passes, 102 px is a fault. A text reported as too wide is not reported as cut short as
// well.
struct Faults {
    QStringList list;
    // A button's closing "…" says that a window follows; elsewhere it is a text cut short.
    void text(const QObject* o, const QString& what, const QString& text, int needed, int room, bool title = false, bool names = false)
    {
        const bool dots = qobject_cast<const QAbstractButton*>(o) == nullptr;
        // Line breaks become spaces so that a fault stays on one line.
        const QString shown = QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (room >= 0 && needed > room + 1)
            list << QStringLiteral("%1 %2 \"%3\": %4 px of text in %5 px").arg(Name(o), what, shown).arg(needed).arg(room);
        else if (dots && (shown.trimmed().endsWith(QChar(0x2026)) || shown.trimmed().endsWith(QLatin1String("..."))))
            list << QStringLiteral("%1 %2 \"%3\": cut short").arg(Name(o), what, shown);
        // Independent of the width result, so one text can give two faults. Callers set names for
        // texts whose letters are not the program's choice.
        if (!names && ForeignLetters(text, title)) list << QStringLiteral("%1 %2 \"%3\": Latin letters").arg(Name(o), what, shown);
    }
};

// Measures plain text by its font and rich text by laying it out, then compares it with the inner
// width, or with the height when the label wraps.
void CheckLabel(QLabel* l, Faults& f)
{
    if (l->text().isEmpty() || !l->pixmap().isNull()) return;
    const QFontMetrics fm(l->font());
    // A null string marks rich text from here on. Plain text cannot be null at this point, because
    // an empty label has already returned.
    const QString plain = Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText ? QString() : l->text();
    int needed = 0;
    QString shown = plain;
    if (plain.isNull()) {
        QTextDocument doc;
        // The document's default margin would be counted as text width.
        doc.setDocumentMargin(0);
        doc.setDefaultFont(l->font());
        doc.setHtml(l->text());
        shown = doc.toPlainText();
        needed = int(std::ceil(doc.idealWidth()));
    } else {
        // QLabel treats '&' as a mnemonic only when it has a buddy; otherwise the sign is drawn
        // and must be measured.
        if (l->buddy()) shown = Shown(plain);
        needed = Widest(fm, shown);
    }
    // A negative indent means that the label chooses it itself: half the width of an "x" with a
    // frame, none without.
    int indent = l->indent();
    if (indent < 0) indent = l->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    // Margin and indent are taken off both sides: contents 100 px wide with margin 2 and indent 3
    // leave 90 px.
    const QRect room = l->contentsRect().adjusted(l->margin() + indent, l->margin(), -l->margin() - indent, -l->margin());
    if (l->wordWrap()) {
        // A wrapped text is cut when its lines need more height than the label has.
        const int high = l->heightForWidth(l->width());
        if (high > l->height() + 1)
            f.list << QStringLiteral("%1 label \"%2\": %3 px of lines in %4 px").arg(Name(l), shown).arg(high).arg(l->height());
        // The height has been judged above, so this call looks at the closing dots and letters
        // alone.
        f.text(l, QStringLiteral("label"), shown, 0, -1);
        return;
    }
    f.text(l, QStringLiteral("label"), shown, needed, room.width());
}

// The style is asked for the room inside each kind of button, since frames and indicators differ
// between styles.
void CheckButton(QAbstractButton* b, Faults& f)
{
    const QString text = Shown(b->text());
    if (text.isEmpty()) return;
    const QFontMetrics fm(b->font());
    int needed = Widest(fm, text);
    // Stays negative for a button class not named below, whose width is then not judged.
    int room = -1;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    if (qobject_cast<QPushButton*>(b)) {
        room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        if (!b->icon().isNull()) needed += b->iconSize().width() + 4;
    } else if (qobject_cast<QCheckBox*>(b)) {
        room = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b).width();
    } else if (qobject_cast<QRadioButton*>(b)) {
        room = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b).width();
    } else if (auto* t = qobject_cast<QToolButton*>(b)) {
        // Such a button draws its icon and no text, so there is nothing to cut.
        if (t->toolButtonStyle() == Qt::ToolButtonIconOnly && !t->icon().isNull()) return;
        room = b->width() - 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !t->icon().isNull()) needed += t->iconSize().width() + 4;
    }
    f.text(b, QStringLiteral("button"), text, needed, room);
}

void CheckTabs(QTabBar* bar, Faults& f)
{
    const QFontMetrics fm(bar->font());
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i)) continue;
        const QString text = Shown(bar->tabText(i));
        // 4 px are kept free beside the text, and another 4 px between icon and text.
        int needed = Widest(fm, text) + 4;
        if (!bar->tabIcon(i).isNull()) needed += bar->iconSize().width() + 4;
        // Tabs on a side run their text along the side.
        const QTabBar::Shape shape = bar->shape();
        const bool side = shape == QTabBar::RoundedEast || shape == QTabBar::RoundedWest || shape == QTabBar::TriangularEast
                          || shape == QTabBar::TriangularWest;
        f.text(bar, QStringLiteral("tab"), text, needed, side ? bar->tabRect(i).height() : bar->tabRect(i).width());
    }
}

// Checks the sections that are on screen, in visual order, so that neighbours are the ones the
// operator sees side by side even after columns were moved. The model is still asked by logical
// index.
void CheckHeader(QHeaderView* h, Faults& f)
{
    if (h->orientation() != Qt::Horizontal || !h->model()) return;
    const QFontMetrics fm(h->font());
    const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    const bool wraps = h->defaultAlignment() & Qt::TextWordWrap;
    for (int v = 0; v < h->count(); ++v) {
        const int s = h->logicalIndex(v);
        if (h->isSectionHidden(s) || h->sectionSize(s) <= 0) continue;
        const int x = h->sectionViewportPosition(s);
        if (x + h->sectionSize(s) <= 0 || x >= h->viewport()->width()) continue;   // scrolled away
        QString text = h->model()->headerData(s, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        // A grid's two-level title "upper|lower": the upper one spans the neighbours that share
        // it, the lower one is the column's own.
        if (h->inherits("lovir::TwoLevelHeader") && text.contains(QLatin1Char('|'))) {
            const QString upper = text.section(QLatin1Char('|'), 0, 0);
            // Gives an empty text for a hidden section or a title without '|', which ends the run
            // of a non-empty upper title.
            const auto upperOf = [h](int visual) {
                const int l = h->logicalIndex(visual);
                if (l < 0 || h->isSectionHidden(l)) return QString();
                const QString t = h->model()->headerData(l, Qt::Horizontal, Qt::DisplayRole).toString();
                return t.contains(QLatin1Char('|')) ? t.section(QLatin1Char('|'), 0, 0) : QString();
            };
            int first = v, last = v;
            while (first > 0 && upperOf(first - 1) == upper) --first;
            while (last + 1 < h->count() && upperOf(last + 1) == upper) ++last;
            // The shared upper title is measured once, at the first column of its run, against the
            // widths of the whole run. With "Литры|Приход" and "Литры|Расход" side by side, the
            // first column checks "Литры" against both widths and the second skips it. Each column
            // still checks its own lower part.
            if (first == v) {
                int span = 0;
                for (int i = first; i <= last; ++i) span += h->sectionSize(h->logicalIndex(i));
                f.text(h, QStringLiteral("header"), upper, Widest(fm, upper) + margin, span);
            }
            text = text.section(QLatin1Char('|'), 1);
        }
        int needed = Widest(fm, text) + margin;
        if (h->isSortIndicatorShown() && h->sortIndicatorSection() == s)
            needed += h->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, h);
        const int room = h->sectionSize(s);
        if (wraps) {
            // The rectangle is practically unlimited in height, so the result shows how tall the
            // wrapped text becomes. A width above the room means a single word that cannot be
            // broken. The lower bound of 1 keeps the width positive in a very narrow section.
            const QRect r = fm.boundingRect(QRect(0, 0, std::max(1, room - margin), 100000), Qt::TextWordWrap, text);
            if (r.height() > h->height() || r.width() > room - margin + 1)
                f.list << QStringLiteral("%1 header \"%2\": %3×%4 px of text in %5×%6 px")
                              .arg(Name(h), text).arg(r.width()).arg(r.height()).arg(room - margin).arg(h->height());
            f.text(h, QStringLiteral("header"), text, 0, -1);
        } else {
            f.text(h, QStringLiteral("header"), text, needed, room);
        }
    }
}

// The entries the view shows: each cell's text against its column's room.
void CheckEntries(QAbstractItemView* view, Faults& f)
{
    // Trees and other views are walked differently below, but each cell goes through the same
    // check.
    QAbstractItemModel* model = view->model();
    if (!model) return;
    const QRect shown = view->viewport()->rect();
    const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    // The files' own names are the machine's, in whatever letters they have.
    const bool fileNames = qobject_cast<QFileDialog*>(view->window()) != nullptr;
    const auto check = [&](const QModelIndex& index) {
        const QString text = index.data(Qt::DisplayRole).toString();
        // A cell with a widget of its own is left to ScreenFaults, which meets that widget among
        // the window's children.
        if (text.isEmpty() || view->indexWidget(index)) return;
        const QRect r = view->visualRect(index);
        if (!r.isValid() || !r.intersects(shown)) return;
        const QVariant font = index.data(Qt::FontRole);
        const QFontMetrics fm(font.isValid() ? font.value<QFont>() : view->font());
        int needed = Widest(fm, text) + margin;
        // Where the view sets no icon size, 20 px are assumed for the icon and its gap.
        if (!index.data(Qt::DecorationRole).isNull()) needed += view->iconSize().isValid() ? view->iconSize().width() + 4 : 20;
        if (index.data(Qt::CheckStateRole).isValid()) needed += view->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view) + 4;
        f.text(view, QStringLiteral("entry"), text, needed, r.width(), false, fileNames && index.column() == 0);
    };
    auto* tree = qobject_cast<QTreeView*>(view);
    const int columns = model->columnCount(view->rootIndex());
    if (tree) {
        int n = 0;
        // Starts at the topmost visible row and follows indexBelow, which steps through expanded
        // branches as they are shown. The walk ends below the viewport or after 500 rows.
        for (QModelIndex row = tree->indexAt(QPoint(1, 1)); row.isValid() && n < 500; row = tree->indexBelow(row), ++n) {
            if (tree->visualRect(row).top() > shown.bottom()) break;
            for (int c = 0; c < columns; ++c)
                if (!tree->isColumnHidden(c)) check(row.siblingAtColumn(c));
        }
        return;
    }
    // Looks at the first 500 rows under the root; those outside the viewport drop out in the check
    // by their rectangle.
    const int rows = std::min(model->rowCount(view->rootIndex()), 500);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) check(model->index(r, c, view->rootIndex()));
}

} // namespace

// A null or hidden window gives that single fault, because sizes and positions mean nothing before
// it is shown.
QStringList ScreenFaults(QWidget* window)
{
    Faults f;
    if (!window || !window->isVisible()) return {QStringLiteral("the window is not shown")};
    if (QScreen* screen = window->screen()) {
        const QRect s = screen->geometry();
        const QRect w = window->frameGeometry();
        if (w.width() > s.width() || w.height() > s.height())
            f.list << QStringLiteral("%1: %2×%3 px on a %4×%5 screen").arg(Name(window)).arg(w.width()).arg(w.height()).arg(s.width()).arg(s.height());
        else if (!s.contains(w))
            f.list << QStringLiteral("%1: reaches beyond the screen at %2,%3").arg(Name(window)).arg(w.x()).arg(w.y());
    }
    f.text(window, QStringLiteral("title"), window->windowTitle(), 0, -1, true);
    const auto visible = [](QWidget* w) { return w->isVisible() && w->width() > 0 && w->height() > 0; };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // A dialog parented to this window is among its children too, but it is a window of its
        // own and is not judged here.
        if (!visible(w) || w->window() != window) continue;
        // QHeaderView derives from QAbstractItemView, so it must be tried first or headers would
        // be checked as entries.
        if (auto* l = qobject_cast<QLabel*>(w)) CheckLabel(l, f);
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) CheckButton(b, f);
        else if (auto* t = qobject_cast<QTabBar*>(w)) CheckTabs(t, f);
        else if (auto* h = qobject_cast<QHeaderView*>(w)) CheckHeader(h, f);
        else if (auto* v = qobject_cast<QAbstractItemView*>(w)) CheckEntries(v, f);
        else if (auto* g = qobject_cast<QGroupBox*>(w); g && !g->title().isEmpty())
            f.text(g, QStringLiteral("group"), Shown(g->title()), QFontMetrics(g->font()).horizontalAdvance(Shown(g->title())), g->width() - 16);
    }
    f.list.removeDuplicates();   // a fault of many entries is told once
    return f.list;
}

// The failures are non-fatal, so the picture is still taken when faults were found. An empty
// folder name means no picture.
bool CheckScreen(QWidget* window, const QString& folder, const QString& name)
{
    // Pending layout and paint events have to be handled first, or sizes from before the layout
    // would be measured.
    QCoreApplication::processEvents();
    QTest::qWait(100);
    const QStringList faults = ScreenFaults(window);
    for (const QString& fault : faults) ADD_FAILURE() << "what the operator sees at " << name.toStdString() << ": " << fault.toStdString();
    if (!folder.isEmpty()) {
        const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
        // Window 0 is the whole screen, so whatever covers the window is in the picture as well.
        const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(img.save(path)) << path.toStdString();
        std::cout << "picture: " << QFileInfo(path).absoluteFilePath().toStdString() << "\n";
    }
    // Speaks of the faults alone: a picture that could not be saved fails the test but does not
    // change this result.
    return faults.isEmpty();
}

} // namespace lovir::test
