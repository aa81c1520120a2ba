/*
 * Puts agents on top of a station fixture and gives tests the pieces of an agent sale. WithAgents
 * runs the base's SetUp, inserts partners and agents, puts a TestCardReader in the device manager
 * and registers the payment kind; AgentsTest adds options and orders built by hand. A test either
 * lists a payment instance for the payment screen or passes the options straight to a payment
 * object. Presenting a card calls the hooked callback directly, and the callback's owner asks the
 * reader for the code. StoreOrder belongs before Registration, because it puts the document's
 * number into the order's bag.
 */
#pragma once
// The demo station with a partner on credit and its agents: a pay-sheet driver, a discount
// card and a debit card (with an exception for АИ-95), a card reader of the test's own and the
// emulated registrar. Orders are made the way the dispenser makes them.
#include "tests/payflow/PayFlowFixture.h"
#include "tests/payments/PaymentsTestUtil.h"

#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentData.h"
#include "payments/Agents/PaysheetPM.h"
#include "payments/Agents/PaysheetSetup.h"
#include "payments/Agents/PaysheetTr.h"
#include "platform/db/Query.h"

#include <QWidget>

// One id joins three places: the test reader's constructor, the role answer in ReaderRoles and the
// Identifier option of the card payments. They must stay equal for the payment object to reach the
// test's reader.
inline const QString ReaderID = QStringLiteral("{3C9A1E20-7B44-4F0E-9D51-6A2B8C0E4F17}");

// The device roles: the agents' card reader is the test's.
class ReaderRoles : public IPlugin, public IDrvAlias {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    QString FuelReceptRegGUID() override { return QString(); }
    QString TradeIdentGUID() override { return QString(); }
    QString TradeRegGUID() override { return QString(); }
    // This is the one role that names a device; the other role queries answer with an empty
    // string.
    QString AgentIdentGUID() override { return ReaderID; }
    QString ReportRegGUID() override { return QString(); }
    QString TableauGUID() override { return QString(); }
};

inline void RegisterReaderRoles()
{
    // The factory ignores its arguments and makes a new ReaderRoles at each call, which works
    // because the class holds no state. The unregistering function finds the entry by the same
    // plugin id.
    RegisterPlugin(PluginIndexByID(DrvAliasPluginID),
                   [](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return std::make_shared<ReaderRoles>(); },
                   [](TPluginInfo&) {});
}

inline void UnregisterReaderRoles()
{
    UnregisterPlugin(PluginIndexByID(DrvAliasPluginID));
}

// A card reader: Present hands a code to whoever is hooked.
class TestCardReader : public TestDevice, public IUniversalIdentifier {
public:
    // Readers start with the same id. A second one in the same manager needs SetInstanceID first,
    // as AddHistoryCard does.
    TestCardReader() : TestDevice(ReaderID, QStringLiteral("Считыватель карт")) {}
    QString code;
    int inits = 0;
    int DeviceInit() override
    {
        ++inits;
        return 0;
    }
    QString GetIdentifier() override { return code; }
    // True while a callback is set; the tests use it to see when the payment object takes the
    // reader and lets it go.
    bool Hooked() const { return bool(m_callBack); }
    void Present(const QString& Code)
    {
        // Stored before the callback runs, since the callback receives just the device and has to
        // fetch the code through GetIdentifier.
        code = Code;
        if (m_callBack) m_callBack(std::dynamic_pointer_cast<IDevice>(shared_from_this_device()));
    }
    // Gives the callback an owning pointer to this reader. It is a function because a stored
    // shared pointer to itself would keep the reader alive for good; when unset, the callback gets
    // a null device.
    std::function<std::shared_ptr<IDevice>()> self;

private:
    std::shared_ptr<IDevice> shared_from_this_device() { return self ? self() : nullptr; }
};

