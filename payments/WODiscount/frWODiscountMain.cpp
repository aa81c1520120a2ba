/*
 * Gives the payment kind its settings frame: the controls hold the choices, the getters read them
 * from there, and Settings copies them for a payment object. Options writes the choices as XML and
 * SetOptions reads them back. The devices work differently: entries and ids sit in parallel lists
 * that are refilled when a list opens, while m_regID and m_termID hold the real choice apart from
 * what is shown. UseTermUseAfter swaps the terminal combo box for a check box, and saving, loading
 * and GetTermUseAfter follow that switch.
 */
#include "payments/WODiscount/frWODiscountMain.h"

#include "core/ErrorUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/PMManagerUnit.h"
#include "payments/WODiscount/WODiscountPM.h"
#include "payments/WODiscount/uWODiscountTr.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"
#include "ui_frWODiscountMain.h"

#include <QCheckBox>
#include <QGridLayout>

#include "core/GUIDInfo.h"
namespace WODiscount {

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// Entry 0 of both device lists, paired with the id below; selectStoredDevices relies on real
// devices starting at 1.
const QString WODNotChosen = QStringLiteral(" <Не выбран>");
const QString WODNoDevice = QStringLiteral("{}");

QString WODBoolText(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Reads back what WODBoolText writes and also accepts the words true and false in either case.
// Other text, including 1 and an empty string, gives the default.
bool WODReadBool(const QString& Text, bool Default)
{
    const QString t = Text.trimmed();
    if (t == QLatin1String("-1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return Default;
}

// The whole text must be a number once trimmed: " 12 " gives 12, while "12a" and an empty text
// give the default.
int WODReadInt(const QString& Text, int Default)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// A choice stored as the item's index; an index the list does not have is unreadable.
int ReadIndex(const QString& Text, int Count, int Default)
{
    // -1 stands for unreadable text, so it fails the same range test as a bad index: with Count 3,
    // "2" is accepted and "3" gives the default.
    const int v = WODReadInt(Text, -1);
    return v >= 0 && v < Count ? v : Default;
}

} // namespace

TPMInfo WODiscountInfo()
{
    return {WODiscountKindName, WODiscountPMID, QStringLiteral("1.0"), QStringLiteral("Вид оплаты без скидки"),
            QStringLiteral("WODiscount")};
}

void RegisterWODiscountKind()
{
    // The factory makes a new container on a call, held by a shared pointer, which
    // GetPaymentInstance needs for shared_from_this.
    RegisterPaymentKind(
        PMIndexByID(WODiscountPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> { return std::make_shared<TfrContainer>(); },
        WODiscountInfo);
}

// Sets the starting choices and wires the controls. These choices matter later too, because
// SetOptions leaves a control alone when its element is absent.
TfrContainer::TfrContainer(QWidget* Parent) : QFrame(Parent), TPaymentModeBase(0), m_ui(std::make_unique<Ui::frWODiscountMain>())
{
    m_ui->setupUi(this);
    m_ui->cbOnHand->setCurrentIndex(1);
    m_ui->cbPrintBefore->setCurrentIndex(1);
    m_ui->cbTermUseAt->setCurrentIndex(1);
    m_ui->cbPaymentUse->setCurrentIndex(1);
    m_ui->RegComboBox->addItem(WODNotChosen);
    m_ui->RegComboBox->setCurrentIndex(0);
    // The id list has to match the single entry just added to the box, since a chosen index is
    // looked up here.
    m_regIDs = QStringList{WODNoDevice};
    m_ui->lbForFuelAlert->setVisible(false);
    connect(m_ui->edForFuel, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_ui->lbForFuelAlert->setVisible(!t.isEmpty()); });
    connect(m_ui->cbOnHand, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) { onHandChanged(i); });
    // The index was set before the signal was connected, so the handler is called once by hand to
    // bring the pay category in line.
    onHandChanged(m_ui->cbOnHand->currentIndex());
    // dropDown comes just before the list opens, so devices added or removed since the last time
    // are taken into account.
    connect(m_ui->RegComboBox, &TDropDownComboBox::dropDown, this, [this] { FillRegList(); });
    connect(m_ui->TermComboBox, &TDropDownComboBox::dropDown, this, [this] { FillTermList(); });
    // " <Не выбран>" is a choice too: it removes the device from the instance.
    connect(m_ui->RegComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        // activated comes from a choice by the user, not from setCurrentIndex, so refilling a list
        // or selecting an entry in code leaves the stored id alone. The index is checked against
        // the id list before use.
        if (i >= 0 && i < m_regIDs.size()) m_regID = m_regIDs.at(i);
    });
    connect(m_ui->TermComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0 && i < m_termIDs.size()) m_termID = m_termIDs.at(i);
    });
    // Only a tick by hand warns: a tick loaded from the settings does not.
    connect(m_ui->cbFullCheck, &QCheckBox::clicked, this, [](bool Checked) {
        if (!Checked) return;
        lovir::ShowMessage(QStringLiteral("Внимание!!!\r\n\r\nЭту возможножность могут поддерживать не все фискальные "
                                          "регистраторы.\r\nПеред использованием этой возможности убедитесь что она "
                                          "поддерживается\r\nВашим фискальным регистратором."),
                           QStringLiteral("Предупреждение"), lovir::MsgIcon::Warning);
    });
}

