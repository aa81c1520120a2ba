#include "payments/TechPumping/frTechBleedingMain.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "payments/FuelPayment.h"
#include "payments/PMManagerUnit.h"
#include "payments/TechPumping/TechBleedingPM.h"
#include "platform/xml/XmlDocument.h"
#include "ui_frTechBleedingMain.h"

namespace TechPumping {

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

QString TechBoolText(bool Value)
{
    return Value ? QStringLiteral("-1") : QStringLiteral("0");
}

// A text that is no Boolean reads as False.
bool TechReadBool(const QString& Text)
{
    const QString t = Text.trimmed();
    return t == QLatin1String("-1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

TPMInfo TechPumpingInfo()
{
    return {TechPumpingKindName, TechPumpingPMID, QStringLiteral("1.0"), QStringLiteral("Тех. прокачка"),
            QStringLiteral("TechBleeding")};
}

void RegisterTechPumpingKind()
{
    RegisterPaymentKind(
        PMIndexByID(TechPumpingPMID),
        [](std::shared_ptr<IPublicPMManager>) -> std::shared_ptr<IPaymentMode> { return std::make_shared<TfrTB>(); },
        TechPumpingInfo);
}

TfrTB::TfrTB(QWidget* Parent) : QFrame(Parent), TPaymentModeBase(1), m_ui(std::make_unique<Ui::frTechBleedingMain>())
{
    m_ui->setupUi(this);
}

TfrTB::~TfrTB() = default;

QString TfrTB::Options()
{
    try {
        XmlDocument doc = XmlDocument::create(QStringLiteral("Options"));
        XmlElement local = XmlDocument::appendChild(doc.root(), QStringLiteral("Local"));
        XmlDocument::setChildText(local, QStringLiteral("Queue"), QString::number(m_queue));
        XmlElement global = XmlDocument::appendChild(doc.root(), QStringLiteral("Global"));
        XmlDocument::setChildText(global, QStringLiteral("FuelReturn"), TechBoolText(m_ui->cbFuelReturn->isChecked()));
        XmlDocument::setChildText(global, QStringLiteral("cbRegZeroAmount"), TechBoolText(m_ui->cbRegZeroAmount->isChecked()));
        m_options = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>") + doc.root().toString(-1);
        return m_options;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrTB.Options"), TechPumpingKindName);
    }
    return QString();
}

bool TfrTB::SetOptions(const QString& Options)
{
    if (Options.isEmpty()) return true;
    try {
        XmlDocument doc;
        doc.loadXml(Options);
        const XmlElement local = XmlDocument::child(doc.root(), QStringLiteral("Local"));
        const XmlElement global = XmlDocument::child(doc.root(), QStringLiteral("Global"));
        // An absent element leaves its value as it is.
        const auto value = [](const XmlElement& parent, const char* name, QString& out) {
            const XmlElement e = parent.isNull() ? XmlElement() : XmlDocument::child(parent, QLatin1String(name));
            if (e.isNull()) return false;
            out = e.text();
            return true;
        };
        QString v;
        if (value(local, "Queue", v)) {
            bool ok = false;
            const int queue = v.trimmed().toInt(&ok);
            m_queue = ok ? queue : 1;
        }
        if (value(global, "FuelReturn", v)) m_ui->cbFuelReturn->setChecked(TechReadBool(v));
        if (value(global, "cbRegZeroAmount", v)) m_ui->cbRegZeroAmount->setChecked(TechReadBool(v));
        m_options = Options;
        return true;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrTB.SetOptions"), TechPumpingKindName);
    }
    return false;
}

std::shared_ptr<IPayment> TfrTB::GetPaymentInstance()
{
    try {
        return std::make_shared<TTBPM>(shared_from_this());
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TfrTB.GetPaymentInstance"), TechPumpingKindName);
    }
    return nullptr;
}

bool TfrTB::GetFuelReturn()
{
    return m_ui->cbFuelReturn->isChecked();
}

bool TfrTB::GetRegZeroAmount()
{
    return m_ui->cbRegZeroAmount->isChecked();
}

} // namespace TechPumping
