/*
 * Shows the modal list of payment kinds and returns the order with the chosen payment object
 * attached, or without one when the choice is given up. SelectPM works on a copy, FWork, and
 * writes it back to the caller's order only if the window ends in stOK. Clicks and keys go through
 * Step, which moves FState between the list, a kind's own frame and the final states. Highlighting
 * a kind creates its payment object, which reports its sum to pay back through FPanel. Confirming
 * runs that object's checks and its store event before the window closes, and a payment that is
 * let go is first detached from the panel.
 */
#include "payments/FastTrade/fSelectTrPM.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "payments/PMManagerUnit.h"
#include "payments/PMUtilsUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/FieldEdit.h"

#include "ui_fSelectTrPM.h"
#include "platform/ui/ChildWidgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <stdexcept>

using lovir::FormatSettings;

namespace FastTrade {

namespace {

// Money as the operator reads it ("4 310,00"), with the kopeck's fractions while typing shows them.
QString ChangeText(Currency Change)
{
    // Whole kopecks show two decimals, anything finer shows four: 4310 gives "4 310,00", while
    // 12.345 differs from its rounded value and gives "12,3450".
    return FormatSettings::current().formatNumber(Change, Change == Change.roundedTo(2) ? 2 : 4);
}

// The panel the payment objects hold: the window may go before the object does.
class TTrPanelProxy : public ITrPMInfoPanel {
public:
    // The QPointer turns null when the dialog is destroyed, so an amount reported after that is
    // dropped instead of reaching a dead window.
    explicit TTrPanelProxy(TfTrMain* Form) : FForm(Form) {}
    void SetAmount(Currency V) override
    {
        if (FForm) FForm->SetAmount(V);
    }

private:
    QPointer<TfTrMain> FForm;
};

// Labels draw with WindowText and edit fields with Text; setting both lets one helper serve either
// kind of widget.
void SetTextColor(QWidget* W, const QColor& C)
{
    QPalette p = W->palette();
    p.setColor(QPalette::WindowText, C);
    p.setColor(QPalette::Text, C);
    W->setPalette(p);
}

} // namespace

TfTrMain::TfTrMain(std::shared_ptr<IPluginManager> Manager)
    : QDialog(nullptr), ui(std::make_unique<Ui::TfTrMain>()), FManager(std::move(Manager))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui->PanelContainer->setVisible(false);
    FPanel = std::make_shared<TTrPanelProxy>(this);
    lovir::SetFieldRange(ui->editReceived, lovir::MakeFieldRange(QStringLiteral("Получено"), Currency(), Currency::fromInt(9999999999LL), 2));
    // textEdited fires for the operator's typing only, not for setText, so sums written by
    // SelectPM and SetAmount do not count as typed.
    connect(ui->editReceived, &QLineEdit::textEdited, this, [this](const QString& t) { ReceivedEdited(t); });
    connect(ui->LB, &QListWidget::itemClicked, this, [this] {
        if (ui->LB->isEnabled()) Step(2);
    });
    // A double click confirms from the list or the frame. In stConfirm it goes back to
    // highlighting instead, which builds a fresh payment object for the row.
    connect(ui->LB, &QListWidget::itemDoubleClicked, this, [this] {
        if (FState == stConfirm) Step(2);
        else if (FState == stChoose || FState == stFrame) Step(1);
    });
    FillList();
}

// The frame is taken out before the payment references go and before Qt deletes the window's
// children, because a frame still parented here would be deleted with them.
TfTrMain::~TfTrMain()
{
    qApp->removeEventFilter(this);
    RemoveFrame();
    DropPayment();
    FManager.reset();
}

TPluginInfo TfTrMain::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("Select Trade Payment mode plugin"), SelectTrPMPluginID);
    info.Version = QStringLiteral("1.0a");
    info.Description = QStringLiteral("Модуль выбора вида оплаты для быстрой продажи");
    info.FileName = QStringLiteral("SelectTrPayment");
    return info;
}

