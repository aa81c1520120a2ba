#include "core/SettingFrm.h"

#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/TestPluginEvent.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"
#include "platform/ui/WindowLayout.h"
#include "platform/xml/XmlDocument.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

const QString SettingLayoutFile = QStringLiteral("Ini\\SettingForm.ini");
const QString SettingLayoutSection = QStringLiteral("SettingForm");

bool TextBool(const QString& text)
{
    const QString t = text.trimmed();
    return t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") || t == QLatin1String("-1");
}

// Whether Enter that the focused control left unhandled presses "ОК": from a plain value (a
// field, a tick, a choice), not from a list, tree or grid, whose rows have a meaning of their
// own (a field kept by a button of its own takes Enter before the window).
bool SettingEnterPressesOk(const QWidget* focus)
{
    if (!focus) return true;
    // A cell's editor, a row of a list, tree or grid: the rows have their own meaning.
    for (const QWidget* w = focus; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w)) return false;
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus) || qobject_cast<const QComboBox*>(focus)
        || qobject_cast<const QCheckBox*>(focus) || qobject_cast<const QRadioButton*>(focus)
        || qobject_cast<const QAbstractSlider*>(focus);
}

} // namespace

QString TTestPluginEvent::Caption() const
{
    return QStringLiteral("Тестовый плагин:") + QString::number(Number) + QLatin1Char('#') + QFileInfo(ModuleFile).fileName();
}

TSettingForm::TSettingForm(bool NoShift, QWidget* parent) : QDialog(parent), m_noShift(NoShift)
{
    setObjectName(QStringLiteral("SettingForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(790, 480);
    setWindowTitle(QStringLiteral("Настройки. пользователь: \"%1\"").arg(CurrentUserName));
    auto* top = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter = splitter;
    TreeView = new QTreeWidget(splitter);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(20);
    // The page names stay readable when a wide page takes the rest.
    TreeView->setMinimumWidth(210);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setSortingEnabled(true);
    TreeView->sortByColumn(0, Qt::AscendingOrder);
    // An entry wider than the tree scrolls sideways rather than being cut.
    TreeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView->header()->setStretchLastSection(false);
    Host = new QWidget(splitter);
    Host->setObjectName(QStringLiteral("Host"));
    auto* hl = new QVBoxLayout(Host);
    hl->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(TreeView);
    splitter->addWidget(Host);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({230, 710});
    top->addWidget(splitter, 1);
    auto* bar = new QHBoxLayout;
    lbHint = new QLabel(this);
    lbHint->setObjectName(QStringLiteral("lbHint"));
    bar->addWidget(lbHint, 1);
    BitBtn1 = new QPushButton(QStringLiteral("ОК"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Not a default button: Enter belongs to the focused control of a page first (see
    // keyPressEvent), and "ОК" is pressed only from a control with no action of its own.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    bar->addWidget(BitBtn1);
    top->addLayout(bar);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { accept(); });
    // A page's grid keeps Tab for its cells: Ctrl+Tab leads back to the tree from anywhere.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)}) {
        auto* back = new QShortcut(keys, this);
        connect(back, &QShortcut::activated, TreeView, [this] { TreeView->setFocus(Qt::ShortcutFocusReason); });
    }
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        // Only the operator moves the selection; a plug-in rebuilding its entries does not.
        if (!TreeView->hasFocus()) return;
        TreeViewChange(now);
    });
    connect(TreeView, &QTreeWidget::itemExpanded, this, [this] { FitTree(); });
    // As much of the screen as a page may want, within a 1024×768 one with its frame.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                           : QRect(0, 0, 1024, 768);
    resize(std::max(minimumWidth(), std::min(1000, screen.width() - 24)),
           std::max(minimumHeight(), std::min(700, screen.height() - 60)));
    if (!lovir::RestoreWindowLayout(this, lovir::ResolvePath(SettingLayoutFile), SettingLayoutSection)) {
        if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    }
}

TSettingForm::~TSettingForm()
{
    try {
        SaveLayout();
        CanHideCurrentFrame(true);
        ClearHost();
        ClearTreeView();
    } catch (...) {
        ShowError(ErrorMsg("TSettingForm.Destroy", "C0A10001"));
    }
}

void TSettingForm::SaveLayout()
{
    if (m_layoutSaved) return;
    m_layoutSaved = true;
    lovir::SaveWindowLayout(this, lovir::ResolvePath(SettingLayoutFile), SettingLayoutSection);
}

void TSettingForm::LoadTreeView(const QString& FileName)
{
    try {
        lovir::XmlDocument doc;
        try {
            doc.loadFile(lovir::ResolvePath(FileName));
        } catch (const lovir::XmlError& e) {
            // The operator learns which file and what is wrong with it, not where it was read.
            lovir::ShowMessage(QStringLiteral("Список настроек не загружен: файл \"%1\" не прочитан.\r%2.\r"
                                              "Переустановка программы может исправить эту проблему")
                                   .arg(QFileInfo(lovir::ResolvePath(FileName)).fileName(), QString::fromStdString(e.what())),
                               QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            return;
        }
        for (lovir::XmlElement e = doc.root().firstChildElement(QStringLiteral("Node")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Node"))) {
            const QString id = e.attribute(QStringLiteral("PluginID"));
            const QString name = e.attribute(QStringLiteral("Name"));
            if (!m_noShift && !TextBool(e.attribute(QStringLiteral("InSession")))) continue;
            if (!CheckLaw(id, 1)) continue;
            std::shared_ptr<IPlugin> plugin = PluginManager ? PluginManager->PluginByID(id, true) : nullptr;
            if (!plugin) {
                lovir::ShowMessage(QStringLiteral("Модуль \"%1\" не загружен\rНарушен состав модулей, необходимых для работы.\r"
                                                  "Программа будет работать не правильно.\r"
                                                  "Переустановка программы может исправить эту проблему").arg(name),
                                   QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
                return;
            }
            auto setting = PluginInterface<ISettingPlugin>(plugin, IID_ISettingPlugin);
            if (!setting) continue;
            auto* item = new QTreeWidgetItem(TreeView, QStringList{name});
            item->setData(0, Qt::UserRole, -1);
            m_nodes.insert(item, setting);
            setting->AssignNode(item);
        }
        FitTree();
    } catch (...) {
        ShowError(ErrorMsg("TSettingForm.LoadTreeView", "C0A10002"));
    }
}

int TSettingForm::TreeWidthNeeded() const
{
    // Every entry, shown or folded: unfolding a branch then cuts none.
    const int indent = TreeView->indentation();
    const int slack = 2 * TreeView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, TreeView) + 8;
    int widest = 0;
    std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int depth) {
        int w = (depth + (TreeView->rootIsDecorated() ? 1 : 0)) * indent + QFontMetrics(item->data(0, Qt::FontRole).isValid() ? item->font(0) : TreeView->font()).horizontalAdvance(item->text(0))
                + slack;
        if (!item->icon(0).isNull()) w += TreeView->iconSize().width() + 4;
        widest = std::max(widest, w);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) walk(TreeView->topLevelItem(i), 0);
    return widest + 2 * TreeView->frameWidth() + TreeView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, TreeView);
}

void TSettingForm::FitTree()
{
    // Never more than two fifths of the window: the page needs the rest.
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 2) return;
    const int total = sizes[0] + sizes[1] > 0 ? sizes[0] + sizes[1] : width();
    const int tree = std::min(TreeWidthNeeded(), total * 2 / 5);
    if (tree > sizes[0]) m_splitter->setSizes({tree, total - tree});
}

