/*
 * Builds the operator's main window and runs it from the opening of a shift to exit. FormCreate
 * lays out the panels, registers the control panel groups and opens the session; only then are the
 * menus filled and the groups started. Afterwards keys reach the panels through eventFilter and
 * FormShortCut, commands run through the actions, and journal messages flow back into the protocol
 * memo through LoggingEvent. Busy is the shared flag that keeps guarded commands and key handling
 * from nesting. Leaving goes through ExitExecute or SessionCloseExecute, which stop the groups
 * before the window closes.
 */
#include "core/MainFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/FastTradeSDK.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/MainHelpFrm.h"
#include "core/PostProcessUnit.h"
#include "core/SessionSDKUnit.h"
#include "core/StartFrm.h"
#include "core/TInfoPanelClass.h"
#include "core/UniversalFrm.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Version.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lovir;

// Hooks to neighbouring subsystems. Each is tested before it is called here, so an unset hook
// costs its feature but not the window.
TDeskServices DeskServices;

// Groups are registered in this order, and Run, Stop and Done later walk them in the same order.
// An ID for which the plug-in manager gives no IControlPanelGroup is skipped without a message.
const QStringList ControlPanelGroupIDs = {
    QStringLiteral("{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}"),
    QStringLiteral("{9C2D6A79-F496-4FA8-ADF9-25C53B092C97}"),
    QStringLiteral("{E9BC8328-B7C6-43CE-90D2-7F0A1410537F}"),
    QStringLiteral("{EAACC7CF-ECA3-4D07-8CEC-835FF6A3B751}"),
};

// Journal categories that are also copied into the protocol memo. Shift entries 24, 25 and 27 are
// among them; the refusals logged here as 90 and 91 are not, so they leave no trace in the memo.
const QSet<int> ProtocolCategories = {24, 25, 26, 27, 37, 41, 46, 47, 50, 51, 56, 57, 60, 61, 62, 72, 81, 82,
                                      83, 84, 85, 100, 101, 102, 103, 124, 125, 131, 132, 133, 134, 135, 136, 137,
                                      138, 139};

namespace {

const QString kMemoFile = QStringLiteral("OperatorMemo.txt");
const QString kLocalSetting = QStringLiteral("ini\\LocalSetting.ini");
// Limits the tool bar: InitMenu gives no button to a category after the eighth.
constexpr int kToolButtons = 8;
const QString kFuelReceiptLaw = QStringLiteral("{185B69E6-2216-4F20-83A3-BF302D96B544}");
const QString kAgentsPlugin = QStringLiteral("{0AB7E8B5-A171-4F9F-AD42-C1AF25BF72D6}");

// Without a journal the message is dropped, so callers need no check of their own.
void Log(quint8 Category, const QString& Text)
{
    if (EventLog) EventLog->ToLog(Category, Text);
}

// True when the operator confirmed the question of this category.
bool Confirmed(quint8 Category, const QString& Text)
{
    // ToLog answers false for a confirmed question, hence the negation. Without a journal the
    // answer is no, so nothing that needs consent goes ahead unasked.
    return EventLog && !EventLog->ToLog(Category, Text);
}

QString OperatorText()
{
    // The carriage return is the line break used in journal texts; LoggingEvent converts it for
    // the memo.
    return QStringLiteral("Оператор: ") + CurrentUserName + QStringLiteral("\r") + QStringLiteral("Смена №")
           + QString::number(CurrentSessionNum);
}

// The physical key left of "1" types "ё" on a Russian layout; the keypad's decimal key is
// told apart from the main keyboard's by the keypad modifier, with or without Num Lock.
int NormalizeKey(const QKeyEvent* e, Qt::KeyboardModifiers& mods)
{
    int key = e->key();
    mods = e->modifiers();
    // The scan code catches the key whatever the layout; the key codes catch it by its character,
    // where 0x401 and 0x451 are the capital and small Russian letter. All are folded into one code
    // for the panels.
    if (e->nativeScanCode() == 49 || key == Qt::Key_QuoteLeft || key == Qt::Key_AsciiTilde || key == 0x401 || key == 0x451)
        return Qt::Key_QuoteLeft;
    // With Num Lock off the keypad's decimal key arrives as Delete, with it on as a comma or a
    // period depending on the layout. The modifier check leaves the main keyboard's keys alone.
    if ((mods & Qt::KeypadModifier) && (key == Qt::Key_Comma || key == Qt::Key_Period || key == Qt::Key_Delete))
        return Qt::Key_Period;
    return key;
}

// Alt and the first letter of a tool-bar menu open it, by the Russian letter or by the Latin
// key at its place, whichever layout is on.
QList<QKeySequence> MenuKeys(const QString& Caption)
{
    // The two strings are parallel, 26 letters each, so a position in one is the same physical key
    // in the other. For "Касса" the first letter stands at 3, where the Latin string has R, and
    // the menu opens by Alt+К and Alt+R. Russian letters on keys without a Latin letter are left
    // out and get the Russian shortcut alone.
    static const QString russian = QStringLiteral("ЙЦУКЕНГШЩЗФЫВАПРОЛДЯЧСМИТЬ");
    static const QString latin = QStringLiteral("QWERTYUIOPASDFGHJKLZXCVBNM");
    QList<QKeySequence> keys;
    if (Caption.isEmpty()) return keys;
    const QChar first = Caption.at(0).toUpper();
    keys << QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(first.unicode())));
    const qsizetype at = russian.indexOf(first);
    if (at >= 0) keys << QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(latin.at(at).unicode())));
    return keys;
}

// A window of a neighbouring subsystem, or the journal's word that its module is not there.
void RunModule(const std::function<bool()>& f, const char* missing)
{
    // An unset hook and a hook that answers false are reported alike.
    if (!f || !f()) Log(91, QString::fromUtf8(missing));
}

} // namespace

QAction* NewDeskAction(QObject* Owner, const QString& Name, const QString& Category, int Tag, const QString& Caption,
                       const QKeySequence& Shortcut)
{
    // A separator keeps no text: a menu would draw it as a titled section.
    const bool separator = Caption == QLatin1String("-");
    auto* a = new QAction(separator ? QString() : Caption, Owner);
    a->setObjectName(Name);
    // InitMenu groups actions by Category and orders them by Tag. Actions that control panel
    // groups add to the list need the same two properties to reach a menu.
    a->setProperty("Category", Category);
    a->setProperty("Tag", Tag);
    if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
    a->setSeparator(separator);
    return a;
}