QWidget* TfTrMain::Widget(const char* Name) const
{
    return lovir::ChildWidget(this, Name);
}

QString TfTrMain::Text(const char* Name) const
{
    return lovir::ChildText(this, Name);
}

// The shop's payment modes by their queue numbers, once per window.
void TfTrMain::FillList()
{
    FModes.clear();
    ui->LB->clear();
    if (PMManager)
        for (int i = 0; i < PMManager->InstanceCount(); ++i)
            if (auto m = PMManager->Instance(i); m && m->IsAlloved(2)) FModes << m;
    // A list row is used directly as an index into FModes, so the names must be added in the
    // sorted order. The stable sort leaves kinds with equal queue numbers in the manager's order.
    std::stable_sort(FModes.begin(), FModes.end(), [](const auto& a, const auto& b) { return a->GetQueue() < b->GetQueue(); });
    for (const auto& m : FModes) ui->LB->addItem(m->GetName());
    if (ui->LB->count() > 0) ui->LB->setCurrentRow(0);
}

// Returns true only when a kind was confirmed. On cancel, an empty list, a Mode above 1 or an
// exception, the order gets its old contents back but loses its Payment, even one it had on entry.
// Mode 1 also takes the money received; Mode 0 only chooses the kind.
bool TfTrMain::SelectPM(TTrOrderRec& Order, quint8 Mode)
{
    const TTrOrderRec backup = Order;
    bool result = false;
    try {
        if (ui->LB->count() == 0) {
            lovir::ShowMessage(QStringLiteral("Продолжение работы не возможно !\r\nНе заданно ни одного вида оплаты."),
                               QString(), lovir::MsgIcon::Error, lovir::Ok);
        } else if (Mode <= 1) {
            FMode = Mode;
            setWindowTitle(QStringLiteral("Выбор вида оплаты"));
            FWork = Order;
            // FShown is the sum the change is counted from. It starts as the order's amount and is
            // replaced when a payment object reports its own through SetAmount.
            FShown = FWork.Amount;
            ui->editAmount->setText(FormatSettings::current().formatNumber(FWork.Amount.roundedTo(2), 2));
            ui->editReceived->setText(FormatSettings::current().formatNumber(FWork.Received.roundedTo(2), 2));
            FReceivedRefused = false;
            FReceivedTyped = false;
            ShowChange(FWork.Received - FShown);
            FState = stInit;
            // The kind chosen before (F3 in the sale) is the one offered, with its prices.
            if (Order.Payment)
                for (int i = 0; i < FModes.size(); ++i)
                    if (FModes[i]->GetPaymentModeID() == Order.Payment->PaymentModeID()) {
                        ui->LB->setCurrentRow(i);
                        break;
                    }
            // Runs before the window opens, so the offered row already has its payment object,
            // colours and sum when the operator first sees it.
            Step(2);
            ui->editReceived->setEnabled(Mode == 1);
            FModal = true;
            // The filter sits on the application to see keys before the focused child does. It is
            // removed after the modal run, in the catch block and in the destructor.
            qApp->installEventFilter(this);
            PlaceWindow();
            lovir::RunModal(this);
            qApp->removeEventFilter(this);
            FModal = false;
            if (FState == stOK) {
                Order = FWork;
                result = true;
            }
        }
    } catch (...) {
        qApp->removeEventFilter(this);
        FModal = false;
        ShowError(QStringLiteral("Проблемы при выполнении функции\rTfMain.SelectPM\rКод ошибки: <F80E099E>"));
    }
    if (!result) {
        Order = backup;
        Order.Payment.reset();
    }
    // The chosen object now belongs to the caller only.
    RemoveFrame();
    DropPayment();
    return result;
}

