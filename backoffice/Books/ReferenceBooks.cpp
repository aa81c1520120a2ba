/*
 * Builds one descriptor per reference book: the table, key, columns and the callbacks the book
 * runs on its rows. Each book's function starts from Book(), adds columns made by Col, Lookup or
 * Number, and attaches lambdas that run later, while rows are edited. A new row gets its starting
 * values from AfterInsert, a typed number passes its column's Filter, which hands the parsing to
 * NumberCell, and BeforePost fills what is still empty before the row is stored. The price and
 * partner books also have a Setup, which hooks into the list and the data set of a live frame.
 */
#include "backoffice/Books/ReferenceBooks.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/ErrorUnit.h"
#include "platform/sys/Currency.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/FieldEdit.h"
#include "platform/ui/MessageBox.h"

#include <QColor>
#include <QTimer>

namespace {

// These live at file scope, so the lambdas below can use them without capturing them, long after
// the function that built the descriptor has returned.
const QString Name = QStringLiteral("Name");
const QString FullName = QStringLiteral("FullName");

// A null field turns into an empty string here, so null and "" count alike as empty. The text is
// not trimmed: a name of spaces alone counts as filled and keeps no default from being missed.
bool Empty(const DataSet& D, const QString& Field)
{
    return D.fieldByName(Field).toString().isEmpty();
}

// A new row's name, and its full name as a copy of it.
void NewName(DataSet& D, const QString& Default, bool WithFullName)
{
    D.setFieldValue(Name, Default);
    // The full name is read back from the row, so the name must be set first.
    if (WithFullName) D.setFieldValue(FullName, D.fieldByName(Name));
}

// A firm's and a partner's bank requisites and remark, the last columns of their books.
QVector<TBookColumn> BankColumns()
{
    return {Col("Account", "Расчетный счет"), Col("BankName", "Наименование банка"),
            Col("BankAddress", "Месторасположение банка"), Col("LoroAccount", "Корреспонденский счет"),
            Col("BIC", "БИК"), Col("Rem", "Примечание")};
}

// An empty name takes the book's default, an empty full name a copy of the name.
std::function<void(DataSet&)> NameDefaults(const QString& Default, bool WithFullName)
{
    // Default comes in by reference but is captured by value: the descriptor keeps the lambda
    // after the caller's temporary string is gone.
    return [Default, WithFullName](DataSet& D) {
        if (Empty(D, Name)) D.setFieldValue(Name, Default);
        // Runs after the name's own default, so the copy is never taken from an empty name. With
        // both fields cleared in the firm book, both end up as "Новая Фирма"; a full name already
        // typed stays as it is.
        if (WithFullName && Empty(D, FullName)) D.setFieldValue(FullName, D.fieldByName(Name));
    };
}

} // namespace

// Sets only what the books have in common in form; everything else keeps the defaults of
// TBookDescriptor until the book's own function changes it. The generator follows from the key:
// "FirmID" gives "dcGenFirmID", so a changed KeyField also changes the generator that must exist.
TBookDescriptor Book(const char* ClassName, const QString& PluginName, const QString& GUID, const QString& Description,
                     const QString& Section, int DescriptionNumber, const QString& Table, const QString& KeyField)
{
    TBookDescriptor d;
    d.ClassName = ClassName;
    d.PluginName = PluginName;
    d.GUID = GUID;
    d.DescriptionText = Description;
    d.LayoutSection = Section;
    d.DescriptionNumber = DescriptionNumber;
    d.Table = Table;
    d.KeyField = KeyField;
    d.Generator = QStringLiteral("dcGen") + KeyField;
    return d;
}

TBookColumn Col(const QString& Field, const QString& Title, bool AtOnce)
{
    TBookColumn c;
    c.Field = Field;
    c.Title = Title;
    c.AtOnce = AtOnce;
    // The match is exact and case-sensitive; other fields keep the width TBookColumn starts with.
    if (Field == QLatin1String("Name") || Field == QLatin1String("FullName")) c.Width = 180;
    return c;
}

TBookColumn Lookup(const QString& Field, const QString& Title, const QString& Sql, bool AtOnce)
{
    TBookColumn c = Col(Field, Title, AtOnce);
    c.LookupSql = Sql;
    // Set after Col(), so it also replaces the wider name width if the lookup's field were called
    // Name.
    c.Width = 160;
    return c;
}

