#pragma once
// The dispenser panel hosted as the main window hosts it: the demo station (fresh demo
// database, open shift, tank strip) with its controller a device instance of the driver
// manager, a panel list and an action list, and every key press handed to the current panel's
// KeyDown before the widget it was sent to, as the main window does.
#include "tests/pump/PumpFixture.h"

#include "devices/DriverManagerUnit.h"
#include "forecourt/LockHoseUnit.h"
#include "forecourt/PumpsFr.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

inline const QString TrkInstanceID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}");
inline const QString TrkDriverID = QStringLiteral("{04604759-66A2-4CBD-A262-B84C5D0A1275}");

inline void PrintTo(const TInfo& I, std::ostream* Os)
{
    *Os << "{" << I.PumpNum.toStdString() << ", " << I.Kind.toStdString() << ", " << I.Value.toStdString() << ", "
        << I.Unit.toStdString() << ", " << I.Dose.toStdString() << "}";
}
inline bool operator==(const TInfo& A, const TInfo& B)
{
    return A.PumpNum == B.PumpNum && A.Kind == B.Kind && A.Value == B.Value && A.Unit == B.Unit && A.Dose == B.Dose;
}

// The main window's side: the panel list, the action list, the information panel and the keys.
class TPanelHost : public QObject, public IControlPanelList {
public:
    TPanelHost()
    {
        Window.resize(1024, 768);
        Area = new QWidget(&Window);
        auto* layout = new QVBoxLayout(Area);
        layout->setContentsMargins(0, 0, 0, 0);
        Area->setGeometry(0, 0, 1024, 768);
        qApp->installEventFilter(this);
    }
    ~TPanelHost() override { qApp->removeEventFilter(this); }

    int Add(std::shared_ptr<IControlPanel> Panel) override
    {
        Panels << Panel;
        return int(Panels.size()) - 1;
    }
    void Remove(std::shared_ptr<IControlPanel> Panel) override { Panels.removeAll(Panel); }

    bool eventFilter(QObject* Watched, QEvent* E) override
    {
        // Only where the key was sent: a key the widget ignores travels on to its parents.
        if (E->type() == QEvent::KeyPress && Watched == Target && !Panels.isEmpty()) {
            auto* k = static_cast<QKeyEvent*>(E);
            int key = k->key();
            Panels.first()->KeyDown(key, k->modifiers());
            Consumed << (key == 0);
            if (key == 0) return true;
        }
        return false;
    }

    QWidget Window;
    QWidget* Area = nullptr;
    QObject* Target = nullptr;
    QList<std::shared_ptr<IControlPanel>> Panels;
    TActionList Actions;
    QList<TInfo> Infos;
    QList<bool> Consumed;
};

class PanelStation : public DemoStation {
protected:
    void SetUp() override
    {
        DemoStation::SetUp();
        tanks->SetMonitorWidth(800);
        CreateDriverManager();
        trk = DriverManager->CreateNewInstance(TrkDriverID, QStringLiteral("ТРК-эмулятор"), TrkInstanceID,
                                               QStringLiteral("Speed=3,RoundType=1"));
        ASSERT_TRUE(trk);
        host = std::make_shared<TPanelHost>();
    }

    void TearDown() override
    {
        if (frame) {
            frame->SetParent(nullptr);
            frame->Done();
        }
        frame.reset();
        host.reset();
        trk.reset();
        ReleaseDriverManager();
        DemoStation::TearDown();
    }

    // Dispensers 5 to Last after the demo's four, one hose each on the demo tanks in turn.
    void AddDispensers(int Last)
    {
        for (int n = 5; n <= Last; ++n) {
            Exec(QStringLiteral(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (:n, :n, :g, :n))"),
                 {{"n", n}, {"g", TrkInstanceID}});
            Exec(QStringLiteral(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder")
                                   VALUES (:h, :n, :t, 1, 1, 1000))"),
                 {{"h", n + 20}, {"n", n}, {"t", (n % 3) + 1}});
        }
        Exec(QStringLiteral(R"(EXECUTE PROCEDURE "flHoseRecalculation")"));
    }

    // The group as the main window registers it; shown in the host when Init answers True.
    bool MakeFrame()
    {
        frame = TPumpsFrame::Create();
        frame->SetControlPanelList(host);
        frame->SetActionList(&host->Actions);
        frame->SetInfoEvent([this](int, const TInfo& I) { host->Infos << I; });
        const bool ok = frame->Init();
        if (ok) {
            host->Window.show();
            frame->SetParent(host->Area);
        }
        return ok;
    }

    TPump* Pump(int Num) const
    {
        for (TPump* p : frame->Pumps())
            if (p->Num() == Num) return p;
        return nullptr;
    }
    int CurrentNum() const { return frame->CurrentPump() ? frame->CurrentPump()->Num() : -1; }

    // A key pressed (and released) where the operator's focus is: the frame unless given.
    void Press(int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, QObject* Target = nullptr, bool Repeat = false)
    {
        Target = Target ? Target : frame.get();
        host->Target = Target;
        const QString text = (Key >= 0x20 && Key < 0x7f) ? QString(QChar(Key)) : QString();
        QKeyEvent e(QEvent::KeyPress, Key, Mods, text, Repeat);
        QApplication::sendEvent(Target, &e);
    }
    void Release(int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, QObject* Target = nullptr)
    {
        Target = Target ? Target : frame.get();
        QKeyEvent e(QEvent::KeyRelease, Key, Mods);
        QApplication::sendEvent(Target, &e);
    }
    void Tap(int Key, Qt::KeyboardModifiers Mods = Qt::NoModifier, QObject* Target = nullptr)
    {
        Press(Key, Mods, Target);
        Release(Key, Mods, Target);
    }
    // The digit-entry pause passed.
    void Pause() { lovir::FireTimer(frame->EnterNameTimer()); }

    // Dispenser Num with an order of Litres litres sent to the driver, nothing poured yet.
    void OrderOn(int Num, const char* Litres)
    {
        TPump* p = Pump(Num);
        ASSERT_TRUE(p);
        frame->CursorToPumpName(Num);
        p->CursorToHoseNum(1);
        ASSERT_EQ(p->State(), TPump::psEntering);
        QTest::keyClicks(p->OrderEdit(), QString::fromLatin1(Litres));
        p->Enter();
        ASSERT_EQ(p->State(), TPump::psActive);
    }

    static bool WaitFor(const std::function<bool()>& Pred, int Ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (!Pred() && t.elapsed() < Ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return Pred();
    }

    std::shared_ptr<IDevice> trk;
    std::shared_ptr<TPanelHost> host;
    std::shared_ptr<TPumpsFrame> frame;
};
