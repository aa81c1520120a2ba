// The payment-mode branch of the settings window driven by clicks: instances added, renamed,
// given an external code and deleted with "PaymentModes.xml" following the tree at every step,
// the order and colour dialog, the mismatch payment mode's name, and the operator's rights.
#include "PMPagesFixture.h"

#include "core/GUIDInfo.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "platform/ui/ColorRef.h"

#include <QSet>
#include <algorithm>

using lovir::Ok;
using namespace PMSetting;

TEST(PMOrderColours, BrightnessPicksTheNameColour)
{
    // The references keep red in the low byte and blue in the high one, the reverse of the usual
    // RGB notation: 0x00FFFF is red plus green, 0xFF0000 is pure blue.
    const struct { int ref, brightness; bool black; } cases[] = {
        {0x00FFFF, 227, true},    // yellow
        {0xFF0000, 28, false},    // blue
        {0xFFFFFF, 255, true},
        {0x000000, 0, false},
        {0x7F7F7F, 127, true},
        {0x7E7E7E, 126, false},
        {0x000005, 2, false},     // 1.5: halves to even
        {0x00000F, 4, false},     // 4.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(ColorBrightness(c.ref), c.brightness);
        EXPECT_EQ(NameColorOn(c.ref), c.black ? QColor(Qt::black) : QColor(Qt::white));
    }
}

