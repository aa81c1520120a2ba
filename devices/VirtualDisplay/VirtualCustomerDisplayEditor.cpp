/*
 * Builds the settings page of the customer display and writes each edit straight into the display
 * object, so there is no separate step that collects the values. Table row r stands for grid row r
 * + 1, because grid row 0 holds the column titles. Refresh carries data the other way, from the
 * display to the controls, with the table's signals blocked and m_loading set so that loading
 * isn't taken for editing. The two preview strips serve to choose cells, which AssignArea turns
 * into line, position and width of the current table row. Handlers catch their exceptions and
 * report them under a code of their own.
 */
#include "VirtualCustomerDisplayEditor.h"

#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualDisplay/VirtualCustomerDisplayUnit.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

namespace {

const char* const EditorUnit = "VirtualCustomerDisplayUnit.TVirtualCustomerDisplayFrame.";

void EditorFault(const char* method, const char* code)
{
    // The joined text needs a named variable: the pointer passed on must stay valid through the
    // call.
    const QByteArray where = QByteArray(EditorUnit) + method;
    ReportDeviceFault(where.constData(), code);
}

// A colour text of 16 hexadecimal digits: background, then font, each 0x00BBGGRR.
bool SplitColor(const QString& text, QColor& background, QColor& font)
{
    // On any failure both colours are left as they were, which lets the preview preset its palette
    // colours and ignore the result. "00FFFFFF00000000" gives a white background and a black font.
    if (text.size() != 16) return false;
    bool ok1 = false, ok2 = false;
    const quint32 b = text.left(8).toUInt(&ok1, 16);
    const quint32 f = text.right(8).toUInt(&ok2, 16);
    if (!ok1 || !ok2) return false;
    background = lovir::ColorFromRef(b);
    font = lovir::ColorFromRef(f);
    return true;
}

// The preview cells: the colour of the layout row that covers them and " 8 ".
class TPreviewDelegate : public QStyledItemDelegate {
public:
    // The row is the display line counted from 1; the display is only pointed to, not owned.
    TPreviewDelegate(TVirtualCustomerDisplayFrame* display, int row, QObject* parent)
        : QStyledItemDelegate(parent), m_display(display), m_row(row) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QColor bg = option.palette.color(QPalette::Base), fg = option.palette.color(QPalette::Text);
        if (option.state & QStyle::State_Selected) {
            bg = option.palette.color(QPalette::Highlight);
            fg = option.palette.color(QPalette::HighlightedText);
        } else {
            // CellColor takes the line counted from 0, hence the minus one. A text that is no
            // colour pair leaves the palette colours set above.
            SplitColor(m_display->CellColor(m_row - 1, index.column()), bg, fg);
        }
        p->fillRect(option.rect, bg);
        p->setPen(fg);
        p->drawText(option.rect.adjusted(0, 1, 0, 1), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral(" 8 "));
        // The cell the keys are on, also before an arrow has chosen any.
        if (option.state & QStyle::State_HasFocus) {
            // On a selected cell the frame takes the text colour, since a highlight-coloured frame
            // would vanish in the highlight background.
            const bool selected = option.state & QStyle::State_Selected;
            p->setPen(QPen(selected ? fg : option.palette.color(QPalette::Highlight), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        }
    }

private:
    TVirtualCustomerDisplayFrame* m_display;
    int m_row;
};

// The layout table: fixed-looking cells of the value rows, icons of alignment and visibility,
// the colour cell; digits only in row, position and width.
class TParamDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The model has no title row, so its row 0 is grid row 1. The value rows come first in the
        // grid, which is why one comparison tells them from added rows.
        const int gridRow = index.row() + 1;
        const int col = index.column();
        const QString text = index.data().toString();
        const bool valueRow = gridRow <= TVirtualCustomerDisplayFrame::ValueRows;
        const bool selected = option.state & QStyle::State_Selected;
        if (col == 5 || col == 6) {
            p->fillRect(option.rect, option.palette.color(QPalette::Base));
            QString icon;
            // A text other than the known letters still gets an icon: the open circle for
            // visibility, the left arrow for alignment. CellClicked treats such an alignment like
            // left and goes on to the centre.
            if (col == 6) icon = text == QLatin1String("V") ? QStringLiteral("●") : QStringLiteral("○");
            else if (text == QLatin1String("C")) icon = QStringLiteral("↔");
            else if (text == QLatin1String("R")) icon = QStringLiteral("→");
            else icon = QStringLiteral("←");
            p->setPen(option.palette.color(QPalette::Text));
            p->drawText(option.rect, Qt::AlignCenter, icon);
            return;
        }
        QColor bg, fg;
        // A colour text that can't be read falls through: a value row then gets a blank
        // button-coloured cell, an added row the ordinary painting with the raw text.
        if (col == 7 && SplitColor(text, bg, fg)) {
            p->fillRect(option.rect, bg);
            p->setPen(fg);
            p->drawText(option.rect, Qt::AlignCenter, QStringLiteral(" 8 "));
            return;
        }
        if (valueRow && (col == 0 || col == 4 || col == 7)) {
            p->fillRect(option.rect, option.palette.color(selected ? QPalette::Dark : QPalette::Button));
            p->setPen(option.palette.color(QPalette::WindowText));
            p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, col == 7 ? QString() : text);
            return;
        }
        QStyledItemDelegate::paint(p, option, index);
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        // The validators limit which characters can be typed, and an empty text passes. They are
        // children of the line edit, so they go when the editor closes.
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            if (index.column() == 1)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[12]*")), e));
            else if (index.column() == 2 || index.column() == 3)
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
        }
        return w;
    }
};

