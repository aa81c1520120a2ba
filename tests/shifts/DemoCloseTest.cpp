// The demo station's shift close on a real display. A fresh program folder from the build's own
// (the demo database, Instance.xml, Alias.ini, PaymentModes.xml, ReportPatterns); the shift
// settings chosen on their page; "Управление" and the login; a shift's orders of three fuels in
// two payment modes (the discount's with its mark) as the registration stores them, their
// receipts on the emulated registrar, and a fuel receipt; the tank strip's readings from the
// demo level gauge; F10. The close window lists the registrar and the three tanks, a typed
// height gives the volume and the mass, Ок posts the differences after the question, the
// registrar prints its reports and its Z report, one commit ends the shift, and the report is
// shown and kept as a PDF. The next entry opens a new shift. A picture is kept at each step.
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/StartFrm.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "platform/db/Query.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/SesTankGridModel.h"
#include "shifts/SessionSetupFr.h"
#include "shifts/SessionsViewFr.h"
#include "tests/support/WholeProgram.h"
#include "ui_CloseSessionFrm.h"
#include "ui_PasswordFrm.h"
#include "ui_SessionSetupFr.h"
#include "ui_StartFrm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSpinBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace lovir;

namespace {

const char* kShots = "LOVIRAZS_DEMO_CLOSE_SHOTS";
const QString DemoFR = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");

QString Out(const QString& name) { return QDir(qEnvironmentVariable(kShots)).filePath(name); }

void Grab(QWidget* w, const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(100);
    EXPECT_TRUE(w->grab().save(Out(name + QStringLiteral(".png")))) << name.toStdString();
}

QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }
Currency Money(const QString& sql, const QVariantMap& params = {}) { return CurrencyFromVariant(Scalar(sql, params)); }

// An amount as the report prints it: groups of three and a decimal comma.
QString Printed(Currency c)
{
    QString s = c.toPlainString(2);
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative) s.remove(0, 1);
    const int dot = s.indexOf(QLatin1Char('.'));
    QString whole = s.left(dot);
    for (int p = whole.size() - 3; p > 0; p -= 3) whole.insert(p, QLatin1Char(' '));
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',') + s.mid(dot + 1);
}

// A widget hosted as the settings window hosts a page: placed, shown, taken out again.
void Hosted(QWidget* frame, QSize size, const std::function<void()>& whilePlaced)
{
    QWidget host;
    host.resize(size);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setParent(&host);
    layout->addWidget(frame);
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    whilePlaced();
    Grab(&host, frame->metaObject()->className());
    layout->removeWidget(frame);
    frame->setParent(nullptr);
}

struct Order {
    int hose;
    const char* volume;
    const char* price;
    const char* amount;
    int mode;
    const char* remark;
};
// Наличные without a mark; the discount's orders carry the discount's row as their mark.
const Order Orders[] = {
    {1, "20", "52.40", "1048.00", 1, nullptr},
    {2, "10", "57.90", "579.00", 1, nullptr},
    {3, "30", "64.10", "1923.00", 1, nullptr},
    {4, "15", "50.83", "762.45", 2, "2"},
    {6, "10", "62.18", "621.80", 2, "2"},
};

