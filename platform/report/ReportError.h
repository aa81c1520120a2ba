#pragma once
// ReportError: every failure of the report layer. The text names the template file and the place
// (line and column) whenever the failure comes from a template, so staff can find and mend it.
#include <QString>
#include <stdexcept>

namespace lovir::report {

class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const { return m_text; }

    // "Шаблон отчета «file», строка L, столбец C: what" (column left out when unknown).
    static ReportError at(const QString& file, int line, int column, const QString& what);

private:
    QString m_text;
};

// A syntax error inside one expression: the column is counted within the expression's text.
class ExprSyntaxError : public ReportError {
public:
    ExprSyntaxError(int column, const QString& what) : ReportError(what), m_column(column), m_what(what) {}
    int column() const { return m_column; }
    const QString& what_() const { return m_what; }

private:
    int m_column;
    QString m_what;
};

} // namespace lovir::report
