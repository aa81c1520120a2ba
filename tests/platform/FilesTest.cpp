// Files the program rewrites: XML text as written, atomic replacement, the machine-wide lock.
#include "platform/ini/IniFile.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/SingleInstance.h"
#include "platform/sys/Win1251.h"
#include "platform/sys/DamagedFile.h"
#include "platform/xml/OwnXmlFile.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlStreamWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace lovir;
using namespace lovir::test;

TEST(XmlDocument, AttributesKeepTheOrderTheyWereSetOrReadIn)
{
    XmlDocument doc = XmlDocument::create(QStringLiteral("InstanceList"));
    XmlElement e = doc.root().appendChild(QStringLiteral("Instance"));
    const QStringList names{"Name", "InstanceID", "DriverID", "Zeta", "Alpha", "Mid", "B", "A"};
    for (const QString& n : names) e.setAttribute(n, n.toLower());
    e.setAttribute(QStringLiteral("InstanceID"), QStringLiteral("again"));   // keeps its place
    EXPECT_EQ(e.attributeNames(), names);
    const QString expected = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
        "<InstanceList>\n"
        " <Instance Name=\"name\" InstanceID=\"again\" DriverID=\"driverid\" Zeta=\"zeta\" Alpha=\"alpha\" Mid=\"mid\" B=\"b\" A=\"a\"/>\n"
        "</InstanceList>\n");
    EXPECT_EQ(doc.xml(), expected);
    // Read and written again, the file is the same.
    XmlDocument back;
    back.loadBytes(doc.toBytes());
    EXPECT_EQ(back.root().firstChildElement().attributeNames(), names);
    EXPECT_EQ(back.toBytes(), doc.toBytes());
}

TEST(XmlDocument, LayoutEscapesAndTextSurviveARoundTrip)
{
    XmlDocument doc = XmlDocument::create(QStringLiteral("R"));
    XmlElement r = doc.root();
    r.setAttribute(QStringLiteral("a"), QStringLiteral("<\"&'>\r\n\tx"));
    XmlDocument::setChildText(r, QStringLiteral("T"), QStringLiteral("1<2 & \"3\" ]]> \r\nend"));
    XmlDocument::setChildText(r, QStringLiteral("Empty"), QString());
    r.appendChild(QStringLiteral("Leaf"));
    XmlElement mixed = r.appendChild(QStringLiteral("Mixed"));
    mixed.appendText(QStringLiteral("  before "));
    mixed.appendChild(QStringLiteral("In")).appendText(QStringLiteral("in"));
    mixed.appendText(QStringLiteral(" after"));
    r.appendChild(QStringLiteral("C")).appendCData(QStringLiteral("a]]>b<&"));
    EXPECT_EQ(doc.xml(), QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                        "<R a=\"&lt;&quot;&amp;'>&#xd;&#xa;&#x9;x\">\n"
                                        " <T>1&lt;2 &amp; \"3\" ]]&gt; &#xd;\nend</T>\n"
                                        " <Empty></Empty>\n"
                                        " <Leaf/>\n"
                                        " <Mixed>  before <In>in</In> after</Mixed>\n"
                                        " <C><![CDATA[a]]]]><![CDATA[>b<&]]></C>\n"
                                        "</R>\n"));
    XmlDocument back;
    back.loadXml(doc.xml());
    const XmlElement b = back.root();
    EXPECT_EQ(b.attribute(QStringLiteral("a")), QStringLiteral("<\"&'>\r\n\tx"));
    EXPECT_EQ(XmlDocument::childText(b, QStringLiteral("T")), QStringLiteral("1<2 & \"3\" ]]> \r\nend"));
    EXPECT_EQ(XmlDocument::childText(b, QStringLiteral("Mixed")), QStringLiteral("  before in after"));
    EXPECT_EQ(XmlDocument::childText(b, QStringLiteral("C")), QStringLiteral("a]]>b<&"));
    EXPECT_EQ(b.firstChildElement(QStringLiteral("C")).childNodeCount(), 2);
    EXPECT_TRUE(XmlDocument::childText(b, QStringLiteral("Empty"), QStringLiteral("def")).isEmpty());
    EXPECT_EQ(back.xml(), doc.xml());
    // navigation
    QStringList order;
    for (XmlElement e = b.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) order << e.tagName();
    EXPECT_EQ(order, (QStringList{"T", "Empty", "Leaf", "Mixed", "C"}));
    EXPECT_EQ(b.firstChildElement(QStringLiteral("Leaf")).nextSiblingElement(QStringLiteral("C")).tagName(), QStringLiteral("C"));
    EXPECT_TRUE(b.firstChildElement(QStringLiteral("None")).firstChildElement().isNull());
    EXPECT_EQ(b.firstChildElement(QStringLiteral("Mixed")).firstChildElement().parentElement(), b.firstChildElement(QStringLiteral("Mixed")));
    // one line, as a fragment
    EXPECT_EQ(b.firstChildElement(QStringLiteral("Mixed")).toString(-1), QStringLiteral("<Mixed>  before <In>in</In> after</Mixed>"));
    // Blank text is a value where it stands alone, indentation where elements stand beside it.
    back.loadXml(QStringLiteral("<R>\n <O>  </O>\n <P>&#xd;&#xa;</P>\n <E></E><S/>\n</R>"));
    EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("O")), QStringLiteral("  "));
    EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("P")), QStringLiteral("\r\n"));
    EXPECT_EQ(back.root().childNodeCount(), 4);
    EXPECT_TRUE(back.xml().endsWith(QStringLiteral("<R>\n <O>  </O>\n <P>&#xd;\n</P>\n <E></E>\n <S/>\n</R>\n")));
    for (const char* bad : {"", "<R><broken></R>", "<R/><S/>", "<R a=\"1\" a=\"2\"/>"})
        EXPECT_THROW(back.loadXml(QString::fromLatin1(bad)), XmlError) << bad;
    // The declaration goes after ASCII blanks only, and only when closed by "?>".
    for (const char* good : {"<?xml version=\"1.0\"?><R/>", " \r\n\t<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R/>", "<?xml?><R/>"}) {
        EXPECT_NO_THROW(back.loadXml(QString::fromUtf8(good))) << good;
        EXPECT_EQ(back.root().tagName(), QStringLiteral("R")) << good;
    }
    for (const char* bad : {"<?xml version=\"1.0\"><R/>", "\u00A0<?xml version=\"1.0\"?><R/>", "<R/><?xml version=\"1.0\"?>"})
        EXPECT_THROW(back.loadXml(QString::fromUtf8(bad)), XmlError) << bad;
}

