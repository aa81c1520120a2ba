#pragma once
// The generic export window: the documents of a period or of a closed shift and the partners,
// ticked by the operator and written with the "DataPacket" writer into one file.
#include "core/PluginSDKUnit.h"

#include <QDateTime>
#include <QDialog>
#include <QVector>
#include <memory>

namespace Ui { class TXMLExportForm; }

inline constexpr const char* XMLExportPluginGUID = "{A0F9057E-880A-436E-92D4-7A17A60218D4}";

class TXMLExportForm : public QDialog, public IForm {
    Q_OBJECT
public:
    TXMLExportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TXMLExportForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Form() override { return this; }

    struct Row {
        int TypeID = 0;
        int Selected = 1;
        QString TableName, FieldName;
        QDateTime DateDoc;
        int ID = 0;
        QString Name;
        QString Text;   // what the grid shows
    };
    const QVector<Row>& Documents() const { return FDocs; }
    const QVector<Row>& Partners() const { return FPartners; }
    // The handlers, as the buttons run them.
    void LoadLists();
    void SelectNode(int Root, int Child = -1);   // Root 0 documents, 1 reference books; Child -1 the root
    void SetAll(int How);                        // 1 tick, 0 untick, -1 invert (documents)
    void SetPartnerSelected(int Index, bool On);
    void Export();
    bool Exporting() const { return FExporting; }
    QString FileName() const;
    QString StatusText() const;
    QStringList GridTexts() const;
    // The period or shift mode.
    void SetPeriodMode(bool Period);
    void SetPeriod(const QDate& From, const QDate& To);
    QStringList ShiftTexts() const;
    void SetShift(int Index);
    std::pair<QDateTime, QDateTime> Bounds() const { return {FDate1, FDate2}; }

private:
    void refreshGrid();
    void chooseFile();
    void loadShifts();
    const QVector<Row>* shownList(int& Type) const;

    std::unique_ptr<Ui::TXMLExportForm> FUi;
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    QVector<Row> FDocs, FPartners;
    struct Shift { int Num; QDateTime Start, End; QString Text; };
    QVector<Shift> FShifts;
    QDateTime FDate1, FDate2;
    bool FExporting = false;
    bool FFilling = false;
};

void RegisterXMLExportPlugin();
