/*
 * Holds the settings of one pay-sheet payment kind in form controls and builds fuel and shop
 * payments from them. Stored XML text comes in through SetOptions; Init resets the controls to
 * defaults and lays the keys it finds over them. CurrentOptions takes a snapshot of the controls,
 * which Options turns back into XML and the two payment getters pass to new payments. A device or
 * partner that cannot be found now is kept beside its list, so that saving does not lose it. The
 * m_loading flag mutes the control handlers while code, not the operator, is changing values.
 */
#include "payments/Agents/PaysheetSetup.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentData.h"
#include "payments/Agents/PaysheetPM.h"
#include "payments/Agents/PaysheetTr.h"
#include "payments/PMManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "platform/xml/XmlDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>

namespace Agents {

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// The id paired with row 0, "not chosen", of both device lists, and the stored id when the options
// name no device.
const QString NoDevice = QStringLiteral("{}");

// True is written as -1. SetupReadBool takes a nonzero number as true, so both texts read back as
// they were written.
QString BoolText(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Booleans are read leniently; Default is taken for a text that is no boolean.
bool SetupReadBool(const QString& Text, bool Default)
{
    const QString t = Text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    // Numbers follow the nonzero rule: "-1" and "2" give true, "0" gives false. An empty text or a
    // word such as "yes" fails the conversion and gives Default.
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v != 0 : Default;
}

// Default covers an empty text, a text that is no number and a number too big for int. The range a
// control accepts is not checked here; callers leave that to the spin boxes or test the index
// themselves.
int ReadInt(const QString& Text, int Default)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// Prefixes the method name with the class for the error text. The joined string is a temporary, so
// its pointer is good only until the call to ErrorMsg returns.
QString SetupErr(const char* Op)
{
    return ErrorMsg((QByteArrayLiteral("TSetupPaysheetFrame.") + Op).constData(), "5A0E21C4");
}

// One flag for the whole process, not one per frame: many instances may get their options at
// start-up, but the holds are to be dropped once.
bool StaleHoldsDropped = false;

} // namespace

TPMInfo PaysheetInfo()
{
    TPluginInfo m = ModuleInfo(PaysheetKindName, PaysheetPMID);
    return {PaysheetKindName, PaysheetPMID, m.Version, m.Description, m.FileName};
}

// The kind is registered with a factory, so each request gets its own settings frame. The frame
// has no parent widget and is owned by the shared pointer; the manager passed in is not used.
void RegisterPaysheetKind()
{
    RegisterPaymentKind(
        PMIndexByID(PaysheetPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> {
            return std::make_shared<TSetupPaysheetFrame>();
        },
        PaysheetInfo);
}

// Creates a control as a child of the frame and appends it to the form, so the order of calls is
// the order on screen. An empty label lets the control span the whole row. The cast relies on the
// constructor having set a QFormLayout first.
template <class T> T* TSetupPaysheetFrame::make(const char* Name, const QString& Label)
{
    auto* w = new T(this);
    w->setObjectName(QLatin1String(Name));
    auto* form = static_cast<QFormLayout*>(layout());
    if (Label.isEmpty()) form->addRow(w);
    else form->addRow(Label, w);
    return w;
}

TSetupPaysheetFrame::TSetupPaysheetFrame(QWidget* Parent) : QFrame(Parent), TPaymentModeBase(0)
{
    setLayout(new QFormLayout(this));
    m_reg = make<QComboBox>("cbRegistrator", QStringLiteral("Регистратор: "));
    m_ident = make<QComboBox>("cbIdentifier", QStringLiteral("Идентификатор: "));
    m_waybill = make<QCheckBox>("chkWaybill", QStringLiteral("Печать ТТН:"));
    m_pattern = make<QComboBox>("cbWaybillPattern", QString());
    m_payCategory = make<QSpinBox>("sePayCategory", QStringLiteral("Номер категории оплаты на фискальном регистраторе:"));
    // The spin box also limits what is loaded: setValue pulls a stored 12 down to 9. The other
    // spin boxes here work the same way with their own ranges.
    m_payCategory->setRange(0, 9);
    m_amountType = make<QComboBox>("cbAmountType", QStringLiteral("Регистрируемая сумма:"));
    // The row number is what gets stored and handed to payments, here and in the other lists with
    // fixed rows. Moving or inserting a row would change the meaning of settings already saved.
    m_amountType->addItems({QStringLiteral("Реальная сумма"), QStringLiteral("Нулевая сумма"), QStringLiteral("Внесенная сумма")});
    m_instant = make<QComboBox>("cbPrintCheckInstant", QStringLiteral("Момент печати чека:"));
    m_instant->addItems({QStringLiteral("До выполнения заказа"), QStringLiteral("После выполнения заказа")});
    m_return = make<QCheckBox>("chkReturnCheck", QStringLiteral("Печать чека возврата при неполном отпуске:"));
    m_fullReturn = make<QCheckBox>("chkFullReturnCheck", QStringLiteral("Печать полного чека возврата:"));
    m_discount = make<QCheckBox>("chkDiscount", QStringLiteral("Печать размера и суммы скидки:"));
    m_pawn = make<QCheckBox>("chkPawnCheck", QStringLiteral("Печать чека залога при дисконтных картах:"));
    m_agentName = make<QCheckBox>("chkAgentName", QStringLiteral("Печать наименования представителя:"));
    form()->addRow(new QLabel(QStringLiteral("Печать номера карты"), this));
    m_cardNum = make<QCheckBox>("chkCardNum", QStringLiteral("Разрешить:"));
    m_cardPos = make<QSpinBox>("seCardNumPosition", QStringLiteral("Начиная с позиции:"));
    m_cardPos->setRange(1, 40);
    m_cardSize = make<QSpinBox>("seCardNumSize", QStringLiteral("Количество разрядов:"));
    m_cardSize->setRange(1, 40);
    m_remains = make<QCheckBox>("chkRemains", QStringLiteral("Печать остатков по видам топлива:"));
    m_limits = make<QCheckBox>("chkLimits", QStringLiteral("Печать размеров ограничений:"));
    m_quittance = make<QComboBox>("cbQuittance", QStringLiteral("Печать квитанции:"));
    m_quittance->addItems({QStringLiteral("Не печатать"), QStringLiteral("До выполнения заказа"),
                           QStringLiteral("После выполнения заказа")});
    m_optional = make<QPlainTextEdit>("memoOptional", QStringLiteral("Произвольный текст в чеке:"));
    form()->addRow(new QLabel(QStringLiteral("Номер секции (отдела)"), this));
    // The two section buttons share a parent, so Qt makes them exclusive: checking one unchecks
    // the other.
    m_sectionFuel = make<QRadioButton>("rbSectionFuel", QString());
    m_sectionFuel->setText(QStringLiteral("Из настроек топлива"));
    m_sectionFixed = make<QRadioButton>("rbSectionFixed", QString());
    m_fixSection = make<QSpinBox>("seFixSection", QString());
    m_fixSection->setRange(1, 16);
    m_paymentUse = make<QComboBox>("cbPaymentUse", QStringLiteral("Использовать вид оплаты:"));
    m_paymentUse->addItems({QStringLiteral("Не использовать"), QStringLiteral("Только для нефтепродуктов"),
                            QStringLiteral("Для нефтепродуктов и магазина"), QStringLiteral("Только для магазина")});
    m_fullTank = make<QComboBox>("cbFullTank", QStringLiteral("Полный бак"));
    m_fullTank->addItems({QStringLiteral("Запретить"), QStringLiteral("Эмуляция"), QStringLiteral("Разрешить")});
    m_partner = make<QComboBox>("cbPartner", QStringLiteral("Контрагент:"));
    m_agentType = make<QComboBox>("cbAgentType", QStringLiteral("Тип представителя:"));
    // The rows must stay in step with the ak constants, because the row index is compared with
    // them directly.
    m_agentType->addItems({QStringLiteral("Ведомость"), QStringLiteral("Дисконтная карта"), QStringLiteral("Дебетовая карта")});

    connect(m_reg, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_loading) SetRegOptionsAccessibility();
    });
    connect(m_agentType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_loading) SetRegOptionsAccessibility();
    });
    // The operator's tick on the remains carries the limits with it, on or off. During loading
    // this is skipped, so that a stored "remains on, limits off" is shown as stored.
    connect(m_remains, &QCheckBox::toggled, this, [this](bool On) {
        if (m_loading) return;
        m_limits->setEnabled(On && hasRegistrar());
        m_limits->setChecked(On);
    });
    // The activated signal comes only from the operator's choice, not from setCurrentIndex, so
    // loading a stored 2 does not bring up this warning.
    connect(m_amountType, qOverload<int>(&QComboBox::activated), this, [](int i) {
        if (i == 2 && EventLog)
            EventLog->ToLog(91, QStringLiteral("Эту возможность могут поддерживать не все фискальные регистраторы.\r"
                                               "Перед использованием этой возможности убедитесь, что она поддерживается\r"
                                               "вашим фискальным регистратором."));
    });
    Init();
}

