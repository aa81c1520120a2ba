#pragma once
// The demo station's reference books: a fresh copy of the demo database, the common data
// module, the journal and the error reporter, the plug-in manager over the program's built-in
// modules and a driver manager. Helpers type into a book's cells the way the operator does and
// read the database on a connection of their own.
#include "app/BuiltInModules.h"
#include "backoffice/Books/BookFrame.h"
#include "backoffice/Books/ReferenceBooks.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DbGrid.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <gtest/gtest.h>
#include <memory>


class BooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        dir = std::make_unique<lovir::test::TempProgramDir>(false);
        QFile::copy(lovir::test::DemoDatabasePath(), dir->databasePath());
        QFile(dir->databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        responder = std::make_unique<lovir::test::Responder>();
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        InstallExceptHandler();
        ConnectErrorReporter();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CreateDriverManager();
        CurrentUserID = 0;
    }

    void TearDown() override
    {
        ReleaseBuiltInModules();
        ReleaseDriverManager();
        PluginManager.reset();
        CurrentUserID = 0;
        UninstallExceptHandler();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        responder.reset();
        dir.reset();
    }

    void Exec(const QString& sql, const QVariantMap& params = {}) { Query::executeOnce(CommonDM->Database, sql, params); }
    QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }

    // A second workplace on the same database.
    std::unique_ptr<Database> Other()
    {
        auto db = std::make_unique<Database>();
        db->setCharset(QStringLiteral("UTF8"));
        db->open(dir->databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
        return db;
    }
    // A value read back on a new connection.
    QVariant Fresh(const QString& sql, const QVariantMap& params = {})
    {
        auto db = Other();
        return Query::scalarOnce(db.get(), sql, params);
    }
    // Whether another workplace can take the row's lock at once (nothing here holds it).
    bool Free(const QString& table, const QString& key, const QVariant& id)
    {
        auto db = Other();
        Transaction t(db.get(), TransactionParams::readCommittedWrite());
        try {
            Query q(&t, QStringLiteral("SELECT \"%2\" FROM \"%1\" WHERE \"%2\" = :id WITH LOCK").arg(table, key));
            q.setParam(QStringLiteral("id"), id);
            q.execute();
            q.next();
            q.close();
            t.rollback();
            return true;
        } catch (const DbError&) {
            if (t.inTransaction()) t.rollback();
            return false;
        }
    }

    int AddUser(const QString& login)
    {
        const int id = int(CommonDM->Database->genId(QStringLiteral("sysGenUserID")));
        Exec(QStringLiteral(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))"),
             {{"id", id}, {"login", login}});
        return id;
    }
    void SetLaw(int userID, const QString& pluginID, bool read, bool write)
    {
        Exec(QStringLiteral(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))"),
             {{"r", read ? 1 : 0}, {"w", write ? 1 : 0}, {"u", userID}, {"p", pluginID}});
    }

    // A book as the directories host asks for it: the plug-in and its frame with the rights applied.
    template <class T = TBookFrame>
    std::shared_ptr<T> Open(const QString& guid)
    {
        auto plugin = PluginManager->PluginByID(guid, true);
        auto book = std::dynamic_pointer_cast<T>(plugin);
        if (book) book->Frame();
        return book;
    }

    // Types Text into the cell of Field on the current row and leaves the cell (Enter).
    static bool Type(TBookList* list, const QString& field, const QString& text)
    {
        lovir::DbGrid* grid = list->Grid();
        const int column = list->Model()->columnOf(field);
        const QModelIndex index = list->Model()->index(list->Data()->currentRow(), column);
        // editors closed before are only deleted later: they must not be mistaken for this one
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        grid->setCurrentIndex(index);
        grid->edit(index);
        if (!grid->isEditingCell()) return false;
        if (auto* box = grid->viewport()->findChild<QComboBox*>()) box->setCurrentIndex(box->findText(text));
        else if (auto* line = grid->viewport()->findChild<QLineEdit*>()) line->setText(text);
        grid->commitOpenEditor();
        return true;
    }
    // Opens the cell's editor, types and gives it up with Esc.
    static bool TypeAndEscape(TBookList* list, const QString& field, const QString& text)
    {
        lovir::DbGrid* grid = list->Grid();
        const QModelIndex index = list->Model()->index(list->Data()->currentRow(), list->Model()->columnOf(field));
        // editors closed before are only deleted later: they must not be mistaken for this one
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        grid->setCurrentIndex(index);
        grid->edit(index);
        if (!grid->isEditingCell()) return false;
        auto* line = grid->viewport()->findChild<QLineEdit*>();
        if (!line) return false;
        line->setText(text);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &esc);
        return !grid->isEditingCell();
    }

    std::unique_ptr<lovir::test::TempProgramDir> dir;
    std::unique_ptr<lovir::test::Responder> responder;
};
