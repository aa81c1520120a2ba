#include "platform/xml/XmlStreamWriter.h"

#include "platform/sys/AtomicFile.h"
#include "platform/sys/Win1251.h"

#include <charconv>

namespace lovir {

XmlStreamWriter::XmlStreamWriter(AtomicFileWriter* file, std::size_t chunk) : m_file(file), m_chunk(chunk)
{
    if (m_file) m_buf.reserve(m_chunk * 2);
}

void XmlStreamWriter::flush()
{
    if (m_ok && !m_buf.empty()) m_ok = m_file->write(m_buf.data(), qint64(m_buf.size()));
    m_buf.clear();
}

void XmlStreamWriter::appendBlock(const QByteArray& block)
{
    if (!m_file) {
        m_buf.append(block.constData(), std::size_t(block.size()));
        return;
    }
    flush();
    if (m_ok) m_ok = m_file->write(block.constData(), block.size());
}

bool XmlStreamWriter::finish()
{
    if (m_file) flush();
    return m_ok;
}

void XmlStreamWriter::appendInt(std::string& out, qint64 value)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, std::size_t(r.ptr - digits));
}

void XmlStreamWriter::appendText(std::string& out, QStringView text)
{
    const std::size_t at = out.size();
    out.resize(at + std::size_t(text.size()));
    char* to = out.data() + at;
    bool plain = true;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == '&' || u == '<' || u == '>' || u == '"') {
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
