#pragma once
// THose: one hose (nozzle) of a dispenser: a small panel in the dispenser's row that shows the
// fuel, the hose's number, its signals and whether it is locked, and that keeps the hose's
// data for the orders and its totalizer in the database in step with the dispenser's counter.
#include "HoseLockState.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QFrame>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class Query;
class Transaction;

// The hose's own statements, prepared once.
class THoseDataModule {
public:
    struct THoseRow {
        QString FuelName, FullFuelName, FuelExtCode, TankExtCode;
        quint32 Color = 0;
        int HotKey = 0;
        lovir::Currency Price, Adder, Discrete;
        int TankID = 0, FuelID = 0, TankAddress = 0, TankNum = 0;
        int HoseID = 0, PumpID = 0, HoseNum = 0, NumInPump = 0, HoseAddress = 0, AdderSize = 0;
        bool IsLocked = false;
    };

    THoseDataModule();
    ~THoseDataModule();

    // HoseSet: false when the hose has no row.
    bool ReadHose(int HoseID, THoseRow& Row);
    // SesHoseSet: the hose's counter at the start of the shift; false when there is none.
    bool ReadStartAdder(int SessionID, int HoseID, lovir::Currency& StartAdder);
    // Stores the counter (none: the stored value stays) and its size, committed at once.
    void WriteAdder(int HoseID, const lovir::Currency* Adder, int AdderSize);
    // Advances the stored counter by Delta within [0, Modulus) in one statement of Tr, which
    // the caller commits (a Modulus of 0 does not wrap).
    void IncreaseAdder(Transaction* Tr, int HoseID, lovir::Currency Delta, lovir::Currency Modulus);
    // Its statement, with the markers D, M and HoseID.
    static QString IncreaseAdderSql();

private:
    std::unique_ptr<Transaction> FWriteTr;
    std::unique_ptr<Query> FHoseSet, FSesHoseSet, FUpdateAdder, FIncreaseAdder;
};

class THose : public QFrame {
    Q_OBJECT
public:
    // Signal bits as the driver reports them.
    enum : quint8 { sgNozzleOut = 1, sgOutsideOrder = 2, sgFault = 4, sgNoLink = 8 };

    // NumType: the number shown: 0 the fuel's hot key, 1 the tank number, 2 the through
    // number, 3 the number in the dispenser. Raises after reporting when the hose has no row.
    THose(int HoseID, int Index, int NumType, QWidget* Parent = nullptr);
    ~THose() override;

    void SetDrvPump(std::shared_ptr<IDrvPump> Driver);
    void SetCursor();
    void RemoveCursor();
    void SetSignals(quint8 Bits);
    quint8 Signals() const { return FSignals; }
    void SetLocked(bool Locked);
    bool Locked() const { return FLock.Locked(); }
    // Reads the dispenser's counter; Mismatch is the counter minus the stored value when the
    // hose has a start value for the shift. False when nothing could be read.
    bool UpdateAdder(lovir::Currency& Mismatch, bool Force);
    // The last UpdateAdder compared the counter with the stored value: its Mismatch, even a
    // zero one, is what left the nozzle unregistered.
    bool Compared() const { return FCompared; }
    // Advances the stored counter inside the caller's transaction.
    void IncreaseAdder(Transaction* Tr, lovir::Currency Delta);

    // The small label's colour and whether it is transparent (copied by the dispenser's order area).
    quint32 LabelColor() const { return FLabelColor; }
    bool LabelTransparent() const { return FLabelTransparent; }
    // The number the panel shows and the digits select.
    int ShownNum() const;

    int HoseID = 0, HoseNum = 0, NumInPump = 0, Index = 0;
    quint8 HoseAddress = 0;
    lovir::Currency Discrete, Price;
    QString FuelName, FullFuelName, FuelExtCode, TankExtCode;
    quint32 FuelColor = 0;
    int HotKey = 0, FuelID = 0, TankAddress = 0, TankID = 0, TankNum = 0;
    lovir::Currency Modulus;

    std::function<void(int Index)> OnClick;
    std::function<void(int Index)> OnDblClick;

    QLabel* CaptionLabel() const { return FCaption; }
    QLabel* SmallLabel() const { return FSmall; }

protected:
    void mousePressEvent(QMouseEvent* E) override;
    void mouseDoubleClickEvent(QMouseEvent* E) override;
    void resizeEvent(QResizeEvent* E) override;

private:
    void SetCaptionColor(quint32 Color);
    void ApplyLabel();

    THoseDataModule FDM;
    std::shared_ptr<IDrvPump> FDriver;
    QLabel* FCaption = nullptr;
    QLabel* FSmall = nullptr;
    int FNumType = 0;
    quint8 FSignals = 0;
    THoseLockFlag FLock{0};
    bool FFirstRead = true;
    bool FCompared = false;
    quint32 FLabelColor = 0;
    bool FLabelTransparent = true;
    quint32 FNozzleOutColor, FFaultColor, FNetFaultColor, FOutsideOrderColor, FDisabledColor, FPanelColor,
        FActivPanelColor;
};