// The shift's orders as the registration stores them (the hose's totalizer moves on) and each
// one's receipt on the registrar; then a delivery of АИ-95 into tank 2.
void WorkTheShift(TVirtualFRSetupFrame* fr)
{
    for (const Order& o : Orders) {
        const Currency volume = Currency::fromString(QString::fromLatin1(o.volume));
        const Currency price = Currency::fromString(QString::fromLatin1(o.price));
        const Currency amount = Currency::fromString(QString::fromLatin1(o.amount));
        Query::executeOnce(CommonDM->Database, QStringLiteral(R"(
            INSERT INTO "flOrders" ("SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark")
            SELECT :s, :v, :a, CURRENT_TIMESTAMP, h."TankID", t."FuelID", h."HoseID", :pm, :r
              FROM "dcHoses" h JOIN "dcTanks" t ON t."TankID" = h."TankID" WHERE h."HoseID" = :h)"),
                           {{"s", CurrentSessionID}, {"v", QVariant::fromValue(volume)}, {"a", QVariant::fromValue(amount)},
                            {"pm", o.mode}, {"r", o.remark ? QVariant(QString::fromLatin1(o.remark)) : QVariant()}, {"h", o.hose}});
        Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE "dcHoses" SET "Adder" = "Adder" + :v WHERE "HoseID" = :h)"),
                           {{"v", QVariant::fromValue(volume)}, {"h", o.hose}});
        const QString fuel = Scalar(QStringLiteral(R"(SELECT f."Name" FROM "dcHoses" h JOIN "dcTanks" t ON t."TankID" = h."TankID"
                                                      JOIN "dcFuels" f ON f."FuelID" = t."FuelID" WHERE h."HoseID" = :h)"),
                                    {{"h", o.hose}}).toString();
        ASSERT_EQ(fr->OpenCheck(0, 0), 0);
        ASSERT_EQ(fr->Registration(volume.toDouble(), price, fuel, 1), 0);
        ASSERT_EQ(fr->SetTotal(amount, 0), 0);
        ASSERT_EQ(fr->CloseCheck(QString()), 0);
    }
    Query::executeOnce(CommonDM->Database, QStringLiteral(R"(
        INSERT INTO "flRecepts" ("SessionID", "ReceptDateTime", "DocVolume", "DocMass", "DocNumber", "PartnerID", "FuelID", "TankID")
        VALUES (:s, CURRENT_TIMESTAMP, 3000, 2220, 'Н-17', 2, 2, 2))"),
                       {{"s", CurrentSessionID}});
}

} // namespace

