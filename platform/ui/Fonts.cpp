#include "platform/ui/Fonts.h"

#include <QFile>
#include <fontconfig/fontconfig.h>

namespace lovir {

bool LoadFontMap(const QString& fontconfigFile)
{
    if (!QFile::exists(fontconfigFile)) return false;
    // A configuration of our own, built whole before it replaces the current one: rules that
    // reject fonts only work while the font folders are scanned.
    FcConfig* config = FcInitLoadConfig();
    if (!config) return false;
    const QByteArray path = QFile::encodeName(fontconfigFile);
    bool ok = FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.constData()), FcTrue)
              && FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    FcConfigDestroy(config);   // the current configuration holds its own reference
    return ok;
}

} // namespace lovir