TEST(XmlDocument, CharactersWindows1251LacksAreWrittenAsReferences)
{
    // ₽ and ✓ are not in windows-1251, € is (0x88), 😀 lies beyond the 16-bit range.
    const QString money = QStringLiteral("100,00 ₽ € ✓ 😀 Ёё №");
    XmlDocument doc = XmlDocument::create(QStringLiteral("Tape"));
    doc.root().setAttribute(QStringLiteral("Sign"), money);
    XmlDocument::setChildText(doc.root(), QStringLiteral("Line"), money);
    doc.root().appendChild(QStringLiteral("Options")).appendCData(QStringLiteral("<Sum>₽</Sum>"));
    const QByteArray bytes = doc.toBytes();
    EXPECT_FALSE(bytes.mid(bytes.indexOf("?>") + 2).contains('?')) << bytes.constData();
    EXPECT_EQ(bytes.count("&#8381;"), 3);
    EXPECT_EQ(bytes.count("&#10003;"), 2);
    EXPECT_EQ(bytes.count("&#128512;"), 2);
    EXPECT_TRUE(bytes.contains(ToWin1251(QStringLiteral("100,00 &#8381; € &#10003; &#128512; Ёё №"))));
    EXPECT_TRUE(bytes.contains("<Options><![CDATA[<Sum>]]>&#8381;<![CDATA[</Sum>]]></Options>"));
    // every byte is windows-1251 text: decoding and encoding again changes nothing
    EXPECT_EQ(ToWin1251(FromWin1251(bytes)), bytes);

    TempProgramDir dir(false);
    doc.saveFile(QStringLiteral("Tape.xml"));
    XmlDocument back;
    back.loadFile(QStringLiteral("Tape.xml"));
    EXPECT_EQ(back.root().attribute(QStringLiteral("Sign")), money);
    EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("Line")), money);
    EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("Options")), QStringLiteral("<Sum>₽</Sum>"));
    EXPECT_EQ(back.toBytes(), bytes);
    // A UTF-8 document needs no references.
    XmlDocument utf = XmlDocument::create(QStringLiteral("R"), QStringLiteral("UTF-8"));
    utf.root().setAttribute(QStringLiteral("s"), money);
    EXPECT_TRUE(utf.toBytes().contains(QStringLiteral("s=\"%1\"").arg(money).toUtf8()));
    // A name has no reference form: such a document is written whole in UTF-8, and says so.
    XmlDocument otherName;
    otherName.loadXml(QStringLiteral("<R中 a=\"Ё\"/>"));
    XmlDocument otherBack;
    ASSERT_NO_THROW(otherBack.loadBytes(otherName.toBytes(), true)) << otherName.toBytes().constData();
    EXPECT_TRUE(otherName.toBytes().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_EQ(otherBack.root().tagName(), QStringLiteral("R中"));
    EXPECT_EQ(otherBack.root().attribute(QStringLiteral("a")), QStringLiteral("Ё"));
}