TMainForm::TMainForm(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("MainForm"));
    // ShowMainForm owns the window through a unique_ptr; deletion by Qt on close would destroy it
    // twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    try {
        // An exception is reported and swallowed, so construction always yields an object. Callers
        // learn from Running() whether a session was opened.
        FormCreate();
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.FormCreate", "3D4E0001"));
    }
}

// Takes things apart against the direction of dependence: first the callbacks into this window,
// then the groups, then the panel they draw on, and the tanks last.
TMainForm::~TMainForm()
{
    // The filter sits on the whole application, so it goes first; otherwise events during the
    // teardown would still be routed into released members.
    qApp->removeEventFilter(this);
    try {
        // Both callbacks capture this. The journal outlives the window, and a message logged by a
        // group's Done would otherwise be written into a window being torn down.
        if (InfoPanel) InfoPanel->OnRefresh = nullptr;
        if (EventLog) EventLog->OnLog = nullptr;
        for (const auto& g : Groups) {
            // Caught per group, so a failure in one does not keep the others from finishing.
            try {
                g->Done();
            } catch (...) {
                ShowError(ErrorMsg("TMainForm.FormDestroy", "3D4E0002"));
            }
        }
        Groups.clear();
        // Groups were handed a shared pointer to the panel and may still hold it after the reset,
        // so it is cut loose from this window's widgets explicitly.
        if (InfoPanel) InfoPanel->Detach();
        InfoPanel.reset();
        // Goes before FTanks, because the receipt window was created with a pointer to it.
        // Deleting null is harmless when the window was never opened.
        delete FFuelReceipt.data();
        // The strip became a child of this window in FormCreate. It is handed back before the base
        // destructor deletes the remaining children.
        if (FTanks) FTanks->ReturnStripPanel();
        FTanks.reset();
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.FormDestroy", "3D4E0003"));
    }
}

// The order is significant: widgets first, then the actions, then the groups that add to both, and
// the session last. Each stage uses what the earlier ones made.
void TMainForm::FormCreate()
{
    IniFile ini(kLocalSetting);
    const QString colors = QStringLiteral("Colors"), view = QStringLiteral("MainVeiw");
    const quint32 panelColor = quint32(ini.readInteger(colors, QStringLiteral("PanelColor"), 12632256));
    const quint32 fontColor = quint32(ini.readInteger(colors, QStringLiteral("FontColor"), 0));
    const quint32 activColor = quint32(ini.readInteger(colors, QStringLiteral("ActivPanelColor"), 9223450));
    const quint32 backFont = quint32(ini.readInteger(colors, QStringLiteral("BackFontColor"), 13889502));
    // The view switches only hide things. The memo and the tool bar are built even when switched
    // off, so the memo goes on collecting text and the actions and their shortcuts still work.
    const bool mainMenu = ini.readBool(view, QStringLiteral("MainMenu"), true);
    const bool tankPanel = ini.readBool(view, QStringLiteral("TankPanel"), true);
    const bool protocol = ini.readBool(view, QStringLiteral("ProtocolWindows"), true);
    const bool isScale = ini.readBool(view, QStringLiteral("IsScale"), true);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromRef(panelColor));
    setPalette(pal);
    setAutoFillBackground(true);
    ShowWaitPopup();
    {
        // The transaction lives in its own block and ends before plug-ins and the session are
        // started. The names must be loaded before the first journal message, which LoggingEvent
        // heads with them.
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, QStringLiteral(R"(SELECT "EventCategoryID", "EventCategoryName", "Color" FROM "sysEventCategores")"));
        q.execute();
        while (q.next()) FCategoryNames[q.value("EventCategoryID").toInt()] = q.value("EventCategoryName").toString();
        q.close();
        tr.commit();
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (DeskServices.CreateTankStrip) FTanks = DeskServices.CreateTankStrip();
    if (FTanks) {
        QWidget* strip = FTanks->StripPanel();
        strip->setParent(this);
        strip->setFixedHeight(92);
        // Child widgets here refuse the focus so that a click on them does not take the keyboard
        // from the dispenser panels.
        strip->setFocusPolicy(Qt::NoFocus);
        column->addWidget(strip);
        strip->setVisible(tankPanel);
    }

    CaptionPanel = new QLabel(this);
    CaptionPanel->setObjectName(QStringLiteral("CaptionPanel"));
    CaptionPanel->setFixedHeight(17);
    CaptionPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    CaptionPanel->setAutoFillBackground(true);
    QPalette cp = CaptionPanel->palette();
    cp.setColor(QPalette::Window, ColorFromRef(activColor));
    cp.setColor(QPalette::WindowText, Qt::white);
    CaptionPanel->setPalette(cp);
    QFont cf(QStringLiteral("MS Sans Serif"), 7);
    cf.setBold(true);
    CaptionPanel->setFont(cf);
    CaptionPanel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CaptionPanel->setText(QStringLiteral(" Ловир - АЗС"));
    column->addWidget(CaptionPanel);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    CentralPanel = new QWidget(this);
    CentralPanel->setObjectName(QStringLiteral("CentralPanel"));
    middle->addWidget(CentralPanel, 1);
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("ProtocolMemo"));
    Memo->setReadOnly(true);
    Memo->setFixedWidth(223);
    Memo->setFocusPolicy(Qt::NoFocus);
    Memo->setFont(QFont(QStringLiteral("Arial")));
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Memo->setCursorWidth(0);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette mp = Memo->palette();
    mp.setColor(QPalette::Base, ColorFromRef(backFont));
    Memo->setPalette(mp);
    Memo->setVisible(protocol);
    middle->addWidget(Memo);
    column->addLayout(middle, 1);
    // Connected once the memo exists, and before the groups and the session start, so their first
    // messages are shown as well.
    if (EventLog) EventLog->OnLog = [this](quint8 c, const QString& t) { LoggingEvent(c, t); };

    InfoPanel = std::make_shared<TInfoPanel>();
    // The groups receive this panel at registration, so it has to be attached to the central area
    // before that.
    InfoPanel->Attach(this, CentralPanel);
    column->addWidget(InfoPanel->Bar());
    InfoPanel->OnRefresh = [this] { RefreshCaption(); };

    ToolBar = new QWidget(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setAutoFillBackground(true);
    QPalette tp = ToolBar->palette();
    tp.setColor(QPalette::Window, ColorFromRef(panelColor));
    tp.setColor(QPalette::ButtonText, ColorFromRef(fontColor));
    ToolBar->setPalette(tp);
    auto* tools = new QHBoxLayout(ToolBar);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    // All buttons are created hidden; InitMenu later names and shows as many as there are
    // categories.
    for (int i = 0; i < kToolButtons; ++i) {
        auto* b = new QToolButton(ToolBar);
        b->setObjectName(QStringLiteral("ToolButton%1").arg(i + 1));
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->hide();
        connect(b, &QToolButton::clicked, this, [this, b] { ShowToolMenu(b); });
        tools->addWidget(b);
        ToolButtons << b;
    }
    tools->addStretch();
    BackLightButton = new QToolButton(ToolBar);
    BackLightButton->setObjectName(QStringLiteral("BackLightButton"));
    BackLightButton->setFocusPolicy(Qt::NoFocus);
    BackLightButton->hide();
    BackLightMenu = new QMenu(this);
    // The offset opens the menu to the left of and above the pointer, because the button sits at
    // the end of the bottom bar.
    connect(BackLightButton, &QToolButton::clicked, this,
            [this] { BackLightMenu->popup(QCursor::pos() - QPoint(130, 55)); });
    tools->addWidget(BackLightButton);
    column->addWidget(ToolBar);
    ToolBar->setVisible(mainMenu);

    // Fills ActionList before the groups append theirs. The window's own categories therefore come
    // first and take the first tool buttons.
    CreateActions();
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // Built afresh for each request and destroyed after it; the actions belong to the window
        // and survive.
        QMenu menu;
        for (const char* n : {"ClearMemoAct", "EditCopyAct", "EditSelectAllAct"}) menu.addAction(Action(QLatin1String(n)));
        menu.exec(Memo->mapToGlobal(p));
    });

    if (isScale) Scale();
    // Groups are initialised before the shift is opened but run only after it, so their Init
    // cannot count on a current session.
    for (const QString& id : ControlPanelGroupIDs) RegisterControlPanelGroup(id);
    RefreshCaption();
    // Installed on the application rather than on this window, since keys go to the focused child
    // and would otherwise be seen only if that child left them unused.
    qApp->installEventFilter(this);

    // When no session opens, the menus stay empty, the actions stay disabled and the groups are
    // not run. FRunning then stays unset, which tells ShowMainForm not to show the window.
    if (RunSession()) {
        FRunning = true;
        if (DeskServices.LoadSysConsts) DeskServices.LoadSysConsts();
        // Comes after registration, so the groups' own actions are sorted into the menus too.
        InitMenu();
        for (const auto& g : Groups) g->Run();
    }
}

