/*
 * Lets the operator arrange the payment-mode instances and give them colours. Fill must run before
 * the dialog is shown: it keeps the instances in m_modes and makes one line for each, in queue
 * order, holding an index into m_modes. Moving a line changes only the list; Shown turns the lines
 * back into instances, and StoreOrder, meant for after acceptance, writes their positions as queue
 * numbers and saves. Colours take another path and go to the manager as soon as they are chosen.
 */
#include "payments/PMSetting/fPMOrder.h"

#include "core/ErrorUnit.h"
#include "payments/PMSetting/PMSettingUnit.h"
#include "platform/sys/Currency.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"
#include "ui_fPMOrder.h"

#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace PMSetting {

namespace {

constexpr int ModeRole = Qt::UserRole;        // index into the dialog's instances
constexpr int ColorRole = Qt::UserRole + 1;   // the instance's stored colour
constexpr int LineHeight = 20;

void OrderWarn(const QString& Text)
{
    lovir::ShowMessage(Text, QStringLiteral("Предупреждение"), lovir::MsgIcon::Warning, lovir::Ok);
}

// Each line filled with its instance's colour, the name one pixel in from the left and top.
class TLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* P, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        const int ref = Index.data(ColorRole).toInt();
        // The view uses one painter for all its lines, so the pen and font set here must not carry
        // over to the next.
        P->save();
        P->fillRect(Option.rect, lovir::ColorFromRef(quint32(ref)));
        P->setPen(NameColorOn(ref));
        P->setFont(Option.font);
        const QRect text = Option.rect.adjusted(1, 1, 0, 0);
        P->drawText(text, Qt::AlignLeft | Qt::AlignTop, Index.data(Qt::DisplayRole).toString());
        if (Option.state & QStyle::State_Selected) {
            QPen pen(NameColorOn(ref));
            pen.setStyle(Qt::DotLine);
            P->setPen(pen);
            // A one-pixel outline reaches one pixel past the rectangle's width and height;
            // shrinking it keeps the dots inside the line.
            P->drawRect(Option.rect.adjusted(0, 0, -1, -1));
        }
        P->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(Option, Index).width(), LineHeight);
    }
};

QIcon PaletteIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor colours[] = {Qt::red, Qt::yellow, Qt::green, Qt::blue};
    // Four 8 by 8 squares: red at (0,0), yellow at (8,0), green at (0,8), blue at (8,8).
    for (int i = 0; i < 4; ++i) p.fillRect((i % 2) * 8, (i / 2) * 8, 8, 8, colours[i]);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 15);
    return QIcon(pm);
}

} // namespace

// The weights 30, 59 and 11 add up to 100, so the result stays within 0 to 255. Pure green gives
// 15045 / 100, that is 150; pure red gives 76.5, which goes to the even 76.
int ColorBrightness(int ColorRef)
{
    const QColor c = lovir::ColorFromRef(quint32(ColorRef));
    // In hundredths, exactly: the weights are whole hundredths.
    return int(lovir::RoundedQuotientHalfEven(__int128(c.red() * 30 + c.green() * 59 + c.blue() * 11), 100));
}

// Keeps the name readable on its line: black on pure green (150), white on pure red (76). Grey 127
// is the darkest grey with black text.
QColor NameColorOn(int ColorRef)
{
    return ColorBrightness(ColorRef) >= 127 ? QColor(Qt::black) : QColor(Qt::white);
}

