/*
 * Shows one row per constant of sysConsts, where the stored value is a key and the text on screen
 * is a name found through the select held in the same row. Painting goes through ValueText, which
 * asks the database once per constant and keeps the answer in FCache. Opening the value's list
 * runs LoadChoices, which fills FKeys and FNames in step, so one index serves both. The column's
 * filter then turns the picked name into its key, and the hook after the post puts the new name
 * into FCache.
 */
#include "backoffice/Books/ConstsSetupUnit.h"

#include "core/ErrorUnit.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"

#include <QPointer>

TPluginInfo TConstsFrame::Info()
{
    return {QStringLiteral("Constants setup plugin."), ConstsPluginGUID, QStringLiteral("1.0a"),
            QStringLiteral("Модуль настройки констант системы."), QString()};
}

TBookDescriptor TConstsFrame::Descriptor()
{
    TBookDescriptor d;
    d.ClassName = "TConstsFrame";
    d.PluginName = Info().Name;
    d.GUID = ConstsPluginGUID;
    d.DescriptionText = Info().Description;
    d.LayoutSection = QStringLiteral("Const");
    d.CommonSection = QStringLiteral("CommonConst");
    d.DescriptionNumber = 1;
    d.Table = QStringLiteral("sysConsts");
    d.KeyField = QStringLiteral("ConstID");
    d.SelectFields = {"Name", "Value", "Rem", "LookupSQL", "IDFieldName"};
    d.UpdateFields = {"Value", "Rem"};
    d.Where = QStringLiteral(R"(("ConstID" <> 16) and ("ConstID" <> 17))");
    d.ReadOnlyReader = true;
    d.InsertDelete = false;
    d.SearchAction = true;
    d.FrozenColumns = 1;
    TBookColumn name;
    name.Field = QStringLiteral("Name");
    name.Title = QStringLiteral("Наименование");
    name.ReadOnly = true;
    name.Bold = true;
    name.Width = 300;
    TBookColumn value;
    value.Field = QStringLiteral("Value");
    value.Title = QStringLiteral("Значение");
    value.AtOnce = true;
    value.Width = 260;
    d.Columns = {name, value};
    return d;
}

TConstsFrame::TConstsFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBookFrame(std::move(Manager), FreeOnRelease, Descriptor())
{
    // The descriptor is built in a static method with no frame to capture, so the filter is added
    // to a copy here and the columns are set again. Index 1 is the value column, the same number
    // ValueColumn() answers.
    QVector<TBookColumn> columns = FDescriptor.Columns;
    // The chosen name stands for its key; a name not in the row's list is no choice.
    columns[1].Filter = [this](const QString& Text, QVariant& Value) {
        const int at = FNames.indexOf(Text);
        if (Text.isEmpty() || at < 0) return TCellAnswer::Abandon;
        Value = FKeys.at(at);
        return TCellAnswer::Write;
    };
    FList->SetColumns(columns, FReadTr);
    FList->AfterCellPost = [this] {
        // The cache is keyed by constant, not by value, so without this the cell would go on
        // showing the old name after a change.
        const int at = FKeys.indexOf(FData->fieldByName(QStringLiteral("Value")));
        if (at >= 0) FCache.insert(FData->fieldByName(QStringLiteral("ConstID")).toInt(), FNames.at(at));
    };
    FList->Model()->setColumnDisplay(QStringLiteral("Value"), [this](int Row) -> QVariant { return ValueText(Row); });
    Grid()->beforeDropDown = [this](int Column) {
        if (Column == ValueColumn()) Grid()->setPickList(Column, LoadChoices());
    };
}

// The row's select gets a WHERE on the field named in IDFieldName, so it must be a statement that
// can still take one, without a WHERE or ORDER BY of its own. A row with no select shows
// "Undefined object type"; a key the select does not find shows "Undefined object".
QString TConstsFrame::ValueText(int Row)
{
    const int id = FData->value(Row, FData->fieldIndex(QStringLiteral("ConstID"))).toInt();
    if (FCache.contains(id)) return FCache.value(id);
    const QString lookup = FData->value(Row, FData->fieldIndex(QStringLiteral("LookupSQL"))).toString();
    QString text = QStringLiteral("Undefined object type");
    if (!lookup.isEmpty()) {
        try {
            const QString idField = FData->value(Row, FData->fieldIndex(QStringLiteral("IDFieldName"))).toString();
            Query q(FReadTr, lookup + QStringLiteral(" WHERE ") + idField + QStringLiteral(" = :ID"));
            q.setParam(QStringLiteral("ID"), FData->value(Row, FData->fieldIndex(QStringLiteral("Value"))));
            q.execute();
            text = q.next() ? q.value(QStringLiteral("NAME")).toString() : QStringLiteral("Undefined object");
            q.close();
        } catch (...) {
            // Reported after the paint that asked, never from inside it.
            const std::exception_ptr error = std::current_exception();
            QPointer<TConstsFrame> self(this);
            QMetaObject::invokeMethod(this, [self, error] {
                try {
                    std::rethrow_exception(error);
                } catch (...) {
                    ShowError(ErrorMsg("TConstsFrame.ConstsDataSetLookupValueGetText", "B0C50030"));
                }
            }, Qt::QueuedConnection);
            // An empty text is cached for a failed lookup too; otherwise every repaint would run
            // the query and queue the message again.
            FCache.insert(id, QString());
            return QString();
        }
    }
    FCache.insert(id, text);
    return text;
}

QStringList TConstsFrame::LoadChoices()
{
    // Cleared before any exit, so the filter finds no name, and abandons the edit, when the row
    // offers no list.
    FKeys.clear();
    FNames.clear();
    if (FData->isEmpty()) return {};
    const QString lookup = FData->fieldByName(QStringLiteral("LookupSQL")).toString();
    if (lookup.isEmpty()) return {};
    try {
        Query q(FReadTr, lookup + QStringLiteral("ORDER BY \"Name\""));
        q.execute();
        while (q.next()) {
            FKeys << q.value(QStringLiteral("ID"));
            FNames << q.value(QStringLiteral("NAME")).toString();
        }
        q.close();
    } catch (...) {
        FKeys.clear();
        FNames.clear();
        ShowError(ErrorMsg("TConstsFrame.DBGridEhColumns1EditButtonDown", "B0C50031"));
    }
    return FNames;
}
