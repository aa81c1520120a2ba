// The registrar's additional shift reports: their texts as plain functions, and the printing
// and device steps on the registrar emulator and test devices.
#include "ShiftsFixture.h"
#include "shifts/RegReportsUnit.h"

#include <QStringList>

using lovir::Currency;

namespace {
// Figures are given as decimal text, so a case can state 30.5 or 1372.5 exactly as it is meant.
Currency RegC(const char* s) { return Currency::fromString(QString::fromLatin1(s)); }
// Thousands are separated by a no-break space; compared here as a plain one.
QStringList Lines(QString text) { return text.replace(QChar(0xA0), QLatin1Char(' ')).split(QStringLiteral("\r\n")); }
// The rule line of the printed reports is 36 hyphens wide; the expected texts below compare it
// character by character.
const QString Dash = QString(36, QLatin1Char('-'));
} // namespace

// Rows arrive already ordered by mode and remark, and a new group begins when either differs: mode
// 2 appears twice, without a remark and with one. The input order is kept, so mode 2 is printed
// before mode 1.
TEST(RegReportTexts, PaymentModeReportGroupsByModeAndRemark)
{
    const QVector<TPaymentModeRepRow> rows{
        {2, QStringLiteral("Ведомость"), QString(), 1, QStringLiteral("ДТ"), RegC("22"), RegC("1210")},
        {2, QStringLiteral("Ведомость"), QStringLiteral("Ромашка"), 2, QStringLiteral("АИ-95"), RegC("5"), RegC("250")},
        {1, QStringLiteral("Наличные"), QString(), 1, QStringLiteral("АИ-92"), RegC("30.5"), RegC("1372.5")},
        {1, QStringLiteral("Наличные"), QString(), 2, QStringLiteral("АИ-95"), RegC("15"), RegC("750")},
    };
    // Fuel lines show figures without trailing zeros (30,5), totals with two decimals. The cash
    // group adds 30.5 + 15 = 45,50 litres and 1372.5 + 750 = 2 122,50; the grand total is 1210 +
    // 250 + 2122.50 = 3 582,50. Three lines holding a single space end the text.
    EXPECT_EQ(Lines(PaymentModeReportText(rows, 12, QStringLiteral("Иванова"), QStringLiteral("лит."))),
              (QStringList{Dash, QStringLiteral("      ОТЧЕТ ПО ВИДАМ ОПЛАТЫ"), QStringLiteral("   СМЕНА №12 ОПЕРАТОР - Иванова"), Dash,
                           QStringLiteral(" Вид оплаты: Ведомость"), QStringLiteral("   ДТ: 22лит. на 1210р."),
                           QStringLiteral("   Всего:22,00лит."), QStringLiteral("   Сумма выручки: 1 210,00р."), Dash,
                           QStringLiteral(" Вид оплаты: Ведомость(Ромашка)"), QStringLiteral("   АИ-95: 5лит. на 250р."),
                           QStringLiteral("   Всего:5,00лит."), QStringLiteral("   Сумма выручки: 250,00р."), Dash,
                           QStringLiteral(" Вид оплаты: Наличные"), QStringLiteral("   АИ-92: 30,5лит. на 1372,5р."),
                           QStringLiteral("   АИ-95: 15лит. на 750р."), QStringLiteral("   Всего:45,50лит."),
                           QStringLiteral("   Сумма выручки: 2 122,50р."), Dash,
                           QStringLiteral("   ВСЕГО ВЫРУЧКИ: 3 582,50р."), QStringLiteral(" "), QStringLiteral(" "),
                           QStringLiteral(" ")}));
}

// With no rows the text still has its heading and both totals, and no line naming a kind of
// payment.
TEST(RegReportTexts, ShiftWithoutOrdersPrintsAZeroFooter)
{
    // The unit of volume is the caller's text, here a bare "л", so it is not fixed in the report.
    const QStringList lines = Lines(PaymentModeReportText({}, 3, QStringLiteral("Петров"), QStringLiteral("л")));
    // Indexes 0 to 3 are the heading between its two rules, so the totals start at index 4.
    EXPECT_EQ(lines.mid(4, 4), (QStringList{QStringLiteral("   Всего:0,00л"), QStringLiteral("   Сумма выручки: 0,00р."), Dash,
                                            QStringLiteral("   ВСЕГО ВЫРУЧКИ: 0,00р.")}));
}

