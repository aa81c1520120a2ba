#pragma once
// Drawing and writing out a prepared report: one renderer for the preview, the printer and PDF,
// and the file exports (PDF, HTML, CSV, plain text).
#include "PreparedReport.h"

#include <QImage>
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

enum class ExportFormat { Pdf, Html, Csv, Text };

// Writes the file through QSaveFile; throws ReportError naming the file when it cannot.
void ExportReport(const PreparedReport& report, ExportFormat format, const QString& path);
QByteArray ExportToBytes(const PreparedReport& report, ExportFormat format);
QString ExportFilter(ExportFormat format);    // for the file dialog
QString ExportSuffix(ExportFormat format);    // "pdf", "html", ...

} // namespace lovir::report
