/*
 * Runs the window that picks a payment kind, takes the sum, volume and money received, and after
 * the delivery shows the change. SelectPM works on FWork, a copy of the order, and keeps FRestore
 * to hand back if the choice fails. Keys, Enter and Cancel buttons and closing lead to SetState,
 * the state machine that creates the payment object, asks it to confirm, shows its frame and
 * finishes the dialog. The payment writes to the window through a panel proxy, which is taken from
 * it at the end. The amount and volume setters feed each other through Recalc, with FRecalcing
 * stopping the loop.
 */
#include "payments/SelectPMFrm.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/EventLogUnit.h"
#include "core/UniversalFrm.h"
#include "payments/PMManagerUnit.h"
#include "payments/PMUtilsUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "platform/sys/FieldRange.h"
#include "platform/ui/FieldEdit.h"

#include "ui_SelectPMContainer.h"
#include "ui_SelectPMFrm.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/ChildWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>

using lovir::FormatSettings;
using lovir::MsgIcon;

namespace {

const QString ScreenSection = SelectPMPluginID;   // the screen's section of the order bag

// The order type the operator used last, shared by every window; -1 until one was used.
int LastOrderType = -1;

// The panel the payment objects hold: the window may go before the object does.
class TPanelProxy : public IPMInfoPanel {
public:
    explicit TPanelProxy(TfMain* Form) : FForm(Form) {}
    void SetVolume(Currency V) override { if (FForm) FForm->SetVolume(V); }
    void SetAmount(Currency V) override { if (FForm) FForm->SetAmount(V); }
    void SetPrice(Currency P, const QString& D) override { if (FForm) FForm->SetPrice(P, D); }
    void SetFuelName(const QString& N) override { if (FForm) FForm->SetFuelName(N); }
    void SetPumpNum(quint8 N) override { if (FForm) FForm->SetPumpNum(N); }

private:
    // QPointer turns null by itself when the window is destroyed, so a payment that still holds
    // this proxy calls into nothing.
    QPointer<TfMain> FForm;
};

// While the change window is up, releasing the left button anywhere in the program counts as
// Enter, also on the windows it stands in front of. Those windows are not blocked by Qt (a
// blocked window's clicks reach no filter); this filter keeps their mouse, keys and closing
// from them instead.
class TReleaseFilter : public QObject {
public:
    TReleaseFilter(QWidget* Window, std::function<void()> OnRelease) : FWindow(Window), FOnRelease(std::move(OnRelease)) {}
    bool eventFilter(QObject* O, QEvent* E) override
    {
        switch (E->type()) {
        case QEvent::MouseButtonRelease:
            // The callback runs wherever the release lands, before the event is passed on or
            // dropped. One click can come by twice, first for the native window and then for the
            // widget, so the callback has to bear a second call.
            if (static_cast<QMouseEvent*>(E)->button() == Qt::LeftButton) FOnRelease();
            return Outside(O);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return Outside(O);
        case QEvent::Close:
            if (!Outside(O)) return false;
            // An event object starts out accepted, so swallowing it is not enough: without
            // ignore() the other window would take the close as agreed.
            E->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    // An application filter sees events addressed to widgets and to their native windows alike, so
    // both kinds are compared with this window. Other objects, such as timers, count as inside and
    // keep their events.
    bool Outside(QObject* O) const
    {
        if (!FWindow) return false;
        if (auto* w = qobject_cast<QWidget*>(O)) return w->window() != FWindow;
        if (auto* w = qobject_cast<QWindow*>(O)) return w != FWindow->windowHandle();
        return false;
    }
    QPointer<QWidget> FWindow;
    std::function<void()> FOnRelease;
};

Currency SelectRound2(Currency V)
{
    return RoundByType(0, V);
}

QString Money(Currency V)
{
    return FormatSettings::current().formatNumber(SelectRound2(V), 2);
}

// The keypad's value in whole roubles or litres, halves away from zero, exact at any size.
qint64 KeypadWhole(Currency V)
{
    // After roundedTo(0) raw is a multiple of Scale, so the division loses nothing: 12.50 becomes
    // 13.
    return V.roundedTo(0).raw() / Currency::Scale;
}

bool BagFlag(const QString& Value)
{
    const QString v = Value.trimmed().toLower();
    return !(v == QLatin1String("0") || v == QLatin1String("false"));
}

} // namespace

// ---- TfrContainer ----

TfrContainer::TfrContainer(QWidget* Parent) : QFrame(Parent), ui(std::make_unique<Ui::TfrContainer>())
{
    ui->setupUi(this);
}

TfrContainer::~TfrContainer()
{
    Release();
}

void TfrContainer::Embed(QWidget* Frame)
{
    Release();
    FFrame = Frame;
    if (!Frame) return;
    ui->ContainerLayout->addWidget(Frame);
    Frame->show();
}

void TfrContainer::Release()
{
    if (!FFrame) return;
    ui->ContainerLayout->removeWidget(FFrame);
    FFrame->hide();
    // The frame came from the payment object. As a child of the container it would be deleted
    // together with it, so it leaves without a parent.
    FFrame->setParent(nullptr);
    FFrame.clear();
}

// ---- TfMain ----

TfMain::TfMain(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : ui(std::make_unique<Ui::TfMain>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FPanel = std::make_shared<TPanelProxy>(this);
    // A payment's frame taller than the room left on the screen scrolls inside the window.
    auto* scroll = new QScrollArea(ui->PanelContainer);
    scroll->setObjectName(QStringLiteral("ContainerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FContainer = new TfrContainer;
    scroll->setWidget(FContainer);
    ui->PanelContainerLayout->setContentsMargins(0, 0, 0, 0);
    ui->PanelContainerLayout->addWidget(scroll);
    ui->PanelPB->setVisible(false);

    const char* digits[] = {"sb0", "sb1", "sb2", "sb3", "sb4", "sb5", "sb6", "sb7", "sb8", "sb9", "sb00"};
    for (const char* name : digits) {
        auto* b = findChild<QToolButton*>(QLatin1String(name));
        const QString text = b->text();
        connect(b, &QToolButton::clicked, this, [this, text] { DigitClick(text); });
    }
    for (QToolButton* b : {ui->sbSumm1, ui->sbSumm2, ui->sbSumm3, ui->sbSumm4})
        connect(b, &QToolButton::clicked, this, [this, b] { SummClick(b->property("Tag").toInt()); });
    for (QToolButton* b : {ui->sbVol1, ui->sbVol2, ui->sbVol3, ui->sbVol4})
        connect(b, &QToolButton::clicked, this, [this, b] { VolClick(b->property("Tag").toInt()); });
    for (QToolButton* b : {ui->sbOverAmount, ui->sbOverVolume, ui->sbOverPB})
        connect(b, &QToolButton::clicked, this, [this, b] { pbOverClick(b->property("Tag").toInt()); });
    connect(ui->sbBack, &QToolButton::clicked, this, [this] { BackClick(); });
    connect(ui->sbClear, &QToolButton::clicked, this, [this] { ClearClick(); });
    // Enter and Cancel on the screen are sent as real key events, so they take the same way
    // through eventFilter and HandleKey as the keyboard, the payment's own key handling included.
    connect(ui->sbEnter, &QToolButton::clicked, this, [this] { SendKey(Qt::Key_Return); });
    connect(ui->sbCancel, &QToolButton::clicked, this, [this] { SendKey(Qt::Key_Escape); });
    connect(ui->sbPanelCalcOpen, &QToolButton::clicked, this, [this] { ui->PanelCalc->setVisible(!ui->PanelCalc->isVisible()); });
    connect(ui->LB, &QListWidget::itemDoubleClicked, this, [this] { SendKey(Qt::Key_Return); });
    connect(ui->LB, &QListWidget::currentRowChanged, this, [this](int) {
        // FFilling keeps row changes made by the code from starting a choice. With a frame open
        // the state is stFrame and the change is left alone, so the payment at work is not
        // dropped.
        if (!FFilling && FMode == 0 && (FState == stChoose || FState == stConfirm)) SetState(stChoose);
    });
    connect(ui->editEncashedAmount, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString plain = text;
        if (FormatSettings::current().thousandSeparator != FormatSettings::current().decimalSeparator)
            plain.remove(FormatSettings::current().thousandSeparator);
        Currency v;
        QString error;
        // A text that is refused leaves FWork.Received at the last good value and sets the flag
        // that makes Enter check the field again.
        FReceivedRefused = !lovir::ReadFieldValue(plain, ReceivedRange(), v, error);
        if (FReceivedRefused) return;
        FReceivedEdited = true;
        // Tells SetReceived not to write the formatted number back into the field, which would
        // move the cursor while the operator is typing.
        FFilling = true;
        SetReceived(v);
        FFilling = false;
    });
}

TfMain::~TfMain()
{
    if (FReleaseFilter) {
        qApp->removeEventFilter(FReleaseFilter);
        delete FReleaseFilter;
    }
    qApp->removeEventFilter(this);
    // The payment object may outlive the window with the order, so it loses the panel, and its
    // frame leaves the container before Qt deletes the children.
    if (FWork.Payment) FWork.Payment->SetInfoPanel(nullptr);
    FContainer->Release();
}

TPluginInfo TfMain::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("Select Payment mode plugin"), SelectPMPluginID);
    info.Version = QStringLiteral("1.0a");
    info.Description = QStringLiteral("Модуль выбора вида оплаты");
    return info;
}

QWidget* TfMain::Widget(const char* Name) const
{
    return lovir::ChildWidget(this, Name);
}

QString TfMain::Text(const char* Name) const
{
    return lovir::ChildText(this, Name);
}

void TfMain::PressButton(const char* Name)
{
    if (auto* b = qobject_cast<QAbstractButton*>(Widget(Name))) b->click();
}

// ---- SelectPM ----

bool TfMain::SelectPM(TOrderRec& Order, quint8 Mode, const QString& InstID)
{
    // Mode 0 chooses the payment and its sums; 1 and 2 show the change. The received field can be
    // typed in under 0 and 2.
    if (Mode > 2) return false;
    FMaxReceived = Order.MaxAmount;
    FWork = Order;
    FRestore = Order;
    FMode = Mode;
    FState = stInit;
    FResultOK = false;
    FReceivedEdited = false;
    FHandedOut.reset();
    FPayAmount = Order.Amount;
    bool result = false;
    try {
        FillList();
        if (ui->LB->count() == 0) {
            lovir::ShowMessage(QStringLiteral("Продолжение работы не возможно !\r\nНе заданно ни одного вида оплаты."),
                               QString(), MsgIcon::Error);
        } else if (Order.MaxVolume <= Currency()) {
            lovir::ShowMessage(QStringLiteral("Продолжение работы не возможно !\r\nВ емкости отсутствует топливо."),
                               QString(), MsgIcon::Warning);
        } else if (Mode == 0 && InstID.isEmpty()) {
            ChooseDialog();
            if (!FResultOK) DropPayment();
            Order = FWork;
            LastOrderType = FWork.OrderType;
            result = FResultOK;
        } else if (Mode == 0) {
            result = AutoChoice(InstID);
            Order = FWork;
            LastOrderType = FWork.OrderType;
        } else {
            ChangeWindow();
            // The change window's work on FWork is dropped here. Two things are carried over by
            // hand: the change handed out, and in mode 2 the money received if the operator
            // altered it.
            Order = FRestore;
            // the change handed out so far, for whatever pays change after this window
            if (FHandedOut) PutChangeGiven(Order.ExtData, *FHandedOut);
            if (Mode == 2 && FReceivedEdited) Order.Received = FWork.Received;
            result = true;
        }
    } catch (...) {
        TakePanel();
        Order = FRestore;
        throw;
    }
    // The order may carry the payment object on after the window is done, so the panel is
    // withdrawn on success as well.
    TakePanel();
    if (!result) Order = FRestore;
    return result;
}

void TfMain::FillList()
{
    FFilling = true;
    ui->LB->clear();
    QVector<std::shared_ptr<IPaymentMode>> modes;
    if (PMManager)
        for (int i = 0; i < PMManager->InstanceCount(); ++i)
            if (auto m = PMManager->Instance(i); m && m->IsAlloved(1)) modes << m;
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return a->GetQueue() < b->GetQueue(); });
    for (const auto& m : modes) {
        auto* item = new QListWidgetItem(m->GetName(), ui->LB);
        // A bare pointer without ownership: the manager has to keep the instance alive as long as
        // the list is in use. The text id beside it serves AutoChoice and the refusal check in
        // Confirm.
        item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(m.get())));
        item->setData(Qt::UserRole + 1, m->GetInstID());
    }
    FFilling = false;
}

