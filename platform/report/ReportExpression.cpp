/*
 * Turns the text of a template expression into a tree of nodes and computes its value as a
 * QVariant. Expression::parse runs a recursive-descent Parser that reads one token ahead, and
 * evaluateNode later walks the tree, asking ExprContext for fields, variables and aggregates and
 * working out the rest here. Functions beyond the built-in ones come from the shared
 * ReportFunctions registry, which is consulted while parsing, so they must be registered before an
 * expression that calls them is parsed. Whole numbers and Currency are compared exactly, while
 * other mixes of numbers fall back to double. Failures found here are thrown as ReportError, with
 * a column when the syntax is at fault.
 */
#include "ReportExpression.h"

#include "ReportError.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"

#include <QDateTime>
#include <cmath>

namespace lovir::report {

ReportError ReportError::at(const QString& file, int line, int column, const QString& what)
{
    QString place = QStringLiteral("Шаблон отчета «%1»").arg(file.isEmpty() ? QStringLiteral("(встроенный)") : file);
    if (line > 0) place += QStringLiteral(", строка %1").arg(line);
    if (column > 0) place += QStringLiteral(", столбец %1").arg(column);
    return ReportError(place + QStringLiteral(": ") + what);
}

// ---- functions registry ----------------------------------------------------------------------

ReportFunctions& ReportFunctions::instance()
{
    // One registry for the whole program, created on first use, so the parser's check and the
    // evaluator's lookup see the same functions.
    static ReportFunctions r;
    return r;
}

// Registering a name again, in whatever letter case, overwrites the existing entry in place, so
// names stay unique and the last registration wins.
void ReportFunctions::add(const ReportFunction& f)
{
    for (auto& existing : m_functions)
        if (existing.name.compare(f.name, Qt::CaseInsensitive) == 0) {
            existing = f;
            return;
        }
    m_functions.push_back(f);
}

// Returns a pointer to the registry's own entry, not a copy, or nullptr when the name is unknown;
// callers must test it.
const ReportFunction* ReportFunctions::find(const QString& name) const
{
    for (const auto& f : m_functions)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

// ---- values -----------------------------------------------------------------------------------

bool isCurrency(const QVariant& v) { return v.metaType() == QMetaType::fromType<lovir::Currency>(); }

// Bool counts as a number here, so True takes part in arithmetic as 1. Text does not count, even
// when it holds digits; toNumber can still read it.
bool isNumeric(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return isCurrency(v);
    }
}

// ULongLong is numeric but not integral by this test, so such values take the double path in
// comparisons and arithmetic.
static bool isIntegral(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::Short:
    case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong: case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isExactNumber(const QVariant& v) { return isCurrency(v) || isIntegral(v); }

// Whatever is not a Currency goes through toLongLong, which cannot carry a fraction, so arith
// calls this only after isExactNumber has accepted both operands.
lovir::Currency toCurrency(const QVariant& v)
{
    if (isCurrency(v)) return v.value<lovir::Currency>();
    return lovir::Currency::fromInt(v.toLongLong());
}

// An exact number scaled to 1/10000, wide enough for any whole number.
static __int128 scaledValue(const QVariant& v)
{
    if (isCurrency(v)) return v.value<lovir::Currency>().raw();
    // The cast comes before the multiplication so that the product is formed in 128 bits; a large
    // qint64 times the scale would overflow 64. A whole 2 becomes 20000, the same as the raw value
    // of a Currency of 2.
    return static_cast<__int128>(v.toLongLong()) * lovir::Currency::Scale;
}

// Null and blank text count as 0, so empty fields do not stop a calculation. Other text is read by
// the current format settings, and text that is not a number throws.
double toNumber(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return 0.0;
    if (isCurrency(v)) return v.value<lovir::Currency>().toDouble();
    if (isNumeric(v)) return v.toDouble();
    if (v.metaType().id() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty()) return 0.0;
        bool ok = false;
        const double d = FormatSettings::current().parseFloat(t, &ok);
        if (ok) return d;
        throw ReportError(QStringLiteral("значение «%1» не является числом").arg(t));
    }
    // Types left at this point, such as dates, are accepted only if QVariant itself can convert
    // them to double.
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok) throw ReportError(QStringLiteral("значение «%1» не является числом").arg(v.toString()));
    return d;
}

