#pragma once
// The calibration tables page: for each tank the volume at a set of levels, edited row by row,
// imported from and exported to a text file, cleared, and switched on or off.
#include "core/CalibTableUnit.h"
#include "forecourt/StationSettingFr.h"

#include <QVector>
#include <memory>

namespace Ui { class TCalibTablesSettingFrame; }
class DataSet;
class QCheckBox;
class QPushButton;
class QTableView;
class QToolButton;
class TRowEditModel;
class Transaction;

inline constexpr const char* CalibTablesPluginGUID = "{70C9CEA6-5819-40C2-B872-64050825DE4E}";

void RegisterCalibTablesSettingPlugin();

// Reads a calibration table text: one "level volume" pair a line. Answers the points, or an
// empty list with Error set to the message that refuses the file.
QVector<TCalibPoint> ParseCalibTable(const QString& Text, QString* Error);
// The text export writes: ascending levels, the volume with the given decimal separator.
QString FormatCalibTable(const QVector<TCalibPoint>& Points, QChar DecimalSeparator);

class TCalibTablesSettingFrame : public TStationSettingFrame {
    Q_OBJECT
public:
    explicit TCalibTablesSettingFrame(QWidget* Parent = nullptr);
    ~TCalibTablesSettingFrame() override;
    void Load() override;
    bool Save() override;
    bool PostPending() override { return ApplyClick(); }

    void PriorTank();
    void NextTank();
    void AddPoint();
    bool PostPoint();
    void CancelPoint();
    void DeletePoint();
    // "Применить": the pending point and the tank's use flag.
    bool ApplyClick();
    void ClearClick();
    void ExportClick();
    void ImportClick();
    void SetUseTable(bool On);
    bool TypePoint(int Row, const QString& Field, const QVariant& Value);

    DataSet& Tanks() { return *FTanks; }
    DataSet& Points() { return *FPoints; }

    QCheckBox* Use_chk;
    QPushButton* Apply_btn;
    QToolButton* Prior_btn;
    QToolButton* Next_btn;
    QTableView* Points_grd;
    QPushButton* Add_btn;
    QPushButton* Post_btn;
    QPushButton* Cancel_btn;
    QPushButton* Delete_btn;
    QPushButton* Import_btn;
    QPushButton* Export_btn;
    QPushButton* Clear_btn;

private:
    void ValidateTank(DataSet& D);
    std::unique_ptr<Ui::TCalibTablesSettingFrame> ui;
    void SwitchOff();
    void ShowTank();
    QVector<TCalibPoint> CurrentPoints();

    std::unique_ptr<Transaction> FReadTr, FWriteTr;
    std::unique_ptr<DataSet> FTanks, FPoints;
    TRowEditModel* FModel = nullptr;
    bool FWrite = false;
};