TSetupPaysheetFrame::~TSetupPaysheetFrame() = default;

QFormLayout* TSetupPaysheetFrame::form() const
{
    return static_cast<QFormLayout*>(layout());
}

// Hands back the id held before, so the caller can put it back.
QString TSetupPaysheetFrame::SetInstID(const QString& InstID)
{
    const QString old = m_instID;
    m_instID = InstID;
    return old;
}

// Row 0 is "not chosen" and -1 is an empty list, so neither counts. A stored registrar that is not
// among the devices shows as row 0 and counts as none here, though its id is kept.
bool TSetupPaysheetFrame::hasRegistrar() const
{
    return m_reg->currentIndex() > 0;
}

// Fills Box and Ids in parallel: row n of the list belongs to Ids[n], with NoDevice at 0. Devices
// are picked by the interface they implement, not by name. Without a driver manager only the first
// row remains.
void TSetupPaysheetFrame::fillDevices(QComboBox* Box, QStringList& Ids, const QString& First, bool Registrars)
{
    Box->clear();
    Ids.clear();
    Box->addItem(First);
    Ids << NoDevice;
    if (!DriverManager) return;
    for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
        const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
        if (!d) continue;
        const bool fits = Registrars ? bool(std::dynamic_pointer_cast<IRegistrator>(d))
                                     : bool(std::dynamic_pointer_cast<IUniversalIdentifier>(d));
        if (!fits) continue;
        // The row and the id must be added together; a device skipped in one only would shift the
        // ids of those after it.
        Box->addItem(d->DeviceName());
        Ids << d->InstanceID();
    }
}

