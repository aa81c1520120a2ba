// Technical pumping on the demo station: the order chosen on the real fuel payment screen,
// poured by the emulated dispenser and registered by the dispenser object. No receipt and no
// money movement; by the settings the order is registered at zero and the fuel goes back
// into its tank.
#include "tests/payflow/PayFlowFixture.h"

#include "payments/TechPumping/frTechBleedingMain.h"

using lovir::Currency;
using namespace TechPumping;

namespace {

QString TechOptions(bool fuelReturn, bool zero)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Queue>5</Queue></Local><Global>"
                          "<FuelReturn>%1</FuelReturn><cbRegZeroAmount>%2</cbRegZeroAmount></Global></Options>")
        .arg(fuelReturn ? -1 : 0)
        .arg(zero ? -1 : 0);
}

class TechStation : public PayFlow {
protected:
    void SetUp() override
    {
        PayFlow::SetUp();
        RegisterTechPumpingKind();
        // АИ-92 of hose 1 at 45.55, measured to the millilitre.
        Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = 45.55 WHERE "FuelID" = (SELECT "FuelID" FROM "dcTanks" WHERE "TankID" = 1))"));
        Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 0.001 WHERE "HoseID" = 1)"));
        RestoreCash(QString());
        tech = PMManager->CreateNewInstance(TechPumpingPMID, QStringLiteral("Тех. прокачка"), QString(), TechOptions(false, false));
        ASSERT_TRUE(tech);
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
        PMManager->ReInitInstace();
        ASSERT_GT(tech->GetPaymentModeID(), 0);
    }

    // The operator on the payment screen: the technical pumping line by its F key, Enter.
    void ChooseTech(const QString& picture = QString())
    {
        responder->modal([=, this](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            EXPECT_TRUE(f);
            if (!f) return 0;
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            const auto found = list->findItems(QStringLiteral("Тех. прокачка"), Qt::MatchExactly);
            EXPECT_EQ(found.size(), 1);
            if (found.isEmpty()) return 0;
            QTest::keyClick(list, Qt::Key(Qt::Key_F1 + list->row(found.first())));
            EXPECT_EQ(list->currentItem(), found.first());
            screenVolume = f->Text("editVolume");
            screenAmount = f->Text("editAmount");
            if (!picture.isEmpty()) SavePicture(f, picture);
            f->PressButton("sbEnter");
            EXPECT_FALSE(f->isVisible());
            return f->result();
        });
    }

    // Types the order on dispenser 1, hose 1, lets the screen choose, pours it whole and
    // answers with the order's id.
    int Pour(const QString& typed, bool byAmount, const QString& picture = QString())
    {
        pumps.clear();
        TPump* p = MakePump(1);
        p->SetCursor(0);
        p->CursorToHoseNum(1);
        if (byAmount) p->ChangeOrderType();
        QTest::keyClicks(p->OrderEdit(), typed);
        ChooseTech(picture);
        tape = int(fr->Tape().size());
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        EXPECT_EQ(p->State(), TPump::psActive);
        const int id = p->OrderID();
        p->DirectStart();
        DemoStation::Pour(p);
        EXPECT_EQ(p->State(), TPump::psIdle);
        return id;
    }

    int Count(const char* sql, int id) { return Scalar(QString::fromUtf8(sql), {{"id", id}}).toInt(); }
    // Nothing of a sale: no receipt, no cash, debt or limit movement of the order.
    void NoSale(int id)
    {
        EXPECT_EQ(fr->Tape().mid(tape), QStringList());
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)", id), 0);
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "rgDebts" WHERE "DocTypeID" = 6 AND "DocID" = :id)", id), 0);
        EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id)", id), 0);
        EXPECT_FALSE(fr->CheckOpened());
    }
    int Returns() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flTechReturns")")).toInt(); }
    Currency TankVolume() { return Money(QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = 1)")); }

    std::shared_ptr<IPaymentMode> tech;
    QString screenVolume, screenAmount;
    int tape = 0;
};

} // namespace

TEST_F(TechStation, PouredWithTheSettingsOffAndOn)
{
    struct Case {
        bool fuelReturn, zero;
        const char* registered;   // the order's amount in "flOrders"
        int returns;              // rows of "flTechReturns"
    };
    const Case cases[] = {
        {false, false, "455.50", 0},
        {false, true, "0", 0},
        {true, true, "0", 1},
        {true, false, "455.50", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("return %1, zero %2").arg(c.fuelReturn).arg(c.zero).toStdString());
        ASSERT_TRUE(tech->SetOptions(TechOptions(c.fuelReturn, c.zero)));
        const Currency tankBefore = TankVolume();
        const int returnsBefore = Returns();
        const int id = Pour(QStringLiteral("10"), false);
        EXPECT_EQ(screenVolume, QStringLiteral("10,00л."));
        EXPECT_EQ(screenAmount, QStringLiteral("455,50"));
        NoSale(id);
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("10"));
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L(c.registered));
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}).toInt(),
                  tech->GetPaymentModeID());
        EXPECT_EQ(Returns() - returnsBefore, c.returns);
        // Returned fuel is back in the tank's book volume; otherwise the tank lost what was pumped.
        EXPECT_EQ(TankVolume(), c.fuelReturn ? tankBefore : tankBefore - L("10"));
        if (c.returns) {
            const int ret = Scalar(QStringLiteral(R"(SELECT MAX("TechReturnID") FROM "flTechReturns")")).toInt();
            auto col = [&](const char* name) {
                return Scalar(QStringLiteral(R"(SELECT "%1" FROM "flTechReturns" WHERE "TechReturnID" = :r)").arg(QLatin1String(name)),
                              {{"r", ret}});
            };
            auto order = [&](const char* name) {
                return Scalar(QStringLiteral(R"(SELECT "%1" FROM "flOrders" WHERE "OrderID" = :id)").arg(QLatin1String(name)),
                              {{"id", id}});
            };
            EXPECT_EQ(col("SessionID").toInt(), 1);
            EXPECT_EQ(CurrencyFromVariant(col("Volume")), L("10"));
            for (const char* same : {"FuelID", "TankID", "Density", "Mass"})
                EXPECT_EQ(col(same).toString(), order(same).toString()) << same;
            EXPECT_EQ(col("Instant").toDateTime(), order("DateTime").toDateTime());
            EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "rgFuels" WHERE "DocTypeID" = 11 AND "DocID" = :id)", ret), 1);
        }
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(responder->shown().isEmpty());
}

// 455.73 typed by amount on a hose measured to the millilitre: the screen makes it 10.005 l,
// and the kind prices 10.005 l at 45.55 as 455.73 (455.72775 to the kopeck). The database
// keeps volumes to two decimals; only 10.005 l gives this amount (10.00 l: 455.50, 10.01 l:
// 455.96).
TEST_F(TechStation, TenLitresAndFiveMillilitres)
{
    const int id = Pour(QStringLiteral("455,73"), true, QStringLiteral("tech-screen.png"));
    EXPECT_EQ(screenAmount, QStringLiteral("455,73"));
    NoSale(id);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("455.73"));
}
