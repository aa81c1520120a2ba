/*
 * Accepts fuel coupons by code, makes the sum of their litres the order's volume, and books what
 * was redeemed from each one. A code from the keyboard or the reader goes through the same edit
 * field to processCode, which collects accepted coupons. ConfirmChoisePM puts their total into the
 * order and their codes into its bag. OrderEvent passes compose and prepareRegistration as
 * callbacks to the shared order steps: the first leaves a snapshot in m_prepared, the second
 * compares the poured order with it. Registration then writes the payment and the coupon rows in
 * one transaction.
 */
#include "payments/Coupon/frCouponPaymentEnt.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "payments/PMUtilsUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QShowEvent>
#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace Coupon {

using lovir::MsgIcon;
using lovir::ShowMessage;

namespace {

using namespace PMSteps;

const QString Refused = QStringLiteral("Отпуск запрещен:\r");
constexpr int MaxCodeLength = 40;   // the register's column

Currency Kopecks(Currency X)
{
    return X.roundedTo(2);
}

// The whole number of volume steps in Volume, times the step.
Currency WholeSteps(Currency Volume, Currency Step)
{
    // A zero or negative step means that there is no grid: the volume passes unchanged and the
    // division below never meets a zero.
    if (Step <= Currency()) return Volume;
    // Integer division drops the remainder, so the volume is rounded down: 12.7 with a step of 0.5
    // is 25 whole steps, which gives 12.5.
    return Currency::fromRaw(Volume.raw() / Step.raw() * Step.raw());
}

// The coupons of an order travel in its bag to the order's row before any receipt, so a booking
// finished at the next start writes the same rows: one "code;accepted at" line each.
const QString CouponsSection = QStringLiteral("{E7F2C4E9-5B3A-4D8E-A6C1-3E9B0D47F215}");

void KeepCoupons(TOrderRec& O, const QVector<TCoupon>& Coupons)
{
    QStringList lines;
    for (const TCoupon& c : Coupons) lines << c.Code + QLatin1Char(';') + BagDateTime(c.AcceptedAt);
    PutXMLParam(O.ExtData2, CouponsSection, QStringLiteral("Coupons"), lines.join(QLatin1Char('\n')));
}

// Code and acceptance instant of each coupon kept in the bag.
QList<QPair<QString, QDateTime>> KeptCoupons(const TOrderRec& O)
{
    QString text;
    GetXMLParam(O.ExtData2, CouponsSection, QStringLiteral("Coupons"), text);
    QList<QPair<QString, QDateTime>> r;
    // Empty text gives an empty list, which leaves Registration with no coupons to restore. The
    // order of the lines is the order of acceptance.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        r.append({line.section(QLatin1Char(';'), 0, 0), BagToDateTime(line.section(QLatin1Char(';'), 1))});
    return r;
}

// The volume is cut down to the dispenser's step while the two money fields are rounded. Each
// field is treated on its own, so the amount is not worked out again from the cut volume.
void RoundCouponOrder(TOrderRec& O)
{
    O.Volume = WholeSteps(O.Volume, O.Discrete);
    O.Amount = Kopecks(O.Amount);
    O.Received = Kopecks(O.Received);
}

QString MoneyText(Currency X)
{
    return lovir::FormatSettings::current().formatFloat(X, 2);
}

} // namespace

