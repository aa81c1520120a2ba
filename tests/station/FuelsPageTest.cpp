// The fuels page in a host: checks of price and section, duplicates, deleting a fuel in use,
// the colour choice, a row held elsewhere and the rights.
#include "StationFixture.h"

#include "forecourt/FuelsSettingFr.h"
#include "platform/db/DataSet.h"
#include "platform/ui/ColorRef.h"

#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace {

// Drives the fuels settings page through its plugin and compares what the page accepts with what
// the "dcFuels" rows hold afterwards. SetUp stores two fuels, Show puts the page in a host widget,
// Type enters values through the grid's model, and Row reads the saved state back by SQL, past the
// page's own data set. Message boxes are answered by the responder, so an expected answer has to
// be queued before the click or key that raises it. A typed value stays a pending edit until the
// page posts or cancels it.
class FuelsPage : public StationTest {
protected:
    void SetUp() override
    {
        // The inserts below run through the base fixture, so its set-up has to be finished first.
        StationTest::SetUp();
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color")
                VALUES (1, 1, 'АИ-92', 'Бензин АИ-92', 50.50, 1, '92', 255))");
        Exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color")
                VALUES (2, 2, 'ДТ', 'Дизельное топливо', 60.00, 2, '50', 0))");
        // Fuels 1 and 2 were inserted with explicit keys, so this comes after them and before the
        // page adds a fuel of its own.
        SkipKeys();
    }
    void TearDown() override
    {
        // The host owns the page as its Qt child, so resetting it first deletes the page while the
        // plugin that made it still exists.
        host.reset();
        plugin.reset();
        StationTest::TearDown();
    }
    // The returned page belongs to host and is valid only until host is reset. Parenting it before
    // host->show() makes it appear together with the host.
    TFuelsSettingFrame* Show()
    {
        plugin = Plugin<ISettingPlugin>(FuelsSettingPluginGUID);
        auto* page = qobject_cast<TFuelsSettingFrame*>(plugin->Frame(nullptr));
        host = std::make_unique<QWidget>();
        page->setParent(host.get());
        host->show();
        return page;
    }
    // Looks the column up by field name, so the tests don't depend on column order. The result is
    // that of setData: false means the model refused the value at entry. An unknown field also
    // gives false, but marks the test as failed.
    bool Type(TFuelsSettingFrame* page, int row, const QString& field, const QVariant& value)
    {
        QAbstractItemModel* m = page->Fuels_grd->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (static_cast<DataSetModel*>(m)->fieldAt(c) == field) return m->setData(m->index(row, c), value);
        ADD_FAILURE() << "no column " << field.toStdString();
        return false;
    }
    // Joins the columns with '|' so that section() can pick one: 0 HotKey, 1 Name, 2 Price, 3
    // RegSection, 4 Deleted, 5 Color. Fuel 1 starts as 1|АИ-92|50.50|1|0|255. A null in any of
    // them would make the whole string null.
    QString Row(int fuelID)
    {
        return Scalar(R"(SELECT "HotKey" || '|' || "Name" || '|' || "Price" || '|' || "RegSection" || '|' || "Deleted"
                         || '|' || "Color" FROM "dcFuels" WHERE "FuelID" = :id)", {{"id", fuelID}}).toString();
    }
    std::shared_ptr<ISettingPlugin> plugin;
    std::unique_ptr<QWidget> host;
};

TEST_F(FuelsPage, PriceAndSectionLimits)
{
    // Each pair sits on a limit and just outside it: the price runs from 0,01 to 10000 and the
    // section from 1 to 16, ends included. Accepted rows need no message, hence the null pointers.
    const struct { const char* field; const char* value; bool accepted; const char* message; } cases[] = {
        {"Price", "0", false, "Значение поля \"Цена\""},
        {"Price", "10000,01", false, "Значение поля \"Цена\""},
        {"Price", "0,01", true, nullptr},
        {"Price", "10000", true, nullptr},
        {"RegSection", "0", false, "Секция регистратора"},
        {"RegSection", "17", false, "Секция регистратора"},
        {"RegSection", "16", true, nullptr},
        {"RegSection", "1", true, nullptr},
    };
    TFuelsSettingFrame* page = Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.value);
        const QString before = Row(1);
        // Entry itself succeeds even for values out of range; the limits are applied when the row
        // is posted.
        ASSERT_TRUE(Type(page, 0, c.field, QString::fromLatin1(c.value)));
        if (!c.accepted) responder->answer(QString::fromUtf8(c.message), lovir::Ok);
        EXPECT_EQ(page->PostClick(), c.accepted);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        if (c.accepted) {
            // An accepted value must differ from the stored one, so the order of cases matters:
            // section 1 counts as a change only because the case before it stored 16.
            EXPECT_NE(Row(1), before);
        } else {
            EXPECT_EQ(Row(1), before);
            EXPECT_TRUE(page->Fuels().isEditing());   // the typed values stay for correction
            // Without the cancel the refused value would still be pending when the next case types
            // into the row.
            page->CancelClick();
        }
    }
    // An empty or huge input is dropped without a word.
    EXPECT_FALSE(Type(page, 0, "Price", QString()));
    // Here setData itself returns false, unlike the out-of-range prices above, which it takes and
    // PostClick refuses.
    EXPECT_FALSE(Type(page, 0, "Price", QStringLiteral("999999999999999")));
}