// Defined here because the unique_ptr can destroy the form just where its generated class is
// complete.
TfrContainer::~TfrContainer() = default;

// Index 1 is cash: its pay category is forced to 0 and locked. With index 0 the field is opened
// and keeps the value it has.
void TfrContainer::onHandChanged(int Index)
{
    if (Index == 1) m_ui->edPayCategory->setValue(0);
    m_ui->edPayCategory->setEnabled(Index != 1);
}

// Rebuilds one list from the devices present now. m_regID and m_termID are not touched, so the
// shown entry falls back to the first one until selectStoredDevices runs or the user chooses.
void TfrContainer::fillList(bool Registrars)
{
    try {
        QComboBox* box = Registrars ? static_cast<QComboBox*>(m_ui->RegComboBox) : m_ui->TermComboBox;
        QStringList& ids = Registrars ? m_regIDs : m_termIDs;
        box->clear();
        ids.clear();
        box->addItem(WODNotChosen);
        ids << WODNoDevice;
        // Without a driver manager the list keeps its one entry for no device.
        if (DriverManager) {
            for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
                const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
                if (!d) continue;
                const bool fits = Registrars ? bool(std::dynamic_pointer_cast<IRegistrator>(d))
                                             : bool(std::dynamic_pointer_cast<IPaymentTerminal>(d));
                if (!fits) continue;
                // Name and id are added together, after the type test, so position i in the box
                // and in ids means the same device. A device skipped above takes no position in
                // either.
                box->addItem(d->DeviceName());
                ids << d->InstanceID();
            }
        }
    } catch (...) {
        FuelPayment::Report(Registrars ? QStringLiteral("TfrContainer.RegComboBoxDropDown") : QStringLiteral("TfrContainer.TermComboBoxDropDown"), WODiscountKindName);
    }
}

void TfrContainer::FillRegList()
{
    fillList(true);
}

void TfrContainer::FillTermList()
{
    fillList(false);
}

// Each list shows " <Не выбран>" unless the stored device is present; a missing device's id
// stays stored, so the setting is not lost while the device is away.
void TfrContainer::selectStoredDevices()
{
    // By the id kept beside each entry: two devices may carry one name, and the stored one is
    // the one to show.
    const auto select = [](QComboBox* box, const QStringList& ids, const QString& id) {
        // Entry 0 is shown first and replaced just when the id is found. indexOf gives -1 for a
        // device that is away, and the test for i >= 1 catches that.
        box->setCurrentIndex(0);
        if (!DriverManager || !DeviceIDSet(id)) return;
        const int i = int(ids.indexOf(id));
        if (i >= 1 && i < box->count()) box->setCurrentIndex(i);
    };
    select(m_ui->RegComboBox, m_regIDs, m_regID);
    select(m_ui->TermComboBox, m_termIDs, m_termID);
}

