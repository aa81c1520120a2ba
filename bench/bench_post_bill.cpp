// An incoming bill of 5,000 lines: entered through the bill's data module and its line handlers
// as the editor's grid calls them (a new line, the goods chosen, the quantity typed, the price
// typed), then saved with OK; beside a floor of the very same statements, captured during that
// run, executed bare through platform/db in one transaction on a second copy of the database.
#include "BenchSetup.h"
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

double FloorRun(const QString& DbPath, const QVector<Statement>& Statements)
{
    Database db;
    db.open(DbPath, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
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
    db.close();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    bench::CountBoxes(boxes);

    QTemporaryDir dir, floorDir;
    bench::CopyDemoDatabase(dir);
    const QString floorDb = bench::CopyDemoDatabase(floorDir);
    bench::StartProgram(dir);
    CurrentUserID = 0;

    QVector<Statement> statements;
    statements.reserve(Lines * 24);   // about twenty a line: the log's own growth is no part of the program
    double enterMs = 0, programMs = 0;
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
        SetStatementLog([&](const QString& sql, const QVector<QVariant>& values) {
            statements.push_back({sql, values});
            if (profile) {
                if (!last.isEmpty()) spent[last] += between.nsecsElapsed() / 1e6;
                last = sql.simplified().left(90);
                between.restart();
            }
        });
        dm.NewDocument();
        auto ui = lovir::UiResponder{};
        ui.message = [&boxes](const lovir::MessageRequest& r) {
            ++boxes;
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
            enterMs = t.nsecsElapsed() / 1e6;
            static_cast<QPushButton*>(ed->OKButton())->click();
            return ed->result();
        };
        lovir::SetUiResponder(ui);
        QElapsedTimer total;
        total.start();
        dm.EditCurrent();   // from the list's "Изменить" to the commit after OK
        programMs = total.nsecsElapsed() / 1e6;
        SetStatementLog({});
        if (profile)
            for (auto it = spent.cbegin(); it != spent.cend(); ++it)
                if (it.value() > 100) std::printf("%9.1f ms  %s\n", it.value(), qPrintable(it.key()));
        const int lines = storedLines() - linesBefore;
        if (lines != Lines) std::fprintf(stderr, "stored %d lines, not %d\n", lines, Lines);
    }
    const double floorMs = FloorRun(floorDb, statements);
    std::printf("lines: %d, statements: %d\n", Lines, int(statements.size()));
    std::printf("program (editor opened, lines entered through the handlers, OK): %.1f ms (entering %.1f ms, the rest %.1f ms)\n",
                programMs, enterMs, programMs - enterMs);
    std::printf("floor (the same statements bare, one transaction): %.1f ms\n", floorMs);
    std::printf("ratio: %.2f\n", programMs / floorMs);
    std::printf("boxes: %d\n", boxes);
    bench::StopProgram();
    lovir::ClearUiResponder();
    return 0;
}
