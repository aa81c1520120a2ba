/*
 * Shows the workplace's interface colours as clickable samples and keeps them in the Colors
 * section of the local settings file. One key table ties everything together: each key is at once
 * a sample's object name in the form and its entry name in the file. Load fills the samples from
 * the file and applies the write right. A click then changes only the sample, and Store writes
 * them all back, whereas the restore button writes its own values without waiting for Store.
 */
#include "core/ColorSetupFrm.h"

#include "ui_ColorSetupFrm.h"

#include "core/ColorBtn.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

quint32 ContrastTextColor(quint32 Ref)
{
    // Adding the three bytes makes their order irrelevant: 0xAD441D gives 173 + 68 + 29 = 270, so
    // white text, while 0x8CBD1A gives 355, so black.
    const quint32 sum = (Ref & 0xFF) + ((Ref >> 8) & 0xFF) + ((Ref >> 16) & 0xFF);
    return sum <= 300 ? 0xFFFFFF : 0;
}

TColorSwatch::TColorSwatch(QWidget* Parent) : QLabel(Parent)
{
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Without this the label would not paint the Window colour that SetRef puts in its palette.
    setAutoFillBackground(true);
    // A QLabel takes no focus by default, and keyPressEvent needs it.
    setFocusPolicy(Qt::StrongFocus);
}

// Changes the background only; callers follow it with SetTextFor to keep the caption readable.
void TColorSwatch::SetRef(quint32 Ref)
{
    FRef = Ref;
    QPalette p = palette();
    p.setColor(QPalette::Window, lovir::ColorFromRef(Ref));
    setPalette(p);
}

void TColorSwatch::SetTextFor(quint32 Ref)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, lovir::ColorFromRef(ContrastTextColor(Ref)));
    setPalette(p);
}

void TColorSwatch::mouseReleaseEvent(QMouseEvent* E)
{
    QLabel::mouseReleaseEvent(E);
    // Releasing the button outside the sample cancels the click.
    if (Clickable && E->button() == Qt::LeftButton && rect().contains(E->position().toPoint()))
        emit clicked();
}

void TColorSwatch::keyPressEvent(QKeyEvent* E)
{
    const bool press = lovir::IsPlainEnter(E) || (E->key() == Qt::Key_Space && !E->modifiers());
    if (!press) {
        QLabel::keyPressEvent(E);
        return;
    }
    // The key is consumed even when Clickable is false, so it does not travel on to the parent.
    E->accept();
    if (Clickable) emit clicked();
}

