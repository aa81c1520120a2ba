// An ini file read, every value asked for in each form, one value written and the file read again.
#include "FuzzSupport.h"
#include "platform/ini/IniFile.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    fuzz::AsFile(data, size, "ini\\Setting.ini");
    lovir::IniFile ini(QStringLiteral("ini\\Setting.ini"));   // by its system path, as the program reads it
    const QStringList sections = ini.sections();
    for (const QString& s : sections)
        for (const QString& k : ini.keys(s)) {
            ini.readString(s, k);
            ini.readInteger(s, k);
            ini.readBool(s, k);
            ini.readFloat(s, k);
        }
    try {
        ini.writeString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("Значение"));
    } catch (const std::runtime_error&) {
        return 0;
    }
    lovir::IniFile again(QStringLiteral("ini\\Setting.ini"));
    again.readString(QStringLiteral("Fuzz"), QStringLiteral("Key"));
    return 0;
}
