#pragma once
// The demo station's back office for the trade document tests: a fresh copy of the demo
// database, the common data module, the journal (its lines collected), the real plug-in manager
// with the document kinds registered, the rights of a test users plug-in, and a stand-in goods
// reader reached through the device roles and the driver manager as the editor reaches a real one.
#include "app/BuiltInModules.h"
#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/Docs/OutBillUnit.h"
#include "backoffice/Docs/TradeDocPlugins.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DbGrid.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestLaw.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

inline lovir::Currency C(const char* text) { return lovir::Currency::fromString(QString::fromLatin1(text)); }

using TDocsLaw = lovir::test::TestLaw;

// A goods reader that delivers the codes a test gives it, on the calling thread.
class TStandInReader : public IUniversalIdentifier {
public:
    int Connect() override { return 0; }
    bool Connected() override { return true; }
    int Disconnect() override { return 0; }
    int Init() override { ++Inits; return 0; }
    QString InstanceID() override { return ID; }
    int Lock() override { return 0; }
    bool Locked() override { return false; }
    QString DeviceName() override { return QStringLiteral("Сканер"); }
    QString Options() override { return {}; }
    QString PortName() override { return {}; }
    TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) override { std::swap(Callback, CallBack); return CallBack; }
    QString SetInstanceID(const QString& I) override { return ID = I; }
    void SetDeviceName(const QString&) override {}
    int SetOptions(const QString&) override { return 0; }
    QWidget* Setup() override { return nullptr; }
    int Unlock() override { return 0; }
    TDeviceInfo DeviceInfo() override { return {}; }
    QString GetIdentifier() override { return Code; }
    // Reads a code; false when nobody listens.
    bool Read(const QString& code, std::shared_ptr<IDevice> self)
    {
        Code = code;
        if (!Callback) return false;
        Callback(self);
        return true;
    }
    QString ID = QStringLiteral("{5CA77E11-0000-4000-8000-00000000C0DE}");
    QString Code;
    TDeviceCallBack Callback;
    int Inits = 0;
};

class TDocsDeviceManager : public IDeviceManager {
public:
    int DeviceCount() override { return 0; }
    void DeviceInfo(int, TDeviceInfo&) override {}
    void DeviceInfoByID(const QString&, TDeviceInfo&) override {}
    std::shared_ptr<IDevice> Instance(int Index) override { return Devices.value(Index); }
    std::shared_ptr<IDevice> InstanceByID(const QString& ID) override
    {
        for (const auto& d : Devices)
            if (d->InstanceID() == ID) return d;
        return {};
    }
    int InstanceCount() override { return int(Devices.size()); }
    int PortCount() override { return 0; }
    QString PortName(int) override { return {}; }
    int LoadPackets(const QString&) override { return 0; }
    int UnLoadPacket() override { return 0; }
    int RestoreInstance(const QString&) override { return 0; }
    int SaveInstance(const QString&) override { return 0; }
    std::shared_ptr<IDevice> CreateNewInstance(const QString&, const QString&, const QString&, const QString&) override { return {}; }
    std::shared_ptr<IDevice> ModifyInstance(const QString&, const QString&, const QString&) override { return {}; }
    bool FindInstance(const QString&) override { return false; }
    int FreeInstace(const QString&) override { return 0; }
    void FreeAllInstances() override { Devices.clear(); }
    QList<std::shared_ptr<IDevice>> Devices;
};

// The device roles with the stand-in reader as the goods identifier.
class TDocsRoles : public IPlugin, public IDrvAlias {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return {}; }
    bool GetFreeOnRelease() override { return true; }
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return nullptr; }
    QString FuelReceptRegGUID() override { return {}; }
    QString TradeIdentGUID() override { return Trade; }
    QString TradeRegGUID() override { return {}; }
    QString AgentIdentGUID() override { return {}; }
    QString ReportRegGUID() override { return {}; }
    QString TableauGUID() override { return {}; }
    QString Trade;
};