void TColorSwatch::paintEvent(QPaintEvent* E)
{
    QLabel::paintEvent(E);
    if (!hasFocus()) return;
    // The sample the keys are on: a frame in the selection colour, as on the colour buttons.
    QPainter p(this);
    const int w = TColorBtn::FocusFrameWidth;
    p.setPen(QPen(palette().color(QPalette::Highlight), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // A pen is centred on its path, so insetting by half its width (1 for a width of 2) keeps the
    // whole frame inside the widget.
    p.drawRect(QRectF(rect()).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
}

// Default stands in for an entry absent from the file, Restore is what the restore button writes;
// they differ only for BackFontColor.
const QVector<TColorSetupFrame::TKey>& TColorSetupFrame::Keys()
{
    static const QVector<TKey> keys = {
        {"PanelColor", 0xC0C0C0, 0xC0C0C0},
        {"ActivPanelColor", 0x8CBD1A, 0x8CBD1A},
        {"SelectHosePanelColor", 0x00FF80, 0x00FF80},
        {"IndikForeColor", 0xFF8000, 0xFF8000},
        {"IndikBackColor", 0xBAB6AB, 0xBAB6AB},
        {"BackTankGaugeColor", 0x9A9A9A, 0x9A9A9A},
        {"WaterTankGaugeColor", 0xAD441D, 0xAD441D},
        {"DRTankGaugeColor", 0x0207C8, 0x0207C8},
        {"FontColor", 0, 0},
        {"BackFontColor", 0xC4EAC4, 0xD3EFDE},
        {"HighlightTankColor", 0x04FBF4, 0x04FBF4},
    };
    return keys;
}

TColorSetupFrame::TColorSetupFrame(QWidget* Parent)
    : TSettingPageFrame(Parent), ui(std::make_unique<Ui::TColorSetupFrame>())
{
    ui->setupUi(this);
    for (const TKey& k : Keys()) {
        // The form must hold a TColorSwatch named after each key. Appending in table order lets
        // ReadSwatches pair FSwatches[i] with Keys()[i].
        auto* s = findChild<TColorSwatch*>(QString::fromLatin1(k.Key));
        Q_ASSERT(s);
        connect(s, &TColorSwatch::clicked, this, [this, s] { SwatchClick(s); });
        FSwatches << s;
    }
    Restore_btn = ui->Restore_btn;
    connect(Restore_btn, &QPushButton::clicked, this, &TColorSetupFrame::RestoreClick);
}

// Defined here, where the Ui class is complete, as unique_ptr needs to delete it.
TColorSetupFrame::~TColorSetupFrame() = default;

// Returns null for an unknown key; the comparison is case-sensitive.
TColorSwatch* TColorSetupFrame::Swatch(const QString& Key) const
{
    for (TColorSwatch* s : FSwatches)
        if (s->Key() == Key) return s;
    return nullptr;
}

void TColorSetupFrame::ReadSwatches()
{
    lovir::IniFile ini(LocalSettingIni());
    for (int i = 0; i < FSwatches.size(); ++i) {
        const quint32 ref = quint32(ini.readInteger(QStringLiteral("Colors"), FSwatches[i]->Key(), int(Keys()[i].Default)));
        FSwatches[i]->SetRef(ref);
        FSwatches[i]->SetTextFor(ref);
    }
}

bool TColorSetupFrame::Load()
{
    ReadSwatches();
    // Without the write right the colours are still shown, but samples emit no clicks and
    // restoring is disabled.
    const bool write = GetLawMask(QString::fromLatin1(ColorSetupPluginGUID)) & LawWrite;
    for (TColorSwatch* s : FSwatches) s->Clickable = write;
    Restore_btn->setEnabled(write);
    return true;
}

void TColorSetupFrame::Store()
{
    lovir::IniFile ini(LocalSettingIni());
    for (TColorSwatch* s : FSwatches) ini.writeInteger(QStringLiteral("Colors"), s->Key(), int(s->Ref()));
}

void TColorSetupFrame::SwatchClick(TColorSwatch* S)
{
    try {
        const QColor chosen = lovir::ChooseColor(lovir::ColorFromRef(S->Ref()));
        // An invalid colour means nothing was chosen, and the sample keeps its value.
        if (chosen.isValid()) S->SetRef(lovir::ColorToRef(chosen));
        S->SetTextFor(S->Ref());
    } catch (...) {
        ShowError(ErrorMsg("TColorSetupFrame.ColorLabelClick", "5A7E0101"));
    }
}

void TColorSetupFrame::RestoreClick()
{
    try {
        lovir::IniFile ini(LocalSettingIni());
        for (const TKey& k : Keys())
            ini.writeInteger(QStringLiteral("Colors"), QString::fromLatin1(k.Key), int(k.Restore));
        // Reloads every sample, so picks not yet stored are dropped.
        ReadSwatches();
    } catch (...) {
        ShowError(ErrorMsg("TColorSetupFrame.RestoreBtnClick", "5A7E0102"));
    }
}

void RegisterColorSetupPlugin()
{
    // Being static, it is usable in both lambdas without a capture.
    static const QString id = QString::fromLatin1(ColorSetupPluginGUID);
    RegisterPlugin(PluginIndexByID(id),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TSettingPagePlugin>(std::move(m), f,
                ModuleInfo(QStringLiteral("Setting colors frame plugin"), id),
                [] { return new TColorSetupFrame; }, "TColorSetupFrame");
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("Setting colors frame plugin"), id); });
}
