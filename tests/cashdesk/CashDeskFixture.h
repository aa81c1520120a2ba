/*
 * Each test runs against a clock frozen at one instant and against global state that SetUp fills
 * and TearDown clears. SetUp goes from the session row to the driver manager, then to the two
 * devices created through it, and last to the plug-in registrations and the plug-in manager.
 * TearDown lets go of the plug-in side first and the devices after it. In between, a test enters
 * input with Type, adjusts rights with SetLaw, and reads the outcome back through Tape and
 * Journal.
 */
#pragma once
// The cash desk on a fresh database: an open shift, the emulated registrar and payment
// terminal in the driver manager, the plug-in table with the cash desk's rows and rights the
// test sets for the logged-in operator.
#include "tests/payments/PaymentsTestUtil.h"
#include "tests/support/CoreFixture.h"

#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "payments/CashOps/CashOpsUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/TestLaw.h"

#include <QHash>
#include <QLineEdit>
#include <QTest>

namespace cashdesk::test {

inline const QString FRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");
inline const QString TerminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A1}");

using TestLaw = lovir::test::TestLaw;

class CashDesk : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        // Two hours after the start of the session inserted below; with time standing still, a
        // test can compare a stored timestamp with Clock::now() for equality.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        Exec(QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "UserID")
                               VALUES (5, 5, 'Иванов', '2026-12-12 08:00:00', 1))"));
        CurrentSessionID = 5;
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            manager->CreateNewInstance(FRDriver, QStringLiteral("ФР-эмулятор"), FRID, QString()));
        // A failed assertion leaves SetUp here, before the null pointer would be dereferenced by
        // OpenSession.
        ASSERT_TRUE(fr);
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
        terminal = std::dynamic_pointer_cast<TVirtualTerminalSetupFrame>(manager->CreateNewInstance(
            QString::fromLatin1(DriversGUID[4]), QStringLiteral("Терминал-эмулятор"), TerminalID,
            QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=1000\r\n")));
        ASSERT_TRUE(terminal);
        law = std::make_shared<TestLaw>();
        // The factory hands out this one shared object on every call, so masks a test sets later
        // through SetLaw reach whoever already holds the plug-in.
        RegisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)),
                       [l = law](std::shared_ptr<IPluginManager>, bool) -> std::shared_ptr<IPlugin> { return l; }, {});
        CashOps::RegisterCashOpsPlugins();
        PluginManager = std::make_shared<TPluginManager>();
    }

    void TearDown() override
    {
        // The hook outlives the fixture, so a fault left by a test that stopped early would
        // otherwise fire in the next one.
        CashOps::CashFaultHook() = nullptr;
        PluginManager.reset();
        UnregisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)));
        UnregisterPlugin(PluginIndexByID(QString::fromLatin1(CashOps::FreeTerminalRegGUID)));
        law.reset();
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        // The fixture's own references go before ReleaseDriverManager, so they cannot keep devices
        // alive past it.
        fr.reset();
        terminal.reset();
        manager.reset();
        ReleaseDriverManager();
        CurrentSessionID = 0;
        lovir::Clock::reset();
        CoreTest::TearDown();
    }

    QStringList Journal(int category)
    {
        // Rows are joined with character 1 and split again, so events "A" and "B" come back as two
        // entries in EventID order. With no rows LIST yields NULL, which must become an empty
        // list, since splitting an empty string would give one empty entry.
        const QVariant all = Scalar(QStringLiteral("SELECT LIST(t, ASCII_CHAR(1)) FROM (SELECT \"EventString\" t FROM \"sysEvents\" "
                                                   "WHERE \"EventCategoryID\" = :c ORDER BY \"EventID\")"),
                                    {{QStringLiteral("c"), category}});
        return all.isNull() ? QStringList() : all.toString().split(QChar(1));
    }
    QString Tape() const { return fr->Tape().join(QLatin1Char('\n')); }
    void SetLaw(const char* guid, quint8 mask) { law->Masks.insert(QString::fromLatin1(guid), mask); }

    std::shared_ptr<TDriverManager> manager;
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    std::shared_ptr<TVirtualTerminalSetupFrame> terminal;
    std::shared_ptr<TestLaw> law;
};

// Types text into an editor as the operator would, replacing what is there.
inline void Type(QWidget* w, const QString& text)
{
    auto* e = qobject_cast<QLineEdit*>(w);
    if (!e) {
        QTest::keyClicks(w, text);
        return;
    }
    // Through the editor's own editing (validator, textEdited), which key events cannot carry
    // for Cyrillic letters.
    e->setFocus();
    e->selectAll();
    // Backspace deletes the selection, so an empty text over "150" still leaves the field empty.
    QTest::keyClick(e, Qt::Key_Backspace);
    e->insert(text);
}

} // namespace cashdesk::test