TBookColumn Number(const QString& Field, const QString& Title, bool AtOnce, lovir::Currency Min, lovir::Currency Max, int Decimals,
                   bool ZeroAllowed, bool Abs)
{
    TBookColumn c = Col(Field, Title, AtOnce);
    // The range is worked out once, when the column is built, and copied into the filter. For
    // "Наценка|%" the part after the bar, "%", names the field in a refusal.
    const lovir::FieldRange range = lovir::MakeFieldRange(lovir::DbGrid::splitTitle(Title).second, Min, Max, Decimals, ZeroAllowed);
    c.Filter = [range, Abs](const QString& Text, QVariant& Value) {
        QString t = Text.trimmed();
        // Trimming comes first, so " -5" also loses its minus and is read as 5. Only one minus is
        // removed, and without Abs the sign stays and is judged against Min.
        if (Abs && t.startsWith(QLatin1Char('-'))) t.remove(0, 1);
        return NumberCell(t, Value, range);
    };
    return c;
}

// Value is written only on success and then holds a lovir::Currency, not the typed text. On a
// refusal it is left untouched, so callers can return the answer as it is.
TCellAnswer NumberCell(const QString& Text, QVariant& Value, const lovir::FieldRange& Range)
{
    lovir::Currency c;
    QString error;
    if (!lovir::ReadFieldValue(Text, Range, c, error)) {
        lovir::ShowFieldError(error);
        return TCellAnswer::Abandon;
    }
    Value = QVariant::fromValue(c);
    return TCellAnswer::Write;
}

// Hash is read with the row but stands in neither write list, so edits and inserts made through
// this book do not send it. Both write lists are one and the same; a new field that must be stored
// goes there as well as into SelectFields.
TBookDescriptor FirmBook()
{
    TBookDescriptor d = Book("TFirmSetupFrame", QStringLiteral("Firm setup frame plugin"), FirmBookGUID, QStringLiteral("Модуль справочника фирм."),
                             QStringLiteral("Firm"), 2, QStringLiteral("dcFirms"), QStringLiteral("FirmID"));
    d.SelectFields = {"ExtCode", "Name", "FullName", "Inn", "OKPO", "KPP", "LegalAddress", "RealAddress", "Account",
                      "BankName", "BankAddress", "LoroAccount", "BIC", "Rem", "Hash"};
    d.UpdateFields = d.InsertFields = {"ExtCode", "Name", "FullName", "Inn", "OKPO", "KPP", "LegalAddress", "RealAddress",
                                       "Account", "BankName", "BankAddress", "LoroAccount", "BIC", "Rem"};
    d.Columns = {Col("ExtCode", "Код", true),
                 Col("Name", "Наименование", true),
                 Col("FullName", "Полное наименование", true),
                 Col("Inn", "ИНН", true),
                 Col("OKPO", "ОКПО"),
                 Col("KPP", "КПП"),
                 Col("LegalAddress", "Юридический адрес", true),
                 Col("RealAddress", "Физический адрес", true)};
    d.Columns += BankColumns();
    d.AfterInsert = [](DataSet& D) { NewName(D, QStringLiteral("Новая Фирма"), true); };
    d.BeforePost = NameDefaults(QStringLiteral("Новая Фирма"), true);
    return d;
}

TBookDescriptor StorageBook()
{
    TBookDescriptor d = Book("TStorageFrame", QStringLiteral("Partner setup frame plugin"), StorageBookGUID, QStringLiteral("Модуль справочника мест хранения."),
                             QStringLiteral("Storage"), 3, QStringLiteral("dcStorages"), QStringLiteral("StorageID"));
    d.SelectFields = {"ExtCode", "Name", "FullName", "FirmID", "Rem"};
    d.Columns = {Col("ExtCode", "Код"), Col("Name", "Наименование", true), Col("FullName", "Полное наименование", true),
                 Lookup("FirmID", "Фирма", QStringLiteral(R"(SELECT "FirmID", "Name" FROM "dcFirms" ORDER BY "Name")"), true)};
    d.AfterInsert = [](DataSet& D) {
        // OurFirmID is read after this call and at every insert, not when the descriptor is built,
        // so a new storage starts with the firm that holds at that moment.
        LoadSysConsts();
        D.setFieldValue(QStringLiteral("FirmID"), OurFirmID);
        NewName(D, QStringLiteral("Новое место хранения"), true);
    };
    d.BeforePost = NameDefaults(QStringLiteral("Новое место хранения"), true);
    return d;
}