class TradeDocs : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        dir = std::make_unique<lovir::test::TempProgramDir>(false);
        QFile::copy(lovir::test::DemoDatabasePath(), dir->databasePath());
        QFile(dir->databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString from = lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns");
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString to = dir->path() + QStringLiteral("/ReportPatterns/") + QDir(from).relativeFilePath(f);
            QDir().mkpath(QFileInfo(to).absolutePath());
            QFile::copy(f, to);
        }
        responder = std::make_unique<lovir::test::Responder>();
        CommonDM = new TCommonDM();
        // The cases count documents from none: the demo's own bills, transfer and opening
        // settlements go, their register rows with them.
        for (const char* table : {"trOutBillH", "trMoveItemH", "trInBillH", "cmDebtRestH"})
            Query::executeOnce(CommonDM->Database, QStringLiteral("DELETE FROM \"%1\"").arg(QLatin1String(table)));
        EventLog = new TEventLog();
        EventLog->OnLog = [this](quint8 c, const QString& t) { journal << QStringLiteral("%1|%2").arg(c).arg(t); };
        InstallExceptHandler();
        ConnectErrorReporter();

        Manager = std::make_shared<TPluginManager>();
        PluginManager = Manager;
        RegisterTradeDocPlugins();
        Law = std::make_shared<TDocsLaw>();
        RegisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)),
                       [this](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return Law; }, {});
        Reader = std::make_shared<TStandInReader>();
        Devices = std::make_shared<TDocsDeviceManager>();
        Devices->Devices << Reader;
        OldDrivers = DriverManager;
        DriverManager = Devices;
        Roles = std::make_shared<TDocsRoles>();
        Roles->Trade = Reader->ID;
        RegisterPlugin(PluginIndexByID(DrvAliasPluginID),
                       [this](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return Roles; }, {});
        CurrentUserID = 5;
        CurrentSessionID = 0;
    }

    void TearDown() override
    {
        Plugin.reset();
        CurrentUserID = 0;
        CurrentSessionID = 0;
        CurrentSessionStart = QDateTime();
        UnregisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)));
        UnregisterPlugin(PluginIndexByID(DrvAliasPluginID));
        UnregisterPlugin(PluginIndexByID(InBillKind().PluginGUID));
        UnregisterPlugin(PluginIndexByID(OutBillKind().PluginGUID));
        PluginManager.reset();
        Manager.reset();
        DriverManager = OldDrivers;
        Devices.reset();
        Reader.reset();
        UninstallExceptHandler();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        responder.reset();
        dir.reset();
    }

    void Exec(const QString& sql, const QVariantMap& p = {}) { Query::executeOnce(CommonDM->Database, sql, p); }
    QVariant Scalar(const QString& sql, const QVariantMap& p = {}) { return Query::scalarOnce(CommonDM->Database, sql, p); }

    // The list plug-in of a kind as the launcher gets it.
    std::shared_ptr<IForm> OpenKind(const QString& guid)
    {
        return PluginInterface<IForm>(PluginManager->PluginByID(guid, true), IID_IForm);
    }

    // Opens a kind's list (kept open until the test ends or CloseList) with the rights now set.
    TTradeDocListForm* OpenList(const TTradeDocKind& kind)
    {
        Plugin = OpenKind(kind.PluginGUID);
        if (!Plugin) return nullptr;
        return qobject_cast<TTradeDocListForm*>(Plugin->Form());
    }
    void CloseList() { Plugin.reset(); }
    // Runs the list's action with the editor driven by f; f answers the editor's modal result.
    void WithEditor(TTradeDocListForm* list, const QString& action, std::function<int(TTradeDocEditForm*)> f)
    {
        responder->modal([f](QWidget* w) {
            auto* ed = qobject_cast<TTradeDocEditForm*>(w);
            EXPECT_NE(ed, nullptr);
            return ed ? f(ed) : 0;
        });
        list->Action(action)->trigger();
    }
    static int PressOK(TTradeDocEditForm* ed);
    static lovir::Currency Field(DataSet* ds, const char* f) { return CurrencyFromVariant(ds->fieldByName(QString::fromLatin1(f))); }
    // A journal line of category 0 (a reported failure) since the last call.
    int Failures()
    {
        int n = 0;
        for (const QString& l : journal) if (l.startsWith(QLatin1String("0|"))) ++n;
        journal.clear();
        return n;
    }

    // Stock of an item in a storage in base units, and a partner's settlement, as the registers hold them.
    lovir::Currency Stock(int item, int storage)
    {
        return CurrencyFromVariant(Scalar(QStringLiteral(R"(SELECT COALESCE(SUM("Quantity"), 0) FROM "rgItemRests"
                                                          WHERE "ItemID" = :i AND "StorageID" = :s)"),
                                          {{"i", item}, {"s", storage}}));
    }
    lovir::Currency Debt(int partner)
    {
        return CurrencyFromVariant(Scalar(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "PartnerID" = :p)"),
                                          {{"p", partner}}));
    }
    // Every register row of the kind's documents, for "reposting changes nothing".
    QStringList Registers(int docType)
    {
        QStringList out;
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, QStringLiteral(R"(SELECT "DocID", "LineID", "StorageID", "ItemID", "Quantity" FROM "rgItemRests"
                                       WHERE "DocTypeID" = :t ORDER BY 1, 2, 3, 4)"));
        q.setParam(QStringLiteral("t"), docType);
        q.execute();
        while (q.next())
            out << QStringLiteral("S %1 %2 %3 %4 %5").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                        q.value(3).toString(), q.currency(4).toPlainString(3));
        q.close();
        Query d(&tr, QStringLiteral(R"(SELECT "DocID", "PartnerID", "Amount" FROM "rgDebts" WHERE "DocTypeID" = :t ORDER BY 1, 2)"));
        d.setParam(QStringLiteral("t"), docType);
        d.execute();
        while (d.next())
            out << QStringLiteral("D %1 %2 %3").arg(d.value(0).toString(), d.value(1).toString(), d.currency(2).toPlainString(2));
        d.close();
        tr.commit();
        return out;
    }

    // The grid's way into a column handler: the typed text, as the grid's editor reads it.
    static void Type(TTradeDocEditForm* ed, const QString& field, const QString& text)
    {
        const int col = ed->ColumnOf(field);
        ASSERT_GE(col, 0) << field.toStdString();
        const QModelIndex idx = ed->LinesModel()->index(ed->LinesModel()->dataSet()->currentRow(), col);
        ed->LinesGrid()->setCurrentIndex(idx);
        bool ok = false;
        const lovir::Currency c = lovir::Currency::fromString(text, &ok);
        QVariant value = ok ? QVariant::fromValue(c) : QVariant(text);
        bool handled = false;
        Handler(ed, field)(text, value, handled);
    }
    // A list column's choice: the key as a lookup editor hands it over.
    static void Choose(TTradeDocEditForm* ed, const QString& field, const QVariant& key)
    {
        bool handled = false;
        Handler(ed, field)(QString(), key, handled);
    }
    static lovir::DbGrid::UpdateHandler Handler(TTradeDocEditForm* ed, const QString& field);

    std::unique_ptr<lovir::test::TempProgramDir> dir;
    std::unique_ptr<lovir::test::Responder> responder;
    QStringList journal;
    std::shared_ptr<TPluginManager> Manager;
    std::shared_ptr<TDocsLaw> Law;
    std::shared_ptr<TStandInReader> Reader;
    std::shared_ptr<TDocsDeviceManager> Devices;
    std::shared_ptr<IDeviceManager> OldDrivers;
    std::shared_ptr<TDocsRoles> Roles;
    std::shared_ptr<IForm> Plugin;
};

