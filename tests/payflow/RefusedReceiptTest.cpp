// A receipt refused before the delivery stops the order: the operator is told why, an opened
// receipt is cancelled on the tape, nothing is poured and nothing registered. Once the cause is
// gone the order is paid again on the screen, poured and registered once.
#include "PayFlowFixture.h"

#include "platform/sys/AtomicFile.h"

#include <optional>

using lovir::Currency;

class RefusedReceipt : public PayFlow {
protected:
    QByteArray Settings() override { return "[Pumps]\nUseDosePass=1\n[PaymentModes]\nRequireFiscalDevice=1\n"; }

    void RefusedThenRetried(const QString& global, const QString& received, const std::function<void()>& cause,
                            const QString& message, bool opened, const std::function<void()>& cure)
    {
        RestoreCash(global);
        cause();
        TPump* p = Dispenser();
        PayOnScreen(20, received);
        const int tape = int(fr->Tape().size());
        const int orders = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt();
        responder->answer(message, lovir::Ok);
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(responder->shown().size(), 1) << "one message, no more";
        EXPECT_EQ(p->State(), TPump::psEntering);
        EXPECT_TRUE(p->OrderEdit()->isEnabled());
        EXPECT_EQ(Emul(p)->State(), 0) << "nothing sent to the dispenser";
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt(), orders);
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt(), 0);
        EXPECT_FALSE(fr->CheckOpened());
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        if (opened) {
            ASSERT_EQ(receipts.size(), 1);
            EXPECT_EQ(receipts[0].last(), QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============"));
            EXPECT_FALSE(receipts[0].join(QLatin1Char('\n')).contains(QStringLiteral("ИТОГ"))) << receipts[0].join(QLatin1Char('\n')).toStdString();
        } else {
            EXPECT_TRUE(receipts.isEmpty());
        }

        cure();
        PayOnScreen(20, received);
        const int retried = int(fr->Tape().size());
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        ASSERT_EQ(p->State(), TPump::psActive);
        const int id = p->OrderID();
        const QList<QStringList> sold = ReceiptsFrom(retried);
        ASSERT_EQ(sold.size(), 1);
        EXPECT_EQ(sold[0].last(), QStringLiteral("============== ЧЕК ЗАКРЫТ =============="));
        EXPECT_TRUE(sold[0].contains(QStringLiteral("ИТОГ:                         1\u00A0048,00р.")))
            << sold[0].join(QLatin1Char('\n')).toStdString();
        p->DirectStart();
        Pour(p);
        EXPECT_EQ(p->State(), TPump::psIdle);
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("20"));
        EXPECT_EQ(responder->shown().size(), 1);
    }
};

