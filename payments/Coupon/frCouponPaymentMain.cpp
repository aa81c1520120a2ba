/*
 * Settings page and factory of the coupon payment kind. It moves the inherited settings panel onto
 * a first tab, adds a second tab for the code mask and the two lookup lists, and loads and stores
 * the coupon settings as XML on top of what the base class handles. The controls themselves hold
 * the values: SetOptions fills them, Options writes them out and the getters read them. The
 * exception is the identifier device, whose ID lives in m_identID while the combo box only
 * displays it; m_identIDs pairs each row with its ID. The registered factory creates the container
 * under a shared pointer, which it later hands to the payment objects it makes.
 */
#include "payments/Coupon/frCouponPaymentMain.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/FuelPayment.h"
#include "payments/PMManagerUnit.h"
#include "payments/WODiscount/DropDownComboBox.h"
#include "platform/ui/ValueListEditor.h"
#include "platform/xml/XmlDocument.h"
#include "ui_frWODiscountMain.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <stdexcept>

namespace Coupon {

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// Text of row 0 in the identifier box. Its partner in m_identIDs is "{}", so the texts and the IDs
// must be filled together, starting with this pair.
const QString NotChosen = QStringLiteral(" <Не выбран>");

// True is stored as "-1"; ReadBool takes a non-zero integer as true, so the value survives a save
// and a load.
QString CouponBoolText(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// The platform's text-to-Boolean reading; ok=false for a text that is none.
bool ReadBool(const QString& Text, bool* ok)
{
    const QString t = Text.trimmed();
    *ok = true;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    // Numbers are accepted after the words: "-1" and "5" give true, "0" gives false. An empty text
    // or one like "yes" is no integer and ends with ok=false.
    bool num = false;
    const int v = t.toInt(&num);
    if (num) return v != 0;
    *ok = false;
    return false;
}

// Lenient form for settings that have a fallback: with Default true, "0" still gives false, but an
// empty or unreadable text gives true.
bool ReadBool(const QString& Text, bool Default)
{
    bool ok = false;
    const bool v = ReadBool(Text, &ok);
    return ok ? v : Default;
}

// A value list with a page of its own, rows added and deleted by buttons.
QWidget* ListPage(lovir::ValueListEditor* List, const QString& Title, QWidget* Parent)
{
    auto* w = new QWidget(Parent);
    auto* l = new QVBoxLayout(w);
    l->addWidget(new QLabel(Title, w));
    // Adding the list to this layout makes the new page its parent, whatever parent it was created
    // with, so the page deletes it.
    l->addWidget(List);
    auto* add = new QPushButton(QStringLiteral("Добавить"), w);
    auto* del = new QPushButton(QStringLiteral("Удалить"), w);
    QObject::connect(add, &QPushButton::clicked, List, [List] { List->addRow(); });
    QObject::connect(del, &QPushButton::clicked, List, [List] { List->deleteCurrentRow(); });
    auto* row = new QHBoxLayout;
    row->addWidget(add);
    row->addWidget(del);
    row->addStretch();
    l->addLayout(row);
    return w;
}

} // namespace

TPMInfo CouponInfo()
{
    return {CouponKindName, CouponPMID, QStringLiteral("1.0"),
            QStringLiteral("Вид оплаты с расшифровкой информации на талонах"), QStringLiteral("CouponPayment")};
}

void RegisterCouponKind()
{
    // The kind is registered under the index derived from its ID. CouponInfo is passed as a
    // function, not as its result. The container has to be created by make_shared here, because
    // GetPaymentInstance relies on shared_from_this.
    RegisterPaymentKind(
        PMIndexByID(CouponPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> {
            return std::make_shared<TfrCouponContainer>();
        },
        CouponInfo);
}

TfrCouponContainer::TfrCouponContainer(QWidget* Parent) : WODiscount::TfrContainer(Parent)
{
    Ui::frWODiscountMain& u = ui();
    // The coupon kind has no terminal controls of its own (a stored terminal still works),
    // serves fuel only and prints no full receipt of an order by amount.
    for (QWidget* w : std::initializer_list<QWidget*>{u.lbTerm, u.TermComboBox, u.lbTermUseAt, u.cbTermUseAt,
                                                      u.lbPaymentUse, u.cbPaymentUse, u.cbFullCheck})
        w->setVisible(false);
    UseTermUseAfter();
    u.lbForFuel->setText(QStringLiteral("Для видов топлива:"));
    // Drops the third entry; the first two keep their indexes 0 and 1.
    u.cbPrintBeznal->removeItem(2);
    u.cbDisablePBwoPawn->setText(QStringLiteral("Запретить режим \"Полный бак\" без залога"));
    u.cbDisablePBwoPawn->setChecked(false);
    u.cbDisablePBwoPawn->setEnabled(false);

    // The plain-sale settings go to the first page.
    auto* general = new QWidget;
    general->setObjectName(QStringLiteral("pgGeneral"));
    // Handing the inherited layout to the new page moves its widgets there and leaves this frame
    // without a layout. That has to happen before the QVBoxLayout for the tabs is installed on
    // this frame below, since Qt refuses a second layout on one widget.
    general->setLayout(layout());
    auto* extra = new QFormLayout;
    IdentComboBox = new TDropDownComboBox(general);
    IdentComboBox->setObjectName(QStringLiteral("IdentComboBox"));
    IdentComboBox->addItem(NotChosen);
    m_identIDs = QStringList{QStringLiteral("{}")};
    extra->addRow(QStringLiteral("Устройство идентификации для чтения номера талона:"), IdentComboBox);
    cbDisableHandCode = new QCheckBox(QStringLiteral("Запретить ручной ввод номера талона"), general);
    cbDisableHandCode->setObjectName(QStringLiteral("cbDisableHandCode"));
    // The check states set in this constructor are the defaults that count when a stored text
    // lacks the element, because SetOptions then leaves the control as it is.
    cbDisableHandCode->setChecked(true);
    cbBlockDuplicateCode = new QCheckBox(QStringLiteral("Блокировать повторяющиеся номера"), general);
    cbBlockDuplicateCode->setObjectName(QStringLiteral("cbBlockDuplicateCode"));
    cbBlockDuplicateCode->setChecked(true);
    extra->addRow(cbDisableHandCode);
    extra->addRow(cbBlockDuplicateCode);
    // Above the page's closing stretch.
    auto* box = static_cast<QBoxLayout*>(general->layout());
    // The inherited layout must be a QBoxLayout for this cast to hold. With five items and a
    // stretch at index 4, the form goes in at 4 and the stretch moves to 5. Without a closing
    // stretch, or with an empty box, the form is appended.
    const int last = box->count() - 1;
    box->insertLayout(last >= 0 && box->itemAt(last)->spacerItem() ? last : box->count(), extra);

    auto* coupons = new QWidget;
    coupons->setObjectName(QStringLiteral("pgCoupons"));
    auto* cl = new QVBoxLayout(coupons);
    cl->addWidget(new QLabel(QStringLiteral("Маска для номера талона:\r\n? - любой символ; G - символ типа ГСМ; N - символ "
                                            "номинала;\r\nD - день; M - месяц; Y - год.")
                                 .replace(QLatin1String("\r\n"), QLatin1String("\n")),
                             coupons));
    edMask = new QLineEdit(coupons);
    edMask->setObjectName(QStringLiteral("edMask"));
    cl->addWidget(edMask);
    cbChekDate = new QCheckBox(QStringLiteral("Контролировать срок действия в коде талона"), coupons);
    cbChekDate->setObjectName(QStringLiteral("cbChekDate"));
    cbNeedMaskEquality = new QCheckBox(QStringLiteral("Требовать совпадения длины кода и маски"), coupons);
    cbNeedMaskEquality->setObjectName(QStringLiteral("cbNeedMaskEquality"));
    cbNeedMaskEquality->setChecked(true);
    cbRedeemAll = new QCheckBox(QStringLiteral("Погашать все предьявленные талоны при не полном отпуске"), coupons);
    cbRedeemAll->setObjectName(QStringLiteral("cbRedeemAll"));
    cbRedeemAll->setChecked(true);
    // The box is disabled, so the operator can't change it; its state comes from the default above
    // or from a loaded RedeemAll element, and Options still writes it.
    cbRedeemAll->setEnabled(false);
    cl->addWidget(cbChekDate);
    cl->addWidget(cbNeedMaskEquality);
    cl->addWidget(cbRedeemAll);
    auto* lists = new QHBoxLayout;
    vleGSM = new lovir::ValueListEditor(coupons);
    vleGSM->setObjectName(QStringLiteral("vleGSM"));
    vleGSM->setTitles(QStringLiteral("Значения (G)"), QStringLiteral("Типы ГСМ"));
    vleNominal = new lovir::ValueListEditor(coupons);
    vleNominal->setObjectName(QStringLiteral("vleNominal"));
    vleNominal->setTitles(QStringLiteral("Значения (N)"), QStringLiteral("Номиналы талона"));
    // Column 1 is the value column that Find reads; the nominal there is limited to digits.
    vleNominal->setCharFilter(1, QStringLiteral("0123456789"));
    lists->addWidget(ListPage(vleGSM, QStringLiteral("Типы ГСМ"), coupons));
    lists->addWidget(ListPage(vleNominal, QStringLiteral("Номиналы талона"), coupons));
    cl->addLayout(lists);

    auto* top = new QVBoxLayout(this);
    auto* caption = new QLabel(CouponKindName, this);
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    top->addWidget(caption);
    pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("pages"));
    pages->setTabPosition(QTabWidget::East);
    pages->addTab(general, QStringLiteral("Общие настройки"));
    pages->addTab(coupons, QStringLiteral("Талоны"));
    top->addWidget(pages);

    connect(static_cast<TDropDownComboBox*>(IdentComboBox), &TDropDownComboBox::dropDown, this, [this] { FillIdentList(); });
    // The activated signal comes from a choice by the user, not from setCurrentIndex or a refill.
    // Filling the list or selecting a row in code therefore leaves m_identID untouched, and a
    // stored ID whose device is currently absent is not lost at the next save.
    connect(IdentComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        m_identID = i >= 0 && i < m_identIDs.size() ? m_identIDs.at(i) : QString();
    });
}

