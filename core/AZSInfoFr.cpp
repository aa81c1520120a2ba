/*
 * Fills and saves a settings page whose values live in two places: three are program settings
 * reached through CommonDM, while the firm's name is read and written by SQL in dcFirms. Load puts
 * the four values into the edits and derives from the law mask whether the page may be read and
 * changed; Store sends the same edits back. The plug-in registered at the end makes the frame
 * through a factory lambda.
 */
#include "core/AZSInfoFr.h"

#include "ui_AZSInfoFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace {

// The firm is the one whose FirmID is kept in constant 10. If that constant has no row, the
// comparison is with NULL and matches nothing, so the update below then changes no row.
const QString FirmSelect = QStringLiteral(
    R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 10))");
const QString FirmUpdate = QStringLiteral(
    R"(UPDATE "dcFirms" SET "Name" = :Name WHERE "FirmID" = (SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 10))");

} // namespace

TAZSInfoFrame::TAZSInfoFrame(QWidget* Parent) : TSettingPageFrame(Parent), ui(std::make_unique<Ui::TAZSInfoFrame>())
{
    ui->setupUi(this);
    FirmName_edt = ui->FirmName_edt;
    AZSName_edt = ui->AZSName_edt;
    AZSCode_edt = ui->AZSCode_edt;
    AZSAddress_edt = ui->AZSAddress_edt;
}

TAZSInfoFrame::~TAZSInfoFrame() = default;

bool TAZSInfoFrame::Load()
{
    const quint8 law = GetLawMask(QString::fromLatin1(AZSInfoPluginGUID));
    // The rows kept since the start may be older than another workplace's change.
    CommonDM->ReloadProgConfig();
    AZSName_edt->setText(CommonDM->GetProgConfig(QStringLiteral("AZSName")).toString());
    AZSCode_edt->setText(CommonDM->GetProgConfig(QStringLiteral("AZSCode")).toString());
    AZSAddress_edt->setText(CommonDM->GetProgConfig(QStringLiteral("AZSAddress")).toString());
    Transaction* tr = CommonDM->ReadTransaction;
    // The read transaction is shared, so Load ends it only when this call began it; one already
    // running is left to whoever started it.
    const bool started = tr->ensureStarted();
    try {
        FirmName_edt->setText(Query::scalar(tr, FirmSelect).toString());
    } catch (...) {
        if (started) tr->rollback();
        throw;
    }
    if (started) tr->commit();
    // The two rights are separate bits: without LawWrite the fields are still filled but greyed
    // out, and the result depends on LawRead alone.
    setEnabled(law & LawWrite);
    return law & LawRead;
}

void TAZSInfoFrame::Store()
{
    CommonDM->SetProgConfig(QStringLiteral("AZSName"), AZSName_edt->text());
    CommonDM->SetProgConfig(QStringLiteral("AZSCode"), AZSCode_edt->text());
    CommonDM->SetProgConfig(QStringLiteral("AZSAddress"), AZSAddress_edt->text());
    Transaction* tr = CommonDM->WriteTransaction;
    const bool started = tr->ensureStarted();
    try {
        Query q(tr, FirmUpdate);
        q.setParam(QStringLiteral("Name"), FirmName_edt->text());
        q.execute();
        tr->commit();
    } catch (const DbError& e) {
        // The commit is inside the try as well, so the transaction may already be over here, hence
        // the inTransaction test.
        if (started && tr->inTransaction()) tr->rollback();
        if (e.kind() != DbError::Kind::LockConflict) throw;
        // Another workplace holds the firm's row: the name is not written, the operator is told.
        EventLog->ToLog(91, DbError::lockConflictText());
    } catch (...) {
        if (started && tr->inTransaction()) tr->rollback();
        throw;
    }
}

void RegisterAZSInfoPlugin()
{
    // Both lambdas use id without capturing it, which compiles only because it is static.
    static const QString id = QString::fromLatin1(AZSInfoPluginGUID);
    RegisterPlugin(PluginIndexByID(id),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TSettingPagePlugin>(std::move(m), f,
                ModuleInfo(QStringLiteral("AZS common information plugin"), id),
                [] { return new TAZSInfoFrame; }, "TAZSInfoFrame");
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("AZS common information plugin"), id); });
}