// Enlarges fonts and fixed sizes in proportion to a monitor 800 pixels wide. At 1280 the factor is
// 1.6: the caption grows from 17 to 27 and the memo from 223 to 356, with fractions cut off.
void TMainForm::Scale()
{
    const int width = FTanks ? FTanks->MonitorWidth() : (screen() ? screen()->geometry().width() : 800);
    const double k = width / 800.0;
    // Narrower monitors are not scaled down, and the small margin skips pointless changes.
    if (k <= 1.01) return;
    for (QWidget* w : {static_cast<QWidget*>(CaptionPanel), static_cast<QWidget*>(Memo), ToolBar}) {
        QFont f = w->font();
        f.setPointSizeF(f.pointSizeF() * k);
        w->setFont(f);
    }
    CaptionPanel->setFixedHeight(int(17 * k));
    Memo->setFixedWidth(int(223 * k));
}

void TMainForm::CreateActions()
{
    const QString upr = QStringLiteral("Управление"), kassa = QStringLiteral("Касса"), shop = QStringLiteral("Магазин"),
                  rep = QStringLiteral("Отчеты"), help = QStringLiteral("Помощь");
    // One row of the command table. An empty category marks a command of the protocol's context
    // menu, and an empty run a separator.
    struct Def {
        const char* name;
        QString category;
        int tag;
        QString caption;
        QKeySequence key;
        std::function<void()> run;
    };
    // Makes the handler of a command that just opens a plug-in's window. The raw pointers may be
    // captured because they point to string literals, which live as long as the program.
    auto form = [this](const char* guid, const char* text) {
        return [this, guid, text] { OpenPluginForm(QLatin1String(guid), QString::fromUtf8(text), true); };
    };
    // Tags order the commands inside a category, with gaps left for commands of the groups. Tag 1
    // is reserved: InitMenu leaves such an action out of the menus.
    const QList<Def> defs = {
        {"ExitAct", upr, 10, QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { ExitExecute(); }},
        {"Delimiter1Act", upr, 20, QStringLiteral("-"), {}, {}},
        {"SessionCloseAct", upr, 30, QStringLiteral("Закрытие смены и выход"), QKeySequence(Qt::Key_F10), [this] { SessionCloseExecute(); }},
        {"TankControlAct", upr, 40, QStringLiteral("Емкости"), QKeySequence(Qt::Key_F5), [this] { TankControlExecute(); }},
        {"ClearMemoAct", upr, 50, QStringLiteral("Очистка окна протокола"), QKeySequence(Qt::CTRL | Qt::Key_E), [this] { ClearMemoExecute(); }},
        {"GetFuelAct", upr, 60, QStringLiteral("Прием нефтепродукта"), QKeySequence(Qt::Key_F6), [this] { GetFuelExecute(); }},
        {"RegistCashsAct", kassa, 10, QStringLiteral("Внесения и выплаты"), QKeySequence(Qt::Key_F2),
         [] { RunModule(DeskServices.RegistrCashs, "Модуль внесений и выплат не найден"); }},
        {"FreeCheckAct", kassa, 20, QStringLiteral("Произвольный чек"), QKeySequence(Qt::Key_F3),
         [] { RunModule(DeskServices.PrintFreeCheck, "Модуль произвольного чека не найден"); }},
        {"FreeTerminalRegAct", kassa, 30, QStringLiteral("Произвольная операция терминала"), {},
         [this] { OpenPluginForm(QStringLiteral("{E52D770A-E308-45E6-9C87-F0FBBC687CDE}"),
                                 QStringLiteral("Модуль произвольных операции терминала не найден"), false); }},
        {"FastTradeAct", shop, 10, QStringLiteral("Продажа товара"), QKeySequence(Qt::Key_F4), [this] { QuickSaleExecute(); }},
        {"Delimiter2Act", shop, 20, QStringLiteral("-"), {}, {}},
        {"InBillListAct", shop, 30, QStringLiteral("Приходные накладные"), QKeySequence(Qt::CTRL | Qt::Key_G),
         form("{40AE33B0-3BBD-4041-A11A-6C6779058C96}", "Модуль приходных накладных не найден")},
        {"OutBillListAct", shop, 40, QStringLiteral("Расходные накладные"), QKeySequence(Qt::CTRL | Qt::Key_H),
         form("{7EAD13B5-B360-4BE2-98BC-2C74B52B5F02}", "Модуль расходных накладных не найден")},
        {"InActListAct", shop, 50, QStringLiteral("Акт оприходования товаров"), {},
         form("{C51993D1-E348-4C93-9C4E-EBCC5D9AAB5A}", "Модуль акта оприходования товара не найден")},
        {"OutActListAct", shop, 60, QStringLiteral("Акт списания товаров"), {},
         form("{4BA8CEBB-08A0-4905-BFA1-43FF53A6BB80}", "Модуль акта списания товара не найден")},
        {"MoveItemAct", shop, 70, QStringLiteral("Перемещение товара"), QKeySequence(Qt::CTRL | Qt::Key_L),
         form("{C527E739-8F8E-4B4D-8CA8-EC68CB226E01}", "Модуль внутренних перемещений не найден")},
        {"DebtRestAct", shop, 80, QStringLiteral("Ввод остатков взаиморасчетов"), QKeySequence(Qt::CTRL | Qt::Key_D),
         form("{85C82308-AE75-44CE-911C-8197ABACF8F6}", "Модуль остатков взаиморасчетов не найден")},
        {"ItemRestAct", shop, 90, QStringLiteral("Ввод остатков товаров"), QKeySequence(Qt::CTRL | Qt::Key_N),
         form("{9F591979-9B21-481E-A1CD-2201CA06A4DF}", "Модуль остатков номенклатуры не найден")},
        {"ImportDocAct", shop, 100, QStringLiteral("Импорт документов"), {},
         [this] {
             // This module is run through IModalForm and shows itself, so OpenPluginForm, which
             // needs a widget from IForm, does not fit.
             Guarded([] {
                 std::shared_ptr<IModalForm> f;
                 if (PluginManager)
                     f = std::dynamic_pointer_cast<IModalForm>(
                         PluginManager->PluginByID(QStringLiteral("{2A348923-3B41-44BB-81BA-701ACAC343A7}"), true));
                 if (f) f->ShowModal();
                 else Log(91, QStringLiteral("Модуль импорта документов не найден"));
             });
         }},
        {"CurrentReportShowAct", rep, 10, QStringLiteral("Текущий отчет"), QKeySequence(Qt::Key_F9), [this] { CurrentReportShowExecute(); }},
        {"EventRegisterAct", rep, 15, QStringLiteral("Журнал событий"), QKeySequence(Qt::Key_F11),
         [this] { Guarded([] { RunModule(DeskServices.ShowEvents, "Модуль журнала событий не найден"); }); }},
        {"Delimiter4Act", rep, 17, QStringLiteral("-"), {}, {}},
        {"DebtsReportAct", rep, 20, QStringLiteral("Взаиморасчеты"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D),
         form("{2528C789-6D98-484C-9376-1CE0A91CDBA2}", "Модуль отчета взаиморасчетов не найден")},
        {"RestsReportAct", rep, 30, QStringLiteral("Остатки товаров"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
         form("{82E456B8-7188-469F-9A49-5EB17DF6931D}", "Модуль отчета отстатков товаров не найден")},
        {"PartnerPeriodAct", rep, 40, QStringLiteral("Контрагенты за период"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z),
         [this] { Guarded([] { if (!DeskServices.ShowAgentReport || !DeskServices.ShowAgentReport(0)) Log(91, QStringLiteral("Модуль представителей не найден")); }); }},
        {"AgentPeriodAct", rep, 50, QStringLiteral("Представители за период"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X),
         [this] { Guarded([] { if (!DeskServices.ShowAgentReport || !DeskServices.ShowAgentReport(1)) Log(91, QStringLiteral("Модуль представителей не найден")); }); }},
        {"PartnerAgentPeriodAct", rep, 60, QStringLiteral("Контраг. и представ. за период"), {},
         form("{B7BA5F81-3FA3-4E10-AF32-EF54C4976009}", "Модуль отчета PartnersReport form plugin не найден")},
        {"ItemMovementReportAct", rep, 70, QStringLiteral("Отчет по движению товаров"), {},
         form("{93B270A0-5105-49BC-86F8-849D3A0B46AF}", "Модуль отчета по движению товаров не найден")},
        {"Delimiter3Act", rep, 90, QStringLiteral("-"), {}, {}},
        {"ExportAct", rep, 100, QStringLiteral("Выгрузить сводные данные"), {},
         form("{A0F9057E-880A-436E-92D4-7A17A60218D4}", "Модуль экспорта документов и справочников системы не найден")},
        {"Expor1CAct", rep, 110, QStringLiteral("Выгрузить данные в 1С"), {},
         form("{F07660CD-0C08-40E6-80F3-026FF7F320EF}", "Модуль экспорта для 1С не найден")},
        {"MainHelpAct", help, 10, QStringLiteral("Клавиши управления"), QKeySequence(Qt::Key_F1), [this] { MainHelpExecute(); }},
        {"EditCopyAct", QString(), 0, QStringLiteral("Копировать"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { Memo->copy(); }},
        {"EditSelectAllAct", QString(), 0, QStringLiteral("Выделить все"), QKeySequence(Qt::CTRL | Qt::Key_A), [this] { Memo->selectAll(); }},
    };
    for (const Def& d : defs) {
        QAction* a = NewDeskAction(this, QLatin1String(d.name), d.category, d.tag, d.caption, d.key);
        // These actions are attached to the memo instead of the window, so their common editing
        // keys do not act elsewhere. InitMenu passes them over because their category is empty.
        if (d.category.isEmpty()) {
            // The protocol menu's own keys.
            a->setShortcutContext(Qt::WidgetShortcut);
            Memo->addAction(a);
        } else {
            // Disabled actions ignore their shortcuts too, so F10 or F4 does nothing until a
            // session has been opened and InitMenu has run.
            a->setEnabled(false);   // the tool bar enables what it shows
            addAction(a);
        }
        if (d.run) {
            // Copies for the lambda: defs is destroyed when this method returns, while the action
            // may fire much later.
            const QString name = QLatin1String(d.name);
            const std::function<void()> run = d.run;
            connect(a, &QAction::triggered, this, [run, name] {
                // Exceptions stop here because they must not pass through Qt's signal delivery.
                // EAbort ends a command silently; anything else is reported under the command's
                // name.
                try {
                    run();
                } catch (const EAbort&) {
                } catch (...) {
                    ShowError(ErrorMsg(("TMainForm." + name + "Execute").toLatin1().constData(), "3D4E0010"));
                }
            });
        }
        ActionList << a;
    }
}

QAction* TMainForm::Action(const QString& Name) const
{
    for (QAction* a : ActionList)
        if (a->objectName() == Name) return a;
    // Names are matched exactly. A caller has to be ready for null when a name is not in the list.
    return nullptr;
}

// Runs work unless other guarded work is in progress, in which case the call is dropped silently,
// not queued. This keeps a second key press from opening another window over the first.
void TMainForm::Guarded(const std::function<void()>& Work)
{
    if (Busy) return;
    Busy = true;
    try {
        Work();
    } catch (...) {
        // Released before the exception goes on; left set, it would block every later guarded
        // command.
        Busy = false;
        throw;
    }
    Busy = false;
}

// Asks the plug-in manager for the module on each call and keeps no reference afterwards.
// IsGuarded false lets the window open even while Busy is set.
void TMainForm::OpenPluginForm(const QString& GUID, const QString& NotFound, bool IsGuarded)
{
    auto work = [&] {
        std::shared_ptr<IForm> form;
        if (PluginManager) form = PluginInterface<IForm>(PluginManager->PluginByID(GUID, true), IID_IForm);
        if (!form) {
            Log(91, NotFound);
            return;
        }
        // A module without a window is passed over quietly, unlike a missing module.
        if (QWidget* w = form->Form()) RunModalWidget(w);
    };
    if (IsGuarded) Guarded(work);
    else work();
}

// Reached from F4 and from TFastTradeEvent. It is unguarded, so a sale requested while a key is
// being handled is not lost.
void TMainForm::QuickSaleExecute()
{
    OpenPluginForm(QStringLiteral("{155A2388-47BF-4685-8F82-5241D04FEB0E}"), QStringLiteral("Модуль быстрой продажи не найден"),
                   false);
}

void TMainForm::RegisterControlPanelGroup(const QString& ID)
{
    try {
        if (!PluginManager) return;
        auto group = PluginInterface<IControlPanelGroup>(PluginManager->PluginByID(ID, true), IID_IControlPanelGroup);
        if (!group) return;
        // The sizes are remembered before the group gets the lists, so that anything added by a
        // failed Init can be recognised by its position.
        const int panels = InfoPanel->Count();
        const int actions = int(ActionList.size());
        // Both lists are handed over before Init, which is where a group may add its panels and
        // actions.
        group->SetControlPanelList(InfoPanel);
        group->SetActionList(&ActionList);
        if (group->Init()) {
            Groups << group;
            return;
        }
        // A group that failed may have left its panels and actions behind: they go with it.
        for (int i = panels; i < InfoPanel->Count(); ++i)
            if (auto p = InfoPanel->Panel(i)) InfoPanel->Remove(p);
        while (ActionList.size() > actions) ActionList.removeLast();
    } catch (...) {
        // Caught here so that one faulty group does not prevent the next from being registered.
        ShowError(ErrorMsg("TMainForm.RegisterControlPanelGroup", "3D4E0004"));
    }
}

// Opens or continues a shift and brings the devices into line with it. True means there is a
// session to work in; a failed login or a missing module gives false.
bool TMainForm::RunSession()
{
    try {
        if (PluginManager) Session = PluginInterface<ISession>(PluginManager->PluginByID(SessionsPluginID, true), IID_ISession);
        if (!Session) {
            ClosePopupMessage();
            Log(90, QStringLiteral("Модуль смен не найден."));
            return false;
        }
        // 0 means no session and 2 a continued shift. Any other answer takes the new-shift path,
        // but only 1 makes the devices open a shift of their own.
        const quint8 r = Session->Open();
        if (r == 0) {
            ClosePopupMessage();
            return false;
        }
        if (r == 2) {
            // The saved protocol is loaded before entry 25 is logged. Loading replaces the memo's
            // whole text, so the other order would wipe the entry. A new shift starts with an
            // empty memo.
            LoadMemo();
            Log(25, OperatorText());
            ClosePopupMessage();
            ShowContinueShiftPopup();
        } else {
            ClosePopupMessage();
            Log(24, OperatorText());
            ShowNewShiftPopup();
        }
        // The result is not used: a device that could not be prepared does not stop the operator
        // from working.
        InitiateDevice(r == 1);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.RunSession", "3D4E0005"));
    }
    return false;
}

// Opens or restores the shift on each device in turn. A device is retried until it answers 0 or
// the operator declines, and then the next one follows, so declining skips one device and not the
// rest.
bool TMainForm::InitiateDevice(bool NewShift)
{
    try {
        if (!DeskServices.DeviceShifts) return true;
        // Devices get the operator's numeric password value as decimal text.
        const QString password = QString::number(CurrentUserPswHash);
        for (const TDeviceShift& d : DeskServices.DeviceShifts()) {
            for (;;) {
                if (NewShift) {
                    const int r = d.OpenSession(CurrentSessionNum, CurrentUserName, password);
                    if (r == 0) break;
                    // -4 is handled as a shift already open on the device. For example, -4,
                    // consent, CloseSession, then 0 on the second attempt moves on to the next
                    // device. The result of closing is not examined, since the next attempt shows
                    // whether it helped.
                    if (r == -4) {
                        if (!Confirmed(95, QStringLiteral("При открытии новой смены обнаружена\rуже открытая смена или другое\r"
                                                          "неподходящее состояние устройства\r")
                                               + d.DeviceName + QStringLiteral("\r")
                                               + QStringLiteral("Попытаться закрыть смену на данном устройстве?")))
                            break;
                        if (d.CloseSession) d.CloseSession();
                        continue;
                    }
                    // Consent falls through to the end of the loop body and tries the same call
                    // again.
                    if (!Confirmed(96, QStringLiteral("Невозможно открыть смену на устройстве:\r") + d.DeviceName
                                           + QStringLiteral("\r") + QStringLiteral("Ошибка при открытии смены.")))
                        break;
                } else {
                    const int r = d.RestoreSession(CurrentSessionNum, CurrentUserName, password);
                    if (r == 0) break;
                    if (!Confirmed(96, QStringLiteral("Невозможно продолжить смену на устройстве:\r") + d.DeviceName
                                           + QStringLiteral("\r") + QStringLiteral("Ошибка при продолжении смены.")))
                        break;
                }
            }
        }
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.InitiateDevice", "3D4E0006"));
    }
    return false;
}

// True means something is still going on. A group's own ScanActivity has the opposite sense, true
// for idle, hence the negation. Once one group is busy the later ones are not asked, so nothing
// may depend on each being called.
bool TMainForm::ScanActivity()
{
    bool busy = false;
    for (const auto& g : Groups) busy = busy || !g->ScanActivity();
    return busy || (FTanks && FTanks->ScanLockedTank());
}

// Same logic on the groups' remote state. Closing the shift and the current report use this check,
// while plain exit uses ScanActivity.
bool TMainForm::ScanRemoteActivity()
{
    bool busy = false;
    for (const auto& g : Groups) busy = busy || !g->ScanRemoteActivity();
    return busy || (FTanks && FTanks->ScanLockedTank());
}

QString TMainForm::CaptionText() const
{
    static const char* days[] = {"Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота", "Воскресенье"};
    const FileVersion v = ProgramFileVersion();
    const QString ver = QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so one is subtracted to index the names.
    const QDate today = Clock::today();
    const QString day = QStringLiteral("Сегодня: ") + FormatSettings::current().formatDate(today) + QStringLiteral("  (")
                        + QString::fromUtf8(days[today.dayOfWeek() - 1]) + QStringLiteral(")");
    const QString title = QGuiApplication::applicationDisplayName();
    const int w = FTanks ? FTanks->MonitorWidth() : width();
    // Narrow monitors get the short form with less spacing and without the test announcement.
    if (w <= 800)
        return title + QStringLiteral("  (версия ") + ver + QStringLiteral(")    ") + day + QStringLiteral("    Оператор - ")
               + CurrentUserName;
    // The announcement takes the place of a run of blanks and is padded on the left to at least 17
    // characters, which keeps the operator's name near its usual place.
    const QString t = FTest ? QStringLiteral("  Тестовая версия: %1").arg(FTestText, 17) : QString(38, QLatin1Char(' '));
    return title + QStringLiteral("  (версия ") + ver + QStringLiteral(")") + QString(36, QLatin1Char(' ')) + day + t
           + QStringLiteral("  Оператор - ") + CurrentUserName;
}

// Also called by the info panel's OnRefresh, which is how the date and the operator's name stay
// current without a timer here.
void TMainForm::RefreshCaption()
{
    try {
        if (CaptionPanel) CaptionPanel->setText(CaptionText());
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.RefreshCaption", "3D4E0007"));
    }
}

void TMainForm::TestAnnouncement(qintptr Value, const QString& ModuleFileName)
{
    FTest = true;
    // Value 12 from a module x would be shown as "12#x".
    FTestText = QString::number(Value) + QStringLiteral("#") + ModuleFileName;
    RefreshCaption();
}

// Sorts the actions and spreads them over the tool buttons, one button for each category. Run
// once, after the groups have added their actions; later additions to ActionList would not appear.
void TMainForm::InitMenu()
{
    try {
        // Collected before the sort, so the buttons keep the order in which categories first occur
        // in the list instead of following the tags.
        QStringList categories;
        for (QAction* a : ActionList) {
            const QString c = a->property("Category").toString();
            if (c.isEmpty() || a->property("Tag").toInt() == 1) continue;
            if (!categories.contains(c)) categories << c;
        }
        // Selection by the smallest tag, the first of equals first: the order stays stable.
        for (int i = 0; i < ActionList.size(); ++i) {
            // The chosen action is moved, not swapped, and this keeps equal tags in order. Tags
            // 20a, 20b, 10 become 10, 20a, 20b; a swap would give 10, 20b, 20a.
            int best = i;
            for (int j = i + 1; j < ActionList.size(); ++j)
                if (ActionList[j]->property("Tag").toInt() < ActionList[best]->property("Tag").toInt()) best = j;
            if (best != i) ActionList.move(best, i);
        }
        for (int i = 0; i < categories.size() && i < ToolButtons.size(); ++i) {
            QToolButton* b = ToolButtons[i];
            b->setText(categories[i]);
            b->show();
            auto* menu = new QMenu(b);
            // Stored as a QObject pointer because ShowToolMenu reads it back in that type and
            // casts it to QMenu.
            b->setProperty("Menu", QVariant::fromValue(static_cast<QObject*>(menu)));
            // A hidden helper action that carries the Alt shortcuts. It is added to the window
            // because a shortcut works only for an action attached to a widget.
            auto* open = new QAction(b);
            open->setObjectName(QStringLiteral("ToolMenuAct%1").arg(i + 1));
            open->setShortcuts(MenuKeys(categories[i]));
            connect(open, &QAction::triggered, this, [this, b] { ShowToolMenu(b, true); });
            addAction(open);
            for (QAction* a : ActionList) {
                if (a->property("Category").toString() != categories[i] || a->property("Tag").toInt() == 1) continue;
                menu->addAction(a);
                // A group's action works by its shortcut too, as the window's own do.
                addAction(a);
                a->setEnabled(true);
                if (a->objectName() == QLatin1String("BackLightEnableAct")) {
                    // Inserted before whatever is there, or appended when the menu is empty, so
                    // enabling comes first whichever of the two actions is met first.
                    BackLightMenu->insertAction(BackLightMenu->actions().value(0), a);
                    BackLightButton->show();
                    // The property records the last choice, 0 for on and 1 for off. The button
                    // itself appears only when a group supplied one of these actions.
                    connect(a, &QAction::triggered, BackLightButton, [this] { BackLightButton->setProperty("Image", 0); });
                } else if (a->objectName() == QLatin1String("BackLightDisableAct")) {
                    BackLightMenu->addAction(a);
                    BackLightButton->show();
                    connect(a, &QAction::triggered, BackLightButton, [this] { BackLightButton->setProperty("Image", 1); });
                }
            }
        }
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.InitMenu", "3D4E0008"));
    }
}

// Places the menu's top at the button's top edge, or its bottom there when it would run off the
// screen. With the button at 580, a menu 120 high and the screen's bottom at 599, 700 exceeds 599
// and the menu starts at 460.
QPoint TMainForm::MenuPosition(const QRect& ButtonGlobal, int MenuHeight, const QRect& Screen)
{
    const QPoint below = ButtonGlobal.topLeft();
    if (below.y() + MenuHeight > Screen.bottom()) return QPoint(below.x(), below.y() - MenuHeight);
    return below;
}

void TMainForm::ShowToolMenu(QToolButton* Button, bool ByKey)
{
    auto* menu = qobject_cast<QMenu*>(Button->property("Menu").value<QObject*>());
    // A button that InitMenu left unused has no menu property, and the cast gives null.
    if (!menu) return;
    // An estimate of one row's height, needed because the position is chosen before the menu is
    // shown.
    const int rowHeight = style()->pixelMetric(QStyle::PM_MenuBarItemSpacing) + fontMetrics().height() + 4;
    const QRect global(Button->mapToGlobal(QPoint(0, 0)), Button->size());
    const QRect scr = Button->screen() ? Button->screen()->geometry() : QRect(0, 0, 800, 600);
    menu->popup(MenuPosition(global, int(menu->actions().size()) * rowHeight, scr));
    // Opened by a key, the menu is walked by keys: its first command is lit for the arrows and Enter.
    if (ByKey)
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isEnabled()) {
                menu->setActiveAction(a);
                break;
            }
}

// Offers a key to the desk and answers whether it was used up. Alt+F4 counts as used even while
// Busy, so it does not reach anyone who might close the window.
bool TMainForm::FormShortCut(int Key, Qt::KeyboardModifiers Shift)
{
    // The keypad flag is dropped for the comparisons here, but the panel gets the original
    // modifiers, since it may tell keypad keys apart.
    const Qt::KeyboardModifiers mods = Shift & ~Qt::KeypadModifier;
    if (Key == Qt::Key_F4 && mods == Qt::AltModifier) return true;
    // The key is reported as unused, so the normal handling by Qt continues.
    if (Busy) return false;
    Busy = true;
    // A working copy: KeyDown can change it, and zero afterwards means the key was consumed.
    int key = Key;
    try {
        ClosePopupMessage();
        if (mods == Qt::ControlModifier && Key == Qt::Key_Right) {
            if (FTanks) FTanks->ScrollNext();
            key = 0;
        } else if (mods == Qt::ControlModifier && Key == Qt::Key_Left) {
            if (FTanks) FTanks->ScrollPrior();
            key = 0;
        } else if (InfoPanel) {
            InfoPanel->KeyDown(key, Shift);
        }
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.FormShortCut", "3D4E0009"));
    }
    // Cleared whether or not the key was used: a flag left set would stop every guarded action.
    Busy = false;
    return key == 0;
}

// Sees every event of the application and sends this window's keys to FormShortCut before the
// focused widget or a shortcut gets them. One physical press arrives as several events; the FLast
// and FRouted fields make sure it is acted on once.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    const QEvent::Type type = Event->type();
    if (type == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) ClosePopupMessage();
        return false;
    }
    // Refused here as well as in closeEvent until LeaveWindow has set the flag.
    if (type == QEvent::Close && Watched == this && !FClosing) {
        Event->ignore();
        return true;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(Watched);
    // Keys typed in dialogs and other windows are left alone, and so are all keys until the
    // session is running.
    if (!w || w->window() != this || !FRunning) return false;
    auto* k = static_cast<QKeyEvent*>(Event);
    Qt::KeyboardModifiers mods;
    const int key = NormalizeKey(k, mods);
    // The keypad's decimal key sent again as the separator (its own shortcut question too) was
    // routed as itself already.
    if (TKeypadDecimalFilter::Resending()) {
        // The repeated event gets the earlier answer, so a key the panel used is not also typed as
        // a separator.
        if (FRoutedUsed) k->accept();
        return FRoutedUsed;
    }
    // A key the focused widget leaves unused travels on to each of its parents as the same
    // event (its shortcut question too): it was routed once already. A new press may reuse the
    // last one's address within the same millisecond, so the parent it reaches is what tells.
    if (Event == FLastKeyEvent && int(type) == FLastKeyType && k->timestamp() == FLastKeyTime && key == FLastKey
        && w == FLastKeyNext) {
        // Advances the expected receiver, so the chain is recognised at the next parent as well.
        FLastKeyNext = w->parentWidget();
        return false;
    }
    FLastKeyNext = w->parentWidget();
    FLastKeyEvent = Event;
    FLastKeyType = int(type);
    FLastKeyTime = k->timestamp();
    FLastKey = key;
    // Qt asks this question before it tries shortcuts. Routing the key already here lets a panel
    // take a key that is also some action's shortcut; accepting it makes Qt deliver a plain key
    // press instead.
    if (type == QEvent::ShortcutOverride) {
        FRoutedKey = key;
        FRoutedMods = mods;
        FRoutedUsed = FormShortCut(key, mods);
        if (FRoutedUsed) {
            k->accept();
            return true;
        }
        return false;
    }
    bool used;
    // The press that follows the question reuses its answer, otherwise the panel would handle one
    // press twice. The stored key is cleared, so an answer serves a single press.
    if (FRoutedKey == key && FRoutedMods == mods && key != 0) {
        used = FRoutedUsed;
        FRoutedKey = 0;
    } else {
        // Covers a press that came without a preceding shortcut question.
        used = FormShortCut(key, mods);
    }
    // Tab belongs to the dispenser panel and never moves the focus.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
    return used;
}

