#pragma once
// The row loader of the document import: turns the rows of a "content" file (documents with
// their nested lines, and every reference object they lead to) into statements on the
// station's database, and runs one whole import of a file. No window: the import frame
// drives it, tests drive it alone.
//
// Names (tables, columns, generators, key and relation columns) come from the file, so each
// must exist in the database's metadata and belong to the back office's document and
// reference tables; they go into the statement quoted. Values never do: every value is bound
// as a text parameter and the server converts it as it would a literal ('.' decimals,
// "dd.mm.yy" dates).
#include "platform/xml/XmlDocument.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class Database;
class Transaction;

// A document of the chosen kind as the import window lists it: one record per row of the file.
struct TImportDocRecord {
    bool Check = false;       // load this document
    bool Readable = true;     // number and date could be read; an unreadable row is never loaded
    QString Name;             // three blanks and the number
    QDateTime DocDate;
    QDateTime LoadDocDate;    // invalid when never loaded
};

class TImportDocLoader {
public:
    explicit TImportDocLoader(Database* Db);
    ~TImportDocLoader();

    // The "objects" element of the file being loaded.
    lovir::XmlElement ObjectsNode;
    // One entry per row statement run: the statement and its values.
    QStringList LoadLog;
    // Sees every statement the loader runs, with the values bound to it (tests).
    std::function<void(const QString& Sql, const QVariantList& Values)> OnStatement;
    // Called after the commit, before the marked file takes the original's place (tests).
    std::function<void()> OnCommitted;
    // Called as the rows are checked and loaded, with the rows passed and the rows of the pass;
    // false stops the load: nothing it wrote stays (Result::Cancelled).
    std::function<bool(const QString& Stage, qint64 Done, qint64 Total)> OnProgress;

    Transaction* Trn() const { return m_trn.get(); }

    // Writes Row (of Section) and every row nested in it. Key receives the key drawn for Row
    // (untouched when the section has no generator); RelationValue is the parent row's key.
    bool LoadRow(const lovir::XmlElement& Row, const lovir::XmlElement& Section, QString& Key,
                 const QString& RelationValue);
    // The key of the goods unit row an "itemUnit" element names, created when missing.
    bool LoadItemUnit(const lovir::XmlElement& ItemUnit, QString& ItemUnitID);

    // Checks a documents section (with its nested rows) or the "objects" element before any
    // statement runs: names, required attributes, links, objects named twice.
    bool CheckSection(const lovir::XmlElement& Section);
    bool CheckObjects(const lovir::XmlElement& Objects);

    // The goods of the file (content element) that the database does not have yet.
    bool LoadItems(const lovir::XmlElement& Content);

    enum class Result { Loaded, NothingLoaded, ItemsOnly, Declined, Failed, NotMarked, Cancelled };
    // One press of "Загрузить": the goods first (committed on their own) when Items, then the
    // rows of section Kind whose entry of Checks is true, posted, in one transaction; the file
    // gets a "LoadDocDate" on every loaded row. Reports through the event journal.
    Result Load(const QString& FilePath, const QString& Kind, const QList<bool>& Checks, bool Items);

    // The message of the last refusal, with its place.
    QString LastError() const { return m_lastError; }

    // The caption of a document section in the kind list.
    static QString Caption(const QString& SectionName);
    // The posting procedure of a document section; empty for other sections.
    static QString PostProcedure(const QString& SectionName);
    // "dd.mm.yy" or "dd.mm.yyyy", optionally followed by a blank and "hh:nn[:ss]"; invalid otherwise.
    static QDateTime ReadDate(const QString& Text);
    static QString DateText(const QDateTime& Instant);   // "dd.mm.yy hh:nn:ss"
    // The documents of a section, one record per row; Unreadable receives the places of the
    // rows that could not be read.
    static QList<TImportDocRecord> ReadDocuments(const lovir::XmlElement& Section, QStringList* Unreadable = nullptr);
    // Where a row stands: its section, its Number in the section (from 1), document number or code.
    static QString RowPlace(const lovir::XmlElement& Row, const lovir::XmlElement& Section, int Number);

    // The tables an import may write, and the generators it may draw from.
    static const QSet<QString>& AllowedTables();
    static const QSet<QString>& AllowedGenerators();

private:
    struct RowShape {
        QString table;
        QString generator;
        QString keyField;
        QString relationField;
    };
    class PlaceScope;

    bool fail(const QString& Text);
    bool loadMetadata();
    bool checkRow(const lovir::XmlElement& Row, const lovir::XmlElement& Section, bool HasRelation, RowShape& Shape,
                  bool Deep);
    bool checkTable(const QString& Table);
    bool checkColumn(const QString& Table, const QString& Column);
    bool linkTarget(const QString& Table, const QString& Field, QString& RefTable, QString& RefKey);
    bool resolveLink(const QString& Table, const QString& Field, const QString& Code, QString& Key);
    bool resolveObject(const QString& RefTable, const QString& RefKey, const QString& Code, QString& Key);
    bool lookup(const QString& RefTable, const QString& RefKey, const QString& Code, QString& Key);
    // Runs a statement in Trn; a select gives its first value. A database error is reported.
    bool run(const QString& Sql, const QVariantList& Values, QVariant* First = nullptr);
    QVariant runOrThrow(const QString& Sql, const QVariantList& Values);
    void rollback();
    // False when OnProgress asks to stop (the load then ends as cancelled).
    bool progress(const QString& Stage, qint64 Done, qint64 Total);
    // An object row of ObjectsNode's section RefTable by its external code (the first such row)
    // and its number there; a null element when there is none. Indexed once per section.
    std::pair<lovir::XmlElement, int> objectByCode(const QString& RefTable, const QString& Code);

    Database* m_db;
    std::unique_ptr<Transaction> m_trn;
    bool m_metadata = false;
    QHash<QString, QStringList> m_columns;                       // table -> columns
    QSet<QString> m_generators;
    QHash<QString, QPair<QString, QString>> m_links;             // "table\ncolumn" -> table, key column
    QStringList m_place;
    QSet<QString> m_loading;                                     // objects being loaded: "table\ncode"
    lovir::XmlElement m_indexed;                                 // the ObjectsNode m_objects indexes
    QHash<QString, QHash<QString, std::pair<lovir::XmlElement, int>>> m_objects;   // table -> code -> row, number
    bool m_cancelled = false;
    QString m_lastError;
};

// Names a value read from a file for a message: quoted, cut to a readable length.
QString ImportValueText(const QString& Value);
