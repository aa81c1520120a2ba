// The card and agent dialogs reached through the agents plug-in, a recording discount
// listener, and the period reports prepared from their templates.
#include "tests/agents/AgentsFixture.h"

#include "core/AgentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "payments/Agents/AgentRegistry.h"
#include "payments/Agents/AgentReport.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/FormatSettings.h"

#include <QDir>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTest>

namespace {

using namespace Agents;
using lovir::Currency;

// Drives the card, agent and period report dialogs through the agent registry and checks their
// verdicts, captions and printed lines. A handler goes to the responder first, then the registry
// call opens the dialog, and inside the handler the test presents cards, selects rows and sends
// keys. The discount listener records what it is told in heard and answers with orderAmount, so a
// test steers the order sum through that field. The report fixture builds on the dialog fixture
// and adds templates and paid orders.
struct Heard {
    quint8 type;
    int agent;
    Currency value, available;
};

class AgentDialogs : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        RegisterReaderRoles();
        RegisterAgentPlugin();
        // The lookup has to follow RegisterAgentPlugin. A plug-in without this interface gives a
        // null pointer, and the fatal assertion below then keeps the test body from running.
        registry = std::dynamic_pointer_cast<IAgentRegistry>(PluginManager->PluginByID(AgentPluginID, true));
        ASSERT_TRUE(registry);
        // The listener reads orderAmount when it fires, not when it is set, so a test can change
        // the sum between two selections in one open dialog.
        registry->SetOnChangeDiscount([this](quint8 Type, int Agent, Currency Value, int, Currency, Currency&,
                                             Currency& Amount, Currency Available) {
            heard.push_back({Type, Agent, Value, Available});
            Amount = orderAmount;
        });
    }
    void TearDown() override
    {
        // The reference to the plug-in is dropped before the base fixture takes its environment
        // down.
        registry.reset();
        UnregisterReaderRoles();
        AgentsTest::TearDown();
    }
    // Delivers the press synchronously, so a dialog that closes on the key is already hidden when
    // this returns. No release event follows.
    void Key(QWidget* W, int K)
    {
        QKeyEvent e(QEvent::KeyPress, K, Qt::NoModifier);
        QCoreApplication::sendEvent(W, &e);
    }
    std::shared_ptr<IAgentRegistry> registry;
    std::vector<Heard> heard;
    Currency orderAmount;
};

TEST_F(AgentDialogs, TheCardDialogShowsTheAccountAndClosesWithOKOnlyWhenAllowed)
{
    // The debit card appears twice around its available 1000: an order of 100 passes and 1000.01
    // is one kopeck too much. The discount card passes with 5000, as no balance is held against
    // it.
    struct Case {
        const char* code;
        const char* amount;
        quint8 verdict;
        const char* kind;
        const char* message;
    } cases[] = {
        {"nobody", "0", vdNoAccount, "Неизвестная карта", ""},
        {"P-1", "0", vdNoAccount, "Неизвестная карта", ""},   // a pay-sheet account is no card
        {"1234567890", "100", vdAllowed, "Дебетовая карта", ""},
        {"1234567890", "1000.01", vdRefused, "Дебетовая карта",
         "На баллансе контрагента не достаточно средств для выполнения операции"},
        {"D-777", "5000", vdAllowed, "Дисконтная карта", "Дисконтная карта"},
    };
    for (const Case& c : cases) {
        // Set before the dialog opens, because the listener hands this sum over once the card is
        // found.
        orderAmount = M(c.amount);
        bool accepted = false;
        responder->modal([&](QWidget* W) {
            auto* d = qobject_cast<TfChoiceCard*>(W);
            EXPECT_TRUE(d);
            // The waiting prompt is checked before a card is presented. The replacement swaps the
            // Cyrillic first letter for a Latin one, so the expected text holds a plain Esc.
            EXPECT_EQ(d->Message(), QStringLiteral("Ожидание ответа устройства авторизации\rЭsc - отмена").replace(QStringLiteral("Эsc"), QStringLiteral("Esc")));
            reader->Present(QString::fromUtf8(c.code));
            EXPECT_EQ(d->Verdict, c.verdict) << c.code << " " << c.amount;
            EXPECT_EQ(d->KindCaption(), QString::fromUtf8(c.kind)) << c.code;
            EXPECT_EQ(d->Message(), QString::fromUtf8(c.message)) << c.code << " " << c.amount;
            Key(d, Qt::Key_Return);
            // Return has to both hide the dialog and leave it accepted; a refused card keeps it
            // open.
            accepted = !d->isVisible() && d->result() == QDialog::Accepted;
            // Escape closes what Return left open, so the next case starts with no dialog
            // standing.
            if (d->isVisible()) Key(d, Qt::Key_Escape);
            return d->result();
        });
        QRect r(10, 10, 300, 400);
        const bool ok = registry->ShowCardDialog(r, 2);
        // A warning would count as success too, though no row of this table produces one.
        EXPECT_EQ(ok, c.verdict == vdWarned || c.verdict == vdAllowed) << c.code << " " << c.amount;
        EXPECT_EQ(accepted, ok);
        // The dialog must let go of the reader on every outcome, accepted or escaped.
        EXPECT_FALSE(reader->Hooked());
    }
    // The listener heard each account found (not the placeholder, not the unknown card).
    ASSERT_EQ(heard.size(), 3u);
    // Entries 0 and 1 come from the two passes of the debit card and entry 2 from the discount
    // card. The size check above is fatal because these indexes would otherwise run past the end.
    EXPECT_EQ(heard[0].agent, 103);
    // the exception for fuel 2 binds: its discount, and the partner's rest of 1000 against
    // the exception's limit rest of 1000
    EXPECT_EQ(heard[0].type, 2);
    EXPECT_EQ(heard[0].value, M("1"));
    EXPECT_EQ(heard[0].available, M("1000"));
    EXPECT_EQ(heard[2].agent, 102);
}

