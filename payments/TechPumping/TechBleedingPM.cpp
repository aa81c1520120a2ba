#include "payments/TechPumping/TechBleedingPM.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "payments/FuelPayment.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "platform/db/Query.h"
#include "platform/ui/MessageBox.h"

#include <stdexcept>

namespace TechPumping {

using lovir::Currency;

namespace {

void Report(const QString& Op)
{
    FuelPayment::Report(QStringLiteral("TTBPM.") + Op, TechPumpingKindName);
}

} // namespace

Currency TechAmount(Currency Volume, Currency Price)
{
    // The product carries eight decimals; two are kept.
    const std::int64_t kopecks = lovir::RoundedQuotient(__int128(Volume.raw()) * Price.raw(), __int128(1000000));
    std::int64_t raw = 0;
    if (__builtin_mul_overflow(kopecks, std::int64_t(100), &raw)) throw std::overflow_error("Currency overflow");
    return Currency::fromRaw(raw);
}

TTBPM::TTBPM(std::shared_ptr<IPaymentMode> Instance) : m_inst(std::move(Instance)) {}

QString TTBPM::PaymentModeName()
{
    try {
        return m_inst->GetName();
    } catch (...) {
        Report(QStringLiteral("PaymentModeName"));
    }
    return QString();
}

int TTBPM::PaymentModeID()
{
    try {
        return m_inst->GetPaymentModeID();
    } catch (...) {
        Report(QStringLiteral("PaymentModeID"));
    }
    return -1;
}

bool TTBPM::OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order)
{
    FuelPayment::TKindSteps kind;
    kind.Show = [this](TOrderRec& O) {
        FuelPayment::ShowOnPanel(m_panel, O);
        return true;
    };
    kind.Compose = [this](TOrderRec& O) {
        O.Amount = TechAmount(O.Volume, O.Price);
        // Nothing is taken: a start after a crash books what was poured as the booking does.
        FuelPayment::MarkSoldBefore(O, Currency(), zeroAmount() ? Currency() : O.Price);
        return true;
    };
    kind.Prepare = [this](TOrderRec& O) {
        if (O.Received < O.Amount) O.Received = O.Amount;
        // Priced so already when the delivery ended short; a whole order is priced here.
        O = FuelPayment::Priced(O, PriceTerms(zeroAmount()));
        return true;
    };
    kind.Report = [](const QString& Step) { Report(Step); };
    return FuelPayment::OnOrderEvent(Stage, Event, Order, kind);
}

FuelPayment::TPriceTerms PriceTerms(bool ZeroAmount)
{
    FuelPayment::TPriceTerms t;
    t.Round = FuelPayment::TPriceTerms::TRound::Kept;
    t.Nothing = ZeroAmount;
    return t;
}

TOrderRec TTBPM::Priced(const TOrderRec&, const TOrderRec& Poured) const
{
    try {
        return FuelPayment::Priced(Poured, PriceTerms(zeroAmount()));
    } catch (...) {
        // An instance that cannot say is reported by the step before the booking.
        return Poured;
    }
}

bool TTBPM::zeroAmount() const
{
    auto tb = std::dynamic_pointer_cast<ITBInternal>(m_inst);
    if (!tb) throw std::runtime_error("ITBInternal");
    return tb->GetRegZeroAmount();
}

bool TTBPM::ConfirmChoisePM(TOrderRec& Order, bool)
{
    try {
        return FuelPayment::WithinLimits(Order, false);
    } catch (...) {
        Report(QStringLiteral("ConfirmChoisePM"));
    }
    return false;
}

bool TTBPM::Registration(TOrderRec& Order)
{
    try {
        auto tb = std::dynamic_pointer_cast<ITBInternal>(m_inst);
        if (!tb) throw std::runtime_error("ITBInternal");
        if (!tb->GetFuelReturn()) return true;
        // a missing key stops the registration
        const TRegistrationKeys keys =
            RegistrationOf(Order, {RegKey::Instant, RegKey::FuelID, RegKey::TankID, RegKey::Density, RegKey::Mass});
        const QVariantMap params{
            {QStringLiteral("Instant"), keys.Instant},
            {QStringLiteral("SessionID"), CurrentSessionID},
            {QStringLiteral("FuelID"), keys.FuelID},
            {QStringLiteral("TankID"), keys.TankID},
            {QStringLiteral("Volume"), QVariant::fromValue(Order.Volume)},
            {QStringLiteral("Density"), QVariant::fromValue(Currency::fromInt(keys.Density))},
            {QStringLiteral("Mass"), QVariant::fromValue(keys.Mass)},
        };
        Query::executeOnce(CommonDM->Database,
                           QStringLiteral(R"(insert into "flTechReturns"("Instant", "SessionID", "FuelID", "TankID", "Volume", "Density", "Mass"))"
                                          R"( values(:"Instant", :"SessionID", :"FuelID", :"TankID", :"Volume", :"Density", :"Mass"))"),
                           params);
        return true;
    } catch (...) {
        Report(QStringLiteral("Registration"));
    }
    return false;
}

} // namespace TechPumping