TBookDescriptor NdsBook()
{
    TBookDescriptor d = Book("TNDSSetupFrame", QStringLiteral("NDS setup frame plugin"), NdsBookGUID, QStringLiteral("Модуль справочника НДС."),
                             QStringLiteral("NDS"), 5, QStringLiteral("dcNds"), QStringLiteral("NdsID"));
    d.SelectFields = {"ExtCode", "Name", "Tax", "Rem"};
    TBookColumn tax = Col("Tax", "Ставка", true);
    // A rate that is no number is stored as 0.
    tax.Filter = [](const QString& Text, QVariant& Value) {
        // Three outcomes follow: "-18" loses its minus and is written as 18; "150" is a number but
        // above 100, so NumberCell reports it and the cell is abandoned; "abc" is no number and
        // writes 0 without a message.
        QString t = Text.trimmed();
        if (t.startsWith(QLatin1Char('-'))) t.remove(0, 1);   // a rate is its size
        bool number = false;
        // Blanks are dropped only for this test of whether the text is a number; NumberCell gets
        // the text with its inner blanks and parses it by its own rules.
        lovir::Currency::fromString(QString(t).remove(QLatin1Char(' ')), &number);
        if (number) return NumberCell(t, Value, lovir::MakeFieldRange(QStringLiteral("Ставка"), lovir::Currency(), lovir::Currency::fromInt(100), 2));
        Value = QVariant::fromValue(lovir::Currency());
        return TCellAnswer::Write;
    };
    d.Columns = {Col("ExtCode", "Код"), Col("Name", "Наименование", true), tax};
    d.AfterInsert = [](DataSet& D) {
        D.setFieldValue(QStringLiteral("Tax"), 0);
        D.setFieldValue(Name, QStringLiteral("Новая ставка НДС"));
    };
    // False because this table's field list has no FullName; asking for the copy would touch a
    // field the row does not have.
    d.BeforePost = NameDefaults(QStringLiteral("Новая ставка НДС"), false);
    return d;
}

TBookDescriptor UnitsBook()
{
    TBookDescriptor d = Book("TUnitsFrame", QStringLiteral("Unit setup frame plugin"), UnitsBookGUID, QStringLiteral("Модуль справочника единиц измерения."),
                             QStringLiteral("Units"), 7, QStringLiteral("dcUnits"), QStringLiteral("UnitID"));
    d.SelectFields = {"ExtCode", "Name", "FullName", "Rem"};
    // ExtCode is shown and read but is not among the fields named for the insert of a new unit.
    d.InsertFields = {"Name", "FullName", "Rem"};
    d.Columns = {Col("ExtCode", "Код"), Col("Name", "Наименование", true), Col("FullName", "Полное наименование", true)};
    d.AfterInsert = [](DataSet& D) { NewName(D, QStringLiteral("Новая единица измерения"), true); };
    d.BeforePost = NameDefaults(QStringLiteral("Новая единица измерения"), true);
    return d;
}

TBookDescriptor ItemGroupsBook()
{
    TBookDescriptor d = Book("TItemGroupsFrame", QStringLiteral("Item groups setup frame plugin"), ItemGroupsBookGUID, QStringLiteral("Модуль групп номенклатуры."),
                             QStringLiteral("ItemGroups"), 35, QStringLiteral("dcItemsGrps"), QStringLiteral("ItemsGrpID"));
    d.GeneratorStep = -1;
    d.ReadOnlyReader = true;
    d.SelectFields = {"ExtCode", "Name", "PriceID", "ParentID", "Rem", "Hash"};
    d.InsertFields = {"ExtCode", "Name", "ParentID", "Rem", "Hash"};
    // PriceID is missing from InsertFields because the insert takes it from this literal; naming
    // it in both places would give the column twice. AfterInsert puts the same 0 into the new row.
    d.InsertLiterals = {QStringLiteral("PriceID=0")};
    d.Columns = {Col("ExtCode", "Код", true), Col("Name", "Наименование", true),
                 Lookup("PriceID", "Розничная категория цен", QStringLiteral(R"(SELECT "PriceID", "Name" FROM "dcPrices")"), true)};
    d.AfterInsert = [](DataSet& D) {
        D.setFieldValue(Name, QStringLiteral("Новая группа"));
        D.setFieldValue(QStringLiteral("PriceID"), 0);
        D.setFieldValue(QStringLiteral("ParentID"), 0);
    };
    d.BeforePost = NameDefaults(QStringLiteral("Новая группа"), false);
    return d;
}

