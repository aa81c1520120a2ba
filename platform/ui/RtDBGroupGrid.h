#pragma once
// TRtDArray: the group table of the grouped panel grid. Records are added in data order with
// the value of their group field; equal values form one row, rows in the order their values
// first appear. Record numbers count from 0 in the order of adding.
//
// TRtDBGroupGrid: a grid that shows every row of a model as a small panel of controls, laid
// out by groups: all rows whose group column holds equal values form one row of the grid (no
// group column: the rows fill the cells in the grid's orientation). The page that uses it makes
// the controls of a panel and shows a record in them; edits go to the model by the page's
// controls. Arrow keys step within a group (Left/Right) and between groups (Up/Down).
// Over a CursorTableModel (a DataSetModel) the current record and the model's current row
// are one, as in DbGrid.
#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

#include <QAbstractItemModel>

struct TRtStruct {
    QVariant Value;
    int Number = 0;
};

namespace lovir { class CursorLink; }

class TRtDArray {
public:
    enum class Direction { PriorRow, NextRow, NextInRow, PriorInRow };

    void Add(const QVariant& Value);
    void Clear() { FRows.clear(); }
    int MaxRecordNumber() const;
    // Length of the longest row, number of rows.
    int ColCount() const;
    int RowCount() const { return int(FRows.size()); }
    // Row and index in the row of a record number.
    std::optional<std::pair<int, int>> Position(int Number) const;
    int Neighbour(int Number, Direction D) const;
    int RowLength(int Row) const { return Row >= 0 && Row < FRows.size() ? int(FRows[Row].size()) : 0; }
    const QVector<QVector<TRtStruct>>& Rows() const { return FRows; }

private:
    QVector<QVector<TRtStruct>> FRows;
};

class TRtDBGroupGrid : public QScrollArea {
    Q_OBJECT
public:
    enum class Orientation { Vertical, Horizontal };

    explicit TRtDBGroupGrid(QWidget* Parent = nullptr);

    void setModel(QAbstractItemModel* Model);
    QAbstractItemModel* model() const { return FModel; }
    // The column whose values group the rows; -1: no grouping.
    void setGroupColumn(int Column);
    int groupColumn() const { return FGroupColumn; }

    int ColCount() const { return FColCount; }
    int RowCount() const { return FRowCount; }
    void setColCount(int N);   // kept within 1..100
    void setRowCount(int N);
    int PanelWidth() const { return FPanelWidth; }
    int PanelHeight() const { return FPanelHeight; }
    void setPanelSize(int Width, int Height);   // each kept within 1..65535
    void setPanelSize(const QSize& S) { setPanelSize(S.width(), S.height()); }
    void setOrientation(Orientation O);
    Orientation orientation() const { return FOrientation; }
    void setSelectedColor(const QColor& C);
    void setPanelColor(const QColor& C);
    void setShowFocus(bool On) { FShowFocus = On; }

    // Makes the controls of a new panel; fills them with a record.
    std::function<void(QFrame* Panel)> BuildPanel;
    std::function<void(int Record, QFrame* Panel)> ShowRecord;
    // Esc: the page drops the pending edit.
    std::function<void()> CancelEdit;

    // Number of records of group N counted from 1; 0 outside 1..groups.
    int GroupRecordCount(int N) const;
    void RebuildGroups();
    const TRtDArray& Groups() const { return FGroups; }

    int currentRecord() const { return FCurrent; }
    void setCurrentRecord(int Record);
    int recordCount() const;
    QFrame* panel(int Record) const { return FPanels.value(Record); }
    // The cell of a record in panels (column, row).
    QPoint cellOf(int Record) const;
    // The target of a key step from the current record (the record itself when none).
    int stepTarget(int Key) const;

signals:
    void currentRecordChanged(int Record);

protected:
    void keyPressEvent(QKeyEvent* E) override;
    bool eventFilter(QObject* O, QEvent* E) override;

private:
    void Relayout();
    void Repaint();
    void RefreshPanels(int First, int Last);
    void SetEditMode(bool On);

    QPointer<QAbstractItemModel> FModel;
    QList<QMetaObject::Connection> FConns;
    int FGroupColumn = -1;
    int FColCount = 1, FRowCount = 3;
    int FPanelWidth = 200, FPanelHeight = 72;
    Orientation FOrientation = Orientation::Vertical;
    QColor FSelectedColor, FPanelColor;
    bool FShowFocus = true;
    TRtDArray FGroups;
    QWidget* FCanvas;
    QVector<QFrame*> FPanels;
    int FCurrent = -1;
    bool FEditMode = false;
    lovir::CursorLink* FCursor;
};
