// Files under damage: a file that cannot be read is set aside and said, never overwritten in
// silence; a write that fails on a full disk keeps the old file and says which file; no text
// makes an XML file unreadable.
#include "platform/ini/IniFile.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/OperatorText.h"
#include "platform/xml/OwnXmlFile.h"
#include "platform/xml/XmlStreamWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A small tmpfs of its own: a disk that really fills up, or is mounted read-only.
class SmallDisk {
public:
    explicit SmallDisk(int kib) { m_ok = m_dir.isValid() && run(QStringLiteral("mount"), {"-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(kib), "tmpfs", m_dir.path()}); }
    ~SmallDisk()
    {
        if (m_ok) run(QStringLiteral("umount"), {m_dir.path()});
    }
    bool ok() const { return m_ok; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    bool readOnly() { return run(QStringLiteral("mount"), {"-o", "remount,ro", m_dir.path()}); }
    // Fills the disk, then frees whole pages until `free` bytes are left.
    void fill(qint64 free)
    {
        QFile f(path(QStringLiteral("filler")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {}
        f.close();
        ASSERT_TRUE(f.resize(qMax<qint64>(0, f.size() - free)));
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList asideOf(const QString& path)
{
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries | QDir::Hidden);
}

bool xmllintAccepts(const QString& path, QString* why = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
    const bool ok = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (why) *why = QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

} // namespace

TEST(AtomicFile, AFullDiskIsAFailedWriteAndTheOldFileStays)
{
    SmallDisk disk(64);
    if (!disk.ok()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    struct Case {
        const char* name;
        qint64 free;       // bytes left on the disk
        qint64 size;       // bytes written
    };
    // The first: every byte waits in the writer's buffer until the commit, where the last write
    // fails (QSaveFile::commit() alone answers true there).
    const Case cases[] = {{"the last buffered bytes", 4096, 8000}, {"a large file", 8192, 200000}};
    const QByteArray old = "[S]\nK=old\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetFileProblems();
        QFile::remove(disk.path(QStringLiteral("filler")));
        writeAll(disk.path(QStringLiteral("a.ini")), old);
        writeAll(disk.path(QStringLiteral("b.xml")), old);
        disk.fill(c.free);
        const QStringList before = QDir(disk.path(QString())).entryList(QDir::Files);

        EXPECT_FALSE(WriteFileAtomically(disk.path(QStringLiteral("a.ini")), QByteArray(int(c.size), 'x')));
        EXPECT_EQ(readAll(disk.path(QStringLiteral("a.ini"))), old);
        EXPECT_ANY_THROW(IniFile(disk.path(QStringLiteral("a.ini"))).writeString(QStringLiteral("S"), QStringLiteral("K"), QString(int(c.size), QLatin1Char('v'))));
        EXPECT_EQ(readAll(disk.path(QStringLiteral("a.ini"))), old);
        XmlDocument d = XmlDocument::create(QStringLiteral("R"));
        XmlDocument::setChildText(d.root(), QStringLiteral("T"), QString(int(c.size), QLatin1Char('x')));
        EXPECT_THROW(SaveOwnXmlFile(d, disk.path(QStringLiteral("b.xml"))), XmlError);
        EXPECT_EQ(readAll(disk.path(QStringLiteral("b.xml"))), old);
        EXPECT_EQ(QDir(disk.path(QString())).entryList(QDir::Files), before);

        // Said once for each file, naming it and the cause.
        const QStringList said = SaidFileProblems();
        ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].contains(QStringLiteral("a.ini")) && said[0].contains(QStringLiteral("Не удалось записать файл")));
        EXPECT_TRUE(said[1].contains(QStringLiteral("b.xml")));
        EXPECT_TRUE(said.join('\n').contains(QStringLiteral("No space left on device")) || said.join('\n').contains(QStringLiteral("места")))
            << said.join('\n').toStdString();

        // Space again: the write goes through, and a later failure is said anew.
        QFile::remove(disk.path(QStringLiteral("filler")));
        EXPECT_TRUE(WriteFileAtomically(disk.path(QStringLiteral("a.ini")), "[S]\nK=new\n"));
        EXPECT_EQ(readAll(disk.path(QStringLiteral("a.ini"))), QByteArray("[S]\nK=new\n"));
    }
}

TEST(DamagedFile, AFileThatCannotBeReadIsSetAsideAndSaidOnce)
{
    // Each reader of a file the program writes back, with each kind of damage.
    struct Reader {
        const char* name;
        QString file;
        QByteArray good;
        std::function<bool(const QString& path)> read;   // true: read as good
    };
    const QByteArray goodXml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<InstanceList>\n <Instance Name=\"A\"/>\n</InstanceList>\n";
    const Reader readers[] = {
        {"xml", QStringLiteral("Instance.xml"), goodXml,
         [](const QString& path) {
             XmlDocument d;
             return LoadOwnXmlFile(d, path, QStringLiteral("InstanceList")) == OwnFileRead::Read && !d.isNull();
         }},
        // read ahead, as the start reads Instance.xml and PaymentModes.xml while the database attaches
        {"xml read ahead", QStringLiteral("PaymentModes.xml"), goodXml,
         [](const QString& path) {
             PrefetchOwnXmlFiles({path});
             XmlDocument d;
             return LoadOwnXmlFile(d, path, QStringLiteral("InstanceList")) == OwnFileRead::Read && !d.isNull();
         }},
        {"ini", QStringLiteral("Alias.ini"), "[Alias]\nTableauGUID={5E0C7A51}\n; note\n",
         [](const QString& path) { return IniFile(path).readString(QStringLiteral("Alias"), QStringLiteral("TableauGUID")) == QLatin1String("{5E0C7A51}"); }},
    };
    struct Damage {
        const char* name;
        std::function<QByteArray(const QByteArray& good)> bytes;   // null: a folder in the file's place
    };
    const Damage damages[] = {
        {"cut short", [](const QByteArray& g) { return g.left(g.indexOf('\n', 2) + 4); }},
        {"garbage", [](const QByteArray&) { return QByteArray("\x7f" "ELF\x02\x01\x00\x00\x93\xff\x10\x00", 12); }},
        {"unreadable", nullptr},
        {"emptied", [](const QByteArray&) { return QByteArray(); }},
    };
    for (const Reader& r : readers) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(r.name) + ", " + d.name);
            ForgetFileProblems();
            QTemporaryDir dir;
            const QString path = dir.filePath(r.file);
            if (d.bytes) writeAll(path, d.bytes(r.good));
            else ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
            const bool emptyIni = d.bytes && d.bytes(r.good).isEmpty() && QLatin1String(r.name) == QLatin1String("ini");
            EXPECT_FALSE(r.read(path));
            if (emptyIni) {
                // an empty ini file is an ini file without sections: nothing to keep, nothing said
                EXPECT_TRUE(SaidFileProblems().isEmpty());
                continue;
            }
            const QStringList aside = asideOf(path);
            ASSERT_EQ(aside.size(), 1);
            const QString kept = dir.filePath(aside[0]);
            if (d.bytes) EXPECT_EQ(readAll(kept), d.bytes(r.good));
            else EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/inside")).isDir());
            const QStringList said = SaidFileProblems();
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].contains(path) && said[0].contains(aside[0])) << said[0].toStdString();
            // The file is written again with what the program then holds; the damaged bytes stay aside.
            writeAll(path, r.good);
            EXPECT_TRUE(r.read(path));
            EXPECT_EQ(asideOf(path), aside);
            EXPECT_EQ(SaidFileProblems().size(), 1);
        }
    }
    // A file that is missing is no damage.
    ForgetFileProblems();
    QTemporaryDir dir;
    XmlDocument d;
    EXPECT_EQ(LoadOwnXmlFile(d, dir.filePath(QStringLiteral("PaymentModes.xml")), QStringLiteral("InstanceList")), OwnFileRead::Missing);
    EXPECT_FALSE(IniFile(dir.filePath(QStringLiteral("x.ini"))).exists());
    EXPECT_TRUE(SaidFileProblems().isEmpty());
}

