#pragma once
// The level gauge's settings frame: the channel table. When the settings page takes the frame
// away the table is checked and applied to the channels.
#include <QWidget>
#include <memory>

namespace Ui { class VirtualLevelSetupFrame; }
class TVirtualLevelFrame;

class TVirtualLevelSetupForm : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualLevelSetupForm(TVirtualLevelFrame* Gauge);
    ~TVirtualLevelSetupForm() override;
    void Refresh();
    void AddRow();
    void DeleteRow();
    // Checks and applies the table; on a bad cell shows "Не верное значение." and selects it.
    bool CheckAndApply();

    std::unique_ptr<Ui::VirtualLevelSetupFrame> ui;

protected:
    bool event(QEvent* e) override;

private:
    void StoreTable();
    TVirtualLevelFrame* m_gauge;   // owns this frame
    bool m_loading = false;
};