TEST(RegReportTexts, HoseReportWrapsTheTotalizerAtItsOwnSize)
{
    // An end reading below the start means the counter passed its limit, which is 10 to the power
    // of its digit count. For six digits: 1000000 - 999990 + 12 = 22; for five: 100000 - 99990 + 5
    // = 15.
    const struct { const char *start, *end; int size; const char* dispensed; } cases[] = {
        {"1000", "1030", 6, "30.00"},
        {"999990", "12", 6, "22.00"},
        {"9999990", "12", 7, "22.00"},   // a seven-digit totalizer wraps at 10 000 000
        {"99990", "5", 5, "15.00"},
    };
    // The start reading is added to the failure message, as it tells the cases apart.
    for (const auto& c : cases)
        EXPECT_EQ(HoseDispensed({1, RegC(c.start), RegC(c.end), c.size}).toPlainString(2), QString::fromLatin1(c.dispensed)) << c.start;

    // The second row is hose 3, so the printed number must come from the row and not from its
    // position.
    const QVector<THoseRepRow> rows{{1, RegC("1000"), RegC("1030"), 6}, {3, RegC("999990"), RegC("12"), 6}};
    EXPECT_EQ(Lines(HoseReportText(rows, 12, QStringLiteral("Иванова"))),
              (QStringList{Dash, QStringLiteral("        ОТЧЕТ ПО РУКАВАМ"), QStringLiteral("   СМЕНА №12 ОПЕРАТОР - Иванова"), Dash,
                           QStringLiteral(" Рукав № 1 Отпущено: 30,00"), QStringLiteral(" Рукав № 3 Отпущено: 22,00"), Dash,
                           QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")}));
}

class RegReportPrintTest : public ShiftsTest {
protected:
    // The device is both registered with the manager and returned, so a test can read its counters
    // afterwards. An Answer of 0 counts as success below, 1 as a failure.
    std::shared_ptr<TSessionTestDevice> AddDevice(const QString& Id, int Answer)
    {
        auto d = std::make_shared<TSessionTestDevice>(Id, QStringLiteral("Устройство ") + Id, Answer);
        Manager->Extra << d;
        return d;
    }
    QStringList Titles() const
    {
        QStringList t;
        for (const QStringList& d : Registrar->Documents()) t << d.join(QLatin1Char('\n'));
        return t;
    }
};

TEST_F(RegReportPrintTest, ReportRegistratorZeroIsNoReportAndSuccess)
{
    // The identifier "0" means that no registrar was chosen.
    EXPECT_EQ(InitReportRegistrator(QStringLiteral("0")), nullptr);
    TRegReportSettings s;
    s.PaymentModeReport = s.HoseReport = s.SectionReport = true;
    const int before = Registrar->Documents().size();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    // Every report is switched on, yet a null registrar gives true and adds no document: nothing
    // to print is not an error.
    EXPECT_TRUE(PrintRegReportBlock(nullptr, s, &tr, CurrentSessionID, 1, QString(), QString(), {}));
    EXPECT_EQ(Registrar->Documents().size(), before);
}

TEST_F(RegReportPrintTest, ReportsPrintedAndCutUnlessTheRegistrarClosesItsShiftToo)
{
    AddShiftOrders();
    TRegReportSettings s;
    s.OptionalReportRegistrator = RegistrarID;
    s.PaymentModeReport = s.HoseReport = true;
    auto reg = InitReportRegistrator(RegistrarID);
    ASSERT_TRUE(reg);
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    // The registrar itself as a checked row of the devices whose shift is to be closed.
    const TDeviceSessionRow regRow{QStringLiteral("Регистратор"), true, RegistrarID, Registrar};

    for (bool regCloses : {false, true}) {
        // The tape goes on growing through both passes, so each pass examines only what was added
        // after this copy.
        const QStringList tapeBefore = Registrar->Tape();
        ASSERT_TRUE(PrintRegReportBlock(reg, s, &tr, CurrentSessionID, CurrentSessionNum, QStringLiteral("Иванова"),
                                        QStringLiteral("лит."), regCloses ? QVector<TDeviceSessionRow>{regRow} : QVector<TDeviceSessionRow>{}));
        const QString printed = Registrar->Tape().mid(tapeBefore.size()).join(QLatin1Char('\n'));
        EXPECT_TRUE(printed.contains(QStringLiteral("ОТЧЕТ ПО ВИДАМ ОПЛАТЫ")));
        EXPECT_TRUE(printed.contains(QStringLiteral(" Вид оплаты: Ведомость(Ромашка)")));
        EXPECT_TRUE(printed.contains(QStringLiteral(" Рукав № 3 Отпущено: 22,00")));
        // Each document ends with its own cut; the block's extra cut comes only without the registrar's shift close.
        EXPECT_EQ(printed.count(QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---")), regCloses ? 2 : 3) << regCloses;
    }

    // A single refused report makes the whole block return false, even though the other two can be
    // printed.
    s.SectionReport = true;   // the emulator refuses a section report
    EXPECT_FALSE(PrintRegReportBlock(reg, s, &tr, CurrentSessionID, CurrentSessionNum, QString(), QString(), {}));
}

TEST_F(RegReportPrintTest, OneFailingDeviceAmongThreeLeavesTheOthersClosed)
{
    auto a = AddDevice(QStringLiteral("{A0000000-0000-0000-0000-000000000001}"), 0);
    auto b = AddDevice(QStringLiteral("{A0000000-0000-0000-0000-000000000002}"), 1);
    auto c = AddDevice(QStringLiteral("{A0000000-0000-0000-0000-000000000003}"), 0);
    auto unchecked = AddDevice(QStringLiteral("{A0000000-0000-0000-0000-000000000004}"), 0);
    QVector<TDeviceSessionRow> rows;
    // The second field is the check mark; only checked rows are to be processed.
    for (const auto& d : {a, b, c}) rows.append({d->DeviceName(), true, d->InstanceID(), d});
    rows.append({unchecked->DeviceName(), false, unchecked->InstanceID(), unchecked});

    // Kind 0 closes the shift. The failing device stands in the middle, so the sum of 3 shows that
    // the one after it was still reached, while the overall result is false.
    EXPECT_FALSE(PrintDeviceSessionReports(rows, 0));
    EXPECT_EQ(a->Closed + b->Closed + c->Closed, 3);
    EXPECT_EQ(unchecked->Closed, 0);

    // Kind 1 only asks for a report: the device records it, and its count of closings stays at 1.
    EXPECT_FALSE(PrintDeviceSessionReports(rows, 1));
    EXPECT_EQ(a->Reports, QList<int>{1});
    EXPECT_EQ(a->Closed, 1);
    EXPECT_TRUE(PrintDeviceSessionReports({}, 0));
}
