/*
 * Lays a report template out over its data sets and adds the resulting pages to m_prepared.
 * prepare() and prepareModules() go through prepareTemplate(), which makes a Preparer for one
 * template. It first binds data sets and aggregates to the template's nodes, then opens the data
 * and walks the template's pages: runData() steps through rows, printBand() breaks pages, place()
 * and emitObject() write the objects. Expressions call back into field(), variable() and
 * aggregate(), so what they give depends on the row, line, column and page reached at that moment.
 * The order of printing, accumulating and resetting therefore decides what a sum shows.
 */
#include "Report.h"

#include "DbReportDataSet.h"
#include "ReportError.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"

#include <QFileInfo>
#include <QSet>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace lovir::report {

namespace {
// Stands for the page count until the last page is known; replaced in the finished pages.
const QString TotalPagesMark = QStringLiteral("\uE000TP\uE000");

// A sum is kept exact while its values are Currency or whole numbers (scaled to 1/10000);
// the first double turns it into a double sum.
struct Accumulator {
    enum class Op { Count, Sum, Min, Max };
    Op op = Op::Max;   // from the aggregate's name, decided once when it is bound
    ExprNode* arg = nullptr;
    // Kept beside the exact sum from the first value on, so when a double arrives it already holds
    // the earlier values.
    double sum = 0;
    // Wider than 64 bits, so a running sum may leave the Currency range and come back; only
    // total() checks the result.
    __int128 exact = 0;
    bool anyCurrency = false;
    bool anyInexact = false;
    qint64 count = 0;
    QVariant min, max;

    void reset()
    {
        sum = 0;
        exact = 0;
        anyCurrency = anyInexact = false;
        count = 0;
        min = max = QVariant();
    }

    // Example: Currency 12.50 and the whole number 3 give exact 125000 + 30000 = 155000, which
    // total() returns as Currency 15.50; a further double 0.25 makes it return the double 15.75.
    void add(const QVariant& v)
    {
        if (isCurrency(v)) {   // the usual value of a sum, taken out of the variant once
            const lovir::Currency c = *static_cast<const lovir::Currency*>(v.constData());
            sum += c.toDouble();
            anyCurrency = true;
            exact += c.raw();
            return;
        }
        sum += toNumber(v);
        if (!isExactNumber(v)) {
            // From here on exact lacks this value; total() looks at anyInexact first, so the
            // incomplete figure is not used.
            anyInexact = true;
            return;
        }
        exact += static_cast<__int128>(v.toLongLong()) * lovir::Currency::Scale;
    }

    QVariant total() const
    {
        if (anyInexact) return sum;
        // The range is checked on the scaled value even when the result is a whole number, so such
        // a sum too is refused beyond about 922 000 000 000 000.
        if (exact > std::numeric_limits<qint64>::max() || exact < std::numeric_limits<qint64>::min())
            throw std::overflow_error("Currency overflow");
        if (anyCurrency) return QVariant::fromValue(lovir::Currency::fromRaw(qint64(exact)));
        // Without Currency the addends were whole multiples of the scale, so the division leaves
        // no remainder; without values the result is 0.
        return qint64(exact / lovir::Currency::Scale);
    }
};

// One data set as the preparing sees it; a pinned row stands in for the current one while the
// footers of a finished group are printed (the data set has already moved on).
struct Cursor {
    QString name;
    std::shared_ptr<ReportDataSet> ds;
    // One row's values in field index order, as runData() copies them; field() reads them by its
    // cached index.
    QVector<QVariant> pinned;
    bool usePinned = false;
};

} // namespace

Report::Report() = default;
Report::~Report() = default;

// Names are kept in upper case so that lookups ignore case; adding a name again replaces the
// earlier data set.
void Report::addDataSet(const QString& name, ReportDataSet* dataSet)
{
    // The deleter does nothing: the data set stays the caller's and has to outlive the preparings
    // that use it.
    m_dataSets.insert(name.toUpper(), std::shared_ptr<ReportDataSet>(dataSet, [](ReportDataSet*) {}));
}

void Report::addDataSet(const QString& name, std::shared_ptr<ReportDataSet> dataSet)
{
    m_dataSets.insert(name.toUpper(), std::move(dataSet));
}

void Report::addDataSet(const QString& name, DataSet* dataSet)
{
    m_dataSets.insert(name.toUpper(), std::make_shared<ProgramReportDataSet>(dataSet));
}

void Report::removeDataSets() { m_dataSets.clear(); }

// Looked up before the template's own variables, so a value set here overrides one of the same
// name.
void Report::setVariable(const QString& name, const QVariant& value) { m_fixed.insert(name.toUpper(), value); }

// The new template is complete before setTemplate() replaces the old one, so a failure to read it
// leaves the old one in place.
void Report::loadFromFile(const QString& path) { setTemplate(ReportTemplate::fromFile(path)); }

void Report::loadFromText(const QByteArray& xml, const QString& name) { setTemplate(ReportTemplate::fromText(xml, name)); }

// Destroys the previous template, so a reference obtained from reportTemplate() earlier must not
// be used any more.
void Report::setTemplate(ReportTemplate t) { m_template = std::make_unique<ReportTemplate>(std::move(t)); }

const ReportTemplate& Report::reportTemplate() const
{
    if (!m_template) throw ReportError(QStringLiteral("шаблон отчета не загружен"));
    return *m_template;
}

// ---- preparing --------------------------------------------------------------------------------

class Report::Preparer : public ExprContext {
public:
    Preparer(Report& report, const ReportTemplate& t) : m_report(report), m_t(t), m_out(report.m_prepared) {}

