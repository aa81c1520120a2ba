#pragma once
// The program folder and the one resolver of the system's backslash paths.
//
// The program folder is the folder named by LOVIRAZS_HOME when set, else the executable's folder.
// Paths are written in the system with backslashes and mixed case ("Ini\autologin.ini",
// "ini\LocalSetting.ini"); ResolvePath turns them into real paths, matching each component
// case-insensitively against what exists, so both spellings reach the same file.
#include <QString>

namespace lovir {

QString ProgramDir();                 // absolute, no trailing separator
void SetProgramDir(const QString& dir); // tests: overrides LOVIRAZS_HOME and the executable's folder
QString ProgramFilePath();            // the executable itself

// A path relative to the program folder (or absolute), '\' or '/' separated, any case.
// Components that do not exist keep their spelling (so a file can be created there).
QString ResolvePath(const QString& systemPath);
QString ResolvePath(const QString& baseDir, const QString& systemPath);
// The same for a name read from a file or the settings, which must stay inside baseDir: empty
// when it is absolute or climbs out through "..".
QString ResolvePathInside(const QString& baseDir, const QString& systemPath);
// The inverse, for paths the program stores: one inside the program folder relative to it, in
// the system's spelling ("Data\LovirAZS.fdb"), so that a copy of the folder finds its own file;
// any other path as it is.
QString ProgramRelativePath(const QString& path);

} // namespace lovir
