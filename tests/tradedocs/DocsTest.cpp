// The family's rules around the documents: who may open what, which kinds are offered, the
// constants of a new document, the lock date, row locks between workplaces, and the refusals of
// the database that must not leave anything half stored.
#include "TradeDocsFixture.h"

#include "platform/ini/IniFile.h"
#include <QRegularExpression>
#include "platform/report/ReportPreview.h"

namespace {
// Key into Law->Masks for the closed-shift right. The shift test sets it to 6 to grant the right
// and to 2 to withhold it.
const QString ClosedShiftLaw = QStringLiteral("{BCAA33C3-38CE-4081-9219-8F7FB8C7AD8E}");
}

TEST_F(TradeDocs, TradeDocsIniSwitchesKindsOff)
{
    struct Case { const char* name; const char* ini; int user; bool offered; };
    // With a user logged in, a missing file offers the kind, but once the file exists only
    // Disabled=0 in the kind's own section does. The last row repeats the ini text of the third
    // with user 0, and there the switch does not count.
    const Case cases[] = {
        {"no file", nullptr, 5, true},
        {"section without the key", "[InBill]\nOther=1\n", 5, false},
        {"Disabled=1", "[InBill]\nDisabled=1\n", 5, false},
        {"Disabled=0", "[InBill]\nDisabled=0\n", 5, true},
        {"another kind's section only", "[OutBill]\nDisabled=0\n", 5, false},
        {"nobody logged in", "[InBill]\nDisabled=1\n", 0, true},
    };
    const QString cwd = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A case whose ini is null writes nothing, so the file has to go first for the case to run
        // without one.
        QFile::remove(dir->filePath(QStringLiteral("Ini/TradeDocs.ini")));
        if (c.ini) dir->writeFile(QStringLiteral("Ini/TradeDocs.ini"), c.ini);
        CurrentUserID = c.user;
        // The same manager is asked in every case, so the answer has to follow the file and the
        // user of the moment and not one remembered from the case before.
        EXPECT_EQ(bool(PluginManager->PluginByID(InBillKind().PluginGUID, true)), c.offered);
    }
    EXPECT_EQ(QDir::currentPath(), cwd);   // nothing changes the current directory
}

TEST_F(TradeDocs, RightsDecideWhatTheListOffers)
{
    // none: nothing opens, the journal names the kind
    Law->Masks[InBillKind().PluginGUID] = 0;
    // Answers are queued before the call that raises the message: the text is what the message
    // must contain, the second argument the button pressed.
    responder->answer(QStringLiteral("Приходные накладные."), lovir::Ok);
    EXPECT_EQ(OpenList(InBillKind()), nullptr);
    EXPECT_TRUE(journal.contains(QStringLiteral("97|Приходные накладные.")));
    CloseList();

    // a writer stores a document to look at later
    Law->Masks[InBillKind().PluginGUID] = 6;
    // The read-only stage below needs a row to open, and with mask 2 the list could not create it.
    OpenList(InBillKind())->Action(QStringLiteral("Новый"))->trigger();
    CloseList();

    // read only: the document is shown, nothing changes, Enter views too
    Law->Masks[InBillKind().PluginGUID] = 2;
    TTradeDocListForm* list = OpenList(InBillKind());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->Action(QStringLiteral("Новый"))->isEnabled());
    EXPECT_FALSE(list->Action(QStringLiteral("Изменить"))->isEnabled());
    EXPECT_FALSE(list->Action(QStringLiteral("Удалить"))->isEnabled());
    int views = 0;
    // Runs while the editor is open and stands in for the user. The counter proves that the editor
    // really came up, since checks inside a handler that was never called would fail nothing.
    auto view = [&](QWidget* w) {
        auto* ed = qobject_cast<TTradeDocEditForm*>(w);
        ++views;
        EXPECT_TRUE(ed->ViewMode());
        EXPECT_FALSE(ed->OKButton()->isEnabled());
        EXPECT_FALSE(ed->PartnerBox()->isEnabled());
        // a code read in a view is ignored, and no line can be added
        EXPECT_TRUE(Reader->Read(QStringLiteral("4600000000011"), Reader));
        // Triggered although the editor is in view mode: the line count must stay at 0, whatever
        // state the action shows.
        ed->Action(QStringLiteral("Новый"))->trigger();
        EXPECT_EQ(list->DM()->DDataSet->recordCount(), 0);
        return 0;
    };
    // One handler for each way in: the Enter key and the row activation below.
    responder->modal(view).modal(view);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once, so the first view is over before RowActivated opens the
    // second.
    QApplication::sendEvent(list, &enter);
    list->RowActivated();
    EXPECT_EQ(views, 2);
    EXPECT_EQ(Failures(), 0);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillD")").toInt(), 0);
}