void TSetupPaysheetFrame::fillPartners()
{
    m_partner->clear();
    m_partner->addItem(QString(), 0);
    // Without a connection the list holds just the empty row with id 0. The stored partner then is
    // not found, and m_storedPartner carries it through to the next save.
    if (!CommonDM || !CommonDM->Database || !CommonDM->Database->connected()) return;
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "PartnerID", "Name" FROM "dcPartners" WHERE "PartnerID" > 0 ORDER BY "Name")"));
    q.execute();
    while (q.next()) m_partner->addItem(q.value(1).toString(), q.value(0).toInt());
}

// Lists bare file names, sorted. A combo box selects the first row added to an empty list, so when
// the options name no template the first file in the folder is the current one.
void TSetupPaysheetFrame::fillPatterns()
{
    m_pattern->clear();
    const QDir dir(lovir::ResolvePath(QStringLiteral("ReportPatterns\\Pumps\\Waybill\\")));
    m_pattern->addItems(dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name));
}

// Loads the controls in a fixed order: the lists, the defaults, the stored keys, then the device
// and partner rows. The lists must come first, since selecting a row needs it to exist. It can run
// again at any time and drops edits that were not saved through Options.
void TSetupPaysheetFrame::Init()
{
    m_loading = true;
    try {
        fillDevices(m_reg, m_regIDs, QStringLiteral(" <Не выбран>"), true);
        fillDevices(m_ident, m_identIDs, QStringLiteral("< Не выбран>"), false);
        fillPatterns();
        fillPartners();
        // The controls' values when a key is absent.
        m_storedReg = m_storedIdent = NoDevice;
        m_storedPartner = 0;
        // The queue has no control on the form; the value read here is only carried along and
        // written back by Options.
        m_queue = 0;
        m_waybill->setChecked(false);
        m_payCategory->setValue(0);
        m_amountType->setCurrentIndex(0);
        m_instant->setCurrentIndex(0);
        m_return->setChecked(true);
        m_fullReturn->setChecked(true);
        m_discount->setChecked(true);
        m_pawn->setChecked(false);
        m_agentName->setChecked(false);
        m_cardNum->setChecked(false);
        m_cardPos->setValue(1);
        m_cardSize->setValue(1);
        m_remains->setChecked(false);
        m_limits->setChecked(false);
        m_quittance->setCurrentIndex(0);
        m_optional->clear();
        m_sectionFixed->setChecked(true);
        m_fixSection->setValue(1);
        m_paymentUse->setCurrentIndex(1);
        m_fullTank->setCurrentIndex(0);
        m_agentType->setCurrentIndex(0);

        if (!m_options.isEmpty()) {
            XmlDocument doc;
            doc.loadXml(m_options);
            const XmlElement local = XmlDocument::child(doc.root(), QStringLiteral("Local"));
            const XmlElement global = XmlDocument::child(doc.root(), QStringLiteral("Global"));
            // Returns false and leaves Out as it was when the section or the key is absent, so the
            // caller can keep the default already in the control.
            const auto value = [](const XmlElement& Parent, const char* Name, QString& Out) {
                const XmlElement e = Parent.isNull() ? XmlElement() : XmlDocument::child(Parent, QLatin1String(Name));
                if (e.isNull()) return false;
                Out = e.text();
                return true;
            };
            QString v;
            // Default is for a key that is present but unreadable; an absent key leaves the value
            // set above. The two can differ: IsPrintWaybill is off when absent and on when
            // unreadable, and CardNumSize is 1 when absent and 6 when unreadable.
            const auto boolKey = [&](const XmlElement& P, const char* Name, QCheckBox* Box, bool Default) {
                if (value(P, Name, v)) Box->setChecked(SetupReadBool(v, Default));
            };
            const auto intKey = [&](const XmlElement& P, const char* Name, QSpinBox* Box, int Default) {
                if (value(P, Name, v)) Box->setValue(ReadInt(v, Default));
            };
            // A choice out of range reads as its default.
            const auto indexKey = [&](const XmlElement& P, const char* Name, QComboBox* Box, int Default) {
                if (!value(P, Name, v)) return;
                const int i = ReadInt(v, Default);
                Box->setCurrentIndex(i >= 0 && i < Box->count() ? i : Default);
            };
            if (value(local, "Registrator", v)) m_storedReg = v;
            if (value(local, "Identifier", v)) m_storedIdent = v;
            if (value(local, "Queue", v)) m_queue = ReadInt(v, 1);
            boolKey(local, "IsPrintWaybill", m_waybill, true);
            if (value(local, "WaybillPatternFileName", v)) {
                const int i = m_pattern->findText(v);
                if (i >= 0) m_pattern->setCurrentIndex(i);
                else if (!v.isEmpty()) {
                    // A template whose file is not in the folder gets a row of its own, so the
                    // next save writes the same name instead of that of the first file found.
                    m_pattern->addItem(v);
                    m_pattern->setCurrentIndex(m_pattern->count() - 1);
                }
            }
            intKey(global, "PayCategory", m_payCategory, 0);
            indexKey(global, "AmountType", m_amountType, 0);
            indexKey(global, "PrintCheckInstant", m_instant, 0);
            boolKey(global, "IsPrintReturnCheck", m_return, true);
            boolKey(global, "IsPrintFullReturnCheck", m_fullReturn, true);
            boolKey(global, "IsPrintDiscount", m_discount, true);
            boolKey(global, "IsPrintPawnCheck", m_pawn, false);
            boolKey(global, "IsPrintAgentName", m_agentName, false);
            boolKey(global, "IsPrintCardNum", m_cardNum, false);
            intKey(global, "CardNumPosition", m_cardPos, 1);
            intKey(global, "CardNumSize", m_cardSize, 6);
            boolKey(global, "IsPrintRemains", m_remains, false);
            boolKey(global, "IsPrintLimints", m_limits, false);
            indexKey(global, "PrintQuittanceMethod", m_quittance, 0);
            // The stored text separates the receipt lines with ';', which CurrentOptions puts back
            // when saving.
            if (value(global, "OptionalCheckString", v))
                m_optional->setPlainText(QString(v).replace(QLatin1Char(';'), QLatin1Char('\n')));
            if (value(global, "IsFixSection", v)) {
                const bool fixed = SetupReadBool(v, true);
                m_sectionFixed->setChecked(fixed);
                // For "0" this line makes the change: Qt refuses to uncheck the checked button of
                // an exclusive pair, so the call above has no effect, and checking this one
                // releases the other.
                m_sectionFuel->setChecked(!fixed);
            }
            intKey(global, "FixSection", m_fixSection, 1);
            indexKey(global, "PaymentUse", m_paymentUse, 1);
            indexKey(global, "FullTankType", m_fullTank, 0);
            if (value(global, "Partner", v)) m_storedPartner = ReadInt(v, 0);
            indexKey(global, "AgentType", m_agentType, 0);
        }
        // A stored device or partner that is not there now shows as none, and stays stored
        // until the operator chooses another.
        const int r = m_regIDs.indexOf(m_storedReg);
        // Position 0 is NoDevice and -1 is an id not in the list; both show row 0. The stored id
        // itself is left alone.
        m_reg->setCurrentIndex(r > 0 ? r : 0);
        const int d = m_identIDs.indexOf(m_storedIdent);
        m_ident->setCurrentIndex(d > 0 ? d : 0);
        const int p = m_partner->findData(m_storedPartner);
        m_partner->setCurrentIndex(p >= 0 ? p : 0);
    } catch (...) {
        // Without this reset a failed load would leave the handlers muted for the rest of the
        // frame's life. The exception goes on to the caller.
        m_loading = false;
        throw;
    }
    m_loading = false;
    SetRegOptionsAccessibility();
}

