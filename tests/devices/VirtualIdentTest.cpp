// The card identifier: presenting, the callback protocol, locking, options and the hot key.
#include "DevicesTestUtil.h"

#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>
#include <gtest/gtest.h>
#include <optional>

using namespace lovir;
using namespace lovir::test;

namespace {

// Fires a running timer as its time would.
inline void FireIdent(QTimer* t)
{
    if (!t->isActive()) return;
    QTimerEvent e(t->timerId());
    QCoreApplication::sendEvent(t, &e);
}

std::shared_ptr<TVirtualIdentifierFrame> NewIdent()
{
    auto d = std::make_shared<TVirtualIdentifierFrame>(nullptr);
    d->SetDeviceName(QStringLiteral("Идентификатор"));
    return d;
}

void Present(TVirtualIdentifierFrame& d, int row)
{
    d.Panel()->ListBox1->setCurrentRow(row);
    QTest::mouseClick(d.Panel()->SpeedButton1, Qt::LeftButton);
}

} // namespace

TEST(VirtualIdent, PresentedCardReachesTheConsumerThroughTheCallback)
{
    auto d = NewIdent();
    QWidget host;
    d->SetParent(&host);
    ASSERT_EQ(d->Panel()->ListBox1->count(), 20);
    EXPECT_EQ(d->Panel()->ListBox1->item(2)->text(), QStringLiteral("Клиент 3"));
    EXPECT_EQ(d->GetIdentifier(), QString());   // nothing presented yet

    QStringList read;
    std::shared_ptr<IDevice> dev = d;
    dev->SetCallBack([&read](std::shared_ptr<IDevice> from) {
        read << std::dynamic_pointer_cast<IUniversalIdentifier>(from)->GetIdentifier();
    });
    ASSERT_EQ(dev->Init(), 0);
    // Nothing chosen: nothing presented.
    QTest::mouseClick(d->Panel()->SpeedButton1, Qt::LeftButton);
    EXPECT_FALSE(d->Panel()->tWait.isActive());

    Present(*d, 2);
    EXPECT_TRUE(read.isEmpty());   // delivered at the timer's tick
    EXPECT_EQ(d->Panel()->tWait.interval(), 500);
    // Locked: the presentation waits.
    dev->Lock();
    EXPECT_TRUE(dev->Locked());
    FireIdent(&d->Panel()->tWait);
    EXPECT_TRUE(read.isEmpty());
    EXPECT_TRUE(d->Panel()->tWait.isActive());
    dev->Unlock();
    FireIdent(&d->Panel()->tWait);
    EXPECT_EQ(read, QStringList{QStringLiteral("001-0000003")});
    EXPECT_FALSE(d->Panel()->tWait.isActive());

    // A consumer that fails in its handler does not stop the device.
    dev->SetCallBack([](std::shared_ptr<IDevice>) { throw std::runtime_error("consumer"); });
    Present(*d, 4);
    FireIdent(&d->Panel()->tWait);
    EXPECT_EQ(d->GetIdentifier(), QStringLiteral("001-0000005"));
    dev->SetCallBack({});
}

// The lock is the device's: taken before its panel was made, it holds a card presented on it.
TEST(VirtualIdent, ALockTakenBeforeThePanelWasMadeHoldsThePresentation)
{
    auto d = NewIdent();
    QStringList read;
    std::shared_ptr<IDevice> dev = d;
    dev->SetCallBack([&read](std::shared_ptr<IDevice> from) {
        read << std::dynamic_pointer_cast<IUniversalIdentifier>(from)->GetIdentifier();
    });
    dev->Lock();
    QWidget host;
    d->SetParent(&host);
    EXPECT_TRUE(dev->Locked());
    Present(*d, 1);
    FireIdent(&d->Panel()->tWait);
    EXPECT_TRUE(read.isEmpty());
    dev->Unlock();
    FireIdent(&d->Panel()->tWait);
    EXPECT_EQ(read, QStringList{QStringLiteral("001-0000002")});
}

