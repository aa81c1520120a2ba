// The dispenser panel as a control-panel group and the pump plug-in that makes it.
#include "tests/panel/PanelFixture.h"

#include "core/GUIDInfo.h"
#include "core/OrdersSDK.h"
#include "core/PluginManagerUnit.h"
#include "forecourt/PumpPlug.h"
#include "platform/db/Database.h"

using lovir::Currency;

// SetUp does not build the panel. Each test calls MakeFrame itself, after changing the dispenser
// rows or the monitor width that Init has to see.
class PanelGroup : public PanelStation {};

// dcPumps rows: an empty device, an unknown device and two dispensers on one controller.
TEST_F(PanelGroup, BindsTheDispensersOfItsControllersOnly)
{
    // A dispenser with no device is left out without a journal entry: the single entry checked
    // below belongs to dispenser 3.
    Exec(R"(UPDATE "dcPumps" SET "DeviceGUID" = NULL WHERE "Num" = 2)");
    // This id differs from TrkInstanceID in its last digit, so no instance of the driver manager
    // answers to it.
    Exec(R"(UPDATE "dcPumps" SET "DeviceGUID" = '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A09}' WHERE "Num" = 3)");
    // Queued before MakeFrame because the message box opens inside Init.
    responder->answer(QStringLiteral("ТРК не создан."), lovir::Ok);
    ASSERT_TRUE(MakeFrame());

    QList<int> nums;
    for (TPump* p : frame->Pumps()) nums << p->Num();
    EXPECT_EQ(nums, (QList<int>{1, 4}));
    EXPECT_EQ(JournalOf(91), QStringList{QStringLiteral("Не найден указаный в настройках ТРК\rдрайвер топливного устройства\rТРК не создан.")});
    ASSERT_EQ(frame->FuelControllers().size(), 1) << "two dispensers, one controller";
    EXPECT_EQ(frame->FuelControllers().first(), trk);
    // PanelIndex is the position among the bound dispensers, not the number minus one: dispenser 4
    // sits at index 1.
    EXPECT_EQ(frame->Pumps()[1]->PanelIndex, 1);

    // On the main window: its panel, its four actions, the cursor on the first dispenser.
    ASSERT_EQ(host->Panels.size(), 1);
    // The index the host's Add returned, 0 for the first panel in the list.
    EXPECT_EQ(frame->PanelIndex(), 0);
    EXPECT_EQ(host->Panels.first()->GetCaption(), QStringLiteral("ТРК"));
    EXPECT_EQ(CurrentNum(), 1);
    EXPECT_TRUE(frame->LockHoseWatcher()->Listening());
    struct A { const char* name; const char* caption; const char* category; const char* keys; int tag; };
    // The order of the rows matters too, since the loop below compares the host's actions by
    // position.
    const A expected[] = {{"LockHosesAct", "Блокировка рукавов", "Управление", "", 100},
                          {"BackLightEnableAct", "Включить подсветку", "Управление", "Ctrl+=", 110},
                          {"BackLightDisableAct", "Отключить подсветку", "Управление", "Ctrl+-", 120},
                          {"OrderRegisterAct", "Журнал заказов ТРК", "Отчеты", "F8", 5}};
    // Fatal, because the loop indexes four entries.
    ASSERT_EQ(host->Actions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QAction* a = host->Actions[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(a->objectName(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(a->text(), QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(a->property("Category").toString(), QString::fromUtf8(expected[i].category));
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(expected[i].keys)));
        EXPECT_EQ(a->property("Tag").toInt(), expected[i].tag);
    }
    // Hoses of dispensers 1 and 4 by their fuels' codes.
    ASSERT_EQ(frame->FuelConfiguration().size(), 2);
    // Indexed like Pumps(), so entry 0 is dispenser 1 with three hoses and entry 1 is dispenser 4
    // with two.
    EXPECT_EQ(frame->FuelConfiguration()[0].size(), 3);
    EXPECT_EQ(frame->FuelConfiguration()[1].size(), 2);
    EXPECT_EQ(frame->Fuels().size(), 3);

    // TearDown calls Done once more on the same frame, so Done has to bear a second call.
    frame->Done();
    EXPECT_TRUE(host->Panels.isEmpty());
    EXPECT_TRUE(frame->Pumps().empty());
    // Done stops the watcher but keeps the object, so it can still be asked here.
    EXPECT_FALSE(frame->LockHoseWatcher()->Listening());
}

TEST_F(PanelGroup, NoDispensersGiveNoPanelAndNoActions)
{
    // The rows stay in the table and are only marked, so Init has to filter on Deleted to find
    // nothing.
    Exec(R"(UPDATE "dcPumps" SET "Deleted" = 1)");
    EXPECT_FALSE(MakeFrame());
    EXPECT_TRUE(host->Panels.isEmpty());
    EXPECT_TRUE(host->Actions.isEmpty());
    // With nothing to bind, Init returns before a watcher is created, unlike after Done, where a
    // stopped one remains.
    EXPECT_EQ(frame->LockHoseWatcher(), nullptr);
    EXPECT_TRUE(frame->FuelControllers().isEmpty());
}

// A failure late in Init leaves nothing of the dropped group in the main window.
TEST_F(PanelGroup, AFailedInitTakesBackWhatItAdded)
{
    // Each round lets Init get as far as one named step and throws there, so what has to be taken
    // back differs from round to round.
    for (const char* failing : {"devices", "panel", "actions", "listening"}) {
        SCOPED_TRACE(failing);
        // The list belongs to the host and outlives each frame; emptying it keeps one round's
        // leftovers from failing the next.
        host->Actions.clear();
        // MakeFrame is not used because the hook has to be set between Create and Init.
        frame = TPumpsFrame::Create();
        frame->SetControlPanelList(host);
        frame->SetActionList(&host->Actions);
        frame->InitStepHook = [failing](const QString& step) {
            if (step == QLatin1String(failing)) throw std::runtime_error("step failed");
        };
        // Init must catch the exception itself and report it in a box naming the method; it then
        // returns false instead of letting the exception through.
        responder->answer(QStringLiteral("TPumpsFrame.Init"), lovir::Ok);
        EXPECT_FALSE(frame->Init());
        EXPECT_TRUE(host->Panels.isEmpty());
        EXPECT_TRUE(host->Actions.isEmpty());
        // Depending on the step that failed, the watcher may not have been created yet, so both
        // outcomes are accepted.
        EXPECT_TRUE(!frame->LockHoseWatcher() || !frame->LockHoseWatcher()->Listening());
        EXPECT_TRUE(frame->Pumps().empty());
        // Zero means the error box really appeared and took its answer.
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // Drops the failed frame before the next round and, after the last one, leaves TearDown no
        // frame to call Done on.
        frame.reset();
    }
}

TEST_F(PanelGroup, PumpPluginHandsOutANewPanelPerRequest)
{
    RegisterBuiltInModules();
    PluginManager = std::make_shared<TPluginManager>();
    // The second argument is the free-on-release flag; the end of the test asks for the plug-in
    // again with false.
    auto plugin = PluginManager->PluginByID(PumpPluginGUID, true);
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->GetInfo().Name, QStringLiteral("Pump plugin"));
    EXPECT_EQ(plugin->GetInfo().GUID, PumpPluginGUID);
    EXPECT_EQ(plugin->GetManager(), PluginManager);

    auto first = PluginInterface<IControlPanelGroup>(plugin, IID_IControlPanelGroup);
    auto second = PluginInterface<IControlPanelGroup>(plugin, IID_IControlPanelGroup);
    ASSERT_TRUE(first && second);
    // Two requests must not share a panel, since each group keeps its own dispensers and cursor.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::dynamic_pointer_cast<TPumpsFrame>(first));
    // its settings pages and the order journal are objects of their own too
    EXPECT_TRUE(PluginInterface<ISettingPlugin>(plugin, IID_ISettingPlugin));
    EXPECT_TRUE(PluginInterface<IOrders>(plugin, IID_IOrders));
    // For an interface the plug-in does not make, the answer has to be null and not some object of
    // another kind.
    for (const QString& iid : {IID_IControlPanel, IID_IFrame, IID_IForm,
                               QStringLiteral("{00000000-0000-0000-C000-000000000046}")}) {
        SCOPED_TRACE(iid.toStdString());
        auto source = std::dynamic_pointer_cast<IInterfaceSource>(plugin);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->NewInterface(iid), nullptr);
    }
    // The panels live on their own references.
    std::weak_ptr<IControlPanelGroup> kept = first;
    // The plug-in goes first, to show that a panel it made does not need it to stay alive.
    plugin.reset();
    EXPECT_FALSE(kept.expired());
    first.reset();
    // Expiry here means that neither the manager nor the plug-in kept a hidden reference to the
    // panel.
    EXPECT_TRUE(kept.expired());

    // Without free-on-release too the object goes with its last reference, and lets go of the manager.
    auto unflagged = PluginManager->PluginByID(PumpPluginGUID, false);
    ASSERT_TRUE(unflagged);
    EXPECT_FALSE(unflagged->GetFreeOnRelease());
    unflagged.reset();
    // Taken before the reset, since a weak pointer can only watch an object that is still owned. A
    // plug-in that lived on would hold the manager through its own reference and make the check
    // below fail. The panel in second is still alive at this point, so it must not own the manager
    // either.
    const std::weak_ptr<IPluginManager> manager = PluginManager;
    PluginManager.reset();
    EXPECT_TRUE(manager.expired());
}

