#pragma once
// The shift export for the accounting system as a window and as a plug-in: the operator picks a
// shift and a file; the shift close runs the same export without the window through IExecute.
#include "core/PluginSDKUnit.h"
#include "platform/xml/XmlDocument.h"

#include <QDialog>
#include <QVector>
#include <memory>

namespace Ui { class TfrXmlExport; }

inline constexpr const char* XmlExport1CPluginGUID = "{F07660CD-0C08-40E6-80F3-026FF7F320EF}";

class TfrXmlExport : public QDialog, public IForm, public IExecute {
    Q_OBJECT
public:
    TfrXmlExport(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TfrXmlExport() override;

    static TPluginInfo Info();
    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // IForm
    QWidget* Form() override { return this; }
    // IExecute
    void Execute() override;
    QString ResultText(const QDateTime& StartDate, const QDateTime& EndDate) override;

    QString FileName() const;
    void SetFileName(const QString& Name);
    // The shifts offered, newest first; the current one is exported.
    struct Shift { int SessionID = 0; int SessionNum = 0; };
    const QVector<Shift>& Shifts() const { return FShifts; }
    void SetCurrentShift(int Index);
    int Progress() const;

private:
    void loadShifts();
    lovir::XmlDocument build();
    void chooseFile();

    std::unique_ptr<Ui::TfrXmlExport> FUi;
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    QVector<Shift> FShifts;
    QString FExportPath;
};

void RegisterXmlExport1CPlugin();
