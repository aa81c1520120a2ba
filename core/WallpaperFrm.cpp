#include "core/WallpaperFrm.h"

#include "ui_WallpaperFrm.h"

#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "core/StartFrm.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/MessageBox.h"

#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace {
const char* kPanelColour = "#006AAF"; // blue 175, green 106, red 0

// The backdrop's caption: the program's name, faint, in the middle.
const QString kCaption = QStringLiteral("Ловир-АЗС");
const QColor kCaptionPen(255, 255, 255, 60);
QFont CaptionFont()
{
    return QFont(QStringLiteral("Arial"), 48, QFont::Bold);
}

// A small analogue clock face on the status strip.
class AnalogFace : public QWidget {
public:
    using QWidget::QWidget;
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(r);
        const QTime t = lovir::Clock::now().time();
        const QPointF c = r.center();
        auto hand = [&](double turns, double len) {
            const double a = turns * 2 * M_PI - M_PI / 2;
            p.drawLine(c, c + QPointF(std::cos(a) * len, std::sin(a) * len));
        };
        hand((t.hour() % 12 + t.minute() / 60.0) / 12.0, r.width() * 0.25);
        hand(t.minute() / 60.0, r.width() * 0.4);
    }
};
} // namespace

TWallpaperForm::TWallpaperForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_ui(std::make_unique<Ui::TWallpaperForm>())
{
    m_ui->setupUi(this);
    // It takes no keys: the windows over it do, and none is given it when they close.
    setAttribute(Qt::WA_ShowWithoutActivating);
    const QColor panel = QColor(QLatin1String(kPanelColour));
    lovir::SetColors(this, Qt::white, QColor(0x80, 0x80, 0x80));
    // The top strip paints itself whole (eventFilter).
    lovir::SetColors(m_ui->Panel2, Qt::white, panel);
    // The analogue clock paints itself on the strip.
    auto* face = new AnalogFace(m_ui->AnalogClock);
    face->setGeometry(0, 0, 20, 20);
    m_ui->Panel1->installEventFilter(this);
    m_ui->Image1->installEventFilter(this);
    m_ui->Panel1->setAttribute(Qt::WA_OpaquePaintEvent);
    m_ui->Image1->setAttribute(Qt::WA_OpaquePaintEvent);
    applyScale();
    m_clockTimer = new QTimer(this);
    m_clockTimer->setInterval(1000);
    connect(m_clockTimer, &QTimer::timeout, this, [this] { tickClocks(); });
    m_clockTimer->start();
    tickClocks();
    if (QScreen* s = QGuiApplication::primaryScreen()) setGeometry(s->geometry());
    // Styled and laid out where it is built (while the database attaches): its showing then
    // only maps it.
    ensurePolished();
    if (layout()) layout()->activate();
    // Its backdrop drawn here too, at the size the layout gave it: the gradient and the caption's
    // font lookup, layout and rasterisation would otherwise come at the first paint, after the
    // database has attached.
    renderBackdrop();
}

TWallpaperForm::~TWallpaperForm() = default;

void TWallpaperForm::tickClocks()
{
    m_ui->SessionClock->setText(lovir::Clock::now().time().toString(QStringLiteral("hh:mm:ss")));
    m_ui->AnalogClock->update();
    for (QWidget* w : m_ui->AnalogClock->findChildren<QWidget*>()) w->update();
}

void TWallpaperForm::applyScale()
{
    // Laid out for a screen 800 wide; a wider screen gets proportionally larger strips and text.
    const QScreen* s = QGuiApplication::primaryScreen();
    const double scale = s ? std::max(1.0, s->geometry().width() / 800.0) : 1.0;
    m_ui->Panel1->setFixedHeight(int(20 * scale));
    m_ui->Panel2->setFixedHeight(int(22 * scale));
    QFont build = m_ui->BuildLabel->font();
    build.setPixelSize(int(12 * scale));
    m_ui->BuildLabel->setFont(build);
    QFont clock = m_ui->SessionClock->font();
    clock.setPixelSize(int(19 * scale));
    m_ui->SessionClock->setFont(clock);
    const int face = int(20 * scale);
    m_ui->AnalogClock->setFixedSize(face, face);
    for (QWidget* w : m_ui->AnalogClock->findChildren<QWidget*>()) w->setGeometry(0, 0, face, face);
}

void TWallpaperForm::renderBackdrop()
{
    QWidget* backdrop = m_ui->Image1;
    const qreal dpr = backdrop->devicePixelRatioF();
    const QSize size = backdrop->size() * dpr;
    if (m_backdrop.size() == size && m_backdrop.devicePixelRatio() == dpr) return;
    if (size.isEmpty()) {
        m_backdrop = QImage();
        return;
    }
    // Opaque, as the window's own surface: the paint is then a plain copy of rows.
    m_backdrop = QImage(size, QImage::Format_RGB32);
    m_backdrop.setDevicePixelRatio(dpr);
    const QRect r = backdrop->rect();
    QPainter p(&m_backdrop);
    QLinearGradient g(0, 0, 0, r.height());
    g.setColorAt(0, QColor(0x90, 0x90, 0x90));
    g.setColorAt(1, QColor(0x60, 0x60, 0x60));
    p.fillRect(r, g);
    p.setPen(kCaptionPen);
    p.setFont(CaptionFont());
    p.drawText(r, Qt::AlignCenter, kCaption);
}

bool TWallpaperForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_ui->Panel1 && e->type() == QEvent::Paint) {
        // Three thin white lines at each end of the top strip.
        QPainter p(m_ui->Panel1);
        p.fillRect(m_ui->Panel1->rect(), QColor(QLatin1String(kPanelColour)));
        p.setPen(QPen(Qt::white, 1));
        const int w = m_ui->Panel1->width(), h = m_ui->Panel1->height();
        const int len = std::min(120, w / 4);
        for (int i = 1; i <= 3; ++i) {
            const int y = h * i / 4;
            p.drawLine(0, y, len, y);
            p.drawLine(w - len, y, w, y);
        }
        return true;
    }
    if (watched == m_ui->Image1 && e->type() == QEvent::Paint) {
        // Drawn at the size it is shown: drawn for 800 by 600 and shown scaled, it cost a smooth
        // scaling of the whole screen at every start.
        renderBackdrop();
        QPainter p(m_ui->Image1);
        p.drawImage(QPoint(0, 0), m_backdrop);
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

bool TWallpaperForm::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate && !m_activated) {
        // Let the window finish showing before the working day starts.
        QTimer::singleShot(0, this, [this] { startWorkday(); });
    }
    return QWidget::event(e);
}

void TWallpaperForm::startWorkday()
{
    if (m_activated) return;
    m_activated = true;
    FormActivate();
}

void TWallpaperForm::FormActivate()
{
    try {
        m_ui->BuildLabel->setText(QStringLiteral("Построение: ") + ProgramVersion);
        if (m_start) {
            m_start->show();
            m_start->LoadModules();
            m_start->hide();
            lovir::RunModal(m_start);
        }
    } catch (const EAbort&) {
    } catch (...) {
        ShowError(ErrorMsg("TWallpaperForm.FormActivate", "2F6B8C20"));
    }
    close();
    emit workdayFinished();
}
