// A "content" file of the document import as the import window reads it before any statement:
// the file's bytes strictly in their encoding, then every documents section listed.
#include "FuzzSupport.h"
#include "backoffice/Exchange/ImportDocLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::EnsureApp();
    lovir::XmlDocument doc;
    try {
        doc.loadBytes(fuzz::Bytes(data, size), true);
    } catch (const lovir::XmlError&) {
        return 0;
    }
    const lovir::XmlElement docs = lovir::XmlDocument::child(doc.root(), QStringLiteral("documents"));
    for (lovir::XmlElement s = docs.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
        TImportDocLoader::Caption(s.tagName());
        QStringList unreadable;
        const auto records = TImportDocLoader::ReadDocuments(s, &unreadable);
        for (const auto& r : records)
            if (r.DocDate.isValid()) TImportDocLoader::DateText(r.DocDate);
    }
    const lovir::XmlElement objects = lovir::XmlDocument::child(doc.root(), QStringLiteral("objects"));
    for (lovir::XmlElement s = objects.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
        int n = 0;
        for (lovir::XmlElement r = s.firstChildElement(); !r.isNull(); r = r.nextSiblingElement()) {
            TImportDocLoader::RowPlace(r, s, ++n);
            ImportValueText(r.text());
        }
    }
    return 0;
}