bool TMainForm::event(QEvent* Event)
{
    // Reselects the current panel when the user returns from another window or dialog, so that
    // keys go on to the same dispenser.
    if (Event->type() == QEvent::WindowActivate && InfoPanel) InfoPanel->Select(InfoPanel->Current());
    if (Event->type() == TFastTradeEvent::Type()) {
        QuickSaleExecute();
        return true;
    }
    return QWidget::event(Event);
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    // Only Ctrl+Q and F10 leave; the window manager's close is refused as Alt+F4 is.
    if (FClosing) Event->accept();
    else Event->ignore();
}

void TMainForm::LeaveWindow()
{
    // The flag has to be set before close(), because both eventFilter and closeEvent refuse to
    // close without it.
    FClosing = true;
    close();
}

// Leaves the program with the shift still open; the next start can continue it and load the memo
// saved here. Nothing is stopped until the activity check has passed.
void TMainForm::ExitExecute()
{
    if (ScanActivity()) {
        Log(90, QStringLiteral("Нельзя закрывать окно управления,\r пока есть активные состояния\rили заблокированные емкости."));
        return;
    }
    if (FTanks) FTanks->TerminateLevelGageDRV();
    if (PostProcessHandler) FinishPostProcess();
    for (const auto& g : Groups) g->Stop();
    // Logged before the save, so the leaving entry is part of the stored memo.
    Log(27, QStringLiteral("Оператор: ") + CurrentUserName);
    SaveMemo();
    LeaveWindow();
}