void TfMain::Prepare()
{
    const bool choosing = FMode == 0;
    for (const char* name : {"sb0", "sb1", "sb2", "sb3", "sb4", "sb5", "sb6", "sb7", "sb8", "sb9", "sb00", "sbBack",
                             "sbClear", "sbOverAmount", "sbOverVolume", "sbOverPB"})
        Widget(name)->setEnabled(choosing);
    for (QToolButton* b : {ui->sbSumm1, ui->sbSumm2, ui->sbSumm3, ui->sbSumm4}) b->setEnabled(true);
    for (QToolButton* b : {ui->sbVol1, ui->sbVol2, ui->sbVol3, ui->sbVol4})
        b->setEnabled(choosing && FWork.OrderType == otByVolume);
    ui->LB->setEnabled(choosing);
    ui->editEncashedAmount->setReadOnly(!(choosing || FMode == 2));
    ui->editEncashedAmount->setEnabled(choosing || FMode == 2);
    ui->lbZalog->setText(choosing && FWork.OrderType == otFullTank ? QStringLiteral("Залог:") : QStringLiteral("Получено:"));
    ui->PanelPB->setVisible(choosing && FWork.OrderType == otFullTank);

    // For a choice, a received sum below the amount, or one not marked as filled, gives way to the
    // amount itself: 500 to pay with 300 received opens as 500.
    const bool given = HasOrderField(FWork.Filled, ofReceived) && FWork.Received >= FWork.Amount;
    const Currency received = given ? FWork.Received : FWork.Amount;
    FRecalcing = true;   // the displays show the order as it came
    SetOrderAmount(FWork.Amount);
    SetOrderVolume(FWork.Volume);
    FRecalcing = false;
    if (FMode == 0)
        SetReceived(received);
    else {
        ui->editEncashedAmount->setText(Money(FWork.Received));
        UpdateChange();
    }
    ui->sbOverAmount->setChecked(FWork.OrderType == otByAmount);
    ui->sbOverVolume->setChecked(FWork.OrderType == otByVolume);
    ui->sbOverPB->setChecked(FWork.OrderType == otFullTank);
}

