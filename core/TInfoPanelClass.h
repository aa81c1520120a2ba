#pragma once
// The information panel along the bottom of the main window: one button per control panel,
// which control panel fills the central area, the operator's keys handed to the current
// panel, five boxes of what the current panel reports, and a clock.
#include "core/PluginSDKUnit.h"

#include <QDate>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QFrame;
class QLabel;

class QToolButton;
class QButtonGroup;

class TInfoPanel : public IControlPanelList, public std::enable_shared_from_this<TInfoPanel> {
public:
    TInfoPanel();
    ~TInfoPanel() override;

    // Builds the bar as a child of Window; Host is the central panel the current control panel
    // is placed into.
    void Attach(QWidget* Window, QWidget* Host);
    // Detaches from the window: the list is cleared and the bar released.
    void Detach();

    // IControlPanelList
    int Add(std::shared_ptr<IControlPanel> Panel) override;
    void Remove(std::shared_ptr<IControlPanel> Panel) override;

    void Select(int Index);
    // The main window's key routing; Key becomes 0 when used up.
    void KeyDown(int& Key, Qt::KeyboardModifiers Shift);
    void ShowInfo(int Index, const TInfo& Info);

    int Current() const { return FCurrent; }
    int Count() const { return int(FEntries.size()); }
    std::shared_ptr<IControlPanel> Panel(int Index) const;
    QToolButton* Button(int Index) const;
    QFrame* Bar() const { return FBar; }
    QLabel* NumberBox() const { return FBoxes[0]; }
    QLabel* KindBox() const { return FBoxes[1]; }
    QLabel* ValueBox() const { return FBoxes[2]; }
    QLabel* UnitBox() const { return FBoxes[3]; }
    QLabel* DoseBox() const { return FBoxes[4]; }
    QLabel* ClockLabel() const { return FClock; }
    QWidget* ButtonArea() const { return FArea; }

    // Called by the clock's alarm (midnight).
    std::function<void()> OnRefresh;
    // One tick of the clock: shows the time and rings the alarm once the date has changed.
    void ClockTick();
    QTimer* ClockTimer() const { return FTimer; }
    // Lays the buttons out over the area's width.
    void ArrangeButtons();

private:
    struct TEntry {
        QPointer<QToolButton> Button;
        std::shared_ptr<IControlPanel> Panel;
    };
    bool Valid(int Index) const;

    std::vector<TEntry> FEntries;
    int FCurrent = 0;
    QPointer<QWidget> FHost;
    QPointer<QFrame> FBar;
    QLabel* FBoxes[5] = {};
    QPointer<QWidget> FArea;
    QPointer<QLabel> FClock;
    QPointer<QTimer> FTimer;
    QButtonGroup* FGroup = nullptr;
    QDate FAlarmDay;
    QObject* FResizeWatcher = nullptr;
};