// Steps: 1 confirm, 2 highlight, 4 show the frame, 5 cancel, 6 OK, 7 Cancel, 0 start.
int TfTrMain::Step(int Number)
{
    // Steps nest: Confirm and Cancel call Step themselves. An exception is caught by the innermost
    // call, which puts back the state it started with, so the caller carries on as if the step had
    // returned.
    const int before = FState;
    try {
        switch (Number) {
        case 1: Confirm(); break;
        case 2: Highlight(); FState = stChoose; break;
        case 4: ShowFrame(); FState = stFrame; break;
        case 5: Cancel(); break;
        case 6: Close(true); break;
        case 7: Close(false); break;
        case 0: FState = stInit; break;
        default: break;
        }
    } catch (...) {
        FState = before;
    }
    return FState;
}

// Detaches the panel before releasing the reference, since the object may live on in the caller's
// order.
void TfTrMain::DropPayment()
{
    if (!FWork.Payment) return;
    FWork.Payment->SetInfoPanel(nullptr);
    FWork.Payment.reset();
}

// Replaces the payment object with a new one for the current row. Every early return leaves
// FWork.Payment empty while Step still enters stChoose, so the row stays selected and Enter ends
// in Confirm's branch for a missing payment.
void TfTrMain::Highlight()
{
    DropPayment();
    const int row = ui->LB->currentRow();
    if (row < 0 || row >= FModes.size()) return;
    const std::shared_ptr<IPaymentMode> mode = FModes[row];
    // A kind that may not sell gets no payment object: Enter says why.
    if (!PaymentModeSaleRefusal(mode->GetInstID()).isEmpty()) return;
    std::shared_ptr<ITrPayment> payment = mode->GetTrPaymentInstance();
    if (!payment) return;
    // Attached before the choice event, so that an amount the object reports while handling it
    // reaches the window.
    payment->SetInfoPanel(FPanel);
    const int ref = PMManager ? PMManager->GetColor(mode->GetPaymentModeID()) : 0;
    // A negative colour cannot be split into RGB. The panel is detached first, then the exception
    // ends in Step, which keeps the former state.
    if (ref < 0) {
        payment->SetInfoPanel(nullptr);
        throw std::invalid_argument("not an RGB value");
    }
    const QColor color = lovir::ColorFromRef(quint32(ref));
    for (QWidget* p : {ui->PanelAmount, ui->PanelReceived}) {
        QPalette pal = p->palette();
        pal.setColor(QPalette::Window, color);
        p->setPalette(pal);
    }
    // Weighted brightness picks readable captions: pure blue gives 0.11 * 255, rounded to 28, so
    // the text is white; pure green gives 150, so it is black.
    const long light = std::lround(0.3 * color.red() + 0.59 * color.green() + 0.11 * color.blue());
    for (QLabel* l : {ui->lbAmount, ui->lbReceived, ui->lbChange}) SetTextColor(l, light < 127 ? Qt::white : Qt::black);
    // The object is kept only if it accepts the choice; until then FWork.Payment is empty, even
    // during the event.
    if (payment->OrderEvent(0, evTrChoise, FWork)) FWork.Payment = payment;
    else payment->SetInfoPanel(nullptr);
}

// A kind without a frame is finished by one Enter. A kind with a frame needs two: the first opens
// the frame, the second confirms what was entered there.
void TfTrMain::Confirm()
{
    const std::shared_ptr<ITrPayment> payment = FWork.Payment;
    if (!payment) {
        const int row = ui->LB->currentRow();
        if (row >= 0 && row < FModes.size())
            if (const QString why = PaymentModeSaleRefusal(FModes[row]->GetInstID()); !why.isEmpty()) EventLog->ToLog(91, why);
        return;
    }
    payment->SetInfoPanel(FPanel);
    if (FState == stChoose) {
        if (payment->GetFrame()) {
            FState = stConfirm;
            Step(4);
            payment->ConfirmChoisePM(FWork, true);
            return;
        }
        if (ReceivedShort()) return;
        // The store event is sent only after the confirmation succeeds. If either returns false
        // the state is unchanged and the window stays open for another try.
        if (payment->ConfirmChoisePM(FWork, false) && payment->OrderEvent(1, evTrStore, FWork)) {
            FState = stConfirm;
            Step(6);
        }
    } else if (FState == stFrame) {
        if (ReceivedShort()) return;
        if (payment->ConfirmChoisePM(FWork, false) && payment->OrderEvent(1, evTrStore, FWork)) {
            // The frame hears of the confirmation only after the store event succeeded, and while
            // FFramePayment still holds the object; RemoveFrame releases it.
            if (FFramePayment) FFramePayment->OrderEvent(0, evFormConfirm, FWork);
            RemoveFrame();
            FState = stConfirm;
            Step(6);
        }
    }
}

