#include "app/LovirMain.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/ResManagerUnit.h"
#include "core/StartFrm.h"
#include "core/WallpaperFrm.h"
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "payments/PMManagerUnit.h"
#include "platform/sys/Exit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"
#include "platform/sys/RussianConventions.h"
#include "platform/sys/Paths.h"
#include "platform/sys/ScreenSaver.h"
#include "platform/sys/SingleInstance.h"
#include "platform/ui/Application.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <optional>

using namespace lovir;

int LovirMain(int argc, char* argv[])
{
    // Russian numbers, dates, money and Qt's own texts, whatever the desktop's locale.
    UseRussianConventions();
    Application app(argc, argv);
    InstallQtTranslation();
    app.setApplicationName(QStringLiteral("LovirAZS"));
    app.setOrganizationName(QStringLiteral("Lovir"));
    // Before the first window: the faces the forms name.
    LoadFontMap(ResolvePath(QStringLiteral("fonts.conf")));
    InstallResponderFromEnvironment();
    return RunLovir();
}

int RunLovir()
{
    QCoreApplication& app = *QCoreApplication::instance();
    // The keypad's decimal key types the regional separator in every window.
    if (!app.findChild<TKeypadDecimalFilter*>(QString(), Qt::FindDirectChildrenOnly))
        app.installEventFilter(new TKeypadDecimalFilter(&app));
    SingleInstance instance(QStringLiteral("Global\\LovirAZSDemo"));
    if (!instance.acquire()) {
        // The keys go back to the desk already running once the box has closed.
        ReturningServerFocus([] {
            ShowMessage(QStringLiteral("Программа \"Ловир-АЗС Демо\" уже запущена.\rПовторный запуск программы отменен."),
                        QStringLiteral("Предупреждение"), MsgIcon::Warning, Ok);
        });
        ExitProgram(1);
    }
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Ловир-АЗС Demo"));
    // A folder the program may not write would lose the day's device and payment settings at the
    // end of it: the start stops before anything is connected or journalled. (A missing folder
    // holds no database: the connection's own message tells that.)
    const QFileInfo home(ProgramDir());
    if (home.isDir() && !home.isWritable()) {
        ShowMessage(QStringLiteral("Ошибка при запуске программы.\r\nНет права записи в папку программы\r\n%1\r\n"
                                   "Выполнение программы прекращено.").arg(QDir::toNativeSeparators(home.filePath())),
                    QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
        ExitProgram(1);
    }

    int code = 0;
    // Lives until the files are saved and the database detached.
    std::optional<TerminationSignals> termination;
    // The two windows' controls need no database: built while the database attaches, where the
    // window thread would only wait.
    std::optional<TWallpaperForm> wallpaper;
    std::optional<TStartForm> start;
    const auto buildWindows = [&wallpaper, &start] {
        if (!wallpaper) wallpaper.emplace();
        if (!start) start.emplace(&*wallpaper, TStartForm::Creation::ControlsOnly);
    };
    {
        // A window of no size, so the program has one while the core services start.
        QWidget temp(nullptr, Qt::FramelessWindowHint);
        temp.resize(0, 0);
        temp.show();
        QCoreApplication::processEvents();

        // Before the database: a stop while it opens ends the wait too.
        termination.emplace();
        // The device manager's port list and the instances' files are read while the database
        // attaches.
        PrefetchSerialPortNames();
        PrefetchInstanceFiles();
        CommonDM = new TCommonDM(&app, buildWindows);
        EventLog = new TEventLog();
        InstallExceptHandler();
        ResouceManager = new TResouceManager(&app);
        RegisterBuiltInModules();
        CreateDriverManager();
        PluginManager = std::make_shared<TPluginManager>();
        CreatePMManager();
        ConnectBuiltInModules();
        temp.close();
    }

    {
        buildWindows();
        start->Create();
        wallpaper->setStartForm(&*start);
        // Not activated: the wallpaper takes no keys, and an activation asked before it is
        // mapped would come late and take the keys from the start form shown over it.
        wallpaper->show();
        // Where the window system reports no activation (offscreen), the day starts anyway.
        QTimer::singleShot(0, &*wallpaper, [&wallpaper] { wallpaper->startWorkday(); });
        QObject::connect(&*wallpaper, &TWallpaperForm::workdayFinished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        // A signal during the start leaves no loop to end: the working day is not begun.
        code = TerminationRequested() ? 0 : app.exec();
    }
    start.reset();   // the wallpaper's child
    wallpaper.reset();

    ReleasePMManager();
    ReleaseBuiltInModules();
    if (DriverManager) DriverManager->SaveInstance(QStringLiteral("Instance.xml"));
    ReleaseDriverManager();
    PluginManager.reset();
    ReleaseScreenSaver();
    UninstallExceptHandler();
    delete EventLog; // stores event 11
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
    return code;
}
