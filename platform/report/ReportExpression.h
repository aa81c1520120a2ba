#pragma once
// Expressions of report templates: the part of a text written in square brackets.
//
// Parsed once when the template is loaded, evaluated for every printed band. The parser knows
// data-set fields (DataSet."Field"), variables (Name), literals, arithmetic, comparisons,
// and/or/not, built-in and registered functions and the aggregates SUM, COUNT, MIN, MAX.
#include "platform/sys/Currency.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

namespace lovir::report {

class ReportDataSet;

struct ExprNode {
    enum class Kind { Literal, Field, Variable, Unary, Binary, Call, Aggregate, Iif };
    Kind kind = Kind::Literal;
    QVariant value;          // literal
    QString name;            // variable, function, data set, operator, aggregate kind
    QString name2;           // field name, aggregate band name
    std::vector<std::unique_ptr<ExprNode>> kids;
    int column = 0;          // position inside the expression text, 1-based
    // Field look-up cache, filled on first evaluation.
    const void* cacheOwner = nullptr;
    int cacheIndex = -1;
    int aggregateId = -1;    // index of the aggregate's accumulator
};

// What an expression needs from the report being prepared.
class ExprContext {
public:
    virtual ~ExprContext() = default;
    virtual QVariant field(ExprNode& node) = 0;
    virtual QVariant variable(const ExprNode& node) = 0;
    virtual QVariant aggregate(const ExprNode& node) = 0;
};

// A function callable from templates: arguments arrive evaluated.
struct ReportFunction {
    QString name;         // as written in templates
    QString category;
    QString declaration;
    QString description;
    std::function<QVariant(const QString& upperName, const QVariantList& args)> call;
};

// The functions that templates may call beyond the built-in ones. Modules add theirs once at
// start-up; names are matched case-insensitively.
class ReportFunctions {
public:
    static ReportFunctions& instance();
    void add(const ReportFunction& f);
    const ReportFunction* find(const QString& name) const;
    const std::vector<ReportFunction>& all() const { return m_functions; }

private:
    std::vector<ReportFunction> m_functions;
};

class Expression {
public:
    // Throws ReportError with the column inside text on a syntax error, an unknown function or
    // a wrong number of arguments.
    static Expression parse(const QString& text);

    QVariant evaluate(ExprContext& ctx) const;
    const QString& text() const { return m_text; }
    ExprNode* root() const { return m_root.get(); }
    bool isEmpty() const { return !m_root; }

    // Every node of the tree, depth first (used to bind fields and aggregates).
    void visit(const std::function<void(ExprNode&)>& f) const;
    bool usesVariable(const QString& name) const;
    QStringList dataSetNames() const;   // data sets the expression reads fields of

    Expression() = default;
    Expression(Expression&&) noexcept = default;
    Expression& operator=(Expression&&) noexcept = default;

private:
    QString m_text;
    std::unique_ptr<ExprNode> m_root;
};

// Evaluation of one node; exposed so aggregates can evaluate their argument.
QVariant evaluateNode(ExprNode& node, ExprContext& ctx);

// Value helpers shared by the engine.
//
// Money stays exact: Currency with Currency or a whole number gives Currency (products and
// quotients rounded to 1/10000, halves away from zero); only a double makes the result a double.
bool isNumeric(const QVariant& v);
bool isCurrency(const QVariant& v);
bool isExactNumber(const QVariant& v);       // Currency or a whole number
lovir::Currency toCurrency(const QVariant& v);   // of an exact number
double toNumber(const QVariant& v);          // throws ReportError on text that is no number
QString valueToText(const QVariant& v);      // default text form with the regional settings
void appendValueText(QString& out, const QVariant& v);   // the same, onto out
// Orders two values as comparisons in templates do (null first, exact numbers exactly).
int compareValues(const QVariant& a, const QVariant& b);

} // namespace lovir::report