inline lovir::DbGrid::UpdateHandler TradeDocs::Handler(TTradeDocEditForm* ed, const QString& field)
{
    return ed->LinesGrid()->updateHandler(ed->ColumnOf(field));
}

#include <QPushButton>
inline int TradeDocs::PressOK(TTradeDocEditForm* ed)
{
    static_cast<QPushButton*>(ed->OKButton())->click();
    return ed->result();
}

// A new document of the list's kind opened in its editor's own loop: from the header's first field
// each Tab goes on to the next field (the date's parts are not stops of their own) until the lines
// have the focus, Shift+Tab from the date leads back to the number, and Esc closes the editor.
inline void ExpectTabLeadsToTheLines(TTradeDocListForm* list)
{
    list->Action(QStringLiteral("Новый"))->trigger();
    lovir::test::Drive d;
    QStringList chain;
    bool reached = false, back = false;
    d.window(QStringLiteral("TTradeDocEditForm"), [&](QWidget* w) {
        auto* ed = qobject_cast<TTradeDocEditForm*>(w);
        ASSERT_TRUE(ed);
        auto* number = ed->findChild<QLineEdit*>(QStringLiteral("NDocEdit"));
        ASSERT_TRUE(number);
        ASSERT_TRUE(lovir::test::TabTo(number));
        for (int i = 0; i < 12 && QApplication::focusWidget() != ed->LinesGrid(); ++i) {
            QWidget* was = QApplication::focusWidget();
            lovir::test::Key(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            chain << (now ? now->objectName() : QStringLiteral("-"));
            if (now == was) break;   // a Tab that stays in its field
        }
        reached = QApplication::focusWidget() == ed->LinesGrid();
        ASSERT_TRUE(lovir::test::TabTo(ed->findChild<QWidget*>(QStringLiteral("DateEdit")), true));
        lovir::test::Key(Qt::Key_Backtab, Qt::ShiftModifier);
        back = QApplication::focusWidget() == number;
        lovir::test::Key(Qt::Key_Escape);
    });
    d.run([&] { list->Action(QStringLiteral("Изменить"))->trigger(); });
    EXPECT_TRUE(reached) << "Tab after Tab reaches the lines: " << chain.join(QStringLiteral(" → ")).toStdString();
    EXPECT_LE(chain.size(), 6) << chain.join(QStringLiteral(" → ")).toStdString();
    EXPECT_TRUE(back) << "Shift+Tab leaves the date";
}