TEST(DemoClose, TheDemoStationsShiftCloseUnderXvfb)
{
    if (qEnvironmentVariableIsSet(kShots)) {
        test::WholeProgram wp(kShots);
        ASSERT_TRUE(wp.ready());
        auto& drivers = wp.drivers;
        const QStringList& boxes = wp.boxes;
        const QStringList& modals = wp.modals;
        TStartForm& start = wp.start();
        {
            auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID(DemoFR));
            ASSERT_TRUE(fr);
            const QString frName = fr->DeviceName();

            // The shift settings page: the demo registrar by its name prints the payment-mode
            // and hose reports; surplus and loss are posted at the close.
            {
                TSessionSetupFrame setup;
                Hosted(&setup, QSize(560, 470), [&] {
                    auto* ui = setup.ui();
                    const int reg = ui->OptReportRegCmb->findText(frName);
                    ASSERT_GT(reg, 0) << frName.toStdString();
                    ui->OptReportRegCmb->setCurrentIndex(reg);
                    ui->IsRegPaymentModeReportChk->setChecked(true);
                    ui->IsRegHoseReportChk->setChecked(true);
                    ui->EquationVolumeTypeCmb->setCurrentIndex(1);
                });
            }
            ASSERT_EQ(CommonDM->GetProgConfig(QStringLiteral("EquationVolumeType")).toInt(), 1);

            drivers["TPasswordForm"] = [&](QWidget* w) {
                auto* f = static_cast<TPasswordForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                // Enter counts only in the active window; without a window manager the
                // dialog may come up inactive, and the operator then presses Ок.
                f->activateWindow();
                (void)QTest::qWaitForWindowActive(f);
                EXPECT_TRUE(f->SelectLogin(QStringLiteral("Иванов И.И.")));
                for (Qt::Key k : {Qt::Key_1, Qt::Key_1}) QTest::keyClick(f->ui()->Password_Edit, k);
                QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
                if (f->isVisible()) f->ui()->OkBtn->click();
                return f->result();
            };
            drivers["TCurentCheckFrm"] = [](QWidget*) { return 0; };

            int session = 0, sessionNum = 0;
            Currency cashBefore;
            // The close window: the registrar and the three tanks with the strip's readings; a
            // height typed for tank 2 after the delivery gives its volume and mass.
            drivers["TCloseSessionForm"] = [&](QWidget* w) {
                auto* f = static_cast<TCloseSessionForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                EXPECT_EQ(f->windowTitle(), QStringLiteral("Закрытие смены № %1 - уточнение данных").arg(sessionNum));
                QStringList devices;
                for (int i = 0; i < f->DeviceModel()->rowCount(); ++i) devices << f->DeviceModel()->item(i, 0)->text();
                EXPECT_TRUE(devices.contains(frName)) << devices.join(QLatin1Char('|')).toStdString();
                auto* m = f->TankModel();
                EXPECT_EQ(m->rowCount(), 3);
                if (m->rowCount() != 3) return 0;
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(m->data(m->index(i, 0)).toString(), QString::number(i + 1));
                    EXPECT_FALSE(m->data(m->index(i, 2)).toString().isEmpty()) << "the strip's level of tank " << i + 1;
                }
                EXPECT_EQ(m->data(m->index(1, 1)).toString(), QStringLiteral("АИ-95"));
                // The operator's keys: F2 opens the cell's editor, the digits replace the
                // reading, Tab leaves the cell.
                f->activateWindow();
                (void)QTest::qWaitForWindowActive(f);
                QTableView* grid = f->ui()->SesTankGrid;
                grid->setFocus();
                grid->setCurrentIndex(m->index(1, 2));
                QTest::keyClick(grid, Qt::Key_F2);
                auto* editor = qobject_cast<QAbstractSpinBox*>(f->focusWidget());
                EXPECT_TRUE(editor) << (f->focusWidget() ? f->focusWidget()->metaObject()->className() : "no focus");
                if (!editor) return 0;
                EXPECT_EQ(editor->text(), QStringLiteral("1350"));
                editor->selectAll();
                for (Qt::Key k : {Qt::Key_1, Qt::Key_7, Qt::Key_1, Qt::Key_2, Qt::Key_Tab}) QTest::keyClick(editor, k);
                // 1712 mm lies between 1600 mm (11 800 l) and 2000 mm (15 100 l); density 740.
                EXPECT_EQ(m->data(m->index(1, 2)).toString(), QStringLiteral("1712"));
                EXPECT_EQ(m->data(m->index(1, 3)).toString(), QStringLiteral("12724,00"));
                EXPECT_EQ(m->data(m->index(1, 6)).toString(), QStringLiteral("9415,76"));
                // 9 770 l in the book after the demo's past shift, 3 000 l received, 10 l sold: 36 l short.
                EXPECT_EQ(m->data(m->index(1, 8)).toString(), QStringLiteral("12760,00"));
                EXPECT_EQ(m->data(m->index(1, 9)).toString(), QStringLiteral("-36,00"));
                f->resize(980, 440);
                Grab(f, QStringLiteral("02_close_window"));
                QTest::mouseClick(f->ui()->OkBtn, Qt::LeftButton);
                return f->result();
            };
            QString reportText;
            drivers["lovir::report::ReportPreview"] = [&](QWidget* w) {
                auto* preview = static_cast<report::ReportPreview*>(w);
                preview->resize(1000, 740);
                preview->show();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(preview));
                Grab(preview, QStringLiteral("03_shift_report"));
                reportText = preview->report().pageTexts().join(QLatin1Char('\n'));
                preview->exportTo(report::ExportFormat::Pdf, Out(QStringLiteral("ShiftReport.pdf")));
                return 0;
            };
            int entries = 0;
            drivers["TMainForm"] = [&](QWidget* w) {
                auto* m = static_cast<TMainForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
                if (entries++ > 0) {
                    // The next entry: a new shift.
                    EXPECT_GT(CurrentSessionID, session);
                    EXPECT_EQ(CurrentSessionNum, sessionNum + 1);
                    EXPECT_TRUE(Scalar(QStringLiteral(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :s)"),
                                       {{"s", CurrentSessionID}}).isNull());
                    m->Action(QStringLiteral("ExitAct"))->trigger();
                    return 0;
                }
                session = CurrentSessionID;
                sessionNum = CurrentSessionNum;
                WorkTheShift(fr.get());
                cashBefore = fr->PaymentTotal(0);
                // The strip's tanks read by the demo level gauge.
                auto* strip = qobject_cast<TTanksForm*>(m->TankStrip()->Window());
                EXPECT_TRUE(strip);
                if (!strip) return 0;
                for (int n = 0; n < 100; ++n) {
                    bool all = strip->Tanks().size() == 3;
                    for (const auto& t : strip->Tanks()) all = all && t->Level() > 0;
                    if (all) break;
                    QTest::qWait(100);
                }
                for (const auto& t : strip->Tanks()) EXPECT_GT(t->Level(), 0) << t->TankID;
                QCoreApplication::processEvents();
                EXPECT_TRUE(m->grab().save(Out(QStringLiteral("01_main_window.png"))));
                m->activateWindow();
                (void)QTest::qWaitForWindowActive(m);
                QTest::keyClick(m, Qt::Key_F10);
                // A shortcut needs the active window, which a display without a window manager
                // may not give: then the tool bar's button.
                if (!modals.contains(QStringLiteral("TCloseSessionForm"))) m->Action(QStringLiteral("SessionCloseAct"))->trigger();
                EXPECT_FALSE(m->isVisible()) << "the main window closes after the close";
                return 0;
            };

            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
            start.ui()->Control->click();
            ASSERT_EQ(modals.count(QStringLiteral("TMainForm")), 1) << boxes.join(QLatin1Char('|')).toStdString();
            ASSERT_GT(session, 0);
            EXPECT_EQ(modals.count(QStringLiteral("TCloseSessionForm")), 1);
            EXPECT_EQ(modals.count(QStringLiteral("lovir::report::ReportPreview")), 1);
            for (const QString& b : boxes) EXPECT_FALSE(b.contains(QStringLiteral("Проблемы"))) << b.toStdString();
            EXPECT_TRUE(boxes.join(QLatin1Char('|')).contains(QStringLiteral("Вы хотите закрыть смену?")));

            // The question named every difference, and each became a posting.
            const QString question = [&] {
                for (const QString& b : boxes)
                    if (b.startsWith(QStringLiteral("При закрытии смены будут сформированы корректирующие документы:"))) return b;
                return QString();
            }();
            EXPECT_TRUE(question.contains(QStringLiteral("Списания потерь в емкости №2   Объемом: 36 л.\r"))) << question.toStdString();
            const int postings = Scalar(QStringLiteral(R"(SELECT (SELECT COUNT(*) FROM "flSurplusPosting" WHERE "SessionID" = :s)
                                                                + (SELECT COUNT(*) FROM "flLossRetirement" WHERE "SessionID" = :s) FROM RDB$DATABASE)"),
                                        {{"s", session}}).toInt();
            EXPECT_GE(postings, 3) << "one per tank at least";
            EXPECT_EQ(question.count(QStringLiteral("\r")) - 2, question.count(QStringLiteral(" л.\r")) + question.count(QStringLiteral(" кг.\r")));

            // One commit ended both shift rows and wrote the book figures: each tank's book now
            // holds what was measured.
            EXPECT_FALSE(Scalar(QStringLiteral(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :s)"), {{"s", session}}).isNull());
            EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysLocalSessions" WHERE "SessionID" = :s AND "EndDateTime" IS NULL)"),
                             {{"s", session}}).toInt(), 0);
            for (int tank = 1; tank <= 3; ++tank) {
                SCOPED_TRACE(tank);
                EXPECT_EQ(Money(QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = :t)"), {{"t", tank}}),
                          Money(QStringLiteral(R"(SELECT "FactFuelVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = :t)"),
                                {{"s", session}, {"t", tank}}));
            }
            EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 26)")).toString(),
                      QStringLiteral("Оператор: Иванов И.И.\rСмена №%1").arg(sessionNum));

            // The registrar: the payment-mode and hose reports, then its Z report; nothing left on it.
            QStringList docs;
            for (const QStringList& d : fr->Documents()) docs << d.join(QLatin1Char('\n'));
            const QString tape = docs.join(QLatin1Char('\n'));
            const int modesAt = tape.lastIndexOf(QStringLiteral("ОТЧЕТ ПО ВИДАМ ОПЛАТЫ"));
            const int hosesAt = tape.lastIndexOf(QStringLiteral("ОТЧЕТ ПО РУКАВАМ"));
            const int zAt = tape.lastIndexOf(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"));
            EXPECT_TRUE(modesAt >= 0 && modesAt < hosesAt && hosesAt < zAt) << tape.toStdString();
            EXPECT_TRUE(tape.contains(QStringLiteral(" Вид оплаты: Скидка(2)")));
            EXPECT_TRUE(tape.contains(QStringLiteral("   ВСЕГО ВЫРУЧКИ: ")));
            EXPECT_EQ(cashBefore, Currency::fromString(QStringLiteral("4934.25")));
            for (int kind = 0; kind < 4; ++kind) EXPECT_EQ(fr->PaymentTotal(kind), Currency()) << kind;

            // The report as a PDF: the shift, the operator, each fuel's litres and money per
            // payment mode, the grand total and each tank's surplus or loss.
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), Out(QStringLiteral("ShiftReport.pdf")), QStringLiteral("-")});
            ASSERT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
            const QString pdf = QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xA0), QLatin1Char(' '));
            const QStringList lines = pdf.split(QLatin1Char('\n'));
            auto lineWith = [&](const QStringList& parts, int from = 0) {
                for (int i = from; i < lines.size(); ++i) {
                    bool all = true;
                    for (const QString& part : parts) all = all && lines.at(i).contains(part);
                    if (all) return i;
                }
                return -1;
            };
            EXPECT_GE(lineWith({QStringLiteral("СМЕННЫЙ ОТЧЕТ № %1").arg(sessionNum)}), 0) << pdf.toStdString();
            EXPECT_GE(lineWith({QStringLiteral("Иванов И.И.")}), 0);
            const int cash = lineWith({QStringLiteral("Наличные")});
            const int discount = lineWith({QStringLiteral("Скидка (2)")});
            ASSERT_GE(cash, 0) << pdf.toStdString();
            ASSERT_GT(discount, cash) << pdf.toStdString();
            struct Line { int after; const char* fuel; const char* volume; const char* amount; };
            for (const Line& l : {Line{cash, "АИ-92", "20,00", "1 048,00"}, Line{cash, "АИ-95", "10,00", "579,00"},
                                  Line{cash, "ДТ", "30,00", "1 923,00"}, Line{discount, "АИ-92", "15,00", "762,45"},
                                  Line{discount, "ДТ", "10,00", "621,80"}}) {
                const int at = lineWith({QString::fromUtf8(l.fuel), QString::fromLatin1(l.volume), QString::fromUtf8(l.amount)}, l.after);
                EXPECT_TRUE(at > l.after && (l.after == discount || at < discount)) << l.fuel << " " << l.amount << "\n" << pdf.toStdString();
            }
            EXPECT_GE(lineWith({QStringLiteral("4 934,25")}), 0) << pdf.toStdString();
            for (int tank = 1; tank <= 3; ++tank) {
                const QVariantMap key{{"s", session}, {"t", tank}};
                const Currency loss = Money(QStringLiteral(R"(SELECT "LossVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = :t)"), key);
                const Currency surplus = Money(QStringLiteral(R"(SELECT "SurplusVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = :t)"), key);
                EXPECT_TRUE(loss != Currency() || surplus != Currency()) << tank;
                const Currency shown = loss != Currency() ? loss : surplus;
                EXPECT_GE(lineWith({Printed(shown)}), 0) << tank << " " << Printed(shown).toStdString() << "\n" << pdf.toStdString();
            }
            EXPECT_TRUE(reportText.contains(QStringLiteral("Н-17")));

            // The shift list with the closed shift and the demo's past one.
            {
                TSessionsViewFrame list;
                Hosted(&list, QSize(760, 520), [] {});
            }

            // The next entry opens a new shift.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
            start.ui()->Control->click();
            EXPECT_EQ(modals.count(QStringLiteral("TMainForm")), 2)
                << modals.join(QLatin1Char('|')).toStdString() << "\n" << boxes.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)")).toInt(), 1);
        }
        return;
    }
    test::WholeProgram::RunUnderXvfb(QStringLiteral("DemoClose.TheDemoStationsShiftCloseUnderXvfb"), kShots,
                                     QStringLiteral("demo_close_shots"),
                                     {QStringLiteral("TSessionSetupFrame"), QStringLiteral("01_main_window"),
                                      QStringLiteral("02_close_window"), QStringLiteral("03_shift_report"),
                                      QStringLiteral("TSessionsViewFrame")},
                                     150000);
    EXPECT_TRUE(QFileInfo(QDir(test::PicturePath(QStringLiteral("demo_close_shots"))).filePath(QStringLiteral("ShiftReport.pdf"))).size() > 0);
}