QString valueToText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return QString();
    const FormatSettings& fs = FormatSettings::current();
    if (isCurrency(v)) {
        QString s = v.value<lovir::Currency>().toPlainString(4);
        // The test for a dot keeps the zeros of the whole part: 100.0000 loses its decimals, then
        // the dot, and the loop stops at 100. Likewise 12.5000 ends as 12.5. The local decimal
        // separator goes in only afterwards, because the loop looks for a plain dot.
        while (s.contains(QLatin1Char('.')) && (s.endsWith(QLatin1Char('0')) || s.endsWith(QLatin1Char('.'))))
            s.chop(1);
        return s.replace(QLatin1Char('.'), fs.decimalSeparator);
    }
    switch (v.metaType().id()) {
    case QMetaType::Int: return QString::number(*static_cast<const int*>(v.constData()));
    case QMetaType::LongLong: return QString::number(*static_cast<const qlonglong*>(v.constData()));
    case QMetaType::Double: case QMetaType::Float: {
        const double d = v.toDouble();
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3. Where that
        // form would use an exponent, as for 1e15 or 0.00001, the number is rewritten with four
        // fixed decimals, which turns the latter into 0.0000.
        QString s = QString::number(d, 'g', 15);
        if (s.contains(QLatin1Char('e'))) s = QString::number(d, 'f', 4);
        return s.replace(QLatin1Char('.'), fs.decimalSeparator);
    }
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return fs.formatDate(v.toDate());
    case QMetaType::QTime:
        return fs.formatTime(v.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time at exactly midnight is printed as a date alone, so a genuine 00:00 does not
        // show in the text.
        if (dt.time() == QTime(0, 0)) return fs.formatDate(dt.date());
        return fs.formatDateTime(dt);
    }
    default:
        return v.toString();
    }
}

// Must append exactly what valueToText would return. Int and LongLong are handled here in a stack
// buffer, and other types are passed on to it.
void appendValueText(QString& out, const QVariant& v)
{
    // whole numbers, the usual field of a report, are written without a text of their own
    qint64 n = 0;
    switch (v.metaType().id()) {
    case QMetaType::Int: n = *static_cast<const int*>(v.constData()); break;
    case QMetaType::LongLong: n = *static_cast<const qlonglong*>(v.constData()); break;
    default: out += valueToText(v); return;
    }
    // A typed null reaches this point with n at some stored default, and must add nothing rather
    // than a 0.
    if (v.isNull()) return;
    char16_t text[20];   // 19 digits and a sign
    char16_t* at = text + 20;
    // The sign is removed in unsigned arithmetic because the lowest qint64 has no positive
    // counterpart, and negating it as signed would overflow.
    unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    // Digits are written from the end of the buffer backwards, and the loop runs at least once so
    // that 0 yields a digit. For -305 it stores 5, 0, 3 and then the sign, leaving four characters
    // from at to the end.
    do {
        *--at = char16_t(u'0' + a % 10);
        a /= 10;
    } while (a != 0);
    if (n < 0) *--at = u'-';
    out.append(reinterpret_cast<const QChar*>(at), text + 20 - at);
}

// ---- lexer and parser -------------------------------------------------------------------------

namespace {

// One lexical unit. For quoted kinds the text is the content without its quotes, and a default
// token means the end of the expression.
struct Token {
    enum Type { End, Number, String, QuotedName, Ident, Op } type = End;
    QString text;
    double number = 0;
    bool integral = false;
    int pos = 0;   // 0-based
};

bool isIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
// Digits and the # sign may continue a name but not start one.
bool isIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#'); }

// Each precedence level has its own method, which calls the next tighter one: or, and, not,
// comparison, sum, product, sign, primary. Every parse method starts with m_tok on the first token
// of its construct and leaves it on the first token after it; a new rule has to keep this, or its
// callers will misread what follows.
class Parser {
public:
    // The first token is read here, so a bad character at the very start already throws from the
    // constructor.
    explicit Parser(const QString& text) : m_text(text) { advance(); }

    std::unique_ptr<ExprNode> parseAll()
    {
        auto n = parseOr();
        // Without this check the text "a b" would be accepted as plain a and the rest silently
        // dropped.
        if (m_tok.type != Token::End) fail(m_tok.pos, QStringLiteral("лишний текст «%1»").arg(m_tok.text));
        return n;
    }

private:
    [[noreturn]] void fail(int pos, const QString& what)
    {
        // Token positions count from 0 and reported columns from 1.
        throw ExprSyntaxError(pos + 1, what);
    }

