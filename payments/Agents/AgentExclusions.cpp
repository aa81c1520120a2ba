/*
 * Lets the user edit one agent's rows of dcAgentExclusions, where a fuel can have its own limit
 * and discount. The grid picks the row and its fuel, while two tabs of edit boxes and lists hold
 * the other figures. showRow copies the current row of m_rows into those controls, and StoreText
 * and StoreField carry a changed value back and post it at once, so there is no separate save
 * step. Selects are given the read transaction and changes the write transaction. A refused change
 * is cancelled and reported, which leaves the dataset out of edit mode.
 */
#include "payments/Agents/AgentExclusions.h"

#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ui/MessageBox.h"

#include "platform/sys/FormatSettings.h"
#include "platform/ui/DbGrid.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace Agents {

// The order of the steps matters: the datasets are opened before the lookup and the controls are
// built from them, and the first showRow comes after m_edits and m_lists are filled. The
// transactions, datasets and widgets get the dialog as parent and go away with it.
TfAgentExclusions::TfAgentExclusions(int AgentID, Database* Db, bool WriteRight) : m_agentID(AgentID), m_write(WriteRight)
{
    setObjectName(QStringLiteral("TfAgentExclusions"));
    setWindowTitle(QStringLiteral("Исключения для отдельных видов топлива"));
    resize(640, 360);
    m_readTr = new Transaction(Db, TransactionParams::readCommittedRead(), this);
    m_writeTr = new Transaction(Db, TransactionParams::readCommittedWrite(), this);
    m_fuels = new DataSet(m_readTr, nullptr, this);
    // Fuels marked as deleted are left out, which affects both the choice in the grid and the fuel
    // that AddRow takes.
    m_fuels->setSelectSql(QStringLiteral(R"(SELECT "FuelID", "Name" FROM "dcFuels" WHERE "Deleted" = 0 ORDER BY "Name")"));
    m_rows = new DataSet(m_readTr, m_writeTr, this);
    // The left join keeps an exception in the list even when its fuel has no row in dcFuels;
    // FuelName is then null.
    m_rows->setSelectSql(QStringLiteral(R"(SELECT e."AgentExclusionID", e."AgentID", e."FuelID", f."Name" AS "FuelName", e."Limit",
        e."LimiAction", e."LimitPeriod", e."DiscountValue", e."DiscountTypeID", e."DiscountThreshold", e."CachePeriod"
        FROM "dcAgentExclusions" e LEFT JOIN "dcFuels" f ON f."FuelID" = e."FuelID"
        WHERE e."AgentID" = :AgentID ORDER BY e."AgentExclusionID")"));
    // COALESCE gives the defaults for fields nobody has set. AddRow fills in just the agent and
    // the fuel, so its row is stored with a limit of 0, a period of 30 and no discount. AgentID
    // and FuelID have no fallback here.
    m_rows->setInsertSql(QStringLiteral(R"(INSERT INTO "dcAgentExclusions" ("AgentExclusionID", "AgentID", "FuelID", "Limit",
        "LimiAction", "LimitPeriod", "DiscountValue", "DiscountTypeID", "DiscountThreshold", "CachePeriod")
        VALUES (:"AgentExclusionID", :"AgentID", :"FuelID", COALESCE(:"Limit", 0), COALESCE(:"LimiAction", 0),
        COALESCE(:"LimitPeriod", 30), COALESCE(:"DiscountValue", 0), COALESCE(:"DiscountTypeID", 0),
        COALESCE(:"DiscountThreshold", 0), COALESCE(:"CachePeriod", 0)))"));
    // AgentID is not among the updated columns, so an edit cannot move the row to another agent.
    // There is no COALESCE as in the insert; for the edit boxes StoreText puts in the default
    // before the value gets here.
    m_rows->setUpdateSql(QStringLiteral(R"(UPDATE "dcAgentExclusions" SET "FuelID" = :"FuelID", "Limit" = :"Limit",
        "LimiAction" = :"LimiAction", "LimitPeriod" = :"LimitPeriod", "DiscountValue" = :"DiscountValue",
        "DiscountTypeID" = :"DiscountTypeID", "DiscountThreshold" = :"DiscountThreshold", "CachePeriod" = :"CachePeriod"
        WHERE "AgentExclusionID" = :"OLD_AgentExclusionID")"));
    m_rows->setDeleteSql(QStringLiteral(R"(DELETE FROM "dcAgentExclusions" WHERE "AgentExclusionID" = :"OLD_AgentExclusionID")"));
    // Returns the same columns as the main select, for one key. Keep the two lists in step, or a
    // reread row would lack fields that showRow asks for.
    m_rows->setRefreshSql(QStringLiteral(R"(SELECT e."AgentExclusionID", e."AgentID", e."FuelID", f."Name" AS "FuelName", e."Limit",
        e."LimiAction", e."LimitPeriod", e."DiscountValue", e."DiscountTypeID", e."DiscountThreshold", e."CachePeriod"
        FROM "dcAgentExclusions" e LEFT JOIN "dcFuels" f ON f."FuelID" = e."FuelID"
        WHERE e."AgentExclusionID" = :"AgentExclusionID")"));
    m_rows->setLockSql(QStringLiteral(R"(SELECT "AgentExclusionID" FROM "dcAgentExclusions"
        WHERE "AgentExclusionID" = :"OLD_AgentExclusionID" WITH LOCK)"));
    m_rows->setGenerator(QStringLiteral("AgentExclusionID"), QStringLiteral("dcGenAgentExclusionID"));
    m_rows->setPostCommits(true);
    m_rows->setParam(QStringLiteral("AgentID"), AgentID);
    // The grid shows no agent column and the insert has no default for it, so a new row gets its
    // agent here.
    m_rows->afterInsert = [this](DataSet& D) { D.setFieldValue(QStringLiteral("AgentID"), m_agentID); };
    // The fuels are opened first because the grid's lookup is built from their rows below; the
    // AgentID parameter of m_rows has to be set before its own open.
    m_fuels->open();
    m_rows->open();

    auto* top = new QVBoxLayout(this);
    m_grid = new lovir::DbGrid(this);
    m_grid->setObjectName(QStringLiteral("grExclusions"));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_model = new DataSetModel(m_rows, this);
    m_model->setColumns({QStringLiteral("FuelID")});
    m_model->setColumnTitle(QStringLiteral("FuelID"), QStringLiteral("Топливо"));
    m_model->setColumnEditable(QStringLiteral("FuelID"), m_write);
    m_model->setColumnLookup(QStringLiteral("FuelID"), LookupList::fromDataSet(*m_fuels, QStringLiteral("FuelID"), QStringLiteral("Name")));
    // The tests run in order: an error whose text mentions FuelID is shown as a missing fuel
    // whatever its kind, then a lock conflict gets its own warning, and the rest show the database
    // text. post, StoreField, DeleteRow and the grid's edit hook share this handler.
    m_model->errorHandler = [](const DbError& E) {
        if (QString::fromUtf8(E.what()).contains(QStringLiteral("FuelID")))
            lovir::ShowMessage(QStringLiteral("Марка топлива должна быть задана !"), QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        else if (E.kind() == DbError::Kind::LockConflict)
            lovir::ShowMessage(QStringLiteral("Запись заблокирована другим пользователем"), QStringLiteral("Внимание"),
                               lovir::MsgIcon::Warning);
        else
            lovir::ShowMessage(QString::fromUtf8(E.what()), QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
    };
    // Brings the dataset to the clicked row and puts it in edit mode before the cell is edited.
    // The second comparison catches a move that did not take place, so that the edit cannot land
    // on a different row. False means the cell must not be edited.
    m_grid->beforeCellEdit = [this](const QModelIndex& I) {
        if (m_rows->currentRow() != I.row()) m_model->setCurrentRow(I.row());
        if (m_rows->currentRow() != I.row()) return false;
        try {
            m_rows->edit();
            return true;
        } catch (const DbError& e) {
            m_model->errorHandler(e);
        }
        return false;
    };
    // Ends the edit mode that beforeCellEdit started when the user gives up the cell, so the row
    // is not left half edited.
    m_grid->cellEditReverted = [this](const QModelIndex&) {
        if (m_rows->isEditing()) m_rows->cancel();
    };
    m_grid->setModel(m_model);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    // One signal covers a move to another row, the other new values in the same row; the tabs must
    // follow both. Both are connected after the open, so the first row needs the explicit showRow
    // further down.
    connect(m_rows, &DataSet::currentRowChanged, this, [this] { showRow(); });
    connect(m_rows, &DataSet::rowChanged, this, [this] { showRow(); });
    top->addWidget(m_grid);

    // The limit and the discount of the row, each on its tab.
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("pcExclusion"));
    // Fills a box with the names as text and the keys as item data, so the choice can be stored
    // without another query. Key and Table go into the SQL as identifiers, not parameters, so pass
    // literals only: LimitActionsTypeID and dcLimitActionsTypes give SELECT "LimitActionsTypeID",
    // "Name" FROM "dcLimitActionsTypes". The dataset is local, as the box keeps its own items.
    auto lookupBox = [this](const QString& Table, const QString& Key) {
        auto* box = new QComboBox(this);
        DataSet d(m_readTr);
        d.setSelectSql(QStringLiteral(R"(SELECT "%1", "Name" FROM "%2" ORDER BY "%1")").arg(Key, Table));
        d.open();
        const auto names = LookupList::fromDataSet(d, Key, QStringLiteral("Name"));
        for (int i = 0; i < names->keys.size(); ++i) box->addItem(names->texts.value(i), names->keys.at(i));
        return box;
    };
    auto page = [&](const QString& Title, const QList<std::pair<QString, QWidget*>>& Rows) {
        auto* w = new QWidget(tabs);
        auto* form = new QFormLayout(w);
        for (const auto& [label, editor] : Rows) form->addRow(label, editor);
        tabs->addTab(w, Title);
    };
    // Besides making the box, this enters it in m_edits, which is what showRow and the enabling
    // loop go through. A box made any other way would stay blank and ignore the write right.
    auto edit = [this](const char* Name, const QString& Field, bool Money) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(Name));
        m_edits.append({e, Field, Money});
        // editingFinished comes on Enter and again on loss of focus, so an untouched box is
        // skipped. The flag is cleared before StoreText because a message box opened there takes
        // the focus and would otherwise store the same text twice.
        connect(e, &QLineEdit::editingFinished, this, [this, e, Field, Money] {
            if (!e->isModified()) return;
            e->setModified(false);
            StoreText(Field, e->text(), Money);
        });
        return e;
    };
    auto list = [&](const char* Name, const QString& Field, const QString& Table, const QString& Key) {
        QComboBox* b = lookupBox(Table, Key);
        b->setObjectName(QString::fromLatin1(Name));
        m_lists.append({b, Field});
        // activated is sent for a choice by the user and not for setCurrentIndex, so showing a row
        // does not write it back.
        connect(b, qOverload<int>(&QComboBox::activated), this, [this, b, Field](int i) { StoreField(Field, b->itemData(i)); });
        return b;
    };
    page(QStringLiteral("Ограничения"),
         {{QStringLiteral("Размер ограничения (руб)"), edit("edLimit", QStringLiteral("Limit"), true)},
          {QStringLiteral("Действие ограничения"),
           list("cbLimitAction", QStringLiteral("LimiAction"), QStringLiteral("dcLimitActionsTypes"), QStringLiteral("LimitActionsTypeID"))},
          {QStringLiteral("Период ограничения (дней)"), edit("edLimitPeriod", QStringLiteral("LimitPeriod"), false)}});
    page(QStringLiteral("Скидки"),
         {{QStringLiteral("Величина скидки"), edit("edDiscountValue", QStringLiteral("DiscountValue"), true)},
          {QStringLiteral("Тип скидки"),
           list("cbDiscountType", QStringLiteral("DiscountTypeID"), QStringLiteral("dcDiscountTypes"), QStringLiteral("DiscountTypeID"))},
          {QStringLiteral("Порог скидки"), edit("edDiscountThreshold", QStringLiteral("DiscountThreshold"), true)},
          {QStringLiteral("Период накопления"), edit("edCachePeriod", QStringLiteral("CachePeriod"), false)}});
    // The controls depend on the write right alone, not on whether there is a row; with an empty
    // list StoreField simply refuses the value.
    for (const Edit& e : std::as_const(m_edits)) e.edit->setEnabled(m_write);
    for (const List& l : std::as_const(m_lists)) l.box->setEnabled(m_write);
    top->addWidget(tabs);
    showRow();
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("btAdd"));
    auto* del = new QPushButton(QStringLiteral("Удалить"), this);
    del->setObjectName(QStringLiteral("btDelete"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    // Enter in an edit box stores its value; it presses no button
    for (QPushButton* b : {add, del, ok}) b->setAutoDefault(false);
    add->setEnabled(m_write);
    del->setEnabled(m_write);
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addStretch();
    buttons->addWidget(ok);
    top->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { AddRow(); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteRow(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
}

// An edit still open is dropped rather than posted. This has to happen here, while the dataset and
// its transactions, which are children of the dialog, still exist.
TfAgentExclusions::~TfAgentExclusions()
{
    if (m_rows->isEditing()) m_rows->cancel();
}

// Posts the pending row and answers whether it was stored. On a DbError the edit is cancelled
// before the message appears, so the row shows its stored values again and the next edit starts
// afresh. Other exceptions go on to the caller.
bool TfAgentExclusions::post()
{
    try {
        m_rows->post();
        return true;
    } catch (const DbError& e) {
        if (m_rows->isEditing()) m_rows->cancel();
        m_model->errorHandler(e);
    }
    return false;
}

void TfAgentExclusions::AddRow()
{
    if (!m_write) return;
    try {
        m_rows->append();
        // A fuel already set by the insert is kept. With an empty fuel list the row goes to post
        // without a fuel, and the table decides whether to take it.
        if (m_rows->isNull(QStringLiteral("FuelID")) && !m_fuels->isEmpty())
            m_rows->setFieldValue(QStringLiteral("FuelID"), m_fuels->fieldByName(QStringLiteral("FuelID")));
        // The result is not needed, since post has already cancelled and reported a DbError. The
        // catch below is for failures in append or setFieldValue, where the new row must still be
        // dropped.
        post();
    } catch (...) {
        if (m_rows->isEditing()) m_rows->cancel();
        ShowError(ErrorMsg("TfAgentExclusions.AddRow", "2D7F1B84"));
    }
}

void TfAgentExclusions::DeleteRow()
{
    if (!m_write || m_rows->isEmpty()) return;
    try {
        // Entering and leaving edit mode is a trial: if the row cannot be edited, for instance
        // because another user has locked it, the user learns this before being asked to confirm
        // the deletion.
        m_rows->edit();
        m_rows->cancel();
    } catch (const DbError& e) {
        m_model->errorHandler(e);
        return;
    }
    if (lovir::ShowMessage(QStringLiteral("Удаление записи. Продолжать?..."), QStringLiteral("Подтверждение"),
                           lovir::MsgIcon::Question, lovir::Ok | lovir::Cancel) != lovir::Ok)
        return;
    try {
        m_rows->remove();
    } catch (const DbError&) {
        lovir::ShowMessage(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."),
                           QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
    }
}

bool TfAgentExclusions::StoreField(const QString& Field, const QVariant& Value)
{
    if (!m_write || m_rows->isEmpty()) return false;
    try {
        // A row already in edit mode is not edited again, so a change pending from the grid is
        // posted together with this value. If setting the value fails, both are cancelled.
        if (!m_rows->isEditing()) m_rows->edit();
        m_rows->setFieldValue(Field, Value);
    } catch (const DbError& e) {
        if (m_rows->isEditing()) m_rows->cancel();
        m_model->errorHandler(e);
        return false;
    }
    return post();
}

// Turns the typed text into a value for StoreField. Money accepts a comma or a point, so "12,5"
// becomes 12.5, while a days field takes whole numbers only: "12,5" there gives a warning and the
// stored figure comes back into the box.
bool TfAgentExclusions::StoreText(const QString& Field, const QString& Text, bool Money)
{
    const QString t = Text.trimmed();
    QVariant value;
    if (!t.isEmpty()) {
        bool ok = false;
        if (Money) {
            const lovir::Currency c = lovir::Currency::fromString(QString(t).replace(QLatin1Char(','), QLatin1Char('.')), &ok);
            if (ok) value = QVariant::fromValue(c);
        } else {
            const int n = t.toInt(&ok);
            if (ok) value = n;
        }
        if (!ok) {
            lovir::ShowMessage(Money ? QStringLiteral("\"%1\" не является суммой").arg(Text)
                                     : QStringLiteral("\"%1\" не является целым числом").arg(Text),
                               QStringLiteral("Внимание"), lovir::MsgIcon::Warning);
            // Overwrites the rejected text with the value the row still has, so the box does not
            // show a figure that was never stored.
            showRow();
            return false;
        }
    }
    // an emptied or negative figure is the column's default
    const bool negative = value.isValid() && (Money ? value.value<lovir::Currency>() < lovir::Currency() : value.toInt() < 0);
    // An invalid value here can only mean empty text, as text that failed to parse has already
    // returned. For LimitPeriod both "" and "-5" become 30, the same default as in the insert,
    // whereas "0" is kept; the other fields fall back to 0.
    if (!value.isValid() || negative)
        value = Field == QLatin1String("LimitPeriod") ? QVariant(30) : Money ? QVariant::fromValue(lovir::Currency()) : QVariant(0);
    return StoreField(Field, value);
}

// Fills the controls from the current row, or blanks them when the dataset is closed or empty.
// Signals are blocked meanwhile, so that filling a control is not taken for input by the user.
void TfAgentExclusions::showRow()
{
    const bool has = m_rows->isOpen() && !m_rows->isEmpty();
    for (const Edit& e : std::as_const(m_edits)) {
        const QSignalBlocker block(e.edit);
        const QVariant v = has ? m_rows->fieldByName(e.field) : QVariant();
        e.edit->setText(!v.isValid() || v.isNull() ? QString()
                        : e.money               ? lovir::FormatSettings::current().formatFloat(CurrencyFromVariant(v), 2)
                                                : v.toString());
        // Clears the mark that editingFinished tests, so leaving a box the user has not typed in
        // stores nothing.
        e.edit->setModified(false);
    }
    for (const List& l : std::as_const(m_lists)) {
        const QSignalBlocker block(l.box);
        const QVariant v = has ? m_rows->fieldByName(l.field) : QVariant();
        // A key that is not in the list makes findData return -1, which leaves the box without a
        // selection, just as when there is no row.
        l.box->setCurrentIndex(v.isValid() ? l.box->findData(v.toInt()) : -1);
    }
}

} // namespace Agents
