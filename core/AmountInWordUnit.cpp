/*
 * Spells whole numbers in Russian and picks the grammatical form of a currency word for report
 * expressions. Constructing TAmountInWord registers four functions whose handlers hold its this
 * pointer, so the object must outlive their use; the static in RegisterAmountInWord sees to that.
 * Each call lands in CallMethod, which checks and converts the arguments and passes them to the
 * static methods. NumberInWord cuts the value into groups of up to three digits, and the helpers
 * spell each group in the gender of the noun that follows it.
 */
#include "AmountInWordUnit.h"

#include "platform/report/ReportError.h"
#include "platform/report/ReportExpression.h"
#include "platform/sys/FormatSettings.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Indexed by the hundreds digit. Words in these tables carry their own trailing space, so the
// pieces are joined without separators, and a zero digit adds nothing.
const char* const Hundreds[] = {"", "сто ", "двести ", "триста ", "четыреста ", "пятьсот ", "шестьсот ", "семьсот ",
                                "восемьсот ", "девятьсот "};
// Entries 0 and 1 are empty because remainders below 20 are taken whole from Units.
const char* const Tens[] = {"", "", "двадцать ", "тридцать ", "сорок ", "пятьдесят ", "шестьдесят ", "семьдесят ",
                            "восемьдесят ", "девяносто "};
const char* const Units[] = {"", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять ",
                             "десять ", "одиннадцать ", "двенадцать ", "тринадцать ", "четырнадцать ", "пятнадцать ",
                             "шестнадцать ", "семнадцать ", "восемнадцать ", "девятнадцать "};

// Takes n from 0 to 19, the bounds of Units. Only one and two change with gender, and two has the
// same form for masculine and neuter.
QString unitWord(int n, int gender)
{
    if (n == 1) return gender == 2 ? QStringLiteral("одна ") : gender == 3 ? QStringLiteral("одно ") : QStringLiteral("один ");
    if (n == 2) return gender == 2 ? QStringLiteral("две ") : QStringLiteral("два ");
    return QString::fromUtf8(Units[n]);
}

// Spells n from 0 to 999; a larger n would run past Hundreds. For 342 in the masculine it joins
// "триста ", "сорок " and "два "; for 115 the remainder 15 is a single word, giving "сто
// пятнадцать ".
QString group(int n, int gender)
{
    QString s = QString::fromUtf8(Hundreds[n / 100]);
    const int r = n % 100;
    if (r >= 20) s += QString::fromUtf8(Tens[r / 10]) + unitWord(r % 10, gender);
    else s += unitWord(r, gender);
    return s;
}

// The text form is empty: the functions answer the empty string.
bool isEmptyArg(const QVariant& v)
{
    return !v.isValid() || v.isNull() || lovir::report::valueToText(v).isEmpty();
}

// A variant as a 32-bit integer: whole numbers as they are, fractions rounded half to even,
// text read as a number; throws when the value is no number or out of range.
int toInt32(const QVariant& v)
{
    double d = 0;
    if (v.metaType().id() == QMetaType::QString) {
        bool ok = false;
        // Text is first tried as a plain integer; only if that fails is it parsed as a fraction
        // under the current format settings.
        const qlonglong i = v.toString().trimmed().toLongLong(&ok);
        if (ok) d = double(i);
        else {
            d = lovir::FormatSettings::current().parseFloat(v.toString(), &ok);
            if (!ok) throw std::invalid_argument("not a number");
        }
    } else {
        d = lovir::report::toNumber(v);
    }
    d = std::nearbyint(d);   // the default rounding mode: half to even
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too;
    // converting it to int would be undefined.
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        throw std::out_of_range("value out of the 32-bit range");
    return int(d);
}

} // namespace

// A negative value gives an empty string. For 21002 in the masculine, the thousands count 21 is
// spelled in the feminine, then 2 is left for the last group: "Двадцать одна тысяча два ". Zero
// comes back without a trailing space, other results with one.
QString TAmountInWord::NumberInWord(int Value, int Gender)
{
    QString result;
    if (Value == 0) result = QStringLiteral("ноль");
    else if (Value < 0) return QString();
    else {
        struct Scale { qint64 divisor; int gender; const char* one; const char* few; const char* many; };
        // Ordered from the largest divisor down, since each step leaves only the remainder for the
        // next. The gender is that of the scale's noun: feminine for thousands, masculine for the
        // others.
        static const Scale scales[] = {
            {1000000000000LL, 1, "триллион ", "триллиона ", "триллионов "},
            {1000000000LL, 1, "миллиард ", "миллиарда ", "миллиардов "},
            {1000000LL, 1, "миллион ", "миллиона ", "миллионов "},
            {1000LL, 2, "тысяча ", "тысячи ", "тысяч "},
        };
        qint64 rest = Value;
        for (const Scale& sc : scales) {
            // An empty group is skipped together with its noun, so 1000005 reads "Один миллион
            // пять ".
            if (rest < sc.divisor) continue;
            const qint64 count = rest / sc.divisor;
            result += group(int(count), sc.gender);
            int r = int(count % 100);
            // Remainders 10 to 19 are kept whole and so take the "many" form: 12 gives "тысяч",
            // while 22 is reduced to 2 and gives "тысячи".
            if (r >= 20) r %= 10;
            result += QString::fromUtf8(r == 1 ? sc.one : (r >= 2 && r <= 4) ? sc.few : sc.many);
            rest -= count * sc.divisor;
        }
        // Less than a thousand is left here. The caller's Gender matters only for this group, and
        // a remainder of 0 adds nothing.
        result += group(int(rest), Gender);
    }
    if (!result.isEmpty()) result[0] = result[0].toUpper();
    return result;
}

