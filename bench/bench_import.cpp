// Document import: a file of 20,000 incoming bills, each with two lines, checked as the import
// checks a file before its first statement (every name, link and required attribute of every
// row), beside a floor that only reads the same file into its tree. The check must stay
// within a small factor of the read: a walk that started again from the first row for each
// row made 20,000 rows take minutes.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "backoffice/Exchange/ImportDocLoader.h"
#include "core/CommonDMUnit.h"
#include "platform/ui/Application.h"
#include "platform/xml/XmlDocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Rows = 20000;

QByteArray MakeFile()
{
    const QByteArray line = "     <row><objLink field=\"ItemID\">IT-TEA</objLink><Quantity>10</Quantity>"
                            "<itemUnit><objLink field=\"ItemID\">IT-TEA</objLink><objLink field=\"UnitID\">U-BOX</objLink>"
                            "<Factor>20</Factor></itemUnit><Price>150.50</Price><Amount>1505.00</Amount>"
                            "<objLink field=\"NdsID\">N20</objLink><NdsAmount>250.83</NdsAmount><Total>1505.00</Total></row>\r\n";
    QByteArray b = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<content>\r\n <documents>\r\n"
                   "  <trInBillH generatorName=\"trGenInBillHID\" keyField=\"InBillHID\">\r\n";
    for (int i = 1; i <= Rows; ++i) {
        b += "   <row><NDoc>" + QByteArray::number(i) + "</NDoc><DateDoc>01.12.26</DateDoc>"
             "<objLink field=\"PartnerID\">SUP</objLink><objLink field=\"StorageID\">ST1</objLink>"
             "<objLink field=\"PriceID\">P2</objLink><WithinNDS>1</WithinNDS><Rem>bench</Rem>\r\n"
             "    <rows tableName=\"trInBillD\" generatorName=\"trGenInBillDID\" keyField=\"InBillDID\" relationField=\"InBillHID\">\r\n"
             + line + line + "    </rows>\r\n   </row>\r\n";
    }
    return b + "  </trInBillH>\r\n </documents>\r\n</content>\r\n";
}

lovir::XmlElement Section(const lovir::XmlDocument& Doc)
{
    return lovir::XmlDocument::child(lovir::XmlDocument::child(Doc.root(), QStringLiteral("documents")), QStringLiteral("trInBillH"));
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes);

    const QString file = dir.filePath(QStringLiteral("Import.xml"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(MakeFile());
    }
    TImportDocLoader loader(CommonDM->Database);
    int checked = 0;
    auto read = [&](lovir::XmlDocument& doc) {
        QElapsedTimer t;
        t.start();
        doc.loadFile(file, true);
        return double(t.nsecsElapsed()) / 1e6;
    };
    const bench::Comparison c = bench::Compare(
        5,
        [&] {
            lovir::XmlDocument doc;
            return read(doc);
        },
        [&] {
            QElapsedTimer t;
            t.start();
            lovir::XmlDocument doc;
            read(doc);
            checked += loader.CheckSection(Section(doc)) ? 1 : 0;
            return double(t.nsecsElapsed()) / 1e6;
        });
    std::printf("floor (the file of %d bills of 2 lines read into its tree, %.1f MB): %.1f ms\n", Rows,
                QFile(file).size() / 1e6, c.floorMs);
    std::printf("read and every row checked: %.1f ms\n", c.programMs);
    std::printf("checks passed: %d, boxes: %d\n", checked, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    bench::StopProgram();
    return boxes == 0 && checked > 0 ? 0 : 1;
}
