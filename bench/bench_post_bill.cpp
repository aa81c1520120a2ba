// An incoming bill of 5,000 lines: entered through the bill's data module and its line handlers
// as the editor's grid calls them (a new line, the goods chosen, the quantity typed, the price
// typed), then saved with OK; beside a floor of the very same statements, captured during the
// program's run before, executed bare through platform/db in one transaction. Each run of either
// side works on a fresh copy of the demo database; the sides run in turns and each figure is the
// median of its runs.
#include "BenchSetup.h"
#include "BenchStat.h"
#include "backoffice/Docs/InBillUnit.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/StatementLog.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Application.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

namespace {

const int Lines = qEnvironmentVariableIntValue("BENCH_LINES") > 0 ? qEnvironmentVariableIntValue("BENCH_LINES") : 5000;

struct Statement {
    QString sql;
    QVector<QVariant> values;
};

void Enter(TTradeDocEditForm* Ed, const char* Field, const QVariant& Value, const QString& Text = QString())
{
    bool handled = false;
    Ed->LinesGrid()->updateHandler(Ed->ColumnOf(QString::fromLatin1(Field)))(Text, Value, handled);
}

double FloorRun(const QVector<Statement>& Statements)
{
    bench::Uncounted outside;   // the copy made and opened, closed after
    QTemporaryDir dir;
    const QString path = bench::CopyDemoDatabase(dir);
    Database db;
    db.open(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    std::optional<bench::Timed> timed(std::in_place);
    QElapsedTimer t;
    t.start();
    {
        Transaction tr(&db, TransactionParams::readCommittedWrite());
        tr.start();
        QHash<QString, Query*> prepared;
        for (const Statement& s : Statements) {
            Query*& q = prepared[s.sql];
            if (!q) q = new Query(&tr, s.sql);
            for (int i = 0; i < s.values.size(); ++i) q->setParam(i, s.values[i]);
            q->execute();
            if (q->isSelect())
                while (q->next()) {
                }
            q->close();
        }
        tr.commit();
        qDeleteAll(prepared);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    timed.reset();
    db.close();
    return ms;
}

struct ProgramFigures {
    double ms = 0, enterMs = 0;
    int lines = 0;
    bool logged = false;   // Statements holds this run's statements, each once
};

// The program's run on a fresh copy of the demo database, its statements kept in Statements.
ProgramFigures ProgramRun(int& Boxes, QVector<Statement>& Statements)
{
    bench::Uncounted outside;   // the program started over its copy, stopped after
    ProgramFigures f;
    QTemporaryDir dir;
    bench::CopyDemoDatabase(dir);
    bench::StartProgram(dir);
    CurrentUserID = 0;
    Statements.clear();
    Statements.reserve(Lines * 24);   // about twenty a line: the log's own growth is no part of the program
    {
        const auto storedLines = [] {
            return Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "trInBillD")")).toInt();
        };
        const int linesBefore = storedLines();   // the demo's own bills
        TInBillDM dm;
        dm.ApplyRights();
        dm.OpenHeaders();
        QHash<QString, double> spent;
        QElapsedTimer between;
        QString last;
        const bool profile = qEnvironmentVariableIsSet("BENCH_PROFILE");
        qsizetype ran = 0;
        SetStatementLog([&](const QString& sql, const QVector<QVariant>& values) {
            ++ran;
            Statements.push_back({sql, values});
            if (profile) {
                if (!last.isEmpty()) spent[last] += between.nsecsElapsed() / 1e6;
                last = sql.simplified().left(90);
                between.restart();
            }
        });
        dm.NewDocument();
        auto ui = lovir::UiResponder{};
        ui.message = [&Boxes](const lovir::MessageRequest& r) {
            ++Boxes;
            std::fprintf(stderr, "box: %s\n", qPrintable(lovir::DisplayText(r.text)));
            return lovir::Ok;
        };
        ui.modal = [&](QWidget* w) {
            auto* ed = qobject_cast<TTradeDocEditForm*>(w);
            QElapsedTimer t;
            t.start();
            const int items[] = {1, 2, 3};
            for (int i = 0; i < Lines; ++i) {
                ed->Action(QStringLiteral("Новый"))->trigger();
                Enter(ed, "ItemID", items[i % 3]);
                const QString qty = QString::number(1 + i % 7);
                Enter(ed, "Quantity", QVariant::fromValue(lovir::Currency::fromString(qty)), qty);
                const QString price = QStringLiteral("%1,%2").arg(10 + i % 90).arg(i % 100, 2, 10, QLatin1Char('0'));
                Enter(ed, "Price", QVariant::fromValue(lovir::Currency::fromString(price)), price);
            }
            f.enterMs = t.nsecsElapsed() / 1e6;
            static_cast<QPushButton*>(ed->OKButton())->click();
            return ed->result();
        };
        lovir::SetUiResponder(ui);
        {
            bench::Timed timed;
            QElapsedTimer total;
            total.start();
            dm.EditCurrent();   // from the list's "Изменить" to the commit after OK
            f.ms = total.nsecsElapsed() / 1e6;
        }
        SetStatementLog({});
        f.logged = ran > 0 && Statements.size() == ran;
        bench::CountBoxes(Boxes);   // the boxes outside the editor counted again
        if (profile)
            for (auto it = spent.cbegin(); it != spent.cend(); ++it)
                if (it.value() > 100) std::printf("%9.1f ms  %s\n", it.value(), qPrintable(it.key()));
        f.lines = storedLines() - linesBefore;
        if (f.lines != Lines) std::fprintf(stderr, "stored %d lines, not %d\n", f.lines, Lines);
    }
    bench::StopProgram();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    bench::CountBoxes(boxes);
    bench::SteadyHeap();

    // The floor replays the statements of the program's run before it: a first run gives them.
    QVector<Statement> statements;
    ProgramFigures last = ProgramRun(boxes, statements);
    bool wrong = last.lines != Lines || !last.logged;
    const bench::Comparison c = bench::Compare(
        3,
        [&] {
            // a floor of nothing would be no floor: the program's run logged every statement it ran
            wrong = wrong || statements.isEmpty();
            return FloorRun(statements);
        },
        [&] {
            last = ProgramRun(boxes, statements);
            wrong = wrong || last.lines != Lines || !last.logged;
            return last.ms;
        });
    std::printf("lines: %d, statements: %d\n", Lines, int(statements.size()));
    std::printf("program (editor opened, lines entered through the handlers, OK): %.1f ms (its last run: entering %.1f ms, "
                "the rest %.1f ms)\n",
                c.programMs, last.enterMs, last.ms - last.enterMs);
    std::printf("floor (the same statements bare, one transaction): %.1f ms\n", c.floorMs);
    std::printf("ratio: %.2f\n", c.ratio());
    std::printf("boxes: %d\n", boxes);
    return boxes == 0 && !wrong ? 0 : 1;
}
