#pragma once
// The generic export "DataPacket": chosen documents and reference-book entries with every row
// they refer to, and a description of each table met, in one XML file a receiver can rebuild
// the rows and their links from. One export document at a time, kept by the unit.
#include "platform/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class Database;

namespace dataexport {

// The database the writer reads (the common data module's, unless set).
void SetExportDatabase(::Database* Db);
// A new document (root, "Tables", "Objects"); the row counter starts again at 0.
bool CreateExportDocument();
// The objects of a kind about to be exported (after CreateExportDocument): their rows are then
// read for a batch of objects per statement, as the first of the batch is exported, instead of
// a statement each. A key exported again, or not announced, is read on its own.
void ExpectObjects(quint8 Kind, const QVector<int>& Keys);
// Appends an "Object" of the kind (0-8) and exports its rows; a database error propagates.
void ExportObject(quint8 Kind, int Key, const QString& Name);
// Writes the document; a failure is journalled (94) and answered false.
bool SaveExportDocument(const QString& FileName);
// The table's place under "Tables", made with its metadata when first met.
void AddTableMetadata(const QString& TableName);
// Exports the rows of TableName whose KeyField equals KeyValue (every row with an empty
// KeyField); their reference rows are appended to Parent (windows-1251 markup). Answers how
// many rows of this table were new to the file.
int ExportRows(QByteArray& Parent, const QString& TableName, const QString& KeyField = QString(),
               const QVariant& KeyValue = QVariant());
int ObjectSubType(quint8 Kind);
// The document as it stands, read back as XML (tests; it is built as text, not as a tree).
const lovir::XmlDocument& ExportDocument();
QStringList ExportedTables();
int ExportedObjectCount();
// A column's value as the file writes it: integers in decimal, fractions with ".", dates as
// the short date and long time (no time at midnight), null as empty text.
QString ExportValueText(const QVariant& Value);

} // namespace dataexport
