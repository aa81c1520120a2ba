#pragma once
// The back-office reports on a fresh copy of the demo database: the common data module, the
// error reporter, the report plug-ins in the plug-in manager and the report templates laid
// into the program folder. A report is built with its own button and exported to PDF from
// the preview it opens; pdftotext reads the file back.
#include "backoffice/Reports/BackofficeReports.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Currency.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/TestSupport.h"
#include "app/BuiltInModules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>


class BoReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        dir = std::make_unique<lovir::test::TempProgramDir>(false);
        ASSERT_TRUE(QFile::copy(lovir::test::DemoDatabasePath(), dir->databasePath()));
        QFile(dir->databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QDir patterns(lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns/BackOffice"));
        for (const QString& f : patterns.entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
            QFile in(patterns.filePath(f));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            dir->writeFile(QStringLiteral("ReportPatterns/BackOffice/") + f, in.readAll());
        }
        responder = std::make_unique<lovir::test::Responder>();
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        InstallExceptHandler();
        ConnectErrorReporter();
        RegisterBackofficeReportPlugins();
        PluginManager = std::make_shared<TPluginManager>();
    }

    void TearDown() override
    {
        plugin.reset();
        PluginManager.reset();
        UninstallExceptHandler();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        responder.reset();
        dir.reset();
    }

    // The report window of a plug-in as the main window gets it.
    template <class T>
    T* Open(const char* GUID)
    {
        plugin = PluginInterface<IForm>(PluginManager->PluginByID(QString::fromLatin1(GUID), true), IID_IForm);
        EXPECT_TRUE(plugin);
        return plugin ? qobject_cast<T*>(plugin->Form()) : nullptr;
    }

    // "Сформировать" clicked; the preview it opens exports the report to PDF and closes. The
    // text of the file as pdftotext lays it out, spaces run together; empty when no preview.
    // The files stay beside the test program for a person to look at.
    QString BuildPdf(QWidget* Window)
    {
        const QString folder = lovir::test::PicturePath(QStringLiteral("boreports-pdf"));
        QDir().mkpath(folder);
        const QString pdf = QDir(folder).filePath(QStringLiteral("%1-%2.pdf")
            .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())).arg(++built));
        QFile::remove(pdf);
        bool shown = false;
        responder->modal([&](QWidget* w) {
            auto* preview = qobject_cast<lovir::report::ReportPreview*>(w);
            EXPECT_TRUE(preview);
            if (!preview) return 0;
            shown = true;
            EXPECT_FALSE(preview->editingAllowed()) << "the preview offers no editing";
            EXPECT_FALSE(preview->action(QStringLiteral("EditAct"))->isVisible());
            preview->exportTo(lovir::report::ExportFormat::Pdf, pdf);
            return 0;
        });
        Window->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
        if (!shown) return QString();
        EXPECT_TRUE(QFile::exists(pdf));
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(p.waitForFinished(30000));
        QString text = QString::fromUtf8(p.readAllStandardOutput());
        text.replace(QChar(0x00A0), QLatin1Char(' '));
        text.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
        return text;
    }

    // The lines of a text that hold every part given, in order.
    static QStringList LinesWith(const QString& Text, const QString& Part)
    {
        QStringList r;
        for (const QString& l : Text.split(QLatin1Char('\n')))
            if (l.contains(Part)) r << l.trimmed();
        return r;
    }

    // Figures as the PDF text shows them (the thousands separator read back as a plain space).
    static QString Money(lovir::Currency C)
    {
        return lovir::FormatSettings::current().formatNumber(C, 2).replace(QChar(0x00A0), QLatin1Char(' '));
    }
    // A date variable: the date, and the time when it is not midnight.
    static QString DateText(const QDateTime& D)
    {
        const lovir::FormatSettings& f = lovir::FormatSettings::current();
        return D.time() == QTime(0, 0) ? f.formatDate(D.date()) : f.formatDateTime(D);
    }

    // The day the demo station was built: its past shift lies five days before it, and its
    // documents in the weeks before that.
    QDate DemoDay()
    {
        return Scalar(QStringLiteral(R"(SELECT "StartDateTime" FROM "sysSessions" WHERE "SessionID" = 0)")).toDateTime().date().addDays(5);
    }

    void Exec(const QString& sql, const QVariantMap& params = {}) { Query::executeOnce(CommonDM->Database, sql, params); }
    QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }
    // Values the statement does not name are left out.
    lovir::Currency Sum(const QString& sql, const QVariantMap& params = {})
    {
        QVariantMap used;
        for (auto it = params.begin(); it != params.end(); ++it)
            if (sql.contains(QRegularExpression(QStringLiteral(":%1\\b").arg(it.key())))) used.insert(it.key(), it.value());
        return CurrencyFromVariant(Scalar(sql, used));
    }

    std::unique_ptr<lovir::test::TempProgramDir> dir;
    std::unique_ptr<lovir::test::Responder> responder;
    std::shared_ptr<IForm> plugin;
    int built = 0;
};
