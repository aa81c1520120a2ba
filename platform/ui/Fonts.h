#pragma once
// The windows were laid out for a desktop's Arial, Courier New, Tahoma and MS Sans Serif. A
// fontconfig file beside the program maps those names onto faces of the same metrics, so that
// captions fit as designed instead of falling back to a wider face.
#include <QString>

namespace lovir {

// Adds the rules and font folders of a fontconfig file to the system's configuration and makes
// the result current. Call it before the first window: Qt reads the list of fonts once. False
// when the file cannot be read or fontconfig refuses it (the system's configuration then stays).
bool LoadFontMap(const QString& fontconfigFile);

} // namespace lovir
