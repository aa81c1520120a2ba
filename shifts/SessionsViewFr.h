#pragma once
// TSessionsViewFrame: the station's shifts of a chosen period, with the shift and period reports,
// the deletion of closed shifts and the buttons that hand over to other plug-ins.
#include <QDateTime>
#include <QWidget>
#include <memory>

namespace Ui {
class TSessionsViewFrame;
}
class DataSet;
class DataSetModel;
class Transaction;
class IOrders;
class QMenu;

class TSessionsViewFrame : public QWidget {
    Q_OBJECT
public:
    explicit TSessionsViewFrame(QWidget* parent = nullptr);
    ~TSessionsViewFrame() override;

    static constexpr const char* ShiftsModuleID = "{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}";
    static constexpr const char* ReportsModuleID = "{1BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}";
    static constexpr const char* EventsModuleID = "{36C85E18-91BA-46A1-BFAC-BAB011B693F9}";

    enum TRange { ThisDay, Last7Days, Last30Days, PreviousMonth, FromYearStart, AllReports };
    // From and To of a period choice at the given moment; null for "Все отчеты".
    static std::pair<QDateTime, QDateTime> RangeBounds(int Range, const QDateTime& Now);

    void OpenList();
    void CloseList();
    void SelectRange(int Range);
    void ApplyFilter();

    void ViewReportClick();
    void PeriodReportClick();
    void DeleteClick();
    void EventsClick();
    void OrdersClick(const QString& PluginID, bool Keep);
    void ShowModalPlugin(const QString& PluginID, const QString& Missing);
    void AgentsReportClick(int Kind);

    Ui::TSessionsViewFrame* ui() const { return FUi.get(); }
    DataSet* Sessions() const { return FSessions.get(); }
    QMenu* OrdersMenu() const { return FOrdersMenu; }
    QMenu* ExportMenu() const { return FExportMenu; }

protected:
    void changeEvent(QEvent* e) override;

private:
    std::unique_ptr<Ui::TSessionsViewFrame> FUi;
    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FSessions;
    DataSetModel* FModel = nullptr;
    std::shared_ptr<IOrders> FOrders;       // the button's journal, fetched once
    std::shared_ptr<IOrders> FOrdersAnew;   // the one the menu fetched last
    QMenu* FOrdersMenu = nullptr;
    QMenu* FExportMenu = nullptr;
};