// Rebuilds the texts and the IDs in step, so that row i of the box matches m_identIDs[i]. It
// leaves the box on row 0; callers that need the stored device shown call selectIdentifier
// afterwards.
void TfrCouponContainer::FillIdentList()
{
    try {
        IdentComboBox->clear();
        m_identIDs.clear();
        IdentComboBox->addItem(NotChosen);
        m_identIDs << QStringLiteral("{}");
        if (!DriverManager) return;
        for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
            const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
            // Keeps only devices that offer the identifier interface; a null instance fails the
            // cast too and is skipped.
            if (!std::dynamic_pointer_cast<IUniversalIdentifier>(d)) continue;
            IdentComboBox->addItem(d->DeviceName());
            m_identIDs << d->InstanceID();
        }
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.IdentComboBoxDropDown"), CouponKindName);
    }
}

// Shows the device of m_identID in the box without changing the ID. Row 0 is set first, so an
// unset ID, a missing manager or an unknown device ends on the "not chosen" row.
void TfrCouponContainer::selectIdentifier()
{
    IdentComboBox->setCurrentIndex(0);
    if (!DriverManager || !DeviceIDSet(m_identID)) return;
    const std::shared_ptr<IDevice> d = DriverManager->InstanceByID(m_identID);
    if (!d) return;
    // The match is by displayed name, among rows already filled by FillIdentList. The loop stops
    // at row 1, so the "not chosen" row can't be taken for a device.
    for (int i = IdentComboBox->count() - 1; i >= 1; --i)
        if (IdentComboBox->itemText(i) == d->DeviceName()) {
            IdentComboBox->setCurrentIndex(i);
            return;
        }
}

