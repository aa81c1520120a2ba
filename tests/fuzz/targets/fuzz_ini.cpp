// An ini file read, every value asked for in each form, one value written and the file read
// again: the program rewrites the whole file on each write, so every value it held must come
// back as it was.
#include "FuzzSupport.h"
#include "platform/ini/IniFile.h"

#include <cstdio>
#include <cstdlib>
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
    const lovir::IniFile again(QStringLiteral("ini\\Setting.ini"));
    for (const QString& s : ini.sections())
        for (const QString& k : ini.keys(s))
            if (again.readString(s, k, QStringLiteral("\x01missing")) != ini.readString(s, k)) {
                std::fprintf(stderr, "[%s] %s does not read back: \"%s\" became \"%s\"\n", qPrintable(s), qPrintable(k),
                             qPrintable(ini.readString(s, k)), qPrintable(again.readString(s, k, QStringLiteral("(missing)"))));
                std::abort();
            }
    return 0;
}
