/*
 * Turns markup into windows-1251 bytes and hands them to an atomic file writer in large pieces, or
 * keeps them in memory when there is no file. Bytes made ahead of their place wait in a chain of
 * blocks and later go to the file past the buffer. The first failed write turns m_ok false for
 * good: later bytes are dropped and finish() reports it, so its result has to be checked before
 * the output counts as complete. The count of replaced characters belongs to the thread, so the
 * next writer to finish there journals it.
 */
#include "platform/xml/XmlStreamWriter.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/Win1251.h"
#include "platform/xml/XmlText.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <cstring>

#include <sys/mman.h>

namespace lovir {

namespace {
// Characters appendText replaced since the last finish(), journalled there once.
thread_local int t_replaced = 0;
} // namespace

XmlStreamWriter::XmlStreamWriter(AtomicFileWriter* file, std::size_t chunk) : m_file(file), m_chunk(chunk)
{
    if (m_file) m_buf.reserve(m_chunk * 2);
}

// Needs m_file: boundary(), finish() and writeThrough() check it before coming here. The buffer is
// emptied even after a failed write, so a broken output does not pile up in memory.
void XmlStreamWriter::flush()
{
    if (m_ok && !m_buf.empty()) m_ok = m_file->write(m_buf.data(), qint64(m_buf.size()));
    m_buf.clear();
}

void XmlStreamWriter::writeThrough(const char* data, std::size_t length)
{
    if (!m_file) {
        m_buf.append(data, length);
        return;
    }
    // The buffered bytes come earlier in the stream, so they leave first. This happens without a
    // boundary(), so no piece may be half made in the buffer at that moment.
    flush();
    if (m_ok) m_ok = m_file->write(data, qint64(length));
}

void XmlStreamWriter::appendBlock(const QByteArray& block)
{
    writeThrough(block.constData(), std::size_t(block.size()));
}

void XmlStreamWriter::appendBlock(const XmlHeldBytes& held)
{
    for (const XmlHeldBytes::Block& b : held.m_blocks) writeThrough(b.data, b.used);
}

namespace {
constexpr std::size_t FirstBlock = std::size_t(16) << 10;
constexpr std::size_t LargestBlock = std::size_t(16) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;
} // namespace

XmlHeldBytes::~XmlHeldBytes()
{
    clear();
}

XmlHeldBytes::XmlHeldBytes(XmlHeldBytes&& o) noexcept : m_blocks(std::move(o.m_blocks)), m_size(o.m_size)
{
    // The size is a plain number that a move leaves behind; without the reset the emptied object
    // would still say it holds bytes.
    o.m_blocks.clear();
    o.m_size = 0;
}

XmlHeldBytes& XmlHeldBytes::operator=(XmlHeldBytes&& o) noexcept
{
    if (this != &o) {
        clear();
        m_blocks = std::move(o.m_blocks);
        m_size = o.m_size;
        o.m_blocks.clear();
        o.m_size = 0;
    }
    return *this;
}

void XmlHeldBytes::clear()
{
    for (Block& b : m_blocks) {
        if (b.mapped)
            munmap(b.data, b.mapped);
        else
            std::free(b.data);
    }
    m_blocks.clear();
    m_size = 0;
}

void XmlHeldBytes::append(const char* data, std::size_t length)
{
    while (length > 0) {
        if (m_blocks.empty() || m_blocks.back().used == m_blocks.back().capacity) {
            Block b;
            // Capacities run 16 KiB, 32 KiB and so on: the eighth block is 2 MiB, the first to be
            // mapped, and from the eleventh on they stay at 16 MiB.
            b.capacity = m_blocks.empty() ? FirstBlock : std::min(m_blocks.back().capacity * 2, LargestBlock);
            if (b.capacity >= HugePage) {
                // Mapped on a huge page boundary, the slack around it given back.
                void* p = mmap(nullptr, b.capacity + HugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (p != MAP_FAILED) {
                    char* start = static_cast<char*>(p);
                    // Rounds up to the next 2 MiB boundary. A mapping that starts 1 MiB past one
                    // loses 1 MiB in front and 1 MiB behind; one that starts on a boundary loses
                    // the whole spare 2 MiB behind.
                    char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + HugePage - 1) & ~(HugePage - 1));
                    if (aligned > start) munmap(start, std::size_t(aligned - start));
                    const std::size_t tail = HugePage - std::size_t(aligned - start);
                    if (tail > 0) munmap(aligned + b.capacity, tail);
                    madvise(aligned, b.capacity, MADV_HUGEPAGE);   // a hint: without it the block works the same
                    b.data = aligned;
                    b.mapped = b.capacity;
                }
            }
            // Serves the small blocks and a refused mapping alike; mapped stays 0, which tells
            // clear() to use free.
            if (!b.data) b.data = static_cast<char*>(std::malloc(b.capacity));
            if (!b.data) throw std::bad_alloc();
            m_blocks.push_back(b);
        }
        Block& b = m_blocks.back();
        const std::size_t n = std::min(length, b.capacity - b.used);
        std::memcpy(b.data + b.used, data, n);
        b.used += n;
        m_size += n;
        data += n;
        length -= n;
    }
}

