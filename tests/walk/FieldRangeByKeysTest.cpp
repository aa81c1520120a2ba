// Numbers typed out of their range into the real windows of a running program, by keys: the
// goods price in the goods book, the payout's sum, the quick sale's quantity and price, the fuel
// receipt, a bill line's quantity and price. Each refusal is a box that names the field (never
// an exception's own text), the typed text stays as it was typed and nothing is stored. The
// dispenser's order takes no key that would leave its limits, and no pasted text at all.
#include "app/LovirMain.h"
#include "backoffice/Books/ItemSetupUnit.h"
#include "backoffice/Docs/TradeDocDM.h"
#include "backoffice/Docs/TradeDocEditFrm.h"
#include "backoffice/Docs/TradeDocListFrm.h"
#include "core/CommonDMUnit.h"
#include "core/MainFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "forecourt/GetFuelFrm.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "payments/FastTrade/FastTradeDMUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/ui/DbGrid.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_RegistrCashsFrm.h"
#include "ui_StartFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTreeWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>
#include <tuple>

using namespace lovir;
using namespace lovir::test;

namespace fieldrange {

const char* kShots = "LOVIR_FIELD_RANGE_SHOTS";

int Count(const char* table)
{
    return Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table))).toInt();
}

// The boxes a typed value brought: one, naming the field, with no exception's text in it.
void ExpectRefusal(const Drive& d, qsizetype before, const QString& field, const QString& typed)
{
    SCOPED_TRACE(typed.toStdString());
    const QStringList shown = d.boxes.mid(before);
    ASSERT_EQ(shown.size(), 1) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shown[0].contains(field)) << shown[0].toStdString();
    for (const char* raw : {"overflow", "exception", "std::", "Currency"})
        EXPECT_FALSE(shown[0].contains(QLatin1String(raw), Qt::CaseInsensitive)) << shown[0].toStdString();
}

// The grid's cell typed into from the grid's focus: the cursor moved by keys, the text typed
// over the cell, Enter. An editor a refusal left open is closed first.
void TypeIntoCell(QAbstractItemView* grid, int row, int column, const QString& text)
{
    if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) && grid->isAncestorOf(QApplication::focusWidget()))
        Key(Qt::Key_Escape);
    ASSERT_TRUE(TabTo(grid));
    ASSERT_TRUE(ArrowTo(grid, row));
    ASSERT_TRUE(ArrowToColumn(grid, column));
    TypeText(text);
    Key(Qt::Key_Return);
    QCoreApplication::processEvents();   // the cell editor commits on a queued call
}

} // namespace fieldrange