// The list stays open while the constants change by plain SQL behind its back. The second document
// must therefore take its defaults from the database when it is created, not from values read when
// the list was opened. ConstID 3 gives the storage and ConstID 11 the partner.
TEST_F(TradeDocs, ConstantChangedCountsOnTheNextNewDocument)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    EXPECT_EQ(list->DM()->HDataSet->fieldByName("StorageID").toInt(), 1);
    Exec(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 3)");
    Exec(R"(UPDATE "sysConsts" SET "Value" = 10 WHERE "ConstID" = 11)");
    list->Action(QStringLiteral("Новый"))->trigger();
    EXPECT_EQ(list->DM()->HDataSet->fieldByName("StorageID").toInt(), 2);
    EXPECT_EQ(list->DM()->HDataSet->fieldByName("PartnerID").toInt(), 10);
    // Numbering goes on in spite of the changed constants: the first document took 1, this one
    // takes 2.
    EXPECT_EQ(list->DM()->HDataSet->fieldByName("NDoc").toInt(), 2);
}

TEST_F(TradeDocs, NewDocumentTheDatabaseRefusesIsNotListed)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    Exec(R"(UPDATE "sysConsts" SET "Value" = 99 WHERE "ConstID" = 3)");   // no such storage
    // The message is recognised by the name of the foreign key that storage 99 breaks.
    responder->answer(QStringLiteral("FK_trInBillH_StorageID"), lovir::No);
    list->Action(QStringLiteral("Новый"))->trigger();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(Failures(), 1);
    // The refused row must be gone from three places: the list's rows, the edit state of the data
    // set and the table itself.
    EXPECT_EQ(list->DM()->HDataSet->recordCount(), 0);
    EXPECT_FALSE(list->DM()->HDataSet->isEditing());
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillH")").toInt(), 0);
    Exec(R"(UPDATE "sysConsts" SET "Value" = 1 WHERE "ConstID" = 3)");
    // The same list, not reopened, creates a document once the constant is valid again. A count of
    // 1 and not 2 also shows that no trace of the refused row came back.
    list->Action(QStringLiteral("Новый"))->trigger();
    EXPECT_EQ(list->DM()->HDataSet->recordCount(), 1);
}