void TfMain::ChooseDialog()
{
    // No volume has been entered yet, so the keypad opens and the last used order type is taken.
    // Prepare sets the controls by that type and must come after.
    if (FWork.Volume == Currency() && FWork.OrderType != otFullTank) {
        ui->PanelCalc->setVisible(true);
        if (LastOrderType >= 0) FWork.OrderType = quint8(LastOrderType);
    }
    Prepare();
    // Chooses the first kind before the window is up, so that its payment object can already fill
    // the panel.
    Highlight(0);
    FModal = true;
    qApp->installEventFilter(this);
    lovir::RunModal(this);
    qApp->removeEventFilter(this);
    FModal = false;
}

// Runs the choice without opening the window: Highlight creates the payment, stConfirm asks it,
// and FResultOK tells whether stOK was reached. FModal is off, so Finish just records the result.
// If several rows have the id, the last one counts.
bool TfMain::AutoChoice(const QString& InstID)
{
    Prepare();
    int row = -1;
    for (int i = 0; i < ui->LB->count(); ++i)
        if (ui->LB->item(i)->data(Qt::UserRole + 1).toString() == InstID) row = i;
    if (row < 0) throw std::runtime_error("Не найден");
    FModal = false;
    Highlight(row);
    SetState(stConfirm);
    if (FState == stFrame) {
        // A payment with a frame of its own needs the operator; nothing confirms it here.
        RemoveFrame();
        FResultOK = false;
    }
    if (!FResultOK) {
        DropPayment();
        return false;
    }
    QString bag;
    // Read back by ChangeWindow: a payment chosen without the window is also settled later without
    // one.
    SetXMLParam(FWork.ExtData, ScreenSection, QStringLiteral("NeedShowForm"), bag, QStringLiteral("0"));
    FWork.ExtData = bag;
    return true;
}