QTableWidget* MakePreview(QWidget* parent, const char* name)
{
    // One row of 20 cells stands for one line of the display. The cells start without items; the
    // delegate paints them from the display's colours alone.
    auto* t = new QTableWidget(1, 20, parent);
    t->setObjectName(QString::fromLatin1(name));
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    // The minimum is lowered before the widths are set, because a style's larger minimum would
    // keep the sections from shrinking to 16 pixels.
    t->horizontalHeader()->setMinimumSectionSize(10);
    for (int c = 0; c < 20; ++c) t->setColumnWidth(c, 16);
    t->setRowHeight(0, 17);
    // 20 cells of 16 pixels and 4 more for the frame make 324 by 21 pixels, so nothing has to
    // scroll and the bars can stay off.
    t->setFixedSize(20 * 16 + 4, 21);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A contiguous selection fits what is stored for an area: a first position and a width, with
    // no room for gaps.
    t->setSelectionMode(QAbstractItemView::ContiguousSelection);
    t->setFocusPolicy(Qt::StrongFocus);
    // Arrows move along the row; Tab goes on to the next control.
    t->setTabKeyNavigation(false);
    // A current cell from the start, not only once the row has had the focus: Enter is the
    // row's action on the cells chosen, and the view passes it on while it has no current cell.
    t->selectionModel()->setCurrentIndex(t->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    return t;
}

} // namespace