TEST_F(RefusedReceipt, SectionZeroFromTheFuel)
{
    RefusedThenRetried(
        QStringLiteral("<PrintBefore>0</PrintBefore><Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"),
        QStringLiteral("1100"), [this] { Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 0)")); },
        QStringLiteral("Чек не напечатан: фискальный регистратор \"ФР-эмулятор\" не выполнил операцию Registration (код 1)."),
        true, [this] { Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 1)")); });
    const int id = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    EXPECT_EQ(CashRows(id), 1);
    EXPECT_EQ(CashAmount(id), L("1048"));
}

// A non-cash instance whose payment category the registrar does not know.
TEST_F(RefusedReceipt, APaymentCategoryTheRegistrarRefuses)
{
    const QString global = QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><PrintBeznal>0</PrintBeznal>"
                                          "<PayCategory>%1</PayCategory>");
    RefusedThenRetried(
        global.arg(7), QString(), [] {},
        QStringLiteral("Чек не напечатан: фискальный регистратор \"ФР-эмулятор\" не выполнил операцию CloseCheck (код 1)."),
        true, [&] { RestoreCash(global.arg(1)); });
    EXPECT_EQ(fr->PaymentTotal(1), L("1048"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt(), 0) << "non-cash: no cash row";
}

TEST_F(RefusedReceipt, NoRegistrarWhileOneIsRequired)
{
    RefusedThenRetried(QStringLiteral("<PrintBefore>0</PrintBefore>"), QStringLiteral("1100"),
                       [this] { manager->FreeInstace(DemoFRID); },
                       QStringLiteral("Ошибка инициализации Фискального регистратора"), false,
                       [this] { manager->AddTestInstance(fr); });
    const int id = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    EXPECT_EQ(CashRows(id), 1);
}

// A damaged PaymentModes.xml loses every instance's workplace part, its registrar among them:
// such an instance is refused on the payment screen, before anything is printed or poured,
// also after a save of the kinds as they were made up, until the operator sets the part again.
class LostBinding : public PayFlow {
protected:
    QString Refusal() { return PaymentModeSaleRefusal(DemoCashID); }
    // The operator on the screen: 20 l, the cash instance, Enter; the refusal said, Esc.
    void RefusedOnScreen()
    {
        OnPaymentScreen([this](TfMain* f) {
            f->PressButton("sbClear");
            f->PressButton("sb2");
            f->PressButton("sb0");
            ChooseKind(f, Qt::Key_F1, QStringLiteral("Наличные"));
            responder->answer(QStringLiteral("Вид оплаты \"Наличные\" не может продавать"), lovir::Ok);
            f->PressButton("sbEnter");
            EXPECT_EQ(responder->pendingAnswers(), 0);
            EXPECT_TRUE(f->isVisible()) << "the screen stays for another kind or Esc";
            f->PressButton("sbCancel");
            EXPECT_FALSE(f->isVisible());
        });
    }
};

TEST_F(LostBinding, AnInstanceWhoseRegistrarWasLostSellsNothing)
{
    Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = '<Global><PrintBefore>0</PrintBefore></Global>' WHERE "InstID" = :i)"),
         {{"i", DemoCashID}});
    dir->writeFile(QStringLiteral("PaymentModes.xml"), "<?xml version=\"1.0\"?><InstanceList><Instance Name=\"Нал");
    PMManager = std::make_shared<TPMManager>();
    responder->answer(QStringLiteral("PaymentModes.xml"), lovir::Ok);
    ASSERT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    ASSERT_TRUE(PMManager->InstanceByID(DemoCashID));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    const int tape = int(fr->Tape().size());
    const int orders = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt();
    auto nothingSold = [&] {
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt(), orders);
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt(), 0);
        EXPECT_TRUE(ReceiptsFrom(tape).isEmpty());
        EXPECT_FALSE(fr->CheckOpened());
    };

    TPump* p = Dispenser();
    RefusedOnScreen();
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_NE(p->State(), TPump::psActive);
    EXPECT_EQ(Emul(p)->State(), 0) << "nothing sent to the dispenser";
    nothingSold();

    // The kinds saved as they were made up (the settings closed unchanged) and the next start:
    // still refused.
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_TRUE(dir->readFile(QStringLiteral("PaymentModes.xml")).contains("LocalLost=\"1\""));
    PMManager->FreeAllInstances();
    PMManager = std::make_shared<TPMManager>();
    ASSERT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_FALSE(Refusal().isEmpty());
    p->Cancel();
    p = Dispenser();
    RefusedOnScreen();
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(Emul(p)->State(), 0);
    nothingSold();

    // The operator binds the registrar again: the order sells with its receipt.
    const QString settings = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Registrator>%1</Registrator>"
                                            "<Terminal>{}</Terminal><ForFuel></ForFuel><Queue>0</Queue></Local>"
                                            "<Global><PrintBefore>0</PrintBefore></Global></Options>").arg(DemoFRID);
    ASSERT_TRUE(PMManager->ModifyInstance(QStringLiteral("Наличные"), DemoCashID, settings));
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(Refusal(), QString());
    {
        // the instance set again loses its mark; the demo's other instances keep theirs
        const QByteArray file = dir->readFile(QStringLiteral("PaymentModes.xml"));
        const qsizetype at = file.indexOf(QStringLiteral("InstanceID=\"%1\"").arg(DemoCashID).toLatin1());
        ASSERT_GE(at, 0);
        const qsizetype tagStart = file.lastIndexOf('<', at);
        EXPECT_FALSE(file.mid(tagStart, file.indexOf('>', at) - tagStart).contains("LocalLost"));
    }
    p->Cancel();
    p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    ASSERT_EQ(ReceiptsFrom(tape).size(), 1);
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(CashAmount(id), L("1048"));
}

// The unfinished-order note cannot be written (a full disk): the sale is refused before the
// receipt is printed or the dispenser told, its row is gone, and once the disk takes the note
// the order goes through.
TEST_F(RefusedReceipt, AStartThatCannotBeNoted)
{
    RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore>"));
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    const int tape = int(fr->Tape().size());
    const int orders = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt();
    {
        const lovir::AtomicWriteFailure full(0);
        responder->answer(QStringLiteral("UnfinishedOrders.ini"), lovir::Ok);
        responder->answer(QStringLiteral("Не удалось отметить начатый заказ № "), lovir::Ok);
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psEntering);
    EXPECT_EQ(Emul(p)->State(), 0) << "nothing sent to the dispenser";
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt(), orders);
    EXPECT_TRUE(ReceiptsFrom(tape).isEmpty()) << "nothing printed";

    PayOnScreen(20, QStringLiteral("1100"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(CashAmount(id), L("1048"));
    EXPECT_EQ(ReceiptsFrom(tape).size(), 1);
}
