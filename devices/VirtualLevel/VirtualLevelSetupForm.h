#pragma once
// The level gauge's settings frame: the channel table. The table is edited here and reaches the
// gauge only when the settings page asks to leave the frame and every cell is good.
#include "core/PluginSDKUnit.h"

#include <QWidget>
#include <memory>

namespace Ui { class VirtualLevelSetupFrame; }
class TVirtualLevelFrame;

class TVirtualLevelSetupForm : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    explicit TVirtualLevelSetupForm(TVirtualLevelFrame* Gauge);
    ~TVirtualLevelSetupForm() override;
    // Shows the gauge's table, dropping edits not applied.
    void Refresh();
    void AddRow();
    void DeleteRow();
    // The table as edited, not yet checked.
    QList<QStringList> EditedTable() const;

    // ISettingApply: checks the table and applies it to the gauge. On a bad cell shows
    // "Не верное значение.", selects the cell and answers false, so the frame stays shown;
    // with Force the edits are dropped instead and the frame may go.
    bool Apply(bool Force) override;

    std::unique_ptr<Ui::VirtualLevelSetupFrame> ui;

private:
    TVirtualLevelFrame* m_gauge;   // owns this frame
};
