/*
 * Wraps one menu bar's style so that Alt moves the keys to the bar and a selected entry is painted
 * as pressed; the rest goes to the base style.
 */
#include "platform/ui/MenuBarKeys.h"

#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace lovir {

namespace {

class MenuBarChoiceShown : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && (item->state & State_Selected)) {
            // The option is const, so the pressed look is set on a copy, for this painting only.
            QStyleOptionMenuItem chosen = *item;
            chosen.state |= State_Sunken;
            QProxyStyle::drawControl(element, &chosen, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

} // namespace

void MenuBarByKeys(QMenuBar* bar)
{
    auto* style = new MenuBarChoiceShown;
    // setStyle takes no ownership; as the bar's child the style is deleted with it.
    style->setParent(bar);
    bar->setStyle(style);
}

} // namespace lovir
