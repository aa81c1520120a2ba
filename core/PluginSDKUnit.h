#pragma once
// The contracts between the core and every plug-in. No behaviour lives here.
//
// An interface is an abstract class; a reference is std::shared_ptr<I...>. "Does the plug-in
// support X" is std::dynamic_pointer_cast<X>(plugin); an empty pointer means "module not
// available" and every caller treats it so, without failing.
#include <QString>
#include <QDateTime>
#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>

class QWidget;
class QTreeWidgetItem;
class QMenu;
class QAction;
class QKeyEvent;

// The description of one plug-in or driver.
struct TPluginInfo {
    QString Name;
    QString GUID;         // in braces, upper-case hexadecimal
    QString Version;      // "%d.%d" of the module carrying it
    QString Description;
    QString FileName;     // full path of the module (the program file for built-in ones)
};

// What a control panel shows in the main window's information panel.
struct TInfo {
    QString PumpNum;      // dispenser number
    QString Kind;         // device kind or state text
    QString Value;
    QString Unit;
    QString Dose;
};

using TSplashEvent = std::function<void(const QString& text)>;
using TInfoEvent = std::function<void(int index, const TInfo& info)>;

class IPluginManager;

// {82180C2B-EE42-42AD-8A2A-C7844343E98E}
class IPlugin {
public:
    virtual ~IPlugin() = default;
    virtual TPluginInfo GetInfo() = 0;
    virtual std::shared_ptr<IPluginManager> GetManager() = 0;
    virtual bool GetFreeOnRelease() = 0;
};

// {5A10950E-B20B-444E-B00A-51F9FCCB894C}
class IPluginManager {
public:
    virtual ~IPluginManager() = default;
    virtual std::shared_ptr<IPlugin> PluginByID(const QString& ID, bool FreeOnRelease) = 0;
    virtual std::shared_ptr<IPlugin> Plugin(int Index, bool FreeOnRelease) = 0;
    virtual TPluginInfo PluginInfoByID(const QString& ID) = 0;
    virtual TPluginInfo PluginInfo(int Index) = 0;
    virtual int Count() = 0;
    virtual void LoadPlugins() = 0;
    virtual void UnloadPlugins() = 0;
};

// {F8126EF8-73D4-40FE-AC6F-7A4A6DC9E654}
class IFrame : public virtual IPlugin {
public:
    // The plug-in's frame for a host to place; nullptr when the plug-in declines.
    virtual QWidget* Frame() = 0;
};

// {E4DEC6A0-E454-4CDF-B931-E1042F6A48E9}
class IForm : public virtual IPlugin {
public:
    // The plug-in's window, owned by the plug-in; nullptr when it declines. The caller shows it
    // modally and does not free it.
    virtual QWidget* Form() = 0;
};

// {D616D91B-79B0-4033-AF74-1CCDEACAF81A}
class IModalForm {
public:
    virtual ~IModalForm() = default;
    virtual int ShowModal() = 0;
};

// {3836106E-27E1-4000-88B4-04DF75D6C227}
class ISettingPlugin {
public:
    virtual ~ISettingPlugin() = default;
    // Replaces the children of Node with the plug-in's pages; each child carries its page code
    // as data (Qt::UserRole, int).
    virtual void AssignNode(QTreeWidgetItem* Node) = 0;
    // The frame of a page node, or the plug-in's main frame for nullptr or a foreign node.
    virtual QWidget* Frame(QTreeWidgetItem* Node) = 0;
};

// {1473E8E5-6A7D-4948-8A08-B8A8F7D40310}
class ISettingApply {
public:
    virtual ~ISettingApply() = default;
    // Stores the frame's changes; false means the frame must stay shown.
    virtual bool Apply(bool Force) = 0;
};

// {B13ED941-E1E3-45F5-BC6A-375BD3687DE6}
class ISplashProvider {
public:
    virtual ~ISplashProvider() = default;
    virtual void SetSplashEvent(TSplashEvent Event) = 0;
};

