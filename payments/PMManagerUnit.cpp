/*
 * Keeps the workplace's payment modes in one list, joining database rows with a local XML file.
 * Restoring adds slots holding only names, ids and settings; the mode object itself is built by
 * its registered factory when first asked for, and a slot whose factory fails is removed. Saving
 * splits a mode's settings again: the Local part goes to the file, the Global part to the
 * database. A slot whose Local part was lost with a damaged file is marked, refuses sales, and
 * keeps the mark until that part changes. The list is guarded by m_lock, and slots are found again
 * by key after calls into mode code, because such a call may change the list.
 */
#include "payments/PMManagerUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/OwnXmlFile.h"

#include <QFileInfo>
#include <QUuid>
#include <array>

using namespace lovir;

namespace {
// Both functions stay empty until the kind is registered, so users of the table test them before
// calling.
struct Kind {
    TPMFactory factory;
    TPMInfoProc info;
};
std::array<Kind, PMRows>& kinds()
{
    // Built on first use, so a registration made while other static objects are being initialised
    // still finds the table ready.
    static std::array<Kind, PMRows> k;
    return k;
}

// The text of one child element of the settings document, tags included.
QString elementText(const QString& options, const QString& name)
{
    // Blank settings give a null text without parsing. The element comes back with its own tags,
    // which lets RestoreInstance put the Local and Global parts side by side under one Options
    // root.
    if (options.trimmed().isEmpty()) return QString();
    XmlDocument doc;
    doc.loadXml(options);
    return doc.root().firstChildElement(name).toString(-1);
}

} // namespace

void RegisterPaymentKind(int Index, TPMFactory Factory, TPMInfoProc Info)
{
    // A wrong index is a programming error and throws at once. Registering the same index again
    // replaces the earlier entry.
    if (Index < 0 || Index >= PMRows) throw std::out_of_range("payment kind index");
    kinds().at(static_cast<size_t>(Index)) = Kind{std::move(Factory), std::move(Info)};
}

TPMManager::TPMManager() = default;
TPMManager::~TPMManager() = default;

int TPMManager::DeviceCount()
{
    return PMRows;
}

TPMInfo TPMManager::DeviceInfo(int Index)
{
    TPMInfo r;
    try {
        // An index out of range or an unregistered kind gives a blank TPMInfo and no error.
        // DeviceInfoByID relies on this when the id is unknown.
        if (Index >= 0 && Index < PMRows && kinds().at(size_t(Index)).info) r = kinds().at(size_t(Index)).info();
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.DeviceInfo", "41C0D7A2"));
    }
    return r;
}

TPMInfo TPMManager::DeviceInfoByID(const QString& PMID)
{
    return DeviceInfo(PMIndexByID(PMID));
}

// The caller must hold m_lock. A position is good only until the list next changes, so it is not
// to be kept across calls that may add or remove slots.
int TPMManager::slotOf(const QString& InstID) const
{
    for (int i = 0; i < m_list.size(); ++i) {
        const Slot& s = m_list.at(i);
        // A made mode is asked for its id, because slots added by CreateNewInstance leave instId
        // unset; a slot not yet made has nothing but its stored id.
        if ((s.mode ? s.mode->GetInstID() : s.instId) == InstID) return i;
    }
    return -1;
}

// Builds the mode of one slot, or returns the one already there. The caller holds m_lock.
std::shared_ptr<IPaymentMode> TPMManager::madeAt(int Index)
{
    Slot& s = m_list[Index];
    // The making flag stops recursion: if building a mode leads back to the manager for the same
    // slot, the inner call gets null instead of starting a second build.
    if (s.mode || s.making) return s.mode;
    s.making = true;
    // From here on the code works with a copy, since the factory and SetOptions run mode code that
    // could change the list and leave the reference s dangling.
    const Slot pending = s;
    std::shared_ptr<IPaymentMode> m = make(pending.pmid, pending.name, pending.instId, pending.settings);
    // The restored database id is set before the mode enters the slot, so ReInitInstace has no
    // need to look it up.
    if (m) m->SetPaymentModeID(pending.id);
    for (int i = 0; i < m_list.size(); ++i) {
        // The index may have shifted during the build, but the key is given out once and not
        // reused. If the slot was removed meanwhile, nothing matches and the new mode is just
        // returned.
        if (m_list.at(i).key != pending.key) continue;
        if (m) {
            m_list[i].mode = m;
            m_list[i].making = false;
            // Takes the comparison text now that the mode has its settings, before the operator
            // can edit them.
            noteLost(m_list[i]);
        } else {
            // A failed kind loses its slot, so later slots move down by one and the count shrinks.
            m_list.removeAt(i);
        }
        break;
    }
    return m;
}

