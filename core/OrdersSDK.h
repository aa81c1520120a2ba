#pragma once
// The order journal as its callers reach it (the main window for the current shift, the shift
// list for any shift): through this contract, handed out by the pump plug-in and the rack-wise
// journal.
#include <QString>

inline const QString OrdersPumpPluginID = QStringLiteral("{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}");
inline const QString OrdersRackPluginID = QStringLiteral("{7035B292-C257-4B8D-8DA9-12AAB8DF8772}");

// {83B8C39E-2009-4B22-8EA3-13358DAF0124}
class IOrders {
public:
    virtual ~IOrders() = default;
    virtual void ShowOrders() = 0;
    virtual void SetSession(int SessionID, int SessionNum) = 0;
    virtual void DataRefresh() = 0;
};

inline const QString IID_IOrders = QStringLiteral("{83B8C39E-2009-4B22-8EA3-13358DAF0124}");