QString TAmountInWord::ValutaDeclension(int Value, const QString& Declensions)
{
    // Missing separators are tolerated: a text without semicolons is wholly the first form and the
    // other two are empty. Anything after a third semicolon is dropped.
    const int first = Declensions.indexOf(QLatin1Char(';'));
    const int second = first < 0 ? -1 : Declensions.indexOf(QLatin1Char(';'), first + 1);
    const int third = second < 0 ? -1 : Declensions.indexOf(QLatin1Char(';'), second + 1);
    const QString one = first < 0 ? Declensions : Declensions.left(first);
    const QString few = first < 0 ? QString() : Declensions.mid(first + 1, second < 0 ? -1 : second - first - 1);
    const QString many = second < 0 ? QString() : Declensions.mid(second + 1, third < 0 ? -1 : third - second - 1);
    const int m100 = Value % 100;
    const int m10 = Value % 10;
    // The teens must be tested before the last digit: 111 ends in 1 but takes the third form,
    // "рублей", while 121 passes this test and gets "рубль".
    if (m100 >= 11 && m100 <= 19) return many;
    if (m10 == 1) return one;
    if (m10 < 2 || m10 > 4) return many;
    return few;
}

// The functions are registered in mixed case but compared here in upper case, so the engine has to
// pass the name in capitals. An unknown name yields an invalid QVariant.
QVariant TAmountInWord::CallMethod(const QString& MethodName, const QVariantList& Params)
{
    if (MethodName == QLatin1String("NUMBERINWORD")) {
        if (Params.isEmpty() || isEmptyArg(Params[0])) return QString();
        // A value that can't be converted prints as an empty string here, whereas VALUTADECLENSION
        // below turns the same failure into a ReportError.
        try {
            return NumberInWord(toInt32(Params[0]), 1);
        } catch (...) {
            return QString();
        }
    }
    if (MethodName == QLatin1String("VALUTADECLENSION")) {
        if (Params.isEmpty() || isEmptyArg(Params[0])) return QString();
        int value = 0;
        try {
            value = toInt32(Params[0]);
        } catch (const std::exception&) {
            throw lovir::report::ReportError(QStringLiteral("ValutaDeclension: «%1» не целое число").arg(Params[0].toString()));
        }
        // value(1) gives an invalid variant when the second argument is absent, so the list of
        // forms, and with it the answer, is empty.
        return ValutaDeclension(value, Params.value(1).toString());
    }
    if (MethodName == QLatin1String("ROUBLEDECLENSIONS")) return RoubleDeclensions();
    if (MethodName == QLatin1String("KOPECKDECLENSIONS")) return KopeckDeclensions();
    return QVariant();
}

TAmountInWord::TAmountInWord()
{
    auto call = [this](const QString& name, const QVariantList& args) { return CallMethod(name, args); };
    const QString category = QStringLiteral("Пользовательские");
    auto& f = lovir::report::ReportFunctions::instance();
    f.add({QStringLiteral("NumberInWord"), category, QStringLiteral("function NumberInWord(Value: Integer): string"),
           QStringLiteral("Возвращает число прописью"), call});
    f.add({QStringLiteral("ValutaDeclension"), category,
           QStringLiteral("function ValutaDeclension(Value: Integer; Declensions: string): string;"),
           QStringLiteral("Выбирает скланение валюты"), call});
    f.add({QStringLiteral("RoubleDeclensions"), category, QStringLiteral("function RoubleDeclensions: string;"),
           QStringLiteral("Возвращает перечень склонений рубля"), call});
    f.add({QStringLiteral("KopeckDeclensions"), category, QStringLiteral("function KopeckDeclensions: string;"),
           QStringLiteral("Возвращает перечень склонений копейки"), call});
}

// The static is built on the first call, and its constructor does the registering, so a repeated
// call adds no second set of functions.
void RegisterAmountInWord()
{
    // the module lives as long as the program, as the engine's library modules do
    static TAmountInWord module;
    (void)module;
}