void TfMain::PutChangeGiven(QString& Bag, Currency Given)
{
    if (Bag.trimmed().isEmpty()) Bag = EmptyOrderData;
    PutXMLParam(Bag, ScreenSection, ChangeGivenKey, BagCurrency(Given));
}

// The change window's change is handed out: the order's whole change so far is in its bag and, as
// it is paid, with the order's row.
void TfMain::HandOutChange()
{
    Currency given;
    try {
        // Earlier change plus this window's: with 50 in the bag and 20 owed now, 70 is written.
        // Writing 20 alone would lose the first payout.
        given = BagMoney(FWork.ExtData, ScreenSection, ChangeGivenKey).value_or(Currency());
        given += FChange;
        PutChangeGiven(FWork.ExtData, given);
    } catch (...) {
        given = FChange;   // a damaged bag: nothing handed out before is known
    }
    // SelectPM puts this into the order it returns, since FWork itself is not handed back in these
    // modes; the hook, if set, gets the total at once.
    FHandedOut = given;
    if (ChangeHandedOutHook()) ChangeHandedOutHook()(given);
}

void TfMain::ChangeWindow()
{
    QString need;
    try {
        GetXMLParam(FWork.ExtData, ScreenSection, QStringLiteral("NeedShowForm"), need);
    } catch (...) {
        need.clear();   // an unreadable bag shows the window
    }
    const bool show = need.isEmpty() || BagFlag(need);
    Prepare();
    if (!FWork.Payment) throw std::runtime_error("Отсутствует вид оплаты");
    SetState(stChange);
    setWindowTitle(QStringLiteral("Калькуляция сдачи"));
    // Ends as confirmed without passing through stOK, so no change is recorded as handed out on
    // this way.
    if (!show) {
        FResultOK = true;
        return;
    }
    FModal = true;
    qApp->installEventFilter(this);
    FReleaseFilter = new TReleaseFilter(this, [this] {
        // The state test makes a second pass of the same click harmless: by then the state has
        // left stChange.
        if (FState == stChange) {
            TakePanel();
            SetState(stOK);
        }
    });
    // Qt asks the filter installed last first, so this one sees events ahead of the window's own
    // filter.
    qApp->installEventFilter(FReleaseFilter);
    // Modal to no window: the filter above stands in front of the others, and sees their clicks.
    const Qt::WindowModality modality = windowModality();
    setWindowModality(Qt::WindowModal);
    lovir::RunModal(this);
    setWindowModality(modality);
    qApp->removeEventFilter(FReleaseFilter);
    delete FReleaseFilter;
    FReleaseFilter = nullptr;
    qApp->removeEventFilter(this);
    FModal = false;
}

// ---- states ----

void TfMain::SetState(int NewState)
{
    // Where the move started decides what follows: Confirm needs it to tell the list from an open
    // frame, stCancel to go one level back or close. The handlers call SetState again from inside,
    // so FState may have moved on when they return.
    const int from = FState;
    switch (NewState) {
    case stConfirm:
        FState = stConfirm;
        Confirm(from);
        // A refused confirmation leaves the screen as it was: Esc, "Отмена" and the next Enter
        // act as they did before it.
        if (FState == stConfirm) FState = from == stFrame ? stFrame : stChoose;
        break;
    case stChoose:
        FState = stChoose;
        Choose();
        break;
    // The order's own kind goes to the top of the list as its current row. It is looked up by
    // payment mode id; if the list does not have it, a row is made from the name the payment
    // gives.
    case stChange: {
        FState = stChange;
        const int id = FWork.Payment->PaymentModeID();
        int row = -1;
        for (int i = 0; i < ui->LB->count() && row < 0; ++i) {
            auto* m = static_cast<IPaymentMode*>(ui->LB->item(i)->data(Qt::UserRole).value<void*>());
            if (m && m->GetPaymentModeID() == id) row = i;
        }
        FFilling = true;
        QListWidgetItem* item = row >= 0 ? ui->LB->takeItem(row) : new QListWidgetItem(FWork.Payment->PaymentModeName());
        ui->LB->insertItem(0, item);
        ui->LB->setCurrentRow(0);
        FFilling = false;
        FWork.Payment->SetInfoPanel(FPanel);
        ApplyColor();
        break;
    }
    case stFrame:
        FState = stFrame;
        ui->editEncashedAmount->setEnabled(false);
        ui->LB->setEnabled(false);
        ShowFrame(FWork.Payment ? FWork.Payment->GetFrame() : nullptr);
        break;
    case stCancel:
        FState = stCancel;
        // Cancel inside a frame steps back to the list instead of closing. The payment hears of it
        // while its frame is still in place, and stChoose then asks for a new payment object.
        if (from == stFrame) {
            if (FWork.Payment) FWork.Payment->OrderEvent(0, evFormCancel, FWork);
            RemoveFrame();
            ui->LB->setEnabled(true);
            ui->editEncashedAmount->setEnabled(true);
            SetState(stChoose);
        } else {
            SetState(stClose);
        }
        break;
    case stOK:
        FState = stOK;
        if (FMode == 0) {
            QString bag;
            // The change of the sale itself goes into the bag under the same key that
            // HandOutChange later reads and adds to.
            SetXMLParam(FWork.ExtData, ScreenSection, ChangeGivenKey, bag, BagCurrency(FChange));
            FWork.ExtData = bag;
        } else if (FChange > Currency()) {
            HandOutChange();
        }
        Finish(true);
        break;
    case stClose:
        FState = stClose;
        Finish(false);
        break;
    default:
        FState = NewState;
    }
}