// A document declared in another single-byte code page (a request kept by the office link)
// holding text that page lacks is written so that it reads back whole.
TEST(XmlDocument, TextTheDeclaredCodePageLacksReadsBackWhole)
{
    const QString name = QStringLiteral("Заказ «тест» café");
    for (const char* encoding : {"windows-1252", "ISO-8859-1", "KOI8-R"}) {
        XmlDocument doc;
        doc.loadXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><Packet><Name>%2</Name></Packet>")
                        .arg(QLatin1String(encoding), name));
        const QByteArray bytes = doc.toBytes();
        XmlDocument back;
        ASSERT_NO_THROW(back.loadBytes(bytes, true)) << encoding << bytes.constData();
        EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("Name")), name) << encoding;
    }
    // A file that declares nothing was read as UTF-8 and is written back so, whatever its names hold.
    XmlDocument bare;
    bare.loadBytes(QStringLiteral("<R 名=\"ё\"><Ёж>₽</Ёж></R>").toUtf8());
    XmlDocument bareBack;
    ASSERT_NO_THROW(bareBack.loadBytes(bare.toBytes(), true)) << bare.toBytes().constData();
    EXPECT_EQ(bareBack.root().attribute(QStringLiteral("名")), QStringLiteral("ё"));
    EXPECT_EQ(XmlDocument::childText(bareBack.root(), QStringLiteral("Ёж")), QStringLiteral("₽"));
    // Text the page has keeps the page.
    XmlDocument latin;
    latin.loadXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1252\"?><P>café</P>"));
    EXPECT_TRUE(latin.toBytes().contains("caf\xE9")) << latin.toBytes().constData();
}

// A declaration whose encoding is no name (a quote left open, a NUL inside) is read as no
// declaration: the saved file declares UTF-8 and holds the one document it was read as.
TEST(XmlDocument, AnEncodingThatIsNoNameIsNotWrittenBack)
{
    const QByteArray body = "\n<R>\n <I Name=\"\xC0\"/>\n</R>\n";
    const QByteArray heads[] = {
        QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251") + '\0' + "?>",
        "<?xml version=\"1.0\" encoding=\"windows-1251?>",
        "<?xml version=\"1.0\" encoding=\"koi8-r x\"?>",
        "<?xml version=\"1.0\" encoding='UTF-8\"?>",
    };
    for (const QByteArray& head : heads) {
        SCOPED_TRACE(head.toPercentEncoding().constData());
        XmlDocument doc;
        ASSERT_NO_THROW(doc.loadBytes(head + body));
        const QByteArray saved = doc.toBytes();
        EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<R>")) << saved.constData();
        XmlDocument back;
        ASSERT_NO_THROW(back.loadBytes(saved, true)) << saved.constData();
        EXPECT_EQ(back.root().tagName(), QStringLiteral("R"));
        EXPECT_EQ(back.root().childNodeCount(), 1);
    }
    // A name in single quotes is a name.
    XmlDocument quoted;
    quoted.loadBytes("<?xml version='1.0' encoding='windows-1251'?>" + body);
    EXPECT_EQ(quoted.encoding(), QStringLiteral("windows-1251"));
    EXPECT_EQ(quoted.root().firstChildElement().attribute(QStringLiteral("Name")), QStringLiteral("А"));
}

// A request kept as text that declares a wide encoding is written in UTF-8: bytes in UTF-16 or
// UTF-32 would hide their own declaration from the reader.
TEST(XmlDocument, ADocumentDeclaredInAWideEncodingIsWrittenSoItReadsBack)
{
    for (const char* encoding : {"UTF-16", "UTF-16LE", "utf32be"}) {
        XmlDocument doc;
        doc.loadXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><Packet><Name>Заказ</Name></Packet>")
                        .arg(QLatin1String(encoding)));
        const QByteArray bytes = doc.toBytes();
        EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << encoding;
        XmlDocument back;
        ASSERT_NO_THROW(back.loadBytes(bytes, true)) << encoding;
        EXPECT_EQ(XmlDocument::childText(back.root(), QStringLiteral("Name")), QStringLiteral("Заказ")) << encoding;
    }
}

