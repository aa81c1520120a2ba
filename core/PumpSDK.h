#pragma once
// The order as a dispenser driver receives it: the fuel order record extended by the
// dispenser's own identifiers and what the driver last reported. In core because the device
// contract below the forecourt names it.
#include "core/PMSDKUnit.h"

#include <QDateTime>

struct TFillingData : TOrderRec {
    QString FuelCode;
    qint32 TankNum = 0;
    qint32 OrderID = 0;
    qint32 FuelID = 0;
    qint32 TankID = 0;
    qint32 PumpID = 0;
    qint32 HoseID = 0;
    qint32 PaymentModeID = 0;
    qint32 Density = 0;
    qint32 Temperature = 0;
    QDateTime StartTime;
    Currency ResidueVolume;
    Currency ResidueAmount;
    bool ResidueVisible = false;
    quint8 HoseAddress = 0;
};
