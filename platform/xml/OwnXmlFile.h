#pragma once
// Reading and writing a file the program writes back (Instance.xml, PaymentModes.xml).
#include "platform/xml/XmlDocument.h"

namespace lovir {

// Reads path (system path or real path). A file that is there but cannot be read, is not XML or
// is not a rootName document is set aside and said (platform/sys/DamagedFile.h); the document
// is left empty then.
enum class OwnFileRead { Read, Missing, Damaged };
OwnFileRead LoadOwnXmlFile(XmlDocument& doc, const QString& path, const QString& rootName);

// XmlDocument::saveFile for such a file, whose callers say only that their save failed: which
// file could not be written and why is said once (platform/sys/DamagedFile.h).
void SaveOwnXmlFile(const XmlDocument& doc, const QString& path);

} // namespace lovir