TfPMOrder::TfPMOrder(QWidget* Parent) : QDialog(Parent), m_ui(std::make_unique<Ui::fPMOrder>())
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_ui->LB->setItemDelegate(new TLineDelegate(m_ui->LB));
    // Room for nine lines, 180 pixels.
    m_ui->LB->setMinimumSize(240, LineHeight * 9);
    m_ui->btnUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    m_ui->btnDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_ui->btnColor->setIcon(PaletteIcon());
    connect(m_ui->btnUp, &QToolButton::clicked, this, [this] { UpClick(); });
    connect(m_ui->btnDown, &QToolButton::clicked, this, [this] { DownClick(); });
    connect(m_ui->btnColor, &QToolButton::clicked, this, [this] { ColorClick(); });
    connect(m_ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfPMOrder::~TfPMOrder() = default;

void TfPMOrder::Fill()
{
    try {
        m_ui->LB->clear();
        m_modes.clear();
        if (!PMManager) return;
        for (int i = 0; i < PMManager->InstanceCount(); ++i)
            if (auto m = PMManager->Instance(i)) m_modes.append(m);
        QVector<std::shared_ptr<IPaymentMode>> sorted = m_modes;
        // Stable, so instances with equal queue numbers keep the manager's order.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a->GetQueue() < b->GetQueue(); });
        for (const auto& m : sorted) {
            auto* item = new QListWidgetItem(m->GetName(), m_ui->LB);
            // The index refers to the unsorted m_modes: queue numbers 2, 0, 1 give lines holding
            // 1, 2, 0.
            item->setData(ModeRole, int(m_modes.indexOf(m)));
            item->setData(ColorRole, PMManager->GetColor(m->GetPaymentModeID()));
        }
    } catch (...) {
        ShowError(ErrorMsg("TfPMOrder.FormShow", "2630BA01"));
    }
}

QVector<std::shared_ptr<IPaymentMode>> TfPMOrder::Shown() const
{
    QVector<std::shared_ptr<IPaymentMode>> r;
    for (int i = 0; i < m_ui->LB->count(); ++i) r.append(m_modes.at(m_ui->LB->item(i)->data(ModeRole).toInt()));
    return r;
}

void TfPMOrder::move(int Delta)
{
    QListWidgetItem* item = m_ui->LB->currentItem();
    if (!item || !item->isSelected()) {
        OrderWarn(QStringLiteral("Вы не выбрали элемент для перемещения!"));
        return;
    }
    const int row = m_ui->LB->row(item);
    const int to = row + Delta;
    // The first line does not go up nor the last one down; nothing is said.
    if (to < 0 || to >= m_ui->LB->count()) return;
    // takeItem hands the item over to the caller and insertItem gives it back to the list. The
    // target row needs no correction: moving row 2 down, old row 3 slips to 2 and the item goes in
    // at 3, after it.
    m_ui->LB->takeItem(row);
    m_ui->LB->insertItem(to, item);
    // Taking the item out lost its selection; restoring it lets the same line be moved again by
    // the next click.
    m_ui->LB->setCurrentItem(item);
    item->setSelected(true);
}

void TfPMOrder::UpClick()
{
    try {
        move(-1);
    } catch (...) {
        ShowError(ErrorMsg("TfPMOrder.btnUpClick", "2630BA02"));
    }
}

void TfPMOrder::DownClick()
{
    try {
        move(1);
    } catch (...) {
        ShowError(ErrorMsg("TfPMOrder.btnDownClick", "2630BA03"));
    }
}

void TfPMOrder::ColorClick()
{
    try {
        QListWidgetItem* item = m_ui->LB->currentItem();
        if (!item || !item->isSelected()) {
            OrderWarn(QStringLiteral("Вы не выбрали элемент для изменения цвета!"));
            return;
        }
        const int id = m_modes.at(item->data(ModeRole).toInt())->GetPaymentModeID();
        const QColor chosen = lovir::ChooseColor(lovir::ColorFromRef(quint32(PMManager->GetColor(id))));
        // An invalid colour means none was chosen, and the old one stays.
        if (!chosen.isValid()) return;
        // Written at once: a later Cancel of the dialog keeps the colour.
        PMManager->SetColor(id, int(lovir::ColorToRef(chosen)));
        // Read back from the manager, so the line shows the colour actually kept there.
        item->setData(ColorRole, PMManager->GetColor(id));
        m_ui->LB->viewport()->update();
    } catch (...) {
        ShowError(ErrorMsg("TfPMOrder.btnColorClick", "2630BA04"));
    }
}

void TfPMOrder::StoreOrder()
{
    try {
        const auto shown = Shown();
        // Numbers the instances 0, 1, 2 from the top, which also removes gaps and equal numbers
        // left from before.
        for (int i = 0; i < shown.size(); ++i) shown.at(i)->SetQueue(i);
        if (PMManager) PMManager->SaveInstance(PaymentModesFile);
    } catch (...) {
        ShowError(ErrorMsg("TfPMOrder.btnOKClick", "2630BA05"));
    }
}

} // namespace PMSetting
