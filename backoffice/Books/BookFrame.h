#pragma once
// The reference books of the back office: one frame for every book, driven by a descriptor
// (table, statements, columns, lookups, defaults, layout section, description number, GUID).
// A book is a plug-in that is its own frame; the directories host places it on its page.
//
// TBookList carries the editing rules one grid of a book shares with every other: the row
// lock before an edit, cells posted at once or on leaving the row, new rows posted at once,
// the delete question and the reference refusal, and letting the lock go as soon as an edit
// is abandoned.
#include "core/PluginSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"

#include <QFrame>
#include <QPointer>
#include <QVector>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QToolButton;
namespace lovir {
class DbGrid;
}
namespace Ui {
class BookFrame;
}

// A select of keys and names read once into a list for a lookup column.
std::shared_ptr<const LookupList> ReadLookup(Transaction* Tr, const QString& Sql, const QVariantMap& Params = {});

// What a typed value becomes before it is written.
enum class TCellAnswer { Write, Abandon };

struct TBookColumn {
    QString Field;
    QString Title;
    bool AtOnce = false;     // written to the database as soon as the cell is left
    bool CheckBox = false;
    bool Currency = false;   // shown in the money format
    bool ReadOnly = false;
    bool Hidden = false;
    bool Bold = false;
    int Width = 0;           // the column's width before any kept layout (0: the grid's own)
    bool ReportFailure = false;   // a failed post is reported even where the list drops them silently
    QString LookupSql;       // key and name of the rows the column chooses from
    // Turns the typed text into the value to write, or abandons the edit silently.
    std::function<TCellAnswer(const QString& Text, QVariant& Value)> Filter;
};

class TBookList : public QObject {
    Q_OBJECT
public:
    TBookList(DataSet* Data, lovir::DbGrid* Grid, QObject* Parent);

    void SetColumns(const QVector<TBookColumn>& Columns, Transaction* LookupTr);
    // Reads the lookup lists again (say, after a row of the looked-up table changed).
    void ReloadLookups();
    void SetWrite(bool Write);
    bool Write() const { return FWrite; }

    DataSet* Data() const { return FData; }
    DataSetModel* Model() const { return FModel; }
    lovir::DbGrid* Grid() const { return FGrid; }
    const QVector<TBookColumn>& Columns() const { return FColumns; }

    // Takes the row lock for an edit; a row held elsewhere gives the warning and false.
    bool LockRecord();
    void NewRow();
    void DeleteRow();
    // Posts a pending edit (leaving the grid, closing the book).
    void PostPending();
    // Gives up an edit that holds nothing but its lock, so the lock goes at once.
    void ReleaseIdle();
    // A cell's accepted value, as the grid's editor hands it over.
    void StoreCell(int Column, const QString& Text, const QVariant& Value);

    bool ConfirmDelete = true;
    bool CanInsert = true;
    bool CanDelete = true;
    // The text shown when the database refuses a duplicate (empty: the error reporter).
    QString DuplicateText;
    // The text shown when an edit cannot start for another reason than a lock (empty: the
    // error reporter).
    QString EditErrorText;
    // After the lock: false abandons the edit or delete silently (a row the book keeps).
    std::function<bool(DataSet&)> MayChange;
    // A failed post or delete of the list; true when handled (the row stays as the handler
    // left it), false to let the common handling run.
    std::function<bool(const DbError&)> PostError;
    // Runs after a post of a cell; for lists that re-read themselves after a write.
    std::function<void()> AfterCellPost;
    // A post of a cell that fails is dropped without a message (the row goes back).
    bool SilentCellFailure = false;
    QString ClassName = QStringLiteral("TBookFrame");

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void failed(const char* Method);
    bool handleDbError(const DbError& E);

    DataSet* FData;
    lovir::DbGrid* FGrid;
    DataSetModel* FModel;
    QVector<TBookColumn> FColumns;
    QPointer<Transaction> FLookupTr;
    bool FWrite = true;
};

struct TBookDescriptor {
    const char* ClassName = "TBookFrame";
    QString PluginName;
    QString GUID;
    QString DescriptionText;
    QString LayoutSection;
    QString CommonSection = QStringLiteral("Common");
    int DescriptionNumber = 0;

    QString Table;
    QString KeyField;
    QString Generator;
    qint64 GeneratorStep = 1;
    QStringList SelectFields;     // besides the key
    QStringList InsertFields;     // empty: SelectFields
    QStringList UpdateFields;     // empty: SelectFields
    QStringList InsertLiterals;   // "Field=literal" pairs the insert statement writes itself
    QString Where;                // the list's condition, besides the key rule
    bool KeyAboveZero = false;    // rows with key > 0 (otherwise key <> 0)
    QString OrderBy = QStringLiteral("\"Name\"");
    bool ReadOnlyReader = false;  // the reading transaction is "read"
    bool InsertDelete = true;     // the book inserts and deletes rows
    bool SearchAction = false;    // "Поиск" has a handler
    bool Memo = true;             // a memo on "Rem" below the grid
    int FrozenColumns = 0;
    QString DuplicateText;

    QVector<TBookColumn> Columns;
    std::function<void(DataSet&)> AfterInsert;
    std::function<void(DataSet&)> BeforePost;
    // The book's own additions, run when the frame is built.
    std::function<void(class TBookFrame&)> Setup;
};

// A reference book: the plug-in object that is its own frame.
class TBookFrame : public QFrame, public IFrame, public ISettingApply {
    Q_OBJECT
public:
    TBookFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease, TBookDescriptor Descriptor);
    ~TBookFrame() override;

    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // Applies the write right of the book's GUID and answers the frame.
    QWidget* Frame() override;
    // Stores a pending edit; the page may always be left.
    bool Apply(bool Force) override;

    TBookList* List() const { return FList; }
    DataSet* Data() const { return FData; }
    lovir::DbGrid* Grid() const;
    QPlainTextEdit* Memo() const;
    QToolButton* Button(const char* Name) const;
    Transaction* ReadTr() const { return FReadTr; }
    Transaction* WriteTr() const { return FWriteTr; }
    const TBookDescriptor& Descriptor() const { return FDescriptor; }

    // The tool bar's actions, on the list whose grid has the focus.
    virtual void NewAction();
    virtual void DeleteAction();
    virtual void RefreshAction();
    void SearchAction();
    void DescriptionAction();

    static TPluginInfo Info(const TBookDescriptor& D);

protected:
    // The list the tool bar acts on.
    virtual TBookList* ActiveList() const { return FList; }
    // Called by Frame() with the write right.
    virtual void ApplyWrite(bool Write);
    // Posts every pending edit, lets the lock go, saves the layouts: the book leaves the page.
    virtual void Close();
    void ShowMemo();
    void StoreMemo();
    void SaveLayouts();
    void LoadLayouts();

    std::unique_ptr<Ui::BookFrame> ui;
    TBookDescriptor FDescriptor;
    Transaction* FReadTr = nullptr;
    Transaction* FWriteTr = nullptr;
    DataSet* FData = nullptr;
    TBookList* FList = nullptr;
    bool FClosed = false;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};

// The path of the books' layout file.
QString DirectoriesIni();
