/*
 * Declares the page that edits the fuel list, together with its registration function and the
 * identifier used both for registering it and for looking up rights. The button steps are public,
 * so they can be run without a click.
 */
#pragma once
// The fuels page: number, names, price, registrar section, code and colour of each fuel.
#include "forecourt/StationSettingFr.h"

#include <memory>

namespace Ui { class TFuelsSettingFrame; }
class DataSet;
class QTableView;
class QToolButton;
class Transaction;
class TRowEditModel;

inline constexpr const char* FuelsSettingPluginGUID = "{D7A998FD-2344-4320-8B92-DBC072A058F5}";

void RegisterFuelsSettingPlugin();

class TFuelsSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit TFuelsSettingFrame(QWidget* Parent = nullptr);
    ~TFuelsSettingFrame() override;
    void Load() override;
    bool Save() override;
    bool PostPending() override { return PostClick(); }

    // The navigator's steps.
    void InsertClick();
    void DeleteClick();
    bool PostClick();
    void CancelClick();
    void ColorClick();

    DataSet& Fuels() { return *FFuels; }
    QTableView* Fuels_grd;
    QToolButton* Insert_btn;
    QToolButton* Delete_btn;
    QToolButton* Post_btn;
    QToolButton* Cancel_btn;
    QToolButton* Color_btn;

private:
    void Validate(DataSet& D);
    std::unique_ptr<Ui::TFuelsSettingFrame> ui;
    // These stand before FFuels because members are destroyed in reverse order: the DataSet must
    // go while the transactions it was given still exist.
    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FFuels;
    TRowEditModel* FModel = nullptr;
    quint32 FActiveColor = 0, FPanelColor = 0;
};
