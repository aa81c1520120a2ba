/*
 * Runs a settings page for two linked record sets: partners in a grid, and the agents of the
 * current partner in a second grid with a panel of fields. Notify builds the transactions, data
 * sets and models and opens them, partners before agents; Apply stores the layout and tears
 * everything down again. Row signals lead to showAgent, which copies the current agent into the
 * fields, while an edited field goes back through StoreAgentText or StoreAgentField, which lock,
 * set and post the row at once. Card readers hooked to the page call CardRead, which finds the
 * owner of a code or offers to add one. The write right and the data set pointers are shared by
 * all these paths and are tested before a row is touched.
 */
#include "payments/Agents/AgentConfigPage.h"

#include "ui_frAgentConfig2.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Agents/AgentExclusions.h"
#include "payments/PMCheckPrinting.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <tuple>

namespace Agents {

namespace {

// Shown wherever a row cannot be locked: by lockFailed and by the error handlers of both grid
// models.
const QString LockedText = QStringLiteral("Запись заблокирована другим пользователем,\rили используется как константный обьект.");
const QString DuplicateText = QStringLiteral("Обнаружено дублирование введенного кода карты с уже\r\nимеющимся у одного из "
                                             "представителей.\r\n\r\nОперация будет отменена.");

// Puts the class name before the operation, so Err("Notify") passes "TfrAgentConfig2.Notify" on.
// The temporary byte array lives until the full expression ends, so its constData pointer holds
// for the whole ErrorMsg call.
QString Err(const char* Op)
{
    return ErrorMsg((QByteArrayLiteral("TfrAgentConfig2.") + Op).constData(), "4E8B21D6");
}

// The duplicate is known only by a name inside the error text, compared with case. If the database
// raised it under another name, the user would get the general error instead of DuplicateText.
bool IsDuplicate(const DbError& E)
{
    return QString::fromUtf8(E.what()).contains(QStringLiteral("EDuplicateCardCode"));
}

// What a Null (and, for money and day counts, a negative value) of a column turns into.
enum class Rule { Text, Integer, Money, Days };
// One row of a defaults table: the column, how its typed text is read, and the value that replaces
// a missing one.
struct ColumnDefault {
    const char* field;
    Rule rule;
    QVariant value;
};

// Serves three purposes: the starting values of a new agent, the replacements made before each
// post, and the rule by which StoreAgentText parses a field. FinalAgentDate is left out on purpose
// of the rules here: its Null is kept and means that no end date is set.
const QVector<ColumnDefault>& AgentDefaults()
{
    static const QVector<ColumnDefault> d = {
        {"Code", Rule::Text, QString()},
        {"AgentTypeID", Rule::Integer, 0},
        {"Name", Rule::Text, QStringLiteral(" <Нет имени>")},
        {"Password", Rule::Text, QStringLiteral("<Нет>")},
        {"CarNumber", Rule::Text, QStringLiteral("<Нет>")},
        {"CarName", Rule::Text, QString()},
        {"Enable", Rule::Integer, 1},
        {"VerifyFinalAgentDate", Rule::Integer, 0},
        {"DiscountValue", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"DiscountType", Rule::Integer, 0},
        {"DiscountThreshold", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"CachePeriod", Rule::Days, 0},
        {"Limit", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"LimitPeriod", Rule::Days, 30},
        {"LimitAction", Rule::Integer, 0},
        {"UseLimitDefault", Rule::Integer, 1},
        {"UseDiscountDefault", Rule::Integer, 1},
        {"ExtCode", Rule::Text, QString()},
    };
    return d;
}

// The column name DiscoutValue is spelled as in the partner SQL and the model's columns; all of
// them must agree, since ApplyDefaults passes over a name it cannot find. SaleDebt follows the
// money rule, so a negative credit is posted as zero.
const QVector<ColumnDefault>& PartnerDefaults()
{
    static const QVector<ColumnDefault> d = {
        {"FullName", Rule::Text, QStringLiteral("Новый контрагент")},
        {"SaleDebt", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"Limit", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"LimitAction", Rule::Integer, 0},
        {"LimitPeriod", Rule::Days, 30},
        {"DiscoutValue", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"DiscountType", Rule::Integer, 0},
        {"DiscountThreshold", Rule::Money, QVariant::fromValue(lovir::Currency())},
        {"CachePeriod", Rule::Days, 0},
    };
    return d;
}

// Money is compared as Currency, without a detour through text and floating point. Other types are
// read through their text, and text that is no number counts as not negative.
bool Negative(const QVariant& V)
{
    if (V.canConvert<lovir::Currency>() && V.metaType() == QMetaType::fromType<lovir::Currency>())
        return V.value<lovir::Currency>() < lovir::Currency();
    bool ok = false;
    const double d = V.toString().toDouble(&ok);
    return ok && d < 0;
}

// Runs just before a post. With the agent table, a LimitPeriod of -3 becomes 30 because it is a
// day count, while an AgentTypeID of -3 stays, as plain integers are replaced only when Null.
void ApplyDefaults(DataSet& D, const QVector<ColumnDefault>& Defaults)
{
    for (const ColumnDefault& c : Defaults) {
        const QString f = QString::fromLatin1(c.field);
        // A data set that does not select the column is left alone, so a table may list more than
        // the query reads.
        if (D.fieldIndex(f) < 0) continue;
        const QVariant v = D.fieldByName(f);
        const bool numeric = c.rule == Rule::Money || c.rule == Rule::Days;
        if (!v.isValid() || v.isNull() || (numeric && Negative(v))) D.setFieldValue(f, c.value);
    }
}

// A column without a row in the defaults table is treated as text, so a new numeric column must be
// entered there before an edit is bound to it.
Rule AgentRule(const QString& Field)
{
    for (const ColumnDefault& c : AgentDefaults())
        if (Field == QLatin1String(c.field)) return c.rule;
    return Rule::Text;
}

} // namespace

// The hook runs before the base class opens the list, so the items it puts in are the ones the
// user sees.
void TDropDownList::showPopup()
{
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
}

// The hook runs after the base class has closed the list, and may therefore change the current
// index.
void TDropDownList::hidePopup()
{
    QComboBox::hidePopup();
    if (afterPopup) afterPopup();
}

TfrAgentConfig2::TfrAgentConfig2() : ui(std::make_unique<Ui::TfrAgentConfig2>())
{
    ui->setupUi(this);
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setStretchFactor(1, 0);   // the agent's fields keep their room; the partners take the rest
    ui->grPartners->setMinimumHeight(120);
    ui->grAgents->setMinimumWidth(300);   // the names and car numbers whole beside the agent's fields
    ui->edName->setMaxLength(50);
    ui->edPassword->setMaxLength(50);
    ui->edCarNumber->setMaxLength(10);
    ui->edCarName->setMaxLength(50);
    ui->edExtCode->setMaxLength(10);
    // Qt shows the special text when the value equals the minimum, and an empty string would
    // switch this off, hence the single space. The minimum date thus appears blank and stands for
    // Null, both here and in showAgent.
    ui->deFinalDate->setSpecialValueText(QStringLiteral(" "));
    ui->deFinalDate->setMinimumDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    ui->grPartners->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->grPartners->setSelectionMode(QAbstractItemView::SingleSelection);
    // Arrows move in the grids; Tab goes on to the next control, as through the rest of the page.
    ui->grPartners->setTabKeyNavigation(false);
    ui->grAgents->setTabKeyNavigation(false);
    ui->grAgents->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->grAgents->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->grAgents->setIncrementalSearchColumn(0);
    ui->grAgents->setIncrementalSearchOverEditing(true);

    connect(ui->btNew, &QPushButton::clicked, this, [this] { NewAgent(); });
    connect(ui->btDelete, &QPushButton::clicked, this, [this] { DeleteAgent(); });
    connect(ui->btExclusions, &QPushButton::clicked, this, [this] { ShowExclusions(); });
    const std::pair<QLineEdit*, const char*> texts[] = {
        {ui->edName, "Name"},         {ui->edCode, "Code"},           {ui->edCarNumber, "CarNumber"},
        {ui->edCarName, "CarName"},   {ui->edPassword, "Password"},   {ui->edExtCode, "ExtCode"},
        {ui->edLimit, "Limit"},       {ui->edLimitPeriod, "LimitPeriod"}, {ui->edDiscountValue, "DiscountValue"},
        {ui->edDiscountThreshold, "DiscountThreshold"}, {ui->edCachePeriod, "CachePeriod"}};
    // editingFinished comes on Enter and again when the focus leaves. The modified flag tells
    // typed text from a mere pass through the field, and clearing it keeps the second signal from
    // storing the same text again.
    for (const auto& [edit, field] : texts) {
        const QString f = QString::fromLatin1(field);
        // A plain copy is captured because a lambda cannot capture a structured binding before
        // C++20.
        QLineEdit* e = edit;
        connect(e, &QLineEdit::editingFinished, this, [this, e, f] {
            if (e->isModified()) StoreAgentText(f, e->text());
            e->setModified(false);
        });
    }
    const std::pair<QComboBox*, const char*> lists[] = {
        {ui->cbAgentType, "AgentTypeID"}, {ui->cbLimitAction, "LimitAction"}, {ui->cbDiscountType, "DiscountType"}};
    for (const auto& [box, field] : lists) {
        const QString f = QString::fromLatin1(field);
        QComboBox* b = box;
        // activated comes only from the user's choice, not from setCurrentIndex in code. The item
        // data is the key of the lookup row, and that key is stored, not the position in the list.
        connect(b, qOverload<int>(&QComboBox::activated), this, [this, b, f](int i) { StoreAgentField(f, b->itemData(i)); });
    }
    const std::pair<QCheckBox*, const char*> boxes[] = {{ui->chEnable, "Enable"},
                                                        {ui->chVerifyFinalDate, "VerifyFinalAgentDate"},
                                                        {ui->chUseLimitDefault, "UseLimitDefault"},
                                                        {ui->chUseDiscountDefault, "UseDiscountDefault"}};
    for (const auto& [box, field] : boxes) {
        const QString f = QString::fromLatin1(field);
        // clicked, unlike toggled, is not sent by setChecked, so loading an agent does not write
        // to the row. The column holds 1 or 0.
        connect(box, &QCheckBox::clicked, this, [this, f](bool on) { StoreAgentField(f, on ? 1 : 0); });
    }
    connect(ui->deFinalDate, &QDateTimeEdit::editingFinished, this, [this] {
        const QDateTime t = ui->deFinalDate->dateTime();
        // The blank date goes to the row as an invalid variant, the counterpart of showAgent
        // turning a Null into the minimum.
        StoreAgentField(QStringLiteral("FinalAgentDate"), t == ui->deFinalDate->minimumDateTime() ? QVariant() : QVariant(t));
    });
    connect(ui->cbDevices, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseDevice(i); });
    ui->cbDevices->beforePopup = [this] { FillDeviceList(); };
    // If the list closes with nothing current, the page falls back to the first entry, and
    // ChooseDevice(0) lets go of the reader chosen before.
    ui->cbDevices->afterPopup = [this] {
        if (ui->cbDevices->currentIndex() < 0) {
            ui->cbDevices->setCurrentIndex(0);
            ChooseDevice(0);
        }
    };
    // The combo's items and m_deviceIDs run in parallel: the id at a position belongs to the item
    // at that position. Entry 0 means no device, so both lists must be changed together.
    ui->cbDevices->addItem(QStringLiteral(" <Не выбран>"));
    m_deviceIDs << QStringLiteral("{}");

