#pragma once
// The event journal viewer: the journal newest first, in pages, narrowed by a filter, written
// to a text file, and the journal's retention.
#include "core/EventSettingFrm.h"
#include "core/FilterEventFrm.h"
#include "core/PluginSDKUnit.h"

#include "platform/db/DataSetModel.h"
#include "platform/ui/DbGrid.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <memory>

class DataSet;
class QLabel;
class Transaction;
namespace Ui { class TEventsForm; }

inline constexpr const char* EventsPluginGUID = "{36C85E18-91BA-46A1-BFAC-BAB011B693F9}";

// {03124942-290E-48A3-931B-3D02540E1A30}
class IEventsForm {
public:
    virtual ~IEventsForm() = default;
    virtual void ShowEvents() = 0;
};

void RegisterEventsPlugin();

// The journal's rows as the grid shows them; its cursor is the data set's current row.
class TEventsModel : public DataSetModel {
    Q_OBJECT
public:
    enum Column { CodeCol, DateCol, TimeCol, ComputerCol, CategoryIDCol, CategoryCol, TextCol, ColumnCount };
    TEventsModel(DataSet* Events, const QHash<int, QPair<QString, int>>* Categories, QObject* Parent);
    int columnCount(const QModelIndex& = {}) const override { return ColumnCount; }
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation O, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    void fetchMore(const QModelIndex&) override;

private:
    const QHash<int, QPair<QString, int>>* FCategories;
};

class TEventsForm : public QDialog {
    Q_OBJECT
public:
    explicit TEventsForm(QWidget* Parent = nullptr);
    ~TEventsForm() override;

    void Reopen();
    void FilterClick();
    void ExportClick();
    void RefreshClick();
    void SettingsClick();
    // Rows fetched from the server so far.
    int FetchedRows() const;
    // The count of the caption; -1 until the counting statement ran.
    int RecordCount() const { return FCount; }
    // The statements that counted the journal since the window was made.
    int CountRuns() const { return FCountRuns; }
    static constexpr int PageRows = 100;

    lovir::DbGrid* Events_grd;
    QLabel* Text_pnl;
    TFilterEventForm* FilterForm();

private:
    void BindFilter(DataSet& D) const;
    void Count();
    void UpdateCaption();
    void ShowText();
    void Export(const QString& FileName);

    std::unique_ptr<Ui::TEventsForm> ui;
    std::unique_ptr<Transaction> FTr;
    std::unique_ptr<DataSet> FEvents;
    TEventsModel* FModel = nullptr;
    QHash<int, QPair<QString, int>> FCategories;
    QList<QPair<int, QString>> FCategoryList;
    QString FCaption;
    QString FFilterSuffix;
    TEventFilter FFilter;
    QPointer<TFilterEventForm> FFilterForm;
    int FCount = -1;
    int FCountRuns = 0;
    quint64 FCountTicket = 0;
};

class TEventsPlugin : public IPlugin, public IEventsForm {
public:
    TEventsPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TEventsPlugin() override;
    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    void ShowEvents() override;
    // The window, made on first demand (tests drive it without showing it modally).
    TEventsForm* Form();

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    QPointer<TEventsForm> FForm;
};