// A stored terminal charges the orders; the full return is then not offered.
void TfrCouponContainer::terminalRule()
{
    const bool terminal = DeviceIDSet(GetTerminal());
    // The tick is cleared as well as disabled, since a disabled box would otherwise keep its
    // checked state.
    if (terminal) ui().cbFullReturn->setChecked(false);
    ui().cbFullReturn->setEnabled(!terminal);
}

// Extends the base class's XML instead of building its own. An empty base text, or an exception on
// the way, gives an empty string.
QString TfrCouponContainer::Options()
{
    try {
        const QString base = TfrContainer::Options();
        if (base.isEmpty()) return QString();
        XmlDocument doc;
        doc.loadXml(base);
        XmlElement local = XmlDocument::ensureChild(doc.root(), QStringLiteral("Local"));
        // The device ID goes to the Local section, while the coupon settings below go to Global.
        // SetOptions looks for each in the same section.
        XmlDocument::setChildText(local, QStringLiteral("Identifier"), m_identID);
        XmlElement global = XmlDocument::ensureChild(doc.root(), QStringLiteral("Global"));
        const auto put = [&global](const char* name, const QString& value) {
            XmlDocument::setChildText(global, QLatin1String(name), value);
        };
        put("DisableHandCode", CouponBoolText(cbDisableHandCode->isChecked()));
        put("BlockDuplicateCode", CouponBoolText(cbBlockDuplicateCode->isChecked()));
        put("Mask", edMask->text());
        put("ChekDate", CouponBoolText(cbChekDate->isChecked()));
        put("NeedMaskEquality", CouponBoolText(cbNeedMaskEquality->isChecked()));
        put("RedeemAll", CouponBoolText(cbRedeemAll->isChecked()));
        // Each list is stored as one text with a line per row, which SetOptions passes back to
        // setText.
        put("GSMList", vleGSM->lines().join(QStringLiteral("\r\n")));
        put("NominalList", vleNominal->lines().join(QStringLiteral("\r\n")));
        // Only the root element is serialised, so the XML declaration is put in front by hand.
        m_lastOptions = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + doc.root().toString(-1);
        return m_lastOptions;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.Options"), CouponKindName);
    }
    return QString();
}