// Only where money is taken: choosing a kind alone takes none.
bool TfTrMain::ReceivedShort()
{
    return FMode == 1 && RefuseShortReceived(FWork.Received, FShown);
}

// FFramePayment keeps the object behind the frame alive until RemoveFrame. The list is disabled
// meanwhile, so clicks and arrows cannot switch to another kind under an open frame.
void TfTrMain::ShowFrame()
{
    QWidget* frame = FWork.Payment ? FWork.Payment->GetFrame() : nullptr;
    if (!frame) return;
    FFramePayment = FWork.Payment;
    FFrame = frame;
    ui->LB->setEnabled(false);
    ui->PanelContainer->setVisible(true);
    ui->ContainerLayout->addWidget(frame);
    frame->show();
    adjustSize();
    PlaceWindow();
}

// May be called with no frame open; it then just enables the list. The frame is unparented rather
// than deleted here.
void TfTrMain::RemoveFrame()
{
    ui->LB->setEnabled(true);
    if (FFrame) {
        ui->ContainerLayout->removeWidget(FFrame);
        FFrame->hide();
        FFrame->setParent(nullptr);
        FFrame.clear();
    }
    if (FFramePayment) FFramePayment->SetInfoPanel(nullptr);
    FFramePayment.reset();
    if (ui->PanelContainer->isVisible()) {
        ui->PanelContainer->setVisible(false);
        adjustSize();
        PlaceWindow();
    }
}

// Leaving a frame returns to the list with a newly created payment object; leaving the list closes
// the window as cancelled.
void TfTrMain::Cancel()
{
    if (FState == stChoose) {
        Step(7);
    } else if (FState == stFrame) {
        if (FFramePayment) FFramePayment->OrderEvent(0, evFormCancel, FWork);
        RemoveFrame();
        Step(2);
    }
}

void TfTrMain::Close(bool OK)
{
    // The state is set before done() because SelectPM reads FState, not the dialog's result code,
    // once the modal run ends.
    FState = OK ? stOK : stCancel;
    if (FModal && isVisible()) done(OK ? QDialog::Accepted : QDialog::Rejected);
}

void TfTrMain::reject()
{
    // With a final state, or outside a modal run, there is nothing left to undo and the base class
    // just closes the dialog.
    if (FState == stOK || FState == stCancel || !FModal) {
        QDialog::reject();
        return;
    }
    // The close box acts as Esc would in the list; in a frame it leaves the frame first.
    if (FState == stFrame) Step(5);
    Step(7);
}

