#pragma once
// TTank: one tank of the station as the forecourt sees it: reference data, the last
// measurement of its level-gauge channel, the book volume, a derived state with its lamp,
// the full panel of the tanks window and the mini-tank of the tank strip.
#include "TankSDK.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QVariant>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <memory>

class QGroupBox;
class QLabel;
class QFrame;
class Query;
class Transaction;
class TGaugeTank;
class TColorStateIndicator;
class TTankFuelSrv;

struct DbNumeric;
// Exact NUMERIC values of the database as money-precision numbers and back.
lovir::Currency CurrencyFromDb(const DbNumeric& Value);
QVariant CurrencyToDb(lovir::Currency Value);

enum TTankState : quint8 {
    tsNormal = 0,
    tsOverflow = 1,
    tsLowFuel = 2,
    tsMuchWater = 3,
    tsNoData = 4,
    tsNoLink = 5,
    tsFailure = 6,
    tsInitialising = 7,
    tsBlocked = 8,
};

// The tank's own database objects: its calibration table, its level journal and its book volume.
class TTankDataModule {
public:
    struct TCalibPoint {
        int Level = 0;
        lovir::Currency Volume;
    };

    TTankDataModule();
    ~TTankDataModule();

    // CalibTable: the points of the tank ordered by level.
    void OpenCalibTable(int TankID);
    void CloseCalibTable();
    const QVector<TCalibPoint>& CalibTable() const { return FCalib; }
    bool CalibTableActive() const { return FCalibActive; }

    // TankLevelEvSet: appends one row and commits it at once.
    void AppendLevelEvent(int TankID, const QDateTime& Instant, int Level);
    // GetTankDataQr: the book volume of the tank as stored.
    lovir::Currency ReadCalculVolume(int TankID);

private:
    QVector<TCalibPoint> FCalib;
    bool FCalibActive = false;
    // Level rows are committed in a transaction of their own, so that a commit here never
    // takes along (or a failure rolls back) another unit's pending work.
    std::unique_ptr<Transaction> FWriteTr;
};

class TTank : public QWidget, public ITank, public std::enable_shared_from_this<TTank> {
    Q_OBJECT
public:
    static constexpr qint64 ResetCalculVolume = -999999999;

    explicit TTank(QWidget* Owner = nullptr);
    ~TTank() override;

    // ---- ITank ----
    int GetAddress() override;
    int GetTankID() override;
    lovir::Currency GetPrice() override;
    int GetTankNum() override;
    QString GetFuelName() override;
    std::shared_ptr<ITank> GetNext() override;
    int GetFuelID() override;
    bool IsFull() override;
    bool IsDeadRest() override;
    bool OfferDose(lovir::Currency Dose) override;
    bool OfferDoseByVolume(lovir::Currency Dose) override;
    lovir::Currency GetCalculVolume() override;
    lovir::Currency GetCurVolume() override;
    int GetLevel() override;
    int GetDensity() override;
    int GetTemperature() override;
    lovir::Currency GetAvailableVolume() override;
    QString GetTankExtCode() override;
    QString GetFuelExtCode() override;
    quint32 GetFuelColor() override;
    void Lock() override;
    void Unlock() override;
    bool Locked() override;
    int GetState() override;
    void DecCalculVolume(lovir::Currency Volume) override;
    void RefreshCalculVolume() override;
    void Highlight() override;
    void Unhighlight() override;

    // ---- set up by the tank strip ----
    void SetTankNum(const QString& Number);
    void SetFuelName(const QString& Name);
    void SetTankID(int ID);
    void SetMaxVolume(lovir::Currency Volume);
    void SetMaxHeight(int Height);
    void SetDeadResidue(int Height);
    void SetDeReLiter(lovir::Currency Volume);
    void SetBlocked(bool Flag);
    void SetDdeServerConv(TTankFuelSrv* Conversation);
    void SetMiniTankParent(QWidget* Parent);
    void SetMiniTankTop(int Top);
    void SetMiniTankVisible(bool Flag);
    bool MiniTankVisible() const;
    QWidget* MiniTank() const { return FMini; }
    void SetGaugeBackColor(quint32 Color);
    void SetGaugeFuelColor(quint32 Color);
    void SetGaugeWaterColor(quint32 Color);
    void SetGaugeDRColor(quint32 Color);

    // ---- measured values ----
    void SetLevel(int Level);
    void SetCurVolume(lovir::Currency Volume);
    void SetCalculVolume(lovir::Currency Volume);
    void SetWater(int Water);
    void SetTemperature(int Temperature);
    void SetDensity(int Density);
    void SetMass(lovir::Currency Mass);

