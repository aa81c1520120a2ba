#pragma once
// What the small settings pages of the core share: the plug-in object that makes its page on
// demand and hands it to a host, and the page's title bar.
#include "core/PluginSDKUnit.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

// The title bar over a page.
QLabel* NewPageTitle(const QString& Text, QWidget* Parent);

// A page the plug-in writes back on Apply.
class TSettingPageFrame : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Loads the values; false: the page is not shown (no right).
    virtual bool Load() = 0;
    virtual void Store() = 0;
};

// The plug-in object of such a page: the page is made on the first demand and kept; it has no
// Qt parent of the plug-in (a host reparents it and gives it back) and goes with the plug-in.
class TSettingPagePlugin : public IFrame, public ISettingPlugin, public ISettingApply {
public:
    using TMaker = std::function<TSettingPageFrame*()>;
    TSettingPagePlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease, TPluginInfo Info,
                       TMaker Maker, const char* ClassName);
    ~TSettingPagePlugin() override;

    TPluginInfo GetInfo() override { return FInfo; }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Frame() override;
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return Frame(); }
    bool Apply(bool Force) override;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    TPluginInfo FInfo;
    TMaker FMaker;
    QString FClassName;
    QPointer<TSettingPageFrame> FPage;
};

// The workplace's own settings file.
QString LocalSettingIni();