// The partner, its agents, the card reader and the pay-sheet kind, over any station fixture.
template <class Base>
class WithAgents : public Base {
protected:
    void SetUp() override
    {
        // The base goes first: Exec and manager, used below, come from it.
        Base::SetUp();
        // Credit 1000 and limit 800 lie apart on purpose: an order of 850 breaks the limit but not
        // the credit, one of 1050 breaks both.
        this->Exec(QStringLiteral(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "SaleDebt", "Limit",
            "LimitAction", "LimitPeriod") VALUES (100, 'Ромашка', 'ООО Ромашка', 1000, 800, 2, 30))"));
        this->Exec(QStringLiteral(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "SaleDebt")
            VALUES (200, 'Лютик', 'ООО Лютик', 0))"));
        this->Exec(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "CarNumber")
            VALUES (101, 'P-1', 100, 0, 'Петров Иван', 'А123ВС'))"));
        // Ten per cent off: the tests see 50 become 45.
        this->Exec(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name",
            "UseDiscountDefault", "DiscountType", "DiscountValue") VALUES (102, 'D-777', 100, 1, 'Скидка 10', 0, 1, 10))"));
        this->Exec(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name",
            "UseLimitDefault", "Limit", "LimitAction", "LimitPeriod") VALUES (103, '1234567890', 100, 2, 'Сидоров', 0, 600, 2, 30))"));
        // The exception replaces the card's own 600 for fuel 2 with a limit of 1000, and takes 1
        // rouble off a litre, so 57.90 becomes 56.90.
        this->Exec(QStringLiteral(R"(INSERT INTO "dcAgentExclusions" ("AgentID", "FuelID", "Limit", "LimiAction", "LimitPeriod",
            "DiscountTypeID", "DiscountValue") VALUES (103, 2, 1000, 2, 30, 2, 1))"));
        reader = std::make_shared<TestCardReader>();
        reader->self = [this] { return std::static_pointer_cast<IDevice>(reader); };
        this->manager->AddTestInstance(reader);
        Agents::RegisterPaysheetKind();
    }

    // A pay-sheet instance in the manager's list, as the payment screen lists it; Use 1 is fuel
    // only, 2 fuel and the shop.
    std::shared_ptr<IPaymentMode> AddPaysheetInstance(int AgentType, const QString& Local = QString(),
                                                      const QString& Global = QString(), int Use = 1)
    {
        if (!PMManager) PMManager = std::make_shared<TPMManager>();
        const QString id = QStringLiteral("{C4A7E2D0-6B1F-4E3A-8D5C-2F9B0A7E6D41}");
        // The row may already be in the demo database, so it is updated or inserted by its key;
        // the instance gets the same number 4 below.
        this->Exec(QStringLiteral(R"(UPDATE OR INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID")
                               VALUES (4, 'Ведомость/Карты', :i, :k) MATCHING ("PaymentModeID"))"),
             {{"i", id}, {"k", Agents::PaysheetPMID}});
        // QString::arg fills the lowest marker left, so the calls follow the numbers: registrar,
        // agent type, the two XML fragments together, partner, use. Local and Global must not
        // contain a marker such as %5, because a later call would fill it.
        const QString options = QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator>%3</Local>"
                           "<Global><AgentType>%2</AgentType><Partner>%5</Partner><PaymentUse>%6</PaymentUse>%4</Global></Options>")
                .arg(DemoFRID)
                .arg(AgentType)
                .arg(Local, Global)
                .arg(AgentType == Agents::akPaySheet ? 100 : 0)
                .arg(Use);
        // The demo's own instance of the kind is replaced by the test's settings.
        auto m = PMManager->FindInstance(id)
                     ? PMManager->ModifyInstance(QStringLiteral("Ведомость/Карты"), id, options)
                     : PMManager->CreateNewInstance(Agents::PaysheetPMID, QStringLiteral("Ведомость/Карты"), id, options);
        if (m) m->SetPaymentModeID(4);
        return m;
    }
    void TearDown() override
    {
        // The fixture's reference goes before the base takes down what it set up.
        reader.reset();
        Base::TearDown();
    }

    std::shared_ptr<TestCardReader> reader;
};