// Builds the XML from the current state of the controls and remembers the text in m_options. The
// devices come from the stored ids, not from the boxes, so a device that is away is saved again.
// On an exception the result is an empty string.
QString TfrContainer::Options()
{
    try {
        XmlDocument doc = XmlDocument::create(QStringLiteral("Options"));
        XmlElement local = XmlDocument::appendChild(doc.root(), QStringLiteral("Local"));
        XmlDocument::setChildText(local, QStringLiteral("Registrator"), m_regID);
        XmlDocument::setChildText(local, QStringLiteral("Terminal"), m_termID);
        XmlDocument::setChildText(local, QStringLiteral("ForFuel"), m_ui->edForFuel->text());
        XmlDocument::setChildText(local, QStringLiteral("Queue"), QString::number(m_queue));
        XmlElement global = XmlDocument::appendChild(doc.root(), QStringLiteral("Global"));
        XmlElement section = XmlDocument::appendChild(global, QStringLiteral("Section"));
        XmlDocument::setChildText(section, QStringLiteral("FromFuel"), WODBoolText(m_ui->rbSectionFuel->isChecked()));
        XmlDocument::setChildText(section, QStringLiteral("Section"), m_ui->edSection->text());
        const auto put = [&global](const char* name, const QString& value) {
            XmlDocument::setChildText(global, QLatin1String(name), value);
        };
        put("IsOnHand", QString::number(m_ui->cbOnHand->currentIndex()));
        put("PrintBefore", QString::number(m_ui->cbPrintBefore->currentIndex()));
        put("DisablePBwoPawn", WODBoolText(m_ui->cbDisablePBwoPawn->isChecked()));
        put("CustomString", m_ui->edCustomString->text());
        put("PayCategory", QString::number(m_ui->edPayCategory->value()));
        put("PrintPawn", WODBoolText(m_ui->cbPrintPawn->isChecked()));
        put("PrintReturn", WODBoolText(m_ui->cbPrintReturn->isChecked()));
        // One of the two elements is written, depending on which control is in use; SetOptions can
        // read either.
        if (m_termUseAfter)
            put("TermUseAfter", WODBoolText(m_termUseAfter->isChecked()));
        else
            put("TermUseAt", QString::number(m_ui->cbTermUseAt->currentIndex()));
        put("PrintBeznal", QString::number(m_ui->cbPrintBeznal->currentIndex()));
        put("FullReturn", WODBoolText(m_ui->cbFullReturn->isChecked()));
        put("PrintFullCheck", WODBoolText(m_ui->cbFullCheck->isChecked()));
        put("PaymentUse", QString::number(m_ui->cbPaymentUse->currentIndex()));
        m_options = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + doc.root().toString(-1);
        return m_options;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.Options"), WODiscountKindName);
    }
    return QString();
}

