#pragma once
// Shared by the report tests and the report benchmark: a master-detail table pair in the
// database and the template that prints it with groups, sums and page numbers.
#include <QByteArray>
#include <QString>

class Database;

void WriteFile(const QString& path, const QByteArray& content);
// "RepMaster" (ID, Fuel, Name) and "RepDetail" (ID, MasterID, Volume, Price, Instant): masters
// spread over four fuels, each with detailsPerMaster rows; volumes are multiples of 0.25.
void CreateMasterDetailTables(Database& db, int masters, int detailsPerMaster);
QByteArray MasterDetailTemplate();
