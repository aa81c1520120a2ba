#pragma once
// A settings file read as the program restores it: "Instance" elements, their attributes and
// "Options" text; then the whole tree, written and read back.
#include "FuzzSupport.h"
#include "platform/xml/XmlDocument.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void WalkAll(const lovir::XmlElement& e, int depth)
{
    if (depth > 200) return;
    for (const QString& a : e.attributeNames()) e.attribute(a);
    e.childNodeCount();
    for (lovir::XmlElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) WalkAll(c, depth + 1);
}

inline int RestoreLike(const uint8_t* data, size_t size, const char* fileName)
{
    EnsureApp();
    AsFile(data, size, fileName);
    lovir::XmlDocument doc;
    try {
        doc.loadFile(QString::fromLatin1(fileName));   // by its system path, as the program reads it
    } catch (const lovir::XmlError&) {
        return 0;
    }
    for (lovir::XmlElement e = doc.root().firstChildElement(QStringLiteral("Instance")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Instance"))) {
        e.attribute(QStringLiteral("Name"));
        e.attribute(QStringLiteral("InstanceID"));
        e.attribute(QStringLiteral("DriverID"));
        e.attribute(QStringLiteral("PMID"));
        lovir::XmlDocument::child(e, QStringLiteral("Options")).text();
    }
    WalkAll(doc.root(), 0);
    // What the program saves back must load again.
    QByteArray saved;
    try {
        saved = doc.toBytes();
    } catch (const lovir::XmlError&) {
        return 0;   // a name the declared code page cannot hold (a byte it leaves undefined): refused, not spoilt
    }
    lovir::XmlDocument again;
    try {
        again.loadBytes(saved);
    } catch (const lovir::XmlError& e) {
        std::fprintf(stderr, "saved document does not load again: %s\nsaved (base64): %s\n", e.what(),
                     saved.toBase64().constData());
        std::abort();
    }
    return 0;
}

} // namespace fuzz