namespace {
QByteArray NestedXml(int depth, bool closed)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    b.reserve(b.size() + depth * 8 + 16);
    for (int i = 0; i < depth; ++i) b += "<a>";
    b += "x";
    if (closed)
        for (int i = 0; i < depth; ++i) b += "</a>";
    return b;
}
} // namespace

TEST(XmlDocument, ElementsNestedBeyondTheLimitAreRefusedAndNoWalkRecurses)
{
    // At the limit a document reads and writes back; one level more, or a file nested hundreds
    // of thousands deep (closed or cut short), is refused with its place, and nothing crashes.
    const struct { int depth; bool closed; bool loads; } cases[] = {
        {XmlMaxDepth, true, true}, {XmlMaxDepth + 1, true, false}, {300000, true, false}, {300000, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        XmlDocument doc;
        const QByteArray bytes = NestedXml(c.depth, c.closed);
        if (c.loads) {
            ASSERT_NO_THROW(doc.loadBytes(bytes));
            EXPECT_EQ(doc.root().text(), QStringLiteral("x"));
            XmlDocument back;
            ASSERT_NO_THROW(back.loadBytes(doc.toBytes()));
            EXPECT_EQ(back.toBytes(), doc.toBytes());
            continue;
        }
        try {
            doc.loadBytes(bytes);
            ADD_FAILURE() << "loaded";
        } catch (const XmlTooDeepError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Ошибка разбора XML: вложенность элементов глубже 256 уровней (строка 2, позиция %1)")
                          .arg(XmlMaxDepth * 3 + 3));
        }
    }
    // A file: the refusal names it, once also where a damaged file of the program is set aside.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Instance.xml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(NestedXml(300000, false));
    f.close();
    try {
        XmlDocument doc;
        doc.loadFile(path);
        ADD_FAILURE() << "loaded";
    } catch (const XmlTooDeepError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Файл «%1» не прочитан: вложенность элементов глубже 256 уровней").arg(path)))
            << e.what();
    }
    ForgetFileProblems();
    XmlDocument own;
    EXPECT_EQ(LoadOwnXmlFile(own, path, QStringLiteral("InstanceList")), OwnFileRead::Damaged);
    const QStringList said = SaidFileProblems();
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said[0].count(path), 1) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("не прочитан: вложенность элементов глубже 256 уровней"))) << said[0].toStdString();
    ForgetFileProblems();

    // A tree built by code has no such limit: written, its text read and freed without a frame
    // a level, also while a handle into its middle outlives the document.
    const int deep = 200000;
    XmlElement middle;
    {
        XmlDocument built = XmlDocument::create(QStringLiteral("r"));
        XmlElement e = built.root();
        for (int i = 0; i < deep; ++i) {
            e = e.appendChild(QStringLiteral("a"));
            if (i == deep / 2) middle = e;
        }
        e.appendText(QStringLiteral("x"));
        e = XmlElement();
        EXPECT_EQ(built.root().text(), QStringLiteral("x"));
        const QString line = built.root().toString(-1);
        EXPECT_EQ(line.size(), 3 + deep * 3 + 1 + deep * 4 + 4);
        EXPECT_TRUE(line.startsWith(QStringLiteral("<r><a><a>")));
        EXPECT_EQ(line.indexOf(QStringLiteral("<a>x</a></a>")), 3 + deep * 3 - 3);
        EXPECT_TRUE(line.endsWith(QStringLiteral("</a></a></r>")));
    }
    EXPECT_EQ(middle.tagName(), QStringLiteral("a"));
    EXPECT_EQ(middle.text(), QStringLiteral("x"));
    EXPECT_TRUE(middle.parentElement().isNull());
}

