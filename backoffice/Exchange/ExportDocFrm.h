#pragma once
// The reference export window: the frame with the export's content, folder and button, the
// modal window around it, and the plug-in that hands both out.
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QWidget>

#include <memory>

namespace Ui {
class TExportDocFrame;
}

inline const QString ExportDocPluginGUID = QStringLiteral("{5984ECE6-A70F-4880-AB59-2699DEE3EF64}");

class TExportDocFrame : public QWidget, public ISettingPlugin {
    Q_OBJECT
public:
    explicit TExportDocFrame(QWidget* Parent = nullptr);
    ~TExportDocFrame() override;

    // Checks the rights and shows the folder; false (after the no-rights message) when the
    // user may not read.
    bool Open();

    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;

    Ui::TExportDocFrame* ui() const { return FUi.get(); }
    // The file the last export wrote, empty when none.
    QString LastFile() const { return FLastFile; }

    void ExportBtnClick();
    void FolderBtnClick();

private:
    std::unique_ptr<Ui::TExportDocFrame> FUi;
    QString FLastFile;
};

class TExportDocForm : public QDialog {
    Q_OBJECT
public:
    explicit TExportDocForm(QWidget* Parent = nullptr);
    int ShowModal();
};

class TExportDocPlug : public IPlugin, public IModalForm, public IInterfaceSource {
public:
    TExportDocPlug(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
        : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
    {
    }
    static TPluginInfo Info();

    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    int ShowModal() override;
    std::shared_ptr<void> NewInterface(const QString& IID) override;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};
