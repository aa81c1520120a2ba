#pragma once
// The trade document family. One descriptor per kind drives one list window
// (TTradeDocListForm), one data module (TTradeDocDM) and one editor (TTradeDocEditForm); a kind's
// own classes (TInBillListForm, TInBillDM, TInBillEditForm, ...) are thin subclasses that give the
// descriptor and override what the kind does differently.
//
// How to add a kind:
//  1. Write its descriptor (a function returning a const TTradeDocKind&, like InBillKind() in
//     InBillUnit.cpp): tables, key columns and generators, the header's select with the names the
//     list shows, the lines' select, the columns of both grids, the validated header fields, the
//     texts, the ini section and layout file, the defaults of a new document (NewDocument) and the
//     print template's file name.
//  2. Subclass TTradeDocDM / TTradeDocEditForm / TTradeDocListForm only where the kind differs
//     (a different line arithmetic, extra header boxes, a filter); everything else is inherited.
//  3. Keep the kind's process-wide DM and editor variables (InBillDM, InBillEditForm) through
//     TTradeDocSlots and register the list's factory in RegisterTradeDocPlugins()
//     (TradeDocPlugins.cpp) with TradeDocFactory<TYourListForm>.
// Kinds whose header has no partner or price category leave those fields empty in the
// descriptor; the editor hides the boxes whose field is empty.
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class DataSet;
class TTradeDocDM;

// One column of a grid: the field shown, its title ("Upper|Lower" for two levels) and width.
struct TTradeDocColumn {
    QString Field;
    QString Title;
    int Width = 80;
    bool Visible = true;
};

struct TTradeDocKind {
    // plug-in
    QString PluginGUID;
    QString PluginName;          // "InBill form plugin"
    QString PluginDescription;   // "Модуль приходных накладных."
    QString PluginVersion = QStringLiteral("1.0a");
    QString PluginFileName = QStringLiteral("Не реализовано");
    // texts
    QString RefusalText;         // journal category 97 when the user has no right
    QString ListCaption;         // "Приходные накладные"
    QString PrintTitle;          // title of the list print
    QString EditCaptionSaved;    // "Приходная накладная (сохранено)"
    QString EditCaptionChanged;  // "Приходная накладная (изменено)"
    QString NumberLabel;         // "Приходная накладная №"
    QStringList ReturnItems;     // empty: no return flag
    int ListDescriptionNo = 0;
    int EditDescriptionNo = 0;
    // files
    QString IniSection;          // section of Ini\TradeDocs.ini
    QString LayoutFile;          // "ini\InBill.ini", resolved from the program folder; empty: none kept
    QString PrintTemplate;       // "ReportPatterns\BackOffice\InBill.fr3"
    QString PrintTitleName;      // the document's name in the print's title ("Приходная накладная")
    // tables
    int DocTypeID = 0;           // sysDocTypes: the register rows carry it
    QString HeaderTable, LinesTable;
    QString HeaderKey, LinesKey;
    QString HeaderGenerator, LinesGenerator;
    // header columns written on insert and on update (the key included)
    QStringList HeaderInsertFields, HeaderUpdateFields;
    QStringList LineFields;               // written on insert and update (the key included)
    // the header select with its joins; the list's refresh appends a condition on the key
    QString HeaderSelect;
    QString HeaderGroupBy;                // empty: no grouping
    QString LinesSelect;                  // for :<HeaderKey>; the refresh appends one line key
    QVector<TTradeDocColumn> ListColumns;
    int FilterColumns = 0;                // the first N list columns have a filter line
    bool OpenWhileShown = false;          // the list's rows are read on each show, closed on hide
    bool LinesFooter = true;              // the editor's grid has a footer ("Итого" and sums)
    QVector<TTradeDocColumn> LineColumns;
    QStringList ValidatedFields;          // header fields that refuse NULL or empty
    QStringList MoneyFields, QuantityFields;   // lines: kept non-negative (absolute value)
    bool NDocNullToZero = false;          // before a new header's post
    bool EmptyNumberRefused = false;      // leaving the number box empty is refused
    bool SetTitleOnShow = true;
    bool HasPartner = true;               // the partner box of the bills
    bool HasPrice = true;                 // the price category box
    QString StorageField = QStringLiteral("StorageID");   // the storage box's field; empty: none
    QString DstStorageField;              // a second storage box ("Место хранения-получатель:")
    // the names the print's template reads the header and the lines by
    QString PrintHeaderName = QStringLiteral("HDataSet"), PrintLinesName = QStringLiteral("DDataSet");
    // goods offered in the lines: the condition on dcItems ("i") of the goods list
    QString GoodsFilter = QStringLiteral(R"(i."IsSet" = 0)");
    // fills a new header from the document constants (after LoadSysConsts)
    std::function<void(TTradeDocDM&, DataSet&)> NewDocument;
};