// Sets which controls can be used, from the registrar and the agent type. It also clears values
// that do not belong to the type: the identifier and the pawn receipt for a pay sheet, the partner
// for cards. It therefore changes what will be saved, not just how the form looks.
void TSetupPaysheetFrame::SetRegOptionsAccessibility()
{
    const bool reg = hasRegistrar();
    const int kind = m_agentType->currentIndex();
    for (QWidget* w : std::initializer_list<QWidget*>{m_payCategory, m_amountType, m_instant, m_return, m_fullReturn,
                                                      m_discount, m_agentName, m_cardNum, m_cardPos, m_cardSize,
                                                      m_remains, m_quittance, m_optional, m_sectionFuel,
                                                      m_sectionFixed, m_fixSection, m_waybill, m_pattern})
        w->setEnabled(reg);
    // Must follow the loop, which has just enabled this control for any chosen registrar.
    if (kind == akDiscountCard) m_payCategory->setEnabled(false);
    m_limits->setEnabled(reg && m_remains->isChecked());
    const bool wasLoading = m_loading;
    m_loading = true;
    if (kind == akPaySheet) {
        m_partner->setEnabled(true);
        m_ident->setEnabled(false);
        m_ident->setCurrentIndex(0);
        // Resetting the row is not enough: CurrentOptions falls back to the stored id at row 0 and
        // would still return the old identifier.
        m_storedIdent = NoDevice;
        m_pawn->setEnabled(false);
        m_pawn->setChecked(false);
    } else {
        m_partner->setEnabled(false);
        m_partner->setCurrentIndex(0);
        // CurrentOptions gives 0 for card types anyway; clearing the stored id keeps the old
        // partner from coming back when the type returns to pay sheet.
        m_storedPartner = 0;
        m_ident->setEnabled(true);
        m_pawn->setEnabled(kind == akDiscountCard && reg);
        if (kind != akDiscountCard) m_pawn->setChecked(false);
    }
    m_loading = wasLoading;
}