TEST_F(FuelsPage, NewFuelNeedsPriceAndSectionAndAUniqueNumber)
{
    TFuelsSettingFrame* page = Show();
    page->InsertClick();
    // The new row's place is asked from the data set instead of being assumed.
    const int row = page->Fuels().currentRow();
    Type(page, row, "HotKey", "3");
    Type(page, row, "Name", QStringLiteral("АИ-95"));
    responder->answer(QStringLiteral("Значение поля \"Цена\""), lovir::Ok);
    EXPECT_FALSE(page->PostClick());
    Type(page, row, "Price", "55,3");
    // Cleared explicitly, so the next refusal concerns the section whatever value the new row
    // started with.
    Type(page, row, "RegSection", QVariant());
    responder->answer(QStringLiteral("Секция регистратора"), lovir::Ok);
    EXPECT_FALSE(page->PostClick());
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcFuels")").toInt(), 2);

    Type(page, row, "RegSection", "3");
    Type(page, row, "HotKey", "2");   // the number of ДТ
    responder->answer(QStringLiteral("Повторение уникального поля в записи"), lovir::Ok);
    EXPECT_FALSE(page->PostClick());
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "dcFuels")").toInt(), 2);
    // Drops the refused row, so the second attempt starts from a fresh insert.
    page->CancelClick();

    page->InsertClick();
    const int again = page->Fuels().currentRow();
    for (const auto& [f, v] : std::initializer_list<std::pair<const char*, QString>>{
             {"HotKey", "3"}, {"Name", QStringLiteral("АИ-95")}, {"Price", "55,30"}, {"RegSection", "3"}})
        Type(page, again, f, v);
    EXPECT_TRUE(page->PostClick());
    EXPECT_EQ(Scalar(R"(SELECT CAST("Price" AS VARCHAR(20)) FROM "dcFuels" WHERE "HotKey" = 3)").toString(), QStringLiteral("55.30"));
    // After the post the data set still stands on the new fuel, so its current record gives the
    // name just entered.
    EXPECT_EQ(page->Fuels().fieldByName("Name").toString(), QStringLiteral("АИ-95"));

    // Leaving the page posts a pending edit; a fresh page on the same rows reads it back.
    Type(page, 0, "FullName", QStringLiteral("Бензин Регуляр-92"));
    page->setParent(nullptr);
    EXPECT_EQ(Scalar(R"(SELECT "FullName" FROM "dcFuels" WHERE "FuelID" = 1)").toString(), QStringLiteral("Бензин Регуляр-92"));
}

TEST_F(FuelsPage, DeletingAFuelATankUses)
{
    Exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "Address") VALUES (1, 1, 1, 10000, 2000, 1))");
    TFuelsSettingFrame* page = Show();
    page->Fuels_grd->setCurrentIndex(page->Fuels_grd->model()->index(0, 0));
    responder->answer(QStringLiteral("Вы уверены, что хотите удалить нефтепродукт?"), lovir::Ok);
    // Two boxes follow one click: the confirmation, then the refusal because tank 1 holds fuel 1.
    // They are queued in that order.
    responder->answer(QStringLiteral("Удаление нефтепродукта невозможно."), lovir::Ok);
    page->DeleteClick();
    EXPECT_EQ(Row(1).section('|', 4, 4), QStringLiteral("0"));

    page->Fuels_grd->setCurrentIndex(page->Fuels_grd->model()->index(1, 0));
    // Refusing the question must leave the fuel alone; the same click is then repeated with Ok.
    responder->answer(QStringLiteral("удалить нефтепродукт"), lovir::Cancel);
    page->DeleteClick();
    EXPECT_EQ(Row(2).section('|', 4, 4), QStringLiteral("0"));
    responder->answer(QStringLiteral("удалить нефтепродукт"), lovir::Ok);
    page->DeleteClick();
    // Deleting only marks the row: SQL still finds it with Deleted = 1, while the page's data set
    // shrinks to one record.
    EXPECT_EQ(Row(2).section('|', 4, 4), QStringLiteral("1"));
    EXPECT_EQ(page->Fuels().recordCount(), 1);
}