    // Partner rows are edited in place; an agent's lock and its errors are the page's own.
    ui->grPartners->beforeCellEdit = [this](const QModelIndex& I) {
        if (!m_partners) return false;
        // The clicked row must be current before it is locked. The move may not succeed, so the
        // next line compares the rows again before it calls edit; otherwise another partner's row
        // would be locked.
        if (m_partners->currentRow() != I.row()) m_partnerModel->setCurrentRow(I.row());
        return m_partners->currentRow() == I.row() && !lockFailed([this] { m_partners->edit(); });
    };
    ui->grPartners->cellEditReverted = [this](const QModelIndex&) {
        // Leaves the edit state that beforeCellEdit began, so the row does not stay taken after
        // the user gives up.
        if (m_partners && m_partners->isEditing()) m_partners->cancel();
    };
    // Column 1 is SaleDebt in the model's column order. When the text is refused, the row is still
    // in the edit that beforeCellEdit started, so it is cancelled here.
    ui->grPartners->setUpdateHandler(1, [this](const QString& Text, const QVariant&, bool& Handled) {
        Handled = true;
        if (!StorePartnerCredit(Text) && m_partners && m_partners->isEditing()) m_partners->cancel();
    });
    // Same order as for partners: move to the row, make sure the move took, then lock it.
    ui->grAgents->beforeCellEdit = [this](const QModelIndex& I) {
        if (!m_agents) return false;
        if (m_agents->currentRow() != I.row()) m_agentModel->setCurrentRow(I.row());
        return m_agents->currentRow() == I.row() && !lockFailed([this] { m_agents->edit(); });
    };
    ui->grAgents->cellEditReverted = [this](const QModelIndex&) {
        if (m_agents && m_agents->isEditing()) m_agents->cancel();
    };
}

