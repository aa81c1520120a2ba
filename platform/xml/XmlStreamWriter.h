#pragma once
// Markup written as windows-1251 bytes while it is made, for a file too big for a document
// tree: the caller lays its own tags into buffer(); texts go through appendText. The bytes stay
// in memory, or go to an atomic file writer in pieces at the boundaries the caller marks, so
// that a piece it is still making (and may copy from) is never cut.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <string>
#include <vector>

namespace lovir {

class AtomicFileWriter;

// Bytes made early that go to a later part of the stream: appended in blocks that never move
// (growing never copies what is held), the large ones in huge pages where the system has them,
// since touching tens of megabytes of fresh small pages costs more than making the bytes.
class XmlHeldBytes {
public:
    XmlHeldBytes() = default;
    ~XmlHeldBytes();
    XmlHeldBytes(XmlHeldBytes&& o) noexcept;
    XmlHeldBytes& operator=(XmlHeldBytes&& o) noexcept;
    XmlHeldBytes(const XmlHeldBytes&) = delete;
    XmlHeldBytes& operator=(const XmlHeldBytes&) = delete;

    void append(const char* data, std::size_t length);
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    void clear();
    QByteArray toByteArray() const;

private:
    friend class XmlStreamWriter;
    struct Block {
        char* data = nullptr;
        std::size_t used = 0, capacity = 0, mapped = 0;   // mapped: the length of its mapping, 0 when allocated
    };
    std::vector<Block> m_blocks;
    std::size_t m_size = 0;
};

class XmlStreamWriter {
public:
    // file null: everything stays in buffer().
    explicit XmlStreamWriter(AtomicFileWriter* file = nullptr, std::size_t chunk = std::size_t(1) << 20);

    std::string& buffer() { return m_buf; }
    // A large block written as it stands, without a copy into the buffer.
    void appendBlock(const QByteArray& block);
    void appendBlock(const XmlHeldBytes& held);
    // The bytes so far may leave for the file.
    void boundary()
    {
        if (m_file && m_buf.size() >= m_chunk) flush();
    }
    // Hands the rest to the file; false once a write failed.
    bool finish();

    // Text of an element or an attribute value: '&', '<', '>' and '"' escaped, a character
    // windows-1251 lacks, a tab and a line break written as decimal character references (a
    // reader would change them), and a character XML cannot carry replaced (XmlText.h;
    // journalled by finish()).
    static void appendText(std::string& out, QStringView text);
    static void appendInt(std::string& out, qint64 value);

private:
    void flush();
    void writeThrough(const char* data, std::size_t length);
    AtomicFileWriter* m_file;
    std::size_t m_chunk;
    std::string m_buf;
    bool m_ok = true;
};

} // namespace lovir
