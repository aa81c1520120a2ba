// A cash order stopped halfway: the receipt printed before the delivery is returned as the
// instance says, the delivered part is sold and registered, and the change window is confirmed
// by a click anywhere.
#include "PayFlowFixture.h"

#include "platform/ini/IniFile.h"

using lovir::Currency;

namespace {

QStringList Receipt(const char* kind, const QStringList& lines, const QString& total, const QString& cash, const QString& change)
{
    auto right = [](const char* head, const QString& money) {
        const QString h = QString::fromUtf8(head);
        return h + QString(40 - h.size() - money.size(), QLatin1Char(' ')) + money;
    };
    return QStringList{QString::fromUtf8(kind), QStringLiteral("Бензин АИ-92 Колонка 1                 1")} + lines +
           QStringList{QString(),
                       right("ИТОГ:", total),
                       right("Наличными:", cash),
                       right("Сдача:", change),
                       QString(),
                       QStringLiteral("12.12.2026                      10:00:00"),
                       QStringLiteral("============== ЧЕК ЗАКРЫТ ==============")};
}

} // namespace

// 20 l ordered with 1100 roubles, the receipt printed before; stopped at 0.36 l (18.86).
TEST_F(PayFlow, CashOrderStoppedHalfway)
{
    struct Case { const char* fullReturn; QList<QStringList> receipts; };
    const Case cases[] = {
        // the whole receipt returned, then the delivered part sold
        {"-1", {Receipt("ПРОДАЖА ВОЗВРАТ", {QStringLiteral("20,00 X 52,40р.               1\u00A0048,00р.")},
                        QStringLiteral("1\u00A0048,00р."), QStringLiteral("1\u00A0048,00р."), QStringLiteral("0,00р.")),
                Receipt("ПРОДАЖА", {QStringLiteral("0,36 X 52,40р.                   18,86р.")}, QStringLiteral("18,86р."),
                        QStringLiteral("1\u00A0100,00р."), QStringLiteral("1\u00A0081,14р."))}},
        // only what was not delivered returned, as one unit: the first receipt less it is the sale
        {"0", {Receipt("ПРОДАЖА ВОЗВРАТ", {QStringLiteral("                              1\u00A0029,14р.")}, QStringLiteral("1\u00A0029,14р."), QStringLiteral("1\u00A0029,14р."),
                       QStringLiteral("0,00р."))}},
    };
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fullReturn);
        RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintReturn>-1</PrintReturn>"
                                   "<FullReturn>%1</FullReturn>").arg(QLatin1String(c.fullReturn)));
        pumps.clear();
        TPump* p = Dispenser();
        PayOnScreen(20, QStringLiteral("1100"));
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        ASSERT_EQ(p->State(), TPump::psActive);
        const int id = p->OrderID();
        const int num = p->Order().OrderNum;
        const int tape = int(fr->Tape().size());
        // Cut short while the receipts after the delivery print, the next start must not
        // return the sale again from the counter: the note no longer says only it is on the tape.
        QStringList notedAtReceipts;
        TVirtualFRSetupFrame::SetDocumentPresenter([&](const QString&, const QStringList&) {
            notedAtReceipts << lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).readString(QStringLiteral("Orders"), QString::number(id));
        });
        p->DirectStart();
        for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(p)->Timer());
        p->StartStop();
        ASSERT_EQ(Emul(p)->Poured(), L("0.36"));
        responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
        ConfirmChange(QStringLiteral("stopped-change.png"));
        p->Cancel();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // 1100 received, 52 handed back when the order was paid: 1029.14 still owed.
        EXPECT_EQ(changeShown, QStringLiteral("1\u00A0029,14"));
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        EXPECT_EQ(receipts, c.receipts);
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        EXPECT_EQ(notedAtReceipts.size(), c.receipts.size());
        for (const QString& n : notedAtReceipts) EXPECT_EQ(n, QStringLiteral("%1;1;1048.00").arg(num)) << "noted as maybe printed";
        EXPECT_EQ(CashRows(id), 1);
        EXPECT_EQ(CashAmount(id), L("18.86"));
        EXPECT_EQ(p->State(), TPump::psIdle);
        EXPECT_FALSE(fr->CheckOpened());
    }
}
