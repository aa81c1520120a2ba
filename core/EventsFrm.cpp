/*
 * Shows the event journal in a paged grid, counts it, exports it and wraps the window as a
 * plug-in. One WHERE text and one binding function serve the grid, the count and the export, so
 * all three follow the same FFilter. A change of filter or a refresh goes through Reopen, which
 * restarts the data set and puts the count off to the event loop. The grid, its model and the text
 * panel share the data set FEvents, which runs in the window's transaction FTr; the export reads
 * in a transaction of its own.
 */
#include "core/EventsFrm.h"

#include "ui_EventsFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MenuBarKeys.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include "platform/sys/AtomicFile.h"
#include <QSplitter>
#include <algorithm>
#include <QTimer>

namespace {

const QString EventsGUID = QString::fromLatin1(EventsPluginGUID);

// The period and the computer must both hold, plus at least one of three slots. Inside a slot the
// category and the substring are joined by AND, between slots by OR. With only category 5 set in
// slot 1, the "all flags 0" branch is false, slot 1 passes rows of category 5, and slots 2 and 3
// are cut off by their not(...) guard. Without that guard an unused slot would let every row
// through.
const QString FilterWhere = QStringLiteral(R"(
 where ((:"IsDateTime" = 0) or ("DateTime" between :"InitialDateTime" and :"EndingDateTime"))
   and ((:"IsComputerName" = 0) or (CAST(:"ComputerName" AS VARCHAR(15)) = "ComputerName"))
   and ( ((:"IsCategor1" = 0) and (:"IsCategor2" = 0) and (:"IsCategor3" = 0) and
          (:"IsSubStr1" = 0) and (:"IsSubStr2" = 0) and (:"IsSubStr3" = 0))
     or ( not((:"IsCategor1" = 0) and (:"IsSubStr1" = 0)) and
          (((:"IsCategor1" = 0) or (:"Categor1" = "EventCategoryID")) and
           ((:"IsSubStr1" = 0) or ("EventString" like '%' || CAST(:"SubStr1" AS VARCHAR(500)) || '%'))))
     or ( not((:"IsCategor2" = 0) and (:"IsSubStr2" = 0)) and
          (((:"IsCategor2" = 0) or (:"Categor2" = "EventCategoryID")) and
           ((:"IsSubStr2" = 0) or ("EventString" like '%' || CAST(:"SubStr2" AS VARCHAR(500)) || '%'))))
     or ( not((:"IsCategor3" = 0) and (:"IsSubStr3" = 0)) and
          (((:"IsCategor3" = 0) or (:"Categor3" = "EventCategoryID")) and
           ((:"IsSubStr3" = 0) or ("EventString" like '%' || CAST(:"SubStr3" AS VARCHAR(500)) || '%')))) ))");

// The column order here must match enum Field below, because the grid and the export read values
// by position.
const QString EventsSelect = QStringLiteral(
    R"(SELECT "EventID", "DateTime", "EventCategoryID", "EventString", "ComputerName" FROM "sysEvents")");
// The fields of EventsSelect.
enum Field { EventIDField, DateTimeField, CategoryField, TextField, ComputerField };

const QString FilterSuffixText = QStringLiteral("       ----(фильтр включен)----");

// A template, so that the grid's DataSet and a plain Query are bound alike. Values are bound even
// when their flag is 0; the flag alone switches a condition off. The cuts to 15 and 500 characters
// match the CASTs in FilterWhere, which a longer text would not fit.
template <class Q> void BindFilterParams(Q& q, const TEventFilter& f)
{
    q.setParam(QStringLiteral("IsDateTime"), f.IsDateTime ? 1 : 0);
    q.setParam(QStringLiteral("InitialDateTime"), f.InitialDateTime);
    q.setParam(QStringLiteral("EndingDateTime"), f.EndingDateTime);
    q.setParam(QStringLiteral("IsComputerName"), f.IsComputerName ? 1 : 0);
    q.setParam(QStringLiteral("ComputerName"), f.ComputerName.left(15));
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        q.setParam(QStringLiteral("IsCategor") + n, f.IsCategor[i] ? 1 : 0);
        q.setParam(QStringLiteral("Categor") + n, f.Categor[i]);
        q.setParam(QStringLiteral("IsSubStr") + n, f.IsSubStr[i] ? 1 : 0);
        q.setParam(QStringLiteral("SubStr") + n, f.SubStr[i].left(500));
    }
}

} // namespace

// ---------------------------------------------------------------- grid model

TEventsModel::TEventsModel(DataSet* Events, const QHash<int, QPair<QString, int>>* Categories, QObject* Parent)
    : DataSetModel(Events, Parent), FCategories(Categories)
{
}

