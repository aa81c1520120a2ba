/*
 * Walks the scanned folders to collect source files and the folders that hold a CMakeLists.txt,
 * then reads the sources line by line, resolves each #include to files in the tree and compares
 * the layer numbers of the two top folders. The walk has to end before the reading starts, because
 * a bare name may lie in a library folder found late. An include is a violation when none of the
 * files it may mean is allowed; a name found nowhere in the tree is counted and passed over.
 */
#include "tests/layers/IncludeOrder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace lovir::test {

namespace {

// Folders sharing a number are closed to each other, as a target must be strictly lower. Tests and
// bench stand here as targets although they are not scanned.
const QHash<QString, int>& Layers()
{
    static const QHash<QString, int> layers = {
        {QStringLiteral("platform"), 0}, {QStringLiteral("core"), 1},      {QStringLiteral("devices"), 2},
        {QStringLiteral("forecourt"), 3}, {QStringLiteral("payments"), 3}, {QStringLiteral("shifts"), 3},
        {QStringLiteral("backoffice"), 3}, {QStringLiteral("app"), 4},
        // no program folder may include the tests or the benches
        {QStringLiteral("tests"), 100},  {QStringLiteral("bench"), 100},
    };
    return layers;
}

const QStringList& ScannedFolders()
{
    static const QStringList folders = {QStringLiteral("platform"), QStringLiteral("core"), QStringLiteral("devices"),
                                        QStringLiteral("forecourt"), QStringLiteral("payments"), QStringLiteral("shifts"),
                                        QStringLiteral("backoffice"), QStringLiteral("app")};
    return folders;
}

QString TopFolder(const QString& rel) { return rel.section(QLatin1Char('/'), 0, 0); }

// Every scanned folder must have a number in Layers(). Devices (2) to core (1) passes, devices to
// forecourt (3) fails, and so does payments to forecourt, 3 against 3.
bool Allowed(const QString& from, const QString& to)
{
    if (from == to) return true;
    return Layers().value(to, -1) < Layers().value(from);
}

} // namespace

IncludeCheck CheckIncludeOrder(const QString& rootPath)
{
    IncludeCheck result;
    const QDir root(rootPath);
    QStringList files;
    // Every unit library puts its own folder on the include path, so a bare name may reach
    // into another library's folder: those folders are searched like the compiler does.
    QStringList libraryDirs;
    for (const QString& folder : ScannedFolders()) {
        if (!root.exists(folder)) continue;
        QDirIterator it(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo fi(it.next());
            if (fi.fileName() == QLatin1String("CMakeLists.txt")) libraryDirs << fi.absolutePath();
            static const QStringList sources = {"h", "hpp", "cpp", "cc", "cxx", "c"};
            if (sources.contains(fi.suffix())) files << fi.absoluteFilePath();
        }
    }
    // Keeps the order of the report independent of the order the file system lists folders in.
    files.sort();

    // Anchored at the line's start, so an include behind // does not match, while blanks around
    // the # do.
    static const QRegularExpression includeLine(QStringLiteral(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])"));
    for (const QString& file : files) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString rel = root.relativeFilePath(file);
        const QString from = TopFolder(rel);
        int lineNo = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            ++lineNo;
            const auto m = includeLine.match(line);
            if (!m.hasMatch()) continue;
            // Counted before the name is resolved, so a caller can tell a clean tree from one
            // where nothing was read.
            ++result.includesRead;
            const QString name = m.captured(2);
            QStringList candidates;
            const QString besides = QFileInfo(file).absolutePath() + QLatin1Char('/') + name;
            // The quoted form looks beside the including file first; the form in angle brackets
            // skips that step.
            if (m.captured(1) == QLatin1String("\"") && QFileInfo(besides).isFile()) {
                candidates << besides;
            } else if (QFileInfo(root.filePath(name)).isFile()) {
                candidates << root.filePath(name);
            } else {
                for (const QString& dir : std::as_const(libraryDirs))
                    if (QFileInfo(dir + QLatin1Char('/') + name).isFile()) candidates << dir + QLatin1Char('/') + name;
            }
            // Neither generated headers (ui_*.h) nor the system's live in the tree.
            if (candidates.isEmpty()) continue;
            QString target;
            bool allowed = false;
            for (const QString& c : std::as_const(candidates)) {
                const QString t = QDir::cleanPath(root.relativeFilePath(c));
                const QString to = TopFolder(t);
                // One allowed candidate clears the include, and a top folder without a layer is
                // not judged.
                if (!Layers().contains(to) || Allowed(from, to)) allowed = true;
                if (target.isEmpty()) target = t;
            }
            if (allowed) continue;
            result.violations << QStringLiteral("%1:%2: #include %3%4%5 -> %6 (%7 may not include %8)")
                                     .arg(rel)
                                     .arg(lineNo)
                                     .arg(m.captured(1), name, m.captured(1) == QLatin1String("<") ? QStringLiteral(">") : QStringLiteral("\""),
                                          target, from, TopFolder(target));
        }
    }
    return result;
}

} // namespace lovir::test
