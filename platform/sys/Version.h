#pragma once
// The program file's version fields, compiled in by the build (the version resource).
#include <QString>

namespace lovir {

struct FileVersion {
    int major = 0, minor = 0, release = 0, build = 0;
};

FileVersion ProgramFileVersion();
// The resource's "FileVersion" string ("%d.%d.%d.%d").
QString ProgramFileVersionString();
// A named string of the version block, e.g. "MainBaseVersion"; empty when there is none.
QString VersionValue(const QString& name);
// Tests: replace a named value (e.g. "MainBaseVersion") for the rest of the process; an empty
// value restores the built-in one.
void OverrideVersionValue(const QString& name, const QString& value);

} // namespace lovir
