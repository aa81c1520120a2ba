// The dispenser panel's keys, cursor and order transfer on a station of sixteen dispensers,
// the keys sent as the operator types them and routed by the host as the main window does.
#include "tests/panel/PanelFixture.h"

#include <QDialog>
#include <QPushButton>
#include <QSpinBox>

using lovir::Currency;

// Sixteen dispensers make two-digit numbers possible, so digit entry and the jump from last to
// first can be tried on real targets.
class PanelKeys : public PanelStation {
protected:
    // Every dispenser idle again and free on the controller, the digits forgotten.
    void Quiet()
    {
        // Handles only the two states a key case can leave behind. The checks are separate ifs, so
        // a dispenser that Cancel puts into hose selection is still switched back;
        // SetSelectHoseMode is a toggle and is therefore called only in that state.
        for (TPump* p : frame->Pumps()) {
            if (p->State() == TPump::psEntering) p->Cancel();
            if (p->State() == TPump::psSelectHose) p->SetSelectHoseMode();
            // A failure here ends Quiet only, not the test that called it.
            ASSERT_EQ(p->State(), TPump::psIdle) << p->Num();
        }
        // Without this a digit from the previous case could join the next one: a leftover 1
        // followed by 2 would name dispenser 12.
        Pause();
    }

    void SetUp() override
    {
        PanelStation::SetUp();
        // Adds 5 to 16 to the demo's four. It must come before MakeFrame, because the panel binds
        // its dispensers in Init.
        AddDispensers(16);
        ASSERT_TRUE(MakeFrame());
        ASSERT_EQ(frame->Pumps().size(), 16u);
        ASSERT_EQ(CurrentNum(), 1);
    }
};

namespace {

// One action of the operator. For a Click the key field holds the number of the dispenser clicked,
// and a Wait uses neither field.
struct Step {
    enum Kind { Key, Wait, Click } kind = Key;
    int key = 0;
    Qt::KeyboardModifiers mods;
};
Step K(int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier) { return {Step::Key, Key, Mods}; }
Step Wait() { return {Step::Wait, 0, {}}; }
Step Click(int Num) { return {Step::Click, Num, {}}; }
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Pad = Qt::KeypadModifier;

// One row of the key table. The consumed string has a letter for each key pressed; waits, clicks
// and key releases add none, because the host records only key presses.
struct KeyCase {
    const char* name;
    int startAt;                  // current dispenser before the keys
    bool entering;                // an order being entered on it (state 3, hose 1)
    std::vector<Step> steps;
    int current;                  // current dispenser after
    int state;                    // its state after
    int hose;                     // its hose cursor after, -1 not checked
    const char* consumed;         // per key: y used up by the panel, n passed on
};

} // namespace

