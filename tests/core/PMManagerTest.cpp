#include "core/GUIDInfo.h"
#include "core/PaymentSDKUnit.h"
#include "core/StartFrm.h"
#include "payments/PMManagerUnit.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/CoreFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QDir>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {
// A payment kind as small as the manager's contract allows: it keeps what it is given.
class TestMode : public IPaymentMode {
public:
    QString GetInstID() override { return m_inst; }
    QString GetName() override { return m_name; }
    QString Options() override { return m_options; }
    QString SetInstID(const QString& id) override { m_inst = id; return QString(); }
    void SetName(const QString& n) override { m_name = n; }
    bool SetOptions(const QString& o) override
    {
        if (!o.isEmpty()) m_options = o;
        return true;
    }
    void SetupFrame(QWidget*) override {}
    TPMInfo GetPMInfo() override { return {QStringLiteral("Без скидки"), QString::fromLatin1(PMsGUID[1]), "1.0", "", ""}; }
    bool IsAlloved(quint8) override { return true; }
    std::shared_ptr<IPayment> GetPaymentInstance() override { return nullptr; }
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override { return nullptr; }
    int GetPaymentModeID() override { return m_id; }
    void SetPaymentModeID(int id) override { m_id = id; }
    int GetQueue() override { return 0; }
    void SetQueue(int) override {}

private:
    QString m_inst, m_name, m_options;
    int m_id = 0;
};

const QString kOptions = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Printer><![CDATA[1<2]]></Printer></Local>"
    "<Global><Discount>5</Discount></Global></Options>");

class PMManagerTest : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterPaymentKind(1, [](std::shared_ptr<IPublicPMManager>) { return std::make_shared<TestMode>(); },
                            [] { return TPMInfo{QStringLiteral("Без скидки"), QString::fromLatin1(PMsGUID[1]), "1.0", "", ""}; });
        CreatePMManager();
    }
    void TearDown() override
    {
        PMManager.reset();
        RegisterPaymentKind(1, {}, {});
        CoreTest::TearDown();
    }
};
} // namespace

TEST_F(PMManagerTest, InstancesGoToTheFileAndTheTableAndComeBack)
{
    EXPECT_EQ(PMManager->LoadPackets(QStringLiteral(".\\PModes")), 0);
    EXPECT_EQ(PMManager->CreateNewInstance(QStringLiteral("{00000000-0000-0000-0000-000000000000}"), "x", "", ""), nullptr);
    auto mode = PMManager->CreateNewInstance(QString::fromLatin1(PMsGUID[1]), QStringLiteral("Наличные"), QString(), kOptions);
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->GetInstID().startsWith(QLatin1Char('{')));
    const QString inst = mode->GetInstID();
    EXPECT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    PMManager->ReInitInstace();
    EXPECT_GT(mode->GetPaymentModeID(), 0);
    const int id = mode->GetPaymentModeID();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT \"Config\" FROM \"dcPaymentModes\" WHERE \"InstID\" = :I"), {{"I", inst}}).toString(),
              QStringLiteral("<Global><Discount>5</Discount></Global>"));

    // The workplace part is kept as CDATA, split where its text holds "]]>" (the end of its own CDATA).
    XmlDocument file;
    file.loadFile(QStringLiteral("PaymentModes.xml"));
    const XmlElement e = file.root().firstChildElement(QStringLiteral("Instance"));
    EXPECT_EQ(e.attribute(QStringLiteral("InstanceID")), inst);
    EXPECT_EQ(e.attribute(QStringLiteral("PMID")), QString::fromLatin1(PMsGUID[1]));
    EXPECT_EQ(e.firstChildElement(QStringLiteral("Options")).childNodeCount(), 2);

    PMManager->SetExtCode(id, QStringLiteral("123456789012"));
    EXPECT_EQ(PMManager->GetExtCode(id), QStringLiteral("1234567890"));
    PMManager->SetColor(id, 0x00FF00);
    EXPECT_EQ(PMManager->GetColor(id), 0x00FF00);

    // A new manager restores the instance: the name from the file, the rest from the table.
    Exec(QStringLiteral("UPDATE \"dcPaymentModes\" SET \"Name\" = 'Из таблицы' WHERE \"InstID\" = :I"), {{"I", inst}});
    CreatePMManager();
    EXPECT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    ASSERT_EQ(PMManager->InstanceCount(), 1);
    auto back = PMManager->InstanceByID(inst);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), QStringLiteral("Наличные"));
    EXPECT_EQ(back->GetPaymentModeID(), id);
    XmlDocument opts;
    opts.loadXml(back->Options());
    EXPECT_EQ(XmlDocument::childText(opts.root().firstChildElement(QStringLiteral("Local")), QStringLiteral("Printer")), QStringLiteral("1<2"));
    EXPECT_EQ(XmlDocument::childText(opts.root().firstChildElement(QStringLiteral("Global")), QStringLiteral("Discount")), QStringLiteral("5"));

    // Freeing keeps the row for past orders but takes it from the instance.
    EXPECT_FALSE(PMManager->FreeInstace(inst));
    EXPECT_EQ(PMManager->InstanceCount(), 0);
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT \"InstID\" FROM \"dcPaymentModes\" WHERE \"PaymentModeID\" = :P"), {{"P", id}}).isNull());
    EXPECT_FALSE(PMManager->FreeInstace(QStringLiteral("{NOT-THERE}")));
}