// The one place where controls become options, for saving and for payments alike. Shop affects
// only the form of the free receipt text.
TPaysheetOptions TSetupPaysheetFrame::CurrentOptions(bool Shop) const
{
    TPaysheetOptions o;
    const int r = m_reg->currentIndex();
    // At row 0 the stored id is returned, so saving while a device is absent keeps its id in the
    // options.
    o.Registrator = r > 0 ? m_regIDs.value(r) : m_storedReg;
    const int d = m_ident->currentIndex();
    o.Identifier = d > 0 ? m_identIDs.value(d) : m_storedIdent;
    o.PayCategory = m_payCategory->value();
    o.AmountType = m_amountType->currentIndex();
    o.IsPrintReturnCheck = m_return->isChecked();
    o.IsPrintFullReturnCheck = m_fullReturn->isChecked();
    o.IsPrintDiscount = m_discount->isChecked();
    o.IsPrintPawnCheck = m_pawn->isChecked();
    o.IsPrintAgentName = m_agentName->isChecked();
    o.IsPrintCardNum = m_cardNum->isChecked();
    o.IsPrintLimints = m_limits->isChecked();
    o.IsPrintRemains = m_remains->isChecked();
    o.IsPrintWaybill = m_waybill->isChecked();
    o.CardNumPosition = m_cardPos->value();
    o.CardNumSize = m_cardSize->value();
    o.PrintCheckInstant = m_instant->currentIndex();
    o.PrintQuittanceMethod = m_quittance->currentIndex();
    o.FullTankType = m_fullTank->currentIndex();
    o.AgentType = m_agentType->currentIndex();
    const int p = m_partner->currentIndex();
    // For a pay sheet, a chosen row gives the id held in its item data, and the empty row gives
    // the stored id. For either card type the partner is 0.
    o.Partner = o.AgentType == akPaySheet ? (p > 0 ? m_partner->itemData(p).toInt() : m_storedPartner) : 0;
    o.PaymentModeID = m_paymentModeID;
    o.Name = m_name;
    const QString memo = m_optional->toPlainText();
    // The shop gets the text with its line breaks, and a lone line break counts as no text. Fuel
    // payments and the saved options get one line: "A" and "B" on two lines become "A;B".
    if (Shop) o.OptionalCheckString = memo == QLatin1String("\n") ? QString() : memo;
    else o.OptionalCheckString = memo.isEmpty() ? QString() : memo.split(QLatin1Char('\n')).join(QLatin1Char(';'));
    o.IsFixSection = m_sectionFixed->isChecked();
    o.FixSection = m_fixSection->value();
    o.WaybillPatternFileName = m_pattern->currentText();
    return o;
}