TEST_F(FuelsPage, ColourChoicePostsAtOnce)
{
    TFuelsSettingFrame* page = Show();
    page->Fuels_grd->setCurrentIndex(page->Fuels_grd->model()->index(1, 0));
    QColor offered;
    // The handler keeps the colour the page proposes, which is fuel 2's stored 0, and answers with
    // green, stored as 65280.
    responder->color([&](const QColor& c) { offered = c; return lovir::ColorFromRef(0x00FF00); });
    page->ColorClick();
    EXPECT_EQ(lovir::ColorToRef(offered), 0u);
    EXPECT_EQ(Row(2).section('|', 5, 5), QString::number(0x00FF00));
    EXPECT_FALSE(page->Fuels().isEditing());
    // Every column that shows the name paints it in the fuel's colour.
    QAbstractItemModel* m = page->Fuels_grd->model();
    for (int c : {1, 5, 6}) EXPECT_EQ(m->index(1, c).data(Qt::ForegroundRole).value<QColor>(), lovir::ColorFromRef(0x00FF00));
}

TEST_F(FuelsPage, EnterOnTheSampleChoosesItsColour)
{
    TFuelsSettingFrame* page = Show();
    int asked = 0;
    responder->color([&](const QColor&) {
        ++asked;
        return QColor();   // cancelled
    });
    QStringList opened;
    QAbstractItemModel* m = page->Fuels_grd->model();
    // Presses Return in every column of the second row and notes the header of each one that
    // brings up the colour dialog; exactly one may do so.
    for (int c = 0; c < m->columnCount(); ++c) {
        const int before = asked;
        page->Fuels_grd->setCurrentIndex(m->index(1, c));
        QTest::keyClick(page->Fuels_grd, Qt::Key_Return);
        if (asked > before) opened << m->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(opened.size(), 1) << "the sample's column alone: " << opened.join(',').toStdString();
}

TEST_F(FuelsPage, ARowHeldElsewhereIsNotEdited)
{
    Transaction other(CommonDM->Database, TransactionParams::readCommittedWrite());
    // Setting the colour to itself changes no data, but the uncommitted update keeps the row
    // locked for other transactions.
    Query hold(&other, R"(UPDATE "dcFuels" SET "Color" = "Color" WHERE "FuelID" = 1)");
    hold.execute();
    TFuelsSettingFrame* page = Show();
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
    // The lock is met when the edit starts, so setData already fails and no pending edit is left
    // to cancel.
    EXPECT_FALSE(Type(page, 0, "Price", "70"));
    EXPECT_FALSE(page->Fuels().isEditing());
    EXPECT_EQ(responder->pendingAnswers(), 0);
    other.rollback();
}

TEST_F(FuelsPage, WithoutWriteRight)
{
    // The two flags are the read and the write right. The login comes before Show, so the page is
    // built under the reduced rights.
    LogInWithLaw(FuelsSettingPluginGUID, true, false);
    TFuelsSettingFrame* page = Show();
    QAbstractItemModel* m = page->Fuels_grd->model();
    EXPECT_FALSE(m->flags(m->index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(page->Insert_btn->isEnabled());
    EXPECT_FALSE(page->Delete_btn->isEnabled());
    // The colour button is hidden, while insert and delete stay visible but disabled.
    EXPECT_TRUE(page->Color_btn->isHidden());
}

} // namespace

// Moving off an edited row posts it, so a refused post has to hold back both the data set's record
// and the grid's current index. Once the edit is cancelled, the same key moves both to row 1.
TEST_F(FuelsPage, LeavingARefusedRowByKeyKeepsTheCursorOnIt)
{
    TFuelsSettingFrame* page = Show();
    QTableView* grid = page->Fuels_grd;
    grid->setFocus();
    ASSERT_EQ(page->Fuels().currentRow(), 0);
    ASSERT_TRUE(Type(page, 0, "HotKey", "2"));   // the number of ДТ
    responder->answer(QStringLiteral("Повторение уникального поля в записи"), lovir::Ok);
    QTest::keyClick(grid, Qt::Key_Down);
    // Events queued by the key press are handled before the two positions are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->Fuels().currentRow(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_TRUE(page->Fuels().isEditing());
    page->CancelClick();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(page->Fuels().currentRow(), 1);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    EXPECT_EQ(Row(1).section(QLatin1Char('|'), 0, 1), QStringLiteral("1|АИ-92"));
}