// Closes the shift and leaves only if the session agrees. Until Session->Close succeeds, nothing
// is stopped for good, so a refusal returns the operator to a working desk.
void TMainForm::SessionCloseExecute()
{
    if (!Confirmed(93, QStringLiteral("Вы хотите закрыть смену?"))) return;
    if (ScanRemoteActivity()) {
        Log(91, QStringLiteral("Нельзя закрывать смену,\rпока есть активные состояния ТРК\rили заблокированные емкости."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on each way out, including an exception, since override cursors stack up
    // in Qt.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    ShowWaitPopup();
    for (const auto& g : Groups) {
        // Orders are blocked before the parameters are refreshed, so no new order can change a
        // group's figures after they were taken.
        g->BlockadeOrders();
        g->UpdateParam();
    }
    if (FTanks) FTanks->UpdateParam();
    // The wait message is removed first, because closing the shift may need to talk to the
    // operator.
    ClosePopupMessage();
    if (Session && Session->Close()) {
        if (FTanks) FTanks->TerminateLevelGageDRV();
        if (PostProcessHandler) FinishPostProcess();
        for (const auto& g : Groups) g->Stop();
        SaveMemo();
        Log(27, QStringLiteral("Оператор: ") + CurrentUserName);
        LeaveWindow();
    } else {
        // Undoes the blocking from above; without it the dispensers would take no orders after a
        // refused close.
        for (const auto& g : Groups) g->UnblockadeOrders();
    }
}

// Shows interim figures of the open shift. It freezes the orders in the same way as closing does,
// but just for the time of the update: they are released before the report appears, so sales can
// go on while it is read.
void TMainForm::CurrentReportShowExecute()
{
    Guarded([this] {
        if (ScanRemoteActivity()) {
            Log(91, QStringLiteral("Невозможно сформировать данные,\rпока есть активные состояния ТРК\rили заблокированные емкости."));
            return;
        }
        ShowWaitPopup();
        for (const auto& g : Groups) {
            g->BlockadeOrders();
            g->UpdateParam();
        }
        if (FTanks) FTanks->UpdateParam();
        ClosePopupMessage();
        for (const auto& g : Groups) g->UnblockadeOrders();
        if (Session) Session->PreliminaryReport();
        // The report window took the keyboard; this brings it back to the desk.
        setFocus();
    });
}

void TMainForm::ClearMemoExecute()
{
    Memo->clear();
    // Saved at once, so the cleared text does not come back when the shift is continued after a
    // restart.
    SaveMemo();
}

void TMainForm::GetFuelExecute()
{
    if (Busy) {
        Busy = false;
        return;
    }
    Guarded([this] {
        // The right is tested by its mask bit, so write permission alone does not open the window.
        if (!(GetLawMask(kFuelReceiptLaw) & LawRead)) {
            Log(97, QStringLiteral("Получение нефтепродукта сливом"));
            return;
        }
        // Created at the first use and kept for later ones; the destructor deletes it.
        if (!FFuelReceipt && DeskServices.CreateFuelReceipt) FFuelReceipt = DeskServices.CreateFuelReceipt(FTanks.get(), this);
        if (!FFuelReceipt) {
            Log(91, QStringLiteral("Модуль приема нефтепродукта не найден"));
            return;
        }
        RunModal(FFuelReceipt.data());
    });
}

void TMainForm::TankControlExecute()
{
    QDialog* tanks = FTanks ? FTanks->Window() : nullptr;
    if (!tanks) return;
    // Stacked above the desk while it is shown; the strip's owner keeps it afterwards.
    const Qt::WindowFlags flags = tanks->windowFlags();
    // The flags are passed along because setParent without them would turn the dialog into an
    // embedded child widget.
    tanks->setParent(this, flags);
    RunModal(tanks);
    // Detached again, or it would be deleted together with this window. The check leaves it alone
    // if someone gave it another parent meanwhile.
    if (tanks->parentWidget() == this) tanks->setParent(nullptr, flags);
}

void TMainForm::MainHelpExecute()
{
    THelpMainForm help(this);
    RunModal(&help);
}

// Appends one journal message to the memo as time, category name, text and a dividing line. It
// runs inside the journal's call, so errors are caught here and do not disturb whoever logged.
void TMainForm::LoggingEvent(quint8 Category, const QString& Text)
{
    try {
        if (!Memo || !ProtocolCategories.contains(Category)) return;
        QString text = Memo->toPlainText();
        // Keeps the memo from growing without limit over a long shift. At 60001 characters the
        // first 19999 are dropped and then the rest of the line that was cut, which leaves about
        // 40000.
        if (text.size() > 60000) {
            const bool shown = Memo->isVisible();
            // Hidden while the whole text is replaced, to avoid flicker, and then put back as it
            // was, since the memo may be switched off in the settings.
            Memo->hide();
            text = text.mid(19999);
            const int nl = text.indexOf(QLatin1Char('\n'));
            // Without a line break nothing whole remains, so the text becomes empty.
            text = nl < 0 ? QString() : text.mid(nl + 1);
            if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
            Memo->setPlainText(text);
            Memo->setVisible(shown);
        }
        QString body = Text;
        // The pair is replaced first; otherwise one line end would become two.
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        Memo->appendPlainText(QStringLiteral("   Время: ") + FormatSettings::current().formatTime(Clock::now().time()));
        const auto name = FCategoryNames.find(Category);
        // A category missing from the database table just gets no name line.
        if (name != FCategoryNames.end()) Memo->appendPlainText(name->second);
        Memo->appendPlainText(body);
        Memo->appendPlainText(QString(48, QLatin1Char('-')));
        Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.LoggingEvent", "3D4E000A"));
    }
}

// Restores the protocol of a continued shift. A missing file is normal and leaves the memo as it
// is.
void TMainForm::LoadMemo()
{
    const QString path = ResolvePath(kMemoFile);
    if (!QFileInfo::exists(path)) return;
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) {
        // Written back at every change: a memo that cannot be read is kept aside first.
        SetDamagedFileAside(path, QFileInfo(path).isDir() ? QStringLiteral("на его месте папка") : f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    // Invalid UTF-8 is taken as windows-1251. The original bytes are decoded anew, because the
    // first attempt has already put replacement characters into text.
    if (utf8.hasError()) text = FromWin1251(bytes);
    Memo->setPlainText(text);
}

// Writes the whole memo as UTF-8, which LoadMemo tries first.
void TMainForm::SaveMemo()
{
    try {
        // A failure is said by the writer, naming the file and the cause; the old memo stays.
        WriteFileAtomically(ResolvePath(kMemoFile), Memo->toPlainText().toUtf8());
    } catch (...) {
        ShowError(ErrorMsg("TMainForm.SaveMemo", "3D4E000B"));
    }
}

// Creates the window, runs it until LeaveWindow closes it, and destroys it on return. If no
// session was opened, the window is destroyed without having been shown.
void ShowMainForm()
{
    try {
        auto form = std::make_unique<TMainForm>();
        form->setProperty(lovir::StandsAlone, true);
        if (form->Running()) {
            // The window has no frame, so it is stretched over the whole primary screen here;
            // without a screen it keeps its default size.
            if (QScreen* s = QGuiApplication::primaryScreen()) form->setGeometry(s->geometry());
            RunModalWidget(form.get());
        }
    } catch (...) {
        ShowError(ErrorMsg("ShowMainForm", "3D4E000C"));
    }
}
