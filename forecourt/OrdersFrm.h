#pragma once
// The order journal: the fuel orders of one shift, filtered by dispenser, payment mode and fuel,
// two printed reports, the count of office packets waiting, and (with the write right) the
// replacement of a stored order's payment mode.
#include "core/OrdersSDK.h"

#include <QWidget>
#include <memory>

namespace Ui { class TOrdersForm; }
class DataSet;
class DataSetModel;
class EventAlerter;
class Transaction;
class QAbstractItemModel;
namespace lovir::report { class PreparedReport; }

inline constexpr const char* OrdersModuleGUID = "{F6C9E073-0F61-4180-9611-810C6BDA6E74}";

class TOrdersForm : public QWidget, public IOrders {
    Q_OBJECT
public:
    explicit TOrdersForm(QWidget* Parent = nullptr);
    ~TOrdersForm() override;

    void ShowOrders() override;
    void SetSession(int SessionID, int SessionNum) override;
    void DataRefresh() override;

    // The filter list's choice (0 "Показывать все" ... 6 "По ТРК и топливу").
    void SetFilter(int Index);
    void ChangePayment();
    // 0 "Отчет с массой", 1 "Отчет контрагентом": prepared, and shown unless only prepared.
    lovir::report::PreparedReport PrepareReport(int Which);
    void ShowReport(int Which);

    DataSet* Orders() const { return FOrders.get(); }
    QAbstractItemModel* GridModel() const;
    QString PacketCountText() const;
    QString PartnerText() const;
    QString AgentText() const;
    bool CanChangePayment() const;
    int SessionNum() const { return FSessionNum; }

protected:
    void showEvent(QShowEvent* E) override;
    void keyPressEvent(QKeyEvent* E) override;

private:
    void packetCount();
    void showNames();
    void applyParams();
    void openRows();

    std::unique_ptr<Ui::TOrdersForm> FUi;
    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FOrders;
    DataSetModel* FModel = nullptr;
    QAbstractItemModel* FView = nullptr;
    EventAlerter* FAlerter = nullptr;
    int FSessionID = 0;
    int FSessionNum = 0;
    QVariant FPumpID, FPaymentModeID, FFuelID;
    bool FWrite = false;
};

// The journal as the Pump plug-in hands it out; it frees itself when the last reference goes.
std::shared_ptr<IOrders> CreateOrdersForm();