TEST_F(AgentDialogs, TheCardDialogShowsTheNineRows)
{
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "VerifyFinalAgentDate" = 1, "FinalAgentDate" = '2027-01-31', "CarNumber" = 'Х001ХХ'
                           WHERE "AgentID" = 103)"));
    // Three days back lies inside the 30-day period, so the 250 counts as spent and the rest row
    // becomes 1000 - 250 = 750.
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (103, 100, 2, 1, 6, :w, 250))"), {{"w", lovir::Clock::now().addDays(-3)}});
    responder->modal([&](QWidget* W) {
        auto* d = qobject_cast<TfChoiceCard*>(W);
        reader->Present(QStringLiteral("1234567890"));
        const QStringList expected = {QStringLiteral("ООО Ромашка"), QStringLiteral("Сидоров"), QStringLiteral("Х001ХХ"),
                                      QStringLiteral("1000"),       QStringLiteral("750"),     QStringLiteral("30"),
                                      QStringLiteral("1"),          QString(),                 QStringLiteral("31.01.2027")};
        // Row 7 is not compared; its empty entry only keeps the expected date at index 8.
        for (int i = 0; i < expected.size(); ++i)
            if (i != 7) {
                EXPECT_EQ(d->Value(i), expected[i]) << i;
            }
        Key(d, Qt::Key_Escape);
        return d->result();
    });
    QRect r;
    // Leaving with Escape makes the call return false; the verdict itself is not looked at here.
    EXPECT_FALSE(registry->ShowCardDialog(r, 2));
}

