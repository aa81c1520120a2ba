// Files from outside are read strictly: a byte the declared encoding does not define is an
// error naming its line, not a replacement character written back into the file later.
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

namespace {

struct StrictCase {
    const char* name;
    QByteArray bytes;
    const char* error;   // empty: the file is read
};

TEST(XmlStrict, BytesOutsideTheDeclaredEncodingNameTheirLine)
{
    const QByteArray w = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>\n<b>";
    const QByteArray u = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n<b>";
    const std::vector<StrictCase> cases = {
        {"windows-1251 text", w + "\xcf\xf0\xe8\xf5\xee\xe4</b></a>", ""},
        {"windows-1251 hole", w + "x\x98</b></a>", "Байт 0x98 не допустим в кодировке windows-1251 (строка 3, позиция 5)"},
        {"utf-8 text", u + "\xd0\x9f\xd1\x80\xe2\x82\xac\xf0\x9f\x98\x80</b></a>", ""},
        {"utf-8 lone continuation", u + "\x80</b></a>", "(строка 3, позиция 4)"},
        {"utf-8 cut sequence", u + "\xd0</b></a>", "Байт 0xd0"},
        {"utf-8 overlong", u + "\xc0\xaf</b></a>", "Байт 0xc0"},
        {"utf-8 surrogate", u + "\xed\xa0\x80</b></a>", "Байт 0xed"},
    };
    for (const StrictCase& c : cases) {
        SCOPED_TRACE(c.name);
        lovir::XmlDocument doc;
        QString error;
        try {
            doc.loadBytes(c.bytes, true);
        } catch (const lovir::XmlError& e) {
            error = QString::fromUtf8(e.what());
        }
        if (QByteArray(c.error).isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << error.toStdString();
            // read leniently, as before, the same bytes load
            lovir::XmlDocument lenient;
            EXPECT_NO_THROW(lenient.loadBytes(c.bytes));
        }
    }
}

} // namespace
