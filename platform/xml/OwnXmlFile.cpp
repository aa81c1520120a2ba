#include "platform/xml/OwnXmlFile.h"

#include "platform/sys/Paths.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <exception>
#include <future>
#include <memory>
#include <optional>

namespace lovir {

namespace {
std::optional<QByteArray> bytesOf(const QString& real)
{
    QFile f(real);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray b = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return b;
}

struct Prefetched {
    // The bytes the document was parsed from; none when the file changed while it was read.
    std::optional<QByteArray> bytes;
    XmlDocument doc;
    std::exception_ptr error;
};

struct Prefetches {
    QMutex lock;
    QHash<QString, std::shared_ptr<std::future<Prefetched>>> byPath;
};

Prefetches& prefetches()
{
    static Prefetches p;
    return p;
}

Prefetched readAhead(const QString& real)
{
    Prefetched r;
    const std::optional<QByteArray> before = bytesOf(real);
    if (!before) return r;
    try {
        r.doc.loadFile(real);
    } catch (...) {
        r.error = std::current_exception();
    }
    if (bytesOf(real) == before) r.bytes = before;
    return r;
}
} // namespace

void PrefetchOwnXmlFiles(const QStringList& paths)
{
    Prefetches& p = prefetches();
    for (const QString& path : paths) {
        // Resolved here: the program folder is read on this thread only.
        const QString real = ResolvePath(path);
        auto f = std::make_shared<std::future<Prefetched>>(std::async(std::launch::async, readAhead, real));
        QMutexLocker l(&p.lock);
        p.byPath.insert(real, f);
    }
}

bool TakePrefetchedOwnXmlFile(const QString& real, XmlDocument& doc)
{
    std::shared_ptr<std::future<Prefetched>> f;
    {
        Prefetches& p = prefetches();
        QMutexLocker l(&p.lock);
        f = p.byPath.take(real);
    }
    if (!f) return false;
    Prefetched r = f->get();
    // Whatever changed the file since, its bytes now are what counts; reading them costs little
    // beside the parse.
    if (!r.bytes || bytesOf(real) != r.bytes) return false;
    if (r.error) std::rethrow_exception(r.error);
    doc = std::move(r.doc);
    return true;
}

} // namespace lovir