TEST_F(TradeDocs, ClosedShiftDocumentsNeedTheClosedShiftRight)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    const int doc = list->DM()->HDataSet->fieldByName("InBillHID").toInt();
    CloseList();
    // The only document moves two days back. Shift 7 ended one day ago and the current shift
    // starts ten minutes ago, so the document lies before the lock date whichever of the two
    // supplies it.
    Exec(R"(UPDATE "trInBillH" SET "DateDoc" = DATEADD(-2 DAY TO CURRENT_TIMESTAMP))");
    const QDateTime closedEnd = QDateTime::currentDateTime().addDays(-1);
    Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "StartDateTime", "EndDateTime") VALUES (7, 7, :s, :e))",
         {{"s", closedEnd.addSecs(-3600)}, {"e", closedEnd}});

    // Another workplace's view of the row lock.
    Database other;
    // A connection of its own, because the row lock has to be seen from outside the transaction
    // that holds it.
    other.open(dir->databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    // Tries to lock the document's row and tells whether that worked. The rollback gives the
    // probe's own lock back, so that asking does not block the editing or deleting that follows. A
    // database error is taken to mean that the row is held.
    auto lockable = [&] {
        Transaction tr(&other, TransactionParams::readCommittedWrite());
        try {
            Query::scalar(&tr, QStringLiteral(R"(SELECT "InBillHID" FROM "trInBillH" WHERE "InBillHID" = :d WITH LOCK)"), {{"d", doc}});
            tr.rollback();
            return true;
        } catch (const DbError&) {
            return false;
        }
    };

    struct Case { const char* name; int sessionID; bool right; bool editable; };
    const Case cases[] = {
        {"open shift, no right", 1, false, false},
        {"no shift open: the last closed shift's end", 0, false, false},
        {"with the right", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentSessionID = c.sessionID;
        // Set in the case without an open shift too, which shows that the start is ignored when
        // the session is 0 and the end of shift 7 counts instead.
        CurrentSessionStart = QDateTime::currentDateTime().addSecs(-600);
        Law->Masks[ClosedShiftLaw] = c.right ? 6 : 2;
        list = OpenList(InBillKind());
        ASSERT_NE(list, nullptr);
        TTradeDocDM* dm = list->DM();
        // The exact lock date is compared only where it restricts the user; with the right, the
        // test looks at what the editor allows.
        if (!c.right) {
            EXPECT_EQ(dm->LockDate, c.sessionID ? CurrentSessionStart : closedEnd);
        }
        bool shown = false;
        WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
            shown = true;
            EXPECT_EQ(ed->ViewMode(), !c.editable);
            // a view holds no lock; an editing does
            EXPECT_EQ(lockable(), !c.editable);
            if (c.editable) {
                // no date before the lock date, but any date with the right
                dm->SetHeaderField(QStringLiteral("DateDoc"), QDateTime::currentDateTime().addDays(-3));
            }
            // Returns 0 instead of pressing OK, so the edit is left unconfirmed. The lock must be
            // free again after this way out as well, which the check after the editor proves.
            return 0;
        });
        EXPECT_TRUE(shown);
        EXPECT_TRUE(lockable());
        if (!c.editable) {
            // a delete refused by the lock date gives its lock back at once
            responder->answer(QStringLiteral("Удаление документа запрещено."), lovir::Ok);
            list->Action(QStringLiteral("Удалить"))->trigger();
            EXPECT_TRUE(lockable());
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillH")").toInt(), 1);
        }
        CloseList();
    }

    // without the right a new or edited date before the lock date is refused
    CurrentSessionID = 1;
    // The last case of the loop granted the right, so it is withdrawn before the list is opened
    // again. CurrentSessionStart keeps the value that case gave it.
    Law->Masks[ClosedShiftLaw] = 2;
    list = OpenList(InBillKind());
    // The new document is dated now, after the lock date, so it opens for editing where the old
    // one would only be shown.
    list->Action(QStringLiteral("Новый"))->trigger();
    responder->answer(QStringLiteral("Дата документа не может быть раньше"), lovir::Ok);
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        EXPECT_FALSE(ed->ViewMode());
        const QDateTime before = list->DM()->HDataSet->fieldByName("DateDoc").toDateTime();
        // One second before the start of the shift is the nearest refused value at this step. The
        // field must keep its old date after the abort.
        EXPECT_THROW(list->DM()->SetHeaderField(QStringLiteral("DateDoc"), CurrentSessionStart.addSecs(-1)), EAbort);
        EXPECT_EQ(list->DM()->HDataSet->fieldByName("DateDoc").toDateTime(), before);
        return PressOK(ed);
    });
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // a delete cancelled at its question gives its lock back too
    responder->answer(QStringLiteral("Удаление документа. Продолжать?"), lovir::Cancel);
    list->Action(QStringLiteral("Удалить"))->trigger();
    EXPECT_FALSE(list->DM()->WriteTransaction->inTransaction());
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillH")").toInt(), 2);
    responder->answer(QStringLiteral("Удаление документа. Продолжать?"), lovir::Ok);
    list->Action(QStringLiteral("Удалить"))->trigger();
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillH")").toInt(), 1);
    CloseList();
    other.close();
}

TEST_F(TradeDocs, SecondWorkplaceIsToldTheDocumentIsLocked)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    TTradeDocDM* dm = list->DM();

    Database other;
    other.open(dir->databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    // A second data module on its own connection plays the other workplace, without a list window.
    // Rights are applied before the headers are opened.
    auto second = std::make_unique<TInBillDM>(&other);
    second->ApplyRights();
    second->OpenHeaders();
    ASSERT_EQ(second->HDataSet->recordCount(), 1);

    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "3");
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 2);
        // the second workplace: edit and delete both refused, no editor
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
        // Two equal answers, one for the edit and one for the delete. Both calls are made while
        // the first workplace's editor is open and holds the row.
        responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
        second->EditCurrent();
        second->DeleteCurrent();
        EXPECT_FALSE(second->HasEditor());
        EXPECT_FALSE(second->HDataSet->isEditing());
        EXPECT_EQ(dm->DDataSet->recordCount(), 2);
        return PressOK(ed);
    });
    EXPECT_EQ(responder->pendingAnswers(), 0);
    second->HDataSet->refresh();
    // Three of item 1 at 480 make 1440, and 20 % tax adds 288, giving 1728. The line of item 2 got
    // no quantity and adds nothing.
    EXPECT_EQ(CurrencyFromVariant(second->HDataSet->fieldByName("Total")), C("1728"));
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillD")").toInt(), 2);
    // The data module works on the second connection, so it has to go before that connection is
    // closed.
    second.reset();
    other.close();
}