    // Adds the template's pages behind those already in the report, or throws after cutting pages
    // and styles back to their earlier number. Page numbers count from 1 for this template, so the
    // total is its own even when appending.
    void run()
    {
        bindCursors();
        bindAggregates();
        // Decided before any layout, since variable() answers TotalPages with a number in two
        // passes and with a mark in one.
        m_twoPass = needsRealPageCount();
        const size_t firstPage = m_out.pages.size();
        const size_t firstStyle = m_out.styles.size();
        try {
            for (auto& [key, c] : m_cursors) c.ds->open();
            if (m_twoPass) {
                // The page count is used in arithmetic: count the pages first, then lay out again.
                layOutAll();
                // During the first pass TotalPages reads as 0; the number found here is what the
                // second pass reads.
                m_totalPages = m_pageNo;
                // Only the pages go. The styles stay because ObjectInfo already holds indexes into
                // their table.
                m_out.pages.resize(firstPage);
                m_marks.clear();
            }
            layOutAll();
            for (auto& [key, c] : m_cursors) c.ds->close();
        } catch (...) {
            m_out.pages.resize(firstPage);
            m_out.styles.resize(firstStyle);
            // Data sets that open() did not reach are closed too, and a failure to close is
            // swallowed so that the first error is the one reported.
            for (auto& [key, c] : m_cursors) {
                try { c.ds->close(); } catch (...) {}
            }
            throw;
        }
        // m_pageNo no longer counts the sheets left out as blank, so the marks can be filled in
        // only now.
        const QString total = QString::number(m_pageNo);
        for (const auto& [page, obj] : m_marks) m_out.pages[page].objects[obj].text.replace(TotalPagesMark, total);
    }

    // ExprContext
    QVariant field(ExprNode& n) override
    {
        // The first reading stores the cursor and field index in the node, and later readings skip
        // both name lookups. The pointer stays good because std::map does not move its entries.
        Cursor* c = static_cast<Cursor*>(const_cast<void*>(n.cacheOwner));
        if (!c) {
            auto it = m_cursors.find(n.name.toUpper());
            if (it == m_cursors.end()) throw ReportError(QStringLiteral("нет набора данных «%1»").arg(n.name));
            c = &it->second;
            const int fi = c->ds->fieldIndex(n.name2);
            if (fi < 0) throw ReportError(QStringLiteral("в наборе данных «%1» нет поля «%2»").arg(n.name, n.name2));
            n.cacheOwner = c;
            n.cacheIndex = fi;
        }
        // While group footers print, the last row of the finished group answers; an index beyond
        // it gives an invalid value instead of failing.
        if (c->usePinned) return c->pinned.value(n.cacheIndex);
        // On an empty set or past the last row, as in a data band's footer, a field is null.
        if (c->ds->eof()) return QVariant();
        return c->ds->value(n.cacheIndex);
    }

    // The first match wins: page, total and line names, then the provider, setVariable() values,
    // the template's variables, report functions, and last DATE, TIME and NOW. A provider can thus
    // override a template variable but not PAGE.
    QVariant variable(const ExprNode& n) override
    {
        // the page, line and fixed names are asked for on every row: each is read once
        auto known = m_varOf.find(&n);
        if (known == m_varOf.end()) {
            VarName name{n.name.toUpper(), VarKind::Other};
            const QString& u = name.upper;
            if (u == QLatin1String("PAGE") || u == QLatin1String("PAGE#")) name.kind = VarKind::Page;
            else if (u == QLatin1String("TOTALPAGES") || u == QLatin1String("TOTALPAGES#")) name.kind = VarKind::TotalPages;
            else if (u == QLatin1String("LINE") || u == QLatin1String("LINE#")) name.kind = VarKind::Line;
            known = m_varOf.emplace(&n, std::move(name)).first;
        }
        const QString& upper = known->second.upper;
        switch (known->second.kind) {
        case VarKind::Page:
            return qint64(m_pageNo);
        case VarKind::TotalPages:
            if (m_twoPass) return qint64(m_totalPages);
            // Tells emitObject() that the text being made holds the mark, so run() visits just
            // those objects at the end.
            m_markUsed = true;
            return TotalPagesMark;
        case VarKind::Line:
            return qint64(m_line);
        case VarKind::Other:
            break;
        }
        QVariant v;
        if (m_report.m_provider && m_report.m_provider(n.name, v)) return v;
        auto fixed = m_report.m_fixed.constFind(upper);
        if (fixed != m_report.m_fixed.constEnd()) return *fixed;
        for (const auto& def : m_t.variables)
            if (def.name.compare(n.name, Qt::CaseInsensitive) == 0) {
                // Example: with A defined as B + 1 and B as A * 2, reading A lists A and then B,
                // and the second A stops here instead of recursing without end.
                if (m_evaluating.contains(upper)) throw ReportError(QStringLiteral("переменная «%1» ссылается сама на себя").arg(n.name));
                m_evaluating << upper;
                try {
                    v = def.value->evaluate(*this);
                } catch (...) {
                    m_evaluating.removeAll(upper);
                    throw;
                }
                m_evaluating.removeAll(upper);
                return v;
            }
        if (const ReportFunction* f = ReportFunctions::instance().find(n.name)) return f->call(upper, {});
        if (upper == QLatin1String("DATE")) return Clock::today();
        if (upper == QLatin1String("TIME")) return Clock::now().time();
        if (upper == QLatin1String("NOW")) return Clock::now();
        throw ReportError(QStringLiteral("неизвестная переменная «%1»").arg(n.name));
    }

    QVariant aggregate(const ExprNode& n) override
    {
        // a template without per-column sums never looks them up
        auto perColumn = m_columnAcc.empty() ? m_columnAcc.end() : m_columnAcc.find(n.aggregateId);
        if (perColumn != m_columnAcc.end()) {
            // a column's own share; a column that saw no rows shows an empty sum
            Accumulator empty = m_acc.at(size_t(n.aggregateId));
            // The copy is made for its operation: once emptied, a count or sum shows 0 and a
            // minimum or maximum shows nothing.
            empty.reset();
            const auto& list = perColumn->second;
            const Accumulator& a = m_column >= 0 && size_t(m_column) < list.size() ? list[size_t(m_column)] : empty;
            return totalOf(a);
        }
        return totalOf(m_acc.at(size_t(n.aggregateId)));
    }

    static QVariant totalOf(const Accumulator& a)
    {
        if (a.op == Accumulator::Op::Count) return a.count;
        if (a.op == Accumulator::Op::Sum) return a.total();
        return a.op == Accumulator::Op::Min ? a.min : a.max;
    }

private:
    // -- binding --