bool TfTrMain::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(Watched);
        // The application filter sees keys for other windows too; only those sent to this dialog
        // or its children are handled here.
        if (w && (w == this || isAncestorOf(w)) && isVisible()) {
            auto* k = static_cast<QKeyEvent*>(Event);
            return HandleKey(k->key(), k->modifiers());
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

bool TfTrMain::HandleKey(int Key, Qt::KeyboardModifiers Shift)
{
    if (FState == stFrame && FWork.Payment) {
        int key = Key;
        // An open frame's payment gets the key first and may consume it, Enter and Esc included.
        if (FWork.Payment->PayKeyDown(key, Shift)) return true;
    }
    const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    // A refused money received is said by its name and keeps the window: nothing goes on with
    // a value the operator did not type.
    if (enter && FReceivedRefused && ui->editReceived->isEnabled() && (FState == stChoose || FState == stFrame || FState == stConfirm)) {
        // A value accepted now is read again through ReceivedEdited, which clears the refusal and
        // stores the sum in FWork before Step(1) compares it.
        if (const auto value = lovir::CheckedFieldValue(ui->editReceived)) ReceivedEdited(ui->editReceived->text());
        else return true;
    }
    if (enter && FState == stConfirm) {
        Step(2);
        return false;
    }
    if (enter && (FState == stChoose || FState == stFrame)) {
        Step(1);
        return true;
    }
    if (Key == Qt::Key_Escape && (FState == stChoose || FState == stFrame)) {
        Step(5);
        return true;
    }
    // Arrows move the list wherever the focus is, and each move builds a new payment object. At
    // the ends the key is swallowed: with three kinds, Down on row 2 gives 3, which is out of
    // range, so nothing changes.
    if ((Key == Qt::Key_Up || Key == Qt::Key_Down) && ui->LB->isEnabled()) {
        const int row = ui->LB->currentRow() + (Key == Qt::Key_Up ? -1 : 1);
        if (row >= 0 && row < ui->LB->count()) {
            ui->LB->setCurrentRow(row);
            Step(2);
        }
        return true;
    }
    return false;
}

void TfTrMain::ReceivedEdited(const QString& Text)
{
    Q_UNUSED(Text);
    const auto value = lovir::FieldValue(ui->editReceived);
    FReceivedRefused = !value;
    // Unreadable text leaves FWork.Received and the displayed change at their last good values;
    // only the refusal flag is raised.
    if (!value) return;
    FReceivedTyped = true;
    FWork.Received = *value;
    ShowChange(FWork.Received - FShown);
}

void TfTrMain::ShowChange(Currency Change)
{
    ui->editChange->setText(ChangeText(Change));
    SetTextColor(ui->editChange, FWork.Received < FWork.Amount ? QColor(Qt::red) : palette().color(QPalette::WindowText));
}

// Called by payment objects through the panel. With 500 typed, a sum of 430 shows a change of 70,
// and a sum of 600 shows zero rather than -100.
void TfTrMain::SetAmount(Currency Amount)
{
    ui->editAmount->setText(FormatSettings::current().formatNumber(Amount.roundedTo(2), 2));
    // Until the operator types the money received it is the sum to pay of the kind shown,
    // never what another kind's prices left there.
    if (!FReceivedTyped) {
        FWork.Received = Amount;
        ui->editReceived->setText(FormatSettings::current().formatNumber(Amount.roundedTo(2), 2));
    }
    const Currency change = (FWork.Received - Amount).roundedTo(2);
    ui->editChange->setText(ChangeText(change > Currency() ? change : Currency()));
    FShown = Amount;
}

// The list ends at the middle of the screen; a frame opens to its right.
void TfTrMain::PlaceWindow()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QWidget* main = QApplication::activeWindow(); main && main != this && main->screen()) screen = main->screen();
    if (!screen) return;
    const QRect g = screen->availableGeometry();
    // On a screen 1920 wide starting at 0, a left panel of 400 puts the window at 560, so the list
    // ends at 960. The limits keep the top left corner on the screen when the window is too large.
    move(std::max(g.x(), g.x() + g.width() / 2 - ui->PanelLeft->width()), std::max(g.y(), g.y() + (g.height() - height()) / 2));
}

void RegisterSelectTrPMPlugin()
{
    // The description comes from the static Info, so the plug-in table can be filled without
    // creating the window.
    RegisterPlugin(PluginIndexByID(SelectTrPMPluginID),
        [](std::shared_ptr<IPluginManager> m, bool) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TfTrMain>(std::move(m));
        },
        [](TPluginInfo& info) { info = TfTrMain::Info(); });
}

} // namespace FastTrade