// Empty text is accepted and changes nothing. The XML is parsed before a control is touched, so
// unreadable text that makes the parser throw leaves the frame as it was; an exception further on
// can leave it partly loaded.
bool TfrContainer::SetOptions(const QString& Options)
{
    if (Options.isEmpty()) return true;
    try {
        XmlDocument doc;
        doc.loadXml(Options);
        m_options = Options;
        // Filled before the ids are read, because selectStoredDevices at the end looks them up in
        // these lists.
        FillRegList();
        FillTermList();
        m_ui->RegComboBox->setCurrentIndex(0);
        m_ui->TermComboBox->setCurrentIndex(0);
        // Unlike the other settings, a device whose element is absent is reset to none instead of
        // being kept.
        m_regID = WODNoDevice;
        m_termID = WODNoDevice;

        const XmlElement local = XmlDocument::child(doc.root(), QStringLiteral("Local"));
        const XmlElement global = XmlDocument::child(doc.root(), QStringLiteral("Global"));
        // An absent element leaves its control as it is.
        const auto value = [](const XmlElement& parent, const char* name, QString& out) {
            const XmlElement e = parent.isNull() ? XmlElement() : XmlDocument::child(parent, QLatin1String(name));
            if (e.isNull()) return false;
            out = e.text();
            return true;
        };
        QString v;
        if (value(local, "Registrator", v)) m_regID = v;
        if (value(local, "Terminal", v)) m_termID = v;
        if (value(local, "ForFuel", v)) m_ui->edForFuel->setText(v);
        if (value(local, "Queue", v)) m_queue = WODReadInt(v, 1);
        const XmlElement section = global.isNull() ? XmlElement() : XmlDocument::child(global, QStringLiteral("Section"));
        if (value(section, "FromFuel", v)) {
            // The two radio buttons are set as opposites, whichever way the stored value reads.
            const bool fromFuel = WODReadBool(v, false);
            m_ui->rbSectionFuel->setChecked(fromFuel);
            m_ui->rbSectionFixed->setChecked(!fromFuel);
        }
        if (value(section, "Section", v)) m_ui->edSection->setText(v);
        // Two choices are known, so a stored 2 or unreadable text falls back to index 1, cash.
        if (value(global, "IsOnHand", v)) m_ui->cbOnHand->setCurrentIndex(ReadIndex(v, 2, 1));
        if (value(global, "PrintBefore", v)) m_ui->cbPrintBefore->setCurrentIndex(ReadIndex(v, 2, 1));
        if (value(global, "DisablePBwoPawn", v)) m_ui->cbDisablePBwoPawn->setChecked(WODReadBool(v, true));
        if (value(global, "CustomString", v)) m_ui->edCustomString->setText(v);
        if (value(global, "PayCategory", v)) m_ui->edPayCategory->setValue(WODReadInt(v, 0));
        if (value(global, "PrintPawn", v)) m_ui->cbPrintPawn->setChecked(WODReadBool(v, true));
        if (value(global, "PrintReturn", v)) m_ui->cbPrintReturn->setChecked(WODReadBool(v, true));
        // The combo box prefers its own element and falls back on the other one, where true means
        // index 1, after delivery.
        if (value(global, "TermUseAt", v)) m_ui->cbTermUseAt->setCurrentIndex(ReadIndex(v, 2, 1));
        // the kinds' own element, as the station's rows write it for this kind too
        else if (value(global, "TermUseAfter", v)) m_ui->cbTermUseAt->setCurrentIndex(WODReadBool(v, true) ? 1 : 0);
        // The check box asks in the opposite order: TermUseAfter first, then the index, where 1
        // means after delivery.
        if (m_termUseAfter) {
            // Settings stored before the kinds had their own element keep their choice.
            if (value(global, "TermUseAfter", v)) m_termUseAfter->setChecked(WODReadBool(v, true));
            else if (value(global, "TermUseAt", v)) m_termUseAfter->setChecked(ReadIndex(v, 2, 1) == 1);
        }
        if (value(global, "PrintBeznal", v)) m_ui->cbPrintBeznal->setCurrentIndex(ReadIndex(v, 3, 0));
        if (value(global, "FullReturn", v)) m_ui->cbFullReturn->setChecked(WODReadBool(v, false));
        if (value(global, "PrintFullCheck", v)) m_ui->cbFullCheck->setChecked(WODReadBool(v, false));
        // An unreadable value gives index 2, which IsAlloved admits for both uses.
        if (value(global, "PaymentUse", v)) m_ui->cbPaymentUse->setCurrentIndex(ReadIndex(v, 4, 2));
        // Needed after the pay category was loaded: with cash, a stored category of 3 would
        // otherwise stay in the locked field instead of 0.
        onHandChanged(m_ui->cbOnHand->currentIndex());
        selectStoredDevices();
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.SetOptions"), WODiscountKindName);
    }
    return false;
}

void TfrContainer::SetupFrame(QWidget*)
{
    try {
        onHandChanged(m_ui->cbOnHand->currentIndex());
        FillRegList();
        FillTermList();
        // Comes after the refills, which leave both boxes on their first entry.
        selectStoredDevices();
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.SetupFrame"), WODiscountKindName);
    }
}

// Index 1 admits use 1, index 3 admits use 2, index 2 admits both and index 0 neither. Another
// value of Use is refused.
bool TfrContainer::IsAlloved(quint8 Use)
{
    try {
        const int use = m_ui->cbPaymentUse->currentIndex();
        if (Use == 1) return use == 1 || use == 2;
        if (Use == 2) return use == 2 || use == 3;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.IsAlloved"), WODiscountKindName);
    }
    return false;
}

