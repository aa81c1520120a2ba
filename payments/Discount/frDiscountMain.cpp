/*
 * Provides the settings pages of the two discount kinds and registers both with the payment
 * manager. The common container adds the discount controls to the plain-sale page, and each kind
 * adds its own way of entering the table through GetDiscounts, WriteTable and ReadTable. Options
 * extends the XML of the base page with the discount choices and SetOptions reads them back, the
 * base part going first in both directions. The payment objects for fuel and shop are made from
 * the container and work on a copy of its settings, so editing the page affects only objects made
 * afterwards.
 */
#include "payments/Discount/frDiscountMain.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "payments/Discount/CommonPMInstance.h"
#include "payments/Discount/DiscountTr.h"
#include "payments/FuelPayment.h"
#include "payments/PMManagerUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/ValueListEditor.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Discount {

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// True is stored as -1, one of the forms DiscountReadBool takes back.
QString DiscountBoolText(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// Accepts -1 or 0 and true or false in any letter case, with spaces around them ignored. Any other
// text, including an empty one or "1", gives Default.
bool DiscountReadBool(const QString& Text, bool Default)
{
    const QString t = Text.trimmed();
    if (t == QLatin1String("-1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    return Default;
}

// Text that is not a whole number, such as an empty attribute or "1.5", gives Default. The range
// is not checked here; TRadioGroup::setIndex limits it.
int DiscountReadInt(const QString& Text, int Default)
{
    bool ok = false;
    const int v = Text.trimmed().toInt(&ok);
    return ok ? v : Default;
}

// A number typed on any workplace: ',' or '.' as the separator; anything else is 0.
Currency Number(const QString& Text)
{
    bool ok = false;
    const Currency v = Currency::fromString(Text.trimmed(), &ok);
    return ok ? v : Currency();
}

} // namespace

TPMInfo MultiDiscountInfo()
{
    return {MultiDiscountName, MultiDiscountPMID, QStringLiteral("1.0"),
            QStringLiteral("Вид оплаты cо сложной многопороговой скидкой"), QStringLiteral("MultiDiscount")};
}

TPMInfo SimpleDiscountInfo()
{
    return {SimpleDiscountName, SimpleDiscountPMID, QStringLiteral("1.0"), QStringLiteral("Вид оплаты c простой скидкой"),
            QStringLiteral("SDiscount")};
}

// Each factory call makes a new container, so instances of one kind do not share controls or
// settings. The manager handed to the factory is not used.
void RegisterDiscountKinds()
{
    RegisterPaymentKind(
        PMIndexByID(MultiDiscountPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> {
            return std::make_shared<TfrMDiscContainer>();
        },
        MultiDiscountInfo);
    RegisterPaymentKind(
        PMIndexByID(SimpleDiscountPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> {
            return std::make_shared<TfrSDiscContainer>();
        },
        SimpleDiscountInfo);
}

TRadioGroup::TRadioGroup(const QString& Title, const QStringList& Items, QWidget* Parent) : QGroupBox(Title, Parent)
{
    auto* l = new QVBoxLayout(this);
    for (const QString& item : Items) {
        auto* b = new QRadioButton(item, this);
        l->addWidget(b);
        m_buttons << b;
    }
    // Starting with the first button checked means a group with items has a choice from the
    // beginning, so index() does not store -1 for it.
    if (!m_buttons.isEmpty()) m_buttons.first()->setChecked(true);
}

// Gives the 0-based position in the order the items were passed. These positions are what the
// settings XML stores, so reordering a group's items changes the meaning of saved settings.
int TRadioGroup::index() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked()) return i;
    return -1;
}

// An out-of-range index goes to the nearest end: in a group of three, 7 selects item 2 and -1
// selects item 0. An empty group is left alone, since qBound would have no valid range.
void TRadioGroup::setIndex(int Index)
{
    if (m_buttons.isEmpty()) return;
    m_buttons[qBound(0, Index, int(m_buttons.size()) - 1)]->setChecked(true);
}

// Builds the controls both kinds share. They take rows 0 to 2 of the grid in gbDiscount, and the
// derived constructors place their table controls from row 3 on, so a new common row here has to
// move those too.
TfrDiscContainer::TfrDiscContainer(QWidget* Parent) : WODiscount::TfrContainer(Parent)
{
    UseTermUseAfter();
    gbDiscount = new QGroupBox(QStringLiteral(" Скидка "), this);
    gbDiscount->setObjectName(QStringLiteral("gbDiscount"));
    auto* grid = new QGridLayout(gbDiscount);
    rgDiscType = new TRadioGroup(QStringLiteral(" Размер "), {QStringLiteral("%"), QStringLiteral("рубль на литр *")},
                                 gbDiscount);
    rgDiscType->setObjectName(QStringLiteral("rgDiscType"));
    rgPorogType = new TRadioGroup(QStringLiteral(" Порог "), {QStringLiteral("в рублях"), QStringLiteral("в литрах *")},
                                  gbDiscount);
    rgPorogType->setObjectName(QStringLiteral("rgPorogType"));
    rgDiscApplyType = new TRadioGroup(QStringLiteral("Применять скидку"),
                                      {QStringLiteral("к объему"), QStringLiteral("к цене"), QStringLiteral("по типу заказа")},
                                      gbDiscount);
    rgDiscApplyType->setObjectName(QStringLiteral("rgDiscApplyType"));
    // A new page starts with the discount applied by order type, not with the group's first item.
    rgDiscApplyType->setIndex(2);
    cbPrintDiscount = new QCheckBox(QStringLiteral("Печатать размер и сумму скидки"), gbDiscount);
    cbPrintDiscount->setObjectName(QStringLiteral("cbPrintDiscount"));
    grid->addWidget(rgDiscType, 0, 0);
    grid->addWidget(rgPorogType, 0, 1);
    grid->addWidget(rgDiscApplyType, 0, 2);
    grid->addWidget(cbPrintDiscount, 1, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("* - пункты не применимы для магазина"), gbDiscount), 2, 0, 1, 3);
    // Above the page's closing stretch.
    auto* box = static_cast<QBoxLayout*>(layout());
    // If the last layout item is a stretch, the group is inserted at its index and pushes it down:
    // with four items and the stretch at 3, the group becomes item 3. Otherwise, or in an empty
    // layout where last is -1, it goes to the end.
    const int last = box->count() - 1;
    box->insertWidget(last >= 0 && box->itemAt(last)->spacerItem() ? last : box->count(), gbDiscount);
}

// Returns the page as XML: the base class's document with the discount settings added under Local
// and Global. An empty string means that the base gave nothing or that an exception was reported.
QString TfrDiscContainer::Options()
{
    try {
        const QString base = TfrContainer::Options();
        if (base.isEmpty()) return QString();
        XmlDocument doc;
        doc.loadXml(base);
        XmlElement local = XmlDocument::ensureChild(doc.root(), QStringLiteral("Local"));
        XmlDocument::setChildText(local, QStringLiteral("AllowPriceMarkup"), DiscountBoolText(m_allowPriceMarkup));
        XmlElement global = XmlDocument::ensureChild(doc.root(), QStringLiteral("Global"));
        XmlDocument::setChildText(global, QStringLiteral("PrintDiscount"), DiscountBoolText(cbPrintDiscount->isChecked()));
        // Type and Apply hold radio positions. The simple kind also keeps its discount value as
        // the text of this same element, and its threshold as the text of Threshold.
        XmlElement discount = XmlDocument::appendChild(global, QStringLiteral("Discount"));
        discount.setAttribute(QStringLiteral("Type"), QString::number(rgDiscType->index()));
        discount.setAttribute(QStringLiteral("Apply"), QString::number(rgDiscApplyType->index()));
        XmlElement threshold = XmlDocument::appendChild(global, QStringLiteral("Threshold"));
        threshold.setAttribute(QStringLiteral("Type"), QString::number(rgPorogType->index()));
        // This has to follow the creation of Discount and Threshold, because the simple kind's
        // WriteTable looks both up to set their text.
        WriteTable(global);
        m_lastOptions = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + doc.root().toString(-1);
        return m_lastOptions;
    } catch (...) {
        FuelPayment::Report(ClassName() + QStringLiteral(".Options"), KindName());
    }
    return QString();
}

// Empty options are accepted and leave the page as it is. If the base part fails, the discount
// controls are not touched; an exception further on can leave part of the new values set.
bool TfrDiscContainer::SetOptions(const QString& Options)
{
    if (Options.isEmpty()) return true;
    // The plain-sale part: devices (a stored device that is away keeps its id), receipts,
    // terminal and use.
    if (!TfrContainer::SetOptions(Options)) return false;
    try {
        XmlDocument doc;
        doc.loadXml(Options);
        m_lastOptions = Options;
        const XmlElement local = XmlDocument::child(doc.root(), QStringLiteral("Local"));
        const XmlElement global = XmlDocument::child(doc.root(), QStringLiteral("Global"));
        const XmlElement markup = local.isNull() ? XmlElement() : XmlDocument::child(local, QStringLiteral("AllowPriceMarkup"));
        // A missing element turns the markup off, unlike the controls below, which keep their
        // state when their element is absent.
        m_allowPriceMarkup = markup.isNull() ? false : DiscountReadBool(markup.text(), false);
        if (!global.isNull()) {
            const XmlElement print = XmlDocument::child(global, QStringLiteral("PrintDiscount"));
            if (!print.isNull()) cbPrintDiscount->setChecked(DiscountReadBool(print.text(), false));
            const XmlElement discount = XmlDocument::child(global, QStringLiteral("Discount"));
            if (!discount.isNull()) {
                rgDiscType->setIndex(DiscountReadInt(discount.attribute(QStringLiteral("Type")), 0));
                // An Apply value that is not a number selects position 1 (to the price), which
                // differs from position 2 that a new page starts with.
                rgDiscApplyType->setIndex(DiscountReadInt(discount.attribute(QStringLiteral("Apply")), 1));
            }
            const XmlElement threshold = XmlDocument::child(global, QStringLiteral("Threshold"));
            if (!threshold.isNull()) rgPorogType->setIndex(DiscountReadInt(threshold.attribute(QStringLiteral("Type")), 0));
            // The table is read by the derived kind, which gets the whole Global element because
            // the two kinds keep it in different places.
            ReadTable(global);
        }
        return true;
    } catch (...) {
        FuelPayment::Report(ClassName() + QStringLiteral(".SetOptions"), KindName());
    }
    return false;
}

// The container must be owned by a shared_ptr for shared_from_this to work. A failure while the
// object is being made is reported and comes back as a null pointer, so the caller has to check
// the result.
std::shared_ptr<IPayment> TfrDiscContainer::GetPaymentInstance()
{
    try {
        return std::make_shared<TCommonPMInstance>(std::static_pointer_cast<TfrDiscContainer>(shared_from_this()));
    } catch (...) {
        FuelPayment::Report(ClassName() + QStringLiteral(".GetPaymentInstance"), KindName());
    }
    return nullptr;
}

// Same ownership rule and null result as GetPaymentInstance, but for a shop sale.
std::shared_ptr<ITrPayment> TfrDiscContainer::GetTrPaymentInstance()
{
    try {
        return std::make_shared<TPMTr>(std::static_pointer_cast<TfrDiscContainer>(shared_from_this()));
    } catch (...) {
        FuelPayment::Report(ClassName() + QStringLiteral(".GetTrPaymentInstance"), KindName());
    }
    return nullptr;
}

// Returned by value, which lets a payment object keep its own settings apart from the page's
// controls.
WODiscount::TWODiscountSettings TfrDiscContainer::Settings()
{
    return WODiscount::TWODiscountSettings::Of(*this, *this, KindName());
}

// 0 applies the discount to the volume, 1 to the price and 2 by the type of the order.
int TfrDiscContainer::GetDiscApplyType() { return rgDiscApplyType->index(); }
// 0 is a per cent and 1 is roubles per litre. The shop payment object lowers prices only for 0,
// which is why the page marks the other choice with an asterisk.
int TfrDiscContainer::GetDiscType(const QString&) { return rgDiscType->index(); }
// 0 compares thresholds with money and 1 with litres. A shop sale gets no discount for 1.
int TfrDiscContainer::GetPorogType(const QString&) { return rgPorogType->index(); }
bool TfrDiscContainer::GetPrintDiscount() { return cbPrintDiscount->isChecked(); }

// ---- the multi-threshold kind ----

TfrMDiscContainer::TfrMDiscContainer(QWidget* Parent) : TfrDiscContainer(Parent)
{
    // The editor lives inside gbDiscount, the group the base constructor has already built and
    // laid out.
    vle = new lovir::ValueListEditor(gbDiscount);
    vle->setObjectName(QStringLiteral("vle"));
    vle->setTitles(QStringLiteral("Порог"), QStringLiteral("Значение"));
    // Only digits and the two decimal separators pass the filter, so a minus sign cannot be typed
    // in either column.
    vle->setCharFilter(0, QStringLiteral("0123456789,."));
    vle->setCharFilter(1, QStringLiteral("0123456789,."));
    vle->setKeyOrder(&TfrMDiscContainer::MySort);
    // Gives a new page one blank row to type into; blank lines are not counted as table rows.
    vle->addRow();
    vle->setMinimumHeight(120);
    auto* add = new QPushButton(QStringLiteral("Добавить"), gbDiscount);
    add->setObjectName(QStringLiteral("btAddRow"));
    auto* del = new QPushButton(QStringLiteral("Удалить"), gbDiscount);
    del->setObjectName(QStringLiteral("btDeleteRow"));
    // The editor is the context of both connections, so they end when it is destroyed.
    connect(add, &QPushButton::clicked, vle, [this] { vle->addRow(); });
    connect(del, &QPushButton::clicked, vle, [this] { vle->deleteCurrentRow(); });
    // The cast relies on the base constructor giving gbDiscount a QGridLayout. Rows 3 and 4 are
    // the first ones it leaves free.
    auto* grid = static_cast<QGridLayout*>(gbDiscount->layout());
    grid->addWidget(vle, 3, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addStretch();
    grid->addLayout(buttons, 4, 0, 1, 3);
}

// Orders the threshold column. Two whole numbers compare by value, so 500 comes before 1000, where
// plain text order would put 1000 first. If either key is not a whole number, as with a blank or a
// fraction, both are compared as text.
int TfrMDiscContainer::MySort(const QString& A, const QString& B)
{
    try {
        bool okA = false, okB = false;
        const qint64 a = A.trimmed().toLongLong(&okA);
        const qint64 b = B.trimmed().toLongLong(&okB);
        if (okA && okB) return a < b ? -1 : a > b ? 1 : 0;
        return A.compare(B, Qt::CaseSensitive);
    } catch (...) {
        FuelPayment::Report(QStringLiteral("MySort"), MultiDiscountName);
    }
    return 0;
}

// Hands over the editor's text as it stands; ParseDiscountTable turns it into rows. The name
// argument plays no part, as the instance has one table.
bool TfrMDiscContainer::GetDiscounts(const QString&, QString& Text)
{
    Text = vle->text();
    return true;
}

// The whole table goes as text into one Discounts element, separate from the Discount element that
// holds the type.
void TfrMDiscContainer::WriteTable(XmlElement Global)
{
    XmlDocument::setChildText(Global, QStringLiteral("Discounts"), vle->text());
}

void TfrMDiscContainer::ReadTable(const XmlElement& Global)
{
    // Settings without a Discounts element leave the rows already in the editor.
    const XmlElement rows = XmlDocument::child(Global, QStringLiteral("Discounts"));
    if (!rows.isNull()) vle->setText(rows.text());
}

// ---- the simple kind ----

TfrSDiscContainer::TfrSDiscContainer(QWidget* Parent) : TfrDiscContainer(Parent)
{
    // Both fields start at 0, which makes the table 0=0: a row that can be reached but gives no
    // discount.
    ePorog = new QLineEdit(QStringLiteral("0"), gbDiscount);
    ePorog->setObjectName(QStringLiteral("ePorog"));
    eValue = new QLineEdit(QStringLiteral("0"), gbDiscount);
    eValue->setObjectName(QStringLiteral("eValue"));
    auto* grid = static_cast<QGridLayout*>(gbDiscount->layout());
    grid->addWidget(new QLabel(QStringLiteral("Порог"), gbDiscount), 3, 0);
    grid->addWidget(ePorog, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Размер"), gbDiscount), 4, 0);
    grid->addWidget(eValue, 4, 1, 1, 2);
}

// Presents the two fields as a one-row table, so the payment objects handle both kinds with the
// same search. A threshold of 500 and a value of 5 give 500=5, and a field that does not hold a
// number counts as 0.
bool TfrSDiscContainer::GetDiscounts(const QString&, QString& Text)
{
    const lovir::FormatSettings& f = lovir::FormatSettings::current();
    Text = f.formatGeneral(Number(ePorog->text())) + QLatin1Char('=') + f.formatGeneral(Number(eValue->text()));
    return true;
}

// Stores the fields exactly as typed; they become numbers only in GetDiscounts. Both elements must
// already exist under Global, and Options appends them before calling this.
void TfrSDiscContainer::WriteTable(XmlElement Global)
{
    XmlDocument::setText(XmlDocument::child(Global, QStringLiteral("Discount")), eValue->text());
    XmlDocument::setText(XmlDocument::child(Global, QStringLiteral("Threshold")), ePorog->text());
}

// Each field is set on its own, so a missing element leaves its field unchanged. An element that
// is present but has no text clears the field, which GetDiscounts then reads as 0.
void TfrSDiscContainer::ReadTable(const XmlElement& Global)
{
    const XmlElement discount = XmlDocument::child(Global, QStringLiteral("Discount"));
    if (!discount.isNull()) eValue->setText(discount.text());
    const XmlElement threshold = XmlDocument::child(Global, QStringLiteral("Threshold"));
    if (!threshold.isNull()) ePorog->setText(threshold.text());
}

} // namespace Discount
