#pragma once
// A prepared report: pages of positioned text objects, in millimetres from the page's corner.
// This is what the preview shows, the printer prints and the exports write; it is saved to and
// loaded from a stream so a prepared report can travel (the office send) and be shown again.
#include <QColor>
#include <QIODevice>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <vector>

namespace lovir::report {

// How an object looks; shared by many objects, so pages keep an index into the report's table.
struct ObjectStyle {
    QString fontFamily = QStringLiteral("DejaVu Sans");
    double fontSize = 10;       // points
    bool bold = false, italic = false, underline = false;
    int alignment = 0x0001 | 0x0080;   // Qt::AlignLeft | Qt::AlignVCenter
    bool wordWrap = true;
    int frame = 0;              // FrameLeft | FrameTop | FrameRight | FrameBottom
    double frameWidth = 0.2;    // mm
    QRgb textColor = 0xff000000;
    QRgb fillColor = 0;         // 0: transparent

    enum { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };
    bool operator==(const ObjectStyle&) const = default;
};

struct PreparedObject {
    QRectF rect;       // mm on the page
    QString text;
    int style = 0;
    bool operator==(const PreparedObject&) const = default;
};

struct PreparedPage {
    QSizeF size{210, 297};   // mm
    std::vector<PreparedObject> objects;
    bool operator==(const PreparedPage&) const = default;
};

class PreparedReport {
public:
    QString name;
    std::vector<ObjectStyle> styles;
    std::vector<PreparedPage> pages;

    int addStyle(const ObjectStyle& s);    // returns the index of an equal style or a new one
    const ObjectStyle& style(int index) const { return styles.at(size_t(index)); }
    void clear();

    // The text of each page, objects in reading order (top to bottom, left to right), one line
    // per row of objects; what the test sink and the text export read.
    QStringList pageTexts() const;
    QString pageText(int page) const;

    // Saving and loading; load throws ReportError on a stream that is not a prepared report.
    void save(QIODevice& out) const;
    QByteArray toByteArray() const;
    static PreparedReport load(QIODevice& in);
    static PreparedReport fromByteArray(const QByteArray& data);

    bool operator==(const PreparedReport& o) const { return name == o.name && styles == o.styles && pages == o.pages; }
};

// Rows of objects on one page in reading order (objects whose tops lie within 1 mm form a row).
std::vector<std::vector<const PreparedObject*>> pageRows(const PreparedPage& page);

} // namespace lovir::report