void TPMManager::makeAll()
{
    // A place its kind fails to make leaves the list, so the scan starts again each time.
    for (;;) {
        // Slots being made are skipped like finished ones, otherwise a call from inside a factory
        // would loop forever. A pass either finishes one slot or removes it, so the scan comes to
        // an end.
        int i = 0;
        while (i < m_list.size() && (m_list.at(i).mode || m_list.at(i).making)) ++i;
        if (i == m_list.size()) return;
        madeAt(i);
    }
}

std::shared_ptr<IPaymentMode> TPMManager::Instance(int Index)
{
    QMutexLocker l(&m_lock);
    // Slots that cannot be built must be gone before the index is used, so that it means the same
    // place as in InstanceCount. A slot still being built gives null.
    makeAll();
    if (Index < 0 || Index >= m_list.size()) return nullptr;
    return m_list.at(Index).mode;
}

void TPMManager::noteLost(Slot& s)
{
    // Remembers the Local part that the mode itself produces when its real one was lost.
    // SaveInstance compares against it to tell whether the operator has entered new settings. Null
    // means not taken yet, so a text once taken is not overwritten by later edits.
    if (!s.lost || !s.mode || !s.lostLocal.isNull()) return;
    try {
        s.lostLocal = elementText(s.mode->Options(), QStringLiteral("Local"));
    } catch (...) {
        // When the settings cannot be read, a non-null text is stored all the same, which marks
        // the comparison text as taken.
        s.lostLocal = QStringLiteral("");
    }
    if (s.lostLocal.isNull()) s.lostLocal = QStringLiteral("");
}

QString TPMManager::SaleRefusal(const QString& InstID)
{
    QMutexLocker l(&m_lock);
    const int i = slotOf(InstID);
    // A null answer means the sale may go on. That covers an unknown id too: this check refuses
    // only for lost workplace settings.
    if (i < 0 || !m_list.at(i).lost) return QString();
    const Slot& s = m_list.at(i);
    return QStringLiteral("Вид оплаты \"%1\" не может продавать: его настройки на этом рабочем месте (регистратор, терминал) "
                          "утеряны вместе с повреждённым файлом PaymentModes.xml, и чек не был бы напечатан.\r"
                          "Задайте их заново в настройке видов оплаты.")
        .arg(s.mode ? s.mode->GetName() : s.name);
}

QString PaymentModeSaleRefusal(const QString& InstID)
{
    // Another implementation of the manager interface, or none at all, has no notion of lost
    // settings, so no refusal is given.
    const auto own = std::dynamic_pointer_cast<TPMManager>(PMManager);
    if (!own) return QString();
    try {
        return own->SaleRefusal(InstID);
    } catch (...) {
        ShowError(ErrorMsg("PaymentModeSaleRefusal", "41C0D7AE"));
    }
    // A check that failed refuses the sale: a null text here would be read as permission.
    return QStringLiteral("Вид оплаты не проверен.");
}

std::shared_ptr<IPaymentMode> TPMManager::InstanceByID(const QString& InstID)
{
    try {
        QMutexLocker l(&m_lock);
        const int i = slotOf(InstID);
        // May build the mode on this first request, so a lookup can run the factory and can remove
        // a slot that fails.
        if (i >= 0) return madeAt(i);
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.InstanceByID", "41C0D7A3"));
    }
    return nullptr;
}

int TPMManager::InstanceCount()
{
    QMutexLocker l(&m_lock);
    makeAll();
    return int(m_list.size());
}