TPM::TPM(std::shared_ptr<TfrCouponContainer> Instance, QWidget* Parent)
    : QFrame(Parent), m_inst(std::make_shared<TCouponSettings>(TCouponSettings::Of(*Instance)))
{
    InitOrderRec(m_panelOrder);
    InitOrderRec(m_prepared);
    // The device steps call back into this object for receipts, terminal debits and pawn receipts.
    // The lambdas hold a plain this, which is sound for as long as they are used within the life
    // of the panel.
    m_dev.Print = [this](const TOrderRec& O, bool IsReturn) { return printCheck(O, IsReturn); };
    m_dev.Debit = [this](const TOrderRec& O, bool Return, bool Check) { return termDebit(O, Return, Check); };
    m_dev.Pawn = [this](const TOrderRec& O) { printPawnCheck(O); };
    auto* g = new QGridLayout(this);
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    lbFuel = new QLabel(this);
    lbFuel->setObjectName(QStringLiteral("lbFuel"));
    lbNominal = new QLabel(this);
    lbNominal->setObjectName(QStringLiteral("lbNominal"));
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbCoupons = new QListWidget(this);
    lbCoupons->setObjectName(QStringLiteral("lbCoupons"));
    lbTotal = new QLabel(this);
    lbTotal->setObjectName(QStringLiteral("lbTotal"));
    g->addWidget(new QLabel(QStringLiteral("Номер последнего талона"), this), 0, 0);
    g->addWidget(edCode, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Тип ГСМ"), this), 1, 0);
    g->addWidget(lbFuel, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Объем"), this), 2, 0);
    g->addWidget(lbNominal, 2, 1);
    g->addWidget(lbMessage, 3, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Список талонов, предъявленных и принятых в заказ"), this), 4, 0, 1, 2);
    g->addWidget(lbCoupons, 5, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Итого"), this), 6, 0);
    g->addWidget(lbTotal, 6, 1);
    // The signal fires for setText as well as for typing, so codes from the reader take the same
    // path as those typed by hand.
    connect(edCode, &QLineEdit::textChanged, this, [this] { codeChanged(); });
}

void TPM::showEvent(QShowEvent* E)
{
    QFrame::showEvent(E);
    // The focus is set only when the program shows the panel, not when the window system restores
    // it, and only if typing is allowed.
    if (!E->spontaneous() && edCode->isEnabled()) edCode->setFocus(Qt::OtherFocusReason);
}

// The reader shared with other users gets back the callback it had.
TPM::~TPM()
{
    if (m_identifier && m_callBackSet) m_identifier->SetCallBack(m_previousCallBack);
}

void TPM::report(const QString& Op) const
{
    FuelPayment::Report(QStringLiteral("TPM.") + Op, CouponKindName);
}

// May be called repeatedly: m_callBackSet keeps the callback from being installed twice. A second
// installation would save this panel's own callback as the previous one, and the destructor would
// then restore the wrong one. A failure is reported and the panel is still returned, without a
// reader.
QWidget* TPM::GetFrame()
{
    try {
        // Disabling the field stops typing only; the reader's setText still works on a disabled
        // field.
        edCode->setEnabled(!m_inst->GetDisableHandCode());
        const QString id = m_inst->GetIdentifier();
        if (!m_callBackSet && DeviceIDSet(id) && DriverManager) {
            const std::shared_ptr<IDevice> d = DriverManager->InstanceByID(id);
            auto reader = std::dynamic_pointer_cast<IUniversalIdentifier>(d);
            if (reader) {
                // Kept so that the destructor can give this same device its former callback.
                m_identifier = d;
                d->Init();
                // The callback holds a weak pointer because the reader can outlive the panel. A
                // call after the panel is gone finds nothing to lock and does nothing, while a
                // shared pointer would keep the panel alive through the reader.
                const std::weak_ptr<TPM> self = weak_from_this();
                m_previousCallBack = d->SetCallBack([self](std::shared_ptr<IDevice> Device) {
                    const std::shared_ptr<TPM> me = self.lock();
                    auto r = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
                    if (me && r) me->edCode->setText(r->GetIdentifier());
                });
                m_callBackSet = true;
            }
        }
    } catch (...) {
        report(QStringLiteral("GetFrame"));
    }
    return this;
}

QString TPM::PaymentModeName()
{
    try {
        return m_inst->GetName();
    } catch (...) {
        report(QStringLiteral("PaymentModeName"));
    }
    return QString();
}

// Answers -1 when the settings cannot be read.
int TPM::PaymentModeID()
{
    try {
        return m_inst->GetPaymentModeID();
    } catch (...) {
        report(QStringLiteral("PaymentModeID"));
    }
    return -1;
}

// Only the value 1 counts as cash here, whereas the pricing below treats every non-zero value as
// cash.
bool TPM::IsCash()
{
    return m_inst->GetIsOnHand() == 1;
}

// ---- the coupons ----

// Pending window messages run first: the check follows as a queued call.
void TPM::codeChanged()
{
    // Several changes made before the queued call runs collapse into one check, which reads the
    // text as it stands by then.
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { processCode(); }, Qt::QueuedConnection);
}

void TPM::processCode()
{
    // Cleared before the work, so that a change of the text made during the check can queue
    // another pass. The clear at the end does just that, and the extra pass stops at the empty
    // text.
    m_pending = false;
    try {
        const QString code = edCode->text();
        if (code.isEmpty()) return;
        // With the block on, a code already in the list is skipped quietly, and the labels stay as
        // they were.
        if (m_inst->GetBlockDuplicateCode()) {
            for (const TCoupon& c : m_coupons)
                if (c.Code == code) return;
        }
        const QDateTime now = lovir::Clock::now();
        const TCouponCheck check = CheckCouponCode(code, now);
        m_codeAccepted = check.Accepted;
        lbMessage->setText(QString(check.Message).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        lbMessage->setStyleSheet(check.Accepted ? QStringLiteral("color: navy;") : QStringLiteral("color: maroon;"));
        lbFuel->setText(QStringLiteral("Код: %1  %2").arg(check.FuelCode, check.FuelName));
        lbNominal->setText(QStringLiteral("Код: %1  %2").arg(check.NomCode, check.NomText));
        // A refused code changes just the labels; the list, the total and the order are left
        // alone. Code typed by hand is checked at its partial lengths too, so a refusal on the way
        // is normal.
        if (!check.Accepted) return;
        // The instant is stored with the coupon so that Registration can repeat the check with the
        // same date.
        m_coupons.append({code, check, now});
        lbCoupons->addItem(QStringLiteral("%1 - %2л.").arg(code).arg(check.Nominal));
        // Summed afresh from the list rather than added to: coupons of 20 and 10 litres give 30.
        m_couponVolume = Currency();
        for (const TCoupon& c : m_coupons) m_couponVolume += Currency::fromInt(c.Check.Nominal);
        lbTotal->setText(MoneyText(m_couponVolume) + QStringLiteral("  "));
        m_couponsPresented = true;
        // The coupons turn the order into one by volume, paid in full: 30 litres at 50.00 make
        // both the amount and the received sum 1500.00.
        m_panelOrder.OrderType = otByVolume;
        m_panelOrder.Volume = m_couponVolume;
        m_panelOrder.Amount = m_panelOrder.Volume * m_panelOrder.Price;
        m_panelOrder.Received = m_panelOrder.Amount;
        FuelPayment::ShowOnPanel(m_panel, m_panelOrder);
        // Setting a field to the text it already holds emits no signal. The field is emptied so
        // that the same code can be presented again when duplicates are allowed.
        if (!m_inst->GetBlockDuplicateCode()) edCode->clear();
    } catch (...) {
        report(QStringLiteral("edCodeChange"));
    }
}

// Cuts the code into parts by the letters of the mask, then checks each part and collects all the
// reasons for refusal in one message. Mask GGNNDDMMYY with code 0120311226 gives fuel code 01,
// nominal code 20 and the date 31.12.2026. OrderFuelName must be set beforehand, since the fuel is
// compared with it. The instant is a parameter so that a later check can be made as of the
// acceptance.
TCouponCheck TPM::CheckCouponCode(const QString& Code, const QDateTime& Now)
{
    TCouponCheck r;
    QString msg;
    bool ok = true;
    // The first reason puts the refusal heading into the empty message; later reasons are appended
    // on lines of their own.
    const auto fail = [&](const QString& reason) {
        if (ok) msg = Refused;
        ok = false;
        msg += reason + QLatin1Char('\r');
    };
    try {
        const QString mask = m_inst->GetMask();
        if (Code.size() > MaxCodeLength) {
            r.Message = Refused + QStringLiteral(" - Номер талона длиннее %1 символов").arg(MaxCodeLength);
            return r;
        }
        // The lengths are compared only if the settings ask for it. Otherwise a code shorter than
        // the mask simply yields shorter or empty parts, which the checks below have to judge.
        if (m_inst->GetNeedMaskEquality() && Code.size() != mask.size()) {
            r.Message = Refused + QStringLiteral(" - Неверный номер талона");
            return r;
        }
        QString day, month, year;
        // Characters beyond the mask have no letter and are ignored, as under "?".
        for (int i = 0; i < Code.size() && i < mask.size(); ++i) {
            switch (mask.at(i).unicode()) {
            case 'G': r.FuelCode += Code.at(i); break;
            case 'N': r.NomCode += Code.at(i); break;
            case 'D': day += Code.at(i); break;
            case 'M': month += Code.at(i); break;
            case 'Y': year += Code.at(i); break;
            default: break;
            }
        }
        // A failed lookup leaves the name empty, so the placeholder is put in for the label. The
        // comparison with the order's fuel further down still runs and can add a second reason.
        if (!m_inst->FindGSM(r.FuelCode, r.FuelName)) {
            r.FuelName = QStringLiteral("Не определено");
            fail(QStringLiteral(" - Тип ГСМ не определен"));
        }
        // The placeholder is not a number, so an unknown nominal code also brings the reason about
        // wrongly matched nominals below.
        if (!m_inst->FindNominal(r.NomCode, r.NomText)) {
            r.NomText = QStringLiteral("Не определено");
            fail(QStringLiteral(" - Номинал не определен"));
        }
        bool money = false;
        const Currency nominal = Currency::fromString(r.NomText.trimmed(), &money);
        // The list keeps whole litres: a nominal with a fraction is as wrong as one that is no number.
        if (!money || nominal.raw() % Currency::Scale != 0 || nominal <= Currency()) {
            fail(QStringLiteral(" - Неверно сопоставлены коды номинала") + QLatin1Char('\r')
                 + QStringLiteral("   Обратитесь к администратору!"));
        } else {
            // Dividing the raw value by the scale loses nothing, because the test above has ruled
            // out a fraction.
            r.Nominal = int(nominal.raw() / Currency::Scale);
        }
        // An exact comparison, letter case included, between the name in the fuel table and the
        // order's fuel.
        if (r.FuelName != OrderFuelName) fail(QStringLiteral(" - Тип ГСМ заказа и талона не совпадают"));
        if (m_inst->GetChekDate()) {
            // A part that is missing or not numeric takes the default: the year of Now, or 1 for
            // the month and the day. A mask without a day therefore gives the first of the month.
            const auto part = [](const QString& t, int def) {
                bool good = false;
                const int v = t.toInt(&good);
                return good && !t.isEmpty() ? v : def;
            };
            int y = part(year, Now.date().year());
            // Years of one or two digits are placed in this century, so 26 becomes 2026. A default
            // year is not shifted.
            if (!year.isEmpty() && year.size() <= 2 && y < 100) y += 2000;
            const QDate d(y, part(month, 1), part(day, 1));
            if (!d.isValid()) {
                fail(QStringLiteral(" - Неверный номер талона"));
            } else {
                r.ExpDate = d;
                // The limit is midnight at the start of the date: a coupon dated 31.12.2026 passes
                // at 23:59 on the 30th and is refused a second after that midnight.
                if (Now > QDateTime(d, QTime(0, 0))) fail(QStringLiteral(" - Срок действия талона окончен"));
            }
        }
    } catch (...) {
        // An exception during the check counts as a refusal, so a coupon is never accepted on a
        // half-finished check.
        fail(QStringLiteral(" - Неверный номер талона"));
    }
    if (ok) msg = QStringLiteral("Отпуск разрешен");
    r.Accepted = ok;
    r.Message = msg;
    return r;
}

// Spreads the poured volume over the coupons, the largest nominal first. With coupons of 10, 20
// and 10 litres and 25 poured, the 20 is used whole, the first 10 gives 5 and the last gives 0.
// Every coupon gets an entry, the unused ones with zero. Volume beyond the sum of the nominals is
// assigned to none of them.
void TPM::FillRedeemCoupon(Currency Volume)
{
    // A second fill would append every coupon again and double the rows, so it is refused.
    if (!m_redeem.isEmpty()) throw std::runtime_error("RedeemCoupon не пуст");
    QVector<int> order(m_coupons.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    // Indexes are sorted instead of the coupons, so the list keeps its order and each stored index
    // still points to its coupon. The stable sort lets equal nominals be used in the order of
    // acceptance.
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return m_coupons[a].Check.Nominal > m_coupons[b].Check.Nominal; });
    Currency rest = Volume;
    for (int i : order) {
        const Currency nominal = Currency::fromInt(m_coupons[i].Check.Nominal);
        if (rest > Currency() && rest >= nominal) m_redeem.append({i, nominal});
        else if (rest > Currency()) m_redeem.append({i, rest});
        else m_redeem.append({i, Currency()});
        // The rest may drop below zero here; the conditions above treat that as used up.
        rest -= nominal;
    }
}

// ---- the choice of the mode ----

quint8 TPM::scenario() const
{
    return InstanceScenario(*m_inst, m_inst->GetPrintBefore());
}

// Decides whether this payment may take the order and rewrites the order to match the coupons.
// HasFrame relaxes the checks that cannot be met before a coupon is presented. An exception is
// reported and counts as a refusal.
bool TPM::ConfirmChoisePM(TOrderRec& Order, bool HasFrame)
{
    try {
        m_panelOrder = Order;
        // The stored copy drops its payment, so this object does not hold one through its own
        // member.
        m_panelOrder.Payment.reset();
        if (HasOrderField(Order.Filled, ofMaxVolume) && Order.Volume > Order.MaxVolume) {
            ErrorBox(QStringLiteral("Запрошеный объем слишком велик!\r\nЗаказ не может быть выполнен."));
            return false;
        }
        if (HasOrderField(Order.Filled, ofMaxAmount) && Order.Amount > Order.MaxAmount) {
            ErrorBox(QStringLiteral("Сумма заказа превышает установленное ограничение!\r\nЗаказ не может быть выполнен."));
            return false;
        }
        // Must be set before a code is read, since each coupon's fuel is compared with it.
        OrderFuelName = Order.FuelName;
        if (!m_couponsPresented && !HasFrame) return false;
        bool result = true;
        if (m_couponsPresented) {
            // The coupons' litres replace the volume that was asked for, and the price of the
            // order gives the money. Volume and amount are marked as filled so that later steps
            // see them as set.
            Order.Volume = m_couponVolume;
            Order.OrderType = otByVolume;
            Order.Amount = Order.Volume * Order.Price;
            Order.Received = Order.Amount;
            IncludeOrderField(Order.Filled, ofVolume);
            IncludeOrderField(Order.Filled, ofAmount);
        }
        RoundCouponOrder(Order);
        const quint8 sc = scenario();
        const QString forFuel = m_inst->GetForFuel();
        // An empty setting allows every fuel. Otherwise the fuel's name must occur somewhere in
        // the setting's text, without regard to case.
        if (HasOrderField(Order.Filled, ofFuelName) && !forFuel.isEmpty()
            && !forFuel.toUpper().contains(Order.FuelName.toUpper())) {
            Warn(QStringLiteral("Выбранный вид оплаты не может быть использован\r\nвместе с выбранным видом топлива!"));
            result = false;
        }
        const bool received = Order.Received > Currency() && HasOrderField(Order.Filled, ofReceived);
        if (!HasFrame && PawnRequired(sc) && FullTank(Order) && !received) {
            ErrorBox(QStringLiteral("Отпуск полного бака без залога невозможен!"));
            result = false;
        }
        // Turns a full tank with money received into an order by amount. With 1000.00 received, a
        // price of 47.00 and a step of 0.01, the volume is 21.27 and the amount 999.69. A price of
        // zero gives zero volume instead of a division by zero. The flag makes compose and
        // prepareRegistration present the order to the devices as a full tank again.
        if (InScenarioSet(ssConvertFullTank, sc) && FullTank(Order) && received) {
            Order.Amount = Order.Received;
            IncludeOrderField(Order.Filled, ofAmount);
            Order.OrderType = otByAmount;
            Order.Volume = Order.Price > Currency() ? WholeSteps(Order.Received / Order.Price, Order.Discrete) : Currency();
            Order.Amount = Kopecks(Order.Volume * Order.Price);
            IncludeOrderField(Order.Filled, ofVolume);
            m_haveEmulePB = true;
        }
        // While the panel only opens, no coupon has set the money yet.
        const bool opening = HasFrame && !m_couponsPresented;
        if (!opening && CashMustCover(sc) && Order.Received < Order.Amount) {
            ErrorBox(ReceivedShortText);
            return false;
        }
        // The codes go into the order only once it is accepted; Registration can rebuild the
        // coupons from them.
        if (result && m_couponsPresented) KeepCoupons(Order, m_coupons);
        return result;
    } catch (...) {
        report(QStringLiteral("ConfirmChoisePM"));
    }
    return false;
}

// ---- the order's events ----

bool TPM::OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order)
{
    OrderFuelName = Order.FuelName;
    // The callbacks say what this kind of payment does at each step; the shared handler picks the
    // one that fits the stage and the event.
    FuelPayment::TKindSteps kind;
    kind.Show = [this](TOrderRec& O) {
        m_panelOrder = O;
        m_panelOrder.Payment.reset();
        FuelPayment::ShowOnPanel(m_panel, O);
        return true;
    };
    kind.Compose = [this](TOrderRec& O) { return compose(O); };
    // Once the preparation has succeeded, later events skip it. A second run would find the
    // redeemed list filled and throw.
    kind.Prepare = [this](TOrderRec& O) { return m_registrationPrepared || prepareRegistration(O); };
    m_dev.Into(kind);
    kind.Report = [this](const QString& Step) { report(Step); };
    // Locking the weak pointer gives null, not an exception, if no shared pointer owns the object.
    kind.Self = weak_from_this().lock();
    return FuelPayment::OnOrderEvent(Stage, Event, Order, kind);
}

void TPM::nonCashCap(TOrderRec& O)
{
    // Starts from this kind's usual terms, so the received sum is capped for non-cash payment
    // only, but switches the rounding to Kept.
    FuelPayment::TPriceTerms t = PriceTerms(m_inst->GetIsOnHand() != 0);
    t.Round = FuelPayment::TPriceTerms::TRound::Kept;
    O = FuelPayment::Priced(O, t);
}

// Expresses a money difference as an order for one unit. If 20 litres at 50.00 were charged and
// the poured amount is 750.00, the result is one unit at 250.00. The charged side is worked out
// from its volume and price, not taken from its amount.
TOrderRec TPM::divisionOrder(const TOrderRec& Src, const TOrderRec& O) const
{
    TOrderRec d = Src;
    d.Payment.reset();
    d.Amount = Kopecks(Src.Volume * Src.Price) - O.Amount;
    d.Price = d.Amount;
    d.Volume = Currency::fromInt(1);
    return d;
}

bool TPM::compose(TOrderRec& O)
{
    m_dev.Compose(O);
    const quint8 sc = scenario();
    // The emulated full tank lasts only while the devices work; the real type is saved here and
    // put back before the snapshot.
    if (m_haveEmulePB) {
        m_savedOrderType = O.OrderType;
        O.OrderType = otFullTank;
    }
    nonCashCap(O);
    // The terminal comes before the receipt, so a refused debit ends the order with nothing
    // printed.
    if (DeviceIDSet(m_inst->GetTerminal()) && !beforeTermDebit(O, sc)) return false;
    m_dev.FollowDebit(O);
    nonCashCap(O);
    TableauDisplay(O);
    // A receipt that fails leaves nothing charged.
    const auto failed = [&] {
        m_dev.UndoDebit();
        return false;
    };
    if (DeviceIDSet(m_inst->GetRegistrator()) && !m_dev.ReceiptBefore(O, sc, FullTank(O), true)) return failed();
    // The coupons are in the order's row already: a start after a crash redeems what was poured.
    if (m_dev.ReceiptPrinted && !FullTank(O) && !m_haveEmulePB) m_dev.MarkSold(O, Kopecks(O.Volume * O.Price));
    if (m_haveEmulePB) O.OrderType = m_savedOrderType;
    RoundCouponOrder(O);
    // Taken after the rounding, because prepareRegistration compares the poured volume with this
    // one to tell a complete delivery from a short one.
    m_prepared = O;
    m_prepared.Payment.reset();
    return true;
}

// Money is rounded to kopecks, and the received sum is capped for non-cash payment only.
FuelPayment::TPriceTerms PriceTerms(bool Cash)
{
    FuelPayment::TPriceTerms t;
    t.Round = FuelPayment::TPriceTerms::TRound::Kopecks;
    t.CapReceived = !Cash;
    return t;
}

// The composed order is ignored: the price depends on what was poured and on the cash setting.
TOrderRec TPM::Priced(const TOrderRec&, const TOrderRec& Poured) const
{
    return FuelPayment::Priced(Poured, PriceTerms(m_inst->GetIsOnHand() != 0));
}

// Settles terminal and receipts against what was really poured, before the booking. The coupons
// are divided first, then the order is priced, and then the devices follow by one of two branches:
// one for a volume that differs from the prepared one, one for a complete delivery. A false result
// means that the order is not ready to be booked.
bool TPM::prepareRegistration(TOrderRec& O)
{
    FillRedeemCoupon(O.Volume);
    // The dispenser priced a delivery that ended short by this kind's rule already; pricing it
    // again answers the same. A whole order, or one booked at the next start, is priced here.
    O = Priced(m_prepared, O);
    if (m_haveEmulePB) {
        m_savedOrderType = O.OrderType;
        O.OrderType = otFullTank;
    }
    const quint8 sc = scenario();
    // A received sum that is missing or below the amount is raised to it, so the steps after this
    // can rely on received being at least the amount.
    if (!HasOrderField(O.Filled, ofReceived) || O.Received < O.Amount) {
        O.Received = O.Amount;
        IncludeOrderField(O.Filled, ofReceived);
    }
    // A real full tank keeps its type for the device steps, whatever type the order came back
    // with.
    if (FullTank(m_dev.Composed)) O.OrderType = otFullTank;
    const bool regSet = DeviceIDSet(m_inst->GetRegistrator());
    const bool termSet = DeviceIDSet(m_inst->GetTerminal());
    const bool full = FullTank(O);
    // A different volume means that the delivery did not go as composed, so the debit and the
    // receipt have to be corrected for the difference.
    if (O.Volume != m_prepared.Volume) {
        try {
            if (const quint8 mode = FuelPayment::TDeviceSteps::ChangeWindowMode(O, sc, true)) ShowChangeWindow(O, mode);
        } catch (...) {
            report(QStringLiteral("OrderEvent Форма"));
            return false;
        }
        if (O.Received < O.Amount) O.Received = O.Amount;
        try {
            if (termSet) afterTermDebit(O, sc, false);
            // the card not charged: nothing printed or booked after it, the order stays with its debit due
            if (m_dev.DebitLeftDue()) return false;
            nonCashCap(O);
            TableauDisplay(O);
            if (regSet) afterPrintCheck(O, sc, false);
        } catch (...) {
            report(QStringLiteral("OrderEvent После формы"));
            return false;
        }
    } else {
        if (const quint8 mode = FuelPayment::TDeviceSteps::ChangeWindowMode(O, sc, false)) ShowChangeWindow(O, mode);
        // The volume alone does not prove that nothing changed. The debit is handled as complete
        // only if amount and price also match the composed order.
        const bool same = m_dev.Composed.Amount == O.Amount && m_dev.Composed.Price == O.Price && m_dev.Composed.Volume == O.Volume;
        if (same) {
            if (termSet) afterTermDebit(O, sc, true);
        } else {
            if (!full && Delivered(O)) ShowChangeWindow(O, 1);
            if (termSet) afterTermDebit(O, sc, false);
        }
        if (m_dev.DebitLeftDue()) return false;
        // The cap is applied after the terminal has been settled, so the display and the receipt
        // below get the capped order.
        nonCashCap(O);
        TableauDisplay(O);
        if (regSet) afterPrintCheck(O, sc, true);
    }
    if (m_haveEmulePB) O.OrderType = m_savedOrderType;
    m_registrationPrepared = true;
    return true;
}

bool TPM::printCheck(const TOrderRec& O, bool IsReturn)
{
    try {
        TOrderRec c = O;
        c.Payment.reset();
        // A return hands back exactly the amount, so no change must appear on its receipt.
        if (IsReturn) c.Received = c.Amount;
        // The registrar section comes from the fuel or is fixed, as the settings say.
        const int section = m_inst->GetFromFuel() ? GetFuelSection(c.FuelName) : m_inst->GetSection();
        return PrintCheck(c, m_inst->GetRegistrator(), m_inst->GetCustomString(), false, false, IsReturn,
                          m_inst->GetPayCategory(), section, 0, Currency(), Currency());
    } catch (...) {
        report(QStringLiteral("PrintCheck"));
    }
    return false;
}

void TPM::printPawnCheck(const TOrderRec& O)
{
    try {
        PrintPawnCheck(O, m_inst->GetRegistrator(), m_inst->GetCustomString());
    } catch (...) {
        report(QStringLiteral("PrintPawnCheck"));
    }
}

bool TPM::termDebit(const TOrderRec& O, bool Return, bool Check)
{
    try {
        TOrderRec c = O;
        c.Payment.reset();
        return TermDebit(c, m_inst->GetTerminal(), Return, Check);
    } catch (...) {
        // An exception from the terminal is reported and answered as a refused debit, so the
        // caller does not go on as if the card had been charged.
        report(QStringLiteral("TermDebit"));
    }
    return false;
}

bool TPM::beforeTermDebit(TOrderRec& O, quint8 Sc)
{
    return m_dev.TerminalBefore(O, Sc, m_inst->GetTermUseAfter());
}

bool TPM::afterTermDebit(TOrderRec& O, quint8, bool Complete)
{
    // A complete delivery needs the terminal again only if it was merely checked before the pour.
    if (Complete) return !m_dev.Checked || m_dev.DebitAfter(O);
    if (FullTank(O)) return m_dev.DebitAfter(O);
    if (m_dev.Checked && !m_dev.DebitAfter(O)) return false;
    // Without a debit there is nothing to refund, and that counts as success.
    if (!m_dev.Debited) return true;
    FuelPayment::TRefundWay way;
    way.ByTerminalKind = false;
    // The refund uses the one-unit difference order, so the terminal is asked for the money left
    // over and not for litres.
    way.Difference = [this](const TOrderRec& Charged, const TOrderRec& Poured) { return divisionOrder(Charged, Poured); };
    return m_dev.RefundAfter(O, way, m_inst->GetTerminal());
}

bool TPM::StoredFullReturn() { return m_inst->GetFullReturn(); }

// Receipt errors are reported and go no further: the pour is already done, and the preparation
// continues to the booking.
void TPM::afterPrintCheck(TOrderRec& O, quint8 Sc, bool Complete)
{
    try {
        FuelPayment::TReceiptWay way;
        // The third argument is not used, as printCheck needs just the order and the direction.
        way.Print = [this](const TOrderRec& R, bool IsReturn, bool) { return printCheck(R, IsReturn); };
        way.FullReturn = m_inst->GetFullReturn();
        way.ZeroVolumeSale = way.ReturnComposed = true;
        way.Difference = [this](const TOrderRec& Charged, const TOrderRec& Poured) { return divisionOrder(Charged, Poured); };
        m_dev.ReceiptsAfter(O, Sc, Complete, way);
    } catch (...) {
        report(QStringLiteral("AfterPrintCheckHandler"));
    }
}

// ---- registration ----

// The order's payment and every coupon row commit together or not at all, so a repeat after a
// failure neither halves nor doubles the registration.
bool TPM::Registration(TOrderRec& Order)
{
    try {
        // Nothing is booked until the device steps report that they are settled.
        if (!m_dev.SettledForBooking()) return false;
        // A booking finished at the next start: this object never saw the coupons, the order's
        // row kept them.
        if (m_coupons.isEmpty() && m_redeem.isEmpty()) {
            // The fuel must be known before the kept codes are checked, and each is checked as of
            // its acceptance. Without this the restored coupons would be refused for a fuel
            // mismatch.
            OrderFuelName = Order.FuelName;
            for (const auto& [code, accepted] : KeptCoupons(Order)) m_coupons.append({code, CheckCouponCode(code, accepted), accepted});
            if (!m_coupons.isEmpty()) FillRedeemCoupon(Order.Volume);
        }
        const TRegistrationKeys keys = RegistrationKeys(Order, true);
        const QDateTime when = keys.Instant;
        const int doc = keys.DocID, docType = keys.DocTypeID;
        // Stays null when the chosen device is not a registrar, so the payment row then has no
        // cash number.
        QVariant cashID;
        if (auto fr = std::dynamic_pointer_cast<IRegistrator>(DeviceByID(m_inst->GetRegistrator())))
            cashID = fr->CashNumber();
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
        tr.start();
        try {
            Query pm(&tr, DoOrderSql);
            const QVariantMap params = DoOrderParams(keys, QVariant(), m_inst->GetIsOnHand(), QVariant(), Order.Amount, cashID);
            for (auto it = params.begin(); it != params.end(); ++it) pm.setParam(it.key(), it.value());
            pm.execute();
            // Prepared once and executed per coupon, so every parameter has to be set again in
            // each round.
            Query ins(&tr, QStringLiteral(
                "INSERT INTO \"rgCoupons\" (\"DocID\", \"VolumeFact\", \"CouponCode\", \"CouponFuelCode\", "
                "\"CouponFuelName\", \"CouponNomCode\", \"CouponVolume\", \"CouponExpDate\", \"Date\", \"SessionID\", "
                "\"DocTypeID\", \"Volume\", \"Amount\") VALUES (:DocID, :VolumeFact, :CouponCode, :CouponFuelCode, "
                ":CouponFuelName, :CouponNomCode, :CouponVolume, :CouponExpDate, :Date, :SessionID, :DocTypeID, "
                ":Volume, :Amount)"));
            // Coupons with nothing redeemed get a row too, with zero in VolumeFact.
            for (const TRedeem& r : m_redeem) {
                const TCoupon& c = m_coupons.at(r.Index);
                // Judged as at its acceptance: a coupon that expires during the pour still counts.
                const TCouponCheck check = CheckCouponCode(c.Code, c.AcceptedAt);
                // A coupon that no longer passes, for example after a change of the fuel table, is
                // shown to the operator and left out. The payment and the other coupons are still
                // committed.
                if (!check.Accepted) {
                    ErrorBox(QStringLiteral("Талон %1=%2 не может быть зарегестрирован")
                                 .arg(c.Code, r.Volume.toPlainString(2)));
                    continue;
                }
                ins.setParam(QStringLiteral("DocID"), doc);
                ins.setParam(QStringLiteral("VolumeFact"), QVariant::fromValue(r.Volume));
                ins.setParam(QStringLiteral("CouponCode"), c.Code);
                ins.setParam(QStringLiteral("CouponFuelCode"), check.FuelCode);
                ins.setParam(QStringLiteral("CouponFuelName"), check.FuelName);
                ins.setParam(QStringLiteral("CouponNomCode"), check.NomCode);
                ins.setParam(QStringLiteral("CouponVolume"), check.NomText);
                // The date is filled only when the settings ask for the expiry check, and is
                // written as null otherwise.
                ins.setParam(QStringLiteral("CouponExpDate"),
                             check.ExpDate.isValid() ? QVariant(QDateTime(check.ExpDate, QTime(0, 0))) : QVariant());
                ins.setParam(QStringLiteral("Date"), when);
                ins.setParam(QStringLiteral("SessionID"), CurrentSessionID);
                ins.setParam(QStringLiteral("DocTypeID"), docType);
                // Volume and Amount are those of the whole order, repeated in each row, so they
                // must not be summed over coupons; the share of one coupon is in VolumeFact.
                ins.setParam(QStringLiteral("Volume"), QVariant::fromValue(Order.Volume));
                ins.setParam(QStringLiteral("Amount"), QVariant::fromValue(Order.Amount));
                ins.execute();
            }
            tr.commit();
        } catch (...) {
            tr.rollback();
            // Passed on to the outer handler, which reports it and answers false, so the caller
            // knows that the order is not booked.
            throw;
        }
        return true;
    } catch (...) {
        report(QStringLiteral("Registration"));
    }
    return false;
}

} // namespace Coupon