    // Replaces m_tok with the next token. At the end of the text it keeps giving End with the
    // position just past the last character, which is where an "unfinished" message then points.
    void advance()
    {
        const int n = m_text.size();
        while (m_pos < n && m_text[m_pos].isSpace()) ++m_pos;
        m_tok = Token{};
        m_tok.pos = m_pos;
        if (m_pos >= n) return;
        const QChar c = m_text[m_pos];
        if (c.isDigit()) {
            int start = m_pos;
            while (m_pos < n && m_text[m_pos].isDigit()) ++m_pos;
            bool integral = true;
            // A dot belongs to the number only when a digit follows it; otherwise it is left to
            // become an operator token of its own.
            if (m_pos + 1 < n && m_text[m_pos] == QLatin1Char('.') && m_text[m_pos + 1].isDigit()) {
                integral = false;
                ++m_pos;
                while (m_pos < n && m_text[m_pos].isDigit()) ++m_pos;
            }
            m_tok.type = Token::Number;
            m_tok.text = m_text.mid(start, m_pos - start);
            m_tok.number = m_tok.text.toDouble();
            // Up to 17 digits surely fit in qint64. A longer whole number is kept as a double
            // instead.
            m_tok.integral = integral && m_tok.text.size() < 18;
            return;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar q = c;
            int start = m_pos++;
            QString s;
            for (;;) {
                // The error points at the opening quote, since the end of the text would say
                // nothing about which quote is unclosed.
                if (m_pos >= n) fail(start, QStringLiteral("не закрыта кавычка"));
                if (m_text[m_pos] == q) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' gives it's.
                    if (m_pos + 1 < n && m_text[m_pos + 1] == q) { s += q; m_pos += 2; continue; }
                    ++m_pos;
                    break;
                }
                s += m_text[m_pos++];
            }
            // The kind of quote decides the meaning: single quotes make a text value, double
            // quotes a field name.
            m_tok.type = q == QLatin1Char('\'') ? Token::String : Token::QuotedName;
            m_tok.text = s;
            return;
        }
        // Words such as and, div or true also come out as Ident; the parser picks them out later
        // without regard to case. Letters of any alphabet may form a name.
        if (isIdentStart(c)) {
            int start = m_pos;
            while (m_pos < n && isIdentPart(m_text[m_pos])) ++m_pos;
            m_tok.type = Token::Ident;
            m_tok.text = m_text.mid(start, m_pos - start);
            return;
        }
        static const char* twoChar[] = {"<>", "<=", ">=", nullptr};
        // Two-character operators are tried first, or <= would be split into < and =.
        for (int i = 0; twoChar[i]; ++i)
            if (m_text.mid(m_pos, 2) == QLatin1String(twoChar[i])) {
                m_tok.type = Token::Op;
                m_tok.text = QLatin1String(twoChar[i]);
                m_pos += 2;
                return;
            }
        if (QStringLiteral("+-*/(),=<>.").contains(c)) {
            m_tok.type = Token::Op;
            m_tok.text = c;
            ++m_pos;
            return;
        }
        fail(m_pos, QStringLiteral("недопустимый знак «%1»").arg(c));
    }

