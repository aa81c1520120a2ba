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

// The plug-in object of a settings page: the page is made on the first demand and kept; it has
// no Qt parent of the plug-in (a host reparents it and gives it back) and goes with the plug-in.
template <class TPage>
class TPagePlugin : public IFrame, public ISettingPlugin, public ISettingApply {
public:
    using TMaker = std::function<TPage*()>;
    TPagePlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease, TPluginInfo Info, TMaker Maker,
                const char* ClassName)
        : FClassName(QString::fromLatin1(ClassName)), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease),
          FInfo(std::move(Info)), FMaker(std::move(Maker))
    {
    }
    ~TPagePlugin() override { delete FPage.data(); }

    TPluginInfo GetInfo() override { return FInfo; }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    using IFrame::Frame;
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return Frame(); }

protected:
    TPage* Page()
    {
        if (!FPage) {
            FPage = FMaker();
            static int number = 0;
            FPage->setObjectName(FClassName + QString::number(++number));
        }
        return FPage.data();
    }
    // The page if it was made.
    TPage* Made() const { return FPage.data(); }
    const QString FClassName;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    TPluginInfo FInfo;
    TMaker FMaker;
    QPointer<TPage> FPage;
};

// A core page: loaded when shown, stored on Apply.
class TSettingPagePlugin : public TPagePlugin<TSettingPageFrame> {
public:
    using TPagePlugin::TPagePlugin;
    QWidget* Frame() override;
    using TPagePlugin::Frame;
    bool Apply(bool Force) override;
};

// The workplace's own settings file.
QString LocalSettingIni();