std::shared_ptr<IPayment> TfrContainer::GetPaymentInstance()
{
    try {
        // The container must be held by a shared pointer, or shared_from_this throws and the
        // caller gets null. TPM copies the settings while it is built, so later changes in the
        // frame do not reach it.
        return std::make_shared<TPM>(shared_from_this());
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.GetPaymentInstance"), WODiscountKindName);
    }
    return nullptr;
}

std::shared_ptr<ITrPayment> TfrContainer::GetTrPaymentInstance()
{
    try {
        return std::make_shared<TPMTr>(shared_from_this());
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.GetTrPaymentInstance"), WODiscountKindName);
    }
    return nullptr;
}

TWODiscountSettings TfrContainer::Settings()
{
    // The frame is passed twice, once for each of the interfaces it is asked through.
    return TWODiscountSettings::Of(*this, *this, WODiscountKindName);
}

QString TfrContainer::GetCustomString() { return m_ui->edCustomString->text(); }
bool TfrContainer::GetDisablePBwoPawn() { return m_ui->cbDisablePBwoPawn->isChecked(); }
QString TfrContainer::GetForFuel() { return m_ui->edForFuel->text(); }
bool TfrContainer::GetFullReturn() { return m_ui->cbFullReturn->isChecked(); }
int TfrContainer::GetIsOnHand() { return m_ui->cbOnHand->currentIndex(); }
int TfrContainer::GetPayCategory() { return m_ui->edPayCategory->value(); }
// The combo box counts the other way round: index 0 means before delivery.
bool TfrContainer::GetPrintBefore() { return m_ui->cbPrintBefore->currentIndex() == 0; }
int TfrContainer::GetPrintBeznal() { return m_ui->cbPrintBeznal->currentIndex(); }
bool TfrContainer::GetPrintFullCheck() { return m_ui->cbFullCheck->isChecked(); }
bool TfrContainer::GetPrintPawn() { return m_ui->cbPrintPawn->isChecked(); }
bool TfrContainer::GetPrintReturn() { return m_ui->cbPrintReturn->isChecked(); }
// The field holds free text, so something that is not a number answers section 0.
int TfrContainer::GetSection() { return WODReadInt(m_ui->edSection->text(), 0); }
bool TfrContainer::GetFromFuel() { return m_ui->rbSectionFuel->isChecked(); }
bool TfrContainer::GetTermUseAfter()
{
    return m_termUseAfter ? m_termUseAfter->isChecked() : m_ui->cbTermUseAt->currentIndex() == 1;
}

// Puts a check box in place of the terminal combo box. A second call returns at once, so the
// control exists once and keeps its state; called before SetOptions, it lets the stored choice
// reach the check box.
void TfrContainer::UseTermUseAfter()
{
    if (m_termUseAfter) return;
    m_termUseAfter = new QCheckBox(QStringLiteral("Использовать платежный терминал после отпуска"), this);
    m_termUseAfter->setObjectName(QStringLiteral("cbTermUseAfter"));
    m_termUseAfter->setChecked(true);
    int row = 0, column = 0, rows = 0, columns = 0;
    m_ui->grid->getItemPosition(m_ui->grid->indexOf(m_ui->cbTermUseAt), &row, &column, &rows, &columns);
    // Starts at column 0 and reaches to the end of the combo box: for one in column 1 spanning 1,
    // the check box spans 2 and takes the label's place as well.
    m_ui->grid->addWidget(m_termUseAfter, row, 0, 1, column + columns);
    // Has to be read before the combo box is hidden below, otherwise the check box would be hidden
    // too.
    m_termUseAfter->setVisible(m_ui->cbTermUseAt->isVisibleTo(this));
    m_ui->lbTermUseAt->hide();
    m_ui->cbTermUseAt->hide();
    m_ui->lbOnHand->setText(QStringLiteral("Регистрация в базе данных"));
}

} // namespace WODiscount