    bool isOp(const char* op) const { return m_tok.type == Token::Op && m_tok.text == QLatin1String(op); }
    bool isWord(const char* w) const
    {
        return m_tok.type == Token::Ident && m_tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void expectOp(const char* op)
    {
        if (!isOp(op))
            fail(m_tok.pos, m_tok.type == Token::End ? QStringLiteral("ожидается «%1», а выражение кончилось").arg(QLatin1String(op))
                                                     : QStringLiteral("ожидается «%1» вместо «%2»").arg(QLatin1String(op), m_tok.text));
        advance();
    }

    std::unique_ptr<ExprNode> binary(const QString& op, int pos, std::unique_ptr<ExprNode> l, std::unique_ptr<ExprNode> r)
    {
        auto n = std::make_unique<ExprNode>();
        n->kind = ExprNode::Kind::Binary;
        n->name = op;
        // The node carries the operator's column, not that of its left operand.
        n->column = pos + 1;
        n->kids.push_back(std::move(l));
        n->kids.push_back(std::move(r));
        return n;
    }

    std::unique_ptr<ExprNode> parseOr()
    {
        auto l = parseAnd();
        while (isWord("or")) {
            int p = m_tok.pos;
            advance();
            l = binary(QStringLiteral("or"), p, std::move(l), parseAnd());
        }
        return l;
    }
    std::unique_ptr<ExprNode> parseAnd()
    {
        auto l = parseNot();
        while (isWord("and")) {
            int p = m_tok.pos;
            advance();
            l = binary(QStringLiteral("and"), p, std::move(l), parseNot());
        }
        return l;
    }
    // Sits above comparison, so "not a = b" means not (a = b). The recursion allows not to be
    // repeated.
    std::unique_ptr<ExprNode> parseNot()
    {
        if (isWord("not")) {
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Kind::Unary;
            n->name = QStringLiteral("not");
            n->column = m_tok.pos + 1;
            advance();
            n->kids.push_back(parseNot());
            return n;
        }
        return parseCmp();
    }
    std::unique_ptr<ExprNode> parseCmp()
    {
        auto l = parseAdd();
        // Taken at most once, so comparisons do not chain: in "1 < 2 < 3" the second sign is left
        // over and parseAll rejects it at column 7.
        if (isOp("=") || isOp("<>") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
            QString op = m_tok.text;
            int p = m_tok.pos;
            advance();
            l = binary(op, p, std::move(l), parseAdd());
        }
        return l;
    }
    std::unique_ptr<ExprNode> parseAdd()
    {
        auto l = parseMul();
        // The loop folds to the left, so 10 - 4 - 3 becomes (10 - 4) - 3 = 3; recursion on the
        // right operand would give 9. The other operator loops work the same way.
        while (isOp("+") || isOp("-")) {
            QString op = m_tok.text;
            int p = m_tok.pos;
            advance();
            l = binary(op, p, std::move(l), parseMul());
        }
        return l;
    }
    std::unique_ptr<ExprNode> parseMul()
    {
        auto l = parseUnary();
        while (isOp("*") || isOp("/") || isWord("div") || isWord("mod")) {
            // Lower case is needed because arith compares operator names exactly, while the
            // template may say DIV or Mod.
            QString op = m_tok.text.toLower();
            int p = m_tok.pos;
            advance();
            l = binary(op, p, std::move(l), parseUnary());
        }
        return l;
    }
    std::unique_ptr<ExprNode> parseUnary()
    {
        // A sign binds tighter than a product, and since both operands of a product are parsed
        // here, 2 * -3 needs no parentheses.
        if (isOp("-") || isOp("+")) {
            auto n = std::make_unique<ExprNode>();
            n->kind = ExprNode::Kind::Unary;
            n->name = m_tok.text;
            n->column = m_tok.pos + 1;
            advance();
            n->kids.push_back(parseUnary());
            return n;
        }
        return parsePrimary();
    }

    std::unique_ptr<ExprNode> parsePrimary()
    {
        auto n = std::make_unique<ExprNode>();
        n->column = m_tok.pos + 1;
        switch (m_tok.type) {
        // fail never returns, so the cases that end in it do not run on into the next one.
        case Token::End:
            fail(m_tok.pos, QStringLiteral("выражение не закончено"));
        case Token::Number:
            // Whole literals become qint64, which is what lets later arithmetic keep whole results
            // and combine with Currency exactly.
            n->value = m_tok.integral ? QVariant(qint64(m_tok.text.toLongLong())) : QVariant(m_tok.number);
            advance();
            return n;
        case Token::String:
            n->value = m_tok.text;
            advance();
            return n;
        case Token::QuotedName:
            fail(m_tok.pos, QStringLiteral("имя поля в кавычках без набора данных: пишется Набор.\"Поле\""));
        case Token::Op:
            if (isOp("(")) {
                advance();
                auto inner = parseOr();
                expectOp(")");
                // Parentheses leave no node of their own; they only shape the tree, and n is
                // discarded.
                return inner;
            }
            fail(m_tok.pos, QStringLiteral("неожиданный знак «%1»").arg(m_tok.text));
        case Token::Ident:
            break;
        }
        const QString ident = m_tok.text;
        const int identPos = m_tok.pos;
        advance();
        // The dot is tested before the constants below, so a data set named like one of them can
        // still be reached with a dot, while a variable of that name cannot.
        if (isOp(".")) {
            advance();
            if (m_tok.type != Token::QuotedName && m_tok.type != Token::Ident)
                fail(m_tok.pos, QStringLiteral("после «%1.» ожидается имя поля").arg(ident));
            n->kind = ExprNode::Kind::Field;
            n->name = ident;
            n->name2 = m_tok.text;
            advance();
            return n;
        }
        if (ident.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) { n->value = true; return n; }
        if (ident.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) { n->value = false; return n; }
        if (ident.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) { n->value = QVariant(); return n; }
        // A bare name is accepted without checking that it exists; that is left to the context at
        // evaluation. The band argument of an aggregate relies on this, as it is first parsed as a
        // variable.
        if (!isOp("(")) {
            n->kind = ExprNode::Kind::Variable;
            n->name = ident;
            return n;
        }
        advance();
        std::vector<std::unique_ptr<ExprNode>> args;
        QString bandName;
        const QString upper = ident.toUpper();
        const bool aggregate = upper == QLatin1String("SUM") || upper == QLatin1String("COUNT")
                               || upper == QLatin1String("MIN") || upper == QLatin1String("MAX");
        if (!isOp(")")) {
            for (;;) {
                args.push_back(parseOr());
                if (isOp(",")) { advance(); continue; }
                break;
            }
        }
        expectOp(")");
        if (aggregate) {
            // The optional last argument names the data band: a bare name or a string.
            const size_t want = upper == QLatin1String("COUNT") ? 0 : 1;
            // SUM wants one expression, so two arguments mean the last one is the band: SUM(x, B)
            // keeps x and moves B into bandName. COUNT wants none, so its single argument is the
            // band. With no band given, bandName stays empty for the context to interpret.
            if (args.size() == want + 1) {
                ExprNode* last = args.back().get();
                if (last->kind == ExprNode::Kind::Variable) bandName = last->name;
                else if (last->kind == ExprNode::Kind::Literal && last->value.metaType().id() == QMetaType::QString)
                    bandName = last->value.toString();
                else
                    fail(last->column - 1, QStringLiteral("второй аргумент %1 — имя бэнда данных").arg(upper));
                args.pop_back();
            }
            // Runs after the band has been removed, so it catches both missing and surplus
            // arguments.
            if (args.size() != want)
                fail(identPos, QStringLiteral("%1 ожидает %2").arg(upper, want ? QStringLiteral("одно выражение")
                                                                              : QStringLiteral("только имя бэнда")));
            n->kind = ExprNode::Kind::Aggregate;
            n->name = upper;
            n->name2 = bandName;
            n->kids = std::move(args);
            return n;
        }
        // IIF gets its own node kind rather than being a call because a call evaluates all its
        // arguments, while IIF must evaluate only the chosen one.
        if (upper == QLatin1String("IIF")) {
            if (args.size() != 3) fail(identPos, QStringLiteral("IIF ожидает три аргумента"));
            n->kind = ExprNode::Kind::Iif;
            n->kids = std::move(args);
            return n;
        }
        struct Builtin { const char* name; int minArgs; int maxArgs; };
        static const Builtin builtins[] = {
            {"TRUNC", 1, 1}, {"ROUND", 1, 2}, {"ABS", 1, 1}, {"COPY", 2, 3}, {"LENGTH", 1, 1},
            {"TRIM", 1, 1}, {"UPPERCASE", 1, 1}, {"LOWERCASE", 1, 1}, {"FORMATNUMBER", 2, 2},
            {"FORMATMONEY", 1, 1}, {"FORMATDATETIME", 2, 2}, {"DATETOSTR", 1, 1}, {"INTTOSTR", 1, 1},
            {"NOW", 0, 0}, {"DATE", 0, 0}, {"TIME", 0, 0}, {nullptr, 0, 0}};
        // Built-in names are matched before the registry, as are the aggregates and IIF above, so
        // a registered function with such a name is not reached from an expression.
        for (int i = 0; builtins[i].name; ++i)
            if (upper == QLatin1String(builtins[i].name)) {
                // callBuiltin indexes its arguments without checking their number and depends on
                // these limits. A new function needs an entry here as well as a branch there.
                if (int(args.size()) < builtins[i].minArgs || int(args.size()) > builtins[i].maxArgs)
                    fail(identPos, QStringLiteral("неверное число аргументов %1").arg(ident));
                n->kind = ExprNode::Kind::Call;
                n->name = upper;
                n->kids = std::move(args);
                return n;
            }
        // Only the name is checked for a registered function; the number of arguments is not, so
        // the function itself has to deal with whatever it is given.
        if (!ReportFunctions::instance().find(ident)) fail(identPos, QStringLiteral("неизвестная функция «%1»").arg(ident));
        n->kind = ExprNode::Kind::Call;
        n->name = upper;
        n->value = true;   // marks a registered function
        n->kids = std::move(args);
        return n;
    }

    QString m_text;
    int m_pos = 0;
    Token m_tok;
};

} // namespace

