#pragma once
// The agents page of the settings window: partners' credit and defaults, the agents of the
// current partner with all their columns, and a card presented on a reader that selects its
// agent, writes its code into the agent being edited, or adds a new agent.
#include "core/PluginSDKUnit.h"

#include <QFrame>
#include <QStringList>
#include <functional>
#include <memory>

class DataSet;
class DataSetModel;
class IUniversalIdentifier;
class QComboBox;
class QLineEdit;
class QTableView;
class QWidget;
class Transaction;

namespace Agents {

class TfrAgentConfig2 : public QFrame, public ISettingApply {
    Q_OBJECT
public:
    TfrAgentConfig2();
    ~TfrAgentConfig2() override;

    // Rights, data sets and the role's card reader: run each time the page is shown.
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
    // Stores an edited control's text in the agent being shown (as leaving the control does).
    void StoreAgentField(const QString& Field, const QVariant& Value);
    bool StorePartnerCredit(const QString& Text);

    DataSet* Partners() const { return m_partners; }
    DataSet* AgentsSet() const { return m_agents; }
    QLineEdit* CodeEdit() const { return m_code; }
    QComboBox* DeviceList() const { return m_devices; }

private:
    void showAgent();
    bool lockFailed(const std::function<void()>& Edit);
    void hook(const std::shared_ptr<IUniversalIdentifier>& Reader);
    void unhook(std::shared_ptr<IUniversalIdentifier>& Reader);
    void closeAll();

    Transaction *m_readTr = nullptr, *m_writeTr = nullptr;
    DataSet *m_partners = nullptr, *m_agents = nullptr;
    DataSetModel *m_partnerModel = nullptr, *m_agentModel = nullptr;
    QTableView *m_partnerGrid, *m_agentGrid;
    QLineEdit *m_code, *m_name, *m_car;
    QComboBox* m_devices;
    QStringList m_deviceIDs;
    std::shared_ptr<IUniversalIdentifier> m_roleReader, m_chosenReader;
    bool m_inCardHandler = false;
    bool m_write = false;
};

} // namespace Agents