void TfMain::Choose()
{
    // Each choice starts over: the old object loses its panel and is let go, and a new one is
    // asked for. This happens after a keypad click too, so the payment sees the current sums.
    DropPayment();
    QListWidgetItem* item = ui->LB->currentItem();
    if (!item) return;
    auto* mode = static_cast<IPaymentMode*>(item->data(Qt::UserRole).value<void*>());
    if (!mode) return;
    // A kind that may not sell gets no payment object: Enter says why.
    if (!PaymentModeSaleRefusal(mode->GetInstID()).isEmpty()) return;
    std::shared_ptr<IPayment> payment = mode->GetPaymentInstance();
    if (!payment) return;
    FWork.Payment = payment;
    ApplyColor();
    // Set before the event, so the payment can fill the panel while it handles it. If it answers
    // no, the window is left without a payment.
    payment->SetInfoPanel(FPanel);
    if (!payment->OrderEvent(0, evChoisePaymentMode, FWork)) DropPayment();
}

void TfMain::Confirm(int From)
{
    // A second owner, which keeps the object alive even if FWork changes its payment during the
    // calls below.
    const std::shared_ptr<IPayment> payment = FWork.Payment;
    if (!payment) {
        // Refused before anything is printed or poured: the order is not composed with it.
        if (QListWidgetItem* item = ui->LB->currentItem())
            if (const QString why = PaymentModeSaleRefusal(item->data(Qt::UserRole + 1).toString()); !why.isEmpty())
                EventLog->ToLog(91, why);
        return;
    }
    payment->SetInfoPanel(FPanel);
    if ((FWork.OrderType == otByVolume || FWork.OrderType == otByAmount) && FWork.Volume == Currency()) return;
    // The payment works on a copy: what it wrote is taken over when it agrees, and a refusal
    // leaves FWork as it was.
    TOrderRec copy = FWork;
    if (From == stChoose) {
        // A payment with a frame is confirmed in two rounds. The first call, with true, leads to
        // the frame and not to stOK; Enter in the frame comes back as stFrame and makes the second
        // call with false.
        if (payment->GetFrame()) {
            if (payment->ConfirmChoisePM(copy, true)) {
                FWork = copy;
                SetState(stFrame);
            }
            return;
        }
        if (!payment->ConfirmChoisePM(copy, false)) return;
        FWork = copy;
        if (payment->OrderEvent(1, evChoisePaymentMode, FWork)) SetState(stOK);
    } else if (From == stFrame) {
        if (!payment->ConfirmChoisePM(copy, false)) return;
        FWork = copy;
        if (!payment->OrderEvent(1, evChoisePaymentMode, FWork)) return;
        payment->OrderEvent(0, evFormConfirm, FWork);
        RemoveFrame();
        SetState(stOK);
    }
}

void TfMain::DropPayment()
{
    if (!FWork.Payment) return;
    FWork.Payment->SetInfoPanel(nullptr);
    FWork.Payment.reset();
}

void TfMain::TakePanel()
{
    if (FWork.Payment) FWork.Payment->SetInfoPanel(nullptr);
}

void TfMain::ApplyColor()
{
    int color = 0;
    if (PMManager && FWork.Payment) color = PMManager->GetColor(FWork.Payment->PaymentModeID());
    const QColor c = lovir::ColorFromRef(quint32(color));
    QPalette p = ui->Panel1->palette();
    p.setColor(QPalette::Window, c);
    ui->Panel1->setPalette(p);
    // Brightness from 0 to 255: pure red gives 76.5 and white text, yellow 226.95 and black text.
    // Without a payment the colour stays 0, black, so the text is white.
    const double light = c.red() * 0.3 + c.green() * 0.59 + c.blue() * 0.11;
    // Every caption on the kind's colour reads on it, whatever colour the kind was given.
    for (QLabel* l : ui->Panel1->findChildren<QLabel*>()) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, light > 126 ? Qt::black : Qt::white);
        l->setPalette(lp);
    }
}

void TfMain::ShowFrame(QWidget* Frame)
{
    if (!Frame) return;
    FContainer->Embed(Frame);
    // The frame takes the keys while it is shown: the keypad gives it its room.
    FCalcBeforeFrame = !ui->PanelCalc->isHidden();
    ui->PanelCalc->setVisible(false);
    ui->PanelContainer->setVisible(true);
    FitScreen();
}

void TfMain::RemoveFrame()
{
    const bool shown = !ui->PanelContainer->isHidden();
    FContainer->Release();
    ui->PanelContainer->setVisible(false);
    if (shown && FCalcBeforeFrame) ui->PanelCalc->setVisible(true);
    if (shown) FitScreen();
}

QRect TfMain::ScreenRoom() const
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (QWidget* main = QApplication::activeWindow(); main && main != this && main->screen()) s = main->screen();
    return s ? s->availableGeometry() : QRect();
}

// The window as high as its contents ask, never more than the screen holds, and on it whole.
void TfMain::FitScreen()
{
    const QRect g = ScreenRoom();
    if (!isVisible() || g.isEmpty()) return;
    // The title bar and borders count against the room: with 1080 free and 30 of them, the
    // contents get at most 1050.
    const int frameExtra = frameGeometry().height() - height();
    const int high = std::min(g.height() - frameExtra, std::max(minimumSizeHint().height(), sizeHint().height()));
    resize(width(), high);
    const QRect f = frameGeometry();
    // right() is the last pixel, hence the + 1. The inner max keeps the upper limit from falling
    // below the lower one for a window bigger than the screen, which std::clamp does not allow.
    move(std::clamp(f.x(), g.x(), std::max(g.x(), g.right() + 1 - f.width())),
         std::clamp(f.y(), g.y(), std::max(g.y(), g.bottom() + 1 - f.height())));
}