// A file read ahead is taken as it is when it is loaded: a file written again since, in its place
// or by a new one, is read anew; each read ahead serves one load.
TEST(OwnXmlFile, AFileReadAheadIsTakenOnlyAsItStillIs)
{
    const auto doc = [](const char* name) {
        return QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<InstanceList>\n <Instance Name=\"") + name
               + "\"/>\n</InstanceList>\n";
    };
    const auto nameRead = [](const QString& path) {
        XmlDocument d;
        if (LoadOwnXmlFile(d, path, QStringLiteral("InstanceList")) != OwnFileRead::Read) return QString();
        return d.root().firstChildElement(QStringLiteral("Instance")).attribute(QStringLiteral("Name"));
    };
    ForgetFileProblems();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Instance.xml"));
    writeAll(path, doc("A"));
    PrefetchOwnXmlFiles({path});
    EXPECT_EQ(nameRead(path), QStringLiteral("A"));
    // each change after the read ahead, whenever it falls
    const std::function<void()> changes[] = {
        [&] { ASSERT_TRUE(WriteFileAtomically(path, doc("B"))); },
        [&] { writeAll(path, doc("C")); },                 // in place, the same size
        [&] { writeAll(path, doc("DD")); },                // in place, longer
    };
    const char* expected[] = {"B", "C", "DD"};
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        PrefetchOwnXmlFiles({path});
        changes[i]();
        EXPECT_EQ(nameRead(path), QString::fromLatin1(expected[i]));
    }
    EXPECT_TRUE(SaidFileProblems().isEmpty());
    // A file damaged when it is read ahead is set aside and said with the parser's reason, as a
    // load without the read ahead says it.
    writeAll(path, doc("D").left(40));
    PrefetchOwnXmlFiles({path});
    EXPECT_EQ(nameRead(path), QString());
    const auto reason = [](const QStringList& said) {
        return said.size() == 1 ? said[0].section(QStringLiteral("не прочитан: "), 1).section(QStringLiteral(".\r\n"), 0, 0) : QString();
    };
    const QString told = reason(SaidFileProblems());
    ForgetFileProblems();
    QTemporaryDir plain;
    writeAll(plain.filePath(QStringLiteral("Instance.xml")), doc("D").left(40));
    EXPECT_EQ(nameRead(plain.filePath(QStringLiteral("Instance.xml"))), QString());
    EXPECT_FALSE(told.isEmpty());
    EXPECT_EQ(told, reason(SaidFileProblems()));
    // a read ahead serves one load: the next one reads the file as it is then
    writeAll(path, doc("E"));
    PrefetchOwnXmlFiles({path});
    EXPECT_EQ(nameRead(path), QStringLiteral("E"));
    writeAll(path, doc("F"));
    EXPECT_EQ(nameRead(path), QStringLiteral("F"));
}