// Order matters: the signals and hooks are cut first, then the readers, and the layout is saved
// while the grids still exist.
TfrAgentConfig2::~TfrAgentConfig2()
{
    // QWidget's destructor takes the focus from an edit, which then reports to a page that is
    // no longer there.
    for (QWidget* w : findChildren<QWidget*>()) w->disconnect(this);
    // The same for the hooks that are plain functions: hiding the children at the end would
    // call them with the page's members gone.
    ui->cbDevices->beforePopup = nullptr;
    ui->cbDevices->afterPopup = nullptr;
    for (lovir::DbGrid* g : {ui->grPartners, ui->grAgents}) {
        g->beforeCellEdit = nullptr;
        g->cellEditReverted = nullptr;
    }
    ui->grPartners->setUpdateHandler(1, nullptr);
    // Both readers are held by shared pointers and may live on after the page, so their callbacks
    // are taken off explicitly.
    unhook(m_roleReader);
    unhook(m_chosenReader);
    // An exception leaving a destructor would end the program, so a failed layout save is dropped.
    // After Apply the model pointer is null and the layout is not written a second time.
    try {
        if (m_partnerModel) saveLayout();
    } catch (...) {
    }
}

QLineEdit* TfrAgentConfig2::CodeEdit() const { return ui->edCode; }
QComboBox* TfrAgentConfig2::DeviceList() const { return ui->cbDevices; }
lovir::DbGrid* TfrAgentConfig2::PartnerGrid() const { return ui->grPartners; }
lovir::DbGrid* TfrAgentConfig2::AgentGrid() const { return ui->grAgents; }
QTabWidget* TfrAgentConfig2::Tabs() const { return ui->pcAgent; }

// Connects a card reader to CardRead. A null reader is ignored, so callers may pass the result of
// a failed cast.
void TfrAgentConfig2::hook(const std::shared_ptr<IUniversalIdentifier>& Reader)
{
    if (!Reader) return;
    // The callback keeps a QPointer instead of this: it turns null when the page is destroyed, and
    // a late call then does nothing.
    QPointer<TfrAgentConfig2> self(this);
    Reader->SetCallBack([self](std::shared_ptr<IDevice> Device) {
        // The callback hands over the general device interface, so it is cast back to reach the
        // identifier.
        auto id = std::dynamic_pointer_cast<IUniversalIdentifier>(Device);
        if (self && id) self->CardRead(id->GetIdentifier());
    });
    // Started only after the callback is set, so that a card read right at the start already has a
    // handler.
    Reader->Init();
}

// Takes the member by reference and empties it, so a second call for the same member does nothing.
// The callback goes before Disconnect, so disconnecting cannot call back into the page.
void TfrAgentConfig2::unhook(std::shared_ptr<IUniversalIdentifier>& Reader)
{
    if (!Reader) return;
    Reader->SetCallBack(nullptr);
    Reader->Disconnect();
    Reader.reset();
}

// The right is also kept in m_write, because a card can reach the page without any control being
// used. The grids are not in this list: their editing is governed by the column settings and
// allowed operations that Notify sets.
void TfrAgentConfig2::setWriteRight(bool WriteRight)
{
    m_write = WriteRight;
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui->btNew, ui->btDelete, ui->btExclusions, ui->cbDevices, ui->edCode, ui->edName, ui->edPassword,
             ui->edCarNumber, ui->edCarName, ui->edExtCode, ui->chEnable, ui->cbAgentType, ui->edLimit, ui->edLimitPeriod,
             ui->cbLimitAction, ui->deFinalDate, ui->chVerifyFinalDate, ui->chUseLimitDefault, ui->chUseDiscountDefault,
             ui->edDiscountValue, ui->cbDiscountType, ui->edDiscountThreshold, ui->edCachePeriod})
        w->setEnabled(WriteRight);
}