TEST_F(PanelKeys, KeyMap)
{
    // Digits select as they are typed. In the row with 4 and 0, the 4 moves the cursor to
    // dispenser 4, then 40 matches nothing and the cursor stays there. Hoses are typed by number
    // but checked by index, so Ctrl+2 expects 1. In the Right and Left row the cursor goes 0, 1,
    // 2, 1, and Ctrl+Right must leave it at 1.
    const KeyCase cases[] = {
        {"Down on the last wraps to the first", 16, false, {K(Qt::Key_Down)}, 1, 0, -1, "y"},
        {"Up on the first wraps to the last", 1, false, {K(Qt::Key_Up)}, 16, 0, -1, "y"},
        {"Down twice", 1, false, {K(Qt::Key_Down), K(Qt::Key_Down, Qt::ShiftModifier)}, 3, 0, -1, "yy"},
        {"1 and 2 within 500 ms name dispenser 12", 1, false, {K(Qt::Key_1), K(Qt::Key_2)}, 12, 0, -1, "nn"},
        {"1, a pause, then 2 names dispenser 2", 1, false, {K(Qt::Key_1), Wait(), K(Qt::Key_2)}, 2, 0, -1, "nn"},
        {"keypad digits name a dispenser", 1, false, {K(Qt::Key_1, Pad), K(Qt::Key_4, Pad)}, 14, 0, -1, "nn"},
        {"a number with no dispenser leaves the cursor", 1, false, {K(Qt::Key_4), K(Qt::Key_0)}, 4, 0, -1, "nn"},
        {"Ctrl+F3 selects dispenser 3", 1, false, {K(Qt::Key_F3, Ctrl)}, 3, 0, -1, "y"},
        {"Ctrl+F12 selects dispenser 12", 1, false, {K(Qt::Key_F12, Ctrl)}, 12, 0, -1, "y"},
        {"F3 alone is not the panel's", 1, false, {K(Qt::Key_F3), K(Qt::Key_F3, Qt::ShiftModifier)}, 1, 0, -1, "nn"},
        {"the decimal key starts a new number and selects a hose", 1, false,
         {K(Qt::Key_1), K(Qt::Key_Period, Pad), K(Qt::Key_2)}, 1, TPump::psEntering, 1, "nny"},
        {"the key left of 1 turns hose selection on", 2, false, {K(Qt::Key_QuoteLeft)}, 2, TPump::psSelectHose, -1, "n"},
        {"and off again (ё on a Russian layout)", 2, false, {K(Qt::Key_QuoteLeft), K(0x401)}, 2, TPump::psIdle, -1, "nn"},
        {"in hose selection a digit picks a hose", 1, false, {K(Qt::Key_QuoteLeft), K(Qt::Key_3)}, 1, TPump::psEntering, 2, "ny"},
        {"Ctrl and a digit pick a hose by its number", 1, false, {K(Qt::Key_2, Ctrl)}, 1, TPump::psEntering, 1, "y"},
        {"Right and Left move the hose cursor", 1, false,
         {K(Qt::Key_Right), K(Qt::Key_Right), K(Qt::Key_Left), K(Qt::Key_Right, Ctrl)}, 1, 0, 1, "nnnn"},
        {"Enter starts the entry on the hose under the cursor", 4, false, {K(Qt::Key_Return)}, 4, TPump::psEntering, 0, "y"},
        {"Esc leaves the entry", 4, true, {K(Qt::Key_Escape)}, 4, TPump::psIdle, -1, "y"},
        {"entry keeps the cursor from every move", 1, true,
         {K(Qt::Key_Down), K(Qt::Key_Up), K(Qt::Key_F5, Ctrl), K(Qt::Key_5), Wait(), K(Qt::Key_1), K(Qt::Key_2), Click(5)},
         1, TPump::psEntering, 0, "yyynnn"},
        {"a click moves the cursor when nothing is entered", 1, false, {Click(5)}, 5, 0, -1, ""},
    };
    for (const KeyCase& c : cases) {
        // Names the failing row in the output, since all rows share the checks below.
        SCOPED_TRACE(c.name);
        // Back to a quiet station with the cursor where the case starts.
        Quiet();
        // The cases share one panel, so the cursor starts wherever the previous row left it.
        frame->CursorToPumpName(c.startAt);
        // The hose cursor can be left over from an earlier row, and the expected hose index counts
        // from 0.
        frame->CurrentPump()->SetCursor(0);
        ASSERT_EQ(CurrentNum(), c.startAt);
        // The entry is opened by a direct call and not by a key, so it does not depend on the keys
        // being tested.
        if (c.entering) {
            frame->CurrentPump()->CursorToHoseNum(1);
            ASSERT_EQ(frame->CurrentPump()->State(), TPump::psEntering);
        }
        // Cleared after the preparation, so that only the keys of this row are counted.
        host->Consumed.clear();
        for (const Step& s : c.steps) {
            // Fires the timer of the digit entry directly, so the test does not depend on real
            // time passing.
            if (s.kind == Step::Wait) Pause();
            else if (s.kind == Step::Click) QTest::mouseClick(Pump(s.key), Qt::LeftButton, {}, QPoint(5, 5));
            else Tap(s.key, s.mods);
        }
        EXPECT_EQ(CurrentNum(), c.current);
        EXPECT_EQ(frame->CurrentPump()->State(), c.state);
        if (c.hose >= 0) {
            EXPECT_EQ(frame->CurrentPump()->CursorIndex(), c.hose);
        }
        // Turns the flags into letters so that a mismatch prints as a short string, such as nny
        // against nnn.
        QString used;
        for (bool b : host->Consumed) used += b ? QLatin1Char('y') : QLatin1Char('n');
        EXPECT_EQ(used, QString::fromLatin1(c.consumed));
        // An entry may be open on the current dispenser alone; one left behind on another would
        // mean the cursor moved during entry.
        for (TPump* p : frame->Pumps())
            if (p != frame->CurrentPump()) {
                EXPECT_NE(p->State(), TPump::psEntering) << p->Num();
            }
    }
}