// An empty text counts as success and changes nothing. Otherwise the base class loads its part
// first, and its failure ends the load before a coupon control is touched. An exception after that
// is reported and gives false.
bool TfrCouponContainer::SetOptions(const QString& Options)
{
    if (Options.isEmpty()) return true;
    if (!TfrContainer::SetOptions(Options)) return false;
    try {
        XmlDocument doc;
        doc.loadXml(Options);
        m_lastOptions = Options;
        FillIdentList();
        // Reset before reading, so that a text without an Identifier element doesn't keep the
        // device of an earlier load.
        m_identID = QStringLiteral("{}");
        const XmlElement local = XmlDocument::child(doc.root(), QStringLiteral("Local"));
        const XmlElement global = XmlDocument::child(doc.root(), QStringLiteral("Global"));
        // Returns false and leaves the output alone when the section or the element is missing, so
        // the matching control keeps its current state. An element that is present but empty
        // returns true with an empty text.
        const auto value = [](const XmlElement& parent, const char* name, QString& out) {
            const XmlElement e = parent.isNull() ? XmlElement() : XmlDocument::child(parent, QLatin1String(name));
            if (e.isNull()) return false;
            out = e.text();
            return true;
        };
        // These three have no fallback: a text that is no Boolean stops the load.
        const auto strict = [](const QString& text, QCheckBox* box) {
            bool ok = false;
            const bool v = ReadBool(text, &ok);
            // The exception is caught at the end of SetOptions, which then returns false. The
            // elements are read in order: an unreadable ChekDate stops the load after the
            // identifier, the two code flags and the mask have been applied, and before the lists.
            if (!ok) throw std::runtime_error(QStringLiteral("\"%1\" is not a valid boolean value").arg(text).toStdString());
            box->setChecked(v);
        };
        QString v;
        if (value(local, "Identifier", v)) m_identID = v;
        selectIdentifier();
        // Has to follow the base class's load, which comes first above: with a terminal set, it
        // overrides a full return tick restored from the text.
        terminalRule();
        if (value(global, "DisableHandCode", v)) cbDisableHandCode->setChecked(ReadBool(v, true));
        if (value(global, "BlockDuplicateCode", v)) cbBlockDuplicateCode->setChecked(ReadBool(v, true));
        if (value(global, "Mask", v)) edMask->setText(v);
        if (value(global, "ChekDate", v)) strict(v, cbChekDate);
        if (value(global, "NeedMaskEquality", v)) strict(v, cbNeedMaskEquality);
        if (value(global, "RedeemAll", v)) strict(v, cbRedeemAll);
        if (value(global, "GSMList", v)) vleGSM->setText(v);
        if (value(global, "NominalList", v)) vleNominal->setText(v);
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.SetOptions"), CouponKindName);
    }
    return false;
}