QList<ISettingApply*> TSettingForm::Appliers() const
{
    QList<ISettingApply*> list;
    const auto children = Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (auto* apply = dynamic_cast<ISettingApply*>(*it)) list << apply;
    if (list.isEmpty() && !children.isEmpty() && m_shownTop) {
        // Pages whose saving lives on their plug-in object.
        if (auto* apply = dynamic_cast<ISettingApply*>(m_nodes.value(m_shownTop).get())) list << apply;
    }
    return list;
}

bool TSettingForm::CanHideCurrentFrame(bool Force)
{
    bool result = true;
    try {
        for (ISettingApply* apply : Appliers()) {
            result = apply->Apply(Force);
            if (!result) break;
        }
    } catch (...) {
        ShowError(ErrorMsg("TSettingForm.CanHideCurrentFrame", "C0A10003"));
    }
    return result;
}

QTreeWidgetItem* TSettingForm::ShownItem() const
{
    if (!m_shownTop) return nullptr;
    QTreeWidgetItem* item = m_shownTop;
    for (const auto& [code, text] : m_shownPath) {
        QTreeWidgetItem* same = nullptr;
        QTreeWidgetItem* renamed = nullptr;
        for (int i = 0; i < item->childCount() && !same; ++i) {
            QTreeWidgetItem* c = item->child(i);
            if (c->data(0, Qt::UserRole) != code) continue;
            if (c->text(0) == text) same = c;
            else if (!renamed) renamed = c;
        }
        QTreeWidgetItem* next = same ? same : renamed;
        // A deleted entry leaves its nearest remaining parent.
        if (!next) break;
        item = next;
    }
    return item;
}

