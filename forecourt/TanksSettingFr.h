#pragma once
// The tanks page: the station's tanks, one panel each, with their fuel, sizes, dead residue,
// water alarm, book volume and mass, code, level gauge and channel.
#include "forecourt/StationSettingFr.h"

#include <QComboBox>
#include <functional>
#include <memory>

namespace Ui { class TTanksSettingFrame; }
class DataSet;
class QFrame;
class QLabel;
class QPushButton;
class TRowEditModel;
class TRtDBGroupGrid;
class Transaction;

inline constexpr const char* TanksSettingPluginGUID = "{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}";
inline constexpr int TanksDescriptionID = 24;

void RegisterTanksSettingPlugin();

// The channel choice of a tank panel: its list is read from the gauge each time it opens.
class TChannelCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> BeforePopup;
    void showPopup() override
    {
        if (BeforePopup) BeforePopup();
        QComboBox::showPopup();
    }
};

class TTanksSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit TTanksSettingFrame(QWidget* Parent = nullptr);
    ~TTanksSettingFrame() override;
    void Load() override;
    bool Save() override;
    bool PostPending() override { return PostClick(); }

    void AddClick();
    void RemoveClick();
    bool PostClick();
    void CancelClick();
    void DescriptionClick();
    // The channel numbers the tank's gauge hands out.
    QStringList ChannelList(int Record) const;

    DataSet& Tanks() { return *FTanks; }
    int Maximum() const { return FMaximum; }
    // Sets a field of a tank as typed into its panel.
    bool Type(int Record, const QString& Field, const QVariant& Value);

    QLabel* Count_lbl;
    QPushButton* Add_btn;
    QPushButton* Remove_btn;
    QPushButton* Post_btn;
    QPushButton* Description_btn;
    TRtDBGroupGrid* Tanks_grd;

protected:
    void resizeEvent(QResizeEvent* E) override;

private:
    void Validate(DataSet& D);
    std::unique_ptr<Ui::TTanksSettingFrame> ui;
    void BuildPanel(QFrame* P);
    void ShowRecord(int Record, QFrame* P);
    void UpdateButtons();
    QStringList GaugeNames() const;

    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FTanks, FFuels;
    TRowEditModel* FModel = nullptr;
    int FMaximum = 32;
    bool FWrite = false;
    bool FShowing = false;
    QList<QPair<QString, QString>> FGauges;   // name, instance id
};
