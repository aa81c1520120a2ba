// The kind the operator chooses in the quick sale (F3) is the kind the sale is paid with, by keys
// through the real program on a display: the payment screen opens on it with its prices, a sum
// received below the total is refused with a message and the window stays, and the tape, the
// sale's lines and the cash register hold the sum the operator took.
#include "app/LovirMain.h"
#include "core/MainFrm.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "payments/FastTrade/FastTradeDMUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/PMUtilsUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace kindpaid {

const char* kShots = "LOVIR_KIND_PAID_SHOTS";

QString Money(Currency v) { return FormatSettings::current().formatNumber(v, 2); }

QListWidget* Kinds(FastTrade::TfTrMain* s) { return qobject_cast<QListWidget*>(s->Widget("LB")); }

QString Highlighted(FastTrade::TfTrMain* s)
{
    QListWidget* list = Kinds(s);
    return list && list->currentItem() ? list->currentItem()->text() : QString();
}

// The tape's line that starts with the caption, its words joined by one blank.
QString TapeLine(const QStringList& tape, const QString& caption)
{
    for (const QString& l : tape)
        if (l.trimmed().startsWith(caption)) return l.simplified();
    return QString();
}

} // namespace kindpaid

using namespace kindpaid;

TEST(KindPaid, TheQuickSalePaysTheKindChosenAndRefusesShortMoneyUnderXvfb)
{
    if (!WholeProgram::inside(kindpaid::kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("KindPaid.TheQuickSalePaysTheKindChosenAndRefusesShortMoneyUnderXvfb"), kindpaid::kShots,
                                   QStringLiteral("kind_paid_shots"), {"01_discount_chosen", "02_short_refused"}, 240000 * SlowDown(), false);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    Drive d;
    d.routine();
    const QString shots = qEnvironmentVariable(kindpaid::kShots);

    PressOnStartForm(d, QStringLiteral("Control"));
    d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });
    QStringList tape;
    d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}"));
        ASSERT_TRUE(fr);
        const int start = int(fr->Tape().size());
        Key(Qt::Key_F4);   // the quick sale's loop runs here
        tape = fr->Tape().mid(start);
        ASSERT_TRUE(Activate(win));
        Key(Qt::Key_Q, Qt::ControlModifier);
    });

    Currency catalog, discounted;
    QString totalAfterF3;
    int doc = 0, shown = 0;
    d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(win);
        for (int n = 0; n < 2; ++n) {
            Key(Qt::Key_Down);
            Key(Qt::Key_Return);   // at once: the rest has not caught up with the list yet
        }
        DataSet& lines = f->DM()->DDataSet;
        ASSERT_EQ(lines.recordCount(), 2);
        // The demo's discount: 2 %, 3 % from 500 р., 5 % from 1000 р. of the sale, each line's
        // price rounded to the kopeck.
        QList<Currency> prices;
        for (int r = 0; r < lines.recordCount(); ++r) {
            lines.moveTo(r);
            prices << CurrencyFromVariant(lines.fieldByName(QStringLiteral("Price")));
            catalog += prices.last();
        }
        const int percent = catalog >= Currency::fromInt(1000) ? 5 : catalog >= Currency::fromInt(500) ? 3 : 2;
        for (const Currency& price : prices)
            discounted += (price * Currency::fromInt(100 - percent) / Currency::fromInt(100)).roundedTo(2);
        ASSERT_LT(discounted, catalog);
        ASSERT_LT(discounted, Currency::fromInt(900)) << "the money typed below covers it";
        Key(Qt::Key_F3);   // the choosing screen's loop runs here
        totalAfterF3 = qobject_cast<QLabel*>(f->Widget("lbTotal"))->text();
        doc = f->DM()->HeaderID();
        Key(Qt::Key_Tab);
        Key(Qt::Key_Return);   // the payment screen's loop runs here
        EXPECT_EQ(lines.recordCount(), 0) << "the sale is paid and a new one begun";
        Key(Qt::Key_Escape);
    });
    // F3: "Скидка" by the arrows, Enter.
    d.on<FastTrade::TfTrMain>(QStringLiteral("the kind chosen"), [&](FastTrade::TfTrMain* s) {
        EXPECT_EQ(s->Mode(), 0);
        for (int n = 0; n < 5 && Highlighted(s) != QStringLiteral("Скидка"); ++n) Key(Qt::Key_Down);
        ASSERT_EQ(Highlighted(s), QStringLiteral("Скидка"));
        Key(Qt::Key_Return);
    });
    // The payment: it opens on the kind chosen, with its total; short money is refused.
    d.on<FastTrade::TfTrMain>(QStringLiteral("the payment"), [&](FastTrade::TfTrMain* s) {
        ++shown;
        EXPECT_EQ(s->Mode(), 1);
        EXPECT_EQ(Highlighted(s), QStringLiteral("Скидка"));
        EXPECT_EQ(s->Text("editAmount"), Money(discounted));
        EXPECT_EQ(s->Text("editReceived"), Money(discounted)) << "nothing typed: the money received is the total";
        ShotScreen(shots, QStringLiteral("01_discount_chosen"));
        // Another kind and back: the total and the money received follow the kind shown.
        Key(Qt::Key_Up);
        EXPECT_EQ(Highlighted(s), QStringLiteral("Наличные"));
        EXPECT_EQ(s->Text("editAmount"), Money(catalog));
        EXPECT_EQ(s->Text("editReceived"), Money(catalog));
        Key(Qt::Key_Down);
        EXPECT_EQ(Highlighted(s), QStringLiteral("Скидка"));
        EXPECT_EQ(s->Text("editAmount"), Money(discounted));
        EXPECT_EQ(s->Text("editReceived"), Money(discounted));
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        ASSERT_TRUE(TabTo(money));
        const int boxes = int(d.boxes.size());
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("100"));
        Key(Qt::Key_Return);
        EXPECT_EQ(d.boxes.mid(boxes), QStringList{ReceivedShortText});
        EXPECT_TRUE(s->isVisible()) << "short money keeps the payment screen";
        EXPECT_EQ(s->State(), FastTrade::TfTrMain::stChoose);
        ShotScreen(shots, QStringLiteral("02_short_refused"));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(QStringLiteral("900"));
        Key(Qt::Key_Return);
    });
    PressOnStartForm(d, QStringLiteral("ColorBtn3"));
    int code = -1;
    d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(shown, 1);
    for (const QString& l : tape) std::cout << "tape| " << l.toStdString() << "\n";

    EXPECT_EQ(totalAfterF3, Money(discounted));
    // The registrar writes its money with the currency's sign after the figure.
    const QStringList paid = {QStringLiteral("ИТОГ: ") + Money(discounted), QStringLiteral("Наличными: ") + Money(Currency::fromInt(900)),
                              QStringLiteral("Сдача: ") + Money(Currency::fromInt(900) - discounted)};
    for (const QString& line : paid) {
        const QString printed = TapeLine(tape, line.section(QLatin1Char(' '), 0, 0));
        EXPECT_TRUE(printed.startsWith(line) && (printed.size() == line.size() || !printed.at(line.size()).isDigit())) << printed.toStdString() << " / " << line.toStdString();
    }

    ::Database db;
    db.open(station.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    ASSERT_GT(doc, 0);
    const QVariantMap at{{"d", doc}};
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT m."Name" FROM "trFastTradeH" h JOIN "dcPaymentModes" m
                                                    ON m."PaymentModeID" = h."PaymentModeID" WHERE h."FastTradeHID" = :d)"), at).toString(),
              QStringLiteral("Скидка"));
    EXPECT_EQ(CurrencyFromVariant(Query::scalarOnce(&db, QStringLiteral(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)"), at)),
              discounted);
    // The drawer: the sale's cash row is what the receipt says was taken, the change given back.
    EXPECT_EQ(CurrencyFromVariant(Query::scalarOnce(&db, QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), at)),
              discounted);
}