QByteArray XmlHeldBytes::toByteArray() const
{
    QByteArray out;
    out.reserve(qsizetype(m_size));
    for (const Block& b : m_blocks) out.append(b.data, qsizetype(b.used));
    return out;
}

bool XmlStreamWriter::finish()
{
    if (m_file) flush();
    if (t_replaced > 0) {
        JournalXmlReplacements(t_replaced, QString());
        t_replaced = 0;
    }
    return m_ok;
}

void XmlStreamWriter::appendInt(std::string& out, qint64 value)
{
    // The longest qint64 takes 20 characters with its sign, so the conversion cannot run out of
    // room.
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, std::size_t(r.ptr - digits));
}

void XmlStreamWriter::appendText(std::string& out, QStringView text)
{
    const std::size_t at = out.size();
    // Guesses that the text is plain ASCII, one byte a character. The first character that needs
    // more ends the guess; the string is cut back to its old length and the text is done again
    // from its start.
    out.resize(at + std::size_t(text.size()));
    char* to = out.data() + at;
    bool plain = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u < 0x20 || u == '&' || u == '<' || u == '>' || u == '"') {
            plain = false;
            break;
        }
        *to++ = char(u);
    }
    if (plain) return;
    out.resize(at);

    QString escaped;
    escaped.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); continue;
        case '<': escaped += QLatin1String("&lt;"); continue;
        case '>': escaped += QLatin1String("&gt;"); continue;
        case '"': escaped += QLatin1String("&quot;"); continue;
        default: break;
        }
        char32_t cp = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(c, text[i + 1]);
            ++i;
        } else if (c.isSurrogate()) {
            cp = 0xFFFF;   // half a pair: not a character, replaced below
        }
        if (cp == '\r' || cp == '\n' || cp == '\t') {
            // a reader turns a bare carriage return into a line feed, and in a value all three
            // into a space: only references come back as they were
            escaped += QStringLiteral("&#%1;").arg(quint32(cp));
            continue;
        }
        // U+0001, for one, becomes U+FFFD here, which windows-1251 lacks too, so it is written as
        // the decimal reference 65533.
        if (!XmlCanCarry(cp)) {
            ++t_replaced;
            cp = XmlReplacement;
        }
        if (cp >= 0x80 && !Win1251Has(cp))
            escaped += QStringLiteral("&#%1;").arg(quint32(cp));
        else if (cp > 0xFFFF)
            escaped += QString::fromUcs4(&cp, 1);
        else
            escaped += QChar(char16_t(cp));
    }
    const QByteArray bytes = ToWin1251(escaped);
    out.append(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace lovir
