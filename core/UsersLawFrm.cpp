#include "core/UsersLawFrm.h"
#include "ui_UsersLawFrm.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTableWidget>

namespace {
QString BoolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
} // namespace

TUsersLawFrame::TUsersLawFrame(Transaction* Tr, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TUsersLawFrame>()), FTr(Tr)
{
    ui->setupUi(this);
    ui->UsersGrid->setColumnCount(1);
    ui->UsersGrid->setHorizontalHeaderLabels({QStringLiteral("Фамилия")});
    ui->UsersGrid->horizontalHeader()->setStretchLastSection(true);
    ui->UsersGrid->verticalHeader()->hide();
    ui->LawGrid->setColumnCount(3);
    ui->LawGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Модуль"), QStringLiteral("Чтение или исполнение"), QStringLiteral("Изменение")});
    ui->LawGrid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    ui->LawGrid->verticalHeader()->hide();

    connect(ui->UsersGrid, &QTableWidget::currentCellChanged, this, &TUsersLawFrame::UsersGridCurrentChanged);
    connect(ui->LawGrid, &QTableWidget::itemChanged, this, &TUsersLawFrame::LawGridItemChanged);
    auto nav = [this](QTableWidget* grid, int which) {
        try {
            const int n = grid->rowCount();
            const int cur = grid->currentRow();
            const int to = which == 0 ? 0 : which == 1 ? cur - 1 : which == 2 ? cur + 1 : n - 1;
            MoveRow(grid, to);
        } catch (...) {
            ShowError(ErrorMsg("TUsersLawFrame.Navigate", "55A1F010"));
        }
    };
    connect(ui->UsersFirstBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 0); });
    connect(ui->UsersPriorBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 1); });
    connect(ui->UsersNextBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 2); });
    connect(ui->UsersLastBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 3); });
    connect(ui->LawFirstBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 0); });
    connect(ui->LawPriorBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 1); });
    connect(ui->LawNextBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 2); });
    connect(ui->LawLastBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 3); });
}

TUsersLawFrame::~TUsersLawFrame() = default;

void TUsersLawFrame::MoveRow(QTableWidget* grid, int to)
{
    if (grid->rowCount() == 0)
        return;
    to = qBound(0, to, grid->rowCount() - 1);
    grid->setCurrentCell(to, qMax(0, grid->currentColumn()));
}

bool TUsersLawFrame::Apply(bool Force)
{
    try {
        if (FTr && FTr->inTransaction())
            FTr->commit();
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.Apply", "55A1F011"));
    }
    return true;
}

void TUsersLawFrame::OpenUsers()
{
    try {
        const int keep = SelectedUserID();
        {
            QScopedValueRollback guard(FLoading, true);
            FUsers.clear();
            Query q(FTr, QStringLiteral(
                "SELECT \"UserID\", \"Login\" FROM \"sysUsers\" WHERE \"Deleted\" = 0 ORDER BY \"Login\""));
            q.execute();
            while (q.next())
                FUsers.push_back({q.value(0).toInt(), q.value(1).toString()});
            ui->UsersGrid->clearContents();
            ui->UsersGrid->setRowCount(FUsers.size());
            for (int i = 0; i < FUsers.size(); ++i)
                ui->UsersGrid->setItem(i, 0, new QTableWidgetItem(FUsers[i].Login));
        }
        int row = 0;
        for (int i = 0; i < FUsers.size(); ++i)
            if (FUsers[i].UserID == keep)
                row = i;
        ui->UsersGrid->setCurrentCell(-1, -1);
        if (!FUsers.isEmpty())
            ui->UsersGrid->setCurrentCell(row, 0);
        else
            OpenLaw();
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.OpenUsers", "55A1F012"));
    }
}

void TUsersLawFrame::SelectUser(int UserID)
{
    try {
        for (int i = 0; i < FUsers.size(); ++i)
            if (FUsers[i].UserID == UserID)
                ui->UsersGrid->setCurrentCell(i, 0);
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.SelectUser", "55A1F015"));
    }
}

int TUsersLawFrame::SelectedUserID() const
{
    const int row = ui->UsersGrid->currentRow();
    return row >= 0 && row < FUsers.size() ? FUsers[row].UserID : -1;
}

void TUsersLawFrame::UsersGridCurrentChanged(int row, int, int prevRow, int)
{
    try {
        if (FLoading || row == prevRow)
            return;
        OpenLaw();
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.UsersGridCurrentChanged", "55A1F013"));
    }
}