class AgentsTest : public WithAgents<PayFlow> {
protected:
    Agents::TPaysheetOptions Options(int AgentType)
    {
        Agents::TPaysheetOptions o;
        o.Name = QStringLiteral("Ведомость/Карты");
        o.AgentType = AgentType;
        o.Registrator = DemoFRID;
        // A pay-sheet driver is picked from a list, so no reader is named; the card kinds name the
        // test's reader.
        o.Identifier = AgentType == Agents::akPaySheet ? QStringLiteral("{}") : ReaderID;
        o.Partner = AgentType == Agents::akPaySheet ? 100 : 0;
        o.IsPrintDiscount = true;
        return o;
    }

    // A fuel order as the dispenser composes it: hose 1 of dispenser 1.
    TOrderRec Order(const QString& Fuel, const char* Price, quint8 Type, const char* Volume, const char* Amount)
    {
        TOrderRec o;
        InitOrderRec(o);
        o.FuelName = Fuel;
        o.FullFuelName = QStringLiteral("Бензин ") + Fuel;
        o.PumpNum = 1;
        o.HoseNum = 1;
        o.OrderType = Type;
        o.Price = M(Price);
        o.Volume = M(Volume);
        o.Amount = M(Amount);
        // Ceilings high enough not to bind in the ordinary orders; the full tank test sets its
        // own.
        o.MaxAmount = M("99999");
        o.MaxVolume = M("999");
        o.Discrete = M("0.01");
        o.RoundMode = 1;
        // Starts from all fields and takes out the one to be worked out: an order by volume has no
        // stated amount, one by amount no stated volume. A full tank keeps both marked.
        o.Filled = AllOrderFields;
        if (Type == otByVolume) ExcludeOrderField(o.Filled, ofAmount);
        if (Type == otByAmount) ExcludeOrderField(o.Filled, ofVolume);
        return o;
    }

    // The order's row, as the dispenser writes it before registration, and its bag section.
    int StoreOrder(TOrderRec& o, int FuelID)
    {
        // On an empty table COALESCE gives 0, so the first id is 1.
        const int id = Scalar(QStringLiteral(R"(SELECT COALESCE(MAX("OrderID"), 0) + 1 FROM "flOrders")")).toInt();
        Exec(QStringLiteral(R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "DateTime",
            "TankID", "FuelID", "HoseID") VALUES (:id, :id, 1, :v, :a, CURRENT_TIMESTAMP,
            (SELECT FIRST 1 "TankID" FROM "dcTanks" WHERE "FuelID" = :f), :f,
            (SELECT FIRST 1 h."HoseID" FROM "dcHoses" h JOIN "dcTanks" t ON t."TankID" = h."TankID" WHERE t."FuelID" = :f)))"),
             {{"id", id}, {"v", QVariant::fromValue(o.Volume)}, {"a", QVariant::fromValue(o.Amount)}, {"f", FuelID}});
        QString bag = o.ExtData;
        for (const auto& kv : {std::pair{QStringLiteral("DocID"), QString::number(id)},
                               std::pair{QStringLiteral("DocTypeID"), QStringLiteral("6")},
                               std::pair{QStringLiteral("FuelID"), QString::number(FuelID)},
                               std::pair{QStringLiteral("RegInstant"), BagDateTime(lovir::Clock::now())}}) {
            // SetXMLParam leaves the changed text in next, which becomes the input of the
            // following turn; without that step just the last value would survive.
            QString next;
            SetXMLParam(bag, RegistrationSectionGUID, kv.first, next, kv.second);
            bag = next;
        }
        // The order is changed in place, so the same object must go on to Registration.
        o.ExtData = bag;
        return id;
    }
};