TCustomerDisplayEditor::TCustomerDisplayEditor(TVirtualCustomerDisplayFrame* Display) : m_display(Display)
{
    setObjectName(QStringLiteral("TVirtualCustomerDisplayFrame"));
    resize(612, 543);
    auto* top = new QVBoxLayout(this);
    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Описание драйвера:"), this));
    auto* desc = new QLabel(lovir::DisplayText(TVirtualCustomerDisplayFrame::Info().Description), this);
    desc->setObjectName(QStringLiteral("DriverDescription_lbl"));
    desc->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    desc->setAlignment(Qt::AlignCenter);
    desc->setStyleSheet(QStringLiteral("color: maroon"));
    descRow->addWidget(desc, 1);
    top->addLayout(descRow);

    auto* layoutGroup = new QGroupBox(QStringLiteral("Настройка отображения"), this);
    auto* lg = new QVBoxLayout(layoutGroup);
    auto* pTableau = new QFrame(layoutGroup);
    pTableau->setObjectName(QStringLiteral("pTableau"));
    auto* pl = new QVBoxLayout(pTableau);
    pl->setSpacing(0);
    sgRow1 = MakePreview(pTableau, "sgRow1");
    sgRow2 = MakePreview(pTableau, "sgRow2");
    pl->addWidget(sgRow1);
    pl->addWidget(sgRow2);
    lg->addWidget(pTableau, 0, Qt::AlignHCenter);
    // The strips are numbered from 1, the same number that m_lastRow holds and that goes into the
    // line column of the table.
    sgRow1->setItemDelegate(new TPreviewDelegate(Display, 1, sgRow1));
    sgRow2->setItemDelegate(new TPreviewDelegate(Display, 2, sgRow2));

    auto* tableRow = new QHBoxLayout;
    sgParam = new QTableWidget(0, TVirtualCustomerDisplayFrame::Columns, layoutGroup);
    sgParam->setObjectName(QStringLiteral("sgParam"));
    sgParam->verticalHeader()->hide();
    sgParam->verticalHeader()->setDefaultSectionSize(20);
    // These are starting widths; Refresh widens a column whose title needs more and never narrows
    // one.
    const int widths[8] = {88, 47, 54, 85, 55, 30, 23, 21};
    for (int c = 0; c < 8; ++c) sgParam->setColumnWidth(c, widths[c]);
    sgParam->setItemDelegate(new TParamDelegate(sgParam));
    // The buttons, the colour menu and AssignArea work on the table's current row, so one cell at
    // a time is enough.
    sgParam->setSelectionMode(QAbstractItemView::SingleSelection);
    sgParam->setTabKeyNavigation(false);
    sgParam->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
    tableRow->addWidget(sgParam, 1);
    auto* buttons = new QVBoxLayout;
    auto makeButton = [this, buttons](const char* name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(b);
        return b;
    };
    QToolButton* sbAdd = makeButton("sbAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить строку"));
    QToolButton* sbDelete = makeButton("sbDelete", QStringLiteral("Удалить"), QStringLiteral("Удалить строку"));
    QToolButton* sbDefault = makeButton("sbDefault", QStringLiteral("По умолчанию"), QStringLiteral("Установить настройки по умолчанию"));
    buttons->addStretch();
    tableRow->addLayout(buttons);
    lg->addLayout(tableRow);
    top->addWidget(layoutGroup, 1);

    auto* standby = new QGroupBox(QStringLiteral("Ждущий режим"), this);
    auto* sg = new QGridLayout(standby);
    sg->addWidget(new QLabel(QStringLiteral("Включать через"), standby), 0, 0);
    SpinEdit1 = new QSpinBox(standby);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    SpinEdit1->setRange(0, 1000);
    SpinEdit1->setToolTip(QStringLiteral("Время включения ждущего режима (0 - Выкл.)"));
    sg->addWidget(SpinEdit1, 0, 1);
    sg->addWidget(new QLabel(QStringLiteral("С."), standby), 0, 2);
    sg->addWidget(new QLabel(QStringLiteral("Эффекты"), standby), 1, 1);
    sg->addWidget(new QLabel(QStringLiteral("Текст"), standby), 1, 2);
    sg->addWidget(new QLabel(QStringLiteral("Задержка символов (мс)"), standby), 1, 3);
    sg->addWidget(new QLabel(QStringLiteral("Задержка строк (мс)"), standby), 1, 4);
    // The control arrays count from 0 while the display's marquee lines count from 1, so index l
    // belongs to Line(l + 1).
    for (int l = 0; l < 2; ++l) {
        sg->addWidget(new QLabel(QStringLiteral("%1.").arg(l + 1), standby), 2 + l, 0);
        cbMarqueeType[l] = new QComboBox(standby);
        cbMarqueeType[l]->setObjectName(QStringLiteral("cbMarqueeType%1").arg(l + 1));
        cbMarqueeType[l]->addItems({QStringLiteral("Сдвиг влево"), QStringLiteral("Сдвиг вправо"),
                                    QStringLiteral("Нет эффектов"), QStringLiteral("Строка отключена")});
        eLine[l] = new QLineEdit(standby);
        eLine[l]->setObjectName(QStringLiteral("eLine%1").arg(l + 1));
        // The text is held to 20 characters, as many as a preview strip has cells.
        eLine[l]->setMaxLength(20);
        seMarqueeUnitWait[l] = new QSpinBox(standby);
        seMarqueeUnitWait[l]->setObjectName(QStringLiteral("seMarqueeUnitWait%1").arg(l + 1));
        seMarqueeRepeatWait[l] = new QSpinBox(standby);
        seMarqueeRepeatWait[l]->setObjectName(QStringLiteral("seMarqueeRepeatWait%1").arg(l + 1));
        // Neither delay can be set to 0. The range is set before the signals are connected,
        // because raising the minimum moves the value from 0 to 1 and would otherwise count as an
        // edit.
        for (QSpinBox* s : {seMarqueeUnitWait[l], seMarqueeRepeatWait[l]}) s->setRange(1, 2147483647);
        sg->addWidget(cbMarqueeType[l], 2 + l, 1);
        sg->addWidget(eLine[l], 2 + l, 2);
        sg->addWidget(seMarqueeUnitWait[l], 2 + l, 3);
        sg->addWidget(seMarqueeRepeatWait[l], 2 + l, 4);
        // Connected only after this line's controls are filled. StandbyEdited reads the controls
        // of both lines, and while the first line is being built those of the second don't exist
        // yet.
        connect(cbMarqueeType[l], &QComboBox::currentIndexChanged, this, [this] { StandbyEdited(); });
        connect(eLine[l], &QLineEdit::textChanged, this, [this] { StandbyEdited(); });
        connect(seMarqueeUnitWait[l], &QSpinBox::valueChanged, this, [this] { StandbyEdited(); });
        connect(seMarqueeRepeatWait[l], &QSpinBox::valueChanged, this, [this] { StandbyEdited(); });
    }
    top->addWidget(standby);

    DriverGroup = new QGroupBox(QStringLiteral("Настройка драйвера"), this);
    auto* dg = new QHBoxLayout(DriverGroup);
    dg->addWidget(new QLabel(QStringLiteral("Яркость"), DriverGroup));
    auto* tbBrightness = new QSlider(Qt::Horizontal, DriverGroup);
    tbBrightness->setObjectName(QStringLiteral("tbBrightness"));
    tbBrightness->setRange(0, 100);
    tbBrightness->setTickInterval(34);
    tbBrightness->setTickPosition(QSlider::TicksBelow);
    tbBrightness->setToolTip(QStringLiteral("Регулировка яркости дисплея"));
    // The slider can't be moved by the operator; Refresh finds it by its object name and sets it
    // to the display's brightness.
    tbBrightness->setEnabled(false);
    dg->addWidget(tbBrightness);
    auto* btnTest = new QPushButton(QStringLiteral("Тест"), DriverGroup);
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnTest->setToolTip(QStringLiteral("Тест вывода на дисплей"));
    dg->addWidget(btnTest);
    DriverGroup->hide();
    top->addWidget(DriverGroup);

    pmSelect = new QMenu(this);
    pmSelect->setObjectName(QStringLiteral("pmSelect"));
    connect(pmSelect->addAction(QStringLiteral("Назначить область вывода")), &QAction::triggered, this, [this] { AssignArea(); });
    pmColorSelect = new QMenu(this);
    pmColorSelect->setObjectName(QStringLiteral("pmColorSelect"));
    connect(pmColorSelect->addAction(QStringLiteral("Цвет фона")), &QAction::triggered, this, [this] { ChooseColor(true); });
    connect(pmColorSelect->addAction(QStringLiteral("Цвет шрифта")), &QAction::triggered, this, [this] { ChooseColor(false); });

    connect(sbAdd, &QToolButton::clicked, this, [this] { AddRow(); });
    connect(sbDelete, &QToolButton::clicked, this, [this] { DeleteRow(); });
    connect(sbDefault, &QToolButton::clicked, this, [this] { Defaults(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { Test(); });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this](int v) {
        // Refresh sets this box too, and the value it has just read must not go back to the
        // display as an edit.
        if (!m_loading) m_display->SetSuspendDelay(v);
    });
    connect(sgParam, &QTableWidget::cellChanged, this, [this](int r, int c) { CellEdited(r, c); });
    connect(sgParam, &QTableWidget::cellClicked, this, [this](int r, int c) { CellClicked(r, c); });
    for (int n = 1; n <= 2; ++n) {
        QTableWidget* t = Preview(n);
        // Mouse events arrive at the viewport, keys and focus at the table itself, so the filter
        // has to sit on both.
        t->viewport()->installEventFilter(this);
        t->installEventFilter(this);
        // Enter assigns the cells chosen; a click asks first (below).
        lovir::OnRowAction(t, [this, n](const QModelIndex&) {
            // AssignArea takes its cells from the strip named by m_lastRow, so the number is set
            // before the call.
            m_lastRow = n;
            AssignArea();
        });
    }
    sgParam->viewport()->installEventFilter(this);
    // Comes last: it fills controls from all three groups, so each of them must exist by now.
    Refresh();
}