    void bindCursors()
    {
        // template queries first, so a program data set of the same name wins
        for (const auto& q : m_t.queries) {
            if (!m_report.m_queryFactory)
                throw ReportError::at(m_t.fileName, q.line, 0, QStringLiteral("запрос «%1»: отчету не дано соединение с базой").arg(q.name));
            Cursor c;
            c.name = q.name;
            // The query is created even when a program data set of the same name replaces it
            // below.
            c.ds = m_report.m_queryFactory(q.sql);
            m_cursors[q.name.toUpper()] = std::move(c);
        }
        for (auto it = m_report.m_dataSets.cbegin(); it != m_report.m_dataSets.cend(); ++it) {
            Cursor c;
            c.name = it.key();
            c.ds = it.value();
            m_cursors[it.key()] = std::move(c);
        }
        // a field cache from an earlier preparing points at cursors that are gone
        m_t.forEachExpression([](Expression& e, int) {
            // The nodes belong to the template and are written to while preparing, so one template
            // can serve only one Preparer at a time.
            e.visit([](ExprNode& n) {
                n.cacheOwner = nullptr;
                n.cacheIndex = -1;
            });
        });
    }

    // Parents come before their details, so the first entry is the outermost band, which
    // findTarget() falls back on.
    static void collectData(const DataBand& d, std::vector<const DataBand*>& out)
    {
        out.push_back(&d);
        for (const auto& c : d.details) collectData(c, out);
    }

    // Chooses the band whose rows feed an aggregate: the band it names, searched on all pages of
    // the template; else the first candidate whose data set the argument reads; else the first
    // candidate. COUNT without an argument reads no data set and so counts the rows of the
    // outermost candidate.
    const DataBand* findTarget(const Expression& e, ExprNode& agg, const std::vector<const DataBand*>& candidates, int line)
    {
        if (!agg.name2.isEmpty()) {
            for (const auto& p : m_t.pages) {
                std::vector<const DataBand*> all;
                for (const auto& d : p.data) collectData(d, all);
                for (const DataBand* d : all)
                    if (d->name.compare(agg.name2, Qt::CaseInsensitive) == 0) return d;
            }
            throw ReportError::at(m_t.fileName, line, 0,
                                  QStringLiteral("в выражении «%1»: нет бэнда данных «%2»").arg(e.text(), agg.name2));
        }
        const QStringList sets = readSets(agg);
        for (const DataBand* d : candidates)
            if (sets.contains(d->dataSet, Qt::CaseInsensitive)) return d;
        if (candidates.empty())
            throw ReportError::at(m_t.fileName, line, 0,
                                  QStringLiteral("в выражении «%1»: на странице нет бэнда данных для %2").arg(e.text(), agg.name));
        return candidates.front();
    }

    // The data sets an aggregate's argument reads.
    static QStringList readSets(ExprNode& agg)
    {
        QStringList sets;
        std::function<void(ExprNode&)> walk = [&](ExprNode& n) {
            if (n.kind == ExprNode::Kind::Field && !sets.contains(n.name, Qt::CaseInsensitive)) sets << n.name;
            for (auto& k : n.kids) walk(*k);
        };
        for (auto& k : agg.kids) walk(*k);
        return sets;
    }

    // The data set of a columns element that feeds an aggregate: one its argument reads that is
    // repeated in columns and runs no data band. Empty when the aggregate counts band rows.
    QString columnFeed(ExprNode& agg) const
    {
        // An aggregate that names its band follows that band's rows even if its argument reads a
        // columns data set.
        if (!agg.name2.isEmpty()) return QString();
        for (const QString& set : readSets(agg)) {
            const QString upper = set.toUpper();
            // A data set that also runs a data band anywhere in the template does not qualify; its
            // aggregates follow the band's rows.
            if (m_columnSets.contains(upper) && !m_bandSets.contains(upper)) return upper;
        }
        return QString();
    }

    // Where the aggregate's object stands: in the band itself, in a column repeated per row, or in
    // the tail after the columns.
    enum class AggPlace { Band, Column, Tail };

    void bindObjects(const Band& b, const std::vector<TextObject>& objects, const std::vector<const DataBand*>& candidates,
                     AggPlace place, const ColumnsDef* columns)
    {
        for (const auto& o : objects)
            for (const auto& s : o.segments) {
                if (!s.expr) continue;
                s.expr->visit([&](ExprNode& n) {
                    if (n.kind != ExprNode::Kind::Aggregate) return;
                    // An accumulator belongs to one aggregate node, so the same SUM in a group
                    // footer and in the data footer runs and is reset separately.
                    Accumulator a;
                    a.op = n.name == QLatin1String("COUNT") ? Accumulator::Op::Count
                           : n.name == QLatin1String("SUM") ? Accumulator::Op::Sum
                           : n.name == QLatin1String("MIN") ? Accumulator::Op::Min
                                                             : Accumulator::Op::Max;
                    // Points into the template's expression tree; except for COUNT,
                    // accumulateInto() evaluates it against the row current at that time.
                    a.arg = n.kids.empty() ? nullptr : n.kids.front().get();
                    n.aggregateId = int(m_acc.size());
                    m_acc.push_back(a);
                    // The aggregate starts over once the band showing it has been placed: a group
                    // footer's sum covers one group, a page footer's sum the rows since the
                    // previous footer.
                    m_resetAfter[&b].push_back(n.aggregateId);
                    const QString feed = columnFeed(n);
                    if (feed.isEmpty()) {
                        m_accumulateOn[findTarget(*s.expr, n, candidates, o.line)].push_back(n.aggregateId);
                        return;
                    }
                    if (place == AggPlace::Column) {
                        // Creating the entry is what marks the aggregate as per column for
                        // aggregate(); its list grows in placeColumns().
                        m_columnAcc[n.aggregateId];
                        m_columnFedBy[feed].push_back(n.aggregateId);
                        return;
                    }
                    // These add up across placements, so a footer can sum the columns of the rows
                    // printed before it.
                    m_fedBy[feed].push_back(n.aggregateId);
                    // a tail over its own columns sums the columns of one placement
                    if (place == AggPlace::Tail && columns && columns->dataSet.toUpper() == feed)
                        m_resetAtColumns[columns].push_back(n.aggregateId);
                });
            }
    }

    void bindBandAggregates(const Band& b, const std::vector<const DataBand*>& candidates)
    {
        bindObjects(b, b.objects, candidates, AggPlace::Band, nullptr);
        for (const auto& c : b.columns) {
            bindObjects(b, c.objects, candidates, AggPlace::Column, &c);
            bindObjects(b, c.tail, candidates, AggPlace::Tail, &c);
        }
    }

