#include "payments/Agents/AgentConfigPage.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentExclusions.h"
#include "payments/PMCheckPrinting.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace Agents {

namespace {

const QString LockedText = QStringLiteral("Запись заблокирована другим пользователем,\rили используется как константный обьект.");
const QString DuplicateText = QStringLiteral("Обнаружено дублирование введенного кода карты с уже\r\nимеющимся у одного из "
                                             "представителей.\r\n\r\nОперация будет отменена.");

QString Err(const char* Op)
{
    return ErrorMsg((QByteArrayLiteral("TfrAgentConfig2.") + Op).constData(), "4E8B21D6");
}

} // namespace

TfrAgentConfig2::TfrAgentConfig2()
{
    setObjectName(QStringLiteral("TfrAgentConfig2"));
    auto* top = new QVBoxLayout(this);
    auto* upper = new QGroupBox(QStringLiteral("Значения по умолчанию для представителей"), this);
    auto* ul = new QVBoxLayout(upper);
    m_partnerGrid = new QTableView(upper);
    m_partnerGrid->setObjectName(QStringLiteral("grPartners"));
    m_partnerGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ul->addWidget(m_partnerGrid);
    top->addWidget(upper);
    auto* lower = new QGroupBox(QStringLiteral("Представители"), this);
    auto* ll = new QVBoxLayout(lower);
    m_agentGrid = new QTableView(lower);
    m_agentGrid->setObjectName(QStringLiteral("grAgents"));
    m_agentGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ll->addWidget(m_agentGrid);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Новый"), lower);
    add->setObjectName(QStringLiteral("btNew"));
    auto* del = new QPushButton(QStringLiteral("Удалить"), lower);
    del->setObjectName(QStringLiteral("btDelete"));
    auto* exclusions = new QPushButton(QStringLiteral("Исключения"), lower);
    exclusions->setObjectName(QStringLiteral("btExclusions"));
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addWidget(exclusions);
    ll->addLayout(buttons);
    auto* form = new QFormLayout;
    m_name = new QLineEdit(lower);
    m_name->setObjectName(QStringLiteral("edName"));
    m_code = new QLineEdit(lower);
    m_code->setObjectName(QStringLiteral("edCode"));
    m_code->setMaxLength(40);
    m_car = new QLineEdit(lower);
    m_car->setObjectName(QStringLiteral("edCarNumber"));
    form->addRow(QStringLiteral("Ф.И.О."), m_name);
    form->addRow(QStringLiteral("Код карточки/Удостовер."), m_code);
    form->addRow(QStringLiteral("Номер АМ"), m_car);
    m_devices = new QComboBox(lower);
    m_devices->setObjectName(QStringLiteral("cbDevices"));
    form->addRow(QStringLiteral("Устройство идентификации:"), m_devices);
    ll->addLayout(form);
    top->addWidget(lower);

    connect(add, &QPushButton::clicked, this, [this] { NewAgent(); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteAgent(); });
    connect(exclusions, &QPushButton::clicked, this, [this] { ShowExclusions(); });
    connect(m_name, &QLineEdit::editingFinished, this, [this] { StoreAgentField(QStringLiteral("Name"), m_name->text()); });
    connect(m_code, &QLineEdit::editingFinished, this, [this] { StoreAgentField(QStringLiteral("Code"), m_code->text()); });
    connect(m_car, &QLineEdit::editingFinished, this, [this] { StoreAgentField(QStringLiteral("CarNumber"), m_car->text()); });
    connect(m_devices, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseDevice(i); });
    m_devices->addItem(QStringLiteral(" <Не выбран>"));
    m_deviceIDs << QStringLiteral("{}");
}

TfrAgentConfig2::~TfrAgentConfig2()
{
    // QWidget's destructor takes the focus from an edit, which then reports to a page that is
    // no longer there.
    for (QObject* o : {static_cast<QObject*>(m_name), static_cast<QObject*>(m_code), static_cast<QObject*>(m_car),
                       static_cast<QObject*>(m_devices)})
        o->disconnect(this);
    unhook(m_roleReader);
    unhook(m_chosenReader);
}

