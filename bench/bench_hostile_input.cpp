// Input from outside at its worst for its size: an office reply, a report template and an
// import file whose one element carries hundreds of thousands of attributes (refused), and the
// worst that is still read (elements at the attribute limit), each beside a floor that reads an
// ordinary document of the same size the same way. Every ratio must stay small: the reader's
// check of repeated attributes made a 2.3 MB reply cost minutes.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "platform/report/ReportTemplate.h"
#include "platform/ui/Application.h"
#include "platform/xml/XmlDocument.h"
#include "shifts/OfficePacketUnit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype Size = 2300000;   // unpacked, as the reply that held the sender

const QByteArray Head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// Elements of one shape repeated up to the size, inside a root.
QByteArray Filled(const QByteArray& root, const std::function<QByteArray(int)>& element)
{
    QByteArray b = Head + "<" + root + ">";
    b.reserve(Size + 4096);
    for (int i = 0; b.size() < Size; ++i) b += element(i);
    return b + "</" + root + ">";
}

QByteArray Attributes(int from, int count)
{
    QByteArray b;
    for (int i = from; i < from + count; ++i) b += " a" + QByteArray::number(i) + "=\"\"";
    return b;
}

// One element of as many attributes as the size holds.
QByteArray OneElement(const QByteArray& root, const QByteArray& name)
{
    QByteArray b = Head + "<" + root + "><" + name;
    for (int i = 0; b.size() < Size; i += 1000) b += Attributes(i, 1000);
    return b + "/></" + root + ">";
}

QByteArray AtTheLimit(const QByteArray& root)
{
    return Filled(root, [](int) { return "<Row" + Attributes(0, lovir::XmlMaxAttributes) + "/>"; });
}

QByteArray Ordinary(const QByteArray& root)
{
    return Filled(root, [](int i) {
        return "<Row N=\"" + QByteArray::number(i) + "\" Name=\"Товар\" Price=\"150.50\">строка " + QByteArray::number(i) + "</Row>";
    });
}

double Ms(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    try {
        f();
    } catch (const std::exception&) {
        // the worst inputs are refused
    }
    return double(t.nsecsElapsed()) / 1e6;
}

struct Side {
    const char* name;
    QByteArray bytes;
};

// Sizes are of the bytes read: a reply's packed.
void Report(const char* what, const std::function<void(const QByteArray&)>& read, const QByteArray& floorBytes,
            const std::vector<Side>& worst, bool& within)
{
    for (const Side& s : worst) {
        const bench::Comparison c = bench::Compare(5, [&] { return Ms([&] { read(floorBytes); }); }, [&] { return Ms([&] { read(s.bytes); }); });
        std::printf("%s, %s (%.2f MB against an ordinary %.2f MB): %.1f ms against %.1f ms, ratio %.2f\n", what, s.name,
                    s.bytes.size() / 1e6, floorBytes.size() / 1e6, c.programMs, c.floorMs, c.ratio());
        within = within && c.ratio() < 3;
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    bool within = true;

    const QByteArray field(16, '\0');
    Report("office reply (packed)", [&](const QByteArray& b) { office::DecodeReply(b); }, office::Pack(field + Ordinary("Packet")),
           {{"one element of every attribute", office::Pack(field + OneElement("Packet", "Row"))},
            {"elements at the attribute limit", office::Pack(field + AtTheLimit("Packet"))}},
           within);

    Report("report template", [](const QByteArray& b) { lovir::report::ReportTemplate::fromText(b, QStringLiteral("x.fr3")); },
           Ordinary("report"), {{"one element of every attribute", OneElement("report", "page")}, {"elements at the attribute limit", AtTheLimit("report")}},
           within);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Import.xml"));
    auto import = [&](const QByteArray& b) {
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(b);
        f.close();
        lovir::XmlDocument doc;
        doc.loadFile(file, true);
    };
    Report("import file", import, Ordinary("content"),
           {{"one element of every attribute", OneElement("content", "Rem")}, {"elements at the attribute limit", AtTheLimit("content")}}, within);
    std::printf("every ratio below 3: %s\n", within ? "yes" : "no");
    return within ? 0 : 1;
}
