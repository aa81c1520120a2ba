#pragma once
// A report template: the parsed form of a *.fr3 file (our own XML, see README.md).
#include "PreparedReport.h"
#include "ReportExpression.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace lovir::report {

// A piece of an object's text: plain text, or an expression written in square brackets.
struct TextSegment {
    QString text;
    std::shared_ptr<Expression> expr;   // empty for plain text
};

struct TextObject {
    QString name;
    QRectF rect;                 // mm, relative to its band
    QString source;              // as written
    std::vector<TextSegment> segments;
    ObjectStyle style;
    QString format;              // display format of bracket values (README)
    bool hideZeros = false;
    int line = 0;
};

// A name with the expression that gives its value: a data set's parameter or a variable.
struct NamedExpression {
    QString name;
    std::shared_ptr<Expression> value;
    int line = 0;
};
using ParamDef = NamedExpression;
using VariableDef = NamedExpression;

// Objects repeated once per row of a data set, side by side: a column per row (a column per
// storage, a pair per fuel). Tail objects follow the last column.
struct ColumnsDef {
    QString dataSet;
    double left = 0, width = 0;     // mm: the first column's left edge in the band, a column's width
    std::vector<TextObject> objects;   // one column, relative to its own left edge
    std::vector<TextObject> tail;      // relative to the right edge of the last column
    std::vector<ParamDef> params;
    int line = 0;
};

struct Band {
    bool present = false;
    QString name;
    double height = 0;
    bool onFirstPage = true;     // page header and footer
    bool repeatOnNewPage = false;   // data header: printed again at the top of each new page
    std::vector<TextObject> objects;
    std::vector<ColumnsDef> columns;
    int line = 0;
};

struct GroupDef {
    std::shared_ptr<Expression> condition;
    Band header, footer;
    int line = 0;
};

struct DataBand {
    QString name;
    QString dataSet;
    Band row;                    // printed for each row
    Band header, footer;         // before the first and after the last row
    std::vector<GroupDef> groups;   // outermost first
    std::vector<DataBand> details;
    std::vector<ParamDef> params;
    bool printIfEmpty = false;   // header and footer even when there are no rows
    int line = 0;
};

struct PageDef {
    QSizeF size{210, 297};
    double left = 10, top = 10, right = 10, bottom = 10;
    Band reportTitle, pageHeader, pageFooter, summary;
    std::vector<DataBand> data;
    int line = 0;
};

struct QueryDef {
    QString name;
    QString sql;
    std::vector<ParamDef> params;
    int line = 0;
};

class ReportTemplate {
public:
    QString fileName;            // for messages; empty for a template held in the program
    QString reportName;
    QStringList description;
    QImage picture;
    std::vector<QueryDef> queries;
    std::vector<VariableDef> variables;
    std::vector<PageDef> pages;

    // Both throw ReportError naming the file, the line and the column of the fault.
    static ReportTemplate fromFile(const QString& path);
    static ReportTemplate fromText(const QByteArray& xml, const QString& fileName = QString());

    // Walks every expression with the line of the element it came from.
    void forEachExpression(const std::function<void(Expression&, int line)>& f) const;
};

// Why a template's query would do more than read: it is no SELECT, or it draws from a
// generator (GEN_ID with a step other than 0, NEXT VALUE FOR) or runs a block or procedure,
// which a read-only transaction does not stop. Empty for a query that only reads.
QString WritingQueryReason(const QString& sql);

} // namespace lovir::report
