#pragma once
// Drawing and writing out a prepared report: one renderer for the preview, the printer and PDF,
// and the file exports (PDF, HTML, CSV, plain text, spreadsheet XML, RTF, ODT, ODS, and a picture
// per page in BMP, JPEG or TIFF).
#include "PreparedReport.h"

#include <QImage>
#include <QList>
#include <QString>

class QPainter;
class QPrinter;

namespace lovir::report {

// Draws one page with its top-left corner at the painter's origin, pxPerMm device pixels per mm.
void RenderPage(QPainter& painter, const PreparedReport& report, int page, double pxPerMm);
// The page as a picture at the given resolution (dots per inch).
QImage RenderPageImage(const PreparedReport& report, int page, double dpi);
// Prints every page (or the printer's page range) on the printer.
void PrintReport(const PreparedReport& report, QPrinter& printer);

enum class ExportFormat { Pdf, Html, Csv, Text, Xml, Rtf, Odt, Ods, Bmp, Jpeg, Tiff };

// Every format, in the order the preview's export menu offers them.
QList<ExportFormat> AllExportFormats();
// False when this machine cannot write the format (TIFF needs Qt's image format plugins).
bool ExportAvailable(ExportFormat format);
// Picture formats write one file per page: "name.bmp" becomes "name_1.bmp", "name_2.bmp", ...
bool ExportWritesPages(ExportFormat format);
QString ExportPagePath(const QString& path, int page);   // page is 0-based

// Writes the file (or the page files) atomically and returns the paths written; throws
// ReportError naming the file when it cannot, and then leaves no page file of this export behind.
QStringList ExportReport(const PreparedReport& report, ExportFormat format, const QString& path);
// The whole export as one file's bytes; not for the picture formats (ExportPageToBytes).
QByteArray ExportToBytes(const PreparedReport& report, ExportFormat format);
QByteArray ExportPageToBytes(const PreparedReport& report, ExportFormat format, int page);
// Resolution of the page pictures.
constexpr double ExportImageDpi = 150;
QString ExportFilter(ExportFormat format);    // for the file dialog
QString ExportSuffix(ExportFormat format);    // "pdf", "html", ...
QString ExportTitle(ExportFormat format);     // the export menu's item

} // namespace lovir::report