void TfMain::Finish(bool OK)
{
    FResultOK = OK;
    if (FModal && isVisible()) done(OK ? QDialog::Accepted : QDialog::Rejected);
}

// ---- keys ----

bool TfMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(Watched);
        // Keys for other windows, a message box for instance, go on untouched. A key that
        // HandleKey does not want returns false and reaches the focused control, so digits can be
        // typed.
        if (w && (w == this || isAncestorOf(w)) && isVisible()) {
            auto* k = static_cast<QKeyEvent*>(Event);
            return HandleKey(k->key(), k->modifiers());
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// Answers True for a key it used up. The order matters: the payment of an open frame comes first,
// then the check of a refused received sum, then the mode. The short-money test subtracts FChange:
// received 500 with change -20 is compared with 520 and refused.
bool TfMain::HandleKey(int Key, Qt::KeyboardModifiers Shift)
{
    try {
        if (FMode == 0 && FState == stFrame && FWork.Payment) {
            int key = Key;
            if (FWork.Payment->PayKeyDown(key, Shift)) return true;
        }
        const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
        const bool esc = Key == Qt::Key_Escape;
        if (enter && ReceivedRefused()) return true;
        if (FMode != 0) {
            if (FState != stChange) return enter || esc;
            // Money typed after delivery must cover the sum and the change already handed out.
            if (enter && FMode == 2 && FReceivedEdited && (!FWork.Payment || FWork.Payment->IsCash())
                && RefuseShortReceived(FWork.Received, FWork.Received - FChange))
                return true;
            if (enter || esc) {
                TakePanel();
                SetState(enter ? stOK : stClose);
                return true;
            }
            return false;
        }
        if (enter) {
            if (FState == stConfirm) {
                SetState(stChoose);
            } else if (FState == stChoose) {
                QListWidgetItem* item = ui->LB->currentItem();
                // A kind that cannot be used is marked by *) in its name; Enter then says so and
                // does not confirm.
                if (item && item->text().contains(QLatin1String("*)")))
                    lovir::ShowMessage(QStringLiteral("В настоящий момент этот вид оплаты не доступен!"), QString(), MsgIcon::Error);
                else
                    SetState(stConfirm);
            } else if (FState == stFrame) {
                SetState(stConfirm);
            }
            return true;
        }
        if (esc) {
            if (FState == stChoose || FState == stFrame) SetState(stCancel);
            return true;
        }
        if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && ui->LB->isEnabled()) {
            const int row = std::clamp(ui->LB->currentRow() + (Key == Qt::Key_Up ? -1 : 1), 0, ui->LB->count() - 1);
            Highlight(row);
            return true;
        }
        if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12) {
            // F1 is row 0 and F3 row 2; a key past the last row is swallowed and changes nothing.
            const int row = Key - Qt::Key_F1;
            if (row < ui->LB->count() && ui->LB->isEnabled()) Highlight(row);
            return true;
        }
    } catch (...) {
        // An exception must not pass through Qt's event loop, so it ends here as a message and the
        // key counts as handled.
        ShowError(ErrorMsg("TfMain.FormKeyDown", "2CEDD7F6"));
        return true;
    }
    return false;
}

// The signal is muted and the state set by hand, so the choice runs once, even if the row was
// already current and Qt sends no signal.
void TfMain::Highlight(int Row)
{
    FFilling = true;
    ui->LB->setCurrentRow(Row);
    FFilling = false;
    SetState(stChoose);
}

// Key down, then key up 50 ms later, to the control that has the focus; Qt carries the
// character in the key-down event.
void TfMain::SendKey(int Key)
{
    QPointer<QWidget> target = QApplication::focusWidget();
    if (!target || !(target == this || isAncestorOf(target))) target = this;
    const QString text = Key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r");
    QKeyEvent down(QEvent::KeyPress, Key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    lovir::Clock::wait(50);
    if (!target) return;
    QKeyEvent up(QEvent::KeyRelease, Key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
    lovir::Clock::wait(50);
}

void TfMain::closeEvent(QCloseEvent* Event)
{
    // A finished or non-modal window closes normally. Otherwise the close becomes a state change:
    // with a frame open, stCancel just goes back to the list, and from the list it leads to
    // Finish, which ends the dialog.
    if (FState == stOK || FState == stClose || !FModal) {
        QDialog::closeEvent(Event);
        return;
    }
    Event->ignore();
    TakePanel();
    SetState(FMode == 0 ? stCancel : stClose);
}

void TfMain::reject()
{
    if (FState == stOK || FState == stClose || !FModal) {
        QDialog::reject();
        return;
    }
    TakePanel();
    SetState(FMode == 0 ? stCancel : stClose);
}

void TfMain::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    ui->PanelCalc->setMinimumWidth(0);
    FMaxReceived = Currency::fromInt(9999999);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* main = QApplication::activeWindow(); main && main != this && main->screen()) screen = main->screen();
    if (!screen) return;
    const QRect g = screen->availableGeometry();
    // A wide screen scales by height, others by width: 1920 x 1080 has ratio 1.78, so the scale is
    // 1080 / 550 = 1.96. A width hint of 400 then gives 785, cut to 783, a multiple of 3. A scale
    // below 1 counts as 1.
    const double scale = g.height() > 0 && double(g.width()) / g.height() > 1.5 ? g.height() / 550.0 : g.width() / 800.0;
    const int w = std::min(g.width() - 40, int(sizeHint().width() * std::max(1.0, scale)) / 3 * 3);
    resize(w, std::min(g.height() - 40, std::max(height(), sizeHint().height())));
    int left = g.x() + (g.width() - w) / 2 + (FMode != 0 ? 15 : 0);
    int top = g.y() + (g.height() - height()) / 2 + (FMode != 0 ? 15 : 0);
    move(std::max(g.x(), left), std::max(g.y(), top));
}