Qt::ItemFlags TEventsModel::flags(const QModelIndex& Index) const
{
    return Index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// Called by the view while it scrolls, so an exception is reported here and does not pass through
// Qt's code.
void TEventsModel::fetchMore(const QModelIndex& P)
{
    if (P.isValid() || !dataSet()->isOpen()) return;
    try {
        dataSet()->fetchMore();
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FetchMore", "5A7E0303"));
    }
}

QVariant TEventsModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid()) return {};
    const DataSet* FEvents = dataSet();
    const int r = Index.row();
    const int category = FEvents->value(r, CategoryField).toInt();
    if (Role == Qt::BackgroundRole) {
        const auto it = FCategories->constFind(category);
        return lovir::ColorFromRef(it == FCategories->constEnd() ? 0u : quint32(it->second));
    }
    if (Role != Qt::DisplayRole) return {};
    switch (Index.column()) {
    case CodeCol: return FEvents->value(r, EventIDField);
    case DateCol: return FEvents->value(r, DateTimeField).toDateTime().toString(QStringLiteral("dd.MM.yyyy"));
    case TimeCol: return FEvents->value(r, DateTimeField).toDateTime().toString(QStringLiteral("hh:mm:ss "));
    case ComputerCol: return FEvents->value(r, ComputerField);
    case CategoryIDCol: return category;
    case CategoryCol: return FCategories->value(category).first;
    // Remaining line feeds become spaces to keep the row on one line; ShowText gives the panel the
    // text with its breaks.
    case TextCol: return lovir::DisplayText(FEvents->value(r, TextField).toString()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return {};
}

QVariant TEventsModel::headerData(int Section, Qt::Orientation O, int Role) const
{
    // The titles stand in the order of enum Column; a new column needs its title at the same
    // place.
    static const char* const titles[ColumnCount] = {"Код", "Дата", "Время", "Компьютер", "№ катег.", "Категория", "Описание"};
    if (O == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < ColumnCount)
        return QString::fromUtf8(titles[Section]);
    if (O == Qt::Horizontal && Role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return QAbstractTableModel::headerData(Section, O, Role);
}

// ---------------------------------------------------------------- the journal window

TEventsForm::TEventsForm(QWidget* Parent) : QDialog(Parent), ui(std::make_unique<Ui::TEventsForm>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The bare title is kept because UpdateCaption builds the caption anew each time; appending to
    // the current title would pile up suffixes and counts.
    FCaption = windowTitle();
    Events_grd = ui->Events_grd;
    Text_pnl = ui->Text_pnl;
    lovir::MenuBarByKeys(ui->MainMenu);
    connect(ui->Close_act, &QAction::triggered, this, &QDialog::accept);
    connect(ui->Filter_act, &QAction::triggered, this, &TEventsForm::FilterClick);
    connect(ui->Export_act, &QAction::triggered, this, &TEventsForm::ExportClick);
    connect(ui->Refresh_act, &QAction::triggered, this, &TEventsForm::RefreshClick);
    connect(ui->Settings_act, &QAction::triggered, this, &TEventsForm::SettingsClick);
    ui->Splitter->setStretchFactor(0, 5);
    ui->Splitter->setStretchFactor(1, 1);

    FTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    {
        Query q(FTr.get(), QStringLiteral(
            R"(SELECT "EventCategoryID", "EventCategoryName", "Color" FROM "sysEventCategores" ORDER BY "EventCategoryID")"));
        q.execute();
        while (q.next()) {
            const int id = q.value(0).toInt();
            // The hash serves the model's lookup by ID, with a NULL colour stored as 0. The list
            // keeps the ID order of the query for the filter's combo boxes, which a hash would
            // lose.
            FCategories.insert(id, {q.value(1).toString(), q.isNull(2) ? 0 : q.value(2).toInt()});
            FCategoryList.append({id, q.value(1).toString()});
        }
    }
    FEvents = std::make_unique<DataSet>(FTr.get(), nullptr);
    FEvents->setSelectSql(EventsSelect + FilterWhere + QStringLiteral(R"( ORDER BY "EventID" DESC)"));
    FEvents->setPageSize(PageRows);
    FModel = new TEventsModel(FEvents.get(), &FCategories, this);
    Events_grd->setModel(FModel);
    const struct { TEventsModel::Column Col; int Width; } widths[] = {
        {TEventsModel::CodeCol, 70}, {TEventsModel::DateCol, 80}, {TEventsModel::TimeCol, 70},
        {TEventsModel::ComputerCol, 110}, {TEventsModel::CategoryIDCol, 75}, {TEventsModel::CategoryCol, 200}};
    for (const auto& w : widths) Events_grd->setColumnWidth(w.Col, w.Width);
    // the text under the grid is the current event's: the grid moves the data set's row
    connect(FEvents.get(), &DataSet::currentRowChanged, this, [this] { ShowText(); });
    Reopen();
}

TEventsForm::~TEventsForm()
{
    try {
        // The grid lets go of the model before the data set behind it is closed. The whole body is
        // guarded because an exception leaving a destructor ends the program.
        Events_grd->setModel(nullptr);
        FEvents->close();
        if (FTr->inTransaction()) FTr->commit();
        delete FFilterForm.data();
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FormDestroy", "5A7E0304"));
    }
}

void TEventsForm::BindFilter(DataSet& D) const
{
    BindFilterParams(D, FFilter);
}

// Runs the journal query again with the current FFilter. The old cursor is closed before its
// transaction is committed, and the parameters are bound before the set is opened. FCount goes to
// -1, so the caption shows no number until the count has run.
void TEventsForm::Reopen()
{
    FEvents->close();
    if (FTr->inTransaction()) FTr->commit();
    BindFilter(*FEvents);
    FEvents->open();
    ShowText();
    FCount = -1;
    UpdateCaption();
    // The grid shows its first page before the journal is counted.
    const quint64 ticket = ++FCountTicket;
    QTimer::singleShot(0, this, [this, ticket] {
        // Only the latest request counts. Two Reopen calls in a row take tickets 1 and 2; when the
        // first timer fires, 1 no longer equals FCountTicket and it returns, so the journal is
        // counted once.
        if (ticket != FCountTicket) return;
        try {
            Count();
        } catch (...) {
            ShowError(ErrorMsg("TEventsForm.Count", "5A7E0305"));
        }
    });
}

void TEventsForm::Count()
{
    Query q(FTr.get(), QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents")") + FilterWhere);
    BindFilterParams(q, FFilter);
    q.execute();
    FCount = q.next() ? q.value(0).toInt() : 0;
    ++FCountRuns;
    UpdateCaption();
}

void TEventsForm::UpdateCaption()
{
    setWindowTitle(FCaption + FFilterSuffix + QStringLiteral("  Записей:  ")
                   + (FCount >= 0 ? QString::number(FCount) : QString()));
}

void TEventsForm::ShowText()
{
    // A closed set has no current row; -1 then clears the panel.
    const int row = FEvents->isOpen() ? FEvents->currentRow() : -1;
    Text_pnl->setText(row >= 0 ? lovir::DisplayText(FEvents->value(row, TextField).toString()) : QString());
    // The event's every line is shown: the panel grows with the text (never below its least size).
    Text_pnl->setMinimumHeight(std::max(60, Text_pnl->heightForWidth(Text_pnl->width())));
}

int TEventsForm::FetchedRows() const
{
    return FEvents->recordCount();
}

TFilterEventForm* TEventsForm::FilterForm()
{
    // Made on first use and kept, so the operator's entries are still there the next time the
    // dialog opens.
    if (!FFilterForm) FFilterForm = new TFilterEventForm(FCategoryList, this);
    return FFilterForm.data();
}

void TEventsForm::FilterClick()
{
    int result = TFilterEventForm::Cancelled;
    try {
        result = lovir::RunModal(FilterForm());
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.FilterClick", "5A7E0306"));
        return;
    }
    // A failure of the filter itself goes to the application's handler.
    if (result == TFilterEventForm::Applied) {
        // The dialog is already closed but still exists, so its widgets can be read.
        FFilter = FilterForm()->Filter();
        FFilterSuffix = FilterSuffixText;
        Reopen();
    } else if (result == TFilterEventForm::Switched) {
        // Switching off clears the conditions but keeps the two dates, which are bound to the
        // query even while the period is not in use.
        const TEventFilter keep = FFilter;
        FFilter = TEventFilter();
        FFilter.InitialDateTime = keep.InitialDateTime;
        FFilter.EndingDateTime = keep.EndingDateTime;
        FFilterSuffix.clear();
        Reopen();
    }
}

void TEventsForm::RefreshClick()
{
    try {
        // The row number is remembered because Reopen starts again from the first page. With the
        // cursor on row 250 and full pages of 100, the loop below stops at 300 fetched rows and
        // the cursor returns to 250. If the journal now ends earlier, the cursor goes to the last
        // row. It is the position that is restored, not the event: new events on top shift the
        // rows.
        const int row = std::max(0, FEvents->isOpen() ? FEvents->currentRow() : 0);
        Reopen();
        while (FEvents->recordCount() <= row && FEvents->canFetchMore()) FEvents->fetchMore();
        if (FEvents->recordCount() > 0) FEvents->moveTo(std::min(row, FEvents->recordCount() - 1));
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.RefreshClick", "5A7E0307"));
    }
}

void TEventsForm::SettingsClick()
{
    try {
        TEventSettingForm form(this);
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.SettingsClick", "5A7E0308"));
    }
}

void TEventsForm::ExportClick()
{
    try {
        // ToLog answers False when the operator confirmed, so True means the export was declined.
        if (EventLog->ToLog(92, QStringLiteral(
                "Будут выгружены события программы в тектстовый файл.\rСоздаваемый файл может быть очень большего размера\r\r"
                "Убедитесь в наличии свободного места на диске!\r\rВыгружать?")))
            return;
        const QString name = lovir::GetSaveFileName(QStringLiteral("Выберите имя файла для сохранения списка событий"),
                                                    QString(), QStringLiteral("txt (*.txt)"));
        if (name.isEmpty()) return;
        // "events" becomes "events.txt", while "events.log" keeps its own extension.
        Export(QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".txt") : name);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.ExportClick", "5A7E0309"));
    }
}