// One dispenser refusing: every dispenser asked to block, then every one released.
TEST_F(PanelGroup, BlockadeWithOneRefusalReleasesEveryDispenser)
{
    ASSERT_TRUE(MakeFrame());
    EXPECT_TRUE(frame->BlockadeOrders(true));
    for (TPump* p : frame->Pumps()) EXPECT_EQ(p->State(), TPump::psDisabled) << p->Num();
    // Dispensers disabled by the panel's own blockade do not count as activity elsewhere.
    EXPECT_TRUE(frame->ScanRemoteActivity());
    EXPECT_TRUE(frame->BlockadeOrders(false));
    for (TPump* p : frame->Pumps()) EXPECT_EQ(p->State(), TPump::psIdle) << p->Num();

    // Dispenser 3 held by another workplace on the controller.
    const QString other = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
    // Taken directly on the emulated controller, so the panel is not told and meets the refusal
    // only when it tries to block.
    ASSERT_TRUE(Emul(Pump(3))->Hold(1, other));
    host->Window.hide();
    // Leaves only the entries of the next call for the check of code 44.
    journal.clear();
    EXPECT_FALSE(frame->BlockadeOrders(true));
    // Dispensers 1 and 2 come before the refusing one and 4 after it; none of them may stay
    // disabled. Dispenser 3 is left out, as it was never the panel's to release.
    for (TPump* p : frame->Pumps())
        if (p->Num() != 3) {
            EXPECT_EQ(p->State(), TPump::psIdle) << p->Num();
        }
    EXPECT_EQ(JournalOf(44), QStringList{QStringLiteral("Ввод заказа невозможен\rТРК <3> занята.")});
    EXPECT_TRUE(Emul(Pump(1))->Hold(1, Pump(1)->LocalPumpGUID())) << "released on the controller too";
}

