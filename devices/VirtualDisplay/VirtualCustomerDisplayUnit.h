#pragma once
// The customer display emulator "Эмулятор дисплея покупателя": two rows of twenty characters
// facing the customer. What Display shows is placed by a layout table kept in the options;
// after a quiet time the display goes into stand-by and runs two lines of text.
#include "devices/EmulatorDeviceUnit.h"

#include <QFrame>
#include <QTimer>
#include <array>

class QLabel;
#include "devices/VirtualDisplay/VirtualCustomerDisplayEditor.h"

// The panel: 40 green cells on black, and the two running lines of stand-by.
class TVirtualCustomerDisplayCtrlFrm : public QFrame {
    Q_OBJECT
public:
    explicit TVirtualCustomerDisplayCtrlFrm(QWidget* parent = nullptr);
    // All timers off, every cell empty.
    void Clear();
    // The labels show the cells.
    void DisplRenew();
    // Cell (i mod 20 + 1, i div 20 + 1) takes character i + 1; Text holds 40 characters. The
    // labels follow in the next turn of the event loop.
    void DisplText(const QString& Text);
    void SetStepInterval(int Line, int Ms);
    void SetPauseInterval(int Line, int Ms);
    void SetEffect(int Line, int Effect);
    void StartLine(int Line, const QString& Text);
    // One step of a running line (what its step timer does).
    void Step(int Line);
    void PauseTick(int Line);
    // Row 1 or 2 as shown, 20 characters (an empty cell reads as a blank).
    QString RowText(int Row) const;
    QTimer* StepTimer(int Line) { return &m_step[Line - 1]; }
    QTimer* PauseTimer(int Line) { return &m_pause[Line - 1]; }

private:
    std::array<std::array<QString, 20>, 2> m_cells;
    std::array<QLabel*, 40> m_labels{};
    std::array<QString, 2> m_text;
    std::array<int, 2> m_counter{0, 0};
    std::array<int, 2> m_effect{0, 1};
    std::array<QTimer, 2> m_step;
    std::array<QTimer, 2> m_pause;
    QTimer m_sync;   // brings the labels to the cells
};

// The stand-by settings of the two running lines.
struct TMarqueeLine {
    int Effect = 0;            // 0 shift left, 1 shift right, 2 no effect, 3 line off
    QString Text;
    int UnitWait = 200;        // ms per character
    int RepeatWait = 5000;     // ms between passes
};

class TVirtualCustomerDisplayFrame : public TStatelessEmulator,
                                     public ITableau,
                                     public TEmulatorPanelGroup,
                                     public TEmulatorPanel,
                                     public std::enable_shared_from_this<TVirtualCustomerDisplayFrame> {
public:
    static constexpr int Columns = 8;
    static constexpr int ValueRows = 8;   // rows 1..8 are bound to keys and cannot go

    explicit TVirtualCustomerDisplayFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualCustomerDisplayFrame() override;

    // IDevice
    int Lock() override { return -1; }
    bool Locked() override { return false; }
    int Unlock() override { return -1; }
    TDeviceCallBack SetCallBack(TDeviceCallBack) override { return {}; }
    QString Options() override;
    int SetOptions(const QString& Options) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override { return Info(); }

    // ITableau
    int Clean() override;
    int Suspend() override;
    int Display(const QString& Text) override;

    // IControlPanelGroup
    bool GroupInit() override { return true; }
    // IControlPanel
    void SetParent(QWidget* Parent) override;
    QString GetCaption() override { return m_deviceName; }

    static TDeviceInfo Info();
    // Exactly Width characters of Value placed by "L", "C" or "R" (anything else counts as "L").
    static QString AlignStr(const QString& Value, int Width, const QString& Alignment);
    static QString CodeString(const QString& Value);
    static QString DecodeString(const QString& Hex);

    // The layout table, header row included; every row has 8 cells.
    const QList<QStringList>& Grid() const { return m_grid; }
    QList<QStringList>& EditGrid() { return m_grid; }
    // Whether a layout row places anything; a non-numeric cell is reported first.
    bool ValidValue(int Row, int* DisplayRow = nullptr, int* Pos = nullptr, int* Width = nullptr) const;
    // The defaults: table, stand-by settings and brightness.
    void InitGrid();
    // Which preview cell takes which colour text (empty: none); row 0..1, column 0..19.
    void ColorMapReNew();
    QString CellColor(int Row, int Col) const { return m_colorMap[Row][Col]; }

    int SuspendDelay() const { return m_suspendDelay; }
    void SetSuspendDelay(int Seconds);
    TMarqueeLine& Line(int Index) { return m_lines[Index - 1]; }
    int Brightness() const { return m_brightness; }
    void SetBrightness(int Value) { m_brightness = Value; }
    bool Suspended() const { return m_suspended; }
    QTimer* SuspendTimer() { return &m_tSuspend; }
    // The panel, made when first shown or given a text: a station that never shows it never
    // builds it, and one made during stand-by starts its running lines.
    TVirtualCustomerDisplayCtrlFrm* Panel();
    TCustomerDisplayEditor* Editor() const { return m_setup.get(); }
    // The editor shows the device again (after options or defaults changed it).
    void RefreshEditor();

private:
    enum class TRowCheck { Valid, Invalid, NotANumber };
    // Where a layout row puts its text, read once per version of the table.
    struct TPlace {
        int GridRow = 0;
        int Key = -1;          // the value row's key (0..7), -1 for a constant text
        QString Constant;
        QString Align;
        int Start = 0;         // 0..39
        int Width = 0;
        bool Broken = false;   // a word for a number: reported, nothing placed
    };
    void StartStandBy(TVirtualCustomerDisplayCtrlFrm* Panel);
    TRowCheck CheckRow(int Row, int* DisplayRow, int* Pos, int* Width) const;
    const QVector<TPlace>& Places();

    QList<QStringList> m_grid;
    QList<QStringList> m_placesOf;
    QVector<TPlace> m_places;
    bool m_placesRead = false;
    std::array<std::array<QString, 20>, 2> m_colorMap;
    std::array<TMarqueeLine, 2> m_lines;
    int m_suspendDelay = 5;
    int m_brightness = 100;
    bool m_suspended = false;
    QTimer m_tSuspend;
    TOwnedWidget<TVirtualCustomerDisplayCtrlFrm> m_panel;
    TOwnedWidget<TCustomerDisplayEditor> m_setup;
};

namespace VirtualCustomerDisplayUnit {
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
void PluginInfo(TDeviceInfo* Info);
}