    void collectSets(const Band& b)
    {
        for (const auto& c : b.columns) m_columnSets.insert(c.dataSet.toUpper());
    }

    void collectSets(const DataBand& d)
    {
        m_bandSets.insert(d.dataSet.toUpper());
        collectSets(d.header);
        collectSets(d.row);
        collectSets(d.footer);
        for (const auto& g : d.groups) {
            collectSets(g.header);
            collectSets(g.footer);
        }
        for (const auto& k : d.details) collectSets(k);
    }

    // Unless an aggregate names its band, it looks among this band and its details, not among
    // parents or neighbours. The details then bind their own aggregates with a narrower list.
    void bindDataAggregates(const DataBand& d)
    {
        std::vector<const DataBand*> own;
        collectData(d, own);
        bindBandAggregates(d.header, own);
        bindBandAggregates(d.row, own);
        bindBandAggregates(d.footer, own);
        for (const auto& g : d.groups) {
            bindBandAggregates(g.header, own);
            bindBandAggregates(g.footer, own);
        }
        for (const auto& c : d.details) bindDataAggregates(c);
    }

    // The pages are walked twice because columnFeed() needs the complete sets of band and columns
    // data sets; nothing may be bound before the last page has been collected.
    void bindAggregates()
    {
        for (const auto& p : m_t.pages) {
            collectSets(p.reportTitle);
            collectSets(p.pageHeader);
            collectSets(p.pageFooter);
            collectSets(p.summary);
            for (const auto& d : p.data) collectSets(d);
        }
        for (const auto& p : m_t.pages) {
            std::vector<const DataBand*> all;
            for (const auto& d : p.data) collectData(d, all);
            bindBandAggregates(p.reportTitle, all);
            bindBandAggregates(p.pageHeader, all);
            bindBandAggregates(p.pageFooter, all);
            bindBandAggregates(p.summary, all);
            for (const auto& d : p.data) bindDataAggregates(d);
        }
    }

