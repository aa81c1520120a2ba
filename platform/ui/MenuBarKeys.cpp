#include "platform/ui/MenuBarKeys.h"

#include <QMenuBar>
#include <QProxyStyle>

namespace lovir {

namespace {

class AltReachesBar : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

void ReachByAlt(QMenuBar* bar)
{
    auto* style = new AltReachesBar;
    style->setParent(bar);
    bar->setStyle(style);
}

} // namespace lovir
