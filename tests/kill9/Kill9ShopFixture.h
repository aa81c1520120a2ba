#pragma once
// The quick sale of the kill tests: oil and water for 735,00 in cash, or on the pay sheet by the
// debit card of agent 103, whose partner 100 is on credit; and the workplace started again on
// what a killed child left.
#include "Kill9Harness.h"
#include "tests/agents/AgentsFixture.h"
#include "tests/fastsale/FastSaleFixture.h"

#include <QListWidget>

class Kill9ShopSale : public WithAgents<FastSale> {
protected:
    enum Kind { kCash, kCard };
    // The card's limit and its partner's credit both above the sale.
    void UseCard()
    {
        Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 5000 WHERE "PartnerID" = 100)"));
        Exec(QStringLiteral(R"(UPDATE "dcAgents" SET "Limit" = 2000 WHERE "AgentID" = 103)"));
        ASSERT_TRUE(AddPaysheetInstance(Agents::akDebitCard, QStringLiteral("<Identifier>%1</Identifier>").arg(ReaderID),
                                        QStringLiteral("<PayCategory>1</PayCategory>"), 2));
    }
    // The payment screen in its own loop: the pay sheet's line by arrows, Enter opens its frame,
    // the card is presented, Enter pays.
    void PayByCard()
    {
        responder->inLoop([this](QWidget* w) {
            auto* s = qobject_cast<FastTrade::TfTrMain*>(w);
            ASSERT_TRUE(s);
            auto* list = qobject_cast<QListWidget*>(s->Widget("LB"));
            const auto found = list->findItems(QStringLiteral("Ведомость/Карты"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            QWidget* keys = s->Widget("editReceived");
            while (list->currentRow() < list->row(found.first())) QTest::keyClick(keys, Qt::Key_Down);
            QTest::keyClick(keys, Qt::Key_Return);
            reader->Present(QStringLiteral("1234567890"));
            screenAmount = s->Text("editAmount");
            QTest::keyClick(keys, Qt::Key_Return);
            EXPECT_FALSE(s->isVisible());
        });
    }
    // This workplace starts again on what the killed one left: its database and its payment
    // modes (Devices: its devices' settings too), the holds it left swept as the kind's first
    // restore at a start sweeps them; the journal is kept from there.
    bool Restart(const QString& childDir, bool Devices = false)
    {
        QStringList files{QStringLiteral("PaymentModes.xml")};
        if (Devices) files << QStringLiteral("Instance.xml");
        if (!kill9::RestartOn(childDir, *dir, files)) return false;
        EventLog->OnLog = [this](quint8 cat, const QString& t) { journal << QStringLiteral("%1|%2").arg(cat).arg(t); };
        if (Devices && manager->RestoreInstance(QStringLiteral("Instance.xml")) != 0) return false;
        if (PMManager) PMManager->FreeAllInstances();
        PMManager = std::make_shared<TPMManager>();
        if (PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml"))) return false;
        Agents::DropOwnStaleHolds(CommonDM->Database);
        return true;
    }
};