void TPMManager::SetColor(int PaymentModeID, int Color)
{
    try {
        Query::executeOnce(CommonDM->Database, QStringLiteral("UPDATE \"dcPaymentModes\" SET \"Color\" = :Color WHERE \"PaymentModeID\" = :PMID"),
                 {{QStringLiteral("Color"), Color}, {QStringLiteral("PMID"), PaymentModeID}});
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.SetColor", "41C0D7A4"));
    }
}

int TPMManager::GetColor(int PaymentModeID)
{
    try {
        // A mode without a row and one with no colour both come out as 0, the same as a failed
        // query.
        return Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT \"Color\" FROM \"dcPaymentModes\" WHERE \"PaymentModeID\" = :PMID"),
                          {{QStringLiteral("PMID"), PaymentModeID}}).toInt();
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.GetColor", "41C0D7A5"));
    }
    return 0;
}

void TPMManager::SetExtCode(int PaymentModeID, const QString& ExtCode)
{
    try {
        Query::executeOnce(CommonDM->Database, QStringLiteral("UPDATE \"dcPaymentModes\" SET \"ExtCode\" = :ExtCode WHERE \"PaymentModeID\" = :PMID"),
                 {{QStringLiteral("ExtCode"), ExtCode.left(10)}, {QStringLiteral("PMID"), PaymentModeID}});
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.SetExtCode", "41C0D7A6"));
    }
}

QString TPMManager::GetExtCode(int PaymentModeID)
{
    try {
        return Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT \"ExtCode\" FROM \"dcPaymentModes\" WHERE \"PaymentModeID\" = :PMID"),
                          {{QStringLiteral("PMID"), PaymentModeID}}).toString();
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.GetExtCode", "41C0D7A7"));
    }
    return QString();
}

int TPMManager::LoadPackets(const QString&)
{
    return 0; // every payment kind is built in
}

int TPMManager::UnLoadPacket()
{
    return 0;
}

std::shared_ptr<IPaymentMode> TPMManager::make(const QString& PMID, const QString& Name, const QString& InstID,
                                               const QString& Options)
{
    try {
        // An unknown kind, or one without a factory, answers null quietly; only an exception is
        // shown to the operator.
        const int index = PMIndexByID(PMID);
        if (index < 0 || !kinds().at(size_t(index)).factory) return nullptr;
        // The factory gets a shared pointer to the manager, so the manager must itself be owned by
        // a shared_ptr.
        std::shared_ptr<IPaymentMode> mode = kinds().at(size_t(index)).factory(shared_from_this());
        if (!mode) return nullptr;
        // An empty id stands for a new mode and gets a fresh GUID in braces and upper case. The
        // text form matters, because ids are compared as plain strings.
        mode->SetInstID(InstID.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : InstID);
        mode->SetName(Name);
        mode->SetOptions(Options);
        return mode;
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.CreateNewInstance", "41C0D7A8"));
    }
    return nullptr;
}

std::shared_ptr<IPaymentMode> TPMManager::CreateNewInstance(const QString& PMID, const QString& Name, const QString& InstID,
                                                            const QString& Options)
{
    // Built before the lock is taken, and added only on success, so a failed creation leaves the
    // list as it was.
    std::shared_ptr<IPaymentMode> mode = make(PMID, Name, InstID, Options);
    if (!mode) return nullptr;
    QMutexLocker l(&m_lock);
    Slot s;
    s.mode = mode;
    // Only the mode and the key are filled in: the other fields describe slots waiting to be
    // built. The database id is still missing and comes from ReInitInstace after a save has
    // written the row.
    s.key = ++m_lastKey;
    m_list.append(s);
    return mode;
}