TEST(VirtualIdent, EachInstanceAnswersItsOwnCardEvenAfterTheListChanged)
{
    auto a = NewIdent();
    auto b = NewIdent();
    QWidget host;
    a->SetParent(&host);
    b->SetParent(&host);
    Present(*a, 0);
    Present(*b, 7);
    // The list is edited after the presentation: the key read is the one presented.
    a->Entries()[0].first = QStringLiteral("999");
    EXPECT_EQ(a->GetIdentifier(), QStringLiteral("001-0000001"));
    EXPECT_EQ(b->GetIdentifier(), QStringLiteral("001-0000008"));
}

TEST(VirtualIdent, OptionsQuoteEntriesAndCarryTheHotKey)
{
    auto d = NewIdent();
    const QString text = d->Options();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\"001-0000001=Клиент 1\",\"001-0000002=Клиент 2\",")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(",\"ShortCut=Ctrl+P\"")));

    ASSERT_EQ(d->SetOptions(QStringLiteral("A1=Plain,\"B 2=Имя, с \"\"кавычкой\"\"\",\"ShortCut=Alt+F5\"")), 0);
    ASSERT_EQ(d->Entries().size(), 2);
    EXPECT_EQ(d->Entries().at(1).first, QStringLiteral("B 2"));
    EXPECT_EQ(d->Entries().at(1).second, QStringLiteral("Имя, с \"кавычкой\""));
    EXPECT_EQ(d->HotKey(), QKeySequence(Qt::ALT | Qt::Key_F5));
    auto copy = NewIdent();
    ASSERT_EQ(copy->SetOptions(d->Options()), 0);
    EXPECT_EQ(copy->Entries(), d->Entries());
    EXPECT_EQ(copy->HotKey(), d->HotKey());

    // Without a hot key entry the hot key stays; an empty text keeps everything.
    ASSERT_EQ(d->SetOptions(QStringLiteral("K=V")), 0);
    EXPECT_EQ(d->HotKey(), QKeySequence(Qt::ALT | Qt::Key_F5));
    ASSERT_EQ(d->SetOptions(QString()), 0);
    EXPECT_EQ(d->Entries().size(), 1);

    // A list the operator emptied stays empty, in a new instance too: the demo's list is not
    // brought back.
    auto emptied = NewIdent();
    ASSERT_EQ(emptied->SetOptions(QStringLiteral("\"ShortCut=Alt+F5\"")), 0);
    EXPECT_TRUE(emptied->Entries().isEmpty());
    EXPECT_EQ(emptied->Options(), QStringLiteral("\"ShortCut=Alt+F5\""));

    // A hot key this program cannot read is refused with a message; nothing changes.
    Responder r;
    r.answer(QStringLiteral("SetOptions"), Ok);
    EXPECT_EQ(d->SetOptions(QStringLiteral("X=Y,\"ShortCut=Ctrl+Нечто\"")), -1);
    EXPECT_EQ(d->Entries().size(), 1);
    EXPECT_EQ(d->Entries().at(0).first, QStringLiteral("K"));
}

