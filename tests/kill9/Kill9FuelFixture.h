#pragma once
// The demo station of the fuel kill tests: the payment kinds, the pay sheet's card and the
// workplace started again on what a killed child left.
#include "Kill9Harness.h"
#include "tests/agents/AgentsFixture.h"
#include "tests/support/Drive.h"

#include "devices/DeviceCallSwitch.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "forecourt/Pump.h"
#include "platform/xml/XmlDocument.h"
#include "platform/sys/Machine.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <optional>

// The registrar's takings of the shift, as the emulator keeps them (sales less returns, all kinds).
inline lovir::Currency Takings(const TVirtualFRSetupFrame& fr)
{
    lovir::Currency s;
    for (int k = 0; k < 4; ++k) s += fr.PaymentTotal(k);
    return s;
}

// One fuel order of 20 l of the first hose under each payment kind, killed while it pours or
// at one point of its end. Cash is run with its receipt before the delivery and after it (a pawn receipt first);
// the other kinds print before the delivery. The pay sheet is a debit card of the partner on
// credit, its hold taken on the card's limit.
class Kill9Fuel : public AgentsTest {
protected:
    struct Variant {
        int kind;            // in Kinds()
        const char* before;  // the cash's PrintBefore, the pay sheet's receipt after the delivery
    };
    static constexpr Variant variants[] = {{0, "0"}, {0, "1"}, {1, "0"}, {2, "0"}, {3, "0"}, {4, "0"}, {5, "0"}, {5, "1"}};
    static std::vector<PayKind> Kinds()
    {
        std::vector<PayKind> k = PayKinds();
        k.push_back({"pay sheet with a card", "Ведомость/Карты", "1028", Pay::Paysheet});
        // the demo's bank card, on the test's terminal: the card checked before the delivery,
        // debited once it ends
        k.push_back({"bank card debited after the delivery", "Пластиковая карта", "1048", Pay::Card, DemoCardID, WODiscount::WODiscountPMID,
                     QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator><Terminal>%2</Terminal>"
                                    "<Queue>4</Queue></Local><Global><Section><FromFuel>0</FromFuel><Section>1</Section></Section>"
                                    "<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"
                                    "<PayCategory>3</PayCategory><PrintPawn>0</PrintPawn><PrintReturn>-1</PrintReturn>"
                                    "<TermUseAfter>-1</TermUseAfter><PrintBeznal>0</PrintBeznal><FullReturn>0</FullReturn>"
                                    "<PrintFullCheck>0</PrintFullCheck><PaymentUse>1</PaymentUse></Global></Options>")
                         .arg(DemoFRID, DemoTerminalID)});
        // the demo's technical pumping as it comes: the fuel goes back into its tank
        k.push_back({"technical pumping into the tank", "Прокачка в емкость", nullptr, Pay::Nothing});
        return k;
    }
    static inline const QString DemoCardID = QStringLiteral("{E1B3C5D7-2F4A-4B6C-8D0E-3A5C7E9B1D52}");
    // The kind debits the card once the delivery ends: its card is asked for again then.
    static bool DebitsAfter(const PayKind& k) { return k.id == DemoCardID; }
    // The card of agent 103 (1 р./л off АИ-92, within its limit and its partner's credit).
    void UsePaysheet(const QString& after)
    {
        Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 5000 WHERE "PartnerID" = 100)"));
        Exec(QStringLiteral(R"(UPDATE "dcAgentExclusions" SET "FuelID" = 1, "Limit" = 2000 WHERE "AgentID" = 103)"));
        ASSERT_TRUE(AddPaysheetInstance(Agents::akDebitCard, QStringLiteral("<Identifier>%1</Identifier>").arg(ReaderID),
                                        QStringLiteral("<PayCategory>1</PayCategory><PrintCheckInstant>%1</PrintCheckInstant>").arg(after)));
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    }
    // This workplace starts again on the database and the files the killed one left in childDir,
    // its payment modes restored from them.
    // The devices as the killed workplace left them (they outlive it): the registrar's shift,
    // tape and numbered documents, the terminal's cards and journal. A terminal its file does
    // not hold yet is as the child made it.
    void RestoreDevices(const QString& childDir)
    {
        if (auto t = manager->InstanceByID(DemoTerminalID))
            t->SetOptions(QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=100000\r\n"));
        lovir::XmlDocument doc;
        doc.loadFile(childDir + QStringLiteral("/Instance.xml"));
        for (lovir::XmlElement e = doc.root().firstChildElement(QStringLiteral("Instance")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Instance"))) {
            const QString id = e.attribute(QStringLiteral("InstanceID"));
            if (id != DemoFRID && id != DemoTerminalID) continue;
            if (auto d = manager->InstanceByID(id)) d->SetOptions(lovir::XmlDocument::childText(e, QStringLiteral("Options")));
        }
    }
    bool Restart(const QString& childDir)
    {
        RestoreDevices(childDir);
        if (!kill9::RestartOn(childDir, *dir,
                       {QStringLiteral("ini/UnfinishedOrders.ini"), QStringLiteral("PaymentModes.xml"), QStringLiteral("ini/VirtualTRK.ini")}))
            return false;
        EventLog->OnLog = [this](quint8 cat, const QString& t) { journal << QStringLiteral("%1|%2").arg(cat).arg(t); };
        if (PMManager) PMManager->FreeAllInstances();
        PMManager = std::make_shared<TPMManager>();
        return !PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml"));
    }
    void Pay20(const PayKind& k)
    {
        if (k.pay != Pay::Paysheet) return PayFor(k, 1);
        responder->modal([this](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            EXPECT_TRUE(f);
            if (!f) return 0;
            lovir::test::PayByKeys(f, QStringLiteral("Ведомость/Карты"), 20, [this] { reader->Present(QStringLiteral("1234567890")); });
            return f->result();
        });
    }
    // Killed while the dispenser pours, at this volume (slowly enough to be caught midway).
    static constexpr int pouring = -1;
    static constexpr const char* pouredAtKill = "18.09";
    // The dispensers keep their totalizers, as real ones do in their own memory: what a killed
    // workplace never registered is found as a mismatch once it is back.
    static QString Options(bool slow) { return QStringLiteral("Speed=%1,RoundType=1,Totalizer=1").arg(slow ? 3 : 5); }
};

// A number as the boxes write it ("1 493,40") read back.
inline lovir::Currency MoneyIn(QString text)
{
    text.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).replace(QLatin1Char(','), QLatin1Char('.'));
    return lovir::Currency::fromString(text);
}