// Gives database ids to modes created since the last restore. SaveInstance has to run first, as it
// inserts the rows looked up here.
void TPMManager::ReInitInstace()
{
    try {
        // A place not yet made came from the table and has its id already.
        const QVector<Slot> list = [this] { QMutexLocker l(&m_lock); return m_list; }();
        for (const Slot& s : list) {
            const std::shared_ptr<IPaymentMode>& m = s.mode;
            if (!m || m->GetPaymentModeID() > 0) continue;
            const QVariant id = Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT \"PaymentModeID\" AS \"PMID\" FROM \"dcPaymentModes\" WHERE \"InstID\" = :InstID"),
                                           {{QStringLiteral("InstID"), m->GetInstID()}});
            // One missing row ends the loop: the modes after it keep no id until the next call.
            if (!id.isValid())
                throw std::runtime_error(QStringLiteral("Не удалось получить значение PaymentModeID для нового вида оплаты!").toStdString());
            m->SetPaymentModeID(id.toInt());
        }
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.ReInitInstace", "41C0D7A9"));
    }
}

std::shared_ptr<IPaymentMode> TPMManager::ModifyInstance(const QString& Name, const QString& InstID, const QString& Options)
{
    try {
        // A slot not yet built is built from its old settings first and then given the new ones.
        // The database and the file are not touched until SaveInstance.
        std::shared_ptr<IPaymentMode> m = InstanceByID(InstID);
        if (!m) return nullptr;
        m->SetName(Name);
        m->SetOptions(Options);
        return m;
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.ModifyInstance", "41C0D7AA"));
    }
    return nullptr;
}

bool TPMManager::FindInstance(const QString& InstID)
{
    // More than a lookup: the slot is built if needed, so True means the mode exists and works.
    return InstanceByID(InstID) != nullptr;
}

bool TPMManager::FreeInstace(const QString& InstID)
{
    try {
        {
            QMutexLocker l(&m_lock);
            const int i = slotOf(InstID);
            // Drops the list's own reference; code still holding the mode can finish with it.
            if (i >= 0) m_list.removeAt(i);
        }
        // The row stays for past orders; it no longer belongs to an instance.
        Query::executeOnce(CommonDM->Database, QStringLiteral("UPDATE \"dcPaymentModes\" SET \"InstID\" = NULL WHERE \"InstID\" = :InstID"),
                 {{QStringLiteral("InstID"), InstID}});
        // False means success here and True an error, as in RestoreInstance and SaveInstance.
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.FreeInstace", "41C0D7AB"));
    }
    return true;
}

void TPMManager::FreeAllInstances()
{
    QMutexLocker l(&m_lock);
    m_list.clear();
}

void TPMManager::SetSplashEvent(TSplashEvent Event)
{
    m_splash = std::move(Event);
}

