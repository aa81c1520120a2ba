#pragma once
// The fuel receipt window: the tank's level measured before and after a tanker's discharge,
// the waybill entered, and the receipt registered.
#include "forecourt/Tank.h"
#include "platform/sys/Currency.h"

#include "platform/sys/FieldRange.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QVector>
#include <memory>

namespace Ui { class TGetFuelForm; }
class IRegistrator;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TTanksForm;

// The rights module of the fuel receipt.
inline constexpr const char* GetFuelModuleGUID = "{185B69E6-2216-4F20-83A3-BF302D96B544}";

struct TTankMeasuring {
    int TankID = 0;
    int StartLevel = 0;
    lovir::Currency StartVolume;
    int EndLevel = 0;
    lovir::Currency EndVolume;
    QDateTime StartInstant;
    bool GaugeLevel = false;
    quint8 Phase = 0;   // 0 none, 1 started, 2 ended
};

class TGetFuelForm : public QDialog {
    Q_OBJECT
public:
    explicit TGetFuelForm(TTanksForm* Tanks, QWidget* Parent = nullptr);
    ~TGetFuelForm() override;

    TTank* CurrentTank() const { return FCurrentTank; }
    void NextTankClick();
    void PriorTankClick();
    void GagingClick();
    void ResetClick();
    void RegistrClick();
    IRegistrator* Registrator() const { return FRegistrator.get(); }
    const QVector<TTankMeasuring>& Measurings() const { return FMeasurings; }

    // The waybill.
    QComboBox* FuelSource_cmb;
    QLineEdit* DocNum_edt;
    QLineEdit* DocNumCar_edt;
    QLineEdit* DocDensity_edt;
    QLineEdit* DocMass_edt;
    QCheckBox* DocTemperatuteChk;
    QSpinBox* DocTemperatute_edt;
    QLineEdit* FuelPrice_edt;
    QLineEdit* DocVolume_edt;
    // The measurement.
    QSpinBox* StartLevel_ced;
    QLineEdit* StartVolume_ced;
    QSpinBox* EndLevel_ced;
    QLineEdit* EndVolume_ced;
    QLineEdit* MeasuredVolume_ced;
    QLineEdit* Discrepancy_cedt;
    QPushButton* Gaging_btBtn;
    QPushButton* PreviousTankBtn;
    QPushButton* NextTankBtn;
    QPushButton* RegistrFuel_btn;
    QPushButton* Reset_btn;
    QPushButton* Exit_btn;

protected:
    void showEvent(QShowEvent* E) override;
    void done(int R) override;
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    void InitFR();
    void TakePanel(TTank* Tank);
    void GivePanelBack();
    void SaveTankMeasurings(TTank* Tank, int Phase);   // -1 keeps the phase
    void RestoreMeasuring();
    void ResetMeasuring();
    void ClearWaybill();
    void Recalculate();
    bool PrintReceipt(lovir::Currency Volume, lovir::Currency Price, int Section);
    QString ReceptXml(int TankNum) const;
    void Step(const char* Method, const char* Code, const std::function<void()>& F);

    std::unique_ptr<Ui::TGetFuelForm> ui;
    TTanksForm* FTanks;
    QPointer<TTank> FCurrentTank;
    QPointer<QWidget> FPanelParent;
    QWidget* FPanelRoom = nullptr;
    QPoint FPanelPos;
    bool FIsPrintReceptCheck = false;
    std::shared_ptr<IRegistrator> FRegistrator;
    QDateTime FStartInstant, FRegInstant;
    QVector<TTankMeasuring> FMeasurings;
    bool FRecalculating = false;
    // The row just stored, for the handler's document.
    lovir::Currency FAmount;
    QString FPartnerName, FPartnerExtCode;
};

// Numbers as the receipt's texts write them: shortest decimal form, up to four decimals.
QString ReceptNumber(lovir::Currency Value);

// The waybill's numeric editors, in the order the window shows them, and their ranges.
enum class TReceptEditor { Density, Mass, Price, Volume, Measured };
const lovir::FieldRange& ReceptField(TReceptEditor Editor);
// The typed text as a value of the field (the common field rule; empty is 0).
bool ParseReceptField(const QString& Text, const lovir::FieldRange& Field, lovir::Currency& Value, QString& Error);
// The receipt's amount: price x volume rounded once to the regional currency decimals, as the
// registrar rounds its line.
lovir::Currency ReceptAmount(lovir::Currency Price, lovir::Currency Volume);