TEST(VirtualIdent, SettingsFrameKeepsOneEntryAndDropsEmptyKeys)
{
    auto d = NewIdent();
    d->SetOptions(QStringLiteral("A=1,B=2"));
    auto* s = static_cast<TVirtualIdentifierSetup*>(d->Setup());
    s->vleParam->setCurrentCell(0, 0);
    s->DeleteEntry();
    ASSERT_EQ(d->Entries().size(), 1);
    s->vleParam->setCurrentCell(0, 0);
    s->DeleteEntry();
    EXPECT_EQ(d->Entries().size(), 1);
    s->AddEntry();
    EXPECT_EQ(d->Entries().size(), 2);
    s->EditorExit();
    EXPECT_EQ(d->Entries().size(), 1);
    s->HotKey1->setKeySequence(QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(d->HotKey(), QKeySequence(Qt::CTRL | Qt::Key_K));
}

TEST(VirtualIdent, HotKeyOverAnotherWindowOpensThePopUp)
{
    auto d = NewIdent();
    QWidget main;
    d->SetParent(&main);
    QString read;
    d->SetCallBack([&read](std::shared_ptr<IDevice> from) {
        read = std::dynamic_pointer_cast<IUniversalIdentifier>(from)->GetIdentifier();
    });
    QWidget other;
    other.show();
    int popups = 0;
    Responder r;
    r.modal([&](QWidget* w) {
        ++popups;
        EXPECT_NE(qobject_cast<TPopUpForm*>(w), nullptr);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Эмулятор идентификатора"));
        EXPECT_EQ(d->Panel()->window(), w);
        // A second hot key inside the pop-up opens no second one.
        QTest::keyClick(d->Panel()->ListBox1, Qt::Key_P, Qt::ControlModifier);
        d->Panel()->ListBox1->setCurrentRow(1);
        QTest::keyClick(d->Panel()->ListBox1, Qt::Key_Return);
        FireIdent(&d->Panel()->tWait);
        EXPECT_FALSE(w->isVisible());
        return 1;
    });
    QTest::keyClick(&other, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(popups, 0);
    QTest::keyClick(&other, Qt::Key_P, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(read, QStringLiteral("001-0000002"));
    EXPECT_EQ(d->Panel()->parentWidget(), &main);
    EXPECT_FALSE(d->Panel()->PopupMode);
}

// Qt hands consecutive keys in one event object: the hot key pressed on a window after a key
// typed in a field of it is a press of its own, not the field's key travelling up.
TEST(VirtualIdent, TheHotKeyOnAWindowAfterAKeyInItsFieldOpensThePopUp)
{
    auto d = NewIdent();
    QWidget main;
    auto* field = new QLineEdit(&main);
    QWidget host;
    d->SetParent(&host);
    main.show();
    int popups = 0;
    Responder r;
    r.modal([&](QWidget*) {
        ++popups;
        return 0;
    });
    std::optional<QKeyEvent> key;
    key.emplace(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(field, &*key);
    key.emplace(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
    QApplication::sendEvent(&main, &*key);
    QCoreApplication::processEvents();
    EXPECT_EQ(popups, 1);
}

// One press of the hot key in a field deep in a window: the real pop-up opens once, takes the
// keys typed in it, and after it the field gets the keys typed there, not the hot key.
TEST(VirtualIdent, OneHotKeyOnePopUpAndTheKeysStayWhereTyped)
{
    auto d = NewIdent();
    d->SetHotKey(QKeySequence(Qt::CTRL | Qt::Key_B));
    QWidget main;
    QWidget middle(&main);
    QWidget inner(&middle);
    auto* edit = new QLineEdit(&inner);
    QWidget host(&main);
    d->SetParent(&host);
    main.resize(600, 400);
    main.show();
    QApplication::setActiveWindow(&main);
    edit->setFocus();
    QString read;
    d->SetCallBack([&read](std::shared_ptr<IDevice> from) {
        read = std::dynamic_pointer_cast<IUniversalIdentifier>(from)->GetIdentifier();
    });

    int shown = 0;
    int row = -1;
    QWidget* popup = nullptr;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == popup) return;
        popup = modal;
        ++shown;
        QWidget* list = d->Panel()->ListBox1;
        ASSERT_EQ(list->window(), modal);
        list->setFocus();
        // Typed in the pop-up: the hot key again, a move, the choice.
        for (auto [key, mods] : {std::pair{Qt::Key_B, Qt::ControlModifier}, {Qt::Key_Down, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier}})
            QTest::keyClick(list, key, mods);
        row = d->Panel()->ListBox1->currentRow();
        QTest::keyClick(list, Qt::Key_Return);
        Fire(&d->Panel()->tWait);
    });
    watch.start(20);
    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    // Long enough for any further pop-up the same press would open.
    for (int i = 0; i < 25; ++i) {
        QTest::qWait(20);
        if (shown && !QApplication::activeModalWidget() && i > 15) break;
    }
    watch.stop();
    EXPECT_EQ(shown, 1);
    ASSERT_GE(row, 1);
    EXPECT_EQ(read, d->Entries().at(row).first);
    EXPECT_EQ(d->Panel()->parentWidget(), &host);
    EXPECT_TRUE(edit->text().isEmpty()) << edit->text().toStdString();
    QTest::keyClicks(edit, QStringLiteral("12"));
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
}
