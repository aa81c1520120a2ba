#pragma once
// Reading and writing a file the program writes back (Instance.xml, PaymentModes.xml).
#include "platform/xml/XmlDocument.h"

#include <QStringList>

namespace lovir {

// Reads path (system path or real path). A file that is there but cannot be read, is not XML or
// is not a rootName document is set aside and said (platform/sys/DamagedFile.h); the document
// is left empty then.
enum class OwnFileRead { Read, Missing, Damaged };
OwnFileRead LoadOwnXmlFile(XmlDocument& doc, const QString& path, const QString& rootName);

// Starts reading and parsing these files (system paths) on a thread of their own, so that the
// start does it while the database attaches. The next LoadOwnXmlFile of each takes the document
// (or the parse's failure, set aside and said as ever) when the file still holds the bytes
// parsed, and reads it itself otherwise.
void PrefetchOwnXmlFiles(const QStringList& paths);

// For LoadOwnXmlFile: true when real (a real path) was prefetched and still holds the bytes
// parsed; doc then holds it, or the parse's exception is thrown. A prefetch is taken once.
bool TakePrefetchedOwnXmlFile(const QString& real, XmlDocument& doc);

// XmlDocument::saveFile for such a file, whose callers say only that their save failed: which
// file could not be written and why is said once (platform/sys/DamagedFile.h).
void SaveOwnXmlFile(const XmlDocument& doc, const QString& path);

} // namespace lovir