// A dispenser another workplace took shows it is not free, and keeps a shift from closing.
TEST_F(PanelGroup, ADispenserTakenElsewhereIsNotShownFree)
{
    ASSERT_TRUE(MakeFrame());
    TPump* three = Pump(3);
    EXPECT_EQ(three->StateText()->text(), QStringLiteral("Свободно"));
    EXPECT_TRUE(frame->ScanActivity());
    // Sets the state on the panel's side only; the controller is not involved.
    three->SetBusy(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    EXPECT_EQ(three->State(), TPump::psBusy);
    EXPECT_NE(three->StateText()->text(), QStringLiteral("Свободно"));
    EXPECT_FALSE(frame->ScanActivity()) << "the emulated controller is not network-controlled";
    EXPECT_FALSE(frame->ScanRemoteActivity());
}

// The information panel follows the current dispenser only.
TEST_F(PanelGroup, TheCurrentDispensersOrderIsRelayed)
{
    ASSERT_TRUE(MakeFrame());
    ASSERT_FALSE(host->Infos.isEmpty());
    EXPECT_EQ(host->Infos.last(), (TInfo{QStringLiteral("1"), QStringLiteral("Топливо-раздат. колонки"), {}, {}, {}}));

    TPump* one = Pump(1);
    // A hose has to be chosen first, because that starts the order entry that the typed digits go
    // into.
    one->CursorToHoseNum(1);
    QTest::keyClicks(one->OrderEdit(), QStringLiteral("10"));
    // A copy, because later events append to the list.
    const TInfo typed = host->Infos.last();
    EXPECT_EQ(typed.PumpNum, QStringLiteral("1"));
    EXPECT_EQ(typed.Unit, lovir::FormatSettings::current().currencyString);
    // An order by volume shows the other quantity, its money amount, in the currency unit.
    EXPECT_EQ(typed.Value, lovir::FormatSettings::current().formatFloat(one->Order().Amount, 2));
    // Keeps the comparison above from passing on zero against zero.
    EXPECT_NE(one->Order().Amount, Currency());

    const int before = int(host->Infos.size());
    TFillingData other;
    Pump(2)->GetFillingData(0, other);
    // The index passed is dispenser 2's while the cursor is on 1, so nothing may be added to
    // Infos.
    frame->ChangeFillingData(Pump(2)->PanelIndex, other);
    EXPECT_EQ(int(host->Infos.size()), before) << "not the current dispenser";

    // By amount: the volume in litres.
    TFillingData byAmount;
    // Starts from the dispenser's real data, so only the fields set below differ from a genuine
    // report.
    one->GetFillingData(0, byAmount);
    byAmount.OrderType = otByAmount;
    byAmount.Volume = Currency::fromString(QStringLiteral("3.5"));
    byAmount.ResidueVisible = true;
    byAmount.ResidueVolume = Currency::fromString(QStringLiteral("1.25"));
    // Index 0 is dispenser 1, the current one, so this report is passed on.
    frame->ChangeFillingData(0, byAmount);
    EXPECT_EQ(host->Infos.last().Value, QStringLiteral("3,50"));
    EXPECT_EQ(host->Infos.last().Unit, QStringLiteral("лит."));
    EXPECT_EQ(host->Infos.last().Dose, QStringLiteral("1,25"));
}

// Another workplace locks a hose: the panel hears it on its own connection and recolours it.
TEST_F(PanelGroup, ALockByAnotherConnectionRecoloursTheHose)
{
    ASSERT_TRUE(MakeFrame());
    THose* hose = Pump(2)->Hose(0);
    ASSERT_FALSE(hose->Locked());
    const QColor before = hose->CaptionLabel()->palette().color(QPalette::WindowText);

    // A separate connection, so the news can reach the panel only through the database event and
    // not through shared objects.
    Database other;
    other.open(CommonDM->Database->databaseName(), DatabaseUserName(), DatabasePassword());
    Query::executeOnce(&other, QStringLiteral(R"(INSERT INTO "flLockHoses" ("WorkbenchID", "UserID", "DateTime", "HoseID", "Action", "Description")
                                                  VALUES (NULL, 0, CURRENT_TIMESTAMP, :h, 1, 'ремонт'))"),
                       {{"h", hose->HoseID}});
    // The registration may not stand yet at the first post: post again until it is heard.
    for (int i = 0; i < 50 && !hose->Locked(); ++i) {
        // Runs the event loop for up to 200 ms a round, so fifty rounds give the panel about ten
        // seconds to hear the event.
        WaitFor([&] { return hose->Locked(); }, 200);
        // Only the event is repeated; the lock row is inserted once. The event text names no hose,
        // so the panel has to find out which one from the database.
        if (!hose->Locked()) Query::executeOnce(&other, QStringLiteral("EXECUTE BLOCK AS BEGIN POST_EVENT 'OnLockHose'; END"));
    }
    EXPECT_TRUE(hose->Locked());
    EXPECT_NE(hose->CaptionLabel()->palette().color(QPalette::WindowText), before);
    EXPECT_FALSE(Pump(1)->Hose(0)->Locked()) << "other hoses keep their state";
    other.close();
}

// The rows grow with the monitor the tank strip counts with, against 800 pixels.
TEST_F(PanelGroup, RowsScaleWithTheMonitorWidth)
{
    // Set before MakeFrame, replacing the 800 from SetUp: 1200 / 800 makes a factor of 1.5.
    tanks->SetMonitorWidth(1200);
    ASSERT_TRUE(MakeFrame());
    TPump* one = Pump(1);
    EXPECT_EQ(one->height(), 68);
    EXPECT_EQ(one->OrderEdit()->font().pointSizeF(), 27.0);
    EXPECT_EQ(one->Hose(0)->width(), 146);
    one->CursorToHoseNum(1);
    const QString fuel = one->Hose(0)->FuelName;
    QLabel* fuelLabel = nullptr;
    // Searched by text and by visibility within the dispenser, because a hidden label may carry
    // the same fuel name.
    for (QLabel* l : one->findChildren<QLabel*>())
        if (l->text() == fuel && l->isVisibleTo(one)) fuelLabel = l;
    ASSERT_TRUE(fuelLabel);
    // Names of five or more characters use the smaller base size: 12 * 1.5 = 18 points, while a
    // shorter name gets 18 * 1.5 = 27.
    EXPECT_EQ(fuelLabel->font().pointSizeF(), (fuel.size() >= 5 ? 12 : 18) * 1.5) << "the entry view keeps the grown fonts";
}
