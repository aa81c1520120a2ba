#pragma once
// The report setup page: which module templates (*.fr3) make up each shift or period report
// form (*.ini, section "Content", one key per module in build order). Every change is written
// to the form's file at once.
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>
#include <memory>

namespace Ui { class TReportSetupFrame; }
class QLineEdit;

inline constexpr const char* ShiftsModuleGUID = "{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}";

// The name asked for a new form; Cancel counts as the proposal.
class TReportNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit TReportNameDialog(QWidget* Parent = nullptr);
    QLineEdit* Edit = nullptr;
};

class TReportSetupFrame : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    explicit TReportSetupFrame(QWidget* Parent = nullptr);
    ~TReportSetupFrame() override;
    bool Apply(bool Force) override { return true; }   // every change is already written

    // The category folder: "Сменные" or "За период" under ReportPatterns\Sessions.
    QString Folder() const;
    void SelectCategory(int Index);
    void SelectForm(const QString& Name);
    void SelectModule(const QString& FileName);          // in the list of all modules
    void SelectComposition(int Row);
    void AddModule();
    void RemoveModule();
    void MoveUp();
    void MoveDown();
    void CreateForm();
    void DeleteForm();
    // What the lists show (tests, screenshots).
    QStringList Forms() const;
    QStringList ModuleFiles() const;
    QStringList Composition() const;      // module file names in order
    Ui::TReportSetupFrame* ui() const { return FUi.get(); }

protected:
    void showEvent(QShowEvent* E) override;

private:
    void fillLists();
    void readComposition();
    void saveIniFile();
    void showModule(const QString& FileName);
    QString formPath() const;
    QString moduleName(const QString& FileName) const;

    std::unique_ptr<Ui::TReportSetupFrame> FUi;
    bool FPlaced = false;
    struct Module { QString File; QString Name; QStringList Description; };
    QVector<Module> FModules;
};

// The page as the shifts plug-in hands it out for its node "Настройка отчетов".
QWidget* CreateReportSetupFrame(QWidget* Parent = nullptr);