// ---- the order's values ----

lovir::FieldRange TfMain::ReceivedRange() const
{
    QString caption = ui->lbZalog->text();
    caption.remove(QLatin1Char(':'));
    return lovir::MakeFieldRange(caption.trimmed(), Currency(), FMaxReceived > Currency() ? FMaxReceived : Currency::fromInt(9999999), 2);
}

bool TfMain::ReceivedRefused()
{
    // Checks again when the last typing was refused and the field is open. A good value is stored
    // now and lets Enter pass; without one the caller swallows the key.
    if (!FReceivedRefused || !ui->editEncashedAmount->isEnabled()) return false;
    lovir::SetFieldRange(ui->editEncashedAmount, ReceivedRange());
    const auto value = lovir::CheckedFieldValue(ui->editEncashedAmount);
    if (!value) return true;
    FReceivedRefused = false;
    FReceivedEdited = true;
    FFilling = true;
    SetReceived(*value);
    FFilling = false;
    return false;
}

void TfMain::SetReceived(Currency Value)
{
    if (!FFilling) FReceivedRefused = false;
    FWork.Received = Value;
    IncludeOrderField(FWork.Filled, ofReceived);
    if (!FFilling) ui->editEncashedAmount->setText(Money(Value));
    UpdateChange();
    if (FMode == 0 && FState == stFrame && FWork.Payment) FWork.Payment->ConfirmChoisePM(FWork, true);
}

void TfMain::SetOrderAmount(Currency Value)
{
    FWork.Amount = Value;
    IncludeOrderField(FWork.Filled, ofAmount);
    FPayAmount = Value;
    ui->editAmount->setText(Money(Value));
    Recalc();
    UpdateChange();
}

void TfMain::SetOrderVolume(Currency Value)
{
    FWork.Volume = Value;
    IncludeOrderField(FWork.Filled, ofVolume);
    ui->editVolume->setText(FormatSettings::current().formatNumber(SelectRound2(Value), 2) + QStringLiteral("л."));
    Recalc();
}

// The amount follows the volume of an order by volume; an order by amount gets the volume
// that amount buys and then costs what that volume costs.
void TfMain::Recalc()
{
    // FRecalcing stops the setters called below from starting another round. In the change modes
    // amount and volume stay as they came.
    if (FMode != 0 || FRecalcing) return;
    FRecalcing = true;
    try {
        const Currency cost = SelectRound2(FWork.Price * FWork.Volume);
        Currency diff = FWork.Amount - cost;
        if (diff < Currency()) diff = -diff;
        // Differences up to the price of one step are left alone. At 30.00 and step 0.01 that is
        // 0.30: with volume 0 an amount of 100.00 is far beyond it, so by rounding type 0 the
        // volume becomes 3.33 and the amount 99.90.
        if (diff > SelectRound2(FWork.Price * FWork.Discrete)) {
            if (FWork.OrderType == otByVolume) {
                SetOrderAmount(RoundByType(FWork.RoundMode, FWork.Price * FWork.Volume));
            } else if (FWork.OrderType == otByAmount) {
                const Currency volume = CalcByType(FWork.RoundMode, FWork.Discrete, FWork.Price, FWork.Amount);
                SetOrderVolume(volume);
                SetOrderAmount(RoundByType(FWork.RoundMode, FWork.Price * volume));
            }
        }
    } catch (...) {
        FRecalcing = false;
        ShowError(ErrorMsg("TfMain.Recalc", "2CEDD7F7"));
        return;
    }
    FRecalcing = false;
}

void TfMain::UpdateChange()
{
    Currency given;
    if (FMode != 0 && (!FWork.Payment || FWork.Payment->IsCash())) {
        given = ChangeHandedOut(FWork.ExtData);
    }
    Currency change = ChangeOwed(FWork.Received, FPayAmount, given);
    // With the full-tank panel on, no change is shown or kept. isHidden gives the right answer
    // before the window is visible too.
    if (!ui->PanelPB->isHidden()) change = Currency();
    FChange = change;
    ui->editSdacha->setText(Money(change));
    QPalette p = ui->editSdacha->palette();
    p.setColor(QPalette::Text, FWork.Received < FPayAmount ? Qt::red : palette().color(QPalette::Text));
    ui->editSdacha->setPalette(p);
}

Currency TfMain::KeypadValue() const
{
    switch (FWork.OrderType) {
    case otFullTank: return FWork.Received;
    case otByVolume: return FWork.Volume;
    default: return FWork.Amount;
    }
}

void TfMain::SetKeypadValue(Currency Value)
{
    switch (FWork.OrderType) {
    case otFullTank: SetReceived(Value); break;
    case otByVolume: SetOrderVolume(Value); break;
    default: SetOrderAmount(Value); break;
    }
}

// Digits always build whole roubles or litres.
void TfMain::DigitClick(const QString& Digits)
{
    const qint64 whole = KeypadWhole(KeypadValue());
    bool ok = false;
    // Digits are appended as text: 12 and 5 give 125, and a zero is replaced, not extended. A
    // fraction is rounded first, so 12.50 and 5 give 135. Above 9999999 the click is ignored as a
    // whole.
    const qint64 v = (whole == 0 ? Digits : QString::number(whole) + Digits).toLongLong(&ok);
    if (!ok || v > 9999999) return;
    SetKeypadValue(Currency::fromInt(v));
    SetState(stChoose);
}