TEST(DamagedFile, OneThatCannotBeMovedAsideIsNeverRewritten)
{
    SmallDisk disk(64);
    if (!disk.ok()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const QByteArray cut = "[Connect]\nDatabase=/srv/LovirAZS.fdb\n[Serv";
    writeAll(disk.path(QStringLiteral("ConnectionInfo.ini")), cut);
    ASSERT_TRUE(disk.readOnly());
    IniFile ini(disk.path(QStringLiteral("ConnectionInfo.ini")));
    EXPECT_TRUE(IsDamagedFileKeptInPlace(disk.path(QStringLiteral("ConnectionInfo.ini"))));
    EXPECT_ANY_THROW(ini.writeString(QStringLiteral("Connect"), QStringLiteral("Server"), QString()));
    EXPECT_EQ(readAll(disk.path(QStringLiteral("ConnectionInfo.ini"))), cut);
    // said once, however often it is read
    IniFile again(disk.path(QStringLiteral("ConnectionInfo.ini")));
    const QStringList said = SaidFileProblems();
    ASSERT_GE(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("оставлен как есть")));
    EXPECT_EQ(said.filter(QStringLiteral("не прочитан:")).size(), 1);
}

TEST(XmlWriters, NoTypedCharacterMakesAFileUnreadable)
{
    const QString inputs[] = {
        QStringLiteral("А\tБ\x01В\x1f"),
        QStringLiteral("строка\rвторая\r\nтретья\n"),
        QStringLiteral("O'Нил \"Ё\" <&> ]]> '); DROP TABLE \"dcPartners\"; --"),
        QStringLiteral("😀 中 ₽ ✓"),
        QString(QChar(0xD83D)) + QStringLiteral("половина пары"),
        QStringLiteral("Ы").repeated(1000),
        QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(0),
    };
    auto expected = [](const QString& in) {
        QString out;
        for (qsizetype i = 0; i < in.size(); ++i) {
            const QChar c = in[i];
            if (c.isHighSurrogate() && i + 1 < in.size() && in[i + 1].isLowSurrogate()) {
                out += c;
                out += in[++i];
            } else if (c.isSurrogate() || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF
                       || (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))) {
                out += QChar(0xFFFD);
            } else {
                out += c;
            }
        }
        return out;
    };
    QTemporaryDir dir;
    for (const QString& in : inputs) {
        SCOPED_TRACE(in.left(12).toStdString());
        ForgetFileProblems();
        const QString want = expected(in);
        const bool replaced = want != in;

        // the document tree: an attribute, a text and a CDATA section
        XmlDocument d = XmlDocument::create(QStringLiteral("R"));
        XmlElement e = XmlDocument::appendChild(d.root(), QStringLiteral("E"));
        e.setAttribute(QStringLiteral("a"), in);
        XmlDocument::appendChild(d.root(), QStringLiteral("T")).appendText(in);
        XmlDocument::appendChild(d.root(), QStringLiteral("C")).appendCData(in);
        const QString tree = dir.filePath(QStringLiteral("tree.xml"));
        d.saveFile(tree);
        QString why;
        EXPECT_TRUE(xmllintAccepts(tree, &why)) << why.toStdString();
        XmlDocument back;
        back.loadFile(tree);
        EXPECT_EQ(XmlDocument::child(back.root(), QStringLiteral("E")).attribute(QStringLiteral("a")), want);
        EXPECT_EQ(XmlDocument::child(back.root(), QStringLiteral("T")).text(), want);
        EXPECT_EQ(XmlDocument::child(back.root(), QStringLiteral("C")).text(), want);

        // the stream writer: an attribute and a text
        const QString stream = dir.filePath(QStringLiteral("stream.xml"));
        {
            AtomicFileWriter file(stream);
            ASSERT_TRUE(file.open());
            XmlStreamWriter w(&file, 64);
            w.buffer() += "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<R a=\"";
            XmlStreamWriter::appendText(w.buffer(), in);
            w.buffer() += "\"><T>";
            XmlStreamWriter::appendText(w.buffer(), in);
            w.buffer() += "</T></R>\n";
            ASSERT_TRUE(w.finish());
            ASSERT_TRUE(file.commit());
        }
        EXPECT_TRUE(xmllintAccepts(stream, &why)) << why.toStdString();
        back.loadFile(stream);
        EXPECT_EQ(back.root().attribute(QStringLiteral("a")), want);
        EXPECT_EQ(XmlDocument::child(back.root(), QStringLiteral("T")).text(), want);

        // a replacement is journalled, once for each document written
        const QStringList said = SaidFileProblems();
        EXPECT_EQ(said.size(), replaced ? 2 : 0) << said.join('\n').toStdString();
    }
}

TEST(OperatorText, ControlCharactersAreRefusedLineBreaksOnlyWhereLinesAreAllowed)
{
    EXPECT_EQ(ControlCharacterIn(QStringLiteral("O'Нил \"Ё\" 😀 ');DROP")), QString());
    EXPECT_EQ(ControlCharacterIn(QStringLiteral("а\tб\r\nв")), QString());
    EXPECT_EQ(ControlCharacterIn(QStringLiteral("а\tб"), false), QStringLiteral("управляющий символ U+0009"));
    EXPECT_EQ(ControlCharacterIn(QStringLiteral("а\x01")), QStringLiteral("управляющий символ U+0001"));
    EXPECT_EQ(ControlCharacterIn(QString(QChar(0))), QStringLiteral("управляющий символ U+0000"));
    EXPECT_EQ(ControlCharacterIn(QStringLiteral("\x1b[0m")), QStringLiteral("управляющий символ U+001B"));
}