// What the first cash sale among the registrar's receipts was paid with ("Наличными", its change
// beside it): the money the customer handed over. None when no cash sale was printed.
inline std::optional<lovir::Currency> FirstCashPaid(const QList<QStringList>& receipts)
{
    for (const QStringList& d : receipts) {
        if (d.value(0) != QStringLiteral("ПРОДАЖА")) continue;
        for (QString l : d)
            if (l.startsWith(QStringLiteral("Наличными:"))) return MoneyIn(l.mid(l.indexOf(QLatin1Char(':')) + 1).remove(QStringLiteral("р.")));
    }
    return std::nullopt;
}

// The workplace started again on what a killed one left, the operator answering as the tape says.
class Kill9Settle : public Kill9Fuel {
protected:
    using Currency = lovir::Currency;
    // The operator at the restart: a question whether a document was printed is answered from
    // the registrar's tape (a credit from the terminal's journal); any other takes its default
    // (Yes where none); a warning is counted; the terminal's card window takes the first card,
    // the change window is confirmed.
    void AnswerAsTheTapeSays()
    {
        lovir::UiResponder r;
        r.message = [this](const lovir::MessageRequest& req) {
            boxes << req.text;
            if (!(req.buttons & lovir::Yes)) {
                if (req.icon == lovir::MsgIcon::Warning || req.icon == lovir::MsgIcon::Error) ++warnings;
                return lovir::Ok;
            }
            static const QRegularExpression sum(QStringLiteral("на сумму ([0-9 \u00A0]+,[0-9]{2})"));
            const bool aboutPrint = req.text.contains(QStringLiteral("напечатан?")) || req.text.contains(QStringLiteral("Напечатан ли"));
            const bool aboutCredit = req.text.contains(QStringLiteral("Выполнен ли"));
            if (aboutPrint) {
                const Currency total = MoneyIn(sum.match(req.text).captured(1));
                const bool aReturn = req.text.contains(QStringLiteral("возврат"), Qt::CaseInsensitive);
                // the registrar's journal, which outlives a killed workplace (what the screen showed
                // does not: a document a killed restart printed is there)
                for (int n = fr->State().LastNumber(); n > 0; --n) {
                    int kind = 0;
                    Currency sum, quantity;
                    if (!fr->State().Entry(n, kind, sum, quantity)) break;
                    if (kind == (aReturn ? 2 : 0) && sum == total) return lovir::Yes;
                }
                return lovir::No;
            }
            if (aboutCredit) {
                // the terminal's journal, as the registrar's: a credit of the sum asked about
                static const QRegularExpression credit(QStringLiteral("суммы ([0-9 \u00A0]+,[0-9]{2})"));
                const Currency total = MoneyIn(credit.match(req.text).captured(1));
                for (int n = terminal->LastNumber(); n > 0; --n) {
                    int kind = 0;
                    Currency sum, quantity;
                    if (!terminal->Entry(n, kind, sum, quantity)) break;
                    if (kind == 1 && sum == total) return lovir::Yes;
                }
                return lovir::No;
            }
            return req.defaultButton == lovir::NoButton ? lovir::Yes : req.defaultButton;
        };
        r.modal = [](QWidget* w) { return FirstTerminalCard()(w); };
        // The change window runs its own loop; the operator confirms it by Enter.
        r.ownLoop = [](QWidget* w) { return qobject_cast<TfMain*>(w) != nullptr; };
        changeKeys = std::make_unique<QTimer>();
        QObject::connect(changeKeys.get(), &QTimer::timeout, [this] {
            auto* change = qobject_cast<TfMain*>(QApplication::activeModalWidget());
            if (!change || !change->isVisible()) return;
            // the change it shows is handed out once, whatever Enter takes to close it
            if (counted != change) {
                counted = change;
                changeHanded += MoneyIn(change->Text("editSdacha"));
                kill9::Say(QStringLiteral("CHANGE"), MoneyIn(change->Text("editSdacha")).toPlainString(2));
            }
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && change->isAncestorOf(focused) ? focused : change, Qt::Key_Return);
        });
        changeKeys->start(50);
        lovir::SetUiResponder(std::move(r));
        lovir::SetUnansweredHandler([](const lovir::MessageRequest&) {});
    }

    // A restart's child: the workplace started again on what the killed one left in From, its
    // devices kept in this child's folder from now on (they store each change there), the
    // operator answering as the tape says; its device calls counted from here.
    void RestartChildOn(const QString& from)
    {
        ASSERT_TRUE(Restart(from));
        ASSERT_EQ(manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
        kill9::Say(QStringLiteral("DIR"), dir->path());
        AnswerAsTheTapeSays();
        kill9::Say(QStringLiteral("CALLS0"), TDeviceCall::Count());
    }
    // The restart's settling: the unfinished orders, then dispenser 1 back with its counter,
    // which it returns.
    Currency SettleAtStart()
    {
        ReportUnfinishedOrders();
        pumps.clear();
        TPump* back = MakePump(1);
        back->SettlePrintedAtStart();
        back->UpdateParam();
        const Currency counter = Emul(back)->GetAdder(1, false);
        pumps.clear();
        return counter;
    }

    // What a killed child left in its folder, once more beside it (Suffix named), without the
    // unfinished-orders note unless Note.
    static QString CopyOf(const QString& childDir, const QString& suffix, bool note)
    {
        const QString copy = childDir + suffix;
        QDir().mkpath(copy + QStringLiteral("/ini"));
        for (const char* f : {"LovirAZS.fdb", "Instance.xml", "PaymentModes.xml", "ini/VirtualTRK.ini", "ini/UnfinishedOrders.ini"})
            if (note || QLatin1String(f) != QLatin1String("ini/UnfinishedOrders.ini"))
                QFile::copy(childDir + QLatin1Char('/') + QLatin1String(f), copy + QLatin1Char('/') + QLatin1String(f));
        return copy;
    }
    static QString CopyWithoutNote(const QString& childDir) { return CopyOf(childDir, QStringLiteral("-without-note"), false); }
    // The marks of this workplace's orders that have not ended.
    int MarksLeft()
    {
        return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrderMarks" WHERE "Workplace" = :w AND "Done" = 0)"),
                      {{"w", lovir::ComputerName()}})
            .toInt();
    }

    std::shared_ptr<TVirtualTerminalSetupFrame> terminal;
    QStringList boxes;
    int warnings = 0;
    std::unique_ptr<QTimer> changeKeys;
    // the change windows of the restart: the money they handed out
    Currency changeHanded;
    QPointer<TfMain> counted;
};
