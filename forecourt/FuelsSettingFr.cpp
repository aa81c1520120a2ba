/*
 * Shows the rows of "dcFuels" in an editable grid and writes changes back one row at a time. A
 * single DataSet reads through FReadTr and writes through FWriteTr; TRowEditModel presents it to
 * the grid, while the buttons act on the same DataSet directly. An edit is stored by PostClick,
 * and the post runs Validate through the beforePost hook. Load has to come first, as it opens the
 * set and applies the user's write right. Save posts or drops what is pending and closes the set
 * again.
 */
#include "forecourt/FuelsSettingFr.h"
#include "ui_FuelsSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"

#include <QHeaderView>
#include <QTableView>
#include <QToolButton>

namespace {

const QString PriceText = QStringLiteral("Значение поля \"Цена\"\rдолжно быть в диапазоне 0,01..10000");
const QString SectionText = QStringLiteral("Секция регистратора\rдолжно быть в диапазоне 1 - 16");

// Turns two database exceptions into text for the operator. An empty result means the error is not
// one of these two. The same function serves the model's KnownErrors and the TryEdit calls, so
// both ways of editing report alike.
QString FuelDbError(const DbError& E)
{
    if (E.exceptionMessage() == QLatin1String("EDuplicateRecord.")) return QStringLiteral("Повторение уникального поля в записи");
    if (E.exceptionMessage() == QLatin1String("EReferenceExist."))
        return QStringLiteral("Удаление нефтепродукта невозможно.\rСуществует емкость с данным нефтепродуктом\r"
                              "или он используется в исключениях для представителей.");
    return {};
}

} // namespace

