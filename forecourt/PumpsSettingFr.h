/*
 * Declares three settings pages whose life is driven by TStationSettingFrame: gaining a parent
 * calls Load, losing it calls Save, and the plug-in's Apply calls PostPending while the page stays
 * open. The dispenser page and the hose page hold their own transactions, data sets and row-edit
 * models, and take a typed value by row, field and value. The third page works with plain controls
 * and holds no data set.
 */
#pragma once
// The dispenser pages of the settings window: the configuration of dispensers and hoses, the
// hose parameters and the workplace's dispenser options. The pump plug-in hands them out
// through NewPumpsSettingPlugin() when it is asked for its settings page.
#include "forecourt/PumpPlug.h"
#include "forecourt/StationSettingFr.h"

#include <QPointer>
#include <memory>

namespace Ui {
// These form classes share their names with the page classes below, so the Ui:: qualifier is what
// tells them apart.
class TPumpsSettingFrame;
class THosesSettingFrame;
class TPumpParamSettingFrame;
}
class DataSet;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTableView;
class TRowEditModel;
class TRtDBGroupGrid;
class Transaction;

inline constexpr const char* HosesSettingGUID = "{BAF23B6D-A574-48F5-A9D3-0338BD72162D}";
inline constexpr const char* PumpParamSettingGUID = "{1BEDD929-25C2-4745-AE40-8940FA2CB89A}";
inline constexpr int HosesPageCode = 1000;
inline constexpr int HoseLockingPageCode = 2000;
inline constexpr int PumpParamPageCode = 3000;
inline constexpr int MaxPumps = 20;
inline constexpr int MaxHosesInPump = 4;

// The settings-window object of the dispensers: its tree node with three child pages.
std::shared_ptr<ISettingPlugin> NewPumpsSettingPlugin();

// Totalizer with its offset, kept within six digits (one correction).
lovir::Currency CorrectAdder(lovir::Currency Adder, lovir::Currency Offset);

class TPumpsSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit TPumpsSettingFrame(QWidget* Parent = nullptr);
    // Defined out of line because the unique_ptr members point to classes that are only
    // forward-declared here: their deletion needs the complete types.
    ~TPumpsSettingFrame() override;
    void Load() override;
    bool Save() override;
    bool PostPending() override;

    void AddPump();
    void RemovePump();
    void AddHose(int PumpNum);
    void RemoveHose(int PumpNum);
    bool TypePump(int Row, const QString& Field, const QVariant& Value);
    bool TypeHose(int Row, const QString& Field, const QVariant& Value);

    // Dereferences the pointer unchecked, so call it only while the data set exists.
    DataSet& Pumps() { return *FPumps; }
    DataSet& Hoses() { return *FHoses; }
    QSpinBox* PumpCount_spn;
    // A fixed array: valid indexes run from 0 to MaxPumps - 1, that is 19.
    QSpinBox* HoseCount_spn[MaxPumps];
    TRtDBGroupGrid* Pumps_grd;
    TRtDBGroupGrid* Hoses_grd;

private:
    bool ConfirmRemoval(const QString& What);
    void Reread();
    std::unique_ptr<Ui::TPumpsSettingFrame> ui;
    void ShowCounters();
    void Recalculate(Transaction& Tr);
    int PumpIDOf(int PumpNum);
    void InsertHose(Transaction& Tr, qint64 HoseID, qint64 PumpID, int NumInPump);

    // Members are destroyed in reverse order, so the data sets declared below go before these
    // transactions. Keep the two lines in this order.
    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FPumps, FHoses, FTanks;
    TRowEditModel* FPumpModel = nullptr;
    TRowEditModel* FHoseModel = nullptr;
    QList<QPair<QString, QString>> FDrivers;   // name, net instance id
    bool FCounting = false;
};

class THosesSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit THosesSettingFrame(QWidget* Parent = nullptr);
    ~THosesSettingFrame() override;
    void Load() override;
    bool Save() override;
    bool PostPending() override { return PostHose(); }
    bool Type(int Row, const QString& Field, const QVariant& Value);
    bool PostHose();
    DataSet& Hoses() { return *FHoses; }
    QTableView* Hoses_grd;

private:
    std::unique_ptr<Ui::THosesSettingFrame> ui;
    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FHoses;
    TRowEditModel* FModel = nullptr;
};

class TPumpParamSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit TPumpParamSettingFrame(QWidget* Parent = nullptr);
    ~TPumpParamSettingFrame() override;
    void Load() override;
    bool Save() override;
    // These controls hold no row in editing, so Apply is never held back by this page.
    bool PostPending() override { return true; }

    QListWidget* Options_chl;
    QComboBox* DefaultOrderType_cmb;
    QLineEdit* MaxOrderVolume_edt;
    QLineEdit* MaxOrderAmount_edt;
    QComboBox* HosePanelNumType_cmb;
    QWidget* Values_grp;

private:
    std::unique_ptr<Ui::TPumpParamSettingFrame> ui;
};