TBookDescriptor PriceBook()
{
    TBookDescriptor d = Book("TPriceFrame", QStringLiteral("Partner setup frame plugin"), PriceBookGUID, QStringLiteral("Модуль справочника категорий цен."),
                             QStringLiteral("Price"), 8, QStringLiteral("dcPrices"), QStringLiteral("PriceID"));
    d.KeyAboveZero = true;
    d.ReadOnlyReader = true;
    d.SelectFields = {"ExtCode", "Name", "BasePriceID", "ProcentValue", "CurrencyValue", "WithinNDS", "Rem"};
    // Bounds both surcharge columns on either side of zero, so a negative value, a discount, is
    // accepted: -10 in the percent column is kept as -10, since Abs is left off.
    const lovir::Currency markup = lovir::Currency::fromInt(9999999999);
    TBookColumn percent = Number("ProcentValue", "Наценка|%", true, -markup, markup, 2);
    TBookColumn amount = Number("CurrencyValue", "Наценка|Сумма", true, -markup, markup, 2);
    TBookColumn within = Col("WithinNDS", "НДС в сумме", true);
    within.CheckBox = true;
    d.Columns = {Col("ExtCode", "Код"), Col("Name", "Наименование", true),
                 Lookup("BasePriceID", "Базовая категория цен",
                        QStringLiteral(R"(SELECT "PriceID", "Name" FROM "dcPrices" ORDER BY "Name")"), false),
                 percent, amount, within};
    d.AfterInsert = [](DataSet& D) {
        D.setFieldValue(Name, QStringLiteral("Новый тип цены"));
        D.setFieldValue(QStringLiteral("BasePriceID"), 0);
        D.setFieldValue(QStringLiteral("ProcentValue"), 0);
        D.setFieldValue(QStringLiteral("CurrencyValue"), 0);
        D.setFieldValue(QStringLiteral("WithinNDS"), 0);
    };
    d.BeforePost = [](DataSet& D) {
        if (Empty(D, Name)) D.setFieldValue(Name, QStringLiteral("Новый тип цен"));
        // A null base becomes 0 first, so "no base" is stored in one form and the test below
        // covers it. A row with 10 percent typed but no base is posted with 0 in both surcharge
        // fields.
        if (D.isNull(QStringLiteral("BasePriceID"))) D.setFieldValue(QStringLiteral("BasePriceID"), 0);
        // A category without a base carries no surcharge.
        if (D.fieldByName(QStringLiteral("BasePriceID")).toInt() == 0) {
            D.setFieldValue(QStringLiteral("ProcentValue"), 0);
            D.setFieldValue(QStringLiteral("CurrencyValue"), 0);
        }
    };
    d.Setup = [](TBookFrame& F) {
        TBookList* list = F.List();
        // Only a base chain leading back to the category is a cycle; the row stays in its edit
        // for another base or a cancel.
        list->PostError = [](const DbError& E) {
            // Errors are told apart by the exception's name from the database. Any other one
            // returns false with no message from here; the cyclic one is reported here and returns
            // true.
            if (E.exceptionName() != QLatin1String("ECyclicPrice")) return false;
            lovir::ShowMessage(QStringLiteral("Циклическая ссылка..."), QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            return true;
        };
        DataSet* data = F.Data();
        // A new or renamed category is offered as a base at once; the rows are read again once
        // the cell's editor has closed: a reset under the open editor threw the focus out of the grid.
        data->afterPost = [list, data](DataSet& D) {
            // The key is taken now, while the posted row is current, because the later refresh may
            // leave another row current; locate() then returns to this category.
            const QVariant key = D.fieldByName(QStringLiteral("PriceID"));
            list->ReloadLookups();
            // A zero timeout runs once control is back in the event loop, after the current
            // handlers have finished. With list as the context object, Qt drops the call if the
            // list is destroyed first; data is a plain pointer and must live at least as long as
            // the list.
            QTimer::singleShot(0, list, [data, key] {
                try {
                    if (data->isEditing()) return;   // a newer edit posts and reads again itself
                    data->refresh();
                    data->locate(QStringLiteral("PriceID"), key);
                } catch (...) {
                    ShowError(ErrorMsg("TPriceFrame.AfterPost", "B0C50032"));
                }
            });
        };
    };
    return d;
}

TBookDescriptor PartnerBook()
{
    TBookDescriptor d = Book("TPartnerFrame", QStringLiteral("Partner setup frame plugin"), PartnerBookGUID, QStringLiteral("Модуль справочника контрагентов."),
                             QStringLiteral("Partner"), 4, QStringLiteral("dcPartners"), QStringLiteral("PartnerID"));
    d.SelectFields = {"ExtCode", "Name", "FullName", "LegalAddress", "Inn", "OKPO", "KPP", "RealAddress", "PriceID",
                      "SaleDebt", "Account", "BankName", "BankAddress", "LoroAccount", "BIC", "Rem"};
    // Numbers and the price category cannot be cleared; texts can.
    auto notEmpty = [](const QString& Text, QVariant&) { return Text.isEmpty() ? TCellAnswer::Abandon : TCellAnswer::Write; };
    TBookColumn price = Lookup("PriceID", "Категория цен", QStringLiteral(R"(SELECT "PriceID", "Name" FROM "dcPrices" ORDER BY "Name")"), true);
    TBookColumn debt = Col("SaleDebt", "Кредит", true);
    debt.Currency = true;
    debt.ReportFailure = true;
    debt.Filter = [](const QString& Text, QVariant& Value) {
        if (Text.trimmed().isEmpty()) return TCellAnswer::Abandon;
        // the credit is typed in at most twelve characters: a longer one is said, not cut
        if (const QString error = lovir::FieldLengthError(QStringLiteral("Кредит"), Text.trimmed(), 12); !error.isEmpty()) {
            lovir::ShowFieldError(error);
            return TCellAnswer::Abandon;
        }
        // Eleven nines on either side of zero, so a negative credit is accepted as well.
        const lovir::Currency most = lovir::Currency::fromInt(99999999999);
        return NumberCell(Text, Value, lovir::MakeFieldRange(QStringLiteral("Кредит"), -most, most, 2));
    };
    price.Filter = notEmpty;
    d.Columns = {Col("ExtCode", "Код", true),
                 Col("Name", "Наименование", true),
                 Col("FullName", "Полное наименование", true),
                 Col("LegalAddress", "Юридический адрес", true),
                 Col("Inn", "ИНН", true),
                 Col("OKPO", "ОКПО"),
                 Col("KPP", "КПП"),
                 Col("RealAddress", "Физический адрес", true),
                 price,
                 debt};
    d.Columns += BankColumns();
    d.AfterInsert = [](DataSet& D) {
        D.setFieldValue(Name, QStringLiteral("Новый контрагент"));
        D.setFieldValue(FullName, QStringLiteral("Новый контрагент"));
        D.setFieldValue(QStringLiteral("PriceID"), 0);
        D.setFieldValue(QStringLiteral("SaleDebt"), 0);
    };
    // Price category and credit are tested for null, not for empty text, so a stored 0 is left
    // alone. The name is filled before the full name, which may copy it.
    d.BeforePost = [](DataSet& D) {
        if (Empty(D, Name)) D.setFieldValue(Name, QStringLiteral("Новый контрагент"));
        if (D.isNull(QStringLiteral("PriceID"))) D.setFieldValue(QStringLiteral("PriceID"), 0);
        if (Empty(D, FullName)) D.setFieldValue(FullName, D.fieldByName(Name));
        if (D.isNull(QStringLiteral("SaleDebt"))) D.setFieldValue(QStringLiteral("SaleDebt"), 0);
    };
    d.Setup = [](TBookFrame& F) {
        TBookList* list = F.List();
        list->SilentCellFailure = true;
        // Asked about the current row of D. A row whose key is still null reads as 0 and so may be
        // changed.
        list->MayChange = [](DataSet& D) { return D.fieldByName(QStringLiteral("PartnerID")).toInt() != FixedPartnerID; };
        DataSet* data = F.Data();
        // Paints the text of the row that MayChange locks in grey, using the same constant, so
        // look and lock agree. The key is read by Row, not from the current record, because the
        // grid paints rows other than the current one. An empty QVariant for other rows and roles
        // sets no style of its own.
        F.List()->Model()->cellStyle = [data](int Row, const QString&, int Role) -> QVariant {
            const int key = data->fieldIndex(QStringLiteral("PartnerID"));
            if (Role == Qt::ForegroundRole && data->value(Row, key).toInt() == FixedPartnerID) return QColor(192, 192, 192);
            return {};
        };
    };
    return d;
}