TEST(XmlDocument, ElementsAndTreeMemoryBeyondTheLimitsAreRefused)
{
    // As many elements as the limit reads; one more, or fewer elements whose attributes would
    // take more than the tree's memory, is refused with its place, also naming a file.
    auto elements = [](qint64 n, const QByteArray& one) {
        QByteArray b = "<r>";
        b.reserve(n * one.size() + 8);
        for (qint64 i = 1; i < n; ++i) b += one;
        return b + "</r>";
    };
    const struct { const char* name; QByteArray bytes; const char* refusal; } cases[] = {
        {"at the limit", elements(XmlMaxElements, "<a/>"), nullptr},
        {"one more", elements(XmlMaxElements + 1, "<a/>"), "в документе больше 1\u00a0000\u00a0000 элементов"},
        {"attributes", elements(900000, "<a b=\"\" c=\"\" d=\"\"/>"), "документ занимает в памяти больше 256 МБ"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XmlDocument doc;
        if (!c.refusal) {
            ASSERT_NO_THROW(doc.loadBytes(c.bytes));
            EXPECT_EQ(doc.root().childNodeCount(), XmlMaxElements - 1);
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("Big.xml"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        try {
            doc.loadFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const XmlTooLargeError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Файл «%1» не прочитан: %2 (строка 1, позиция ")
                                                                    .arg(path, QString::fromUtf8(c.refusal))))
                << e.what();
        }
    }
    EXPECT_THROW(CheckXmlLimits(QString::fromLatin1(NestedXml(XmlMaxDepth + 1, true))), XmlTooDeepError);
    EXPECT_NO_THROW(CheckXmlLimits(QString::fromLatin1(NestedXml(XmlMaxDepth, true))));
}

// An element of n attributes, each value holding what a careless count would take for markup.
QByteArray ElementWithAttributes(int n, const QByteArray& value = "=>")
{
    QByteArray b = "<r>\n<a";
    for (int i = 0; i < n; ++i) b += " n" + QByteArray::number(i) + "=\"" + value + "\"";
    return b + "/>\n</r>";
}

TEST(XmlDocument, AttributesBeyondTheLimitAndDeclaredTypesAreRefusedBeforeTheReaderSeesThem)
{
    // Each attribute would be compared with every one before it: 20 000 of them would already
    // cost seconds, 200 000 minutes. What is not an attribute (a quoted value, a comment, a
    // section, an instruction) is not counted.
    const QByteArray notAttributes = "<r><!-- " + QByteArray("a=1 ").repeated(300) + "--><![CDATA[" + QByteArray("b=2 ").repeated(300) +
                                     "]]><?pi " + QByteArray("c=3 ").repeated(300) + "?></r>";
    const struct { const char* name; QByteArray bytes; const char* refusal; } cases[] = {
        {"at the limit", ElementWithAttributes(XmlMaxAttributes, "= > ' == >"), nullptr},
        {"at the limit, single quotes", ElementWithAttributes(XmlMaxAttributes).replace('"', '\''), nullptr},
        {"none in comments, sections and instructions", notAttributes, nullptr},
        {"a type without declarations of its own", "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r a=\"1\"/>", nullptr},
        {"one more", ElementWithAttributes(XmlMaxAttributes + 1),
         "Ошибка разбора XML: у элемента <a> больше 256 атрибутов (строка 2, позиция 1)"},
        {"twenty thousand", ElementWithAttributes(20000), "Ошибка разбора XML: у элемента <a> больше 256 атрибутов (строка 2, позиция 1)"},
        {"declared attributes", "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ATTLIST r a CDATA \"x\">]>\n<r/>",
         "Ошибка разбора XML: документ объявляет свои сущности или атрибуты (<!DOCTYPE … [ … ]>), такие документы не читаются (строка 2, позиция 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool check : {false, true}) {
            QString said;
            try {
                if (check) {
                    CheckXmlLimits(QString::fromUtf8(c.bytes));
                } else {
                    XmlDocument doc;
                    doc.loadBytes(c.bytes);
                    if (c.name == std::string_view("at the limit")) {
                        EXPECT_EQ(doc.root().firstChildElement().attributeNames().size(), XmlMaxAttributes);
                        EXPECT_EQ(doc.root().firstChildElement().attribute(QStringLiteral("n255")), QStringLiteral("= > ' == >"));
                    }
                }
            } catch (const XmlTooLargeError& e) {
                said = QString::fromUtf8(e.what());
            } catch (const XmlError& e) {
                said = QStringLiteral("not a limit: ") + QString::fromUtf8(e.what());
            }
            if (!c.refusal) {
                EXPECT_EQ(said, QString()) << check;
            } else if (c.name == std::string_view("declared attributes")) {
                EXPECT_EQ(said, QStringLiteral("not a limit: ") + QString::fromUtf8(c.refusal)) << check;
            } else {
                EXPECT_EQ(said, QString::fromUtf8(c.refusal)) << check;
            }
        }
    }
}

TEST(XmlDocument, AStopAskedWhileReadingEndsTheReadingAndIsAskedAsTheTextGoes)
{
    // 1.6 MB of rows: the stop is asked along the text, in the count first and in the reading
    // after it; a stop at any of those asks ends the reading there.
    const QByteArray bytes = "<r>" + QByteArray("<row a=\"1\" b=\"2\">x</row>").repeated(60000) + "</r>";
    static int asked = 0;
    static int stopAt = 0;
    const XmlStopCheck stop = [] { return ++asked == stopAt; };
    asked = 0;
    stopAt = -1;
    {
        XmlDocument doc;
        ASSERT_NO_THROW(doc.loadBytes(bytes, false, stop));
        EXPECT_EQ(doc.root().childNodeCount(), 60000);
    }
    const int all = asked;
    EXPECT_GE(all, 2 * (bytes.size() / (64 * 1024)));
    for (const int at : {1, all / 2, all}) {
        SCOPED_TRACE(at);
        asked = 0;
        stopAt = at;
        XmlDocument doc;
        EXPECT_THROW(doc.loadBytes(bytes, false, stop), XmlStoppedError);
        EXPECT_EQ(asked, at);
        asked = 0;
        EXPECT_THROW(CheckXmlLimits(QString::fromLatin1(bytes), stop), XmlStoppedError);
    }
    // Without a check nothing is asked.
    asked = 0;
    XmlDocument doc;
    doc.loadBytes(bytes);
    EXPECT_EQ(asked, 0);
}

TEST(XmlDocument, TypedTemplateTextKeepsWhatWindows1251Lacks)
{
    const struct { const char* text; const char* bytes; } cases[] = {
        {"<R a=\"₽\">₽ р.</R>", "<R a=\"&#8381;\">&#8381; \xF0.</R>"},
        {"<R><![CDATA[1 ₽ ]]> 2</R>", "<R><![CDATA[1 ]]>&#8381;<![CDATA[ ]]> 2</R>"},
        {"<R>😀€</R>", "<R>&#128512;\x88</R>"},
        {"<R><![CDATA[₽]]></R>", "<R><![CDATA[]]>&#8381;<![CDATA[]]></R>"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = XmlTextToWin1251(QString::fromUtf8(c.text));
        EXPECT_EQ(bytes, QByteArray(c.bytes)) << c.text;
        XmlDocument d;
        d.loadBytes("<?xml version=\"1.0\" encoding=\"windows-1251\"?>" + bytes);
        XmlDocument u;
        u.loadXml(QString::fromUtf8(c.text));
        EXPECT_EQ(d.root().text(), u.root().text()) << c.text;
    }
}

namespace {
QStringList filesIn(const QString& path)
{
    return QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

TEST(AtomicFile, AFailedWriteKeepsTheOldFileWholeAndLeavesNothingBehind)
{
    // Each writer of the program, failing at the first byte, in the middle and at the last.
    struct Writer {
        const char* name;
        QString file;
        std::function<void()> write;   // writes new content, throwing or answering false on failure
    };
    TempProgramDir dir(false);
    const QByteArray newData(5000, 'n');
    const std::vector<Writer> writers = {
        {"routine", QStringLiteral("plain.bin"),
         [&] {
             QString why;
             if (!WriteFileAtomically(dir.path() + QStringLiteral("/plain.bin"), newData, &why)) throw std::runtime_error(why.toStdString());
         }},
        {"xml", QStringLiteral("doc.xml"),
         [] {
             XmlDocument d = XmlDocument::create(QStringLiteral("R"));
             XmlDocument::setChildText(d.root(), QStringLiteral("T"), QString(3000, QLatin1Char('x')));
             d.saveFile(QStringLiteral("doc.xml"));
         }},
        {"ini", QStringLiteral("ini/a.ini"),
         [] { IniFile(QStringLiteral("Ini\\A.ini")).writeString(QStringLiteral("S"), QStringLiteral("K"), QString(3000, QLatin1Char('v'))); }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QByteArray old = "[old]\ncontent=1\n";   // readable as each kind of file
        dir.writeFile(w.file, old);
        const QString folder = QFileInfo(dir.filePath(w.file)).absolutePath();
        const QStringList before = filesIn(folder);
        for (qint64 failAt : {qint64(0), qint64(7), qint64(2999)}) {
            AtomicWriteFailure failure(failAt);
            EXPECT_ANY_THROW(w.write()) << failAt;
            EXPECT_EQ(dir.readFile(w.file), old) << failAt;
            EXPECT_EQ(filesIn(folder), before) << failAt;
        }
        w.write();   // the failure is gone with its scope
        EXPECT_NE(dir.readFile(w.file), old);
        EXPECT_GE(dir.readFile(w.file).size(), 3000);
    }
    // The ini file says why its last write failed (the file and the cause), until one works.
    {
        IniFile ini(QStringLiteral("Ini\\A.ini"));
        {
            AtomicWriteFailure failure(0);
            EXPECT_FALSE(ini.save());
        }
        EXPECT_TRUE(ini.errorString().contains(QStringLiteral("a.ini")) && ini.errorString().endsWith(QStringLiteral(": на диске нет места")))
            << ini.errorString().toStdString();
        EXPECT_TRUE(ini.save());
        EXPECT_TRUE(ini.errorString().isEmpty());
    }
    // A budget spans writes: the second write fails where the first used it up.
    {
        AtomicWriteFailure failure(6000);
        EXPECT_TRUE(WriteFileAtomically(dir.path() + QStringLiteral("/one"), newData));
        EXPECT_FALSE(WriteFileAtomically(dir.path() + QStringLiteral("/two"), newData));
        EXPECT_FALSE(dir.exists(QStringLiteral("two")));
    }
    // A folder that does not exist is an answer, not a crash.
    QString why;
    EXPECT_FALSE(WriteFileAtomically(dir.path() + QStringLiteral("/none/x"), newData, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("/none/x")));
}

TEST(AtomicFile, ALinkInThePlaceOfAFileIsRefusedNeverWrittenThrough)
{
    // A link to a file elsewhere, and one to a file not there yet: the write fails saying why,
    // and neither the link nor what it points at changes.
    TempProgramDir dir(false);
    QTemporaryDir elsewhere;
    const QString kept = elsewhere.filePath(QStringLiteral("kept"));
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("kept");
    f.close();
    const QString missing = elsewhere.filePath(QStringLiteral("missing"));
    for (const QString& target : {kept, missing}) {
        SCOPED_TRACE(target.toStdString());
        const QString link = dir.path() + QStringLiteral("/Instance.xml");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        QString why;
        EXPECT_FALSE(WriteFileAtomically(link, "new", &why));
        EXPECT_EQ(why, link + QStringLiteral(": на месте файла символьная ссылка, файл по ней не перезаписывается"));
        EXPECT_THROW(XmlDocument::create(QStringLiteral("R")).saveFile(link), XmlError);
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(filesIn(elsewhere.path()), QStringList{QStringLiteral("kept")});
        QFile k(kept);
        ASSERT_TRUE(k.open(QIODevice::ReadOnly));
        EXPECT_EQ(k.readAll(), QByteArray("kept"));
    }
    // nothing left beside the link
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Instance.xml")});
}

// A stream of megabytes: held bytes cross blocks (the large ones mapped) in pieces of any size,
// and reach the file in the order written, between the writer's own bytes, also across the
// steps the writer hands to the disk while it writes; a disk that fills up half way leaves the
// old file whole.
TEST(XmlStreamWriter, HeldBytesAndPiecesReachTheFileInOrder)
{
    TempProgramDir dir(false);
    QByteArray expected;
    XmlHeldBytes held;
    std::uint32_t seed = 7;
    for (int piece = 0; expected.size() < (20 << 20); ++piece) {
        QByteArray bytes((piece * 7919) % 70001 + (piece % 3 == 0 ? 0 : 1), Qt::Uninitialized);
        for (char& c : bytes) c = char((seed = seed * 1103515245u + 12345u) >> 24);
        held.append(bytes.constData(), std::size_t(bytes.size()));
        expected += bytes;
    }
    ASSERT_EQ(held.size(), std::size_t(expected.size()));
    EXPECT_TRUE(held.toByteArray() == expected);

    auto write = [&](const QString& path, XmlHeldBytes& block) {
        AtomicFileWriter file(path);
        EXPECT_TRUE(file.open());
        XmlStreamWriter w(&file, 1000);
        w.buffer() += "<a>";
        XmlStreamWriter::appendText(w.buffer(), QStringLiteral("x&y"));
        w.boundary();
        w.appendBlock(block);
        w.buffer() += "</a>";
        for (int i = 0; i < 3000; ++i) {
            XmlStreamWriter::appendInt(w.buffer(), -i);
            w.boundary();
        }
        return w.finish() && file.commit();
    };
    QByteArray tail;
    for (int i = 0; i < 3000; ++i) tail += QByteArray::number(-i);
    const QString path = dir.filePath(QStringLiteral("stream.xml"));
    ASSERT_TRUE(write(path, held));
    EXPECT_TRUE(dir.readFile(QStringLiteral("stream.xml")) == "<a>x&amp;y" + expected + "</a>" + tail);

    {
        AtomicWriteFailure full(3 << 20);
        EXPECT_FALSE(write(path, held));
    }
    EXPECT_TRUE(dir.readFile(QStringLiteral("stream.xml")) == "<a>x&amp;y" + expected + "</a>" + tail);
    EXPECT_EQ(filesIn(dir.path()), QStringList({QStringLiteral("stream.xml")}));
}

namespace {
// Runs f in a child process under another user; the exit code of the child, -1 when it died.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(100);
        ::_exit(f());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr uid_t kOtherUser = 65534;   // "nobody"

struct LockFolder {
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("LOVIRAZS_LOCK_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("LOVIRAZS_LOCK_DIR");
    LockFolder()
    {
        // a sticky folder open to all, as /tmp is
        ::chmod(QFile::encodeName(dir.path()).constData(), 01777);
        qputenv("LOVIRAZS_LOCK_DIR", dir.path().toUtf8());
    }
    ~LockFolder()
    {
        if (wasSet) qputenv("LOVIRAZS_LOCK_DIR", saved);
        else qunsetenv("LOVIRAZS_LOCK_DIR");
    }
};

struct Umask {
    const mode_t saved;
    explicit Umask(mode_t mask) : saved(::umask(mask)) {}
    ~Umask() { ::umask(saved); }
};
} // namespace

TEST(SingleInstance, LockFileIsUsableByEveryUserWhateverTheUmask)
{
    LockFolder folder;
    {
        Umask strict(077);
        SingleInstance first(QStringLiteral("Global\\LovirAZSDemo"));
        ASSERT_TRUE(first.acquire());
        SingleInstance second(QStringLiteral("Global\\LovirAZSDemo"));
        EXPECT_FALSE(second.acquire());
        first.release();
        EXPECT_TRUE(second.acquire());
    }
    const QString path = SingleInstance(QStringLiteral("Global\\LovirAZSDemo")).lockPath();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // A lock file this user may only read still locks.
    ::chmod(QFile::encodeName(path).constData(), 0444);
    SingleInstance readOnly(QStringLiteral("Global\\LovirAZSDemo"));
    EXPECT_TRUE(readOnly.acquire());
}

TEST(SingleInstance, ALockFileLeftByAnotherUserDoesNotBlockTheNextStart)
{
    if (::geteuid() != 0) GTEST_SKIP() << "switching users needs root";
    LockFolder folder;
    const QString name = QStringLiteral("Global\\LovirAZSDemo");
    const QByteArray path = QFile::encodeName(SingleInstance(name).lockPath());

    // This user (root) starts and ends; then another user starts, then the first user again
    // over the file the other one left.
    {
        SingleInstance run(name);
        ASSERT_TRUE(run.acquire());
    }
    EXPECT_EQ(RunAs(kOtherUser, kOtherUser, [&] { return SingleInstance(name).acquire() ? 0 : 1; }), 0);
    ASSERT_EQ(::unlink(path.constData()), 0);
    EXPECT_EQ(RunAs(kOtherUser, kOtherUser, [&] { return SingleInstance(name).acquire() ? 0 : 1; }), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    {
        SingleInstance run(name);
        EXPECT_TRUE(run.acquire());
    }

    // The lock still holds across users: while the other user runs, this one is refused.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(toParent[0]);
        ::close(toChild[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(100);
        SingleInstance other(name);
        const char held = other.acquire() ? 'y' : 'n';
        [[maybe_unused]] auto w = ::write(toParent[1], &held, 1);
        char c;
        [[maybe_unused]] auto r = ::read(toChild[0], &c, 1);   // until the parent has tried
        ::_exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char held = 0;
    ASSERT_EQ(::read(toParent[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    {
        SingleInstance mine(name);
        EXPECT_FALSE(mine.acquire());
    }
    ::close(toChild[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(toParent[0]);
    SingleInstance after(name);
    EXPECT_TRUE(after.acquire());
}