// One long scenario on one database: each block starts from the instances the block before it
// left, so the indices and the journal counts depend on the order of the steps.
TEST_F(PMPages, AddRenameCodeAndDeleteKeepTheFileLikeTheTree)
{
    Open();
    EXPECT_EQ(root->childCount(), 0);
    // Opening the window writes nothing; the file appears with the first instance.
    EXPECT_FALSE(dir->exists(QStringLiteral("PaymentModes.xml")));

    // Every kind of the program is offered, by its table's order.
    Click(main->MainPage(), "AddDeviceButton");
    QStringList kinds;
    auto* tree = W<QTreeWidget>(main->AddPage, "TreeView");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) kinds << tree->topLevelItem(i)->text(0);
    EXPECT_EQ(kinds, (QStringList{"Тех. прокачка", "Без скидки", "Талоны", "Многопороговая скидка", "Ведомость/Карты",
                                  "Простая скидка"}));
    tree->setCurrentItem(tree->topLevelItem(0));
    // The description follows the selection alone, before any button is clicked.
    EXPECT_EQ(W<QLabel>(main->AddPage, "lbDescription")->text(), QStringLiteral("Тех. прокачка"));
    Click(main->AddPage, "BitBtn1");
    EXPECT_EQ(Shown(), main->MainPage());
    // "Создать" with no kind chosen.
    Click(main->MainPage(), "AddDeviceButton");
    // The answer is queued ahead of the click, because the message box opens and closes inside it.
    responder->answer(QStringLiteral("Вы не выбрали вид оплаты ..."), Ok);
    Click(main->AddPage, "AddButton");
    // The refusal keeps the add page on top, so "BitBtn1" has to bring the main page back before
    // Add, which starts from a button there.
    EXPECT_EQ(Shown(), main->AddPage);
    Click(main->AddPage, "BitBtn1");

    // PaymentNameBox answers a null name with 0, as a cancelled box does; the instance is created
    // all the same.
    Add(QStringLiteral("Тех. прокачка"), QString());   // name cancelled: the kind's name
    EXPECT_EQ(Shown(), main->MainPage());
    ExpectFileLikeTree({"Тех. прокачка"});
    Add(QStringLiteral("Без скидки"), QStringLiteral("Наличные"));
    ExpectFileLikeTree({"Тех. прокачка", "Наличные"});
    Add(QStringLiteral("Без скидки"), QStringLiteral("Карты"));
    ExpectFileLikeTree({"Тех. прокачка", "Наличные", "Карты"});
    // Five entries for three instances: the entry belongs to "AddDeviceButton" opening the page,
    // which was clicked twice above and once in each of the three Add calls.
    EXPECT_EQ(JournalCount(15, QStringLiteral("Добавление вида оплаты.")), 5);
    EXPECT_EQ(EventCount(15, QStringLiteral("Добавление вида оплаты.")), 5);
    // Each has its row, and knows its key.
    for (int i = 0; i < 3; ++i) {
        auto m = PMManager->Instance(i);
        // Key 0 belongs to the mismatch payment mode, so a positive key shows that the instance
        // got a row of its own.
        EXPECT_GT(m->GetPaymentModeID(), 0);
        EXPECT_EQ(Scalar(R"(SELECT "Name" FROM "dcPaymentModes" WHERE "InstID" = :i)", {{"i", m->GetInstID()}}).toString(), m->GetName());
    }
    EXPECT_EQ(FileInstances().at(0).pmid, TechPumping::TechPumpingPMID);
    // A name longer than its column is cut to fit, so the instance has its row and comes back
    // at the next start.
    const QString longName = QString(60, QChar(0x0416));
    Add(QStringLiteral("Простая скидка"), longName);
    auto discount = PMManager->Instance(3);
    // Of the 60 characters typed the first 50 stay, and the instance itself carries the cut name.
    EXPECT_EQ(discount->GetName(), longName.left(50));
    EXPECT_GT(discount->GetPaymentModeID(), 0);
    auto restored = std::make_shared<TPMManager>();
    // False means success here, as it does for SaveInstance. The second manager starts empty, so
    // what it holds afterwards came from the file.
    ASSERT_FALSE(restored->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    EXPECT_EQ(restored->InstanceCount(), 4);
    restored->FreeAllInstances();
    // The fourth instance is removed again so that the rest of the scenario can count on indices 0
    // to 2. This visit to the delete page is the first of the two counted in the journal later.
    Click(main->MainPage(), "DeleteButton");
    W<QListWidget>(main->DeletePage, "ListBox")->setCurrentRow(3);
    Click(main->DeletePage, "DeleteButton");
    ExpectFileLikeTree({"Тех. прокачка", "Наличные", "Карты"});
    // The queue number was not set by anyone: 1 is the kind's default, and it is written out like
    // a chosen one.
    EXPECT_EQ(FileInstances().at(0).local, QStringLiteral("<Local><Queue>1</Queue></Local>"));

    // The page of an instance hosts the instance's own frame; a new name and a code of 12
    // characters, of which 10 are kept.
    Choose(Page(QStringLiteral("Наличные")));
    auto* box = Container();
    ASSERT_NE(box, nullptr);
    auto cash = PMManager->Instance(1);
    // The instance is a widget itself, and the page shows that very object: the pointer found
    // under "Host" equals the manager's.
    EXPECT_EQ(W<QWidget>(box, "Host")->findChild<WODiscount::TfrContainer*>(), cash.get());
    EXPECT_EQ(W<QLineEdit>(box, "Edit1")->text(), QStringLiteral("Наличные"));
    EXPECT_EQ(W<QLineEdit>(box, "Edit2")->text(), QString());
    W<QLineEdit>(box, "Edit1")->setText(QStringLiteral("Наличные руб."));
    W<QLineEdit>(box, "Edit2")->setText(QStringLiteral("123456789012"));
    Click(box, "ChangeButton");
    // "ChangeButton" writes the code to the table at once, without waiting for the page to be
    // left; the last two of the twelve characters are gone.
    EXPECT_EQ(Scalar(R"(SELECT "ExtCode" FROM "dcPaymentModes" WHERE "PaymentModeID" = :p)", {{"p", cash->GetPaymentModeID()}}).toString(),
              QStringLiteral("1234567890"));
    EXPECT_EQ(TreeNames(), (QStringList{"Тех. прокачка", "Наличные руб.", "Карты"}));
    // The entry is renamed in place and stays the current one, so the page remains open on the
    // same instance.
    EXPECT_EQ(form->TreeView->currentItem()->text(0), QStringLiteral("Наличные руб."));
    // Leaving the page takes the frame back and saves.
    Choose(root);
    EXPECT_EQ(cash->GetName(), QStringLiteral("Наличные руб."));
    // The frame must have no parent once the page is left: a Qt parent deletes its children, while
    // this object is held by shared pointers.
    EXPECT_EQ(dynamic_cast<QWidget*>(cash.get())->parentWidget(), nullptr);
    ExpectFileLikeTree({"Тех. прокачка", "Наличные руб.", "Карты"});
    Choose(Page(QStringLiteral("Наличные руб.")));
    // The box is filled from the stored code, so it shows the ten characters kept and not the
    // twelve typed.
    EXPECT_EQ(W<QLineEdit>(Container(), "Edit2")->text(), QStringLiteral("1234567890"));
    Choose(Page(QStringLiteral("Тех. прокачка")));
    // Going straight from one instance's page to another's swaps the frames under "Host".
    EXPECT_EQ(W<QWidget>(Container(), "Host")->findChild<TechPumping::TfrTB*>(), PMManager->Instance(0).get());
    Choose(root);

    // Delete: nothing chosen, then "Карты"; its row stays for past orders, without an instance.
    const QString cards = PMManager->Instance(2)->GetInstID();
    const int cardsID = PMManager->Instance(2)->GetPaymentModeID();
    Click(main->MainPage(), "DeleteButton");
    ASSERT_EQ(Shown(), main->DeletePage);
    auto* list = W<QListWidget>(main->DeletePage, "ListBox");
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    EXPECT_EQ(lines, (QStringList{"Тех. прокачка", "Наличные руб.", "Карты"}));
    responder->answer(QStringLiteral("Вы не выбрали вид оплаты ..."), Ok);
    Click(main->DeletePage, "DeleteButton");
    // The rows run in the manager's order, so row 2 is the instance whose ID and key were noted.
    list->setCurrentRow(2);
    Click(main->DeletePage, "DeleteButton");
    EXPECT_EQ(Shown(), main->MainPage());
    ExpectFileLikeTree({"Тех. прокачка", "Наличные руб."});
    // The row is looked up by its key because its "InstID" is emptied by the deletion.
    EXPECT_TRUE(Scalar(R"(SELECT "InstID" FROM "dcPaymentModes" WHERE "PaymentModeID" = :p)", {{"p", cardsID}}).isNull());
    EXPECT_FALSE(PMManager->FindInstance(cards));
    // Counted per opening of the delete page, not per deletion: one visit for the long name and
    // one for "Карты", although the page's own button was clicked three times.
    EXPECT_EQ(JournalCount(15, QStringLiteral("Удаление вида оплаты.")), 2);

    // The instance whose page was shown last goes as well; then nothing is left to delete.
    Choose(Page(QStringLiteral("Тех. прокачка")));
    Choose(root);
    // Row 0 both times: once "Тех. прокачка" is gone, "Наличные руб." moves up into its place.
    for (int i = 0; i < 2; ++i) {
        Click(main->MainPage(), "DeleteButton");
        list->setCurrentRow(0);
        Click(main->DeletePage, "DeleteButton");
    }
    ExpectFileLikeTree({});
    // The delete page opens even with no instances; the message comes from the page's own button.
    Click(main->MainPage(), "DeleteButton");
    responder->answer(QStringLiteral("Вид оплаты отсутствует ..."), Ok);
    Click(main->DeletePage, "DeleteButton");
    Click(main->DeletePage, "BitBtn1");
    EXPECT_EQ(Shown(), main->MainPage());
    // An answer left in the queue would mean that an expected box did not appear.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Four instances with queue numbers 2, 0, 3, 1; colours chosen in the dialog are kept at once,
// the order only on OK.
TEST_F(PMPages, OrderAndColour)
{
    const QStringList names = {"Первый", "Второй", "Третий", "Четвертый"};
    const int queues[] = {2, 0, 3, 1};
    // The queue is set after creation, so the save has to come after this loop. Sorted by queue
    // the names read "Второй" (0), "Четвертый" (1), "Первый" (2), "Третий" (3), which is how the
    // dialog lists them.
    for (int i = 0; i < 4; ++i) PMManager->CreateNewInstance(PlainSaleID, names[i], QString(), QString())->SetQueue(queues[i]);
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    PMManager->ReInitInstace();
    Open();
    auto queueOf = [](int i) { return PMManager->Instance(i)->GetQueue(); };
    // Read from the table, so that the checks below see what was stored and not what the dialog
    // shows.
    auto colourOf = [this](int i) {
        return Scalar(R"(SELECT "Color" FROM "dcPaymentModes" WHERE "PaymentModeID" = :p)", {{"p", PMManager->Instance(i)->GetPaymentModeID()}}).toInt();
    };
    auto lines = [](TfPMOrder* d) {
        QStringList out;
        auto* lb = W<QListWidget>(d, "LB");
        for (int i = 0; i < lb->count(); ++i) out << lb->item(i)->text();
        return out;
    };

    // Moves and colours, then Cancel.
    responder->modal([&](QWidget* w) {
        // This body runs while the dialog is open, inside the click on "OrderButton" further down.
        auto* d = qobject_cast<TfPMOrder*>(w);
        EXPECT_NE(d, nullptr);
        // EXPECT_NE does not stop the handler, so a wrong window has to be turned away before d is
        // used.
        if (!d) return 0;
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Очередность видов оплаты"));
        EXPECT_EQ(lines(d), (QStringList{"Второй", "Четвертый", "Первый", "Третий"}));
        auto* lb = W<QListWidget>(d, "LB");
        // No line is current when the dialog opens, so both buttons answer with a message.
        responder->answer(QStringLiteral("Вы не выбрали элемент для перемещения!"), Ok);
        Click(d, "btnUp");
        responder->answer(QStringLiteral("Вы не выбрали элемент для изменения цвета!"), Ok);
        Click(d, "btnColor");
        lb->setCurrentRow(0);
        Click(d, "btnUp");                     // at the top: nothing
        lb->setCurrentRow(3);
        Click(d, "btnDown");                   // at the bottom: nothing
        // "Третий" changes places with "Первый" above it. The selection goes along with the moved
        // line, so repeated clicks carry the same line further, as the last dialog of this test
        // relies on.
        Click(d, "btnUp");
        EXPECT_EQ(lines(d), (QStringList{"Второй", "Четвертый", "Третий", "Первый"}));
        EXPECT_EQ(lb->currentItem()->text(), QStringLiteral("Третий"));
        EXPECT_TRUE(lb->currentItem()->isSelected());
        // Yellow for "Первый", blue for "Второй"; a cancelled colour dialog changes nothing.
        lb->setCurrentRow(3);
        responder->color([](const QColor&) { return QColor(255, 255, 0); });
        Click(d, "btnColor");
        lb->setCurrentRow(0);
        responder->color([](const QColor&) { return QColor(0, 0, 255); });
        Click(d, "btnColor");
        lb->setCurrentRow(1);
        // An invalid QColor is what Qt's colour dialog returns when it is cancelled.
        responder->color([](const QColor&) { return QColor(); });
        Click(d, "btnColor");
        // The lines as painted: each in its colour, the name in black or white.
        QCoreApplication::processEvents();
        // The viewport is grabbed rather than the whole list, because visualItemRect gives
        // viewport coordinates and the pixels are read at them.
        const QImage image = lb->viewport()->grab().toImage();
        auto lineColours = [&](int row) {
            const QRect r = lb->visualItemRect(lb->item(row));
            EXPECT_EQ(r.height(), 20);
            QSet<QRgb> seen;
            // The margins keep the edges of the line out of the sample; the mask drops the alpha
            // byte so that colours compare as plain RGB.
            for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
                for (int x = r.left() + 2; x < r.right() - 2; ++x) seen.insert(image.pixel(x, y) & 0xFFFFFF);
            return seen;
        };
        const QSet<QRgb> yellow = lineColours(3), blue = lineColours(0);
        auto any = [](const QSet<QRgb>& set, auto pred) { return std::any_of(set.begin(), set.end(), pred); };
        // Font smoothing blends letters into the background, so near-black and near-white are
        // accepted. All three channels must pass: the yellow fill has full red but no blue, the
        // blue fill full blue but no red, so neither fill counts as dark or light by itself.
        auto dark = [](QRgb p) { return qRed(p) < 0x50 && qGreen(p) < 0x50 && qBlue(p) < 0x50; };
        auto light = [](QRgb p) { return qRed(p) > 0xB0 && qGreen(p) > 0xB0 && qBlue(p) > 0xB0; };
        EXPECT_TRUE(yellow.contains(0xFFFF00));
        EXPECT_TRUE(any(yellow, dark)) << "black name on yellow";
        EXPECT_FALSE(any(yellow, light));
        EXPECT_TRUE(blue.contains(0x0000FF));
        EXPECT_TRUE(any(blue, light)) << "white name on blue";
        EXPECT_FALSE(any(blue, dark));
        Click(d, "btnCancel");
        return d->result();
    });
    Click(main->MainPage(), "OrderButton");
    // QColor(255, 255, 0) is stored as 0x00FFFF, red in the low byte. Both colours outlive Cancel.
    EXPECT_EQ(colourOf(0), 0x00FFFF);
    EXPECT_EQ(colourOf(1), 0xFF0000);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queueOf(i), queues[i]) << "Cancel keeps the order";

    // OK without moves numbers the lines 0..3 as shown: the same ranks.
    responder->modal([&](QWidget* w) {
        auto* d = qobject_cast<TfPMOrder*>(w);
        // The move cancelled before has left no trace: the dialog starts from the saved ranks.
        EXPECT_EQ(lines(d), (QStringList{"Второй", "Четвертый", "Первый", "Третий"}));
        Click(d, "btnOK");
        return d->result();
    });
    Click(main->MainPage(), "OrderButton");
    // This holds because the starting queues were already 0 to 3 without gaps or repeats.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(queueOf(i), queues[i]);

    // "Третий" up twice, OK: the new order is numbered and saved.
    responder->modal([&](QWidget* w) {
        auto* d = qobject_cast<TfPMOrder*>(w);
        W<QListWidget>(d, "LB")->setCurrentRow(3);
        Click(d, "btnUp");
        Click(d, "btnUp");
        EXPECT_EQ(lines(d), (QStringList{"Второй", "Третий", "Четвертый", "Первый"}));
        Click(d, "btnOK");
        return d->result();
    });
    Click(main->MainPage(), "OrderButton");
    // Each instance takes the number of its line: "Первый", index 0, stands on the last line and
    // gets 3.
    EXPECT_EQ(queueOf(0), 3);
    EXPECT_EQ(queueOf(1), 0);
    EXPECT_EQ(queueOf(2), 1);
    EXPECT_EQ(queueOf(3), 2);
    QStringList locals;
    for (const auto& f : FileInstances()) locals << f.local;
    EXPECT_TRUE(locals.at(0).contains(QStringLiteral("<Queue>3</Queue>"))) << locals.at(0).toStdString();
    EXPECT_TRUE(locals.at(2).contains(QStringLiteral("<Queue>1</Queue>"))) << locals.at(2).toStdString();
    // The queue is a value of the instance and not its place: tree, manager and file stay in the
    // order of creation.
    ExpectFileLikeTree(names);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// This name is kept in the row with key 0, outside the instances and their file, and is edited on
// the main page itself.
TEST_F(PMPages, MismatchPaymentModeNameIsSaved)
{
    Open();
    auto* edit = W<QLineEdit>(main->MainPage(), "DBEdit1");
    auto* save = W<QPushButton>(main->MainPage(), "Button1");
    EXPECT_EQ(edit->text(), QStringLiteral("Регистрация рассогласования счетчиков"));
    EXPECT_FALSE(save->isEnabled());
    edit->setFocus();
    // The cursor goes behind the existing text without selecting it, so the keys typed next append
    // to the name.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral(" 2"));
    EXPECT_TRUE(save->isEnabled());
    Click(main->MainPage(), "Button1");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(Scalar(R"(SELECT "Name" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)").toString(),
              QStringLiteral("Регистрация рассогласования счетчиков 2"));
    // The page read again shows what the database holds.
    form.reset();
    // The window is closed before the row changes, and its widgets are gone with it; that is why
    // the edit is looked up again after Open.
    Exec(R"(UPDATE "dcPaymentModes" SET "Name" = 'Рассогласование' WHERE "PaymentModeID" = 0)");
    Open();
    EXPECT_EQ(W<QLineEdit>(main->MainPage(), "DBEdit1")->text(), QStringLiteral("Рассогласование"));
}

// A user with the read right only sees the pages with everything that changes data disabled;
// a write right taken away after the page was shown is met by the no-rights box.
TEST_F(PMPages, ReadOnlyUserAndARightTakenAway)
{
    PMManager->CreateNewInstance(PlainSaleID, QStringLiteral("Наличные"), QString(), QString());
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    PMManager->ReInitInstace();
    const int user = AddUser(QStringLiteral("kassir"));
    // The last two arguments are the read right and the write right.
    SetLaw(user, PMSettingPluginID, true, false);
    // The user is switched before Open, since the pages take their enabled state from the rights
    // when they are shown.
    CurrentUserID = user;
    Open();
    for (const char* name : {"AddDeviceButton", "DeleteButton", "OrderButton", "DBEdit1", "Button1"})
        EXPECT_FALSE(W<QWidget>(main->MainPage(), name)->isEnabled()) << name;
    Choose(Page(QStringLiteral("Наличные")));
    EXPECT_FALSE(Container()->isEnabled());
    EXPECT_NE(W<QWidget>(Container(), "Host")->findChild<WODiscount::TfrContainer*>(), nullptr) << "still shown";

    SetLaw(user, PMSettingPluginID, true, true);
    // The new right shows when a page is chosen again.
    Choose(root);
    // "Button1" is left out here: it stays disabled until the name is edited, even with the right.
    for (const char* name : {"AddDeviceButton", "DeleteButton", "OrderButton", "DBEdit1"})
        EXPECT_TRUE(W<QWidget>(main->MainPage(), name)->isEnabled()) << name;
    Choose(Page(QStringLiteral("Наличные")));
    EXPECT_TRUE(Container()->isEnabled());
    Choose(root);

    // The page on screen keeps its enabled buttons, so the click gets through and the right is
    // asked for again at that moment.
    SetLaw(user, PMSettingPluginID, true, false);
    responder->answer(QStringLiteral("Нет прав на выполнение операции."), Ok);
    Click(main->MainPage(), "AddDeviceButton");
    EXPECT_EQ(Shown(), main->MainPage()) << "nothing to add without the right";
    responder->answer(QStringLiteral("Нет прав на выполнение операции."), Ok);
    Click(main->MainPage(), "DeleteButton");
    EXPECT_EQ(Shown(), main->MainPage());
    // A refused action is entered under category 97, where an allowed one goes under 15.
    EXPECT_EQ(JournalCount(97, QStringLiteral("Добавление вида оплаты.")), 1);
    EXPECT_EQ(JournalCount(97, QStringLiteral("Удаление вида оплаты.")), 1);
    EXPECT_EQ(EventCount(97, QStringLiteral("Добавление вида оплаты.")), 1);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    ExpectFileLikeTree({"Наличные"});
}

// A kind the program lacks is not offered; a kind whose factory makes nothing is reported and
// nothing is saved.
TEST_F(PMPages, OnlyKindsBuiltAreOfferedAndAFailedCreationSavesNothing)
{
    // The table of kinds is shared by the whole program. A destructor puts both kinds back even
    // when an ASSERT leaves the test early, so later tests find them.
    struct Restore {
        ~Restore()
        {
            TechPumping::RegisterTechPumpingKind();
            Coupon::RegisterCouponKind();
        }
    } restore;
    // An empty factory takes the kind off the add page.
    RegisterPaymentKind(PMIndexByID(Coupon::CouponPMID), {}, {});
    // This kind keeps its description and so is still offered, but its factory returns a null
    // pointer.
    RegisterPaymentKind(0, [](std::shared_ptr<IPublicPMManager>) { return std::shared_ptr<IPaymentMode>(); },
                        TechPumping::TechPumpingInfo);
    const int rows = Scalar(R"(SELECT COUNT(*) FROM "dcPaymentModes")").toInt();
    Open();
    Click(main->MainPage(), "AddDeviceButton");
    auto* tree = W<QTreeWidget>(main->AddPage, "TreeView");
    EXPECT_TRUE(tree->findItems(QStringLiteral("Талоны"), Qt::MatchExactly).isEmpty());
    EXPECT_EQ(tree->topLevelItemCount(), 5);
    tree->setCurrentItem(tree->topLevelItem(0));
    // One click brings two boxes: the name is asked first, and the failure is reported after it.
    responder->modal(PaymentNameBox(QStringLiteral("Прокачка")));
    responder->answer(QStringLiteral("Вид оплаты \"Тех. прокачка\" не создан."), Ok);
    Click(main->AddPage, "AddButton");
    EXPECT_EQ(PMManager->InstanceCount(), 0);
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_FALSE(dir->exists(QStringLiteral("PaymentModes.xml")));
    // The count is compared with the one taken before the window opened, as the table has rows
    // that are not instances.
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcPaymentModes")").toInt(), rows);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
