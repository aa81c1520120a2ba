// The customer display through ITableau and its options, and its layout editor.
#include "DevicesTestUtil.h"

#include "devices/VirtualDisplay/VirtualCustomerDisplayEditor.h"
#include "devices/VirtualDisplay/VirtualCustomerDisplayUnit.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

// Fires a running timer as its time would.
inline void Fire(QTimer* t)
{
    // A stopped timer is left alone, so a loop may call this more often than the timer has work to
    // do. For a running one the event is delivered at once, with the timer's own id, and its
    // timeout handlers have finished when sendEvent returns. No test has to wait for real time.
    if (!t->isActive()) return;
    QTimerEvent e(t->timerId());
    QCoreApplication::sendEvent(t, &e);
}

// Seven keys parted by CR. The default layout shows five of them; EncashedAmount and OrderType are
// there to prove that a key without a visible place does no harm.
const QString Sample = QStringLiteral("Price=15.10\rAmount=562.48\rName=АИ-95\rQuantity=37.25\rPump=ТРК12\r"
                                      "EncashedAmount=999\rOrderType=До полного бака");

std::shared_ptr<TVirtualCustomerDisplayFrame> NewDisplay()
{
    auto d = std::make_shared<TVirtualCustomerDisplayFrame>(nullptr);
    d->SetDeviceName(QStringLiteral("Дисплей"));
    return d;
}

QString Shown(TVirtualCustomerDisplayFrame& d)
{
    // Both rows of 20 cells as one text of 40 characters, blanks included.
    return d.Panel()->RowText(1) + d.Panel()->RowText(2);
}

} // namespace

TEST(VirtualDisplay, SampleTextIsPlacedByTheDefaultLayout)
{
    auto d = NewDisplay();
    std::shared_ptr<ITableau> t = d;
    ASSERT_EQ(t->Display(Sample), 0);
    // The pump stands at column 1 and the name at column 16 with width 5, which leaves ten blanks
    // between the two.
    EXPECT_EQ(d->Panel()->RowText(1), QStringLiteral("ТРК12          АИ-95"));
    // Row 2 is filled without a gap: price in 5 cells, "x" in 1, quantity in 6, "=" in 1 and
    // amount in 7, 20 in all. The blanks after 37.25 and 562.48 are the unused ends of their
    // fields.
    EXPECT_EQ(d->Panel()->RowText(2), QStringLiteral("15.10x37.25 =562.48 "));
    // Keys are found whatever their case; an empty text blanks the display.
    ASSERT_EQ(t->Display(QStringLiteral("pRiCe=1\nNAME=X")), 0);
    EXPECT_EQ(d->Panel()->RowText(2).left(5), QStringLiteral("1    "));
    ASSERT_EQ(t->Display(QString()), 0);
    // An empty text also removes the fixed "x" and "=", which otherwise stay even when their
    // neighbours have no value.
    EXPECT_EQ(Shown(*d), QString(40, ' '));
}

// The cells take each text at once; the labels show the last one when the event loop runs.
TEST(VirtualDisplay, LabelsShowTheLastTextOnceTheEventLoopRuns)
{
    auto d = NewDisplay();
    // Joins the forty labels in order. An empty label counts as one blank, so the result can be
    // compared with the cells' text position by position.
    const auto labels = [&] {
        QString s;
        for (int i = 1; i <= 40; ++i) {
            const QString t = d->Panel()->findChild<QLabel*>(QStringLiteral("Label%1").arg(i))->text();
            s += t.isEmpty() ? QStringLiteral(" ") : t;
        }
        return s;
    };
    // This text is replaced before the event loop runs, so nothing of it may reach the labels.
    ASSERT_EQ(d->Display(Sample), 0);
    // A key named twice: the first line counts; lines may end in CR LF.
    ASSERT_EQ(d->Display(QStringLiteral("Price=1\r\nPrice=2\r\nAmount=3")), 0);
    // Price is 1, not 2. Name and pump are missing, so row 1 is blank, while the missing quantity
    // leaves six blanks between "x" and "=".
    EXPECT_EQ(Shown(*d), QString(20, ' ') + QStringLiteral("1    x      =3      "));
    QCoreApplication::processEvents();
    EXPECT_EQ(labels(), Shown(*d));
    ASSERT_EQ(d->Clean(), 0);
    // No event loop runs between Clean and this check: clearing has to reach the labels at once,
    // unlike Display.
    EXPECT_EQ(labels(), QString(40, ' '));
}

