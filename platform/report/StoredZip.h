#pragma once
// A zip container with stored (uncompressed) entries: what the OpenDocument files are packed in.
// The first entry of an OpenDocument file must be "mimetype" stored as it is, so no compression
// is needed anywhere and the writer stays small.
#include <QByteArray>
#include <QString>
#include <vector>

namespace lovir::report {

class StoredZip {
public:
    void add(const QString& name, const QByteArray& data);
    QByteArray finish() const;   // the whole archive

private:
    struct Entry { QByteArray name; QByteArray data; quint32 crc; };
    std::vector<Entry> m_entries;
};

} // namespace lovir::report