    void LevelGageUpdate(std::shared_ptr<ILevelGageChannel> Channel);
    void UpdateTimer();
    lovir::Currency LevelToVolume(int Level);
    static lovir::Currency CalcMass(int Density, lovir::Currency Volume);
    void SetState();
    void Reset();
    void SendDDEData(bool Clear);

    // Plain fields, stored by the strip.
    int TankID = 0;
    QString TankNum;
    int Address = 0;
    int FuelID = 0;
    QString FuelName;
    lovir::Currency Price;
    QString TankExtCode;
    QString FuelExtCode;
    int RegSection = 0;
    lovir::Currency MaxVolume;
    int MaxHeight = 0;
    int DeadResidue = 0;
    lovir::Currency DeReLiter;
    int WaterAlarm = 0;
    std::shared_ptr<ILevelGage> LevelGage;
    int GaugeAddress = 0;
    bool IsCalibTable = false;
    QPointer<TTank> Next;
    QPointer<TTank> Prior;

    // Read-only views of the state.
    int Level() const { return FLevel; }
    lovir::Currency CurVolume() const { return FCurVolume; }
    bool VolumeMeasured() const { return FVolumeMeasured; }
    lovir::Currency CalculVolume() const { return FCalculVolume; }
    lovir::Currency Mass() const { return FMass; }
    int Water() const { return FWater; }
    int Temperature() const { return FTemperature; }
    int Density() const { return FDensity; }
    TTankState State() const { return FState; }
    bool Blocked() const { return FBlocked; }
    int LockCount() const { return FLockCount; }
    QString StateText() const;
    bool UseLevelEvent() const { return FUseLevelEvent; }
    void SetUseLevelEvent(bool On) { FUseLevelEvent = On; }

    // The displays, for the strip and for tests.
    TGaugeTank* Gauge() const { return FGauge; }
    TGaugeTank* MiniGauge() const { return FMiniGauge; }
    TColorStateIndicator* Lamp() const { return FLamp; }
    TColorStateIndicator* MiniLamp() const { return FMiniLamp; }
    QGroupBox* Box() const { return FBox; }
    QLabel* StateLabel() const { return FStateLabel; }
    QLabel* MiniName() const { return FMiniName; }
    // Index 0..9 of the full panel's values in the order "К ОТПУСКУ" .. "ВОДА".
    QLabel* Value(int Index) const { return FValues.value(Index); }
    // Index 0..3 of the mini-tank's values in the order "ОТПУСК" .. "ВСЕГО(рас)".
    QLabel* MiniValue(int Index) const { return FMiniValues.value(Index); }
    TTankDataModule* DataModule() const { return FData.get(); }

    static QString WholeLitres(lovir::Currency Volume);

private:
    void BuildDisplays();
    void ReadSettings();
    void EnterState(TTankState State);
    void SetStateTextAndLamps(TTankState State);
    void ShowVolumes();
    void FindItems();
    lovir::Currency BookVolume() const;
    void ReportReason(const char* Where, const char* Code, const char* Reason);
    void SetGaugeColor(quint32 TGaugeTank::*Field, quint32 Color, const char* Where, const char* Code);
    // A value of the full panel: its text, or "не измер."; a measured one is also published.
    void ShowValue(int Index, bool Measured, const QString& Text);

    int FLevel = -1;
    lovir::Currency FCurVolume = lovir::Currency::fromInt(-1);
    bool FVolumeMeasured = false;
    lovir::Currency FCalculVolume = lovir::Currency::fromInt(ResetCalculVolume);
    lovir::Currency FMass = lovir::Currency::fromInt(-1);
    int FWater = -1;
    int FTemperature = -100;
    int FDensity = -1;
    TTankState FState = tsNoData;
    bool FBlocked = false;
    int FLockCount = 0;

    quint32 FHighlightTankColor = 326644;
    quint32 FFontColor = 0;
    quint32 FBackFontColor = 13889502;
    bool FUseLevelEvent = false;
    bool FIsHighlightTank = true;

    std::unique_ptr<TTankDataModule> FData;
    QPointer<TTankFuelSrv> FConv;
    QStringList FItemNames;   // the six item names of this tank's number

    QGroupBox* FBox = nullptr;
    TGaugeTank* FGauge = nullptr;
    TColorStateIndicator* FLamp = nullptr;
    QLabel* FStateLabel = nullptr;
    QVector<QLabel*> FValues;
    QPointer<QWidget> FMini;
    QFrame* FMiniBevel = nullptr;
    QLabel* FMiniName = nullptr;
    TGaugeTank* FMiniGauge = nullptr;
    TColorStateIndicator* FMiniLamp = nullptr;
    QVector<QLabel*> FMiniValues;
};