    // True when TotalPages stands inside a larger expression. TotalPages alone can print the mark,
    // but TotalPages - Page needs a number while it is evaluated.
    bool needsRealPageCount() const
    {
        bool inside = false;
        m_t.forEachExpression([&](Expression& e, int) {
            ExprNode* root = e.root();
            e.visit([&](ExprNode& n) {
                if (&n != root && n.kind == ExprNode::Kind::Variable
                    && (n.name.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) == 0
                        || n.name.compare(QLatin1String("TotalPages#"), Qt::CaseInsensitive) == 0))
                    inside = true;
            });
        });
        return inside;
    }

    // -- laying out --

    void layOutAll()
    {
        // Page number and accumulators start afresh, as this may be the second pass over the same
        // ones.
        m_pageNo = 0;
        for (auto& a : m_acc) a.reset();
        for (auto& [id, list] : m_columnAcc) list.clear();
        for (const auto& q : m_t.queries) {
            if (q.params.empty()) continue;
            QVariantMap params;
            // Parameters of a template query are evaluated once per pass, before a page exists, so
            // PAGE is still 0 in them.
            for (const auto& p : q.params) params.insert(p.name, evaluate(*p.value, p.line));
            // A program data set that took over the query's name receives the parameters instead.
            Cursor& c = m_cursors[q.name.toUpper()];
            try {
                c.ds->setParameters(params);
            } catch (const std::exception& e) {
                const QString what = dynamic_cast<const ReportError*>(&e) ? static_cast<const ReportError&>(e).text()
                                                                          : QString::fromUtf8(e.what());
                throw ReportError::at(m_t.fileName, q.line, 0, QStringLiteral("запрос «%1»: %2").arg(q.name, what));
            }
        }
        for (const auto& page : m_t.pages) {
            m_page = &page;
            m_repeat.clear();
            m_bodyPrinted = false;
            const size_t first = m_out.pages.size();
            startPage();
            printBand(page.reportTitle);
            for (const auto& d : page.data) runData(d);
            printBand(page.summary);
            finishPage();
            // None of its bands printed (every data set empty, no title, no summary): a sheet
            // with nothing but its page header and footer is left out.
            if (!m_bodyPrinted && m_out.pages.size() == first + 1) {
                // The size is kept for keepOnePage(), marks on the sheet go because their page
                // index would no longer fit, and the number is given back for the next sheet.
                m_blank = m_out.pages.back().size;
                std::erase_if(m_marks, [first](const auto& mark) { return mark.first == first; });
                m_out.pages.pop_back();
                --m_pageNo;
            }
        }
    }

    bool footerOnThisPage() const
    {
        // m_pageNo runs on across the template's page definitions, so onFirstPage concerns the
        // first sheet of the whole template, not of each definition.
        return m_page->pageFooter.present && (m_pageNo > 1 || m_page->pageFooter.onFirstPage);
    }

    void startPage()
    {
        ++m_pageNo;
        PreparedPage p;
        p.size = m_page->size;
        if (!m_out.pages.empty()) p.objects.reserve(m_out.pages.back().objects.size());   // pages look alike
        m_out.pages.push_back(std::move(p));
        m_y = m_page->top;
        // The lowest point a band may reach. Example: a 297 mm sheet with a 10 mm bottom margin
        // and a 15 mm footer gives 272; when page 1 has no footer it is 287 there.
        m_limit = m_page->size.height() - m_page->bottom - (footerOnThisPage() ? m_page->pageFooter.height : 0);
        if (m_page->pageHeader.present && (m_pageNo > 1 || m_page->pageHeader.onFirstPage)) place(m_page->pageHeader);
        // Taken after the page header and before the repeated headers, which therefore count as
        // page content in printBand().
        m_bodyTop = m_y;
        // place() rather than printBand(), so a repeated header cannot start another page from
        // within startPage().
        for (const Band* b : m_repeat) place(*b);
    }

    void finishPage()
    {
        if (footerOnThisPage()) {
            // The footer stands at a fixed distance from the bottom wherever the body ended;
            // startPage() sets m_y anew.
            m_y = m_page->size.height() - m_page->bottom - m_page->pageFooter.height;
            place(m_page->pageFooter);
        }
    }

    void printBand(const Band& b)
    {
        if (!b.present) return;
        m_bodyPrinted = true;
        // a band taller than the free page is printed anyway rather than looping over new pages
        if (m_y + b.height > m_limit + 1e-9 && m_y > m_bodyTop + 1e-9) {
            // Example: with a limit of 272, a 6 mm band at 266 still fits and one at 266.5 starts
            // a page. The 1e-9 absorbs rounding in the summed heights, and a band causes at most
            // one break.
            finishPage();
            startPage();
        }
        place(b);
    }

    // Writes the band at m_y and moves m_y below it without asking whether it fits. The band's own
    // objects come before its columns run, so they do not include what those columns add.
    void place(const Band& b)
    {
        for (const auto& o : b.objects) emitObject(o, o.rect.translated(m_page->left, m_y));
        for (const auto& c : b.columns) placeColumns(c);
        m_y += b.height;
        // Reset last, since the objects just written read these accumulators. A page footer left
        // out on the first page is not placed, so its sums carry on to the next page.
        auto it = m_resetAfter.find(&b);
        if (it != m_resetAfter.end())
            for (int id : it->second) {
                m_acc[size_t(id)].reset();
                if (m_columnAcc.empty()) continue;
                auto perColumn = m_columnAcc.find(id);
                if (perColumn != m_columnAcc.end()) perColumn->second.clear();
            }
    }

    void emitObject(const TextObject& o, const QRectF& rect)
    {
        const size_t pageIndex = m_out.pages.size() - 1;
        PreparedPage& page = m_out.pages.back();
        PreparedObject po;
        po.rect = rect;
        // Cleared for each object; variable() sets it while the text is made.
        m_markUsed = false;
        ObjectInfo& info = infoOf(o);
        po.text = objectText(o, info);
        if (info.style < 0) info.style = m_out.addStyle(o.style);
        po.style = info.style;
        // Positions rather than pointers, because the vectors move as they grow. The size before
        // push_back is the new object's index.
        if (m_markUsed) m_marks.emplace_back(pageIndex, page.objects.size());
        page.objects.push_back(std::move(po));
    }

    // One column per row of the columns' data set; columns too wide for the page are narrowed
    // evenly, the objects of a column with them.
    void placeColumns(const ColumnsDef& c)
    {
        auto it = m_cursors.find(c.dataSet.toUpper());
        if (it == m_cursors.end())
            throw ReportError::at(m_t.fileName, c.line, 0, QStringLiteral("нет набора данных «%1»").arg(c.dataSet));
        Cursor& cur = it->second;
        auto call = [&](auto&& f) { wrapDataSetCall(c.dataSet, c.line, f); };
        // Parameters may read fields of the enclosing row, so they are set again at each
        // placement, before the rows are counted.
        if (!c.params.empty()) {
            QVariantMap params;
            for (const auto& p : c.params) params.insert(p.name, evaluate(*p.value, p.line));
            call([&] { cur.ds->setParameters(params); });
        }
        // The rows are walked twice: the column width can be fixed only once their number is
        // known.
        int count = 0;
        call([&] {
            for (cur.ds->first(); !cur.ds->eof(); cur.ds->next()) ++count;
        });
        double tailWidth = 0;
        for (const auto& o : c.tail) tailWidth = std::max(tailWidth, o.rect.right());
        const double room = m_page->size.width() - m_page->left - m_page->right - c.left - tailWidth;
        double width = c.width;
        // Example: a 210 mm sheet with margins of 10, columns starting at 50 and a tail of 20
        // leaves 120; eight columns of 20 need 160, so they become 15 wide with scale 0.75. With
        // no room left the width stays as designed.
        if (count > 0 && count * width > room && room > 0) width = room / count;
        const double scale = width / c.width;
        auto reset = m_resetAtColumns.find(&c);
        if (reset != m_resetAtColumns.end())
            for (int id : reset->second) m_acc[size_t(id)].reset();
        const QString feed = c.dataSet.toUpper();
        const auto fed = m_fedBy.find(feed);
        const auto fedPerColumn = m_columnFedBy.find(feed);
        call([&] { cur.ds->first(); });
        for (int i = 0; i < count && !cur.ds->eof(); ++i) {
            // Selects the column whose share aggregate() returns; outside this loop it is -1.
            m_column = i;
            const double x = m_page->left + c.left + i * width;
            for (const auto& o : c.objects)
                emitObject(o, QRectF(x + o.rect.x() * scale, m_y + o.rect.y(), o.rect.width() * scale, o.rect.height()));
            if (fed != m_fedBy.end())
                for (int id : fed->second) accumulateInto(m_acc[size_t(id)]);
            // Fed after the column's objects are written: a footer shows in column i what earlier
            // placements gave it, and place() then clears what the footer's own columns added.
            if (fedPerColumn != m_columnFedBy.end())
                for (int id : fedPerColumn->second) {
                    auto& list = m_columnAcc[id];
                    // A placement can have more columns than earlier ones, so missing accumulators
                    // are added as emptied copies with the same operation and argument.
                    while (list.size() <= size_t(i)) {
                        Accumulator a = m_acc[size_t(id)];
                        a.reset();
                        list.push_back(a);
                    }
                    accumulateInto(list[size_t(i)]);
                }
            call([&] { cur.ds->next(); });
        }
        m_column = -1;
        // Uses the narrowed width, so the tail closes up to the last column.
        const double tailX = m_page->left + c.left + count * width;
        for (const auto& o : c.tail) emitObject(o, o.rect.translated(tailX, m_y));
    }

    QVariant evaluate(const Expression& e, int line)
    {
        try {
            return e.evaluate(*this);
        } catch (const ReportError& err) {
            // A text with this prefix is passed on unchanged, so the error does not gather a
            // second expression and position on its way out.
            if (err.text().startsWith(QStringLiteral("Шаблон отчета"))) throw;
            throw ReportError::at(m_t.fileName, line, 0, QStringLiteral("в выражении «%1»: %2").arg(e.text(), err.text()));
        } catch (const std::exception& err) {
            throw ReportError::at(m_t.fileName, line, 0, QStringLiteral("в выражении «%1»: %2").arg(e.text(), QString::fromUtf8(err.what())));
        }
    }

    // The number after the first ':' of a format ("number:2"); 0 when none.
    static int formatDecimals(const QString& f)
    {
        const qsizetype colon = f.indexOf(QLatin1Char(':'));
        if (colon < 0) return 0;
        QStringView rest = QStringView(f).mid(colon + 1);
        const qsizetype next = rest.indexOf(QLatin1Char(':'));
        // Gives 2 for "number:2" and for "number:2:x", and 0 when that part is not a number.
        return (next < 0 ? rest : rest.left(next)).toInt();
    }

    // A display format read once per object, not once per value.
    struct ParsedFormat {
        // dateFamily() compares by position, so the date kinds must stay together from DatePattern
        // to DateTime.
        enum class Kind { None, DatePattern, Date, Time, DateTime, Money, Currency, Number, Float } kind = Kind::None;
        int decimals = 0;
        QString pattern;   // of DatePattern: the Qt pattern after the colon
        bool dateFamily() const { return kind >= Kind::DatePattern && kind <= Kind::DateTime; }
    };

    // A number as the key of its text: its type and its bits.
    struct ValueKey {
        // Part of the key because the same bits mean different numbers in an integer, a Currency
        // and a double.
        int type = 0;
        qint64 bits = 0;
        bool operator==(const ValueKey&) const = default;
    };
    struct ValueKeyHash {
        size_t operator()(const ValueKey& k) const { return std::hash<qint64>()(k.bits) ^ size_t(k.type); }
    };

    // An object of one number prints equal values alike: their text is made once and shared by
    // every copy (prices and volumes repeat down a column). A column of ever new numbers stops
    // keeping them at MaxTexts.
    static constexpr size_t MaxTexts = 1024;

    // What an object's every printing needs, looked up once per printed object.
    struct ObjectInfo {
        int style = -1;   // in the prepared report's table, added when first printed
        ParsedFormat format;
        // Valid only while FormatSettings stay the same: a change during the preparing would not
        // reach texts already kept.
        std::unordered_map<ValueKey, QString, ValueKeyHash> texts;
    };

    // Returns false for a value that has to be formatted each time: a null, or a type other than
    // these four.
    static bool keyOf(const QVariant& v, ValueKey& key)
    {
        static const int currencyType = QMetaType::fromType<lovir::Currency>().id();
        const int type = v.metaType().id();
        key.type = type;
        if (type == currencyType) key.bits = static_cast<const lovir::Currency*>(v.constData())->raw();
        else if (type == QMetaType::Int) key.bits = *static_cast<const int*>(v.constData());
        else if (type == QMetaType::LongLong) key.bits = *static_cast<const qlonglong*>(v.constData());
        else if (type == QMetaType::Double) std::memcpy(&key.bits, v.constData(), sizeof key.bits);
        else return false;
        return !v.isNull();
    }

    static ParsedFormat parseFormat(const QString& f)
    {
        ParsedFormat p;
        using K = ParsedFormat::Kind;
        if (f.isEmpty()) {
            p.kind = K::None;
        } else if (f.startsWith(QLatin1String("date")) || f.startsWith(QLatin1String("time"))) {
            const qsizetype colon = f.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                p.kind = K::DatePattern;
                // Cut at the first colon only, so "time:hh:mm" keeps "hh:mm" as its pattern.
                p.pattern = f.mid(colon + 1);
            } else {
                // What begins with date or time but is neither word alone, such as "datetime",
                // shows both parts.
                p.kind = f == QLatin1String("date") ? K::Date : f == QLatin1String("time") ? K::Time : K::DateTime;
            }
        } else if (f == QLatin1String("money")) {
            p.kind = K::Money;
        } else if (f == QLatin1String("currency")) {
            p.kind = K::Currency;
        } else {
            // Any other format falls through to Float, with 0 decimals when it has no colon.
            p.decimals = formatDecimals(f);
            p.kind = f.startsWith(QLatin1String("number")) ? K::Number : K::Float;
        }
        return p;
    }

    ObjectInfo& infoOf(const TextObject& o)
    {
        auto it = m_infoOf.find(&o);
        if (it != m_infoOf.end()) return it->second;
        ObjectInfo info;
        info.format = parseFormat(o.format);
        return m_infoOf.emplace(&o, std::move(info)).first->second;
    }

    // The value as the object shows it, written onto out: each printed value goes straight into
    // its object's text, with no text of its own.
    void appendValue(QString& out, const QVariant& v, const TextObject& o, const ParsedFormat& f)
    {
        // The value is tested, not its text: 0.004 shown with two decimals is not hidden.
        if (o.hideZeros && isNumeric(v) && (isCurrency(v) ? v.value<lovir::Currency>() == lovir::Currency() : toNumber(v) == 0.0))
            return;
        using K = ParsedFormat::Kind;
        // A format that does not suit the value's type is no error; the value then prints as plain
        // text, here and below.
        if (f.kind == K::None || !v.isValid() || v.isNull()) return appendValueText(out, v);
        const FormatSettings& fs = FormatSettings::current();
        const int type = v.metaType().id();
        const bool dateLike = type == QMetaType::QDate || type == QMetaType::QDateTime || type == QMetaType::QTime;
        if (f.dateFamily()) {
            if (!dateLike) return appendValueText(out, v);
            // A time alone is given a day just to become a QDateTime; with a pattern the time
            // itself is formatted.
            const QDateTime dt = type == QMetaType::QDate ? v.toDate().startOfDay()
                                 : type == QMetaType::QTime ? QDateTime(QDate(1899, 12, 30), v.toTime())
                                                            : v.toDateTime();
            if (f.kind == K::DatePattern) out += type == QMetaType::QTime ? v.toTime().toString(f.pattern) : dt.toString(f.pattern);
            else if (f.kind == K::Date) out += fs.formatDate(dt.date());
            else if (f.kind == K::Time) out += fs.formatTime(dt.time());
            else fs.appendDateTime(out, dt);
            return;
        }
        if (!isNumeric(v)) return appendValueText(out, v);
        // Currency goes to the formatter as it is instead of through toNumber(), so no double is
        // made of it here.
        if (isCurrency(v)) {
            const lovir::Currency c = v.value<lovir::Currency>();
            if (f.kind == K::Money) fs.appendNumber(out, c, fs.currencyDecimals);
            else if (f.kind == K::Currency) out += fs.formatCurrency(c);
            else if (f.kind == K::Number) fs.appendNumber(out, c, f.decimals);
            else out += fs.formatFloat(c, f.decimals);
            return;
        }
        const double d = toNumber(v);
        if (f.kind == K::Money) out += fs.formatNumber(d, fs.currencyDecimals);
        else if (f.kind == K::Currency) out += fs.formatCurrency(d);
        else if (f.kind == K::Number) out += fs.formatNumber(d, f.decimals);
        else out += fs.formatFloat(d, f.decimals);
    }

    QString objectText(const TextObject& o, ObjectInfo& info)
    {
        const ParsedFormat& f = info.format;
        if (o.segments.size() == 1) {
            const TextSegment& s = o.segments.front();
            if (!s.expr) return s.text;
            // text shows as it is whatever the format: the value's own text is shared, not copied
            const QVariant v = evaluate(*s.expr, o.line);
            // The page-count mark is text too, so it leaves here and does not enter the kept
            // number texts.
            if (v.metaType().id() == QMetaType::QString) return v.toString();
            ValueKey key;
            // The expression has already been evaluated by now; a kept text saves only the
            // formatting.
            const bool keep = keyOf(v, key);
            if (keep) {
                auto known = info.texts.find(key);
                if (known != info.texts.end()) return known->second;
            }
            m_text.resize(0);
            appendValue(m_text, v, o, f);
            QString text = takeText();
            if (keep && info.texts.size() < MaxTexts) info.texts.emplace(key, text);
            return text;
        }
        // built in one reused buffer, then copied once at its size
        m_text.resize(0);
        // m_text is shared by the whole Preparer, so evaluating an expression must not lead back
        // into objectText().
        for (const auto& s : o.segments) {
            if (!s.expr) m_text += s.text;
            else appendValue(m_text, evaluate(*s.expr, o.line), o, f);
        }
        return takeText();
    }

    // A copy at its size; the buffer keeps its room for the next object. Nothing written is
    // the null text, as a value with no text always was.
    QString takeText() const { return m_text.isEmpty() ? QString() : QString(m_text.constData(), m_text.size()); }

    Cursor& cursorFor(const DataBand& d)
    {
        auto it = m_cursors.find(d.dataSet.toUpper());
        if (it == m_cursors.end())
            throw ReportError::at(m_t.fileName, d.line, 0, QStringLiteral("нет набора данных «%1»").arg(d.dataSet));
        return it->second;
    }

    void accumulate(const DataBand& d)
    {
        auto it = m_accumulateOn.find(&d);
        if (it == m_accumulateOn.end()) return;
        for (int id : it->second) accumulateInto(m_acc[size_t(id)]);
    }

    void accumulateInto(Accumulator& a)
    {
        // COUNT takes the row without evaluating its argument, so rows where the argument is null
        // count too; the other operations skip nulls.
        if (a.op == Accumulator::Op::Count) {
            ++a.count;
            return;
        }
        const QVariant v = evaluateNode(*a.arg, *this);
        if (!v.isValid() || v.isNull()) return;
        ++a.count;
        if (a.op == Accumulator::Op::Sum) {
            a.add(v);
        } else {
            QVariant& cur = a.op == Accumulator::Op::Min ? a.min : a.max;
            if (!cur.isValid()) cur = v;
            else {
                // Numbers compare as numbers, text by character codes rather than by locale, and
                // anything else as a date with time.
                const bool less = isNumeric(v) && isNumeric(cur) ? compareValues(v, cur) < 0
                                  : (v.metaType().id() == QMetaType::QString ? v.toString() < cur.toString()
                                                                              : v.toDateTime() < cur.toDateTime());
                const bool greater = isNumeric(v) && isNumeric(cur) ? compareValues(v, cur) > 0
                                     : (v.metaType().id() == QMetaType::QString ? v.toString() > cur.toString()
                                                                                 : v.toDateTime() > cur.toDateTime());
                // The comparison is strict, so of equal values the first one stays.
                if (a.op == Accumulator::Op::Min ? less : greater) cur = v;
            }
        }
    }

    static bool sameGroupValue(const QVariant& a, const QVariant& b)
    {
        // Numbers are compared by value, so 5 and 5.00 of different types stay in one group; other
        // values also match when they print alike.
        if (isNumeric(a) && isNumeric(b)) return compareValues(a, b) == 0;
        return a == b || valueToText(a) == valueToText(b);
    }

    // Prints one data band with its details, and is called again for a detail band on each parent
    // row, whose fields its parameters may read. Without rows nothing is printed, unless
    // printIfEmpty asks for the header and footer.
    void runData(const DataBand& d)
    {
        Cursor& c = cursorFor(d);
        if (!d.params.empty()) {
            QVariantMap params;
            for (const auto& p : d.params) params.insert(p.name, evaluate(*p.value, p.line));
            wrapDataSetCall(d, [&] { c.ds->setParameters(params); });
        }
        // Restarts the set, since a detail band may have been run to its end for an earlier parent
        // row.
        wrapDataSetCall(d, [&] { c.ds->first(); });
        if (c.ds->eof() && !d.printIfEmpty) return;

        // Details number their own lines; the parent's line is put back at the end.
        const int savedLine = m_line;
        m_line = 0;
        printBand(d.header);
        // Pushed after the header is printed, or a page break made for that header would print it
        // twice.
        if (d.header.present && d.header.repeatOnNewPage) m_repeat.push_back(&d.header);
        const size_t nGroups = d.groups.size();
        std::vector<QVariant> groupValues(nGroups);
        QVector<QVariant> previous;
        const int nFields = nGroups ? int(c.ds->fieldNames().size()) : 0;
        bool firstRow = true;
        // Prints footers from the innermost group out to downTo. The previous row is pinned
        // because the data set already stands on the next group's first row or at its end. A page
        // header or footer printed by a break meanwhile sees the pinned row too.
        auto closeGroups = [&](size_t downTo) {
            c.pinned = previous;
            c.usePinned = true;
            try {
                for (size_t i = nGroups; i-- > downTo;) printBand(d.groups[i].footer);
            } catch (...) {
                c.usePinned = false;
                throw;
            }
            c.usePinned = false;
        };
        while (!c.ds->eof()) {
            size_t change = 0;
            if (nGroups) {
                std::vector<QVariant> values(nGroups);
                for (size_t i = 0; i < nGroups; ++i) values[i] = evaluate(*d.groups[i].condition, d.groups[i].line);
                if (!firstRow) {
                    // Example with three groups: going from (A, 1, x) to (A, 2, x) gives change =
                    // 1, so the footers of groups 2 and 1 close and the headers of 1 and 2 open,
                    // although x is the same. No difference leaves 3, which prints neither.
                    change = nGroups;
                    for (size_t i = 0; i < nGroups; ++i)
                        if (!sameGroupValue(values[i], groupValues[i])) {
                            change = i;
                            break;
                        }
                    if (change < nGroups) closeGroups(change);
                }
                // On the first row change is still 0, so all group headers are printed.
                for (size_t i = change; i < nGroups; ++i) printBand(d.groups[i].header);
                groupValues = std::move(values);
            }
            ++m_line;
            printBand(d.row);
            // Done after printing: if the row needed a new page, the old page's footer was placed
            // before this row was added to its sums.
            accumulate(d);
            for (const auto& detail : d.details) runData(detail);
            if (nGroups) {
                // Copied just before next(), the last moment the row can be read; only group
                // footers need it.
                previous.resize(nFields);
                for (int i = 0; i < nFields; ++i) previous[i] = c.ds->value(i);
            }
            wrapDataSetCall(d, [&] { c.ds->next(); });
            firstRow = false;
        }
        // No following row closes the last groups; a set without rows opened none.
        if (nGroups && !firstRow) closeGroups(0);
        // Taken off before the footer, so a footer that moves to a new page does not bring this
        // header along.
        if (d.header.present && d.header.repeatOnNewPage) m_repeat.pop_back();
        printBand(d.footer);
        m_line = savedLine;
    }

    // Failures of a data set (a database error) are told with the band that read it.
    template <typename F>
    void wrapDataSetCall(const DataBand& d, F&& f)
    {
        wrapDataSetCall(d.dataSet, d.line, f);
    }

    template <typename F>
    void wrapDataSetCall(const QString& dataSet, int line, F&& f)
    {
        try {
            f();
        } catch (const ReportError& e) {
            if (e.text().startsWith(QStringLiteral("Шаблон отчета"))) throw;
            throw ReportError::at(m_t.fileName, line, 0, QStringLiteral("набор данных «%1»: %2").arg(dataSet, e.text()));
        } catch (const std::exception& e) {
            throw ReportError::at(m_t.fileName, line, 0, QStringLiteral("набор данных «%1»: %2").arg(dataSet, QString::fromUtf8(e.what())));
        }
    }

    Report& m_report;
    const ReportTemplate& m_t;
    PreparedReport& m_out;
    std::map<QString, Cursor> m_cursors;   // key: upper-case name
    // Indexed by the aggregateId stored in the nodes. For a per-column aggregate the entry only
    // supplies operation and argument to the lists in m_columnAcc.
    std::vector<Accumulator> m_acc;
    std::unordered_map<const DataBand*, std::vector<int>> m_accumulateOn;
    std::unordered_map<const Band*, std::vector<int>> m_resetAfter;
    // aggregates fed by the columns of a data set (key: its upper-case name)
    std::unordered_map<QString, std::vector<int>> m_fedBy, m_columnFedBy;
    std::unordered_map<int, std::vector<Accumulator>> m_columnAcc;   // per column
    std::unordered_map<const ColumnsDef*, std::vector<int>> m_resetAtColumns;
    QSet<QString> m_columnSets, m_bandSets;
    int m_column = -1;
    std::unordered_map<const TextObject*, ObjectInfo> m_infoOf;
    QString m_text;   // the text of the object being printed
    enum class VarKind { Page, TotalPages, Line, Other };
    struct VarName {
        QString upper;
        VarKind kind;
    };
    // Keyed by node address, which holds because the template is not replaced while the Preparer
    // runs.
    std::unordered_map<const ExprNode*, VarName> m_varOf;
    std::vector<std::pair<size_t, size_t>> m_marks;   // objects holding the page-count mark
    // Headers of the data bands now running, outermost first; runData() pushes and pops them like
    // a stack.
    std::vector<const Band*> m_repeat;
    QStringList m_evaluating;
    const PageDef* m_page = nullptr;
    bool m_twoPass = false;
    bool m_markUsed = false;
    int m_pageNo = 0;
    int m_totalPages = 0;
    int m_line = 0;
    // In millimetres from the sheet's top: where the next band goes, the lowest point for bands,
    // and where the body began.
    double m_y = 0, m_limit = 0, m_bodyTop = 0;
    bool m_bodyPrinted = false;