void TEventsForm::Export(const QString& FileName)
{
    Events_grd->setUpdatesEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        lovir::AtomicFileWriter file(FileName);
        if (!file.open()) throw std::runtime_error(file.errorString().toStdString());
        // Oldest first, read row by row: the whole journal never sits in memory.
        Transaction tr(CommonDM->Database, TransactionParams::concurrencyRead());
        // This transaction is separate from FTr, which a Reopen would commit. The filter is bound
        // once, before the loop, so the whole file follows the filter as it stood at the start.
        Query q(&tr, EventsSelect + FilterWhere + QStringLiteral(R"( ORDER BY "EventID")"));
        BindFilterParams(q, FFilter);
        q.execute();
        const lovir::FormatSettings& fs = lovir::FormatSettings::current();
        const QByteArray dashes(64, '-');
        while (q.next()) {
            const int category = q.value(CategoryField).toInt();
            QString text = q.value(TextField).toString();
            // A break stored as a lone '\r' becomes a full Windows line end in the file.
            text.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
            QByteArray out;
            // A record takes the number and time, then the category number, then the category name
            // with the text, then a line of 64 dashes. The text itself may add more lines.
            out += q.value(EventIDField).toString().toUtf8() + "  " + fs.formatDateTime(q.value(DateTimeField).toDateTime()).toUtf8() + "  \r\n";
            out += QByteArray::number(category) + "  \r\n";
            out += (FCategories.value(category).first + QStringLiteral("  ") + text).toUtf8() + "\r\n";
            out += dashes + "\r\n";
            if (!file.write(out.constData(), out.size())) throw std::runtime_error(file.errorString().toStdString());
            // Keeps the program's windows responding during a long export; handlers may therefore
            // run between two rows.
            QCoreApplication::processEvents();
        }
        q.close();
        tr.commit();
        // The file is committed last, after every row has been written and the reading has ended;
        // an earlier failure jumps past this line.
        if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
    } catch (...) {
        // The cursor and the grid are restored before the message, so the operator doesn't answer
        // it under a wait cursor. The error ends here and doesn't reach ExportClick.
        QApplication::restoreOverrideCursor();
        Events_grd->setUpdatesEnabled(true);
        EventLog->ToLog(94, QStringLiteral("Ошибка при выгрузке журнала событий.\rПроверьте наличие свободного места на диске "
                                           "и доступность устройств.\rТип ошибки: ")
                                + ExceptionMessage(std::current_exception()));
        return;
    }
    QApplication::restoreOverrideCursor();
    Events_grd->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- the plug-in

