/*
 * Ties a settings page to its host and turns grid input into edits of a data set. A parent change
 * runs Load or Save, and Apply posts what is pending in between. Typed values pass through
 * TRowEditModel::setData, which normalises them, asks AcceptInput and writes them inside TryEdit.
 * TryEdit journals a database refusal, ends quietly on EAbort and lets other exceptions through,
 * so callers of an edit mostly deal with a plain bool.
 */
#include "forecourt/StationSettingFr.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/DbError.h"

#include <QEvent>

bool TStationSettingFrame::event(QEvent* E)
{
    if (E->type() == QEvent::ParentChange) {
        QWidget* now = parentWidget();
        const bool had = FOldParent != nullptr;
        // Qt sends ParentChange after the switch, so the former parent must be remembered. It is
        // updated before Load or Save, so a throw there does not distort the next comparison.
        FOldParent = now;
        try {
            if (now && !had) {
                Load();
                // Set only once Load has returned: a page whose Load threw is neither saved on
                // removal nor posted by Apply.
                FLoaded = true;
            } else if (!now && had && FLoaded) {
                Save();
                FLoaded = false;
            }
        } catch (...) {
            ShowError(ErrorMsg((QString::fromLatin1(metaObject()->className()) + QStringLiteral(".ParentChange"))
                                   .toLatin1().constData(), "5A7E0401"));
        }
    }
    return QWidget::event(E);
}

QWidget* TStationSettingPlugin::Frame()
{
    try {
        return Page();
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Frame")).toLatin1().constData(), "5A7E0402"));
    }
    return nullptr;
}

bool TStationSettingPlugin::Apply(bool Force)
{
    try {
        TStationSettingFrame* page = Made();
        if (page && page->Loaded()) return page->PostPending() || Force;
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Apply")).toLatin1().constData(), "5A7E0403"));
        // After an exception the page may be left only if the caller forces it.
        return Force;
    }
    return true;
}

void RegisterStationPage(const char* GUID, const char* Name, const char* ClassName, TStationSettingPlugin::TMaker Maker)
{
    const QString id = QString::fromLatin1(GUID);
    const QString name = QString::fromLatin1(Name);
    // The lambdas run after this function has returned, so id and name are captured by value.
    // ClassName is captured as a bare pointer and must outlive the registration, as a string
    // literal does.
    RegisterPlugin(PluginIndexByID(id),
        [id, name, ClassName, Maker](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TStationSettingPlugin>(std::move(m), f, ModuleInfo(name, id), Maker, ClassName);
        },
        [id, name](TPluginInfo& info) { info = ModuleInfo(name, id); });
}

void Refuse(const QString& Text)
{
    EventLog->ToLog(91, Text);
    throw EAbort();
}

void ReportDbRefusal(const DbError& E, const std::function<QString(const DbError&)>& Known)
{
    if (E.kind() == DbError::Kind::LockConflict) {
        EventLog->ToLog(91, QString::fromUtf8(LockedRecordText));
        return;
    }
    // An empty answer means the caller does not know this error, and the server's text is used.
    const QString known = Known ? Known(E) : QString();
    if (!known.isEmpty()) EventLog->ToLog(91, known);
    else EventLog->ToLog(94, E.text());
}

bool TryEdit(const std::function<void()>& Step, const std::function<QString(const DbError&)>& Known)
{
    try {
        Step();
        return true;
    } catch (const EAbort&) {
    } catch (const DbError& E) {
        ReportDbRefusal(E, Known);
    }
    return false;
}

QVariant TRowEditModel::data(const QModelIndex& Index, int Role) const
{
    if (Extra) {
        const QVariant v = Extra(Index, Role);
        if (v.isValid()) return v;
    }
    if (Role == Qt::EditRole) {
        const QVariant v = DataSetModel::data(Index, Qt::EditRole);
        // Values of custom types have no stock cell editor, so the editor gets the display text
        // instead.
        if (v.metaType().id() >= QMetaType::User) return DataSetModel::data(Index, Qt::DisplayRole);
        return v;
    }
    return DataSetModel::data(Index, Role);
}

void TRowEditModel::setCurrentRow(int Row)
{
    DataSet* ds = dataSet();
    if (!ds || !ds->isOpen() || Row == ds->currentRow()) return;
    TryEdit([&] { ds->moveTo(Row); }, KnownErrors);
}

Qt::ItemFlags TRowEditModel::flags(const QModelIndex& Index) const
{
    Qt::ItemFlags f = DataSetModel::flags(Index);
    // setData tests these flags too, so clearing them blocks writing as well as the editor.
    if (ReadOnly) f &= ~(Qt::ItemIsEditable | Qt::ItemIsUserCheckable);
    return f;
}

bool TRowEditModel::setData(const QModelIndex& Index, const QVariant& Value, int Role)
{
    DataSet* ds = dataSet();
    if (!Index.isValid() || !ds || !(flags(Index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
    if (Role != Qt::EditRole && Role != Qt::CheckStateRole) return false;
    const QString field = fieldAt(Index.column());
    QVariant value = Role == Qt::CheckStateRole ? QVariant(Value.toInt() == Qt::Checked ? 1 : 0) : Value;
    if (value.typeId() == QMetaType::QString) {
        // Both separators are typed; the field takes its own.
        QString text = value.toString().trimmed();
        // A negative scale marks a field with decimals: "12,5" becomes "12.5", while other fields
        // keep their commas.
        if (ds->fields().value(ds->fieldIndex(field)).scale < 0) text.replace(QLatin1Char(','), QLatin1Char('.'));
        value = text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (AcceptInput && !AcceptInput(field, value)) return false;
    return TryEdit([&] {
        // Moving posts the row being left; if that is refused, the exception skips the lines below
        // and the new value is not written.
        if (ds->currentRow() != Index.row()) ds->moveTo(Index.row());
        if (!ds->isEditing()) ds->edit();
        ds->setFieldValue(field, value);
        if (AfterInput) AfterInput(field);
        // The whole row is repainted because AfterInput may have changed other fields.
        emit dataChanged(index(Index.row(), 0), index(Index.row(), columnCount() - 1));
    }, KnownErrors);
}
