#pragma once
// The card identifier emulator "Эмулятор идентификатора": the operator presents a card by
// choosing an entry of a list; the device then calls back its consumer, which asks for the
// key read. A hot key opens the same list in a small window over whatever is on the screen.
#include "devices/EmulatorDeviceUnit.h"

#include <QDialog>
#include <QKeySequence>
#include <QPair>
#include <QTimer>

#include <optional>

class QKeySequenceEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class TVirtualIdentifierFrame;

using TIdentEntries = QList<QPair<QString, QString>>;   // key, comment

// The panel: the comments of the entries and the present button.
class TVirtualIdentifierControlFrame : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualIdentifierControlFrame(TVirtualIdentifierFrame* Device);
    // The list as of this placement; nothing selected.
    void Fill(const TIdentEntries& Entries);
    // "Предъявить идентификатор": the selected entry's key is taken now, delivered at the
    // first tick of the wait timer while the device is not locked.
    void Present();
    void WaitTick();
    QListWidget* ListBox1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QTimer tWait;
    bool PopupMode = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TVirtualIdentifierFrame* m_device;   // owns this panel
    TIdentEntries m_entries;
};

// The settings frame: the entries and the hot key.
class TVirtualIdentifierSetup : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualIdentifierSetup(TVirtualIdentifierFrame* Device);
    void Refresh();
    void AddEntry();
    void DeleteEntry();
    // Leaving the editor: entries without a key go.
    void EditorExit();
    QTableWidget* vleParam = nullptr;
    QKeySequenceEdit* HotKey1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StoreEntries();
    TVirtualIdentifierFrame* m_device;
    bool m_loading = false;
};

class TPopUpForm : public QDialog {
    Q_OBJECT
public:
    explicit TPopUpForm(QWidget* parent = nullptr);
};

class TVirtualIdentifierFrame : public TStatelessEmulator,
                                public IUniversalIdentifier,
                                public TEmulatorPanelGroup,
                                public TEmulatorPanel,
                                public std::enable_shared_from_this<TVirtualIdentifierFrame> {
public:
    explicit TVirtualIdentifierFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualIdentifierFrame() override;

    // IDevice
    int Lock() override;
    bool Locked() override;
    int Unlock() override;
    QString Options() override;
    int SetOptions(const QString& Options) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override { return Info(); }

    // IUniversalIdentifier: the key of the entry last presented here (empty before any).
    QString GetIdentifier() override;

    // IControlPanelGroup
    bool GroupInit() override { return true; }
    void Run() override { m_hotKeyActive = true; }
    // IControlPanel
    void SetParent(QWidget* Parent) override;
    QString GetCaption() override { return m_deviceName; }

    static TDeviceInfo Info();

    TIdentEntries& Entries();
    QKeySequence HotKey() const { return m_hotKey; }
    void SetHotKey(const QKeySequence& Key) { m_hotKey = Key; }
    // The panel, made when first asked for: a station that never shows it never builds it.
    TVirtualIdentifierControlFrame* Panel();
    TVirtualIdentifierSetup* SetupFrame() const { return m_setup.get(); }
    TPopUpForm* PopUp() const { return m_popup.get(); }

    // The panel's side.
    void Presented(const QString& Key) { m_presentedKey = Key; }
    void Deliver();
    // The hot key: the list in its own window, modal, then back where it was.
    void ShowPopUp();
    // The same once the events at hand are handled; requests while one is pending or shown are
    // dropped.
    void RequestPopUp();
    bool MatchesHotKey(int Key, Qt::KeyboardModifiers Modifiers) const;

private:
    // Empty until first asked for or set: the demo's list is built only for a device whose
    // settings never gave one.
    std::optional<TIdentEntries> m_entries;
    QKeySequence m_hotKey;
    bool m_hotKeyActive = true;
    bool m_popupShown = false;
    bool m_locked = false;
    QString m_presentedKey;
    QString m_identifier;
    std::unique_ptr<QObject> m_hotKeyFilter;
    TOwnedWidget<TVirtualIdentifierControlFrame> m_panel;
    TOwnedWidget<TVirtualIdentifierSetup> m_setup;
    TOwnedWidget<TPopUpForm> m_popup;
};

namespace VirtualIdentifierFr {
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
void PluginInfo(TDeviceInfo* Info);
}