// Returns only when the whole text has parsed; a syntax error throws ExprSyntaxError, so the
// caller is never left with half a tree.
Expression Expression::parse(const QString& text)
{
    Expression e;
    e.m_text = text;
    Parser p(text);
    e.m_root = p.parseAll();
    return e;
}

// Visits a node before its children, left to right, and does nothing for an empty expression. The
// nodes are passed as mutable even though the method is const, so a callback can change the tree.
void Expression::visit(const std::function<void(ExprNode&)>& f) const
{
    std::function<void(ExprNode&)> walk = [&](ExprNode& n) {
        f(n);
        for (auto& k : n.kids) walk(*k);
    };
    if (m_root) walk(*m_root);
}

// A band named in an aggregate does not count as a variable, because the parser has already taken
// it out of the children.
bool Expression::usesVariable(const QString& name) const
{
    bool found = false;
    visit([&](ExprNode& n) {
        if (n.kind == ExprNode::Kind::Variable && n.name.compare(name, Qt::CaseInsensitive) == 0) found = true;
    });
    return found;
}

// Names come in order of first appearance. Those differing only in case are listed once, in the
// spelling met first, and fields inside aggregates and calls are included.
QStringList Expression::dataSetNames() const
{
    QStringList out;
    visit([&](ExprNode& n) {
        if (n.kind == ExprNode::Kind::Field && !out.contains(n.name, Qt::CaseInsensitive)) out << n.name;
    });
    return out;
}

