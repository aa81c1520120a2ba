/*
 * Keeps a fixed table of the plug-ins built into the program and creates or describes them on
 * request. RegisterPlugin fills a row by index, and TPluginManager turns an ID into that index and
 * calls the row's functions. The table is static, so all managers share it, and a row has to be
 * registered before it is asked for. Registration throws on a bad index, whereas the manager
 * reports failures and returns an empty result.
 */
#include "core/PluginManagerUnit.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Version.h"

#include <array>
#include <stdexcept>

namespace {

// A row with empty functions means that no plug-in is registered at that index.
struct TPluginRow {
    TPluginFactory Factory;
    TPluginInfoProc Describe;
};

std::array<TPluginRow, PluginRows>& Rows()
{
    // Built on first use, so registration works even from another unit's static initialisers.
    static std::array<TPluginRow, PluginRows> rows;
    return rows;
}

// Gives null outside 0 to PluginRows - 1, which callers treat the same as an empty row.
const TPluginRow* RowAt(int Index)
{
    if (Index < 0 || Index >= PluginRows)
        return nullptr;
    return &Rows()[std::size_t(Index)];
}

} // namespace

// Registering an index again replaces the earlier row.
void RegisterPlugin(int Index, TPluginFactory Factory, TPluginInfoProc Describe)
{
    if (Index < 0 || Index >= PluginRows)
        throw std::out_of_range("RegisterPlugin: index outside the plug-in table");
    Rows()[std::size_t(Index)] = TPluginRow{std::move(Factory), std::move(Describe)};
}

void UnregisterPlugin(int Index)
{
    if (Index < 0 || Index >= PluginRows)
        throw std::out_of_range("UnregisterPlugin: index outside the plug-in table");
    Rows()[std::size_t(Index)] = TPluginRow{};
}

// Fills the description from the running program, since the plug-ins have no file of their own;
// major 3 and minor 7 give "3.7".
TPluginInfo ModuleInfo(const QString& Name, const QString& GUID)
{
    const lovir::FileVersion v = lovir::ProgramFileVersion();
    TPluginInfo info;
    info.Name = Name;
    info.GUID = GUID;
    info.Version = QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
    info.Description = QString();
    info.FileName = lovir::ProgramFilePath();
    return info;
}

TPluginManager::TPluginManager() = default;

TPluginManager::~TPluginManager() = default;

std::shared_ptr<IPlugin> TPluginManager::PluginByID(const QString& ID, bool FreeOnRelease)
{
    try {
        return Plugin(PluginIndexByID(ID), FreeOnRelease);
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.PluginByID", "6E1A0B01"));
    }
    return nullptr;
}

// An unregistered index gives null without an error report. The manager must itself be held by a
// shared_ptr, or shared_from_this throws and the result is null.
std::shared_ptr<IPlugin> TPluginManager::Plugin(int Index, bool FreeOnRelease)
{
    std::shared_ptr<IPlugin> result;
    try {
        const TPluginRow* row = RowAt(Index);
        if (row && row->Factory)
            result = row->Factory(shared_from_this(), FreeOnRelease);
    } catch (...) {
        result.reset();
        ShowError(ErrorMsg("TPluginManager.Plugin", "6E1A0B02"));
    }
    return result;
}

TPluginInfo TPluginManager::PluginInfoByID(const QString& ID)
{
    try {
        return PluginInfo(PluginIndexByID(ID));
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.PluginInfoByID", "6E1A0B03"));
    }
    return {};
}

// Without a registered row the description keeps its default values.
TPluginInfo TPluginManager::PluginInfo(int Index)
{
    TPluginInfo info;
    try {
        const TPluginRow* row = RowAt(Index);
        if (row && row->Describe)
            row->Describe(info);
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.PluginInfo", "6E1A0B04"));
    }
    return info;
}

int TPluginManager::Count()
{
    return PluginCount();
}

void TPluginManager::LoadPlugins()
{
    // Every plug-in is built in: nothing to load.
}

void TPluginManager::UnloadPlugins()
{
}

void TPluginManager::SetSplashEvent(TSplashEvent Event)
{
    try {
        FSplashEvent = std::move(Event);
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.SetSplashEvent", "6E1A0B05"));
    }
}

void TPluginManager::SetActive(bool Value)
{
    try {
        if (Value == FActive)
            return;
        if (Value)
            LoadPlugins();
        else
            UnloadPlugins();
        // Set last, so a throw while loading or unloading leaves the old state.
        FActive = Value;
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.SetActive", "6E1A0B06"));
    }
}

// The stored path ends in a backslash, added only when missing: "C:\Plug" becomes "C:\Plug\".
// FActive is left unchanged.
void TPluginManager::SetPluginsDirectory(const QString& Value)
{
    try {
        if (FActive)
            UnloadPlugins();
        FPluginsDirectory = Value;
        if (!FPluginsDirectory.endsWith(QLatin1Char('\\')))
            FPluginsDirectory += QLatin1Char('\\');
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.SetPluginsDirectory", "6E1A0B07"));
    }
}

void TPluginManager::SetPluginName(const QString& Value)
{
    try {
        if (FActive)
            UnloadPlugins();
        FPluginName = Value;
    } catch (...) {
        ShowError(ErrorMsg("TPluginManager.SetPluginName", "6E1A0B08"));
    }
}