void TfMain::BackClick()
{
    QString text = QString::number(KeypadWhole(KeypadValue()));
    // 125 becomes 12; a single digit leaves an empty text and a negative one just the minus sign,
    // both taken as 0.
    text.chop(1);
    SetKeypadValue(Currency::fromInt(text.isEmpty() || text == QLatin1String("-") ? 0 : text.toLongLong()));
    SetState(stChoose);
}

void TfMain::ClearClick()
{
    SetReceived(Currency());
    SetOrderVolume(Currency());
    SetOrderAmount(Currency());
    SetState(stChoose);
}

void TfMain::SummClick(int Tag)
{
    const Currency add = Currency::fromInt(Tag);
    SetReceived(FWork.Received + add);
    if (FMode != 0) {
        // After the delivery the amount is what was poured; only the money received grows.
        FReceivedEdited = true;
        return;
    }
    // Both sums grow alike, but Recalc may then fit the amount to whole steps: 100 added to an
    // empty order by amount at 30.00 can end as 100.00 received and 99.90 to pay.
    SetOrderAmount(FWork.Amount + add);
    SetState(stChoose);
}

void TfMain::VolClick(int Tag)
{
    if (FWork.OrderType != otByVolume) return;
    // Tag carries the litres plus 1000: 1010 adds 10 litres.
    SetOrderVolume(FWork.Volume + Currency::fromInt(Tag - 1000));
    SetState(stChoose);
}

void TfMain::pbOverClick(int Tag)
{
    try {
        const bool wasFull = FWork.OrderType == otFullTank;
        // Saved on the way into a full-tank order alone; pressing that button twice must not
        // overwrite them with the zeros set below.
        if (Tag == 3 && !wasFull) {
            FBackupAmount = FWork.Amount;
            FBackupVolume = FWork.Volume;
        }
        FRecalcing = true;
        SetReceived(Currency());
        SetOrderVolume(Currency());
        SetOrderAmount(Currency());
        FRecalcing = false;
        FWork.OrderType = Tag == 1 ? otByAmount : Tag == 2 ? otByVolume : otFullTank;
        if (FMode == 0 && wasFull && FWork.OrderType != otFullTank) {
            ui->PanelPB->setVisible(false);
            FRecalcing = true;
            if (FWork.Volume == Currency()) SetOrderVolume(FBackupVolume);
            if (FWork.Amount == Currency()) SetOrderAmount(FBackupAmount);
            FRecalcing = false;
        } else if (FMode == 0 && FWork.OrderType == otFullTank) {
            ui->PanelPB->setVisible(true);
        }
        for (QToolButton* b : {ui->sbVol1, ui->sbVol2, ui->sbVol3, ui->sbVol4}) b->setEnabled(FWork.OrderType == otByVolume);
        ui->lbZalog->setText(FMode == 0 && FWork.OrderType == otFullTank ? QStringLiteral("Залог:") : QStringLiteral("Получено:"));
        ui->sbOverAmount->setChecked(FWork.OrderType == otByAmount);
        ui->sbOverVolume->setChecked(FWork.OrderType == otByVolume);
        ui->sbOverPB->setChecked(FWork.OrderType == otFullTank);
        UpdateChange();
        SetState(stChoose);
    } catch (...) {
        FRecalcing = false;
        ShowError(ErrorMsg("TfMain.pbOverClick", "2CEDD7F5"));
    }
}

// ---- IPMInfoPanel ----

void TfMain::SetVolume(Currency Volume)
{
    ui->lbVolume->setText(FormatSettings::current().formatFloat(SelectRound2(Volume), 2) + QStringLiteral(" л."));
}

void TfMain::SetAmount(Currency Amount)
{
    ui->lbAmount->setText(FormatSettings::current().formatFloat(SelectRound2(Amount), 2) + QStringLiteral(" р."));
    // What the payment asks for may differ from the order's amount. The change follows this
    // figure, and FWork.Amount stays as it is.
    FPayAmount = Amount;
    UpdateChange();
}

void TfMain::SetPrice(Currency Price, const QString& Data)
{
    ui->lbFPrice->setText(FormatSettings::current().formatFloat(Price, 2) + QStringLiteral(" р."));
    const QString bag = Data.isEmpty() ? FWork.ExtData : Data;
    QString text;
    GetXMLParam(bag, ScreenSection, RealPriceKey, text);
    bool ok = false;
    // The first price is kept in the bag as the real one, and later calls show it beside the
    // current price: 50.00 and then 48.00 shows 48.00 and 50.00, if the bag is carried along.
    Currency real = BagToCurrency(text, &ok);
    if (!ok) {
        real = Price;
        QString newBag;
        SetXMLParam(bag, ScreenSection, RealPriceKey, newBag, BagCurrency(Price));
        FWork.ExtData = newBag;
    }
    ui->lbFRealPrice->setText(FormatSettings::current().formatFloat(real, 2) + QStringLiteral(" р."));
}

void TfMain::SetFuelName(const QString& Name)
{
    ui->lbFuel->setText(Name);
}

void TfMain::SetPumpNum(quint8 Num)
{
    ui->lbPump->setText(QStringLiteral("№ ") + QString::number(Num));
}

// The info function fills its record from the static Info, so the plugin can be described without
// building a window; the factory makes one when it is called.
void RegisterSelectPMPlugin()
{
    RegisterPlugin(PluginIndexByID(SelectPMPluginID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TfMain>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TfMain::Info(); });
}