// {E354CF4C-1889-4B2F-9EBC-F98DBF3EE4BF}
class IControlPanel {
public:
    virtual ~IControlPanel() = default;
    // Sets Key to 0 when the panel used it.
    virtual void KeyDown(int& Key, Qt::KeyboardModifiers Shift) = 0;
    virtual void SetParent(QWidget* Parent) = 0;
    virtual void SetInfoEvent(TInfoEvent Event) = 0;
    virtual QString GetCaption() = 0;
    virtual QMenu* GetPopupMenu() = 0;
};

// {84D49DE9-A200-4DEF-A6C2-8F5090CB4983}
class IControlPanelList {
public:
    virtual ~IControlPanelList() = default;
    virtual int Add(std::shared_ptr<IControlPanel> Panel) = 0;
    virtual void Remove(std::shared_ptr<IControlPanel> Panel) = 0;
};

// The main window's action list: actions carry their caption, shortcut, category (property
// "Category", QString; empty: in no menu) and order tag (property "Tag", int).
using TActionList = QList<QAction*>;

// {AE9D095C-BDC7-4342-9E31-DDC983B23693}
class IControlPanelGroup {
public:
    virtual ~IControlPanelGroup() = default;
    virtual bool Init() = 0;
    virtual void Done() = 0;
    virtual void Run() = 0;
    virtual void Stop() = 0;
    virtual bool ScanActivity() = 0;
    virtual bool ScanRemoteActivity() = 0;
    virtual void UpdateParam() = 0;
    virtual void BlockadeOrders() = 0;
    virtual void UnblockadeOrders() = 0;
    virtual void SetControlPanelList(std::shared_ptr<IControlPanelList> List) = 0;
    virtual void SetActionList(TActionList* List) = 0;
};

// {F5780AEB-1524-4987-B982-643B571546FA}
class IExecute {
public:
    virtual ~IExecute() = default;
    virtual void Execute() = 0;
    virtual QString ResultText(const QDateTime& StartDate, const QDateTime& EndDate) = 0;
};

// Interface identifiers a plug-in that hands out objects per interface is asked by.
inline const QString IID_IControlPanelGroup = QStringLiteral("{AE9D095C-BDC7-4342-9E31-DDC983B23693}");
inline const QString IID_IControlPanel = QStringLiteral("{E354CF4C-1889-4B2F-9EBC-F98DBF3EE4BF}");
inline const QString IID_ISettingPlugin = QStringLiteral("{3836106E-27E1-4000-88B4-04DF75D6C227}");
inline const QString IID_IFrame = QStringLiteral("{F8126EF8-73D4-40FE-AC6F-7A4A6DC9E654}");
inline const QString IID_IForm = QStringLiteral("{E4DEC6A0-E454-4CDF-B931-E1042F6A48E9}");

// A plug-in that hands out a new object for each interface asked (two requests, two objects),
// which a cast on the plug-in object cannot express.
class IInterfaceSource {
public:
    virtual ~IInterfaceSource() = default;
    // A new object for the interface IID: a std::shared_ptr<I> of exactly that interface,
    // converted to void; nullptr when the plug-in has none.
    virtual std::shared_ptr<void> NewInterface(const QString& IID) = 0;
};

// The one way to get an interface from a plug-in: the plug-in object itself when it implements
// T, else what its IInterfaceSource hands out for IID; empty when neither.
template <class T>
std::shared_ptr<T> PluginInterface(const std::shared_ptr<IPlugin>& plugin, const QString& IID)
{
    if (!plugin) return {};
    if (auto direct = std::dynamic_pointer_cast<T>(plugin)) return direct;
    if (auto source = std::dynamic_pointer_cast<IInterfaceSource>(plugin))
        return std::static_pointer_cast<T>(source->NewInterface(IID));
    return {};
}

// Set once by the start-up, released when the program ends.
extern std::shared_ptr<IPluginManager> PluginManager;