void TfrCouponContainer::SetupFrame(QWidget* Frame)
{
    TfrContainer::SetupFrame(Frame);
    try {
        // Filling comes before selecting, because the refill returns the box to row 0 and the
        // selection searches the rows just added.
        FillIdentList();
        selectIdentifier();
        terminalRule();
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.SetupFrame"), CouponKindName);
    }
}

// Makes a new payment object on each call and passes it shared ownership of this container, so the
// settings outlive the order that uses them. The container must itself be held by a shared_ptr;
// otherwise shared_from_this throws, and the caller gets null, as with other exceptions here.
std::shared_ptr<IPayment> TfrCouponContainer::GetPaymentInstance()
{
    try {
        return std::make_shared<TPM>(std::static_pointer_cast<TfrCouponContainer>(shared_from_this()));
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrContainer.GetPaymentInstance"), CouponKindName);
    }
    return nullptr;
}

// These getters read the controls at the moment of the call, so an edit in the panel takes effect
// at once, without Options or SetOptions in between. As they touch widgets, they belong on the GUI
// thread.
bool TfrCouponContainer::GetChekDate() { return cbChekDate->isChecked(); }
bool TfrCouponContainer::GetDisableHandCode() { return cbDisableHandCode->isChecked(); }
QString TfrCouponContainer::GetMask() { return edMask->text(); }
bool TfrCouponContainer::GetNeedMaskEquality() { return cbNeedMaskEquality->isChecked(); }
bool TfrCouponContainer::GetRedeemAll() { return cbRedeemAll->isChecked(); }
bool TfrCouponContainer::GetBlockDuplicateCode() { return cbBlockDuplicateCode->isChecked(); }

namespace {
// Looks up a code fragment in the key column and returns the text beside it: with a row "05" /
// "20", the code "05" gives "20". Value is cleared first, so a failed search leaves no old text in
// it.
bool Find(const lovir::ValueListEditor* List, const QString& Code, QString& Value)
{
    Value.clear();
    if (Code.isEmpty()) return false;
    const int row = List->findKey(Code);
    if (row < 0) return false;
    const QTableWidgetItem* item = List->item(row, 1);
    // A row whose key matches but whose value cell was not created still counts as found, with an
    // empty value.
    Value = item ? item->text() : QString();
    return true;
}
} // namespace

bool TfrCouponContainer::FindGSM(const QString& Code, QString& Name) { return Find(vleGSM, Code, Name); }
// The nominal comes back as text; turning it into a number of litres is left to the caller.
bool TfrCouponContainer::FindNominal(const QString& Code, QString& Value) { return Find(vleNominal, Code, Value); }

} // namespace Coupon
