#pragma once
// Report: a template, the data it reads, and the prepared report it builds.
//
//   Report r;
//   r.addDataSet("Session_datSet", &sessionRows);
//   r.setVariableProvider([&](const QString& name, QVariant& v) { ... return true; });
//   r.loadFromFile(path);
//   r.prepare();                     // or prepareModules(files) for a list of modules
//   show(r.prepared());
//
// Preparing lays out every page and writes the prepared report; Page and TotalPages are right
// on every page. Preparing again with append set keeps the pages prepared so far, so the modules
// of one report follow each other.
#include "PreparedReport.h"
#include "ReportDataSet.h"
#include "ReportTemplate.h"

#include <QHash>
#include <QSizeF>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class DataSet;

namespace lovir::report {

class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // A program data set under its report name; the caller keeps it alive while preparing.
    void addDataSet(const QString& name, ReportDataSet* dataSet);
    void addDataSet(const QString& name, std::shared_ptr<ReportDataSet> dataSet);
    // A data set of the program's database layer, read as it stands (see ProgramReportDataSet).
    void addDataSet(const QString& name, DataSet* dataSet);
    void removeDataSets();

    // Values of variables the template asks for. The provider is asked first by name as written
    // (answer true when it knows the name); fixed values come next.
    using VariableProvider = std::function<bool(const QString& name, QVariant& value)>;
    void setVariableProvider(VariableProvider provider) { m_provider = std::move(provider); }
    void setVariable(const QString& name, const QVariant& value);
    void clearVariables() { m_fixed.clear(); }

    // Runs the queries a template carries, on the program's connection (see DbReportDataSet.h).
    using QueryFactory = std::function<std::shared_ptr<ReportDataSet>(const QString& sql)>;
    void setQueryFactory(QueryFactory factory) { m_queryFactory = std::move(factory); }

    // Templates. Both throw ReportError naming the file and the place.
    void loadFromFile(const QString& path);
    void loadFromText(const QByteArray& xml, const QString& name = QString());
    void setTemplate(ReportTemplate t);
    const ReportTemplate& reportTemplate() const;
    bool hasTemplate() const { return bool(m_template); }

    // Prepares the loaded template; append keeps the pages prepared so far. Throws ReportError
    // (the prepared report then holds no half-built pages of this template).
    void prepare(bool append = false);
    // Prepares each module file in order into one prepared report; a file that does not exist
    // is left out. A template with a fault stops preparing with its error.
    void prepareModules(const QStringList& files);

    PreparedReport& prepared() { return m_prepared; }
    const PreparedReport& prepared() const { return m_prepared; }

private:
    class Preparer;
    // Prepares the loaded template after the pages so far; the size of a page it left out as
    // blank, if any.
    std::optional<QSizeF> prepareTemplate();
    void keepOnePage(const std::optional<QSizeF>& blank);
    QHash<QString, std::shared_ptr<ReportDataSet>> m_dataSets;   // key: upper-case name
    QHash<QString, QVariant> m_fixed;                             // key: upper-case name
    VariableProvider m_provider;
    QueryFactory m_queryFactory;
    std::unique_ptr<ReportTemplate> m_template;
    PreparedReport m_prepared;
};

} // namespace lovir::report