// ---- evaluation -------------------------------------------------------------------------------

static bool toBool(const QVariant& v)
{
    // A missing value is false, so a condition on an empty field simply does not hold.
    if (!v.isValid() || v.isNull()) return false;
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s.isEmpty()) return false;
    }
    // Other text has to read as a number: "0" is false and "2" is true, while a word that is
    // neither true nor false throws from toNumber.
    return toNumber(v) != 0.0;
}

// Returns a negative, zero or positive result, and the order of the tests matters: nulls first,
// then exact numbers, doubles, dates, a number against text, and plain text last.
int compareValues(const QVariant& a, const QVariant& b)
{
    const bool an = !a.isValid() || a.isNull(), bn = !b.isValid() || b.isNull();
    // Two nulls are equal, and a null sorts below any other value, including 0 and empty text.
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    // Compared as scaled integers, so a Currency of 2.50 against a whole 2 is 25000 against 20000,
    // with no rounding even for numbers too large for a double to hold exactly.
    if (isExactNumber(a) && isExactNumber(b)) {
        const __int128 x = scaledValue(a), y = scaledValue(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isNumeric(a) && isNumeric(b)) {
        const double x = toNumber(a), y = toNumber(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int ta = a.metaType().id(), tb = b.metaType().id();
    if ((ta == QMetaType::QDate || ta == QMetaType::QDateTime) && (tb == QMetaType::QDate || tb == QMetaType::QDateTime)) {
        // A bare date is taken as the start of its day, so it equals a date-time at midnight and
        // is less than any later time that day.
        const QDateTime x = ta == QMetaType::QDate ? a.toDate().startOfDay() : a.toDateTime();
        const QDateTime y = tb == QMetaType::QDate ? b.toDate().startOfDay() : b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isNumeric(a) != isNumeric(b)) {
        // a number against text: compare as numbers when the text reads as one
        try {
            // So 10 is greater than the text "9", though as text it would sort lower. When a side
            // is not a number, toNumber throws and the comparison goes on as text.
            const double x = toNumber(a), y = toNumber(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        } catch (const ReportError&) {
        }
    }
    return QString::compare(valueToText(a), valueToText(b));
}

static QVariant numberResult(double d, bool integral)
{
    // Doubles hold every whole number up to about 9.007e15 (2 to the 53rd). Beyond this limit the
    // result stays a double rather than claiming to be an exact integer.
    if (integral && std::fabs(d) < 9e15) return QVariant(qint64(d));
    return QVariant(d);
}

// The kinds of operand are tried from the most specific: text joining, date plus days, exact
// money, and finally doubles.
static QVariant arith(const QString& op, const QVariant& a, const QVariant& b)
{
    if (op == QLatin1String("+")) {
        const bool at = a.metaType().id() == QMetaType::QString, bt = b.metaType().id() == QMetaType::QString;
        // One text operand is enough to make + join: "1" + 2 gives "12". A null adds nothing to
        // the text.
        if (at || bt) return valueToText(a) + valueToText(b);
        // Only the form with the date on the left is handled, and a fraction of a day is dropped:
        // adding 1.9 moves it by one day.
        if (a.metaType().id() == QMetaType::QDate && isNumeric(b)) return a.toDate().addDays(qint64(toNumber(b)));
    }
    // Currency stays Currency only beside another exact number; next to a double both sides fall
    // through and the result is a double.
    if ((isCurrency(a) || isCurrency(b)) && isExactNumber(a) && isExactNumber(b)) {
        const lovir::Currency x = toCurrency(a), y = toCurrency(b);
        if (op == QLatin1String("+")) return QVariant::fromValue(x + y);
        if (op == QLatin1String("-")) return QVariant::fromValue(x - y);
        if (op == QLatin1String("*")) return QVariant::fromValue(x * y);
        if (y == lovir::Currency() && op != QLatin1String("*")) throw ReportError(QStringLiteral("деление на ноль"));
        if (op == QLatin1String("/")) return QVariant::fromValue(x / y);
        if (op == QLatin1String("div") || op == QLatin1String("mod")) {
            // div and mod work on the whole parts, cut toward zero, so 7.50 div 2 is 3. A divisor
            // of 0.50 passes the zero test above but has a whole part of 0, hence the second test.
            const qint64 ix = x.raw() / lovir::Currency::Scale, iy = y.raw() / lovir::Currency::Scale;
            if (iy == 0) throw ReportError(QStringLiteral("деление на ноль"));
            return op == QLatin1String("div") ? QVariant(ix / iy) : QVariant(ix % iy);
        }
    }
    const double x = toNumber(a), y = toNumber(b);
    // Judged by the types of the operands, not their values, so the text "5" minus 2 gives the
    // double 3.
    const bool integral = isIntegral(a) && isIntegral(b);
    if (op == QLatin1String("+")) return numberResult(x + y, integral);
    if (op == QLatin1String("-")) return numberResult(x - y, integral);
    if (op == QLatin1String("*")) return numberResult(x * y, integral);
    if (op == QLatin1String("/")) {
        if (y == 0.0) throw ReportError(QStringLiteral("деление на ноль"));
        // Division gives a double even when it comes out even, as in 6 / 2.
        return x / y;
    }
    if (op == QLatin1String("div") || op == QLatin1String("mod")) {
        // Both operands are cut to whole numbers before dividing, so 7.9 div 2 is 3. The remainder
        // takes the sign of the left operand: -7 mod 3 is -1.
        const qint64 ix = qint64(x), iy = qint64(y);
        if (iy == 0) throw ReportError(QStringLiteral("деление на ноль"));
        return op == QLatin1String("div") ? QVariant(ix / iy) : QVariant(ix % iy);
    }
    throw ReportError(QStringLiteral("неизвестная операция %1").arg(op));
}

// Expects the name in upper case and a number of arguments within the parser's table.
static QVariant callBuiltin(const QString& name, const QVariantList& a)
{
    const FormatSettings& fs = FormatSettings::current();
    const bool money = !a.isEmpty() && isCurrency(a[0]);
    if (name == QLatin1String("TRUNC")) {
        // Integer division cuts toward zero, as std::trunc does for doubles: -2.75 has a raw value
        // of -27500 and gives -2.
        if (money) return qint64(a[0].value<lovir::Currency>().raw() / lovir::Currency::Scale);
        return qint64(std::trunc(toNumber(a[0])));
    }
    if (name == QLatin1String("ROUND")) {
        const int digits = a.size() > 1 ? int(toNumber(a[1])) : 0;
        // Money is rounded without passing through double, except for a negative number of digits,
        // which the code below handles: ROUND(1234, -2) scales by 0.01 to 12.34, rounds to 12 and
        // returns 1200 as a double.
        if (money && digits >= 0) {
            const lovir::Currency r = a[0].value<lovir::Currency>().roundedTo(digits);
            return digits == 0 ? QVariant(qint64(r.raw() / lovir::Currency::Scale)) : QVariant::fromValue(r);
        }
        const double m = std::pow(10.0, digits);
        const double r = std::round(toNumber(a[0]) * m) / m;
        // Rounding to no decimals gives a whole-number type, so the result can go on into exact
        // arithmetic.
        return digits == 0 ? QVariant(qint64(r)) : QVariant(r);
    }
    if (name == QLatin1String("ABS")) {
        if (money) {
            const lovir::Currency v = a[0].value<lovir::Currency>();
            return QVariant::fromValue(v < lovir::Currency() ? -v : v);
        }
        if (isIntegral(a[0])) return qint64(std::llabs(a[0].toLongLong()));
        return std::fabs(toNumber(a[0]));
    }
    if (name == QLatin1String("COPY")) {
        const QString s = valueToText(a[0]);
        // Positions count from 1 in the template and from 0 in QString: COPY('Report', 2, 3) gives
        // epo. A start outside the text or a length of zero or less gives empty text, and without
        // a length the rest of the text is taken.
        const int start = int(toNumber(a[1])) - 1;
        const int len = a.size() > 2 ? int(toNumber(a[2])) : s.size();
        if (start < 0 || start >= s.size() || len <= 0) return QString();
        return s.mid(start, len);
    }
    if (name == QLatin1String("LENGTH")) return qint64(valueToText(a[0]).size());
    if (name == QLatin1String("TRIM")) return valueToText(a[0]).trimmed();
    if (name == QLatin1String("UPPERCASE")) return valueToText(a[0]).toUpper();
    if (name == QLatin1String("LOWERCASE")) return valueToText(a[0]).toLower();
    if (name == QLatin1String("FORMATNUMBER")) {
        const int decimals = int(toNumber(a[1]));
        return money ? fs.formatNumber(a[0].value<lovir::Currency>(), decimals) : fs.formatNumber(toNumber(a[0]), decimals);
    }
    if (name == QLatin1String("FORMATMONEY"))
        return money ? fs.formatNumber(a[0].value<lovir::Currency>(), fs.currencyDecimals) : fs.formatNumber(toNumber(a[0]), fs.currencyDecimals);
    if (name == QLatin1String("FORMATDATETIME")) {
        // The pattern is the first argument and the value the second; the pattern follows Qt's
        // date format letters.
        const QVariant& v = a[1];
        const QString pattern = valueToText(a[0]);
        if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(pattern);
        if (v.metaType().id() == QMetaType::QTime) return v.toTime().toString(pattern);
        return v.toDateTime().toString(pattern);
    }
    if (name == QLatin1String("DATETOSTR")) {
        const QVariant& v = a[0];
        return fs.formatDate(v.metaType().id() == QMetaType::QDate ? v.toDate() : v.toDateTime().date());
    }
    if (name == QLatin1String("INTTOSTR"))
        return QString::number(money ? a[0].value<lovir::Currency>().raw() / lovir::Currency::Scale : qint64(toNumber(a[0])));
    if (name == QLatin1String("NOW")) return Clock::now();
    if (name == QLatin1String("DATE")) return Clock::today();
    if (name == QLatin1String("TIME")) return Clock::now().time();
    throw ReportError(QStringLiteral("неизвестная функция %1").arg(name));
}

QVariant evaluateNode(ExprNode& n, ExprContext& ctx)
{
    switch (n.kind) {
    case ExprNode::Kind::Literal:
        return n.value;
    case ExprNode::Kind::Field:
        return ctx.field(n);
    case ExprNode::Kind::Variable:
        return ctx.variable(n);
    case ExprNode::Kind::Aggregate:
        return ctx.aggregate(n);
    case ExprNode::Kind::Iif:
        // Only the chosen branch is evaluated, so IIF(b = 0, 0, a / b) does not divide when b is
        // 0.
        return toBool(evaluateNode(*n.kids[0], ctx)) ? evaluateNode(*n.kids[1], ctx) : evaluateNode(*n.kids[2], ctx);
    case ExprNode::Kind::Unary: {
        const QVariant v = evaluateNode(*n.kids[0], ctx);
        if (n.name == QLatin1String("not")) return !toBool(v);
        if (n.name == QLatin1String("+")) return v;
        if (isCurrency(v)) return QVariant::fromValue(-v.value<lovir::Currency>());
        return numberResult(-toNumber(v), isIntegral(v));
    }
    case ExprNode::Kind::Binary: {
        // The right side is skipped once the left decides the result, so "b <> 0 and a / b > 1"
        // does not fail on a zero b. This has to stay ahead of the evaluation of both operands
        // below.
        if (n.name == QLatin1String("and")) return toBool(evaluateNode(*n.kids[0], ctx)) && toBool(evaluateNode(*n.kids[1], ctx));
        if (n.name == QLatin1String("or")) return toBool(evaluateNode(*n.kids[0], ctx)) || toBool(evaluateNode(*n.kids[1], ctx));
        const QVariant a = evaluateNode(*n.kids[0], ctx);
        const QVariant b = evaluateNode(*n.kids[1], ctx);
        const QString& op = n.name;
        if (op == QLatin1String("=")) return compareValues(a, b) == 0;
        if (op == QLatin1String("<>")) return compareValues(a, b) != 0;
        if (op == QLatin1String("<")) return compareValues(a, b) < 0;
        if (op == QLatin1String(">")) return compareValues(a, b) > 0;
        if (op == QLatin1String("<=")) return compareValues(a, b) <= 0;
        if (op == QLatin1String(">=")) return compareValues(a, b) >= 0;
        return arith(op, a, b);
    }
    case ExprNode::Kind::Call: {
        QVariantList args;
        args.reserve(int(n.kids.size()));
        for (auto& k : n.kids) args << evaluateNode(*k, ctx);
        // For a call, value is not a result but the parser's mark for a registered function. The
        // function is looked up again on each evaluation, so one re-registered after parsing is
        // the one called, and it receives its name in upper case.
        if (n.value.toBool()) {
            const ReportFunction* f = ReportFunctions::instance().find(n.name);
            if (!f) throw ReportError(QStringLiteral("неизвестная функция %1").arg(n.name));
            return f->call(n.name, args);
        }
        return callBuiltin(n.name, args);
    }
    }
    return QVariant();
}

QVariant Expression::evaluate(ExprContext& ctx) const
{
    // An expression that was never parsed evaluates to null instead of throwing.
    if (!m_root) return QVariant();
    return evaluateNode(*m_root, ctx);
}

} // namespace lovir::report