TEST_F(PMManagerTest, RowsWithoutAnElementGetDefaultSettings)
{
    Exec(QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"Name\", \"InstID\", \"PMID\") VALUES ('Строка', '{A}', :P)"),
         {{"P", QString::fromLatin1(PMsGUID[1])}});
    // The start form calls this only when the file exists; an unreadable file reads as empty.
    EXPECT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    // The table decides which instances exist; a row without an element gets default settings.
    EXPECT_EQ(PMManager->InstanceCount(), 1);
    EXPECT_EQ(PMManager->Instance(0)->GetName(), QStringLiteral("Строка"));
    EXPECT_EQ(PMManager->Instance(-1), nullptr);
}

// A damaged file is kept aside and said, never rebuilt in silence: the modes come from the
// table, and the file is written again only when the operator saves the modes.
TEST_F(PMManagerTest, ADamagedFileIsKeptAsideSaidAndNotRewrittenAtExit)
{
    Exec(QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"Name\", \"InstID\", \"PMID\") VALUES ('Строка', '{A}', :P)"),
         {{"P", QString::fromLatin1(PMsGUID[1])}});
    const QByteArray cut = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<InstanceList>\n <Instance Name=\"Стр";
    dir->writeFile(QStringLiteral("PaymentModes.xml"), cut);
    responder->answer(QStringLiteral("не прочитан"), lovir::Ok);
    EXPECT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(PMManager->InstanceCount(), 1);
    const QString native = QDir::toNativeSeparators(dir->filePath(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 91 AND "EventString" CONTAINING :F)"),
                     {{"F", native}}).toInt(), 1);
    const QStringList aside = QDir(dir->path()).entryList({QStringLiteral("PaymentModes.xml.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(dir->readFile(aside[0]), cut);
    ReleasePMManager();
    EXPECT_FALSE(dir->exists(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(dir->readFile(aside[0]), cut);
}

// An instance restored from a damaged file has lost its workplace part (its registrar): it may
// not sell until the operator changes that part, also across saves of the kinds and restarts;
// an instance another workplace created (a row without an element) is no such loss.
TEST_F(PMManagerTest, AnInstanceWhoseWorkplacePartWasLostMaySellOnlyOnceItIsSetAgain)
{
    for (const char* id : {"{A}", "{B}"})
        Exec(QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"Name\", \"InstID\", \"PMID\") VALUES (:I, :I, :P)"),
             {{"I", QString::fromLatin1(id)}, {"P", QString::fromLatin1(PMsGUID[1])}});
    auto restart = [this] {
        PMManager->FreeAllInstances();
        CreatePMManager();
        EXPECT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    };
    auto refused = [] {
        QString r;
        for (const char* id : {"{A}", "{B}"}) r += PaymentModeSaleRefusal(QString::fromLatin1(id)).isEmpty() ? '-' : 'x';
        return r;
    };
    // A sound file naming only {A}: nothing refused.
    auto a = PMManager->CreateNewInstance(QString::fromLatin1(PMsGUID[1]), QStringLiteral("{A}"), QStringLiteral("{A}"), kOptions);
    ASSERT_TRUE(a);
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    restart();
    EXPECT_EQ(refused(), QStringLiteral("--"));

    dir->writeFile(QStringLiteral("PaymentModes.xml"), "<?xml version=\"1.0\"?><InstanceList><Instance Name=\"");
    responder->answer(QStringLiteral("не прочитан"), lovir::Ok);
    restart();
    EXPECT_EQ(refused(), QStringLiteral("xx"));
    EXPECT_TRUE(PaymentModeSaleRefusal(QStringLiteral("{A}")).contains(QStringLiteral("Вид оплаты \"{A}\" не может продавать")));
    ASSERT_TRUE(PMManager->InstanceByID(QStringLiteral("{A}")));   // made; {B} is not
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    restart();
    EXPECT_EQ(refused(), QStringLiteral("xx")) << "a save of what was made up binds nothing";

    ASSERT_TRUE(PMManager->ModifyInstance(QStringLiteral("{A}"), QStringLiteral("{A}"), kOptions));
    EXPECT_EQ(refused(), QStringLiteral("xx")) << "until it is saved";
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(refused(), QStringLiteral("-x"));
    restart();
    EXPECT_EQ(refused(), QStringLiteral("-x"));
    EXPECT_EQ(PaymentModeSaleRefusal(QStringLiteral("{C}")), QString());
}

// Restoring costs no kind anything: an instance is made when it is first asked for, in its
// place in the list, and one never asked for is saved as it was restored.
TEST_F(PMManagerTest, RestoredInstancesAreMadeWhenFirstAskedFor)
{
    int made = 0;
    RegisterPaymentKind(1, [&made](std::shared_ptr<IPublicPMManager>) { ++made; return std::make_shared<TestMode>(); },
                        [] { return TPMInfo{QStringLiteral("Без скидки"), QString::fromLatin1(PMsGUID[1]), "1.0", "", ""}; });
    // A kind that makes nothing: its row never becomes an instance.
    RegisterPaymentKind(2, [](std::shared_ptr<IPublicPMManager>) { return std::shared_ptr<IPaymentMode>(); },
                        [] { return TPMInfo{QStringLiteral("Без экземпляра"), QString::fromLatin1(PMsGUID[2]), "1.0", "", ""}; });
    struct Unregister {
        ~Unregister() { RegisterPaymentKind(2, {}, {}); }
    } unregister;
    const QString one = QString::fromLatin1(PMsGUID[1]), two = QString::fromLatin1(PMsGUID[2]);
    for (const auto& [inst, pmid] : {std::pair{"{A}", one}, {"{N}", two}, {"{B}", one}})
        Exec(QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"Name\", \"InstID\", \"PMID\", \"Config\") "
                            "VALUES ('Строка', :I, :P, '<Global><Discount>5</Discount></Global>')"),
             {{"I", QLatin1String(inst)}, {"P", pmid}});
    const int idA = Scalar(QStringLiteral("SELECT \"PaymentModeID\" FROM \"dcPaymentModes\" WHERE \"InstID\" = '{A}'")).toInt();
    const int idB = Scalar(QStringLiteral("SELECT \"PaymentModeID\" FROM \"dcPaymentModes\" WHERE \"InstID\" = '{B}'")).toInt();
    dir->writeFile(QStringLiteral("PaymentModes.xml"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><InstanceList><Instance Name=\"Из файла\" InstanceID=\"{A}\" "
                   "PMID=\"" + one.toLatin1() + "\"><Options><![CDATA[<Local><Printer>1&lt;2</Printer></Local>]]></Options></Instance>"
                   "</InstanceList>");

    EXPECT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(made, 0);
    auto b = PMManager->InstanceByID(QStringLiteral("{B}"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(b->GetPaymentModeID(), idB);
    EXPECT_EQ(PMManager->InstanceByID(QStringLiteral("{B}")), b);
    EXPECT_EQ(made, 1);

    // {A} was never asked for: the file and the table get back what it was restored from.
    Exec(QStringLiteral("UPDATE \"dcPaymentModes\" SET \"Config\" = NULL WHERE \"InstID\" = '{A}'"));
    dir->writeFile(QStringLiteral("PaymentModes.xml"), "<?xml version=\"1.0\" encoding=\"windows-1251\"?><InstanceList/>");
    EXPECT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT \"Config\" FROM \"dcPaymentModes\" WHERE \"InstID\" = '{A}'")).toString(),
              QStringLiteral("<Global><Discount>5</Discount></Global>"));
    XmlDocument file;
    file.loadFile(QStringLiteral("PaymentModes.xml"));
    QMap<QString, QString> saved;
    for (XmlElement e = file.root().firstChildElement(QStringLiteral("Instance")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Instance")))
        saved[e.attribute(QStringLiteral("InstanceID"))] = e.attribute(QStringLiteral("Name")) + QLatin1Char(' ')
                                                          + e.attribute(QStringLiteral("PMID")) + QLatin1Char(' ')
                                                          + e.firstChildElement(QStringLiteral("Options")).text();
    EXPECT_EQ(saved.value(QStringLiteral("{A}")), QStringLiteral("Из файла ") + one + QStringLiteral(" <Local><Printer>1&lt;2</Printer></Local>"));
    EXPECT_TRUE(saved.contains(QStringLiteral("{B}")));

    // The whole list is made in its order; the kind that makes nothing leaves no place.
    ASSERT_EQ(PMManager->InstanceCount(), 2);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(PMManager->Instance(0)->GetInstID(), QStringLiteral("{A}"));
    EXPECT_EQ(PMManager->Instance(0)->GetName(), QStringLiteral("Из файла"));
    EXPECT_EQ(PMManager->Instance(0)->GetPaymentModeID(), idA);
    EXPECT_EQ(PMManager->Instance(1), b);
    EXPECT_EQ(PMManager->InstanceByID(QStringLiteral("{N}")), nullptr);
}

TEST(KeypadDecimal, TypesTheRegionalSeparator)
{
    QLineEdit edit;
    TKeypadDecimalFilter filter;
    edit.installEventFilter(&filter);
    QKeyEvent dot(QEvent::KeyPress, Qt::Key_Period, Qt::KeypadModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(&edit, &dot);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, QStringLiteral("."));
    QCoreApplication::sendEvent(&edit, &plain);
    EXPECT_EQ(edit.text(), QStringLiteral(",."));
}
