/*
 * Does the payment screens' money and volume arithmetic on scaled integers, widened to 128 bits
 * for the products; Narrow checks the result on the way back. RoundByType and CalcByType test the
 * range of the rounding type before anything else. Both fuel look-ups go through one query helper
 * that reports an error and answers -1 instead of throwing, and the ini switch likewise turns an
 * error into False.
 */
#include "payments/PMUtilsUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/sys/Paths.h"

#include <QVariant>

#include <limits>

using lovir::Currency;

namespace {
using i128 = __int128;

const char* const kUnknownRoundType = "Выбор типов округления не реализованно";

// The number of the currency's decimals the money is counted in (kopecks).
constexpr std::int64_t F = 100;

// Nearest integer, an exact half to the even neighbour.
i128 RoundHalfEven(i128 num, i128 den)
{
    if (den < 0) { num = -num; den = -den; }
    i128 q = num / den;
    i128 r = num % den;
    // For -7 / 2 C++ gives q = -3 and r = -1; this makes them -4 and 1, so the half test below
    // holds for negative numbers too.
    if (r < 0) { r += den; --q; }          // floor division: 0 <= r < den
    const i128 twice = r * 2;
    if (twice > den || (twice == den && (q % 2 != 0))) ++q;
    return q;
}

std::int64_t Narrow(i128 v)
{
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        throw std::overflow_error("Currency overflow");
    return static_cast<std::int64_t>(v);
}

[[noreturn]] void StepError()
{
    throw EPMArithmetic("Шаг дозы колонки равен нулю: объем по сумме не вычисляется");
}
} // namespace

Currency RoundByType(int RoundType, Currency X)
{
    if (RoundType < 0 || RoundType > 5) throw EPMArithmetic(kUnknownRoundType);
    return X.roundedTo(2);
}

Currency CalcByType(int RoundType, Currency Step, Currency Price, Currency Amount)
{
    if (RoundType < 0 || RoundType > 5) throw EPMArithmetic(kUnknownRoundType);
    const i128 A = Amount.raw(), P = Price.raw(), D = Step.raw();
    const i128 a = A * F, p = P * F, d = D * 100;
    // Stands before the step checks and keeps p out of the divisions: without a price even a zero
    // step gives 0, not an exception.
    if (p <= 0) return Currency();

    switch (RoundType) {
    case 0: {
        if (D == 0) StepError();
        // Whole steps, rounded down: A / P / D x 10000.
        const i128 n = A * 10000 / (P * D);
        // Amount 100.00, price 30.00, step 0.01 (raw 1000000, 300000, 100): n = 333, so 33300 raw,
        // or 3.33.
        return Currency::fromRaw(Narrow(n * D));
    }
    case 1:
    case 2:
    case 3: {
        if (d == 0) StepError();
        // S: the whole steps the amount buys, times 10000.
        i128 S = RoundHalfEven(a * 100 * 100000000, p * d);
        // rest is the leftover part of a step in ten-thousandths. With the same numbers S =
        // 3333333 and rest = 3333: types 1 and 3 keep 333 steps, type 2 takes 334. Type 3 goes up
        // above one half, not at it.
        const i128 rest = S - (S / 10000) * 10000;
        if ((RoundType == 2 && rest > 0) || (RoundType == 3 && rest > 5000)) S += 10000;
        const i128 n = S / 10000;
        return Currency::fromRaw(Narrow(RoundHalfEven(n * d, 100)));
    }
    default: {   // 4 and 5: counted in centilitres
        const i128 k = d / 10000;
        if (k == 0) throw EPMArithmetic("Шаг дозы колонки меньше 0,01 л: объем по сумме не вычисляется");
        i128 c;
        // Type 5 takes 0.01 off the amount and adds a step, which rounds up but leaves an exact
        // fit alone: at 30.00, 100.00 gives 333 + 1 and 90.00 gives 299 + 1.
        if (RoundType == 5 && p > 1000000)
            c = ((a - 10000) * 100 + 490000) / p + k;
        else
            c = (a * 100 + 490000) / p;
        const i128 r = c % k;
        return Currency::fromRaw(Narrow(RoundHalfEven((c - r) * 10000, 100)));
    }
    }
}

bool RefuseShortReceived(lovir::Currency Received, lovir::Currency Amount)
{
    if (!(Received < Amount)) return false;
    lovir::ShowMessage(ReceivedShortText, QString(), lovir::MsgIcon::Error, lovir::Ok);
    return true;
}

bool RequireFiscalDevice()
{
    try {
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        return ini.readBool(QStringLiteral("PaymentModes"), QStringLiteral("RequireFiscalDevice"), false);
    } catch (...) {
        return false;
    }
}

namespace {
int FuelColumn(const QString& FuelName, const QString& Column, Transaction* Tr, const char* Where, const char* Code)
{
    // A column name cannot be bound as a parameter, so it is put into the text and callers pass
    // fixed names; the fuel's name is bound.
    const QString sql = QStringLiteral("SELECT FIRST 1 \"%1\" FROM \"dcFuels\" "
                                       "WHERE (\"Name\" = :\"Name\") AND (\"Deleted\" = 0)")
                            .arg(Column);
    const QVariantMap params{{QStringLiteral("Name"), FuelName}};
    try {
        return (Tr ? Tr->statement(sql)->firstValue(params) : Query::scalarOnce(CommonDM->Database, sql, params)).toInt();
    } catch (...) {
        ShowError(ErrorMsg(Where, Code));
        return -1;
    }
}
} // namespace

int GetFuelID(const QString& FuelName, Transaction* Tr)
{
    return FuelColumn(FuelName, QStringLiteral("FuelID"), Tr, "GetFuelID", "7726840C");
}

int GetFuelSection(const QString& FuelName, Transaction* Tr)
{
    return FuelColumn(FuelName, QStringLiteral("RegSection"), Tr, "GetFuelSection", "FA12210C");
}
