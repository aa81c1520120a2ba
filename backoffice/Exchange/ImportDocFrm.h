#pragma once
// The document import: the frame that lists the "content" files of the import folder, the
// document kinds of the chosen file and its documents, and loads the ticked ones through
// TImportDocLoader; the modal window around it; the plug-in that hands both out.
#include "backoffice/Exchange/ImportDocLoader.h"
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TImportDocFrame;
}

inline const QString ImportDocPluginGUID = QStringLiteral("{2A348923-3B41-44BB-81BA-701ACAC343A7}");

class TImportDocFrame : public QWidget, public ISettingPlugin {
    Q_OBJECT
public:
    explicit TImportDocFrame(QWidget* Parent = nullptr);
    ~TImportDocFrame() override;

    // Checks the rights and fills the folder and its files; false (after the no-rights
    // message) when the user may not read: the frame is then not shown.
    bool Open();

    // ISettingPlugin: the page has no sub-pages.
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;

    Ui::TImportDocFrame* ui() const { return FUi.get(); }
    TImportDocLoader* Loader() const { return FLoader.get(); }
    QString FolderName() const;
    // The element names of the chosen file's document sections, in list order.
    const QStringList& DocTypes() const { return FDocTypes; }
    const QList<TImportDocRecord>& Records() const { return FRecords; }

    void ListFiles();
    void FileListBoxClick();
    void DocTypeListBoxClick();
    void LoadBtnClick();
    void FolderBtnClick();

protected:
    void changeEvent(QEvent* Event) override;

private:
    QString selectedFile() const;
    void clearLists();

    std::unique_ptr<Ui::TImportDocFrame> FUi;
    std::unique_ptr<TImportDocLoader> FLoader;
    QStringList FDocTypes;
    QList<TImportDocRecord> FRecords;
};

class TImportDocForm : public QDialog {
    Q_OBJECT
public:
    explicit TImportDocForm(QWidget* Parent = nullptr);
    // Shows the window with a new frame; 0 when the user may not open it.
    int ShowModal();
};

class TImportDocPlug : public IPlugin, public IModalForm, public IInterfaceSource {
public:
    TImportDocPlug(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
        : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
    {
    }
    static TPluginInfo Info();

    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // A new window on every call.
    int ShowModal() override;
    // A new frame for ISettingPlugin.
    std::shared_ptr<void> NewInterface(const QString& IID) override;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};
