#pragma once
// The document and spreadsheet exports of a prepared report; ReportRender.h is the public door.
#include "PreparedReport.h"

#include <QByteArray>

namespace lovir::report {

QByteArray SpreadsheetXmlBytes(const PreparedReport& report);   // one worksheet per page
QByteArray RtfBytes(const PreparedReport& report);
QByteArray OdtBytes(const PreparedReport& report);
QByteArray OdsBytes(const PreparedReport& report);              // one table per page

} // namespace lovir::report
