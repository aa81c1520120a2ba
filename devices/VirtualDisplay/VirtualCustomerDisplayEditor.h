#pragma once
// The customer display's settings frame: the layout table with its two-row preview, and the
// stand-by editors. Every edit changes the display at once; nothing is written here.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QPushButton;
class TVirtualCustomerDisplayFrame;

class TCustomerDisplayEditor : public QWidget {
    Q_OBJECT
public:
    explicit TCustomerDisplayEditor(TVirtualCustomerDisplayFrame* Display);
    // Shows the display's table and stand-by settings again.
    void Refresh();
    void RepaintPreview();

    // The handlers, as the operator reaches them.
    void AssignArea();                       // "Назначить область вывода"
    void ChooseColor(bool Background);       // "Цвет фона" / "Цвет шрифта" on the current cell
    void AddRow();
    void DeleteRow();
    void Defaults();
    void InitDisplay();
    void Test();
    int LastPreviewRow() const { return m_lastRow; }

    QTableWidget* sgParam = nullptr;
    QTableWidget* sgRow1 = nullptr;
    QTableWidget* sgRow2 = nullptr;
    QSpinBox* SpinEdit1 = nullptr;
    QComboBox* cbMarqueeType[2] = {};
    QLineEdit* eLine[2] = {};
    QSpinBox* seMarqueeUnitWait[2] = {};
    QSpinBox* seMarqueeRepeatWait[2] = {};
    QMenu* pmSelect = nullptr;
    QMenu* pmColorSelect = nullptr;
    QGroupBox* DriverGroup = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CellEdited(int row, int col);
    void CellClicked(int row, int col);
    void SetFlags(int tableRow);
    void StandbyEdited();
    void PopupAreaMenu(int row);
    QTableWidget* Preview(int row) const { return row == 1 ? sgRow1 : sgRow2; }

    TVirtualCustomerDisplayFrame* m_display;   // owns this frame
    int m_lastRow = 1;
    bool m_loading = false;
};