// The text is kept in m_options as well as returned, so a later Init reloads what was saved. That
// assignment comes last: on an error the previous text stays, the error is shown and an empty
// string is returned.
QString TSetupPaysheetFrame::Options()
{
    try {
        const TPaysheetOptions o = CurrentOptions(false);
        XmlDocument doc = XmlDocument::create(QStringLiteral("Options"));
        XmlElement local = XmlDocument::appendChild(doc.root(), QStringLiteral("Local"));
        const auto putL = [&local](const char* Name, const QString& Value) {
            XmlDocument::setChildText(local, QLatin1String(Name), Value);
        };
        putL("Registrator", o.Registrator);
        putL("Queue", QString::number(m_queue));
        putL("Identifier", o.Identifier);
        putL("IsPrintWaybill", BoolText(o.IsPrintWaybill));
        putL("WaybillPatternFileName", o.WaybillPatternFileName);
        XmlElement global = XmlDocument::appendChild(doc.root(), QStringLiteral("Global"));
        const auto put = [&global](const char* Name, const QString& Value) {
            XmlDocument::setChildText(global, QLatin1String(Name), Value);
        };
        put("PayCategory", QString::number(o.PayCategory));
        put("AmountType", QString::number(o.AmountType));
        put("PrintCheckInstant", QString::number(o.PrintCheckInstant));
        put("IsPrintReturnCheck", BoolText(o.IsPrintReturnCheck));
        put("IsPrintFullReturnCheck", BoolText(o.IsPrintFullReturnCheck));
        put("IsPrintDiscount", BoolText(o.IsPrintDiscount));
        put("IsPrintPawnCheck", BoolText(o.IsPrintPawnCheck));
        put("IsPrintAgentName", BoolText(o.IsPrintAgentName));
        put("IsPrintCardNum", BoolText(o.IsPrintCardNum));
        put("CardNumPosition", QString::number(o.CardNumPosition));
        put("CardNumSize", QString::number(o.CardNumSize));
        put("IsPrintRemains", BoolText(o.IsPrintRemains));
        // Init looks the key up by this exact spelling. Changing it on one side only would make
        // saved settings read as absent.
        put("IsPrintLimints", BoolText(o.IsPrintLimints));
        put("PrintQuittanceMethod", QString::number(o.PrintQuittanceMethod));
        put("OptionalCheckString", o.OptionalCheckString);
        put("IsFixSection", BoolText(o.IsFixSection));
        put("FixSection", QString::number(o.FixSection));
        // Taken straight from the control, as CurrentOptions does not pass this choice on to
        // payments; IsAlloved reads the control too.
        put("PaymentUse", QString::number(m_paymentUse->currentIndex()));
        put("FullTankType", QString::number(o.FullTankType));
        put("Partner", QString::number(o.Partner));
        put("AgentType", QString::number(o.AgentType));
        m_options = QStringLiteral("<?xml version=\"1.0\"?>") + doc.root().toString(-1);
        return m_options;
    } catch (...) {
        ShowError(SetupErr("Options"));
    }
    return QString();
}

