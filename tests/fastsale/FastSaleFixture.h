#pragma once
// The demo station selling shop goods: the demo database with an open shift, the emulated
// registrar, the demo cash mode for the shop, the real shop payment screen and quick sale, and
// a goods identifier of the test's own.
#include "tests/payflow/PayFlowFixture.h"
#include "tests/payments/PaymentsTestUtil.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/LawUnit.h"
#include "core/UsersSettingFr.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "platform/db/DataSet.h"
#include "platform/ui/DbGrid.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

inline const QString GoodsIdentID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A07}");

// The device roles: the goods identifier is the test's; a customer display only when a test sets one.
class GoodsRoles : public IPlugin, public IDrvAlias {
public:
    static inline QString Tableau;
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    QString FuelReceptRegGUID() override { return QString(); }
    QString TradeIdentGUID() override { return GoodsIdentID; }
    QString TradeRegGUID() override { return QString(); }
    QString AgentIdentGUID() override { return QString(); }
    QString ReportRegGUID() override { return QString(); }
    QString TableauGUID() override { return Tableau; }
};

// A barcode scanner: Present hands a code to whoever is hooked.
class TestScanner : public TestDevice, public IUniversalIdentifier {
public:
    TestScanner() : TestDevice(GoodsIdentID, QStringLiteral("Сканер")) {}
    QString code;
    int locks = 0, unlocks = 0;
    int Lock() override { ++locks; return 0; }
    int Unlock() override { ++unlocks; return 0; }
    QString GetIdentifier() override { return code; }
    bool Hooked() const { return bool(m_callBack); }
    void Present(const QString& Code)
    {
        code = Code;
        if (m_callBack) m_callBack(self.lock());
    }
    std::weak_ptr<IDevice> self;
};

// Goods of the demo: 1 oil 690, 2 washer 420, 3 water 45 (stock 24, 30, 120), 4 coffee 120 (a service).
class FastSale : public PayFlow {
protected:
    void SetUp() override
    {
        PayFlow::SetUp();
        RestoreCash(QStringLiteral("<IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse><PayCategory>0</PayCategory>"));
        scanner = std::make_shared<TestScanner>();
        scanner->self = scanner;
        manager->AddTestInstance(scanner);
        RegisterPlugin(PluginIndexByID(DrvAliasPluginID),
                       [](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return std::make_shared<GoodsRoles>(); },
                       [](TPluginInfo&) {});
        RegisterUsersSettingPlugin();
        FastTrade::RegisterFastTradePlugins();
        FastTradeConsts() = [] {
            LoadSysConsts();
            return TFastTradeConsts{FastTradePriceID, FastTradeStorageID, FastTradePartnerID, FastTradeCashID, FastTradeUseNds,
                                    FastTradeCheckRests};
        };
        CurrentUserID = 1;
        WorkbenchID = 1;
    }

    void TearDown() override
    {
        form.reset();
        FastTrade::CommitPointHook() = nullptr;
        FastTradeConsts() = nullptr;
        UnregisterPlugin(PluginIndexByID(DrvAliasPluginID));
        GoodsRoles::Tableau.clear();
        scanner.reset();
        CurrentUserID = 0;
        WorkbenchID = 0;
        PayFlow::TearDown();
    }

    void SetConst(int id, int value)
    {
        Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = :v WHERE "ConstID" = :id)"), {{"v", value}, {"id", id}});
    }

    // The quick sale as the main window gets it, shown (offscreen) without a modal loop.
    FastTrade::TFastTradeEditForm* Open()
    {
        auto plugin = PluginManager->PluginByID(FastTrade::FastTradePluginID, true);
        form = std::dynamic_pointer_cast<FastTrade::TFastTradeEditForm>(plugin);
        EXPECT_TRUE(form);
        if (!form || !form->Form()) return nullptr;
        form->show();
        return form.get();
    }

    // Picks the goods in the list as the operator does (arrows, then Enter once the rest caught up).
    void Pick(int ItemID)
    {
        auto* grid = qobject_cast<lovir::DbGrid*>(form->Widget("ItemGrid"));
        DataSet& items = form->DM()->ItemDataSet;
        ASSERT_TRUE(items.locate(QStringLiteral("ItemID"), ItemID));
        grid->setCurrentIndex(grid->model()->index(items.currentRow(), 0));
        lovir::FireTimer(form->RestTimer());
        if (form->State() == FastTrade::TFastTradeEditForm::stOrder) QTest::keyClick(grid, Qt::Key_Tab);
        QTest::keyClick(grid, Qt::Key_Return);
    }

    // Types into a cell of the order grid through the grid's own editor path.
    void TypeCell(int Row, int Column, const QString& Text)
    {
        auto* grid = qobject_cast<lovir::DbGrid*>(form->Widget("OrderGrid"));
        const QModelIndex i = grid->model()->index(Row, Column);
        grid->setCurrentIndex(i);
        grid->edit(i);
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, Text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the editor's value from the event loop.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The payment screen in mode 1: the first mode (the demo's cash), the money typed, Enter.
    void PayCash(const QString& received, const QString& picture = QString())
    {
        responder->modal([=, this](QWidget* w) {
            auto* s = qobject_cast<FastTrade::TfTrMain*>(w);
            EXPECT_TRUE(s);
            if (!s) return 0;
            EXPECT_EQ(s->Mode(), 1);
            auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
            EXPECT_TRUE(money->isEnabled());
            money->clear();
            QTest::keyClicks(money, received);
            screenAmount = s->Text("editAmount");
            screenChange = s->Text("editChange");
            if (!picture.isEmpty()) SavePicture(s, picture);
            QTest::keyClick(money, Qt::Key_Return);
            EXPECT_FALSE(s->isVisible());
            return s->result();
        });
    }

    QVariantList Row(const QString& sql, const QVariantMap& params = {})
    {
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.setParam(it.key(), it.value());
        q.execute();
        QVariantList r;
        if (q.next())
            for (int i = 0; i < q.fieldCount(); ++i) r << q.value(i);
        return r;
    }
    int Count(const QString& sql, const QVariantMap& params = {}) { return Scalar(sql, params).toInt(); }
    int Lines() const { return form->DM()->DDataSet.recordCount(); }
    lovir::Currency LineValue(int row, const char* field) const
    {
        const DataSet& d = form->DM()->DDataSet;
        return CurrencyFromVariant(d.value(row, d.fieldIndex(QLatin1String(field))));
    }

    std::shared_ptr<TestScanner> scanner;
    std::shared_ptr<FastTrade::TFastTradeEditForm> form;
    QString screenAmount, screenChange;
};