TFuelsSettingFrame::TFuelsSettingFrame(QWidget* Parent)
    : TStationSettingFrame(Parent), ui(std::make_unique<Ui::TFuelsSettingFrame>())
{
    ui->setupUi(this);
    Fuels_grd = ui->Fuels_grd;
    Insert_btn = ui->Insert_btn;
    Delete_btn = ui->Delete_btn;
    Post_btn = ui->Post_btn;
    Cancel_btn = ui->Cancel_btn;
    Color_btn = ui->Color_btn;

    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FFuels = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    // "Name" is selected twice more under other names to give the grid two extra columns for the
    // colour samples. The select and refresh statements share this list, which keeps their columns
    // in step.
    const QString columns = QStringLiteral(
        R"("FuelID", "HotKey", "Name", "Price", "RegSection", "ExtCode", "Name" AS "SampleFocus", "Name" AS "SampleBack", "FullName", "Color")");
    FFuels->setSelectSql(QStringLiteral(R"(SELECT %1 FROM "dcFuels" WHERE "Deleted" = 0 ORDER BY "HotKey")").arg(columns));
    FFuels->setRefreshSql(QStringLiteral(R"(SELECT %1 FROM "dcFuels" WHERE "FuelID" = :FuelID)").arg(columns));
    FFuels->setInsertSql(QStringLiteral(
        R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color", "Deleted")
           VALUES (:FuelID, :HotKey, :Name, :FullName, :Price, :RegSection, :ExtCode, :Color, 0))"));
    FFuels->setUpdateSql(QStringLiteral(
        R"(UPDATE "dcFuels" SET "HotKey" = :HotKey, "Name" = :Name, "FullName" = :FullName, "Price" = :Price,
           "RegSection" = :RegSection, "ExtCode" = :ExtCode, "Color" = :Color WHERE "FuelID" = :OLD_FuelID)"));
    // A fuel is marked, not erased: "Deleted" becomes 1, and the select above, which asks for 0,
    // stops returning it. Rows elsewhere that hold its FuelID still find their fuel.
    FFuels->setDeleteSql(QStringLiteral(R"(UPDATE "dcFuels" SET "Deleted" = 1 WHERE "FuelID" = :OLD_FuelID)"));
    // WITH LOCK holds the row against other writers until the transaction ends.
    FFuels->setLockSql(QStringLiteral(R"(SELECT "FuelID" FROM "dcFuels" WHERE "FuelID" = :OLD_FuelID FOR UPDATE WITH LOCK)"));
    FFuels->setGenerator(QStringLiteral("FuelID"), QStringLiteral("dcGenFuelID"));
    FFuels->setPostCommits(true);
    FFuels->beforePost = [this](DataSet& D) { Validate(D); };

    FModel = new TRowEditModel(FFuels.get(), this);
    FModel->setColumns({"HotKey", "Name", "Price", "RegSection", "ExtCode", "SampleFocus", "SampleBack", "FullName"});
    const QList<QPair<const char*, const char*>> titles = {
        {"HotKey", "№"}, {"Name", "Обозн."}, {"Price", "Цена"}, {"RegSection", "Секция"}, {"ExtCode", "Код"},
        {"SampleFocus", "Образец обозначения|В фокусе"}, {"SampleBack", "Образец обозначения|В фоне"},
        {"FullName", "Полное обозначение"}};
    for (const auto& t : titles) FModel->setColumnTitle(QString::fromLatin1(t.first), QString::fromUtf8(t.second));
    // The two samples are left out because they repeat "Name" and have no column of their own to
    // be stored in.
    for (const char* f : {"HotKey", "Name", "Price", "RegSection", "ExtCode", "FullName"})
        FModel->setColumnEditable(QString::fromLatin1(f), true);
    FModel->KnownErrors = FuelDbError;
    FModel->AcceptInput = [](const QString& field, const QVariant& v) {
        if (field != QLatin1String("Price") && field != QLatin1String("RegSection")) return true;
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        return v.isValid() && ok && d <= 99999999999999.0;
    };
    // The fuel's own colour is used for the text of "Name" and of both samples. The samples also
    // get a background, the active or the ordinary panel colour, so the operator can judge whether
    // the name stays readable on either. An empty variant means there is nothing special for this
    // cell and role.
    FModel->Extra = [this](const QModelIndex& i, int role) -> QVariant {
        const QString f = FModel->fieldAt(i.column());
        const bool sample = f == QLatin1String("SampleFocus") || f == QLatin1String("SampleBack");
        if (role == Qt::ForegroundRole && (sample || f == QLatin1String("Name")))
            return lovir::ColorFromRef(quint32(FFuels->value(i.row(), FFuels->fieldIndex(QStringLiteral("Color"))).toInt()));
        if (role == Qt::BackgroundRole && sample)
            return lovir::ColorFromRef(f == QLatin1String("SampleFocus") ? FActiveColor : FPanelColor);
        return {};
    };
    Fuels_grd->setModel(FModel);
    connect(Insert_btn, &QToolButton::clicked, this, &TFuelsSettingFrame::InsertClick);
    connect(Delete_btn, &QToolButton::clicked, this, &TFuelsSettingFrame::DeleteClick);
    connect(Post_btn, &QToolButton::clicked, this, &TFuelsSettingFrame::PostClick);
    connect(Cancel_btn, &QToolButton::clicked, this, &TFuelsSettingFrame::CancelClick);
    connect(Color_btn, &QToolButton::clicked, this, &TFuelsSettingFrame::ColorClick);
    // A double click or Enter on the sample chooses its colour.
    lovir::OnRowAction(Fuels_grd, [this](const QModelIndex& i) {
        if (FModel->fieldAt(i.column()) == QLatin1String("SampleFocus") && Color_btn->isVisible()) ColorClick();
    });
}

TFuelsSettingFrame::~TFuelsSettingFrame()
{
    // The order matters. The model works on FFuels through a bare pointer, and as a child of the
    // frame it would otherwise be deleted only after FFuels was gone. The view lets go of the
    // model before that.
    Fuels_grd->setModel(nullptr);
    delete FModel;
}

// Runs before each post. The price must be above 0 and at most 10000, so 10000 passes and 10001
// does not; sections 1 and 16 pass, 0 and 17 do not. An invalid variant is refused for both
// fields.
void TFuelsSettingFrame::Validate(DataSet& D)
{
    const QVariant price = D.fieldByName(QStringLiteral("Price"));
    const QVariant section = D.fieldByName(QStringLiteral("RegSection"));
    // Orders by amount divide by the price: a fuel is never stored without one.
    const lovir::Currency p = CurrencyFromVariant(price);
    if (!price.isValid() || p <= lovir::Currency::fromInt(0) || p > lovir::Currency::fromInt(10000)) Refuse(PriceText);
    if (!section.isValid() || section.toInt() < 1 || section.toInt() > 16) Refuse(SectionText);
}

void TFuelsSettingFrame::Load()
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    // Both colours are read before the set is opened, so rows are not painted with the initial
    // zeros. The last argument applies when the file has no such key.
    FActiveColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("ActivPanelColor"), 9223450));
    FPanelColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("PanelColor"), 12632256));
    FFuels->open();
    const bool write = GetLawMask(QString::fromLatin1(FuelsSettingPluginGUID)) & LawWrite;
    FModel->ReadOnly = !write;
    for (QToolButton* b : {Insert_btn, Delete_btn, Post_btn, Cancel_btn}) b->setEnabled(write);
    // Hiding this button also shuts off the double click on the sample, because the row action in
    // the constructor asks whether the button is visible.
    Color_btn->setVisible(write);
}