// Merges two sources: the database says which modes exist and gives the shared settings, and the
// file adds this workplace's name, kind and Local part. A mode found only in the file is ignored.
bool TPMManager::RestoreInstance(const QString& FileName)
{
    try {
        // A missing file leaves the document empty; a damaged one is set aside and said first,
        // and the modes come from the database alone until the operator saves them again.
        XmlDocument doc;
        // The flag is read by ReleasePMManager, which then does not write the file at exit; a
        // later SaveInstance clears it.
        m_restoreFailed = LoadOwnXmlFile(doc, QFileInfo(ResolvePath(FileName)).absoluteFilePath(), QStringLiteral("InstanceList"))
                          == OwnFileRead::Damaged;
        struct Row {
            int id;
            QString name, instId, pmid, config;
        };
        // The rows are collected first and the transaction is ended before any mode code runs.
        QVector<Row> rows;
        {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
            Query q(&tr, QStringLiteral("SELECT \"PaymentModeID\", \"Name\", \"InstID\", \"PMID\", \"Config\" FROM \"dcPaymentModes\" "
                                        "WHERE \"InstID\" LIKE :InstID ORDER BY \"PaymentModeID\""));
            // The pattern % matches any id that is not NULL, which leaves out the rows FreeInstace
            // has released.
            q.setParam(QStringLiteral("InstID"), QStringLiteral("%"));
            q.execute();
            while (q.next())
                rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), q.value(4).toString()});
            q.close();
            if (tr.inTransaction()) tr.commit();
        }
        const XmlElement root = doc.root();
        for (const Row& r : rows) {
            QString name = r.name, pmid = r.pmid, local;
            // A damaged file lost every instance's workplace part; a file saved since keeps
            // the mark of one the operator has not set again.
            bool lost = m_restoreFailed;
            for (XmlElement e = root.firstChildElement(QStringLiteral("Instance")); !e.isNull();
                 e = e.nextSiblingElement(QStringLiteral("Instance"))) {
                if (e.attribute(QStringLiteral("InstanceID")) == r.instId) {
                    // For a mode present in both sources, the file's name and kind replace those
                    // of the database.
                    name = e.attribute(QStringLiteral("Name"));
                    pmid = e.attribute(QStringLiteral("PMID"));
                    local = e.firstChildElement(QStringLiteral("Options")).text();
                    lost = e.attribute(QStringLiteral("LocalLost")) == QLatin1String("1");
                    break;
                }
            }
            // The Local part from the file and the Global part from the database become neighbours
            // under one Options element, the form SetOptions gets and elementText later takes
            // apart.
            const QString settings = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options>") + local + r.config
                                     + QStringLiteral("</Options>");
            QMutexLocker l(&m_lock);
            // Rows with an empty id are not searched for, since they would match one another; each
            // gets a slot and a new GUID below.
            const int i = r.instId.isEmpty() ? -1 : slotOf(r.instId);
            if (i >= 0 && m_list.at(i).mode) {
                // ModifyInstance takes m_lock again on the same thread, so the lock has to be
                // recursive.
                if (std::shared_ptr<IPaymentMode> m = ModifyInstance(name, r.instId, settings)) m->SetPaymentModeID(r.id);
                // Looked up again because SetName and SetOptions are mode code and the earlier
                // position may no longer hold.
                const int at = slotOf(r.instId);
                if (at >= 0) {
                    m_list[at].lost = lost;
                    // The old comparison text belonged to the earlier settings, so it is cleared
                    // and taken again from the new ones. Without the reset noteLost would keep the
                    // old text, and the next save could take the difference for an operator's
                    // edit.
                    m_list[at].lostLocal = QString();
                    noteLost(m_list[at]);
                }
            } else if (i >= 0) {
                // A slot not yet built just has its stored values replaced; madeAt uses them later
                // and takes the comparison text then.
                Slot& s = m_list[i];
                s.name = name;
                s.settings = settings;
                s.id = r.id;
                s.lost = lost;
                s.lostLocal = QString();
            } else {
                // Only a kind the program has gets a place: another never entered the list.
                const int kind = PMIndexByID(pmid);
                if (kind < 0 || !kinds().at(size_t(kind)).factory) continue;
                Slot s;
                s.pmid = pmid;
                s.name = name;
                s.instId = r.instId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithBraces).toUpper() : r.instId;
                s.settings = settings;
                s.id = r.id;
                s.key = ++m_lastKey;
                s.lost = lost;
                // No mode is built here, so a restore runs no factory for new slots.
                m_list.append(s);
            }
        }
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.RestoreInstance", "41C0D7AC"));
    }
    return true;
}