// Returns true only if both the load and the drop of old holds went through. The new text is
// stored before it is parsed, so it stays in m_options even when Init fails.
bool TSetupPaysheetFrame::SetOptions(const QString& Options)
{
    try {
        m_options = Options;
        Init();
        // Instances are restored once at start-up: what this workplace held when it stopped goes.
        if (!StaleHoldsDropped && CommonDM && CommonDM->Database && CommonDM->Database->connected()) {
            // Set before the call, so a failed drop is not tried again for the next instance. With
            // no connection the flag stays false, and a later SetOptions tries again.
            StaleHoldsDropped = true;
            DropOwnStaleHolds(CommonDM->Database);
        }
        return true;
    } catch (...) {
        ShowError(SetupErr("SetOptions"));
    }
    return false;
}

// Reloading from m_options also rereads the devices, partners and templates, so the form shows
// those present now.
void TSetupPaysheetFrame::SetupFrame(QWidget*)
{
    try {
        Init();
    } catch (...) {
        ShowError(SetupErr("SetupFrame"));
    }
}

// Matches the use asked for with the rows of the list: Use 1 (fuel) fits rows 1 and 2, Use 2
// (shop) fits rows 2 and 3. Row 0 and any other Use give false.
bool TSetupPaysheetFrame::IsAlloved(quint8 Use)
{
    const int use = m_paymentUse->currentIndex();
    if (Use == 1) return use == 1 || use == 2;
    if (Use == 2) return use == 2 || use == 3;
    return false;
}

// Builds the fuel payment from the controls as they stand, saved or not. On an error the message
// is shown and null is returned, so the caller must test the result.
std::shared_ptr<IPayment> TSetupPaysheetFrame::GetPaymentInstance()
{
    try {
        TPaysheetOptions o = CurrentOptions(false);
        o.AgentNameTruncate = 0;
        // This setting comes from the workplace's ini file, not from the stored options. The inner
        // try keeps a failed read from stopping the payment: the value stays 0.
        try {
            lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
            o.AgentNameTruncate = ini.readInteger(QStringLiteral("Paysheet"), QStringLiteral("AgentNameTruncate"), 0);
        } catch (...) {
        }
        return MakePaysheetPayment(o);
    } catch (...) {
        ShowError(SetupErr("GetPaymentInstance"));
    }
    return nullptr;
}

// The shop counterpart: true asks CurrentOptions for the receipt text with real line breaks. An
// error here also ends in a message and null.
std::shared_ptr<ITrPayment> TSetupPaysheetFrame::GetTrPaymentInstance()
{
    try {
        return std::make_shared<TPaysheetTrFrame>(CurrentOptions(true));
    } catch (...) {
        ShowError(SetupErr("GetTrPaymentInstance"));
    }
    return nullptr;
}

} // namespace Agents
