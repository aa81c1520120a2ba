#pragma once
// The agents page of the settings window: partners' credit and defaults, the agents of the
// current partner with all their columns, and a card presented on a reader that selects its
// agent, writes its code into the agent being edited, or adds a new agent.
#include "core/PluginSDKUnit.h"

#include <QComboBox>
#include <QFrame>
#include <QStringList>
#include <functional>
#include <memory>

class DataSet;
class DataSetModel;
class IUniversalIdentifier;
class QLineEdit;
class QTabWidget;
class Transaction;

namespace Ui {
class TfrAgentConfig2;
}

namespace lovir {
class DbGrid;
}

namespace Agents {

// A list that is filled anew each time it drops down.
class TDropDownList : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    std::function<void()> afterPopup;
    void showPopup() override;
    void hidePopup() override;
};

class TfrAgentConfig2 : public QFrame, public ISettingApply {
    Q_OBJECT
public:
    TfrAgentConfig2();
    ~TfrAgentConfig2() override;

    // Rights, data sets, the role's card reader and the user's layout: run each time the page
    // is shown.
    void Notify(bool ReadRight, bool WriteRight);
    bool Apply(bool Force) override;

    // The card handler (a reader calls it with its code).
    void CardRead(const QString& Code);
    // The device list: rebuilt on drop-down; choosing an item hooks that reader.
    void FillDeviceList();
    void ChooseDevice(int Index);
    void NewAgent();
    void DeleteAgent();
    // "Исключения": the current agent's exceptions per fuel, in a window of their own.
    void ShowExclusions();
    // Stores a value in the agent being shown, as leaving its control does.
    void StoreAgentField(const QString& Field, const QVariant& Value);
    // The text of an agent's edit box: money and day counts are read as numbers first.
    bool StoreAgentText(const QString& Field, const QString& Text);
    bool StorePartnerCredit(const QString& Text);

    DataSet* Partners() const { return m_partners; }
    DataSet* AgentsSet() const { return m_agents; }
    QLineEdit* CodeEdit() const;
    QComboBox* DeviceList() const;
    lovir::DbGrid* PartnerGrid() const;
    lovir::DbGrid* AgentGrid() const;
    QTabWidget* Tabs() const;
    // Where the current user's layout of the page is kept.
    static QString LayoutIni();
    static QString LayoutSection();

protected:
    void showEvent(QShowEvent* E) override;

private:
    void showAgent();
    bool lockFailed(const std::function<void()>& Edit);
    void hook(const std::shared_ptr<IUniversalIdentifier>& Reader);
    void unhook(std::shared_ptr<IUniversalIdentifier>& Reader);
    void closeAll();
    void setWriteRight(bool WriteRight);
    void restoreLayout();
    void saveLayout();
    void applyUpperHeight();
    void agentError(const std::exception_ptr& E, const char* Op);

    std::unique_ptr<Ui::TfrAgentConfig2> ui;
    Transaction *m_readTr = nullptr, *m_writeTr = nullptr;
    DataSet *m_partners = nullptr, *m_agents = nullptr;
    DataSet *m_limitActions = nullptr, *m_discountTypes = nullptr, *m_agentTypes = nullptr;
    DataSetModel *m_partnerModel = nullptr, *m_agentModel = nullptr;
    QStringList m_deviceIDs;
    std::shared_ptr<IUniversalIdentifier> m_roleReader, m_chosenReader;
    bool m_inCardHandler = false;
    bool m_write = false;
    int m_pendingUpperHeight = 0;
};

} // namespace Agents
