#pragma once
// TTanksForm ("Состояние емкостей"): owns every tank of the station for the shift. It reads
// the tank list, binds each tank to its level-gauge channel, starts the gauges and routes
// their callbacks, blinks the lamps, publishes the tank values, writes the shift-end
// readings and answers the dispensers through ITanks. Its strip panel, with the mini-tanks
// and two scroll buttons, is taken over by the main window.
#include "TankSDK.h"
#include "devices/DeviceSDKUnit.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

namespace Ui { class TTanksForm; }
class QFrame;
class QToolButton;
class TTank;
class TTankFuelSrv;
class Transaction;

class TTanksForm : public QDialog, public ITanks {
    Q_OBJECT
public:
    explicit TTanksForm(QWidget* Parent = nullptr);
    ~TTanksForm() override;

    // ---- ITanks ----
    bool QueryDose(int TankAddress, lovir::Currency Dose) override;
    std::shared_ptr<ITank> GetFirstTank() override;

    // ---- the main window's calls ----
    void UpdateParam();
    void TerminateLevelGageDRV();
    bool ScanLockedTank();
    void ScrollTanksNextClick();
    void ScrollTanksPriorClick();

    // The strip panel that the main window puts at its top.
    QFrame* StripPanel() const;
    QToolButton* NextButton() const;
    QToolButton* PriorButton() const;
    QTimer* Timer() { return &FTimer; }

    // The gauges' data callback: every tank of that gauge reads its channel.
    void AllLevelGageUpdate(std::shared_ptr<IDevice> Device);
    void FTimerTimer();
    void PlaceMiniTank();
    // Lays the full panels out in the window by the monitor's width.
    void PlaceTanks();

    // The monitor width the layouts count with: the screen's, unless set (tests, kiosks).
    int MonitorWidth() const;
    void SetMonitorWidth(int Width) { FMonitorWidth = Width; }

    TTank* FirstTank() const { return FTanks.empty() ? nullptr : FTanks.front().get(); }
    const std::vector<std::shared_ptr<TTank>>& Tanks() const { return FTanks; }
    const QList<std::shared_ptr<ILevelGage>>& Gauges() const { return FGauges; }

protected:
    void showEvent(QShowEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void ReadTankList();
    void StartGauges();
    TTank* FindAddressTank(int Address) const;
    int PageSize() const;

    std::unique_ptr<Ui::TTanksForm> ui;
    QTimer FTimer;
    QPointer<TTankFuelSrv> FConv;
    std::vector<std::shared_ptr<TTank>> FTanks;
    QList<std::shared_ptr<ILevelGage>> FGauges;
    std::unique_ptr<Transaction> FWriteTr;
    int FMonitorWidth = 0;

    quint32 FBackTankGaugeColor = 10132122;
    quint32 FWaterTankGaugeColor = 11355165;
    quint32 FDRTankGaugeColor = 133064;
};
