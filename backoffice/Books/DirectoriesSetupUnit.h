#pragma once
// The directories host: the settings page that gathers the reference books under one node.
// A book is made when its node is chosen, for an operator with a right on it, and let go when
// another node is chosen or the page is left: at most one book lives at a time.
#include "core/PluginSDKUnit.h"

#include <QFrame>
#include <memory>

inline const QString DirectoriesPluginGUID = QStringLiteral("{F6C1A794-AF64-48B2-B991-EEEC96AF3A9F}");

class TDirectoriesSetupFrame : public QFrame, public IFrame, public ISettingPlugin, public ISettingApply {
    Q_OBJECT
public:
    TDirectoriesSetupFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TDirectoriesSetupFrame() override;

    static TPluginInfo Info();
    // The book a node number stands for (empty for any other number).
    static QString BookGUID(int Number);

    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Frame() override { return Frame(nullptr); }
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;
    bool Apply(bool Force) override;

    std::shared_ptr<IPlugin> Book() const { return FBook; }

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    std::shared_ptr<IPlugin> FBook;
};