TEST(VirtualDisplay, AlignmentCases)
{
    // A centred text with an odd number of blanks gets the larger half in front: "ab" in 5 cells
    // has two before and one after. A text that is too long keeps its beginning for L and C but
    // its end for R, so "abcdef" in 4 becomes "cdef". An unknown or missing letter works as L, and
    // width 0 gives an empty text.
    const struct { const char* value; int width; const char* align; const char* out; } cases[] = {
        {"ab", 5, "L", "ab   "},  {"ab", 5, "", "ab   "},   {"ab", 5, "C", "  ab "}, {"ab", 5, "R", "   ab"},
        {"abcdef", 4, "L", "abcd"}, {"abcdef", 4, "C", "abcd"}, {"abcdef", 4, "R", "cdef"},
        {"ab", 3, "Q", "ab "},    {"", 2, "R", "  "},        {"ab", 0, "L", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVirtualCustomerDisplayFrame::AlignStr(QString::fromUtf8(c.value), c.width, QString::fromUtf8(c.align)),
                  QString::fromUtf8(c.out))
            << c.value << " " << c.width << " " << c.align;
}

TEST(VirtualDisplay, HiddenAndChangeRowsShowNothing)
{
    auto d = NewDisplay();
    auto& g = d->EditGrid();
    // The cash row shown at the row 1 dispenser's place; the change row never shows.
    g[6] = QStringList{"Наличные", "1", "1", "5", "Сист.", "L", "V", ""};
    // The row is marked V and has a free place of its own, so neither the visibility mark nor an
    // overlap accounts for the blank cells.
    g[7] = QStringList{"Сдача", "1", "7", "5", "Сист.", "L", "V", ""};
    ASSERT_EQ(d->Display(QStringLiteral("EncashedAmount=999\rСдача=5")), 0);
    EXPECT_EQ(d->Panel()->RowText(1), QStringLiteral("999                 "));
}

TEST(VirtualDisplay, StandbyRunsBothLinesByTheirTimers)
{
    auto d = NewDisplay();
    TVirtualCustomerDisplayCtrlFrm* p = d->Panel();
    EXPECT_TRUE(d->SuspendTimer()->isActive());
    // The default delay is 5 seconds; the interval is in milliseconds.
    EXPECT_EQ(d->SuspendTimer()->interval(), 5000);
    Fire(d->SuspendTimer());
    ASSERT_TRUE(d->Suspended());
    // Line 1 shifts in from the right, line 2 from the left, last character first.
    for (int i = 0; i < 3; ++i) {
        Fire(p->StepTimer(1));
        Fire(p->StepTimer(2));
    }
    // After three steps the first three characters of the text, two blanks and "Д", stand in the
    // last three cells.
    EXPECT_EQ(p->RowText(1), QString(17, ' ') + QStringLiteral("  Д"));
    // Here the end of the text enters first: ">", then "M>", then " M>" at the left edge.
    EXPECT_EQ(p->RowText(2), QStringLiteral(" M>") + QString(17, ' '));
    // A second Suspend changes nothing; the lines keep running.
    ASSERT_EQ(d->Suspend(), 0);
    EXPECT_TRUE(p->StepTimer(1)->isActive());
    // After the whole text the pause timer takes over and starts the next pass.
    for (int i = 0; i < 20; ++i) Fire(p->StepTimer(1));
    // With the three steps above, 23 were fired for a text of 20 characters. Fire ignores the
    // surplus once the step timer has stopped.
    EXPECT_FALSE(p->StepTimer(1)->isActive());
    EXPECT_TRUE(p->PauseTimer(1)->isActive());
    EXPECT_EQ(p->PauseTimer(1)->interval(), 5000);
    EXPECT_EQ(p->RowText(1), QStringLiteral("  Добро пожаловать  "));
    // The pause timer's only visible work is to start the step timer again.
    Fire(p->PauseTimer(1));
    EXPECT_TRUE(p->StepTimer(1)->isActive());
    // Display leaves stand-by.
    d->Display(Sample);
    EXPECT_FALSE(d->Suspended());
    // The step timer has to stop together with stand-by, or its next step would write the greeting
    // over the sale just shown.
    EXPECT_FALSE(p->StepTimer(1)->isActive());
}

// Stand-by that began before the panel was made runs on the panel made later.
TEST(VirtualDisplay, StandbyBegunBeforeThePanelRunsOnThePanelMadeLater)
{
    auto d = NewDisplay();
    // Panel has not been called yet, so stand-by begins with nothing to draw on.
    Fire(d->SuspendTimer());
    ASSERT_TRUE(d->Suspended());
    TVirtualCustomerDisplayCtrlFrm* p = d->Panel();
    for (int i = 0; i < 3; ++i) {
        Fire(p->StepTimer(1));
        Fire(p->StepTimer(2));
    }
    // The same cells as when the panel came first: the run starts from its first character on the
    // new panel, with no step counted before.
    EXPECT_EQ(p->RowText(1), QString(17, ' ') + QStringLiteral("  Д"));
    EXPECT_EQ(p->RowText(2), QStringLiteral(" M>") + QString(17, ' '));
}

TEST(VirtualDisplay, NoEffectPadsAShortTextAndLineOffStaysBlank)
{
    auto d = NewDisplay();
    // Effect 3 switches the line off; effect 2 puts the whole text up without moving it.
    d->Line(1).Effect = 3;
    d->Line(2).Effect = 2;
    d->Suspend();
    // Fire does nothing for a stopped timer, so the check holds whether or not these effects use
    // one.
    Fire(d->Panel()->StepTimer(1));
    Fire(d->Panel()->StepTimer(2));
    EXPECT_EQ(d->Panel()->RowText(1), QString(20, ' '));
    // The text has 13 characters, and seven blanks fill the row to 20.
    EXPECT_EQ(d->Panel()->RowText(2), QStringLiteral("<W E L C O M>       "));
}

TEST(VirtualDisplay, StandbyDelayZeroNeverSuspends)
{
    auto d = NewDisplay();
    d->SetSuspendDelay(0);
    d->Display(Sample);
    // With a delay of 0 even a Display, which would otherwise begin the wait anew, must leave the
    // timer stopped.
    EXPECT_FALSE(d->SuspendTimer()->isActive());
}

TEST(VirtualDisplay, OptionsCopiedToAnotherInstance)
{
    auto a = NewDisplay();
    a->EditGrid()[2][2] = QStringLiteral("3");
    a->EditGrid()[2][7] = QStringLiteral("0012345600ABCDEF");
    // A blank, a comma and quotes inside a fixed text are the characters most likely to break a
    // text format; they must come back unchanged.
    a->EditGrid().append(QStringList{"Знак", "1", "10", "2", "ок ,\"x\"", "C", "V", ""});
    a->SetSuspendDelay(7);
    a->SetBrightness(40);
    a->Line(2) = TMarqueeLine{2, QStringLiteral("Привет, мир"), 10, 20};
    const QString text = a->Options();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Brightness=40\rSuspend=7\rMarqueeType1=0\rMarqueeType2=2\r")));
    // Two of the texts set above contain blanks, so this holds only because texts are written
    // encoded and not as they stand.
    EXPECT_FALSE(text.contains(QLatin1Char(' ')));
    // The count takes in row 0, the heading: 11 rows by default and the one appended.
    EXPECT_TRUE(text.contains(QStringLiteral("ParamCount=12\r")));

    auto b = NewDisplay();
    ASSERT_EQ(b->SetOptions(text), 0);
    EXPECT_EQ(b->Grid(), a->Grid());
    EXPECT_EQ(b->SuspendDelay(), 7);
    EXPECT_EQ(b->Brightness(), 40);
    EXPECT_EQ(b->Line(2).Text, QStringLiteral("Привет, мир"));
    EXPECT_EQ(b->Line(2).UnitWait, 10);
    // Writing the copy's options again gives the same text, which also covers the fields not
    // compared one by one.
    EXPECT_EQ(b->Options(), text);
}

TEST(VirtualDisplay, BadOptionsAreRefusedAndChangeNothing)
{
    auto d = NewDisplay();
    const QString good = d->Options();
    // Returns the good options with one value changed, from the key up to the next CR. The key has
    // to occur in the text, since the position found is used unchecked.
    auto with = [&good](const QString& key, const QString& value) {
        QString t = good;
        const int at = t.indexOf(key + QLatin1Char('='));
        const int end = t.indexOf(QLatin1Char('\r'), at);
        return t.replace(at, end - at, key + QLatin1Char('=') + value);
    };
    // All texts but the first differ from good options in a single value, so the refusal can be
    // put down to that value.
    const QString bad[] = {
        QStringLiteral("ParamCount=3"),                        // no brightness
        with(QStringLiteral("Brightness"), QStringLiteral("яркий")),
        with(QStringLiteral("ParamCount"), QStringLiteral("5")),   // would drop value rows
        with(QStringLiteral("MarqueeType1"), QStringLiteral("7")),
        with(QStringLiteral("RunStr1Text"), QStringLiteral("ZZ")),
        with(QStringLiteral("MarqueeUnitWait2"), QStringLiteral("0")),
    };
    // The good options were taken before this change. A bad text applied in part would bring the
    // old delay back and show up in the comparison with the state before.
    d->SetSuspendDelay(9);
    const QString before = d->Options();
    for (const QString& text : bad) {
        // A new responder with one prepared answer for each text: none pending afterwards means
        // that the refusal was reported to the operator.
        Responder r;
        r.answer(QStringLiteral("SetOptions"), Ok);
        EXPECT_EQ(d->SetOptions(text), -1) << text.left(60).toStdString();
        EXPECT_EQ(r.pendingAnswers(), 0);
        EXPECT_EQ(d->Options(), before);
    }
}

TEST(VirtualDisplay, NegativeOrTooWideRowsPlaceNothing)
{
    auto d = NewDisplay();
    auto& g = d->EditGrid();
    g[2][3] = QStringLiteral("-3");   // price: negative width
    g[3][2] = QStringLiteral("16");   // quantity: 16 + 6 runs past column 20
    EXPECT_FALSE(d->ValidValue(2));
    EXPECT_FALSE(d->ValidValue(3));
    ASSERT_EQ(d->Display(Sample), 0);
    // Price and quantity leave their cells blank, 5 and 6 of them, while the fixed texts and the
    // amount keep their places.
    EXPECT_EQ(d->Panel()->RowText(2), QStringLiteral("     x      =562.48 "));
    // A row with a word for a number is reported and skipped; the others still show.
    g[1][2] = QStringLiteral("abc");
    Responder r;
    r.answer(QStringLiteral("ValidValue"), Ok);
    ASSERT_EQ(d->Display(Sample), 0);
    EXPECT_EQ(d->Panel()->RowText(1), QStringLiteral("ТРК12               "));
}

// ---------------------------------------------------------------- the layout editor

class DisplayEditor : public ::testing::Test {
protected:
    // The editor comes from the device's Setup, so each test changes a live display and can read
    // the result back from its grid. Row r of the table on screen is row r + 1 of that grid, whose
    // row 0 is the heading; columns are numbered alike in both.
    void SetUp() override
    {
        d = NewDisplay();
        e = static_cast<TCustomerDisplayEditor*>(d->Setup());
        e->show();
    }
    // Selects the cells from..to, counted from 0, in one preview row. The old selection is cleared
    // first so that it cannot widen the new area.
    void SelectPreview(QTableWidget* row, int from, int to)
    {
        row->setFocus();
        row->clearSelection();
        row->setRangeSelected(QTableWidgetSelectionRange(0, from, 0, to), true);
    }
    std::shared_ptr<TVirtualCustomerDisplayFrame> d;
    // Borrowed from the display; the fixture never deletes it.
    TCustomerDisplayEditor* e = nullptr;
};

TEST_F(DisplayEditor, EnterOnThePreviewAssignsTheAreaAndRepaintsTheColours)
{
    e->sgParam->setCurrentCell(1, 0);   // "Цена"
    SelectPreview(e->sgRow2, 2, 6);     // columns 3..7
    QTest::keyClick(e->sgRow2, Qt::Key_Return);
    EXPECT_EQ(d->Grid().at(2).mid(1, 3), (QStringList{"2", "3", "5"}));
    const QString green = QStringLiteral("0000FF0000000000");
    // Where places overlap, the row later in the table gives the colour. The price now covers
    // cells 2 to 6 but is seen only in 2 to 4.
    for (int c = 2; c <= 4; ++c) EXPECT_EQ(d->CellColor(1, c), green) << c;
    EXPECT_EQ(d->CellColor(1, 5), d->Grid().at(9).at(7));   // "x" comes later in the table
    EXPECT_EQ(d->CellColor(1, 6), d->Grid().at(3).at(7));   // so does the quantity
}

TEST_F(DisplayEditor, MouseReleaseOnThePreviewAsksFirst)
{
    e->sgParam->setCurrentCell(0, 0);
    Responder r;
    // The same question is asked twice and the answers are used in order: the first click must
    // change nothing, the second must assign.
    r.answer(QStringLiteral("Назначить текущему полю"), Cancel).answer(QStringLiteral("Назначить текущему полю"), Ok);
    const QPoint cell = e->sgRow1->visualRect(e->sgRow1->model()->index(0, 3)).center();
    QTest::mouseClick(e->sgRow1->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(d->Grid().at(1).mid(1, 3), (QStringList{"1", "16", "5"}));
    QTest::mouseClick(e->sgRow1->viewport(), Qt::LeftButton, {}, cell);
    // A click on one cell is an area of width 1: cell 3 counted from 0 is column 4.
    EXPECT_EQ(d->Grid().at(1).mid(1, 3), (QStringList{"1", "4", "1"}));
    EXPECT_EQ(r.pendingAnswers(), 0);
}

TEST_F(DisplayEditor, ClicksToggleVisibilityAndCycleAlignment)
{
    EXPECT_EQ(d->CellColor(0, 15), d->Grid().at(1).at(7));
    // visualRect gives viewport coordinates, so the click goes to the viewport and not to the
    // table.
    const QPoint vis = e->sgParam->visualRect(e->sgParam->model()->index(0, 6)).center();
    QTest::mouseClick(e->sgParam->viewport(), Qt::LeftButton, {}, vis);
    EXPECT_EQ(d->Grid().at(1).at(6), QStringLiteral("H"));
    // The name's place is columns 16 to 20; hiding the row takes its colour from all five preview
    // cells.
    for (int c = 15; c < 20; ++c) EXPECT_TRUE(d->CellColor(0, c).isEmpty()) << c;
    const QPoint align = e->sgParam->visualRect(e->sgParam->model()->index(1, 5)).center();
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(e->sgParam->viewport(), Qt::LeftButton, {}, align);
        seen << d->Grid().at(2).at(5);
    }
    // The cycle starts from L, so three clicks bring it back there.
    EXPECT_EQ(seen, (QStringList{"C", "R", "L"}));
}

TEST_F(DisplayEditor, RowsAddDeleteAndDefaults)
{
    // Value rows cannot go.
    e->sgParam->setCurrentCell(4, 0);
    e->DeleteRow();
    EXPECT_EQ(d->Grid().size(), 11);
    // Deleting row 9 moves "=" up; it keeps the colour of its new place.
    const QString colour9 = d->Grid().at(9).at(7);
    // Table row 8 is grid row 9, the fixed text "x".
    e->sgParam->setCurrentCell(8, 0);
    e->DeleteRow();
    ASSERT_EQ(d->Grid().size(), 10);
    EXPECT_EQ(d->Grid().at(9).at(4), QStringLiteral("="));
    EXPECT_EQ(d->Grid().at(9).at(7), colour9);
    e->AddRow();
    EXPECT_EQ(d->Grid().size(), 11);
    // The new row becomes the current one: table row 9 is the last of the ten below the heading.
    EXPECT_EQ(e->sgParam->currentRow(), 9);
    e->Defaults();
    auto fresh = NewDisplay();
    EXPECT_EQ(d->Grid(), fresh->Grid());
}

TEST_F(DisplayEditor, DigitsOnlyInPlaceColumns)
{
    // The line column takes 2 but not 3, as the display has two lines. In the other two columns
    // letters are dropped and digits kept, so "x7" leaves "7".
    const struct { int col; const char* keys; const char* result; } cases[] = {
        {1, "3", ""}, {1, "2", "2"}, {2, "a", ""}, {2, "12", "12"}, {3, "x7", "7"},
    };
    for (const auto& c : cases) {
        e->sgParam->setCurrentCell(0, c.col);
        e->sgParam->editItem(e->sgParam->item(0, c.col));
        auto* editor = e->sgParam->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->clear();
        QTest::keyClicks(editor, QString::fromLatin1(c.keys));
        EXPECT_EQ(editor->text(), QString::fromLatin1(c.result)) << c.col << c.keys;
        QTest::keyClick(editor, Qt::Key_Escape);
        // The closed cell editor is only marked for deletion. Without this the next round's
        // findChild could return the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DisplayEditor, ColourMenuFillsAnEmptyCellAndCancelChangesNothing)
{
    d->EditGrid().append(QStringList(8, QString()));
    // The row was added behind the editor's back, so its table has to be reloaded before the row
    // can be selected.
    e->Refresh();
    e->sgParam->setCurrentCell(10, 7);
    UiResponder ui;
    // The second, invalid colour is what a cancelled colour dialog returns.
    QList<QColor> answers{QColor(0x12, 0x34, 0x56), QColor()};
    ui.color = [&answers](const QColor&) { return answers.takeFirst(); };
    SetUiResponder(ui);
    e->ChooseColor(false);
    // The chosen 12, 34, 56 is stored in reverse order as 563412 in the second half. The cell was
    // empty, so the other half is filled with FFFFFF.
    EXPECT_EQ(d->Grid().at(11).at(7), QStringLiteral("00FFFFFF00563412"));
    e->ChooseColor(true);
    EXPECT_EQ(d->Grid().at(11).at(7), QStringLiteral("00FFFFFF00563412"));
    // The responder refers to the local list of answers and must not outlive it.
    ClearUiResponder();
}

TEST_F(DisplayEditor, StandbyEditorsFollowTheEffect)
{
    // The arrays count from 0 and the display's lines from 1, so index 0 edits Line(1). An effect
    // without movement keeps the text editable but has no use for the step time.
    e->cbMarqueeType[0]->setCurrentIndex(2);
    EXPECT_TRUE(e->eLine[0]->isEnabled());
    EXPECT_FALSE(e->seMarqueeUnitWait[0]->isEnabled());
    e->cbMarqueeType[0]->setCurrentIndex(3);
    EXPECT_FALSE(e->eLine[0]->isEnabled());
    EXPECT_EQ(d->Line(1).Effect, 3);
    e->SpinEdit1->setValue(12);
    // The editor works in seconds and the running timer gets milliseconds at once, without a
    // separate save.
    EXPECT_EQ(d->SuspendTimer()->interval(), 12000);
}
