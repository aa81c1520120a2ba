#pragma once
// The plug-in manager: turns a row of the plug-in table (GUIDInfo) into a plug-in object
// through a fixed table of factories, and into a TPluginInfo through a table of description
// routines. Every plug-in is built into the program; a subsystem fills the rows of its own
// plug-ins from a registration function that the start-up calls (core itself must not know
// the subsystems). A row without a factory answers nil, a row without a description an
// empty record.
#include "core/PluginSDKUnit.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

using TPluginFactory =
    std::function<std::shared_ptr<IPlugin>(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)>;
using TPluginInfoProc = std::function<void(TPluginInfo& Info)>;

// Fills row Index (0..46) of the tables; an empty function leaves that part of the row empty.
// Raises std::out_of_range for an index outside the table.
void RegisterPlugin(int Index, TPluginFactory Factory, TPluginInfoProc Describe);
// Empties row Index again (tests).
void UnregisterPlugin(int Index);

// A description filled at run time from the program file: its full path, "%d.%d" of its
// file version, and no description text (the program file has none).
TPluginInfo ModuleInfo(const QString& Name, const QString& GUID);

// Creates a widget plug-in owned through references. The widget has no Qt parent while it is
// owned so; a host that embeds it reparents it and gives it back before the host goes. The
// deleter is guarded, so a widget already destroyed by someone else is not deleted twice.
template <class T, class... Args>
std::shared_ptr<T> MakeWidgetPlugin(Args&&... args)
{
    T* w = new T(std::forward<Args>(args)...);
    QPointer<QWidget> guard(w);
    return std::shared_ptr<T>(w, [guard](T*) {
        if (QWidget* alive = guard.data())
            delete alive;
    });
}

// Create it with std::make_shared: plug-ins keep a reference to the manager that made them.
class TPluginManager : public IPluginManager,
                       public ISplashProvider,
                       public std::enable_shared_from_this<TPluginManager> {
public:
    TPluginManager();
    ~TPluginManager() override;

    // IPluginManager
    std::shared_ptr<IPlugin> PluginByID(const QString& ID, bool FreeOnRelease) override;
    std::shared_ptr<IPlugin> Plugin(int Index, bool FreeOnRelease) override;
    TPluginInfo PluginInfoByID(const QString& ID) override;
    TPluginInfo PluginInfo(int Index) override;
    int Count() override;
    void LoadPlugins() override;
    void UnloadPlugins() override;

    // ISplashProvider
    void SetSplashEvent(TSplashEvent Event) override;

    // Settings of a package loader this program does not use (all plug-ins are built in).
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    QString PluginsDirectory() const { return FPluginsDirectory; }
    void SetPluginsDirectory(const QString& Value);
    QString PluginName() const { return FPluginName; }
    void SetPluginName(const QString& Value);

private:
    bool FActive = false;
    QString FPluginsDirectory = QStringLiteral(".\\Plugins\\");
    QString FPluginName = QStringLiteral("*.bpl");
    TSplashEvent FSplashEvent;
};
