/*
 * Answers questions about the operator's rights in two layers. The free functions grant the
 * documents launcher everything at once and pass other modules to the users plug-in through
 * IUsersLaw. TUsersLawLookup reads the rights from the database for CurrentUserID. Failures are
 * reported and end as no right.
 */
#include "core/LawUnit.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/PluginSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace {

// Null when there is no plug-in manager, or when the plug-in found does not implement IUsersLaw.
// Callers treat null as a refusal.
std::shared_ptr<IUsersLaw> UsersLaw(std::shared_ptr<IPlugin>& holder)
{
    if (!PluginManager)
        return nullptr;
    holder = PluginManager->PluginByID(QString::fromLatin1(UsersPluginGUID), true);
    return std::dynamic_pointer_cast<IUsersLaw>(holder);
}

bool IsDocsSetup(const QString& ModuleID)
{
    return ModuleID == QLatin1String(DocsSetupGUID);
}

} // namespace

// Read alone gives 2, write alone 4, both 6. These bits differ from the 1 and 2 that CheckLaw
// takes.
quint8 GetLawMask(const QString& ModuleID)
{
    try {
        if (IsDocsSetup(ModuleID))
            return LawRead | LawWrite;
        bool read = false, write = false;
        GetAllLaw(ModuleID, read, write);
        return LawMask(read, write);
    } catch (...) {
        ShowError(ErrorMsg("LawUnit.GetLawMask", "4C41570A"));
    }
    return 0;
}

void GetAllLaw(const QString& ModuleID, bool& ReadLaw, bool& WriteLaw)
{
    // Cleared first, so a missing plug-in leaves both rights refused.
    ReadLaw = false;
    WriteLaw = false;
    try {
        if (IsDocsSetup(ModuleID)) {
            ReadLaw = WriteLaw = true;
            return;
        }
        std::shared_ptr<IPlugin> plugin;
        if (auto law = UsersLaw(plugin))
            law->GetAllLawByID(ModuleID, ReadLaw, WriteLaw);
    } catch (...) {
        // The plug-in may have set one flag before it threw; a half answer must not grant
        // anything.
        ReadLaw = WriteLaw = false;
        ShowError(ErrorMsg("LawUnit.GetAllLaw", "4C41570B"));
    }
}

bool CheckLaw(const QString& ModuleID, quint8 Law)
{
    try {
        if (IsDocsSetup(ModuleID))
            return true;
        std::shared_ptr<IPlugin> plugin;
        if (auto law = UsersLaw(plugin))
            return law->GetLawByID(ModuleID, Law);
    } catch (...) {
        ShowError(ErrorMsg("LawUnit.CheckLaw", "4C41570C"));
    }
    return false;
}

TUsersLawLookup::TUsersLawLookup(Transaction* Tr) : FTr(Tr)
{
    // The statement is built once and reused with new parameters for each question.
    FQuery = std::make_unique<Query>(FTr, QStringLiteral(
        "select \"sysUsersLaw\".\"UserLawID\", \"sysUsersLaw\".\"ReadLaw\", \"sysUsersLaw\".\"WriteLaw\" "
        "from \"sysUsersLaw\" left join \"sysModules\" on \"sysUsersLaw\".\"ModuleID\" = \"sysModules\".\"ModuleID\" "
        "where \"sysUsersLaw\".\"UserID\" = :UserID and \"sysModules\".\"PluginID\" = :PluginID"));
}

TUsersLawLookup::~TUsersLawLookup() = default;

void TUsersLawLookup::GetAllLawByID(const QString& PluginID, bool& ReadLaw, bool& WriteLaw)
{
    ReadLaw = false;
    WriteLaw = false;
    try {
        // Closes the query on every way out, so the next question can execute it again. Exceptions
        // are swallowed because one leaving a destructor would end the program.
        struct Closer {
            Query* q;
            ~Closer()
            {
                try { q->close(); } catch (...) {}
            }
        } closer{FQuery.get()};
        FQuery->setParam(QStringLiteral("UserID"), CurrentUserID);
        FQuery->setParam(QStringLiteral("PluginID"), PluginID);
        FQuery->execute();
        if (FQuery->next()) {
            // Only 1 is true; null or anything else reads as no right.
            ReadLaw = !FQuery->isNull(QStringLiteral("ReadLaw")) && FQuery->value(QStringLiteral("ReadLaw")).toInt() == 1;
            WriteLaw = !FQuery->isNull(QStringLiteral("WriteLaw")) && FQuery->value(QStringLiteral("WriteLaw")).toInt() == 1;
        }
    } catch (...) {
        ReadLaw = WriteLaw = false;
        ShowError(ErrorMsg("TUsersLawLookup.GetAllLawByID", "4C41570D"));
    }
}