public:
    // The size of a page left out because nothing was printed on it.
    std::optional<QSizeF> m_blank;
};

std::optional<QSizeF> Report::prepareTemplate()
{
    if (!m_template) throw ReportError(QStringLiteral("шаблон отчета не загружен"));
    // Made anew for each run, as its caches and accumulators fit one template and one set of
    // cursors.
    Preparer p(*this, *m_template);
    p.run();
    return p.m_blank;
}

void Report::keepOnePage(const std::optional<QSizeF>& blank)
{
    // A report with nothing at all to print still shows, prints and exports its one blank page.
    if (m_prepared.pages.empty() && blank) m_prepared.pages.push_back(PreparedPage{*blank, {}});
}

// With append the new pages follow the old ones and share their style table, while page numbers
// and TotalPages start over.
void Report::prepare(bool append)
{
    // Checked before clearing, so a call without a template keeps the earlier result.
    if (!m_template) throw ReportError(QStringLiteral("шаблон отчета не загружен"));
    if (!append) {
        const QString name = m_prepared.name;
        m_prepared.clear();
        m_prepared.name = name;
    }
    keepOnePage(prepareTemplate());
}

// Joins several templates into one report, each numbered from 1. Loading replaces the current
// template, so the last file loaded remains in use afterwards. If a module fails, the pages of the
// modules before it stay.
void Report::prepareModules(const QStringList& files)
{
    m_prepared.pages.clear();
    m_prepared.styles.clear();
    std::optional<QSizeF> blank;
    for (const QString& f : files) {
        // A file that does not exist is passed over silently.
        if (!QFileInfo(f).isFile()) continue;
        loadFromFile(f);
        const std::optional<QSizeF> left = prepareTemplate();
        if (!blank) blank = left;
    }
    // Asked once after the last module, so an empty module among others adds no sheet; if nothing
    // at all was printed, the first blank size found is used.
    keepOnePage(blank);
}

} // namespace lovir::report