void TSettingForm::ClearHost()
{
    try {
        for (QWidget* w : Host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            Host->layout()->removeWidget(w);
            w->hide();
            w->setParent(nullptr);
        }
    } catch (...) {
        ShowError(ErrorMsg("TSettingForm.ClearHost", "C0A10004"));
    }
}

void TSettingForm::ClearTreeView()
{
    m_nodes.clear();
    m_shownTop = nullptr;
    m_shownPath.clear();
    const QSignalBlocker block(TreeView);
    TreeView->clear();
}

void TSettingForm::ShowFrame(QWidget* Frame)
{
    if (!Frame) return;
    Frame->setParent(Host);
    Host->layout()->addWidget(Frame);
    // A text of a page passes Tab on as the other controls do: it would hold the keys inside.
    for (QPlainTextEdit* text : Frame->findChildren<QPlainTextEdit*>()) text->setTabChangesFocus(true);
    for (QTextEdit* text : Frame->findChildren<QTextEdit*>()) text->setTabChangesFocus(true);
    // A page joins the window's Tab order at its end, after "ОК": Tab from the tree goes
    // through the page first.
    QWidget* last = nullptr;
    for (QWidget* w = BitBtn1->nextInFocusChain(); w && w != BitBtn1; w = w->nextInFocusChain())
        if (Frame->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy()) last = w;
    if (last) QWidget::setTabOrder(last, BitBtn1);
    Frame->show();
}

void TSettingForm::TreeViewChange(QTreeWidgetItem* Item)
{
    try {
        if (!Item || Item == ShownItem()) return;
        if (!CanHideCurrentFrame(false)) {
            // The page still shown keeps its entry chosen; once more after the tree has finished
            // the move it is making, which would otherwise leave its highlight on the new entry.
            const auto keep = [this] {
                const QSignalBlocker block(TreeView);
                TreeView->setCurrentItem(ShownItem());
            };
            keep();
            QTimer::singleShot(0, this, keep);
            return;
        }
        QTreeWidgetItem* top = Item;
        m_shownPath.clear();
        for (; top->parent(); top = top->parent()) m_shownPath.prepend({top->data(0, Qt::UserRole), top->text(0)});
        ClearHost();
        m_shownTop = top;
        auto plugin = m_nodes.value(top);
        if (!plugin) return;
        ShowFrame(plugin->Frame(Item == top ? nullptr : Item));
    } catch (...) {
        ShowError(ErrorMsg("TSettingForm.TreeViewChange", "C0A10005"));
    }
}

bool TSettingForm::event(QEvent* e)
{
    if (e->type() == TTestPluginEvent::Type()) {
        setWindowTitle(static_cast<TTestPluginEvent*>(e)->Caption());
        return true;
    }
    // The splitter shares its room out only once the window is laid out on the screen: the
    // tree takes the width its entries need then, not when the first branch is unfolded.
    if (e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { FitTree(); });
    return QDialog::event(e);
}

void TSettingForm::keyPressEvent(QKeyEvent* e)
{
    if (!lovir::IsPlainEnter(e)) {
        QDialog::keyPressEvent(e);
        return;
    }
    // Here only when the focused control left Enter to the window.
    e->accept();
    QWidget* focus = QApplication::focusWidget();
    if (focus && !isAncestorOf(focus)) focus = nullptr;
    if ((focus == BitBtn1 || SettingEnterPressesOk(focus)) && BitBtn1->isEnabled()) BitBtn1->click();
}

bool TSettingForm::focusNextPrevChild(bool next)
{
    // "ОК" closes the round and the tree opens it: controls a page builds after it was shown
    // (a grid's panels) join the chain at its end and would come between them.
    QWidget* focus = QApplication::focusWidget();
    if (next && focus == BitBtn1) {
        TreeView->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (!next && focus == TreeView && BitBtn1->isEnabled()) {
        BitBtn1->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    return QDialog::focusNextPrevChild(next);
}

void TSettingForm::closeEvent(QCloseEvent* e)
{
    SaveLayout();
    QDialog::closeEvent(e);
}

void TSettingForm::done(int r)
{
    SaveLayout();
    QDialog::done(r);
}

void OpenSetting(bool NoShift, const QString& FileName)
{
    try {
        TSettingForm form(NoShift);
        form.LoadTreeView(FileName);
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("OpenSetting", "C0A10006"));
    }
}