void TUsersLawFrame::OpenLaw()
{
    QScopedValueRollback guard(FLoading, true);
    FLaws.clear();
    const int userID = SelectedUserID();
    if (userID >= 0) {
        Query q(FTr, QStringLiteral(
            "select \"sysModules\".\"ModuleID\", \"sysModules\".\"Name\", \"sysUsersLaw\".\"UserLawID\", "
            "\"sysUsersLaw\".\"ReadLaw\" as \"UserReadLaw\", \"sysUsersLaw\".\"WriteLaw\" as \"UserWriteLaw\", "
            "\"sysModules\".\"WriteMask\" "
            "from \"sysUsersLaw\" left join \"sysModules\" on \"sysModules\".\"ModuleID\" = \"sysUsersLaw\".\"ModuleID\" "
            "where \"sysUsersLaw\".\"UserID\" = :UserID and \"sysModules\".\"KeyProgList\" like '%'|| :KeyProg ||'%' "
            "order by \"sysModules\".\"Name\""));
        q.setParam(QStringLiteral("UserID"), userID);
        q.setParam(QStringLiteral("KeyProg"), QString::fromLatin1(KeyProg));
        q.execute();
        while (q.next()) {
            TLawRow r;
            r.ModuleID = q.value(QStringLiteral("ModuleID")).toInt();
            r.Name = q.value(QStringLiteral("Name")).toString();
            r.UserLawID = q.value(QStringLiteral("UserLawID")).toInt();
            r.Read = !q.isNull(QStringLiteral("UserReadLaw")) && q.value(QStringLiteral("UserReadLaw")).toInt() == 1;
            r.Write = !q.isNull(QStringLiteral("UserWriteLaw")) && q.value(QStringLiteral("UserWriteLaw")).toInt() == 1;
            r.WriteMask = !q.isNull(QStringLiteral("WriteMask")) && q.value(QStringLiteral("WriteMask")).toInt() != 0;
            FLaws.push_back(r);
        }
    }
    ui->LawGrid->clearContents();
    ui->LawGrid->setRowCount(FLaws.size());
    for (int i = 0; i < FLaws.size(); ++i)
        ShowLawRow(i);
}

void TUsersLawFrame::ShowLawRow(int row)
{
    QScopedValueRollback guard(FLoading, true);
    const TLawRow& r = FLaws.at(row);
    // The administrator's rights are not edited.
    const bool editable = SelectedUserID() != 0;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    auto* name = new QTableWidgetItem(r.Name);
    name->setFlags(base);
    ui->LawGrid->setItem(row, ColName, name);
    auto* read = new QTableWidgetItem;
    read->setFlags(editable ? base | Qt::ItemIsUserCheckable : base);
    read->setCheckState(r.Read ? Qt::Checked : Qt::Unchecked);
    ui->LawGrid->setItem(row, ColRead, read);
    auto* write = new QTableWidgetItem;
    if (r.WriteMask) {
        write->setFlags(editable ? base | Qt::ItemIsUserCheckable : base);
        write->setCheckState(r.Write ? Qt::Checked : Qt::Unchecked);
    } else {
        // A module without a write right shows an empty cell.
        write->setFlags(Qt::ItemIsSelectable);
        write->setBackground(palette().color(QPalette::Base));
    }
    ui->LawGrid->setItem(row, ColWrite, write);
}

void TUsersLawFrame::LawGridItemChanged(QTableWidgetItem* item)
{
    try {
        if (FLoading || !item || (item->column() != ColRead && item->column() != ColWrite))
            return;
        const int row = item->row();
        if (row < 0 || row >= FLaws.size())
            return;
        ChangeLaw(row, item->column() == ColWrite, item->checkState() == Qt::Checked);
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.LawGridItemChanged", "55A1F014"));
    }
}

void TUsersLawFrame::ChangeLaw(int row, bool isWrite, bool value)
{
    TLawRow next = FLaws.at(row);
    const int userRow = ui->UsersGrid->currentRow();
    if (SelectedUserID() == 0 || (isWrite && !next.WriteMask)) {
        ShowLawRow(row);
        return;
    }
    // Write implies read.
    if (isWrite) {
        next.Write = value;
        if (value)
            next.Read = true;
    } else {
        next.Read = value;
        if (!value)
            next.Write = false;
    }
    try {
        Query q(FTr, QStringLiteral(
            "UPDATE \"sysUsersLaw\" SET \"ReadLaw\" = :ReadLaw, \"WriteLaw\" = :WriteLaw "
            "WHERE \"UserLawID\" = :OLD_UserLawID"));
        q.setParam(QStringLiteral("ReadLaw"), next.Read ? 1 : 0);
        q.setParam(QStringLiteral("WriteLaw"), next.Write ? 1 : 0);
        q.setParam(QStringLiteral("OLD_UserLawID"), next.UserLawID);
        q.execute();
    } catch (const DbError& e) {
        ShowLawRow(row);
        if (e.kind() == DbError::Kind::LockConflict) {
            EventLog->ToLog(91, DbError::lockConflictText());
            return;
        }
        throw;
    }
    FLaws[row] = next;
    ShowLawRow(row);
    // Journalled once the change is stored, so the journal never shows a change that failed.
    const QString login = userRow >= 0 && userRow < FUsers.size() ? FUsers[userRow].Login : QString();
    EventLog->ToLog(15, QStringLiteral("Изменение прав доступа.\rПользователь: %1\rмодуль: %2\rполе: %3\rзначение: %4")
                            .arg(login, next.Name,
                                 isWrite ? QStringLiteral("UserWriteLaw") : QStringLiteral("UserReadLaw"),
                                 BoolText(value)));
}
