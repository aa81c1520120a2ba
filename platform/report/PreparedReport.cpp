/*
 * Holds a finished report as pages of placed objects, turns pages into plain text and stores the
 * whole in a binary stream. Objects refer to their style by its index in the shared styles list,
 * so styles must not be reordered or removed while pages use them. save() and load() have to name
 * the same fields in the same order and widths.
 */
#include "PreparedReport.h"

#include "ReportError.h"

#include <QBuffer>
#include <QDataStream>
#include <algorithm>

namespace lovir::report {

namespace {
constexpr quint32 Magic = 0x4C565250;   // "LVRP"
// load() accepts exactly this number, so it has to change whenever the stream layout does.
constexpr quint16 Version = 1;
}

// Returns the index of an equal style if there is one, so each distinct style added here is stored
// once. New ones go to the end, which keeps the indexes already handed out valid.
int PreparedReport::addStyle(const ObjectStyle& s)
{
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i] == s) return int(i);
    styles.push_back(s);
    return int(styles.size() - 1);
}

void PreparedReport::clear()
{
    name.clear();
    styles.clear();
    pages.clear();
}

// Sorts by top edge, cuts the sequence into rows, then sorts each row by left edge. The results
// point into page.objects and hold only while that page lives and its objects are not changed.
std::vector<std::vector<const PreparedObject*>> pageRows(const PreparedPage& page)
{
    std::vector<const PreparedObject*> objs;
    objs.reserve(page.objects.size());
    for (const auto& o : page.objects) objs.push_back(&o);
    std::stable_sort(objs.begin(), objs.end(), [](const PreparedObject* a, const PreparedObject* b) {
        return a->rect.top() < b->rect.top();
    });
    std::vector<std::vector<const PreparedObject*>> rows;
    double rowTop = -1e9;
    for (const PreparedObject* o : objs) {
        // The distance is measured from the first object of the row, not from the previous one, so
        // small steps cannot chain into one long row. Tops of 10.0, 10.6 and 11.0 share a row;
        // 11.2 starts the next.
        if (rows.empty() || o->rect.top() - rowTop > 1.0) {
            rows.emplace_back();
            rowTop = o->rect.top();
        }
        rows.back().push_back(o);
    }
    for (auto& r : rows)
        std::stable_sort(r.begin(), r.end(), [](const PreparedObject* a, const PreparedObject* b) {
            return a->rect.left() < b->rect.left();
        });
    return rows;
}

QString PreparedReport::pageText(int page) const
{
    QStringList lines;
    for (const auto& row : pageRows(pages.at(size_t(page)))) {
        QStringList cells;
        for (const PreparedObject* o : row)
            if (!o->text.isEmpty()) cells << QString(o->text).replace(QLatin1Char('\n'), QLatin1Char(' '));
        lines << cells.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList PreparedReport::pageTexts() const
{
    QStringList out;
    for (size_t i = 0; i < pages.size(); ++i) out << pageText(int(i));
    return out;
}

void PreparedReport::save(QIODevice& out) const
{
    QDataStream s(&out);
    // Fixes the encoding of Qt types, so the data does not depend on the Qt release; load() must
    // set the same value.
    s.setVersion(QDataStream::Qt_6_0);
    s << Magic << Version << name << quint32(styles.size());
    for (const auto& st : styles)
        s << st.fontFamily << st.fontSize << st.bold << st.italic << st.underline << qint32(st.alignment) << st.wordWrap
          << qint32(st.frame) << st.frameWidth << quint32(st.textColor) << quint32(st.fillColor);
    s << quint32(pages.size());
    for (const auto& p : pages) {
        s << p.size << quint32(p.objects.size());
        for (const auto& o : p.objects) s << o.rect << o.text << qint32(o.style);
    }
    // One check at the end is enough, because the stream keeps its first error.
    if (s.status() != QDataStream::Ok) throw ReportError(QStringLiteral("не удалось записать подготовленный отчет"));
}

QByteArray PreparedReport::toByteArray() const
{
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    save(buf);
    return data;
}

PreparedReport PreparedReport::load(QIODevice& in)
{
    QDataStream s(&in);
    s.setVersion(QDataStream::Qt_6_0);
    const auto bad = [] { return ReportError(QStringLiteral("поток не содержит подготовленного отчета или поврежден")); };
    quint32 magic = 0;
    quint16 version = 0;
    s >> magic >> version;
    // A stream that is too short leaves zeros here, so it fails this test as well.
    if (magic != Magic || version != Version) throw bad();
    PreparedReport r;
    quint32 nStyles = 0;
    s >> r.name >> nStyles;
    // The count is checked before the loop, so a corrupt value cannot drive it for billions of
    // rounds.
    if (s.status() != QDataStream::Ok || nStyles > 1000000) throw bad();
    for (quint32 i = 0; i < nStyles; ++i) {
        ObjectStyle st;
        qint32 align = 0, frame = 0;
        quint32 tc = 0, fc = 0;
        s >> st.fontFamily >> st.fontSize >> st.bold >> st.italic >> st.underline >> align >> st.wordWrap >> frame
            >> st.frameWidth >> tc >> fc;
        st.alignment = align;
        st.frame = frame;
        st.textColor = tc;
        st.fillColor = fc;
        r.styles.push_back(st);
    }
    quint32 nPages = 0;
    s >> nPages;
    // This status check also covers the styles read above, which are not checked one by one.
    if (s.status() != QDataStream::Ok || nPages > 10000000) throw bad();
    for (quint32 i = 0; i < nPages; ++i) {
        PreparedPage p;
        quint32 nObj = 0;
        s >> p.size >> nObj;
        if (s.status() != QDataStream::Ok || nObj > 10000000) throw bad();
        // Allocates all objects at once, which is why the limit on nObj has to be tested first.
        p.objects.resize(nObj);
        for (auto& o : p.objects) {
            qint32 st = 0;
            s >> o.rect >> o.text >> st;
            // With three styles only 0 to 2 pass; with none, any object is refused.
            if (st < 0 || quint32(st) >= nStyles) throw bad();
            o.style = st;
        }
        // A read past the end gives style 0, which can pass the test above, so a cut-off page is
        // caught here.
        if (s.status() != QDataStream::Ok) throw bad();
        r.pages.push_back(std::move(p));
    }
    return r;
}

PreparedReport PreparedReport::fromByteArray(const QByteArray& data)
{
    // QBuffer wants a pointer to a non-const array, hence the local copy.
    QByteArray copy = data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    return load(buf);
}

} // namespace lovir::report