TEST_F(PanelKeys, ShiftEscWithoutTheResetRight)
{
    TPump* one = Pump(1);
    // Gives the reset something to act on: had it been carried out, dispenser 1 would not still be
    // busy at the end.
    one->SetBusy(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    // Queued before the key, because the box opens while the key press is being handled.
    responder->answer(QStringLiteral("Общий сброс ТРК"), lovir::Ok);
    Tap(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(JournalOf(97), QStringList{QStringLiteral("Общий сброс ТРК")});
    EXPECT_EQ(one->State(), TPump::psBusy);
    // The key is used up even though the reset is refused, so it does not go on to the focused
    // widget.
    EXPECT_EQ(host->Consumed, QList<bool>{true});
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Ctrl and Shift change the order type only when tapped alone.
TEST_F(PanelKeys, CtrlAndShiftActOnALoneTap)
{
    // One raw key event. Presses and releases are listed separately because the outcome depends on
    // what happens between them, and toEdit sends the event to the order edit instead of the
    // frame.
    struct Ev { bool press; int key; Qt::KeyboardModifiers mods; bool repeat; bool toEdit; };
    // The modifiers are given as they arrive with the event: Ctrl is set in its own press and
    // already gone in its own release.
    const auto P = [](int k, Qt::KeyboardModifiers m = {}, bool rep = false) { return Ev{true, k, m, rep, false}; };
    const auto R = [](int k, Qt::KeyboardModifiers m = {}) { return Ev{false, k, m, false, false}; };
    const auto PE = [](int k, Qt::KeyboardModifiers m) { return Ev{true, k, m, false, true}; };
    const auto RE = [](int k, Qt::KeyboardModifiers m) { return Ev{false, k, m, false, true}; };
    struct Case { const char* name; std::vector<Ev> events; quint8 type; };
    // Each entry starts by volume, so otByVolume as the result means that nothing changed. In the
    // Ctrl+F5 rows the other key spoils the tap, and repeats of the Ctrl still held must not make
    // it count again. The Shift row sent to the order edit shows that this also holds when the
    // focus is in a child widget.
    const Case cases[] = {
        {"Ctrl tapped", {P(Qt::Key_Control, Ctrl), R(Qt::Key_Control)}, otByAmount},
        {"Ctrl held with its repeats is one tap",
         {P(Qt::Key_Control, Ctrl), P(Qt::Key_Control, Ctrl, true), P(Qt::Key_Control, Ctrl, true), R(Qt::Key_Control)}, otByAmount},
        {"Ctrl+F5", {P(Qt::Key_Control, Ctrl), P(Qt::Key_F5, Ctrl), R(Qt::Key_F5, Ctrl), R(Qt::Key_Control)}, otByVolume},
        {"Ctrl+F5 and the held Ctrl repeating",
         {P(Qt::Key_Control, Ctrl), P(Qt::Key_F5, Ctrl), R(Qt::Key_F5, Ctrl), P(Qt::Key_Control, Ctrl, true),
          P(Qt::Key_Control, Ctrl, true), R(Qt::Key_Control)},
         otByVolume},
        {"Shift tapped", {P(Qt::Key_Shift, Qt::ShiftModifier), R(Qt::Key_Shift)}, otFullTank},
        {"a comma typed with Shift in the order edit",
         {PE(Qt::Key_Shift, Qt::ShiftModifier), PE(Qt::Key_Comma, Qt::ShiftModifier), RE(Qt::Key_Comma, Qt::ShiftModifier),
          RE(Qt::Key_Shift, {})},
         otByVolume},
        {"a Ctrl release without its press", {R(Qt::Key_Control)}, otByVolume},
    };
    TPump* one = Pump(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cancels the entry of the previous case, so that the next one begins a new order.
        Quiet();
        one->CursorToHoseNum(1);
        ASSERT_EQ(one->State(), TPump::psEntering);
        // Makes sure the type chosen in the previous case, such as otFullTank, was not carried
        // over.
        ASSERT_EQ(one->Order().OrderType, otByVolume);
        for (const Ev& e : c.events) {
            QObject* target = e.toEdit ? static_cast<QObject*>(one->OrderEdit()) : frame.get();
            // Press also names the target to the host, so the panel's KeyDown sees the key before
            // the widget does; a release goes straight to the target.
            if (e.press) Press(e.key, e.mods, target, e.repeat);
            else Release(e.key, e.mods, target);
        }
        EXPECT_EQ(one->Order().OrderType, c.type);
        // Neither a tap nor a combination may end the entry itself.
        EXPECT_EQ(one->State(), TPump::psEntering);
    }
}

// Starts every test with an order of 10 litres on dispenser 1, sent to the driver but not pouring.
// Dispenser 7 is removed, which leaves a gap in the numbers: fifteen dispensers, the greatest
// numbered 16.
class PanelTransfer : public PanelStation {
protected:
    void SetUp() override
    {
        PanelStation::SetUp();
        AddDispensers(16);
        // Marked before MakeFrame, so the panel never binds it.
        Exec(R"(UPDATE "dcPumps" SET "Deleted" = 1 WHERE "Num" = 7)");
        ASSERT_TRUE(MakeFrame());
        OrderOn(1, "10");
        // OrderOn uses fatal checks that end only OrderOn itself, so the state it should leave is
        // checked again here and through the order id.
        ASSERT_EQ(CurrentNum(), 1);
        orderID = Pump(1)->OrderID();
        ASSERT_GT(orderID, 0);
    }

    // The transfer dialog answered by typing Typed and Enter (or Esc); During runs while it is open.
    void Answer(const QString& Typed, std::function<void()> During = nullptr)
    {
        // The handler runs later, when the dialog opens inside Tap, so Typed and During are
        // captured by copy; references to them would no longer be valid by then.
        responder->modal([=, this](QWidget* w) {
            auto* dlg = qobject_cast<QDialog*>(w);
            EXPECT_TRUE(dlg);
            // The handler returns a value, which rules out the ASSERT macros; a plain return stops
            // it before the null pointer is used.
            if (!dlg) return 0;
            auto* edit = dlg->findChild<QSpinBox*>(QStringLiteral("TargetEdit"));
            EXPECT_TRUE(edit);
            if (!edit) return 0;
            // Kept in the fixture because the dialog is gone by the time the test can check it.
            maximum = edit->maximum();
            // Runs after the dialog has opened and before a number is typed, the moment at which a
            // source can change unnoticed by the operator.
            if (During) During();
            if (Typed.isEmpty()) {
                QTest::keyClick(edit, Qt::Key_Escape);
            } else {
                QTest::keyClicks(edit, Typed);
                // Read before Enter closes the dialog: it is the number the box accepted, which
                // may differ from what was typed.
                shown = edit->value();
                QTest::keyClick(edit, Qt::Key_Return);
            }
            EXPECT_FALSE(dlg->isVisible());
            // The result the keys gave the dialog is handed on, so the transfer sees the
            // operator's real choice.
            return dlg->result();
        });
    }

    int orderID = 0;
    int maximum = 0;
    int shown = 0;
};

TEST_F(PanelTransfer, RefusalsLeaveBothDispensersAsTheyWere)
{
    // A null box means that no message is expected after the dialog.
    struct Case { const char* name; const char* typed; const char* box; lovir::MsgButton answer; };
    const Case cases[] = {
        {"its own number", "1", "Перевод заказа невозможен!\rКолонка - источник <1>\rи колонка - приемник <1> совпадают.", lovir::Ok},
        {"a number with no dispenser", "7", "Перевод заказа невозможен!\rНет заданой колонки - приемника <7>", lovir::Ok},
        {"the dialog cancelled", "", nullptr, lovir::Ok},
        {"the question declined", "2", "Выполнить перевод заказа\rс колонки <1>\rна колонку <2>?", lovir::Cancel},
        {"a target that is not idle", "3", "Колонка - приемник <3> в активном состоянии.", lovir::Ok},
    };
    // Only the row that names 3 meets this state. That row queues the refusal and no reply to the
    // question, since a busy target is turned down without asking.
    Pump(3)->SetBusy(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answer(QString::fromLatin1(c.typed));
        // The dialog and the box are prepared together because one Tap runs through both before it
        // returns.
        if (c.box) responder->answer(QString::fromUtf8(c.box), c.answer);
        Tap(Qt::Key_Tab);
        // An answer left over would mean that the expected message never came, and it could be
        // taken by the next row.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Pump(1)->State(), TPump::psActive);
        EXPECT_EQ(Pump(1)->OrderID(), orderID);
        EXPECT_EQ(Pump(2)->State(), TPump::psIdle);
        EXPECT_EQ(CurrentNum(), 1);
    }
    // Sixteen against fifteen live dispensers: with the count as the limit, dispenser 16 could not
    // be chosen.
    EXPECT_EQ(maximum, 16) << "the greatest dispenser number, not the count of dispensers";

    // A source with nothing to move: refused before the dialog.
    frame->CursorToPumpName(5);
    // No dialog handler is prepared here, since dispenser 5 is idle and the refusal has to come
    // first.
    responder->answer(QStringLiteral("Перевод заказа с колонки <5> невозможен.\rКолонка в не подходящем состоянии."), lovir::Ok);
    Tap(Qt::Key_Tab);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(CurrentNum(), 5);
    frame->CursorToPumpName(1);
    // The 1 is accepted, then the 7 is rejected because 17 is above the maximum of 16. The target
    // is therefore 1, the source itself, and the message about equal numbers follows.
    Answer(QStringLiteral("17"));
    // A fragment is enough to match the message.
    responder->answer(QStringLiteral("совпадают"), lovir::Ok);
    Tap(Qt::Key_Tab);
    EXPECT_EQ(shown, 1) << "a number above the greatest is not taken";
}

TEST_F(PanelTransfer, AConfirmedTransferMovesTheOrderAndTheCursor)
{
    Answer(QStringLiteral("2"));
    // Two steps are answered in turn: the dialog with the number, then the question with Ok.
    responder->answer(QStringLiteral("Выполнить перевод заказа"), lovir::Ok);
    Tap(Qt::Key_Tab);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Pump(1)->State(), TPump::psIdle);
    EXPECT_EQ(Pump(2)->State(), TPump::psActive);
    // The same id shows that the order was moved and not cancelled and entered again.
    EXPECT_EQ(Pump(2)->OrderID(), orderID);
    EXPECT_EQ(CurrentNum(), 2);
    // The target pours and registers into the same row.
    Pump(2)->DirectStart();
    Pour(Pump(2));
    EXPECT_EQ(Pump(2)->State(), TPump::psIdle);
    // The row has to name the hose that really poured, the first one of dispenser 2, and not the
    // hose the order was entered on.
    EXPECT_EQ(Scalar(R"(SELECT "HoseID" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", orderID}}).toInt(),
              Pump(2)->Hose(0)->HoseID);
    EXPECT_EQ(Money(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", orderID}}), Currency::fromInt(10));
    // One row for the whole shift: registering on the target must update the order and not add
    // another.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "flOrders" WHERE "SessionID" = :s)", {{"s", CurrentSessionID}}).toInt(), 1);
}

// The source began pouring while the operator was asked: its order stays where it pours.
TEST_F(PanelTransfer, ASourceThatBeganPouringMeanwhileKeepsItsOrder)
{
    TPump* one = Pump(1);
    // The callback may capture by reference, because it runs inside the Tap below, while these
    // locals still exist.
    Answer(QStringLiteral("2"), [&] {
        one->DirectStart();
        // Three ticks of the emulator start the flow without finishing the 10 litres, so the
        // dispenser is still active afterwards.
        for (int i = 0; i < 3; ++i) lovir::FireTimer(Emul(one)->Timer());
    });
    responder->answer(QStringLiteral("Выполнить перевод заказа"), lovir::Ok);
    // The source is checked again after the operator confirms. It passed the check before the
    // dialog, so relying on that one alone would move an order that is already pouring.
    responder->answer(QStringLiteral("Перевод заказа с колонки <1> невозможен.\rКолонка в не подходящем состоянии."), lovir::Ok);
    Tap(Qt::Key_Tab);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(one->State(), TPump::psActive);
    EXPECT_EQ(one->OrderID(), orderID);
    // Proves that the callback really started the pour; otherwise the refusal would have been
    // tested on an order at rest.
    EXPECT_LT(one->ResidueVolume(), Currency::fromInt(10)) << "it pours";
    EXPECT_EQ(Pump(2)->State(), TPump::psIdle);
    EXPECT_EQ(CurrentNum(), 1);
    // Pours the remainder, to show that the refused transfer did not disturb the order: it ends
    // with the full 10 litres in its own row.
    Pour(one);
    EXPECT_EQ(one->State(), TPump::psIdle);
    EXPECT_EQ(Money(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", orderID}}), Currency::fromInt(10));
}