TEST_F(TradeDocs, GoodsGoneOrBadUnitsAreRefusedAndTheRestStays)
{
    Exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "NdsID", "UnitID", "ItemCode") VALUES (50, 'Щетка', 'Щетка', 1, 1, '50'))");
    Exec(R"(INSERT INTO "dcItemUnits" ("ItemUnitID", "ItemID", "UnitID", "Factor") VALUES (51, 50, 3, 0))");
    // The test did not choose this id itself, so it is looked up. It is the unit the line must
    // still have after the unit of factor 0 is refused.
    const int base = Scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 50 AND "UnitID" = 1)").toInt();
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    TTradeDocDM* dm = list->DM();
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        DataSet* d = dm->DDataSet;
        // a cleared header field is refused and keeps its value
        for (const char* f : {"PartnerID", "StorageID", "PriceID", "NDoc", "DateDoc", "IsReturn"}) {
            // Both a null and a blank string count as cleared, and after either refusal the field
            // is compared with the value saved here.
            const QVariant before = dm->HDataSet->fieldByName(QString::fromLatin1(f));
            EXPECT_THROW(dm->SetHeaderField(QString::fromLatin1(f), QVariant()), EAbort) << f;
            EXPECT_THROW(dm->SetHeaderField(QString::fromLatin1(f), QString(" ")), EAbort) << f;
            EXPECT_EQ(dm->HDataSet->fieldByName(QString::fromLatin1(f)), before) << f;
        }
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "2");
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 50);
        Type(ed, "Quantity", "4");
        // a unit of factor 0 is refused with a message
        responder->answer(QStringLiteral("Коэффициент пересчета единицы измерения"), lovir::Ok);
        Choose(ed, "UnitName", 51);
        EXPECT_EQ(d->fieldByName("ItemUnitID").toInt(), base);
        // the second workplace deletes an item while the editor is open
        Exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "NdsID", "UnitID") VALUES (51, 'Скребок', 1, 1))");
        // The order matters: the item is loaded into the editor's references while it exists and
        // deleted afterwards, so the editor still offers goods that the database no longer has.
        dm->LoadReferences();
        Exec(R"(DELETE FROM "dcItems" WHERE "ItemID" = 51)");
        ed->Action(QStringLiteral("Новый"))->trigger();
        responder->answer(QStringLiteral("удален из справочника"), lovir::Ok);
        Choose(ed, "ItemID", 51);
        EXPECT_EQ(d->fieldByName("ItemID").toInt(), 0);
        EXPECT_EQ(d->recordCount(), 3);
        ed->Action(QStringLiteral("Удалить"))->trigger();
        return PressOK(ed);
    });
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // These refusals are plain messages to the user and do not count as failures, unlike the
    // foreign key error in the test of the refused document.
    EXPECT_EQ(Failures(), 0);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trInBillD")").toInt(), 2);
}

TEST_F(TradeDocs, ListKeepsItsLayoutPrintsAndDescribes)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    // Uneven sizes, so that a default width is unlikely to pass for a restored one.
    list->resize(777, 433);
    list->ListGrid()->setColumnWidth(2, 211);
    list->show();
    list->hide();
    CloseList();
    // Read only after CloseList, when the layout must already be on disk.
    const lovir::IniFile ini(dir->filePath(QStringLiteral("ini/InBill.ini")));
    EXPECT_EQ(ini.readInteger(QStringLiteral("List"), QStringLiteral("Width")), 777);
    EXPECT_FALSE(ini.readString(QStringLiteral("List"), QStringLiteral("ColumnWidths")).isEmpty());

    list = OpenList(InBillKind());
    // Checks the shape of the text in column 1, day/month/year and time with seconds, since the
    // moment itself differs on each run.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(list->ListGrid()->model()->index(0, 1).data().toString()).hasMatch());
    list->show();
    EXPECT_EQ(list->width(), 777);
    EXPECT_EQ(list->ListGrid()->columnWidth(2), 211);
    list->hide();

    // the list printed through the report preview, under the kind's print title
    bool previewed = false;
    responder->modal([&](QWidget* w) {
        auto* preview = qobject_cast<lovir::report::ReportPreview*>(w);
        EXPECT_NE(preview, nullptr);
        // A plain return, because the ASSERT macros return no value and cannot be used in a
        // handler that returns int.
        if (!preview) return 0;
        previewed = true;
        QStringList texts;
        for (const auto& o : preview->report().pages.at(0).objects) texts << o.text;
        EXPECT_TRUE(texts.contains(QStringLiteral("Реестр приходных накладных")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Поставщик")));
        return 0;
    });
    list->Action(QStringLiteral("Печать"))->trigger();
    EXPECT_TRUE(previewed);
    // No description module is present in the test, so the action has to end in this message.
    responder->answer(QStringLiteral("Модуль описаний объектов системы не найден."), lovir::Ok);
    list->Action(QStringLiteral("Описание"))->trigger();
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