void TfrAgentConfig2::hook(const std::shared_ptr<IUniversalIdentifier>& Reader)
{
    if (!Reader) return;
    QPointer<TfrAgentConfig2> self(this);
    Reader->SetCallBack([self](std::shared_ptr<IDevice> Device) {
        auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
        if (self && id) self->CardRead(id->GetIdentifier());
    });
    Reader->Init();
}

void TfrAgentConfig2::unhook(std::shared_ptr<IUniversalIdentifier>& Reader)
{
    if (!Reader) return;
    Reader->SetCallBack(nullptr);
    Reader->Disconnect();
    Reader.reset();
}

void TfrAgentConfig2::Notify(bool ReadRight, bool WriteRight)
{
    (void)ReadRight;
    m_write = WriteRight;
    try {
        if (PluginManager) {
            auto roles = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
            if (roles && DeviceIDSet(roles->AgentIdentGUID())) {
                m_roleReader = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(roles->AgentIdentGUID()));
                hook(m_roleReader);
            }
        }
        closeAll();
        m_readTr = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), this);
        m_writeTr = new Transaction(CommonDM->Database, TransactionParams::readCommittedWrite(), this);
        m_partners = new DataSet(m_readTr, m_writeTr, this);
        m_partners->setSelectSql(QStringLiteral(R"(SELECT "PartnerID", "FullName", "SaleDebt", "Limit", "LimitAction",
            "LimitPeriod", "DiscoutValue", "DiscountType", "DiscountThreshold", "CachePeriod" FROM "dcPartners"
            WHERE "PartnerID" > 0 ORDER BY "FullName")"));
        m_partners->setUpdateSql(QStringLiteral(R"(UPDATE "dcPartners" SET "FullName" = :"FullName", "SaleDebt" = :"SaleDebt",
            "Limit" = :"Limit", "LimitAction" = :"LimitAction", "LimitPeriod" = :"LimitPeriod", "DiscoutValue" = :"DiscoutValue",
            "DiscountType" = :"DiscountType", "DiscountThreshold" = :"DiscountThreshold", "CachePeriod" = :"CachePeriod"
            WHERE "PartnerID" = :"OLD_PartnerID")"));
        m_partners->setLockSql(QStringLiteral(R"(SELECT "PartnerID" FROM "dcPartners" WHERE "PartnerID" = :"OLD_PartnerID" WITH LOCK)"));
        m_partners->setPostCommits(true);
        m_agents = new DataSet(m_readTr, m_writeTr, this);
        m_agents->setSelectSql(QStringLiteral(R"(SELECT "AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "Password",
            "CarNumber", "CarName", "Enable", "FinalAgentDate", "VerifyFinalAgentDate", "DiscountValue", "DiscountType",
            "DiscountThreshold", "CachePeriod", "Limit", "LimitPeriod", "LimitAction", "UseLimitDefault",
            "UseDiscountDefault", "ExtCode" FROM "dcAgents" WHERE "PartnerID" = :"PartnerID" ORDER BY "Name")"));
        m_agents->setInsertSql(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name")
            VALUES (:"AgentID", :"Code", :"PartnerID", :"AgentTypeID", :"Name"))"));
        m_agents->setUpdateSql(QStringLiteral(R"(UPDATE "dcAgents" SET "Code" = :"Code", "AgentTypeID" = :"AgentTypeID",
            "Name" = :"Name", "Password" = :"Password", "CarNumber" = :"CarNumber", "CarName" = :"CarName",
            "Enable" = :"Enable", "FinalAgentDate" = :"FinalAgentDate", "VerifyFinalAgentDate" = :"VerifyFinalAgentDate",
            "DiscountValue" = :"DiscountValue", "DiscountType" = :"DiscountType", "DiscountThreshold" = :"DiscountThreshold",
            "CachePeriod" = :"CachePeriod", "Limit" = :"Limit", "LimitPeriod" = :"LimitPeriod", "LimitAction" = :"LimitAction",
            "UseLimitDefault" = :"UseLimitDefault", "UseDiscountDefault" = :"UseDiscountDefault", "ExtCode" = :"ExtCode"
            WHERE "AgentID" = :"OLD_AgentID")"));
        m_agents->setDeleteSql(QStringLiteral(R"(DELETE FROM "dcAgents" WHERE "AgentID" = :"OLD_AgentID")"));
        m_agents->setRefreshSql(m_agents->selectSql().replace(QStringLiteral(R"(WHERE "PartnerID" = :"PartnerID" ORDER BY "Name")"),
                                                              QStringLiteral(R"(WHERE "AgentID" = :"AgentID")")));
        m_agents->setLockSql(QStringLiteral(R"(SELECT "AgentID" FROM "dcAgents" WHERE "AgentID" = :"OLD_AgentID" WITH LOCK)"));
        m_agents->setGenerator(QStringLiteral("AgentID"), QStringLiteral("dcGenAgentID"));
        m_agents->setPostCommits(true);
        m_agents->setMaster(m_partners);
        m_agents->afterInsert = [this](DataSet& D) {
            D.setFieldValue(QStringLiteral("PartnerID"), m_partners->fieldByName(QStringLiteral("PartnerID")));
            D.setFieldValue(QStringLiteral("AgentTypeID"), 0);
            D.setFieldValue(QStringLiteral("Name"), QStringLiteral(" <Нет имени>"));
        };
        m_partnerModel = new DataSetModel(m_partners, this);
        m_partnerModel->setColumns({QStringLiteral("FullName"), QStringLiteral("SaleDebt"), QStringLiteral("Limit"),
                                    QStringLiteral("LimitAction"), QStringLiteral("LimitPeriod"), QStringLiteral("DiscoutValue"),
                                    QStringLiteral("DiscountType"), QStringLiteral("DiscountThreshold"), QStringLiteral("CachePeriod")});
        const QStringList titles = {QStringLiteral("Полное наименование контрагента"), QStringLiteral("Кредит"),
                                    QStringLiteral("Ограничение|Размер, руб."), QStringLiteral("Ограничение|Действие"),
                                    QStringLiteral("Ограничение|Период, дн."), QStringLiteral("Скидка|Размер"),
                                    QStringLiteral("Скидка|Тип"), QStringLiteral("Скидка|Порог, руб."),
                                    QStringLiteral("Скидка|Период накопления, дн.")};
        for (int i = 0; i < titles.size(); ++i) {
            m_partnerModel->setColumnTitle(m_partnerModel->fieldAt(i), titles.at(i));
            m_partnerModel->setColumnEditable(m_partnerModel->fieldAt(i), WriteRight && i > 0);
        }
        m_partnerModel->errorHandler = [](const DbError& E) {
            lovir::ShowMessage(E.kind() == DbError::Kind::LockConflict ? LockedText : QString::fromUtf8(E.what()),
                               QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        };
        m_partnerGrid->setModel(m_partnerModel);
        m_agentModel = new DataSetModel(m_agents, this);
        m_agentModel->setColumns({QStringLiteral("Name"), QStringLiteral("CarNumber"), QStringLiteral("Enable")});
        m_agentModel->setColumnTitle(QStringLiteral("Name"), QStringLiteral("Ф.И.О."));
        m_agentModel->setColumnTitle(QStringLiteral("CarNumber"), QStringLiteral("Номер АМ"));
        m_agentModel->setColumnTitle(QStringLiteral("Enable"), QStringLiteral("Используется"));
        m_agentModel->setColumnCheckBox(QStringLiteral("Enable"));
        m_agentGrid->setModel(m_agentModel);
        connect(m_agents, &DataSet::currentRowChanged, this, [this] { showAgent(); });
        for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_code, m_car, findChild<QPushButton*>(QStringLiteral("btNew")),
                                                          findChild<QPushButton*>(QStringLiteral("btDelete")),
                                                          findChild<QPushButton*>(QStringLiteral("btExclusions"))})
            w->setEnabled(WriteRight);
        m_partners->open();
        m_agents->open();
        m_devices->setCurrentIndex(0);
        showAgent();
    } catch (...) {
        ShowError(Err("Notify"));
    }
}

void TfrAgentConfig2::closeAll()
{
    if (m_agents && m_agents->isEditing()) m_agents->post();
    if (m_partners && m_partners->isEditing()) m_partners->post();
    delete m_agentModel;
    delete m_partnerModel;
    delete m_agents;
    delete m_partners;
    delete m_writeTr;
    delete m_readTr;
    m_agentModel = m_partnerModel = nullptr;
    m_agents = m_partners = nullptr;
    m_writeTr = m_readTr = nullptr;
}

bool TfrAgentConfig2::Apply(bool)
{
    try {
        unhook(m_roleReader);
        unhook(m_chosenReader);
        m_devices->setCurrentIndex(0);
        closeAll();
    } catch (...) {
        ShowError(Err("Apply"));
    }
    return true;
}

void TfrAgentConfig2::showAgent()
{
    const bool has = m_agents && m_agents->isOpen() && !m_agents->isEmpty();
    m_name->setText(has ? m_agents->fieldByName(QStringLiteral("Name")).toString() : QString());
    m_code->setText(has ? m_agents->fieldByName(QStringLiteral("Code")).toString() : QString());
    m_car->setText(has ? m_agents->fieldByName(QStringLiteral("CarNumber")).toString() : QString());
}

// The row is taken first; a row that another workplace holds gives the page's own warning.
bool TfrAgentConfig2::lockFailed(const std::function<void()>& Edit)
{
    try {
        Edit();
        return false;
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict) throw;
        lovir::ShowMessage(LockedText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        return true;
    }
}

void TfrAgentConfig2::StoreAgentField(const QString& Field, const QVariant& Value)
{
    if (!m_agents || !m_agents->isOpen() || m_agents->isEmpty() || !m_write) return;
    try {
        if (m_agents->fieldByName(Field) == Value && !m_agents->isEditing()) return;
        if (!m_agents->isEditing() && lockFailed([this] { m_agents->edit(); })) {
            showAgent();
            return;
        }
        m_agents->setFieldValue(Field, Value);
        m_agents->post();
    } catch (const DbError& e) {
        if (m_agents->isEditing()) m_agents->cancel();
        showAgent();
        if (QString::fromUtf8(e.what()).contains(QStringLiteral("EDuplicateCardCode"))) {
            lovir::ShowMessage(DuplicateText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
            return;
        }
        ShowError(Err("AgentPost"));
    } catch (...) {
        if (m_agents->isEditing()) m_agents->cancel();
        showAgent();
        ShowError(Err("AgentPost"));
    }
}

bool TfrAgentConfig2::StorePartnerCredit(const QString& Text)
{
    if (!m_partners || m_partners->isEmpty() || !m_write) return false;
    if (Text.trimmed().isEmpty() || Text.size() > 12) return false;
    try {
        bool ok = false;
        const Currency v = Currency::fromString(QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed(), &ok);
        if (!ok) {
            lovir::ShowMessage(QStringLiteral("\"%1\" не является суммой").arg(Text), QStringLiteral("Внимание"),
                               lovir::MsgIcon::Warning);
            return false;
        }
        if (lockFailed([this] { m_partners->edit(); })) return false;
        m_partners->setFieldValue(QStringLiteral("SaleDebt"), QVariant::fromValue(v < Currency() ? Currency() : v));
        m_partners->post();
        return true;
    } catch (...) {
        if (m_partners->isEditing()) m_partners->cancel();
        ShowError(Err("SaleDebtChange"));
    }
    return false;
}

void TfrAgentConfig2::NewAgent()
{
    if (!m_agents || !m_write) return;
    try {
        m_agents->append();
        m_agents->post();
        showAgent();
    } catch (...) {
        if (m_agents->isEditing()) m_agents->cancel();
        ShowError(Err("NewAgent"));
    }
}

void TfrAgentConfig2::DeleteAgent()
{
    if (!m_agents || m_agents->isEmpty() || !m_write) return;
    try {
        if (lockFailed([this] {
                m_agents->edit();
                m_agents->cancel();
            }))
            return;
        if (lovir::ShowMessage(QStringLiteral("Удаление записи. Продолжать?..."), QStringLiteral("Подтверждение"),
                               lovir::MsgIcon::Question, lovir::Ok | lovir::Cancel) != lovir::Ok)
            return;
        try {
            m_agents->remove();
        } catch (const DbError&) {
            lovir::ShowMessage(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."),
                               QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        }
        showAgent();
    } catch (...) {
        ShowError(Err("DeleteAgent"));
    }
}

void TfrAgentConfig2::CardRead(const QString& Code)
{
    if (!m_agents || !m_partners) return;
    m_inCardHandler = true;
    try {
        const QVariant found = Query::scalar(m_readTr,
                                             QStringLiteral(R"(SELECT "PartnerID" FROM "dcAgents" WHERE "Code" = :CardCode)"),
                                             {{QStringLiteral("CardCode"), Code.left(40)}});
        if (!found.isValid() || Code.size() > 40) {
            if (m_code->hasFocus()) {
                StoreAgentField(QStringLiteral("Code"), Code);
                showAgent();
            } else if (m_write && lovir::ShowMessage(QStringLiteral("Добавить новую запись в список представителей\r\nдля текущего контрагента ?"),
                                                     QStringLiteral("Подтверждение"), lovir::MsgIcon::Question,
                                                     lovir::Ok | lovir::Cancel) == lovir::Ok) {
                m_agents->append();
                m_agents->setFieldValue(QStringLiteral("Code"), Code);
                try {
                    m_agents->post();
                } catch (const DbError& e) {
                    if (m_agents->isEditing()) m_agents->cancel();
                    if (!QString::fromUtf8(e.what()).contains(QStringLiteral("EDuplicateCardCode"))) throw;
                    lovir::ShowMessage(DuplicateText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
                }
                showAgent();
            }
        } else {
            m_partners->locate(QStringLiteral("PartnerID"), found);
            m_agents->locate(QStringLiteral("Code"), Code);
            showAgent();
        }
    } catch (...) {
        ShowError(Err("Event"));
    }
    m_inCardHandler = false;
}

void TfrAgentConfig2::ShowExclusions()
{
    if (!m_agents || m_agents->isEmpty()) return;
    try {
        TfAgentExclusions window(m_agents->fieldByName(QStringLiteral("AgentID")).toInt(), CommonDM->Database, m_write);
        lovir::RunModal(&window);
    } catch (...) {
        ShowError(Err("Exclusions"));
    }
}

void TfrAgentConfig2::FillDeviceList()
{
    m_devices->clear();
    m_deviceIDs.clear();
    m_devices->addItem(QStringLiteral(" <Не выбран>"));
    m_deviceIDs << QStringLiteral("{}");
    if (!DriverManager) return;
    for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
        const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
        if (!std::dynamic_pointer_cast<IUniversalIdentifier>(d)) continue;
        m_devices->addItem(d->DeviceName());
        m_deviceIDs << d->InstanceID();
    }
}

void TfrAgentConfig2::ChooseDevice(int Index)
{
    try {
        // The role's reader keeps its hook when the list names the same device.
        if (m_chosenReader && m_chosenReader != m_roleReader) unhook(m_chosenReader);
        m_chosenReader.reset();
        const QString id = m_deviceIDs.value(Index);
        if (Index <= 0 || !DeviceIDSet(id)) return;
        auto reader = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(id));
        if (reader && reader != m_roleReader) {
            m_chosenReader = reader;
            hook(m_chosenReader);
        }
    } catch (...) {
        ShowError(Err("DeviceChoice"));
    }
}

} // namespace Agents