// May be called again on a page already built: closeAll drops the earlier objects first. Any
// failure on the way is reported here and does not reach the caller.
void TfrAgentConfig2::Notify(bool ReadRight, bool WriteRight)
{
    (void)ReadRight;
    setWriteRight(WriteRight);
    try {
        if (PluginManager) {
            // The plugin is asked for the device that plays the agent identification role. Without
            // a plugin manager, or with no device set for the role, the page works on without that
            // reader.
            auto roles = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
            if (roles && DeviceIDSet(roles->AgentIdentGUID())) {
                unhook(m_roleReader);
                m_roleReader = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(roles->AgentIdentGUID()));
                hook(m_roleReader);
            }
        }
        // Must come before the new transactions are assigned: it still needs the old pointers, to
        // post an open edit and to delete what they point to.
        closeAll();
        // Reading and writing have their own transactions, so the lists can stay open while single
        // changes are written. Read committed lets the reading side see rows that the writing
        // side, or another workplace, has committed.
        m_readTr = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), this);
        m_writeTr = new Transaction(CommonDM->Database, TransactionParams::readCommittedWrite(), this);
        // Both names are put into the SQL as identifiers, so only fixed literals may be passed.
        // For dcAgentTypes and AgentTypeID it reads SELECT "AgentTypeID", "Name" FROM
        // "dcAgentTypes" ORDER BY "AgentTypeID".
        auto lookup = [this](const char* Table, const char* Key) {
            auto* d = new DataSet(m_readTr, nullptr, this);
            d->setSelectSql(QStringLiteral(R"(SELECT "%1", "Name" FROM "%2" ORDER BY "%1")")
                                .arg(QString::fromLatin1(Key), QString::fromLatin1(Table)));
            d->open();
            return d;
        };
        m_limitActions = lookup("dcLimitActionsTypes", "LimitActionsTypeID");
        m_discountTypes = lookup("dcDiscountTypes", "DiscountTypeID");
        m_agentTypes = lookup("dcAgentTypes", "AgentTypeID");
        // The limit action and discount type lists are used twice, in the agent's combos and in
        // the partner grid's columns, so both show the same names for a key.
        const auto limitActions = LookupList::fromDataSet(*m_limitActions, QStringLiteral("LimitActionsTypeID"), QStringLiteral("Name"));
        const auto discountTypes = LookupList::fromDataSet(*m_discountTypes, QStringLiteral("DiscountTypeID"), QStringLiteral("Name"));
        const auto agentTypes = LookupList::fromDataSet(*m_agentTypes, QStringLiteral("AgentTypeID"), QStringLiteral("Name"));
        for (const auto& [box, list] : {std::pair{ui->cbLimitAction, limitActions}, std::pair{ui->cbDiscountType, discountTypes},
                                        std::pair{ui->cbAgentType, agentTypes}}) {
            const QSignalBlocker block(box);
            box->clear();
            // The key goes in as item data: showAgent finds the item by it and the activated
            // handler stores it.
            for (int i = 0; i < list->keys.size(); ++i) box->addItem(list->texts.value(i), list->keys.at(i));
        }

        m_partners = new DataSet(m_readTr, m_writeTr, this);
        // Partners whose id is zero or negative are kept off the page, and their agents with them,
        // since agents are read through the current partner.
        m_partners->setSelectSql(QStringLiteral(R"(SELECT "PartnerID", "FullName", "SaleDebt", "Limit", "LimitAction",
            "LimitPeriod", "DiscoutValue", "DiscountType", "DiscountThreshold", "CachePeriod" FROM "dcPartners"
            WHERE "PartnerID" > 0 ORDER BY "FullName")"));
        m_partners->setUpdateSql(QStringLiteral(R"(UPDATE "dcPartners" SET "FullName" = :"FullName", "SaleDebt" = :"SaleDebt",
            "Limit" = :"Limit", "LimitAction" = :"LimitAction", "LimitPeriod" = :"LimitPeriod", "DiscoutValue" = :"DiscoutValue",
            "DiscountType" = :"DiscountType", "DiscountThreshold" = :"DiscountThreshold", "CachePeriod" = :"CachePeriod"
            WHERE "PartnerID" = :"OLD_PartnerID")"));
        // WITH LOCK makes the server hold the record for the write transaction. If another
        // workplace has it, the attempt fails with the lock conflict that lockFailed turns into a
        // warning.
        m_partners->setLockSql(QStringLiteral(R"(SELECT "PartnerID" FROM "dcPartners" WHERE "PartnerID" = :"OLD_PartnerID" WITH LOCK)"));
        m_partners->setPostCommits(true);
        // partners are kept in their own reference book: here they are only edited
        m_partners->setAllowedOperations(WriteRight ? DataSet::OpEdit : 0);
        // Nulls and negative amounts are replaced here at the last moment, so it makes no
        // difference which way the value was edited.
        m_partners->beforePost = [](DataSet& D) { ApplyDefaults(D, PartnerDefaults()); };

        m_agents = new DataSet(m_readTr, m_writeTr, this);
        // One list serves the select, insert and refresh statements. A new column must also be
        // added to the update statement below, and to AgentDefaults if it needs a starting value
        // or is not text.
        const QString columns = QStringLiteral(R"("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "Password",
            "CarNumber", "CarName", "Enable", "FinalAgentDate", "VerifyFinalAgentDate", "DiscountValue", "DiscountType",
            "DiscountThreshold", "CachePeriod", "Limit", "LimitPeriod", "LimitAction", "UseLimitDefault",
            "UseDiscountDefault", "ExtCode")");
        m_agents->setSelectSql(QStringLiteral(R"(SELECT %1 FROM "dcAgents" WHERE "PartnerID" = :"PartnerID" ORDER BY "Name")").arg(columns));
        QString values = columns;
        // Turns the column list into the parameter list: the quotes are dropped, then each word is
        // wrapped. "AgentID", "Code" becomes AgentID, Code and then :"AgentID", :"Code". Deriving
        // it keeps columns and values in the same order.
        values.replace(QStringLiteral("\""), QString()).replace(QRegularExpression(QStringLiteral("(\\w+)")), QStringLiteral(":\"\\1\""));
        m_agents->setInsertSql(QStringLiteral(R"(INSERT INTO "dcAgents" (%1) VALUES (%2))").arg(columns, values));
        // PartnerID is not among the updated columns, so editing an agent here cannot move it to
        // another partner.
        m_agents->setUpdateSql(QStringLiteral(R"(UPDATE "dcAgents" SET "Code" = :"Code", "AgentTypeID" = :"AgentTypeID",
            "Name" = :"Name", "Password" = :"Password", "CarNumber" = :"CarNumber", "CarName" = :"CarName",
            "Enable" = :"Enable", "FinalAgentDate" = :"FinalAgentDate", "VerifyFinalAgentDate" = :"VerifyFinalAgentDate",
            "DiscountValue" = :"DiscountValue", "DiscountType" = :"DiscountType", "DiscountThreshold" = :"DiscountThreshold",
            "CachePeriod" = :"CachePeriod", "Limit" = :"Limit", "LimitPeriod" = :"LimitPeriod", "LimitAction" = :"LimitAction",
            "UseLimitDefault" = :"UseLimitDefault", "UseDiscountDefault" = :"UseDiscountDefault", "ExtCode" = :"ExtCode"
            WHERE "AgentID" = :"OLD_AgentID")"));
        m_agents->setDeleteSql(QStringLiteral(R"(DELETE FROM "dcAgents" WHERE "AgentID" = :"OLD_AgentID")"));
        m_agents->setRefreshSql(QStringLiteral(R"(SELECT %1 FROM "dcAgents" WHERE "AgentID" = :"AgentID")").arg(columns));
        m_agents->setLockSql(QStringLiteral(R"(SELECT "AgentID" FROM "dcAgents" WHERE "AgentID" = :"OLD_AgentID" WITH LOCK)"));
        // The key of a new agent comes from the generator, so nothing in the page's code sets
        // AgentID.
        m_agents->setGenerator(QStringLiteral("AgentID"), QStringLiteral("dcGenAgentID"));
        m_agents->setPostCommits(true);
        m_agents->setAllowedOperations(WriteRight ? DataSet::OpAll : 0);
        // The current partner supplies the PartnerID parameter of the agents' select, so moving in
        // the partner grid changes the list of agents.
        m_agents->setMaster(m_partners);
        // The defaults table has no PartnerID, so it is taken from the current partner. Without it
        // a new agent would not belong to the list it was added to.
        m_agents->afterInsert = [this](DataSet& D) {
            for (const ColumnDefault& c : AgentDefaults()) D.setFieldValue(QString::fromLatin1(c.field), c.value);
            D.setFieldValue(QStringLiteral("PartnerID"), m_partners->fieldByName(QStringLiteral("PartnerID")));
        };
        // Needed besides afterInsert, because a field can be emptied later: clearing the name
        // stores Null, and this puts the placeholder name in its place.
        m_agents->beforePost = [](DataSet& D) { ApplyDefaults(D, AgentDefaults()); };

        m_partnerModel = new DataSetModel(m_partners, this);
        // The column order is relied on elsewhere: the titles below go by position, and the
        // credit's update handler is bound to column 1.
        m_partnerModel->setColumns({QStringLiteral("FullName"), QStringLiteral("SaleDebt"), QStringLiteral("Limit"),
                                    QStringLiteral("LimitAction"), QStringLiteral("LimitPeriod"), QStringLiteral("DiscoutValue"),
                                    QStringLiteral("DiscountType"), QStringLiteral("DiscountThreshold"), QStringLiteral("CachePeriod")});
        const QStringList titles = {QStringLiteral("Полное наименование контрагента"), QStringLiteral("Кредит"),
                                    QStringLiteral("Ограничение|Размер, руб."), QStringLiteral("Ограничение|Действие"),
                                    QStringLiteral("Ограничение|Период, дн."), QStringLiteral("Скидка|Размер"),
                                    QStringLiteral("Скидка|Тип"), QStringLiteral("Скидка|Порог, руб."),
                                    QStringLiteral("Скидка|Период накопления, дн.")};
        for (int i = 0; i < titles.size(); ++i) {
            m_partnerModel->setColumnTitle(m_partnerModel->fieldAt(i), titles.at(i));
            // Column 0, the full name, stays read-only even with the write right.
            m_partnerModel->setColumnEditable(m_partnerModel->fieldAt(i), WriteRight && i > 0);
        }
        m_partnerModel->setColumnLookup(QStringLiteral("LimitAction"), limitActions);
        m_partnerModel->setColumnLookup(QStringLiteral("DiscountType"), discountTypes);
        m_partnerModel->errorHandler = [](const DbError& E) {
            lovir::ShowMessage(E.kind() == DbError::Kind::LockConflict ? LockedText : QString::fromUtf8(E.what()),
                               QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        };
        ui->grPartners->setModel(m_partnerModel);
        m_agentModel = new DataSetModel(m_agents, this);
        m_agentModel->setColumns({QStringLiteral("Name"), QStringLiteral("CarNumber"), QStringLiteral("Enable")});
        m_agentModel->setColumnTitle(QStringLiteral("Name"), QStringLiteral("Ф.И.О."));
        m_agentModel->setColumnTitle(QStringLiteral("CarNumber"), QStringLiteral("Номер АМ"));
        m_agentModel->setColumnTitle(QStringLiteral("Enable"), QStringLiteral("Используется"));
        m_agentModel->setColumnCheckBox(QStringLiteral("Enable"));
        for (const QString& f : m_agentModel->columns()) m_agentModel->setColumnEditable(f, WriteRight);
        // Handles errors raised while the grid itself writes a row. A lock conflict and a
        // duplicate card code have their own texts; the rest goes to the general error window.
        m_agentModel->errorHandler = [](const DbError& E) {
            if (E.kind() == DbError::Kind::LockConflict)
                lovir::ShowMessage(LockedText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
            else if (IsDuplicate(E))
                lovir::ShowMessage(DuplicateText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
            else
                ShowError(Err("AgentPost"));
        };
        ui->grAgents->setModel(m_agentModel);
        // One signal covers moving to another agent, the other a change within a row, such as an
        // edit made in the grid. Both are connected before the data sets open, so the first row is
        // not missed.
        connect(m_agents, &DataSet::currentRowChanged, this, [this] { showAgent(); });
        connect(m_agents, &DataSet::rowChanged, this, [this] { showAgent(); });
        // The master opens first, because the agents' select needs the current partner's id.
        m_partners->open();
        m_agents->open();
        ui->cbDevices->setCurrentIndex(0);
        // Called outright so that the fields are also cleared when the first partner has no
        // agents.
        showAgent();
        // These are starting widths. They must be set before restoreLayout, or they would
        // overwrite the widths the user had saved.
        ui->grPartners->setColumnWidth(0, 230);
        ui->grAgents->setColumnWidth(0, 170);
        ui->grAgents->setColumnWidth(1, 90);
        restoreLayout();
    } catch (...) {
        ShowError(Err("Notify"));
    }
}

// Pending edits are posted first; if a post throws, nothing has been deleted yet. Then the grids
// let go of their models, and models, data sets and transactions are deleted in that order, each
// before what it uses. The pointers are nulled at the end because the other methods test them to
// see whether the page is open.
void TfrAgentConfig2::closeAll()
{
    if (m_agents && m_agents->isEditing()) m_agents->post();
    if (m_partners && m_partners->isEditing()) m_partners->post();
    ui->grPartners->setModel(nullptr);
    ui->grAgents->setModel(nullptr);
    delete m_agentModel;
    delete m_partnerModel;
    delete m_agents;
    delete m_partners;
    delete m_limitActions;
    delete m_discountTypes;
    delete m_agentTypes;
    delete m_writeTr;
    delete m_readTr;
    m_agentModel = m_partnerModel = nullptr;
    m_agents = m_partners = nullptr;
    m_limitActions = m_discountTypes = m_agentTypes = nullptr;
    m_writeTr = m_readTr = nullptr;
}

// Returns true even after an error, which has then already been shown, so the result does not tell
// whether the last edits were posted.
bool TfrAgentConfig2::Apply(bool)
{
    try {
        // The readers go first, so that no card arrives while the data sets are being closed.
        // Setting the combo to 0 sends no activated signal, so it would not release the chosen
        // reader by itself.
        unhook(m_roleReader);
        unhook(m_chosenReader);
        ui->cbDevices->setCurrentIndex(0);
        // Has to precede closeAll, which takes the models, and with them the columns, off the
        // grids.
        if (m_partnerModel) saveLayout();
        closeAll();
    } catch (...) {
        ShowError(Err("Apply"));
    }
    return true;
}

// ---- the user's layout ----

QString TfrAgentConfig2::LayoutIni()
{
    return lovir::ResolvePath(QStringLiteral("ini\\AgentConfig.ini"));
}

QString TfrAgentConfig2::LayoutSection()
{
    // Each user has a section of their own. A user without a name is told apart by number: id 7
    // gives "TfrAgentConfig2 7".
    return QStringLiteral("TfrAgentConfig2 %1").arg(CurrentUserName.isEmpty() ? QString::number(CurrentUserID) : CurrentUserName);
}

void TfrAgentConfig2::restoreLayout()
{
    const QString path = LayoutIni();
    const QString section = LayoutSection();
    ui->grPartners->restoreLayout(path, section + QStringLiteral(" Partners"));
    ui->grAgents->restoreLayout(path, section + QStringLiteral(" Agents"));
    const lovir::IniFile ini(path);
    const int tab = ini.readInteger(section, QStringLiteral("ActiveTab"), 0);
    // A stored tab number outside the present tabs, such as 5 when there are three, falls back to
    // the first tab.
    ui->pcAgent->setCurrentIndex(tab >= 0 && tab < ui->pcAgent->count() ? tab : 0);
    // The splitter has no real size until the page is shown, so the height is only remembered
    // here; showEvent applies it if the page is still hidden.
    m_pendingUpperHeight = ini.readInteger(section, QStringLiteral("UpperHeight"), 0);
    if (isVisible()) applyUpperHeight();
}

void TfrAgentConfig2::applyUpperHeight()
{
    // The height stays pending until the splitter has accepted it, so a later show tries again.
    if (lovir::SetLeadingPane(ui->Splitter, m_pendingUpperHeight)) m_pendingUpperHeight = 0;
}

void TfrAgentConfig2::showEvent(QShowEvent* E)
{
    QFrame::showEvent(E);
    applyUpperHeight();
}

void TfrAgentConfig2::saveLayout()
{
    const QString path = LayoutIni();
    const QString section = LayoutSection();
    // The folder may not exist on the first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ui->grPartners->saveLayout(path, section + QStringLiteral(" Partners"));
    ui->grAgents->saveLayout(path, section + QStringLiteral(" Agents"));
    // Opened only after both grids have written to the same path, so this last save starts from
    // what they left there.
    lovir::IniFile ini(path);
    ini.writeInteger(section, QStringLiteral("ActiveTab"), ui->pcAgent->currentIndex());
    // A height still pending was never applied, so it is written back unchanged: with 240 stored
    // and the page never shown, 240 is stored again. Zero, from a collapsed pane or an empty size
    // list, is not written and leaves the earlier value in place.
    const int upper = m_pendingUpperHeight > 0 ? m_pendingUpperHeight : ui->Splitter->sizes().value(0);
    if (upper > 0) ini.writeInteger(section, QStringLiteral("UpperHeight"), upper);
    ini.save();
}

// ---- the agent being shown ----

void TfrAgentConfig2::showAgent()
{
    // With no agent to show, every value below is an invalid variant: the texts become empty, the
    // lists show no item, the boxes are cleared and the date is blank. An old agent's data
    // therefore does not stay on the page.
    const bool has = m_agents && m_agents->isOpen() && !m_agents->isEmpty();
    auto value = [&](const char* F) { return has ? m_agents->fieldByName(QString::fromLatin1(F)) : QVariant(); };
    // A missing amount is shown as empty text, not as zero. Amounts are formatted to two decimals
    // by the current format settings; StoreAgentText reads either a comma or a point back.
    auto money = [&](const char* F) {
        const QVariant v = value(F);
        return v.isValid() && !v.isNull() ? lovir::FormatSettings::current().formatFloat(CurrencyFromVariant(v), 2) : QString();
    };
    const std::pair<QLineEdit*, QString> texts[] = {
        {ui->edName, value("Name").toString()},
        {ui->edCode, value("Code").toString()},
        {ui->edCarNumber, value("CarNumber").toString()},
        {ui->edCarName, value("CarName").toString()},
        {ui->edPassword, value("Password").toString()},
        {ui->edExtCode, value("ExtCode").toString()},
        {ui->edLimit, money("Limit")},
        {ui->edLimitPeriod, value("LimitPeriod").toString()},
        {ui->edDiscountValue, money("DiscountValue")},
        {ui->edDiscountThreshold, money("DiscountThreshold")},
        {ui->edCachePeriod, value("CachePeriod").toString()}};
    for (const auto& [edit, text] : texts) {
        const QSignalBlocker block(edit);
        edit->setText(text);
        // Marks the text as loaded, not typed, so leaving the edit does not store it again.
        edit->setModified(false);
    }
    const std::pair<QComboBox*, const char*> lists[] = {
        {ui->cbAgentType, "AgentTypeID"}, {ui->cbLimitAction, "LimitAction"}, {ui->cbDiscountType, "DiscountType"}};
    for (const auto& [box, field] : lists) {
        const QSignalBlocker block(box);
        const QVariant v = value(field);
        // A key that is not in the lookup list gives -1 from findData, which leaves the box
        // without a choice.
        box->setCurrentIndex(v.isValid() ? box->findData(v.toInt()) : -1);
    }
    const std::pair<QCheckBox*, const char*> boxes[] = {{ui->chEnable, "Enable"},
                                                        {ui->chVerifyFinalDate, "VerifyFinalAgentDate"},
                                                        {ui->chUseLimitDefault, "UseLimitDefault"},
                                                        {ui->chUseDiscountDefault, "UseDiscountDefault"}};
    for (const auto& [box, field] : boxes) {
        const QSignalBlocker block(box);
        box->setChecked(value(field).toInt() != 0);
    }
    const QSignalBlocker block(ui->deFinalDate);
    const QVariant end = value("FinalAgentDate");
    ui->deFinalDate->setDateTime(end.isValid() && !end.isNull() ? end.toDateTime() : ui->deFinalDate->minimumDateTime());
}

// The row is taken first; a row that another workplace holds gives the page's own warning.
bool TfrAgentConfig2::lockFailed(const std::function<void()>& Edit)
{
    // True means that the warning has been shown and the caller must stop; false means that the
    // row is in edit.
    try {
        Edit();
        return false;
    } catch (const DbError& e) {
        // Only the lock conflict is settled here. Other errors go on to the caller, which cancels
        // the edit or reports them under its own operation name.
        if (e.kind() != DbError::Kind::LockConflict) throw;
        lovir::ShowMessage(LockedText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        return true;
    }
}

// Call it from a catch block with the current exception. The edit is cancelled and the stored
// values are put back before any message opens, so the page behind the message already shows what
// the database holds.
void TfrAgentConfig2::agentError(const std::exception_ptr& E, const char* Op)
{
    if (m_agents->isEditing()) m_agents->cancel();
    showAgent();
    try {
        // Thrown again so that it can be sorted by type, and so that ShowError runs while the
        // exception is being handled.
        std::rethrow_exception(E);
    } catch (const DbError& e) {
        if (IsDuplicate(e)) {
            lovir::ShowMessage(DuplicateText, QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
            return;
        }
        ShowError(Err(Op));
    } catch (...) {
        ShowError(Err(Op));
    }
}

// The common end of all field edits: each change is posted by itself, with no save step for the
// user. The write right is tested here too, as CardRead also comes this way.
void TfrAgentConfig2::StoreAgentField(const QString& Field, const QVariant& Value)
{
    if (!m_agents || !m_agents->isOpen() || m_agents->isEmpty() || !m_write) return;
    try {
        // An edit already begun, for instance in the grid, is carried on without locking again. If
        // the lock fails, showAgent puts the control back to the stored value.
        if (!m_agents->isEditing() && lockFailed([this] { m_agents->edit(); })) {
            showAgent();
            return;
        }
        m_agents->setFieldValue(Field, Value);
        m_agents->post();
    } catch (...) {
        agentError(std::current_exception(), "AgentPost");
    }
}

// Parses by the column's rule and passes the value on. True means the text was accepted, not that
// the post succeeded, since StoreAgentField reports its own errors. Empty text is passed as an
// invalid variant, for which beforePost puts in the default: an emptied LimitPeriod becomes 30.
bool TfrAgentConfig2::StoreAgentText(const QString& Field, const QString& Text)
{
    if (!m_agents || !m_agents->isOpen() || m_agents->isEmpty() || !m_write) return false;
    const QString t = Text.trimmed();
    QVariant value;
    switch (AgentRule(Field)) {
    case Rule::Text:
        // Text is stored as typed, with its outer spaces; only amounts and whole numbers are read
        // from the trimmed copy.
        if (!Text.isEmpty()) value = Text;
        break;
    case Rule::Money:
        if (!t.isEmpty()) {
            bool ok = false;
            // A comma is taken as the decimal point, so "12,50" is read as 12.50.
            const lovir::Currency c = lovir::Currency::fromString(QString(t).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
            if (!ok) {
                lovir::ShowMessage(QStringLiteral("\"%1\" не является суммой").arg(Text), QStringLiteral("Внимание"),
                                   lovir::MsgIcon::Warning);
                // Puts the last stored amount back in place of the refused text.
                showAgent();
                return false;
            }
            value = QVariant::fromValue(c);
        }
        break;
    case Rule::Integer:
    // Both rules parse alike and accept a minus sign. They part only in beforePost, where a
    // negative day count is replaced by its default.
    case Rule::Days:
        if (!t.isEmpty()) {
            bool ok = false;
            const int n = t.toInt(&ok);
            if (!ok) {
                lovir::ShowMessage(QStringLiteral("\"%1\" не является целым числом").arg(Text), QStringLiteral("Внимание"),
                                   lovir::MsgIcon::Warning);
                showAgent();
                return false;
            }
            value = n;
        }
        break;
    }
    StoreAgentField(Field, value);
    return true;
}

// False tells the grid's update handler to cancel the row's edit. The value is written to SaleDebt
// and posted at once.
bool TfrAgentConfig2::StorePartnerCredit(const QString& Text)
{
    if (!m_partners || m_partners->isEmpty() || !m_write) return false;
    // The length is that of the text as typed, spaces included: 12 characters pass, 13 are refused
    // without a message.
    if (Text.trimmed().isEmpty() || Text.size() > 12) return false;
    try {
        bool ok = false;
        const lovir::Currency v =
            lovir::Currency::fromString(QString(Text).replace(QLatin1Char(','), QLatin1Char('.')).trimmed(), &ok);
        if (!ok) {
            lovir::ShowMessage(QStringLiteral("\"%1\" не является суммой").arg(Text), QStringLiteral("Внимание"),
                               lovir::MsgIcon::Warning);
            return false;
        }
        // The grid has normally locked the row in beforeCellEdit already; the lock is taken here
        // only if it has not.
        if (!m_partners->isEditing() && lockFailed([this] { m_partners->edit(); })) return false;
        m_partners->setFieldValue(QStringLiteral("SaleDebt"), QVariant::fromValue(v));
        m_partners->post();
        return true;
    } catch (...) {
        if (m_partners->isEditing()) m_partners->cancel();
        ShowError(Err("SaleDebtChange"));
    }
    return false;
}

// The new agent is posted straight away with its defaults, so it exists in the database before the
// user types a name, and each later field edit is an ordinary update.
void TfrAgentConfig2::NewAgent()
{
    if (!m_agents || !m_write) return;
    try {
        m_agents->append();
        m_agents->post();
        showAgent();
    } catch (...) {
        agentError(std::current_exception(), "NewAgent");
    }
}

void TfrAgentConfig2::DeleteAgent()
{
    if (!m_agents || m_agents->isEmpty() || !m_write) return;
    try {
        // edit followed by cancel only tries the lock, so the user is not asked to confirm the
        // deletion of a row that another workplace holds.
        if (lockFailed([this] {
                m_agents->edit();
                m_agents->cancel();
            }))
            return;
        if (lovir::ShowMessage(QStringLiteral("Удаление записи. Продолжать?..."), QStringLiteral("Подтверждение"),
                               lovir::MsgIcon::Question, lovir::Ok | lovir::Cancel) != lovir::Ok)
            return;
        // A database error from the deletion itself is answered with the message about references
        // to the record, and the agent stays in the list. Other failures go to the outer handler.
        try {
            m_agents->remove();
        } catch (const DbError&) {
            lovir::ShowMessage(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."),
                               QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
        }
        showAgent();
    } catch (...) {
        ShowError(Err("DeleteAgent"));
    }
}

void TfrAgentConfig2::CardRead(const QString& Code)
{
    // A message box runs its own event loop, so a second card could arrive while the question is
    // open. The flag makes such a read be ignored; it is cleared at the end, after errors too,
    // since both try blocks catch everything.
    if (!m_agents || !m_partners || m_inCardHandler) return;
    m_inCardHandler = true;
    try {
        // Looks the code up among the agents of all partners, not just the current one. A code
        // longer than 40 characters is not queried and counts as not found.
        const QVariant found = Code.size() > 40 ? QVariant()
                                                : Query::scalar(m_readTr,
                                                                QStringLiteral(R"(SELECT "PartnerID" FROM "dcAgents" WHERE "Code" = :CardCode)"),
                                                                {{QStringLiteral("CardCode"), Code}});
        if (!found.isValid()) {
            // With the cursor in the code field, an unknown card is given to the current agent.
            // Otherwise the user is asked whether to add a new agent to the current partner, and
            // only if the page may write.
            if (ui->edCode->hasFocus()) {
                StoreAgentField(QStringLiteral("Code"), Code);
                showAgent();
            } else if (m_write && lovir::ShowMessage(QStringLiteral("Добавить новую запись в список представителей\r\nдля текущего контрагента ?"),
                                                     QStringLiteral("Подтверждение"), lovir::MsgIcon::Question,
                                                     lovir::Ok | lovir::Cancel) == lovir::Ok) {
                // A handler of its own, so that agentError cancels the appended row if the post
                // fails, for example on a duplicate code.
                try {
                    m_agents->append();
                    m_agents->setFieldValue(QStringLiteral("Code"), Code);
                    m_agents->post();
                    showAgent();
                } catch (...) {
                    agentError(std::current_exception(), "Event");
                }
            }
        } else {
            // The partner must be found first: moving to it loads its agents, and only then can
            // the agent be located among them.
            m_partners->locate(QStringLiteral("PartnerID"), found);
            m_agents->locate(QStringLiteral("Code"), Code);
            showAgent();
        }
    } catch (...) {
        ShowError(Err("Event"));
    }
    m_inCardHandler = false;
}

void TfrAgentConfig2::ShowExclusions()
{
    if (!m_agents || m_agents->isEmpty() || !m_write) return;
    try {
        // The window receives the agent's id and the database, not the page's data sets, so it
        // does not depend on the current row while it is open.
        TfAgentExclusions window(m_agents->fieldByName(QStringLiteral("AgentID")).toInt(), CommonDM->Database, m_write);
        lovir::RunModal(&window);
    } catch (...) {
        ShowError(Err("Exclusions"));
    }
}

void TfrAgentConfig2::FillDeviceList()
{
    // The choice is remembered by id, because positions shift as devices come and go.
    const QString chosen = m_deviceIDs.value(ui->cbDevices->currentIndex());
    const QSignalBlocker block(ui->cbDevices);
    ui->cbDevices->clear();
    m_deviceIDs.clear();
    ui->cbDevices->addItem(QStringLiteral(" <Не выбран>"));
    m_deviceIDs << QStringLiteral("{}");
    if (DriverManager) {
        for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
            const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
            // Only devices that can deliver an identifier are listed, so item numbers do not match
            // the driver manager's instance numbers.
            if (!std::dynamic_pointer_cast<IUniversalIdentifier>(d)) continue;
            ui->cbDevices->addItem(d->DeviceName());
            m_deviceIDs << d->InstanceID();
        }
    }
    // If the list was none, A, B with B chosen and A has gone, B is found again at 1. If B itself
    // has gone, indexOf gives -1 and the maximum turns it into 0, the entry for no device.
    ui->cbDevices->setCurrentIndex(std::max(0, int(m_deviceIDs.indexOf(chosen))));
}

void TfrAgentConfig2::ChooseDevice(int Index)
{
    try {
        // The role's reader keeps its hook when the list names the same device.
        if (m_chosenReader && m_chosenReader != m_roleReader) unhook(m_chosenReader);
        m_chosenReader.reset();
        // value() returns an empty string for a position outside the list, which the length test
        // below then rejects.
        const QString id = m_deviceIDs.value(Index);
        // Entry 0 and the bare "{}" mean that no device is wanted; by now the earlier reader has
        // been released, so returning is enough.
        if (Index <= 0 || id.size() <= 3 || !DeviceIDSet(id)) return;
        auto reader = std::dynamic_pointer_cast<IUniversalIdentifier>(DeviceByID(id));
        // The role's reader is already hooked. Taking it as the chosen one too would start it a
        // second time, so m_chosenReader stays empty.
        if (reader && reader != m_roleReader) {
            m_chosenReader = reader;
            hook(m_chosenReader);
        }
    } catch (...) {
        ShowError(Err("DeviceChoice"));
    }
}

} // namespace Agents