// The spending window is the period that binds the agent: here the partner's 30 days, not the
// agent's own single day.
TEST_F(AgentDialogs, SpendingIsCountedOverTheEffectivePeriod)
{
    Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "LimitPeriod" = 1 WHERE "AgentID" = 101)"));
    // Five days back is outside a one-day window but inside 30 days. The rest of 100 expected
    // below comes out only if this 700 is counted.
    Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                           VALUES (101, 100, 1, 1, 6, :w, 700))"), {{"w", lovir::Clock::now().addDays(-5)}});
    orderAmount = M("150");
    responder->modal([&](QWidget* W) {
        auto* d = qobject_cast<TfChoiceAgent*>(W);
        EXPECT_TRUE(d);
        // The partner is chosen before the agent, who belongs to that partner.
        EXPECT_TRUE(d->SelectPartner(100));
        EXPECT_TRUE(d->SelectAgent(101));
        EXPECT_EQ(d->LabelText("lbRest"), QStringLiteral("100"));
        EXPECT_EQ(d->Verdict, vdRefused);
        EXPECT_EQ(d->Message(), QStringLiteral("Размер заказа превышает размер остатка ограничения"));
        EXPECT_TRUE(d->MessageShown());
        Key(d, Qt::Key_Return);   // to the agent grid
        // The second Return would confirm the choice; with a refusal standing, the dialog has to
        // stay open.
        Key(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        // A new sum has no effect until the dialog asks the listener again. Going to partner 200
        // and back forces that, and 100 against a rest of 100 passes because equality is allowed.
        orderAmount = M("100");
        EXPECT_TRUE(d->SelectPartner(200));
        EXPECT_TRUE(d->SelectPartner(100));
        EXPECT_EQ(d->Verdict, vdAllowed);
        EXPECT_FALSE(d->MessageShown());
        Key(d, Qt::Key_Return);
        // The first Return may only move the focus, so a second is sent if the dialog is still
        // there.
        if (d->isVisible()) Key(d, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
        return d->result();
    });
    QRect r(0, 0, 0, 300);
    EXPECT_TRUE(registry->ShowAgentDialog(r, 1));
}

class AgentReports : public AgentDialogs {
protected:
    void SetUp() override
    {
        AgentDialogs::SetUp();
        const QString from = lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns/AgentPlugin/");
        // Templates are copied under the same relative path into the test's own directory, so the
        // reports are prepared from the shipped patterns.
        for (const QString& f : QDir(from).entryList({QStringLiteral("*.fr3")}))
            dir->writeFile(QStringLiteral("ReportPatterns/AgentPlugin/") + f, ReadAll(from + f));
    }
    // Reads without text mode, so the copied template keeps its bytes unchanged.
    static QByteArray ReadAll(const QString& Path)
    {
        QFile f(Path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // A paid order of the agent: its fuel movement and its spending.
    void Paid(int Agent, int DocID, const QDateTime& When, const char* Volume, const char* Amount)
    {
        // The volume is stored negative because fuel leaves the tank, and the check query negates
        // it back. Document number and type are the key that joins this row to the spending row
        // below.
        Exec(QStringLiteral(R"(INSERT INTO "rgFuels" ("DocID", "DocTypeID", "FuelID", "TankID", "SessionID", "Instant", "Volume")
                               VALUES (:d, 6, 1, (SELECT FIRST 1 "TankID" FROM "dcTanks" WHERE "FuelID" = 1), 1, :w, :v))"),
             {{"d", DocID}, {"w", When}, {"v", QVariant::fromValue(-M(Volume))}});
        Exec(QStringLiteral(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount")
                               VALUES (:a, 100, 1, :d, 6, :w, :m))"),
             {{"a", Agent}, {"d", DocID}, {"w", When}, {"m", QVariant::fromValue(M(Amount))}});
    }
};

TEST_F(AgentReports, PeriodReportsByPartnerAndByAgent)
{
    const QDateTime now = lovir::Clock::now();
    // The first two orders fall in the default week and add up to 524 + 183.40 = 707.40.
    Paid(101, 501, now.addDays(-1), "10", "524");
    Paid(103, 502, now.addDays(-2), "3.5", "183.4");
    Paid(101, 503, now.addDays(-10), "99", "9999");   // before the default period

    QStringList partnerPages, agentPages, emptyPages;
    for (int kind : {0, 1}) {
        responder->modal([&, kind](QWidget* W) {
            auto* d = qobject_cast<TfAgentReport*>(W);
            EXPECT_TRUE(d);
            // EXPECT does not stop the handler, and ASSERT cannot be used in a lambda that returns
            // a value, so a wrong dialog type leaves here before the pointer is used.
            if (!d) return 0;
            // the last seven days up to and including today
            EXPECT_EQ(d->EndPeriod(), QDateTime(QDate(2026, 12, 13), QTime(0, 0)));
            // Midnight to midnight, 6 to 13 December, spans exactly seven days.
            EXPECT_EQ(d->BeginPeriod(), QDateTime(QDate(2026, 12, 6), QTime(0, 0)));
            EXPECT_EQ(d->AgentsEnabled(), kind == 1);
            EXPECT_EQ(d->windowTitle(), kind == 0 ? QStringLiteral("Отчет за период - Контрагенты")
                                                  : QStringLiteral("Отчет за период - Представители"));
            EXPECT_TRUE(d->SelectPartner(100));
            if (kind == 0) {
                EXPECT_TRUE(d->SelectAgent(103));   // ignored in the partners' report
                partnerPages = d->Prepare().pageTexts();
                // The same dialog prepares a second report, which must carry nothing over from the
                // first.
                EXPECT_TRUE(d->SelectPartner(200));
                emptyPages = d->Prepare().pageTexts();
            } else {
                EXPECT_TRUE(d->SelectAgent(101));
                agentPages = d->Prepare().pageTexts();
            }
            d->accept();
            return d->result();
        });
        registry->ShowCustomReport(quint8(kind));
    }
    const QString partner = partnerPages.join(QLatin1Char('\n'));
    EXPECT_TRUE(partner.contains(QStringLiteral("ООО Ромашка"))) << partner.toStdString();
    EXPECT_TRUE(partner.contains(QStringLiteral("Петров Иван"))) << partner.toStdString();
    EXPECT_TRUE(partner.contains(QStringLiteral("Сидоров"))) << partner.toStdString();
    EXPECT_TRUE(partner.contains(QStringLiteral("707,40"))) << partner.toStdString();
    // The thousands separator is a no-break space, so this looks for the 9999 of the older order
    // as it would be printed.
    EXPECT_FALSE(partner.contains(QStringLiteral("9") + QChar(0x00A0) + QStringLiteral("999"))) << partner.toStdString();
    const QString agent = agentPages.join(QLatin1Char('\n'));
    EXPECT_TRUE(agent.contains(QStringLiteral("Петров Иван"))) << agent.toStdString();
    EXPECT_TRUE(agent.contains(QStringLiteral("524,00"))) << agent.toStdString();
    EXPECT_FALSE(agent.contains(QStringLiteral("Сидоров"))) << agent.toStdString();
    // Every line of both, figure by figure, from the agents' spendings of the week and the
    // litres their orders moved; nothing besides, and the totals of what is listed.
    const auto lines = [&](const QString& who, int key) {
        // Builds the expected lines straight from the tables. The column name is spliced into the
        // query while the key is bound, so one query serves both reports.
        const auto fs = lovir::FormatSettings::current();
        QStringList l;
        Currency volume, amount;
        for (const QVariantList& r : lovir::test::SelectRows(CommonDM->Database, QStringLiteral(R"(SELECT l."Date", s."SessionNum", a."Name",
                d."Name", -f."Volume", l."Amount", s."UserName" FROM "rgLimits" l JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
                JOIN "rgFuels" f ON f."DocTypeID" = l."DocTypeID" AND f."DocID" = l."DocID" JOIN "dcFuels" d ON d."FuelID" = f."FuelID"
                JOIN "sysSessions" s ON s."SessionID" = f."SessionID"
                WHERE %1 = :k AND l."Date" BETWEEN '2026-12-06' AND '2026-12-13' ORDER BY l."Date")").arg(who), {{"k", key}})) {
            volume += CurrencyFromVariant(r[4]);
            amount += CurrencyFromVariant(r[5]);
            l << QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(r[0].toDateTime().toString(QStringLiteral("dd.MM.yy hh:mm")), r[1].toString(),
                                                            r[2].toString(), r[3].toString(), fs.formatNumber(CurrencyFromVariant(r[4]), 2),
                                                            fs.formatNumber(CurrencyFromVariant(r[5]), 2), r[6].toString());
        }
        // The totals line is added even when no row was found. For the partner the sums are 13.50
        // litres and 707.40.
        return l << QStringLiteral("Итого: %1 %2").arg(fs.formatNumber(volume, 2), fs.formatNumber(amount, 2));
    };
    const auto listed = [](const QStringList& pages) {
        const QStringList all = pages.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
        // Without the heading the whole text is returned, so a failed comparison shows everything
        // that was printed.
        const qsizetype head = all.indexOf(QStringLiteral("Дата Смена Представитель Топливо Объем Сумма Оператор"));
        return head < 0 ? all : all.mid(head + 1);
    };
    // Whole lists are compared, so an extra, missing or reordered line fails, not just a wrong
    // figure.
    EXPECT_EQ(listed(partnerPages), lines(QStringLiteral(R"(a."PartnerID")"), 100));
    EXPECT_EQ(listed(agentPages), lines(QStringLiteral(R"(a."AgentID")"), 101));
    const QString empty = emptyPages.join(QLatin1Char('\n'));
    // A partner without movements still gets a report with the name on it.
    EXPECT_TRUE(empty.contains(QStringLiteral("ООО Лютик"))) << empty.toStdString();
    EXPECT_FALSE(empty.contains(QStringLiteral("Петров"))) << empty.toStdString();
}

} // namespace