void TCustomerDisplayEditor::SetFlags(int tableRow)
{
    // Table row 0 is grid row 1, so the last value row is table row ValueRows - 1.
    const bool valueRow = tableRow + 1 <= TVirtualCustomerDisplayFrame::ValueRows;
    for (int c = 0; c < TVirtualCustomerDisplayFrame::Columns; ++c) {
        QTableWidgetItem* it = sgParam->item(tableRow, c);
        if (!it) continue;
        // Value rows change only their place; added rows their name and text too.
        const bool editable = c <= 4 && (!valueRow || (c >= 1 && c <= 3));
        // Columns 5 to 7 are never typed into: alignment and visibility change by a click, the
        // colour through its menu. They stay enabled so that the clicks arrive.
        it->setFlags(editable ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable)
                              : (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
}

void TCustomerDisplayEditor::Refresh()
{
    // Each new item would otherwise raise cellChanged, and CellEdited would write the grid back
    // cell by cell while it is being read.
    const QSignalBlocker block(sgParam);
    // The standby controls aren't blocked, so this flag stops their handlers. Without it the first
    // combo box set below would make StandbyEdited copy the old contents of the other controls
    // over the display's values.
    m_loading = true;
    const auto& grid = m_display->Grid();
    sgParam->setHorizontalHeaderLabels(grid.value(0));
    // Each column at least as wide as its title, in whatever font the desk has.
    const int titleMargin = 2 * sgParam->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, sgParam->horizontalHeader()) + 2;
    for (int c = 0; c < grid.value(0).size() && c < sgParam->columnCount(); ++c)
        sgParam->setColumnWidth(c, std::max(sgParam->columnWidth(c),
                                            sgParam->horizontalHeader()->fontMetrics().horizontalAdvance(grid.value(0).at(c)) + titleMargin));
    // Grid row 0 went into the header, so the table has one row fewer than the grid.
    sgParam->setRowCount(int(grid.size()) - 1);
    for (int r = 1; r < grid.size(); ++r) {
        // Every cell gets a fresh item, which replaces the old one and its flags. A grid row
        // shorter than the table gives empty texts, so the code that later takes an item by row
        // and column finds one.
        for (int c = 0; c < TVirtualCustomerDisplayFrame::Columns; ++c)
            sgParam->setItem(r - 1, c, new QTableWidgetItem(grid.at(r).value(c)));
        SetFlags(r - 1);
    }
    SpinEdit1->setValue(m_display->SuspendDelay());
    for (int l = 0; l < 2; ++l) {
        const TMarqueeLine& line = m_display->Line(l + 1);
        cbMarqueeType[l]->setCurrentIndex(line.Effect);
        eLine[l]->setText(line.Text);
        seMarqueeUnitWait[l]->setValue(line.UnitWait);
        seMarqueeRepeatWait[l]->setValue(line.RepeatWait);
    }
    if (auto* b = findChild<QSlider*>(QStringLiteral("tbBrightness"))) b->setValue(m_display->Brightness());
    m_loading = false;
    // StandbyEdited returned early during loading, so the enabled states have to be brought in
    // line here.
    InitDisplay();
    RepaintPreview();
}

void TCustomerDisplayEditor::RepaintPreview()
{
    // The delegates ask for colours while painting, so a repaint is enough to show changed ones.
    // The chosen cells are lost here; an area that is still to be assigned must be read before
    // this runs.
    for (QTableWidget* t : {sgRow1, sgRow2}) {
        t->clearSelection();
        t->viewport()->update();
    }
    sgParam->viewport()->update();
}

void TCustomerDisplayEditor::InitDisplay()
{
    for (int l = 0; l < 2; ++l) {
        // The effects in list order are 0 shift left, 1 shift right, 2 no effect, 3 line off. The
        // text matters for all but 3, the two delays only for the shifts 0 and 1.
        const int effect = cbMarqueeType[l]->currentIndex();
        eLine[l]->setEnabled(effect != 3);
        seMarqueeUnitWait[l]->setEnabled(effect <= 1);
        seMarqueeRepeatWait[l]->setEnabled(effect <= 1);
    }
}

void TCustomerDisplayEditor::StandbyEdited()
{
    try {
        if (m_loading) return;
        // Both lines are written whole, whichever control changed; the one that didn't gets its
        // own values again.
        for (int l = 0; l < 2; ++l) {
            TMarqueeLine& line = m_display->Line(l + 1);
            line.Effect = cbMarqueeType[l]->currentIndex();
            line.Text = eLine[l]->text();
            line.UnitWait = seMarqueeUnitWait[l]->value();
            line.RepeatWait = seMarqueeRepeatWait[l]->value();
        }
        InitDisplay();
    } catch (...) {
        EditorFault("cbMarqueeType1Change", "D6D70201");
    }
}

void TCustomerDisplayEditor::CellEdited(int row, int col)
{
    try {
        auto& grid = m_display->EditGrid();
        // Column and row are checked before the grid is indexed; a change beyond the grid is
        // dropped.
        if (row + 1 >= grid.size() || col >= TVirtualCustomerDisplayFrame::Columns) return;
        const QTableWidgetItem* it = sgParam->item(row, col);
        grid[row + 1][col] = it ? it->text() : QString();
        // The colour map is renewed only after the grid holds the new text, here and in the other
        // handlers that move or recolour an area.
        m_display->ColorMapReNew();
    } catch (...) {
        EditorFault("sgParamSetEditText", "D6D70202");
    }
}

void TCustomerDisplayEditor::CellClicked(int row, int col)
{
    try {
        QTableWidgetItem* it = sgParam->item(row, col);
        if (!it) return;
        if (col == 6) {
            // The table isn't blocked here, so the new letter raises cellChanged and CellEdited
            // stores it and renews the colour map.
            it->setText(it->text() == QLatin1String("V") ? QStringLiteral("H") : QStringLiteral("V"));
        } else if (col == 5) {
            const QString t = it->text();
            // The alignment does not move an area: the colours stay as they are.
            const QSignalBlocker block(sgParam);
            // Clicks go round L, C, R and back to L; any other text, an empty one of an added row
            // included, becomes C.
            it->setText(t == QLatin1String("L") ? QStringLiteral("C") : t == QLatin1String("C") ? QStringLiteral("R")
                                                                      : t == QLatin1String("R") ? QStringLiteral("L")
                                                                                                : QStringLiteral("C"));
            // With the signals blocked CellEdited doesn't run, so the grid is written by hand.
            m_display->EditGrid()[row + 1][5] = it->text();
            sgParam->viewport()->update();
        }
    } catch (...) {
        EditorFault("sgParamMouseUp", "D6D70203");
    }
}

void TCustomerDisplayEditor::AssignArea()
{
    try {
        const int row = sgParam->currentRow();
        QTableWidget* preview = Preview(m_lastRow);
        const auto ranges = preview->selectedRanges();
        // Needs both a current table row to receive the area and chosen cells on the strip last
        // used; lacking either, nothing changes.
        if (row < 0 || ranges.isEmpty()) return;
        // The start values lie outside the strip's columns 0 to 19, so the first range replaces
        // both.
        int first = 20, last = -1;
        for (const auto& r : ranges) {
            first = qMin(first, r.leftColumn());
            last = qMax(last, r.rightColumn());
        }
        auto& grid = m_display->EditGrid();
        {
            // Unblocked, each of the three texts would renew the colour map with an area half old
            // and half new; it is renewed once, below.
            const QSignalBlocker block(sgParam);
            // Positions count from 1. Columns 2 to 6 chosen on the second strip give line "2",
            // position "3" and width 6 - 2 + 1 = "5".
            const QString values[3] = {QString::number(m_lastRow), QString::number(first + 1), QString::number(last - first + 1)};
            for (int c = 1; c <= 3; ++c) {
                sgParam->item(row, c)->setText(values[c - 1]);
                grid[row + 1][c] = values[c - 1];
            }
        }
        m_display->ColorMapReNew();
    } catch (...) {
        EditorFault("N1Click", "D6D70204");
    }
}

void TCustomerDisplayEditor::ChooseColor(bool Background)
{
    try {
        const int row = sgParam->currentRow();
        if (row < 0) return;
        QTableWidgetItem* it = sgParam->item(row, 7);
        // Both stay invalid when the cell holds no colour pair; the dialog then opens on white.
        QColor initial, font;
        SplitColor(it->text(), initial, font);
        if (!Background) initial = font;
        const QColor chosen = lovir::ChooseColor(initial.isValid() ? initial : QColor(Qt::white));
        // A cancelled dialog changes nothing.
        if (!chosen.isValid()) return;
        QString text = it->text();
        // A missing or short text starts from a white background and a black font, so that both
        // halves exist before one is replaced.
        if (text.size() < 16) text = QStringLiteral("00FFFFFF00000000");
        const QString hex = QStringLiteral("%1").arg(lovir::ColorToRef(chosen), 8, 16, QLatin1Char('0')).toUpper();
        // Only the chosen half changes: the background sits at character 0, the font at 8. Pure
        // red as the font turns "00FFFFFF00000000" into "00FFFFFF000000FF", red being the lowest
        // byte. Zero padding keeps each half at eight digits.
        text.replace(Background ? 0 : 8, 8, hex);
        {
            const QSignalBlocker block(sgParam);
            it->setText(text);
        }
        m_display->EditGrid()[row + 1][7] = text;
        m_display->ColorMapReNew();
    } catch (...) {
        EditorFault(Background ? "N2Click" : "N3Click", "D6D70205");
    }
}

void TCustomerDisplayEditor::AddRow()
{
    try {
        // The grid row gets its full number of empty columns at once, since later edits index into
        // it directly.
        m_display->EditGrid().append(QStringList(TVirtualCustomerDisplayFrame::Columns, QString()));
        // The empty items mirror what the grid already holds, so they needn't come back through
        // CellEdited.
        const QSignalBlocker block(sgParam);
        const int row = sgParam->rowCount();
        sgParam->setRowCount(row + 1);
        for (int c = 0; c < TVirtualCustomerDisplayFrame::Columns; ++c) sgParam->setItem(row, c, new QTableWidgetItem());
        // The flags are set per item, so the items must be in the table first.
        SetFlags(row);
        sgParam->setCurrentCell(row, 0);
    } catch (...) {
        EditorFault("sbAddClick", "D6D70206");
    }
}

void TCustomerDisplayEditor::DeleteRow()
{
    try {
        const int row = sgParam->currentRow();
        // The value rows can't be deleted. With no current row the index is -1, which gives 0 here
        // and also ends the call.
        if (row + 1 <= TVirtualCustomerDisplayFrame::ValueRows) return;
        auto& grid = m_display->EditGrid();
        // Each remaining row keeps the colour of its place in the table.
        for (int r = row + 1; r + 1 < grid.size(); ++r)
            for (int c = 0; c < 7; ++c) grid[r][c] = grid[r + 1][c];
        grid.removeLast();
        Refresh();
        // The cursor stays at the same place, or goes to the new last row if the last one was
        // deleted. Refresh comes before it, because the row count has to be the new one.
        sgParam->setCurrentCell(qMin(row, sgParam->rowCount() - 1), 0);
        m_display->ColorMapReNew();
    } catch (...) {
        EditorFault("sbDeleteClick", "D6D70207");
    }
}

void TCustomerDisplayEditor::Defaults()
{
    try {
        m_display->InitGrid();
    } catch (...) {
        EditorFault("sbDefaultClick", "D6D70208");
    }
}

void TCustomerDisplayEditor::Test()
{
    try {
        // Init is called through IDevice, where 0 means success. A failure is thrown so that it
        // ends in the same report as an exception from the display.
        if (static_cast<IDevice*>(m_display)->Init() != 0) throw std::runtime_error("customer display init failed");
        // The sample is name=value lines parted by '\r', with a text or number for each named
        // value.
        m_display->Display(QStringLiteral("Price=15.10\rAmount=562.48\rName=АИ-95\rQuantity=37.25\rPump=ТРК12\r"
                                          "EncashedAmount=999\rOrderType=До полного бака"));
    } catch (...) {
        EditorFault("btnTestClick", "D6D70209");
    }
}

void TCustomerDisplayEditor::PopupAreaMenu(int row)
{
    // From the keyboard: the menu under the cells chosen.
    m_lastRow = row;
    QTableWidget* t = Preview(row);
    const auto ranges = t->selectedRanges();
    // The menu opens under the leftmost cell of the first range, or under the current cell when
    // none is chosen; a current column of -1 counts as 0.
    const int col = ranges.isEmpty() ? std::max(t->currentColumn(), 0) : ranges.first().leftColumn();
    const QRect cell = t->visualRect(t->model()->index(0, col));
    pmSelect->popup(t->viewport()->mapToGlobal(cell.bottomLeft()));
}

bool TCustomerDisplayEditor::eventFilter(QObject* watched, QEvent* event)
{
    try {
        for (int n = 1; n <= 2; ++n) {
            QTableWidget* t = Preview(n);
            if (watched == t->viewport()) {
                if (event->type() == QEvent::MouseButtonPress) {
                    m_lastRow = n;
                    // Only one strip may hold chosen cells, as an area lies on a single line. 3 -
                    // n turns 1 into 2 and 2 into 1.
                    Preview(3 - n)->clearSelection();
                    auto* me = static_cast<QMouseEvent*>(event);
                    if (me->button() == Qt::RightButton) {
                        const int col = t->columnAt(me->position().toPoint().x());
                        if (col >= 0 && !t->item(0, col)) t->setItem(0, col, new QTableWidgetItem());
                        // A right click inside the chosen cells keeps them for the menu; one
                        // outside chooses the cell it hit instead.
                        const bool inside = col >= 0 && t->selectionModel()->isSelected(t->model()->index(0, col));
                        if (!inside && col >= 0) {
                            t->clearSelection();
                            t->setCurrentCell(0, col, QItemSelectionModel::ClearAndSelect);
                        }
                        pmSelect->popup(me->globalPosition().toPoint());
                        // The press ends here; passed on, it could let the table change the
                        // selection the menu is about to use.
                        return true;
                    }
                } else if (event->type() == QEvent::MouseButtonDblClick) {
                    return true;   // two clicks, each asked about; not the row's Enter
                } else if (event->type() == QEvent::MouseButtonRelease) {
                    auto* me = static_cast<QMouseEvent*>(event);
                    if (me->button() == Qt::RightButton) return true;
                    // Let the view finish its selection first.
                    t->viewport()->removeEventFilter(this);
                    QCoreApplication::sendEvent(t->viewport(), event);
                    t->viewport()->installEventFilter(this);
                    if (lovir::ShowMessage(QStringLiteral("Назначить текущему полю указанную область ?"),
                                           QStringLiteral("Подтверждение"), lovir::MsgIcon::Question,
                                           lovir::Ok | lovir::Cancel) == lovir::Ok)
                        AssignArea();
                    // The view has already had this release, so it must not get it a second time.
                    return true;
                }
            } else if (watched == t) {
                // The selection stays through the question, the menu and any window: only the
                // other row's goes when this one is taken up.
                if (event->type() == QEvent::FocusIn) {
                    // Reaching a strip by keyboard makes it the current one, just as a mouse press
                    // does.
                    m_lastRow = n;
                    Preview(3 - n)->clearSelection();

                } else if (event->type() == QEvent::KeyPress) {
                    const auto* k = static_cast<QKeyEvent*>(event);
                    // The menu key and Shift+F10 both open the area menu at the cells, without
                    // needing a mouse position.
                    if (k->key() == Qt::Key_Menu || (k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier)) {
                        PopupAreaMenu(n);
                        return true;
                    }
                } else if (event->type() == QEvent::ContextMenu
                           && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
                    PopupAreaMenu(n);
                    return true;
                }
            }
        }
        if (watched == sgParam->viewport() && event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton) {
                const QModelIndex idx = sgParam->indexAt(me->position().toPoint());
                if (idx.isValid() && idx.column() == 7) {
                    // ChooseColor works on the current row, so the row clicked has to become
                    // current before the menu opens.
                    sgParam->setCurrentCell(idx.row(), 7);
                    pmColorSelect->popup(me->globalPosition().toPoint());
                }
                // A right press elsewhere in the table is swallowed too, so it doesn't move the
                // current row.
                return true;
            }
        }
    } catch (...) {
        EditorFault("sgRow1MouseUp", "D6D7020A");
    }
    // Whatever wasn't handled above, an event that ended in a fault report included, takes its
    // usual way.
    return QWidget::eventFilter(watched, event);
}