// Returns true also when nothing was pending. False tells the caller that the last edit was
// dropped.
bool TFuelsSettingFrame::Save()
{
    // Leaving the page: what cannot be stored is dropped, the page closes either way.
    const bool posted = PostClick();
    if (!posted) CancelClick();
    if (FWriteTr->inTransaction()) FWriteTr->commit();
    FFuels->close();
    return posted;
}

void TFuelsSettingFrame::InsertClick()
{
    TryEdit([this] {
        // If the pending row cannot be stored, the append is skipped, which leaves that row to be
        // corrected or cancelled.
        if (FFuels->isEditing() && !PostClick()) return;
        FFuels->append();
    }, FuelDbError);
}

bool TFuelsSettingFrame::PostClick()
{
    // Nothing to store counts as success; Save and PostPending depend on this.
    if (!FFuels->isOpen() || !FFuels->isEditing()) return true;
    return TryEdit([this] {
        FFuels->post();
        // Read again, the same fuel current.
        const QVariant id = FFuels->fieldByName(QStringLiteral("FuelID"));
        // The list is ordered by "HotKey", so a fuel renumbered from 2 to 7 may come back in
        // another place. Its key, taken beforehand, finds it again.
        FFuels->refresh();
        FFuels->locate(QStringLiteral("FuelID"), id);
    }, FuelDbError);
}

void TFuelsSettingFrame::CancelClick()
{
    if (FFuels->isEditing()) FFuels->cancel();
}

void TFuelsSettingFrame::DeleteClick()
{
    try {
        if (!FFuels->isOpen() || FFuels->isEmpty()) return;
        // A nonzero answer means the operator did not agree.
        if (EventLog->ToLog(92, QStringLiteral("Вы уверены, что хотите удалить нефтепродукт?"))) return;
        TryEdit([this] {
            // Unsaved typing is dropped so that the removal starts with no edit open.
            FFuels->cancel();
            FFuels->remove();
        }, FuelDbError);
    } catch (...) {
        ShowError(ErrorMsg("TFuelsSettingFrame.DeleteClick", "5A7E0501"));
    }
}

void TFuelsSettingFrame::ColorClick()
{
    try {
        if (!FFuels->isOpen() || FFuels->isEmpty()) return;
        const QColor chosen = lovir::ChooseColor(
            lovir::ColorFromRef(quint32(FFuels->fieldByName(QStringLiteral("Color")).toInt())));
        // An invalid colour means none was picked; the row is not even put into edit.
        if (!chosen.isValid()) return;
        // An edit already open is kept, so text typed earlier is stored together with the colour.
        // The post follows only if the field could be set.
        TryEdit([&] {
            if (!FFuels->isEditing()) FFuels->edit();
            FFuels->setFieldValue(QStringLiteral("Color"), int(lovir::ColorToRef(chosen)));
        }, FuelDbError) && PostClick();
    } catch (...) {
        ShowError(ErrorMsg("TFuelsSettingFrame.ColorClick", "5A7E0502"));
    }
}

void RegisterFuelsSettingPlugin()
{
    // A factory is handed over, not a page: a frame is built, without a parent, when the factory
    // is called.
    RegisterStationPage(FuelsSettingPluginGUID, "Fuels setup frame plugin", "TFuelsSettingFrame",
                        [] { return new TFuelsSettingFrame; });
}