TEST(FieldRangeByKeys, OutOfRangeNumbersAreSaidByNameUnderXvfb)
{
    if (!WholeProgram::inside(fieldrange::kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("FieldRangeByKeys.OutOfRangeNumbersAreSaidByNameUnderXvfb"), fieldrange::kShots,
                                   QStringLiteral("field_range_shots"), {"goods_price", "order_typed", "bill_line"}, 240000 * SlowDown(), true);
        return;
    }
    WalkStation station;
    ASSERT_TRUE(station.ready());
    const QString shots = qEnvironmentVariable(fieldrange::kShots);
    Drive d;
    d.routine();
    d.onMessage = [](const MessageRequest& m) { return (m.buttons & Yes) ? Yes : Ok; };

    // Each field with the values it refuses: over its range, a minus, a value that rounds to
    // nothing (where nothing is refused), letters.
    struct Row {
        QString field;
        QStringList refused;
    };
    const Row sum{QStringLiteral("Сумма"), {QStringLiteral("10000000000"), QStringLiteral("-5"), QStringLiteral("0,001"), QStringLiteral("15abc")}};
    const Row quantity{QStringLiteral("Кол-во"), {QStringLiteral("1000001"), QStringLiteral("-1"), QStringLiteral("0,0001"), QStringLiteral("abc")}};
    // A price of nothing is a price the operator may give.
    const Row price{QStringLiteral("Цена"), {QStringLiteral("10000000000"), QStringLiteral("-5"), QStringLiteral("x")}};

    // The waybill's ranges let its volume be negative or nothing and its price nothing.
    const Row volume{QStringLiteral("Объем нефтепродукта"), {QStringLiteral("10000001"), QStringLiteral("12x")}};
    const Row fuelPrice{QStringLiteral("Приходная цена"), {QStringLiteral("100000"), QStringLiteral("-5"), QStringLiteral("4a")}};
    // The goods book takes a minus as the price's size; nothing is a price it may hold.
    const Row goodsPrice{QStringLiteral("Цена"), {QStringLiteral("10000000000"), QStringLiteral("-10000000000"), QStringLiteral("12x")}};
    // A bill line may hold nothing, never less.
    const Row lineQuantity{QStringLiteral("Кол-во"), {QStringLiteral("30000001"), QStringLiteral("-1"), QStringLiteral("abc")}};
    const Row linePrice{QStringLiteral("Цена"), {QStringLiteral("30000001"), QStringLiteral("-5"), QStringLiteral("5x")}};
    const QString prices = QStringLiteral(R"(SELECT LIST("ItemPriceID" || ':' || "Value", ',') FROM "dcItemPrices")");
    const QString billLines = QStringLiteral(R"(SELECT LIST("InBillDID" || ':' || "Quantity" || ':' || "Price", ',') FROM "trInBillD")");
    QString pricesBefore, linesBefore;
    int payouts = -1, saleRows = -1, receipts = -1, orders = -1;

    // The goods book in the settings, as the administrator before the shift: a price of the
    // first goods typed in its prices grid.
    d.when(QStringLiteral("the start form (settings)"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        ASSERT_TRUE(TabTo(start->ui()->Setting));
        Key(Qt::Key_Return);
    });
    d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("1"));
        Key(Qt::Key_Return);
    });
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Номенклатура")));
        auto* book = s->Host->findChild<TItemFrame*>();
        ASSERT_TRUE(book) << "the goods book is shown";
        QAbstractItemView* grid = book->Prices()->Grid();
        ASSERT_GT(book->Prices()->Data()->recordCount(), 0);
        pricesBefore = Query::scalarOnce(CommonDM->Database, prices).toString();
        for (const QString& typed : goodsPrice.refused) {
            const qsizetype before = d.boxes.size();
            fieldrange::TypeIntoCell(grid, 0, 1, typed);
            fieldrange::ExpectRefusal(d, before, goodsPrice.field, typed);
            EXPECT_EQ(Query::scalarOnce(CommonDM->Database, prices).toString(), pricesBefore) << typed.toStdString();
        }
        ShotScreen(shots, QStringLiteral("goods_price"));
        if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) && grid->isAncestorOf(QApplication::focusWidget()))
            Key(Qt::Key_Escape);
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });

    d.when(QStringLiteral("the start form"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        // The start form's own keys are the working day walk's to show; here it only lets the
        // operator in.
        EXPECT_TRUE(Activate(start));
        start->ui()->Control->click();
    });
    d.window(QStringLiteral("TPasswordForm"), [](QWidget*) {
        TypeText(QStringLiteral("11"));
        Key(Qt::Key_Return);
    });

    // The payout (F2): each sum typed over the last, "Выполнить" by Space.
    d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_F2); });
    d.window(QStringLiteral("TRegistrCashsForm"), [&](QWidget* win) {
        auto* f = static_cast<TRegistrCashsForm*>(win);
        ASSERT_TRUE(f->ui()->OutCashRadioButton->isChecked());
        payouts = fieldrange::Count("cmCashOut");
        for (const QString& typed : sum.refused) {
            ASSERT_TRUE(TabTo(f->ui()->AmountEdit));
            Key(Qt::Key_A, Qt::ControlModifier);
            TypeText(typed);
            ASSERT_TRUE(TabTo(f->ui()->ExecuteButton));
            const qsizetype before = d.boxes.size();
            Key(Qt::Key_Space);
            fieldrange::ExpectRefusal(d, before, sum.field, typed);
            EXPECT_EQ(f->ui()->AmountEdit->text(), typed) << "nothing dropped";
            EXPECT_EQ(fieldrange::Count("cmCashOut"), payouts) << typed.toStdString();
        }
        Key(Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
    });

    // The quick sale (F4): the first goods by the arrows and Enter; its line's quantity and price
    // typed in the order grid, Enter ends each edit.
    d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_F4); });
    d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(win);
        Key(Qt::Key_Down);
        QTest::qWait(450);
        Key(Qt::Key_Return);
        DataSet& lines = f->DM()->DDataSet;
        ASSERT_EQ(lines.recordCount(), 1);
        auto* grid = qobject_cast<QAbstractItemView*>(f->Widget("OrderGrid"));
        ASSERT_TRUE(grid);
        const auto value = [&lines](const char* field) { return lines.value(0, lines.fieldIndex(QLatin1String(field))); };
        saleRows = fieldrange::Count("trFastTradeD");
        for (const auto& [row, column, name] : {std::tuple{&quantity, 2, "Quantity"}, std::tuple{&price, 3, "Price"}}) {
            const QVariant kept = value(name);
            for (const QString& typed : row->refused) {
                const qsizetype before = d.boxes.size();
                fieldrange::TypeIntoCell(grid, 0, column, typed);
                fieldrange::ExpectRefusal(d, before, row->field, typed);
                EXPECT_EQ(value(name), kept) << typed.toStdString();
                EXPECT_EQ(lines.recordCount(), 1);
                EXPECT_EQ(fieldrange::Count("trFastTradeD"), saleRows) << typed.toStdString();
            }
        }
        // The line dropped (Ctrl+Del), the sale left.
        if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) && grid->isAncestorOf(QApplication::focusWidget()))
            Key(Qt::Key_Escape);
        ASSERT_TRUE(TabTo(grid));
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(lines.recordCount(), 0);
        for (int i = 0; i < 3 && f->isVisible(); ++i) Key(Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible()) << "Esc leaves the quick sale";
    });
    // The fuel receipt (F6): a whole waybill typed, then one of its numbers out of range,
    // "Принять" by Space.
    d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_F6); });
    d.window(QStringLiteral("TGetFuelForm"), [&](QWidget* win) {
        auto* f = static_cast<TGetFuelForm*>(win);
        receipts = fieldrange::Count("flRecepts");
        const auto type = [](QLineEdit* e, const QString& text) {
            ASSERT_TRUE(TabTo(e));
            Key(Qt::Key_A, Qt::ControlModifier);
            TypeText(text);
        };
        for (const auto& [row, edit] : {std::pair{&volume, f->DocVolume_edt}, std::pair{&fuelPrice, f->FuelPrice_edt}}) {
            for (const QString& typed : row->refused) {
                type(f->DocNum_edt, QStringLiteral("N17"));
                type(f->DocNumCar_edt, QStringLiteral("A123BC"));
                type(f->DocDensity_edt, QStringLiteral("745,5"));
                type(f->DocMass_edt, QStringLiteral("2980,2"));
                type(f->FuelPrice_edt, QStringLiteral("45,5"));
                type(f->DocVolume_edt, QStringLiteral("1000"));
                if (!f->MeasuredVolume_ced->isReadOnly()) type(f->MeasuredVolume_ced, QStringLiteral("1000"));
                type(edit, typed);
                ASSERT_TRUE(TabTo(f->RegistrFuel_btn));
                const qsizetype before = d.boxes.size();
                Key(Qt::Key_Space);
                fieldrange::ExpectRefusal(d, before, row->field, typed);
                EXPECT_EQ(edit->text(), typed) << "nothing dropped";
                EXPECT_EQ(fieldrange::Count("flRecepts"), receipts) << typed.toStdString();
            }
        }
        ASSERT_TRUE(TabTo(f->Exit_btn));
        Key(Qt::Key_Space);
        EXPECT_FALSE(f->isVisible());
    });

    // The dispenser's order (dispenser 1 by its number, Enter): a key that would take the order
    // past its limit, a third decimal, a letter or a sign is not taken; a pasted text is not
    // taken at all; Enter with no litres orders nothing.
    d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        orders = fieldrange::Count("flOrders");
        TPump* p = EnterOrderOn(PumpPanel(static_cast<TMainForm*>(win)), 1);
        ASSERT_TRUE(p);
        QLineEdit* edit = p->OrderEdit();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        const auto litres = [p] { return p->Order().Volume; };
        // The edit emptied by End and Backspace (its filter takes no Ctrl+A from a test's key).
        const auto empty = [edit] {
            Key(Qt::Key_End);
            for (int n = 0; n < 12 && !edit->text().isEmpty(); ++n) Key(Qt::Key_Backspace);
        };
        struct Typing {
            QString typed, shown;
        };
        // The demo's limit is 990 litres.
        for (const Typing& t : {Typing{QStringLiteral("abc"), QString()}, Typing{QStringLiteral("-5"), QStringLiteral("5")},
                                Typing{QStringLiteral("9999"), QStringLiteral("99")}, Typing{QStringLiteral("12%'"), QStringLiteral("12")},
                                Typing{QStringLiteral("5,555"), QStringLiteral("5,55")}}) {
            SCOPED_TRACE(t.typed.toStdString());
            empty();
            TypeText(t.typed);
            EXPECT_EQ(edit->text(), t.shown);
            EXPECT_EQ(litres(), t.shown.isEmpty() ? Currency() : Currency::fromString(t.shown));
        }
        // A paste, by Ctrl+V and by Shift+Insert, as the display delivers them.
        QGuiApplication::clipboard()->setText(QStringLiteral("5000"));
        for (const auto& [key, mods, text] : {std::tuple{Qt::Key_V, Qt::KeyboardModifiers(Qt::ControlModifier), QString(QChar(0x16))},
                                              std::tuple{Qt::Key_Insert, Qt::KeyboardModifiers(Qt::ShiftModifier), QString()}}) {
            Key(Qt::Key_Home);   // before the litres: what a paste brings is not cut as a third decimal
            DisplayKey(key, mods, text);
            EXPECT_EQ(edit->text(), QStringLiteral("5,55")) << "a pasted order is not taken";
            EXPECT_EQ(litres(), Currency::fromString(QStringLiteral("5,55")));
        }
        ShotScreen(shots, QStringLiteral("order_typed"));
        // By amount (a tap of Ctrl): the last digit past the demo's 9999 roubles is not taken.
        empty();
        DisplayKey(Qt::Key_Control);
        ASSERT_EQ(p->Order().OrderType, otByAmount);
        TypeText(QStringLiteral("99999"));
        EXPECT_EQ(edit->text(), QStringLiteral("9999"));
        EXPECT_EQ(p->Order().Amount, Currency::fromInt(9999));
        // Nothing typed: Enter orders nothing and the order waits.
        empty();
        const qsizetype before = d.boxes.size();
        Key(Qt::Key_Return);
        EXPECT_EQ(p->State(), TPump::psEntering);
        EXPECT_EQ(d.boxes.size(), before);
        Key(Qt::Key_Escape);
        for (int n = 0; p->State() != TPump::psIdle && n < 100; ++n) QTest::qWait(20);
        EXPECT_EQ(p->State(), TPump::psIdle);
        EXPECT_EQ(fieldrange::Count("flOrders"), orders);
    });

    // A bill's line (Ctrl+G, the demo's bill by F4): its quantity and price typed in the lines grid.
    d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_G, Qt::ControlModifier); });
    d.window(QStringLiteral("TTradeDocListForm"), [&](QWidget* win) {
        auto* list = static_cast<TTradeDocListForm*>(win);
        ASSERT_GT(list->DM()->HDataSet->recordCount(), 0);
        ASSERT_TRUE(TabTo(list->ListGrid()));
        linesBefore = Query::scalarOnce(CommonDM->Database, billLines).toString();
        Key(Qt::Key_F4);
    });
    d.window(QStringLiteral("TTradeDocEditForm"), [&](QWidget* win) {
        auto* ed = static_cast<TTradeDocEditForm*>(win);
        DataSet* lines = ed->LinesModel()->dataSet();
        ASSERT_GT(lines->recordCount(), 0);
        for (const auto& [row, field] : {std::pair{&lineQuantity, "Quantity"}, std::pair{&linePrice, "Price"}}) {
            const QVariant kept = lines->value(0, lines->fieldIndex(QLatin1String(field)));
            for (const QString& typed : row->refused) {
                const qsizetype before = d.boxes.size();
                fieldrange::TypeIntoCell(ed->LinesGrid(), 0, ed->ColumnOf(QLatin1String(field)), typed);
                fieldrange::ExpectRefusal(d, before, row->field, typed);
                EXPECT_EQ(lines->value(0, lines->fieldIndex(QLatin1String(field))), kept) << typed.toStdString();
            }
        }
        ShotScreen(shots, QStringLiteral("bill_line"));
        if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) && ed->LinesGrid()->isAncestorOf(QApplication::focusWidget()))
            Key(Qt::Key_Escape);
        Key(Qt::Key_Escape);
        EXPECT_FALSE(ed->isVisible());
    });
    d.window(QStringLiteral("TTradeDocListForm"), [&](QWidget*) {
        EXPECT_EQ(Query::scalarOnce(CommonDM->Database, billLines).toString(), linesBefore);
        Key(Qt::Key_Escape);
    });
    d.window(QStringLiteral("TMainForm"), [](QWidget*) { Key(Qt::Key_Q, Qt::ControlModifier); });
    d.when(QStringLiteral("the start form (exit)"), StartFormReady, [] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
        Key(Qt::Key_Return);
    });

    int code = -1;
    d.run([&code] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    std::cout << "boxes: " << d.boxes.join(QStringLiteral(" | ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).toStdString() << "\n";

    ::Database db;
    db.open(station.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    EXPECT_EQ(Query::scalarOnce(&db, prices).toString(), pricesBefore);
    EXPECT_EQ(Query::scalarOnce(&db, billLines).toString(), linesBefore);
    for (const auto& [table, before] : {std::pair{"cmCashOut", payouts}, std::pair{"trFastTradeD", saleRows}, std::pair{"flRecepts", receipts},
                                        std::pair{"flOrders", orders}}) {
        EXPECT_GE(before, 0) << table;
        EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table))).toInt(), before) << table;
    }
}