TEventsPlugin::TEventsPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
}

TEventsPlugin::~TEventsPlugin()
{
    // The window has no parent, so the plug-in deletes it. If it is already gone, the QPointer is
    // null and the delete does nothing.
    delete FForm.data();
}

TPluginInfo TEventsPlugin::GetInfo()
{
    return ModuleInfo(QStringLiteral("Events form plugin"), EventsGUID);
}

TEventsForm* TEventsPlugin::Form()
{
    if (!FForm) FForm = new TEventsForm;
    return FForm.data();
}

void TEventsPlugin::ShowEvents()
{
    try {
        // The read right is checked before Form(), so without it no window is built and no journal
        // query runs.
        if (!(GetLawMask(EventsGUID) & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Журнал событий"));
            return;
        }
        TEventsForm* form = Form();
        // Adding the flag to the current state maximizes the window without dropping its other
        // state bits.
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
        lovir::RunModal(form);
    } catch (...) {
        ShowError(ErrorMsg("TEventsForm.ShowEvents", "5A7E030A"));
    }
}

void RegisterEventsPlugin()
{
    // Two callbacks are registered: one makes the plug-in, the other gives its description without
    // making one. The name and GUID here repeat those of GetInfo and must change together with
    // them.
    RegisterPlugin(PluginIndexByID(EventsGUID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TEventsPlugin>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("Events form plugin"), EventsGUID); });
}
