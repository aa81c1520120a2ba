#pragma once
// The level gauge's control panel: one tab per channel, sliders and number fields for every
// value; each change is written into the channel and the gauge tells its callback soon.
#include <QWidget>
#include <memory>

namespace Ui { class ChannelControlFrame; }
class TVirtualLevelFrame;

class TChannelControlFrame : public QWidget {
    Q_OBJECT
public:
    explicit TChannelControlFrame(TVirtualLevelFrame* Gauge);
    ~TChannelControlFrame() override;
    // Rebuilds the tabs when the channels changed and loads the selected channel's values.
    void Refresh();

    std::unique_ptr<Ui::ChannelControlFrame> ui;

private:
    void LoadChannel();
    void WriteValues();
    void Recompute();
    void EnableEditors();
    TVirtualLevelFrame* m_gauge;   // owns this frame
    bool m_loading = false;
};
