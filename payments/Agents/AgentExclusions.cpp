#include "payments/Agents/AgentExclusions.h"

#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace Agents {

TfAgentExclusions::TfAgentExclusions(int AgentID, Database* Db, bool WriteRight) : m_agentID(AgentID), m_write(WriteRight)
{
    setObjectName(QStringLiteral("TfAgentExclusions"));
    setWindowTitle(QStringLiteral("Исключения для отдельных видов топлива"));
    resize(640, 360);
    m_readTr = new Transaction(Db, TransactionParams::readCommittedRead(), this);
    m_writeTr = new Transaction(Db, TransactionParams::readCommittedWrite(), this);
    m_fuels = new DataSet(m_readTr, nullptr, this);
    m_fuels->setSelectSql(QStringLiteral(R"(SELECT "FuelID", "Name" FROM "dcFuels" WHERE "Deleted" = 0 ORDER BY "Name")"));
    m_rows = new DataSet(m_readTr, m_writeTr, this);
    m_rows->setSelectSql(QStringLiteral(R"(SELECT e."AgentExclusionID", e."AgentID", e."FuelID", f."Name" AS "FuelName", e."Limit",
        e."LimiAction", e."LimitPeriod", e."DiscountValue", e."DiscountTypeID", e."DiscountThreshold", e."CachePeriod"
        FROM "dcAgentExclusions" e LEFT JOIN "dcFuels" f ON f."FuelID" = e."FuelID"
        WHERE e."AgentID" = :AgentID ORDER BY e."AgentExclusionID")"));
    m_rows->setInsertSql(QStringLiteral(R"(INSERT INTO "dcAgentExclusions" ("AgentExclusionID", "AgentID", "FuelID", "Limit",
        "LimiAction", "LimitPeriod", "DiscountValue", "DiscountTypeID", "DiscountThreshold", "CachePeriod")
        VALUES (:"AgentExclusionID", :"AgentID", :"FuelID", COALESCE(:"Limit", 0), COALESCE(:"LimiAction", 0),
        COALESCE(:"LimitPeriod", 30), COALESCE(:"DiscountValue", 0), COALESCE(:"DiscountTypeID", 0),
        COALESCE(:"DiscountThreshold", 0), COALESCE(:"CachePeriod", 0)))"));
    m_rows->setUpdateSql(QStringLiteral(R"(UPDATE "dcAgentExclusions" SET "FuelID" = :"FuelID", "Limit" = :"Limit",
        "LimiAction" = :"LimiAction", "LimitPeriod" = :"LimitPeriod", "DiscountValue" = :"DiscountValue",
        "DiscountTypeID" = :"DiscountTypeID", "DiscountThreshold" = :"DiscountThreshold", "CachePeriod" = :"CachePeriod"
        WHERE "AgentExclusionID" = :"OLD_AgentExclusionID")"));
    m_rows->setDeleteSql(QStringLiteral(R"(DELETE FROM "dcAgentExclusions" WHERE "AgentExclusionID" = :"OLD_AgentExclusionID")"));
    m_rows->setRefreshSql(QStringLiteral(R"(SELECT e."AgentExclusionID", e."AgentID", e."FuelID", f."Name" AS "FuelName", e."Limit",
        e."LimiAction", e."LimitPeriod", e."DiscountValue", e."DiscountTypeID", e."DiscountThreshold", e."CachePeriod"
        FROM "dcAgentExclusions" e LEFT JOIN "dcFuels" f ON f."FuelID" = e."FuelID"
        WHERE e."AgentExclusionID" = :"AgentExclusionID")"));
    m_rows->setLockSql(QStringLiteral(R"(SELECT "AgentExclusionID" FROM "dcAgentExclusions"
        WHERE "AgentExclusionID" = :"OLD_AgentExclusionID" WITH LOCK)"));
    m_rows->setGenerator(QStringLiteral("AgentExclusionID"), QStringLiteral("dcGenAgentExclusionID"));
    m_rows->setPostCommits(true);
    m_rows->setParam(QStringLiteral("AgentID"), AgentID);
    m_rows->afterInsert = [this](DataSet& D) { D.setFieldValue(QStringLiteral("AgentID"), m_agentID); };
    m_fuels->open();
    m_rows->open();

    auto* top = new QVBoxLayout(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grExclusions"));
    m_model = new DataSetModel(m_rows, this);
    m_model->setColumns({QStringLiteral("FuelName"), QStringLiteral("Limit"), QStringLiteral("LimiAction"),
                         QStringLiteral("LimitPeriod"), QStringLiteral("DiscountValue"), QStringLiteral("DiscountTypeID"),
                         QStringLiteral("DiscountThreshold"), QStringLiteral("CachePeriod")});
    const QStringList titles = {QStringLiteral("Топливо"),          QStringLiteral("Размер ограничения (руб)"),
                                QStringLiteral("Действие ограничения"), QStringLiteral("Период ограничения (дней)"),
                                QStringLiteral("Величина скидки"),  QStringLiteral("Тип скидки"),
                                QStringLiteral("Порог скидки"),     QStringLiteral("Период накопления")};
    for (int i = 0; i < titles.size(); ++i) {
        m_model->setColumnTitle(m_model->fieldAt(i), titles.at(i));
        m_model->setColumnEditable(m_model->fieldAt(i), m_write && i > 0);
    }
    m_model->errorHandler = [](const DbError& E) {
        if (QString::fromUtf8(E.what()).contains(QStringLiteral("FuelID")))
            lovir::ShowMessage(QStringLiteral("Марка топлива должна быть задана !"), QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        else if (E.kind() == DbError::Kind::LockConflict)
            lovir::ShowMessage(QStringLiteral("Запись заблокирована другим пользователем"), QStringLiteral("Внимание"),
                               lovir::MsgIcon::Warning);
        else
            lovir::ShowMessage(QString::fromUtf8(E.what()), QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
    };
    m_grid->setModel(m_model);
    top->addWidget(m_grid);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("btAdd"));
    auto* del = new QPushButton(QStringLiteral("Удалить"), this);
    del->setObjectName(QStringLiteral("btDelete"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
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

TfAgentExclusions::~TfAgentExclusions()
{
    if (m_rows->isEditing()) m_rows->cancel();
}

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
        if (m_rows->isNull(QStringLiteral("FuelID")) && !m_fuels->isEmpty())
            m_rows->setFieldValue(QStringLiteral("FuelID"), m_fuels->fieldByName(QStringLiteral("FuelID")));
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
        if (!m_rows->isEditing()) m_rows->edit();
        m_rows->setFieldValue(Field, Value);
    } catch (const DbError& e) {
        if (m_rows->isEditing()) m_rows->cancel();
        m_model->errorHandler(e);
        return false;
    }
    return post();
}

} // namespace Agents
