#pragma once
// TTank: one tank of the station as the forecourt sees it. Its values, state and rules are a
// TTankModel; the control reads its calibration table and journals its levels, publishes its
// values, and renders the model in the full panel of the tanks window and in the mini-tank of
// the tank strip.
#include "platform/db/Query.h"
#include "TankModel.h"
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

// The tank's own database objects: its calibration table, its level journal and its book volume.
class TTankDataModule {
public:
    using TCalibPoint = TTankModel::TCalibPoint;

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
    std::unique_ptr<Query> FCalculVolume;
};

class TTank : public QWidget, public ITank, public std::enable_shared_from_this<TTank> {
    Q_OBJECT
public:
    static constexpr qint64 ResetCalculVolume = TTankModel::ResetCalculVolume;

    // The value fields of the full panel, top to bottom.
    struct TPanelValues {
        QLabel* ToGive = nullptr;        // "К ОТПУСКУ"
        QLabel* ToTake = nullptr;        // "К ПРИЕМУ"
        QLabel* Measured = nullptr;      // "ВСЕГО(изм.)"
        QLabel* Calculated = nullptr;    // "ВСЕГО(расч.)"
        QLabel* Mass = nullptr;          // "ВСЕГО(масса)"
        QLabel* Density = nullptr;       // "Плотность"
        QLabel* Temperature = nullptr;   // "Температура"
        QLabel* Fuel = nullptr;          // "ТОПЛИВО"
        QLabel* DeadResidue = nullptr;   // "МЁРТ.ОСТАТ."
        QLabel* Water = nullptr;         // "ВОДА"
    };
    // The value fields of the mini-tank, top to bottom.
    struct TMiniValues {
        QLabel* ToGive = nullptr;        // "ОТПУСК"
        QLabel* ToTake = nullptr;        // "ПРИЕМ"
        QLabel* Measured = nullptr;      // "ВСЕГО(из)"
        QLabel* Calculated = nullptr;    // "ВСЕГО(рас)"
    };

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
    bool IsBlocked() override { return Blocked(); }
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
    static lovir::Currency CalcMass(int Density, lovir::Currency Volume) { return TTankModel::CalcMass(Density, Volume); }
    void Reset() { FModel.Reset(); }
    void SendDDEData(bool Clear);

private:
    // Declared before the reference data below, which refers into it.
    TTankModel FModel;

public:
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
    std::shared_ptr<ILevelGage> LevelGage;
    int GaugeAddress = 0;
    QPointer<TTank> Next;
    QPointer<TTank> Prior;
    // Reference data held by the model: the strip writes the two plain ones, the others go
    // through their setters.
    int& WaterAlarm = FModel.WaterAlarm;
    bool& IsCalibTable = FModel.IsCalibTable;
    const lovir::Currency& MaxVolume = FModel.MaxVolume;
    const int& MaxHeight = FModel.MaxHeight;
    const int& DeadResidue = FModel.DeadResidue;
    const lovir::Currency& DeReLiter = FModel.DeReLiter;

    // Read-only views of the state.
    const TTankModel& Model() const { return FModel; }
    int Level() const { return FModel.Level(); }
    lovir::Currency CurVolume() const { return FModel.CurVolume(); }
    bool VolumeMeasured() const { return FModel.VolumeMeasured(); }
    lovir::Currency CalculVolume() const { return FModel.CalculVolume(); }
    lovir::Currency Mass() const { return FModel.Mass(); }
    int Water() const { return FModel.Water(); }
    int Temperature() const { return FModel.Temperature(); }
    int Density() const { return FModel.Density(); }
    TTankState State() const { return FModel.State(); }
    bool Blocked() const { return FModel.Blocked(); }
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
    const TPanelValues& Values() const { return FValues; }
    const TMiniValues& MiniValues() const { return FMiniValues; }
    TTankDataModule* DataModule() const { return FData.get(); }

    static QString WholeLitres(lovir::Currency Volume);
    static QString WholeNumber(lovir::Currency Volume);

private:
    void BuildDisplays();
    void ReadSettings();
    // Brings the displays, the published items and the level journal up to what changed.
    void Render(TTankModel::Changes Changes);
    void SetStateTextAndLamps(TTankState State);
    void ShowVolumes();
    void FindItems();
    void ReportReason(const char* Where, const char* Code, const char* Reason);
    void SetGaugeColor(quint32 TGaugeTank::*Field, quint32 Color, const char* Where, const char* Code);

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
    TPanelValues FValues;
    QPointer<QWidget> FMini;
    QFrame* FMiniBevel = nullptr;
    QLabel* FMiniName = nullptr;
    TGaugeTank* FMiniGauge = nullptr;
    TColorStateIndicator* FMiniLamp = nullptr;
    TMiniValues FMiniValues;
};
