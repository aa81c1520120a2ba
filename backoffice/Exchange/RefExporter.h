#pragma once
// The reference export: every price and every unit of every goods item, each after the
// reference objects it leads to, written as a "content" file that another station's import
// (or an accounting system) reads. No window: the export frame drives it.
#include "platform/xml/XmlDocument.h"

#include <QHash>
#include <QString>

#include <memory>

class Database;
class Transaction;

class TRefExporter {
public:
    explicit TRefExporter(Database* Db);
    ~TRefExporter();

    // The columns written as links, and the table each leads to.
    static const QHash<QString, QString>& ObjectLinks();

    lovir::XmlDocument ExportXml;
    // Objects refused for lack of an external code during one export.
    int ErrorCount = 0;

    // Starts a new document: "content" with an empty "documents".
    void Begin();
    // Writes the row of Table whose KeyField is KeyValue, after the objects it links to;
    // ExtCode receives its external code, empty when the row was not written.
    void ExportObject(const QString& Table, const QString& KeyField, QString& ExtCode, qint32 KeyValue);
    void ExportItems();

    // One press of the export button: checks, builds and saves the file into Folder, and says
    // so through the event journal. The file's path, empty when none was written.
    QString Export(const QString& Folder, bool Items, bool Partners, bool InBills, bool OutBills, bool MoveItems);

private:
    std::unique_ptr<Transaction> m_trn;
};