bool TPMManager::SaveInstance(const QString& FileName)
{
    // Cleared before anything is written: a save that was asked for means the file may be replaced
    // again, at exit too.
    m_restoreFailed = false;
    try {
        XmlDocument doc = XmlDocument::create(QStringLiteral("InstanceList"));
        // A place not yet made is written from what it was restored from: nothing has changed it.
        const QVector<Slot> list = [this] { QMutexLocker l(&m_lock); return m_list; }();
        for (const Slot& s : list) {
            const std::shared_ptr<IPaymentMode>& m = s.mode;
            const QString name = m ? m->GetName() : s.name;
            const QString instId = m ? m->GetInstID() : s.instId;
            // A made mode reports its own kind; slots from CreateNewInstance have no stored one.
            const QString pmid = m ? m->GetPMInfo().PMID : s.pmid;
            QString local, global;
            try {
                // The split undoes the join made in RestoreInstance: Local goes to the file, and
                // Global to the Config column that other workplaces read too.
                const QString options = m ? m->Options() : s.settings;
                local = elementText(options, QStringLiteral("Local"));
                global = elementText(options, QStringLiteral("Global"));
            } catch (...) {
                ShowMessage(QStringLiteral("Ошибка сохранения параметров вида оплаты.\r\nПопробуйте изменить параметры вида оплаты."),
                            QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
                local.clear();
                global.clear();
            }
            XmlElement inst = XmlDocument::appendChild(doc.root(), QStringLiteral("Instance"));
            inst.setAttribute(QStringLiteral("Name"), name);
            inst.setAttribute(QStringLiteral("InstanceID"), instId);
            inst.setAttribute(QStringLiteral("PMID"), pmid);
            // A lost workplace part stays lost until the operator changes it: a save of the
            // made-up one must not make the instance sell without its receipt at the next start.
            if (s.lost && (!m || local == s.lostLocal)) {
                // A slot never built keeps its mark without a comparison: nobody could have edited
                // its settings, and its comparison text has not been taken.
                inst.setAttribute(QStringLiteral("LocalLost"), QStringLiteral("1"));
            } else if (s.lost) {
                // s belongs to the copied list, so the mark is cleared in the live list, found by
                // key. From then on SaleRefusal lets the mode sell.
                QMutexLocker l(&m_lock);
                for (Slot& held : m_list)
                    if (held.key == s.key) held.lost = false;
            }
            // The Local part is markup itself; as CDATA it is stored as plain text, and
            // RestoreInstance gets it back unchanged through text().
            XmlDocument::appendChild(inst, QStringLiteral("Options")).appendCData(local);
            try {
                const QVariant exists = Query::scalarOnce(CommonDM->Database, QStringLiteral("SELECT \"PaymentModeID\" FROM \"dcPaymentModes\" WHERE \"InstID\" LIKE :InstID"),
                                                   {{QStringLiteral("InstID"), instId}});
                // No row for this id means a new mode, which is inserted; otherwise its row is
                // updated. The id the database gives a new row is not read here.
                if (!exists.isValid())
                    Query::executeOnce(CommonDM->Database, QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"Name\", \"InstID\", \"PMID\", \"Config\") VALUES (:Name, :InstID, :PMID, :Config)"),
                             {{QStringLiteral("Name"), name}, {QStringLiteral("InstID"), instId}, {QStringLiteral("PMID"), pmid},
                              {QStringLiteral("Config"), global}});
                else
                    Query::executeOnce(CommonDM->Database, QStringLiteral("UPDATE \"dcPaymentModes\" SET \"Name\" = :Name, \"PMID\" = :PMID, \"Config\" = :Config WHERE \"InstID\" = :InstID"),
                             {{QStringLiteral("Name"), name}, {QStringLiteral("InstID"), instId}, {QStringLiteral("PMID"), pmid},
                              {QStringLiteral("Config"), global}});
            } catch (...) {
                // The station part is written again on the next save.
            }
        }
        try {
            // One write after all the modes are gathered. If it fails, the operator is warned
            // here, and the database rows already written stay.
            SaveOwnXmlFile(doc, QFileInfo(ResolvePath(FileName)).absoluteFilePath());
        } catch (...) {
            ShowMessage(QStringLiteral("Ошибка SaveInstance"), QStringLiteral("Предупреждение"), MsgIcon::Warning, Ok);
        }
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPMManager.SaveInstance", "41C0D7AD"));
    }
    return true;
}

void CreatePMManager()
{
    // Has to be a shared_ptr from the start, because make() calls shared_from_this().
    PMManager = std::make_shared<TPMManager>();
}

void ReleasePMManager()
{
    // Without a manager there is nothing to save, so a second call does nothing.
    if (!PMManager) return;
    // A damaged file set aside at start is not replaced by modes the operator did not set up.
    const auto own = std::dynamic_pointer_cast<TPMManager>(PMManager);
    if (!own || !own->RestoreFailed()) PMManager->SaveInstance(QStringLiteral("PaymentModes.xml"));
    // The list goes before the manager: modes were handed a shared pointer to it, and one that
    // kept the pointer would hold the manager alive after the reset.
    PMManager->FreeAllInstances();
    PMManager.reset();
}
