#pragma once
// The payment-mode branch of the settings window: one root page and one child page per
// payment-mode instance of the manager. Here instances of the built-in kinds are created,
// named, given an external code, set up through their own frames, deleted, ordered and
// coloured, and the name of the payment mode of counter mismatches is edited. Every change of
// the instance list is saved to "PaymentModes.xml" at once.
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class DataSet;
class QKeyEvent;
class QStackedLayout;
class QTreeWidgetItem;
class Transaction;

namespace Ui {
class SettingFramePM;
class frAddPayment;
class frDeletePayment;
class frFrmContainerPM;
}

namespace PMSetting {

inline const QString PMSettingPluginID = QStringLiteral("{2630BA19-FF07-45A3-9CA5-7E1034ECBE27}");
inline const QString PaymentModesFile = QStringLiteral("PaymentModes.xml");

// {CD6F87E2-627E-4D47-B314-3CEBBA184C5E}
class ISettingPluginPrivate {
public:
    virtual ~ISettingPluginPrivate() = default;
    virtual void RecreateInstaceList() = 0;
    virtual void ShowSettingFrame() = 0;
};

class TSettingPluginPM;

// Creates an instance of a built-in kind.
class TfrAddPayment : public QWidget {
    Q_OBJECT
public:
    explicit TfrAddPayment(TSettingPluginPM* Plugin);
    ~TfrAddPayment() override;
    void BeforeShow();
    void AddButtonClick();
    void CancelClick();
    Ui::frAddPayment& ui() { return *m_ui; }

protected:
    // Enter makes the kind the list points at, Esc leaves the page: neither reaches the
    // settings window, whose "OK" would close it.
    void keyPressEvent(QKeyEvent* E) override;
    // The line under the list's cursor taken (Enter, a double click).
    void TakeChosen();

private:
    std::unique_ptr<Ui::frAddPayment> m_ui;
    TSettingPluginPM* m_plugin;
};

// Deletes an instance.
class TfrDeletePayment : public QWidget {
    Q_OBJECT
public:
    explicit TfrDeletePayment(TSettingPluginPM* Plugin);
    ~TfrDeletePayment() override;
    void BeforeShow();
    void DeleteButtonClick();
    void CancelClick();
    Ui::frDeletePayment& ui() { return *m_ui; }

protected:
    // Enter deletes the kind the list points at, Esc leaves the page: as on the add page,
    // neither reaches the settings window's "OK".
    void keyPressEvent(QKeyEvent* E) override;
    // The line under the list's cursor taken (Enter, a double click).
    void TakeChosen();

private:
    std::unique_ptr<Ui::frDeletePayment> m_ui;
    TSettingPluginPM* m_plugin;
};

// The root page, with the add and delete pages taking turns in its place.
class TSettingFramePM : public QWidget {
    Q_OBJECT
public:
    explicit TSettingFramePM(TSettingPluginPM* Plugin);
    ~TSettingFramePM() override;
    void ShowMain();
    // The main page again after the add or delete page, with the focus on it.
    void BackToMain();
    void AddDeviceButtonClick();
    void DeleteButtonClick();
    void OrderButtonClick();
    // "Сохранить": the mismatch payment mode's name is posted and committed.
    void Button1Click();
    // The rights of the moment on the controls that change data.
    void SetWriteLaw(bool Write);
    Ui::SettingFramePM& ui() { return *m_ui; }
    QWidget* MainPage() const { return m_main; }
    TfrAddPayment* AddPage = nullptr;
    TfrDeletePayment* DeletePage = nullptr;

protected:
    bool event(QEvent* E) override;

private:
    void openNameSet();
    void closeNameSet();

    std::unique_ptr<Ui::SettingFramePM> m_ui;
    TSettingPluginPM* m_plugin;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_main = nullptr;
    Transaction* m_readTrn = nullptr;
    Transaction* m_writeTrn = nullptr;
    DataSet* m_nameSet = nullptr;
};

// The page of one instance: the instance's own settings frame above its name and external code.
class TfrFrmContainerPM : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    explicit TfrFrmContainerPM(TSettingPluginPM* Plugin);
    ~TfrFrmContainerPM() override;
    // Takes the hosted frame out without freeing it (it belongs to its instance).
    void ClearHost();
    void ShowInstance(const std::shared_ptr<IPaymentMode>& Instance);
    bool Apply(bool Force) override;
    void ChangeButtonClick();
    QString InstID() const { return m_instID; }
    int PaymentModeID() const { return m_paymentModeID; }
    Ui::frFrmContainerPM& ui() { return *m_ui; }

private:
    std::unique_ptr<Ui::frFrmContainerPM> m_ui;
    TSettingPluginPM* m_plugin;
    QString m_instID;
    int m_paymentModeID = 0;
};

class TSettingPluginPM : public IFrame, public ISettingPlugin, public ISettingPluginPrivate {
public:
    explicit TSettingPluginPM(std::shared_ptr<IPluginManager> Manager);
    ~TSettingPluginPM() override;

    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return m_manager; }
    bool GetFreeOnRelease() override { return true; }
    // IFrame
    QWidget* Frame() override;
    // ISettingPlugin
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;
    // ISettingPluginPrivate
    void RecreateInstaceList() override;
    void ShowSettingFrame() override;

    static TPluginInfo Info();
    void SetManager(std::shared_ptr<IPluginManager> Manager) { m_manager = std::move(Manager); }
    // The operator's rights, taken again.
    void TakeLaw();
    // Category 15 with the write right; without it category 97 (the no-rights box) and false.
    bool Journal(const QString& Text);
    TSettingFramePM* MainFrame() const { return m_main; }
    TfrFrmContainerPM* Container() const { return m_container; }
    QTreeWidgetItem* Root() const { return m_root; }

private:
    std::shared_ptr<IPluginManager> m_manager;
    bool m_readLaw = false;
    bool m_writeLaw = false;
    QTreeWidgetItem* m_root = nullptr;
    QPointer<TSettingFramePM> m_main;
    QPointer<TfrFrmContainerPM> m_container;
};

void RegisterPMSettingPlugin();
// The settings page and the technical pumping kind, registered together by the start-up.
void RegisterPMSetupModules();
// The plug-in lives for the run; released at exit after the manager has gone.
void ReleasePMSettingPlugin();

} // namespace PMSetting
