/*
 * Lets the operator rights be viewed and ticked in two linked grids, users at the left and their
 * modules at the right. The rights data set is a detail of the users data set, and its model
 * reaches the grid through TLawCells, which blanks the write cell where a module has no write
 * mask. A tick runs through BeforeLawPost, which keeps read and write consistent and prepares a
 * journal line; afterPost writes that line once the change is stored. Both data sets work in the
 * caller's transaction, and Apply commits it.
 */
#include "core/UsersLawFrm.h"
#include "ui_UsersLawFrm.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QStyle>
#include <algorithm>

namespace {

QString BoolText(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

// NULL and any number other than 1 count as a right not given.
bool IsSet(const QVariant& v) { return v.isValid() && v.toInt() == 1; }

// The write cell of a module that knows no write right is an empty cell in the window
// colour: no check box, nothing to tick.
class TLawCells : public QIdentityProxyModel {
public:
    TLawCells(DataSet* Law, QWidget* owner) : QIdentityProxyModel(owner), FLaw(Law), FOwner(owner) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Every role except the background answers empty, the check state included, and without a
        // check state the view draws no box.
        if (NoWriteCell(index)) {
            if (role == Qt::BackgroundRole)
                return FOwner->palette().color(QPalette::Base);
            return {};
        }
        return QIdentityProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Without the enabled and checkable flags the cell cannot be ticked by mouse or by Space.
        return NoWriteCell(index) ? Qt::ItemIsSelectable : QIdentityProxyModel::flags(index);
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Refused here as well, so a write that does not go through the view's flags cannot set a
        // right the module lacks.
        return !NoWriteCell(index) && QIdentityProxyModel::setData(index, value, role);
    }

private:
    bool NoWriteCell(const QModelIndex& index) const
    {
        if (!index.isValid() || index.column() != TUsersLawFrame::ColWrite || !FLaw->isOpen())
            return false;
        // The proxy keeps the source's row order, so the index row is used directly as the data
        // set row. A missing or NULL mask counts as 0, that is, no write right.
        const QVariant mask = FLaw->value(index.row(), FLaw->fieldIndex(QStringLiteral("WriteMask")));
        return !mask.isValid() || mask.toInt() == 0;
    }

    DataSet* FLaw;
    QWidget* FOwner;
};

} // namespace

TUsersLawFrame::TUsersLawFrame(Transaction* Tr, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TUsersLawFrame>()), FTr(Tr)
{
    ui->setupUi(this);

    // Reading and writing share one transaction, so a list read again shows ticks that are stored
    // but not yet committed.
    FUsers_set = std::make_unique<DataSet>(Tr, Tr);
    FUsers_set->setSelectSql(QStringLiteral(
        R"(SELECT "UserID", "Login" FROM "sysUsers" WHERE "Deleted" = 0 ORDER BY "Login")"));
    FUsersModel = new DataSetModel(FUsers_set.get(), this);
    FUsersModel->setColumns({QStringLiteral("Login")});
    FUsersModel->setColumnTitle(QStringLiteral("Login"), QStringLiteral("Фамилия"));
    ui->UsersGrid->setModel(FUsersModel);
    ui->UsersGrid->horizontalHeader()->setStretchLastSection(true);
    ui->UsersGrid->verticalHeader()->hide();

    // The rights of the operator selected at the left follow that row.
    FLaw_set = std::make_unique<DataSet>(Tr, Tr);
    // The rows are those of the user given by :UserID, which the master link supplies, and of the
    // modules whose KeyProgList contains KeyProg. Since the condition tests a column of
    // "sysModules", a right whose module no longer exists drops out in spite of the left join. The
    // aliases UserReadLaw and UserWriteLaw are the names used by the update statement, the model
    // columns and BeforeLawPost, so they have to change together.
    FLaw_set->setSelectSql(QStringLiteral(
        R"(select "sysModules"."ModuleID", "sysModules"."Name", "sysUsersLaw"."UserLawID", )"
        R"("sysUsersLaw"."ReadLaw" as "UserReadLaw", "sysUsersLaw"."WriteLaw" as "UserWriteLaw", )"
        R"("sysModules"."WriteMask" )"
        R"(from "sysUsersLaw" left join "sysModules" on "sysModules"."ModuleID" = "sysUsersLaw"."ModuleID" )"
        R"(where "sysUsersLaw"."UserID" = :UserID and "sysModules"."KeyProgList" like '%'|| :KeyProg ||'%' )"
        R"(order by "sysModules"."Name")"));
    FLaw_set->setUpdateSql(QStringLiteral(
        R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :UserReadLaw, "WriteLaw" = :UserWriteLaw )"
        R"(WHERE "UserLawID" = :OLD_UserLawID)"));
    FLaw_set->setParam(QStringLiteral("KeyProg"), QString::fromLatin1(KeyProg));
    FLaw_set->setMaster(FUsers_set.get());
    // Runs before the update is sent, so the values it corrects are the ones stored.
    FLaw_set->beforePost = [this](DataSet& law) { BeforeLawPost(law); };
    // Journalled once the change is stored, so the journal never shows a change that failed.
    FLaw_set->afterPost = [this](DataSet&) {
        if (!FChangeText.isEmpty())
            EventLog->ToLog(15, FChangeText);
        FChangeText.clear();
    };
    FLawModel = new DataSetModel(FLaw_set.get(), this);
    FLawModel->setColumns({QStringLiteral("Name"), QStringLiteral("UserReadLaw"), QStringLiteral("UserWriteLaw")});
    FLawModel->setColumnTitle(QStringLiteral("Name"), QStringLiteral("Модуль"));
    FLawModel->setColumnTitle(QStringLiteral("UserReadLaw"), QStringLiteral("Чтение или исполнение"));
    FLawModel->setColumnTitle(QStringLiteral("UserWriteLaw"), QStringLiteral("Изменение"));
    for (const char* field : {"UserReadLaw", "UserWriteLaw"})
        FLawModel->setColumnCheckBox(QString::fromLatin1(field));
    // Called from the model's catch block: the reporter adds the server's text.
    FLawModel->errorHandler = [](const DbError& e) {
        if (e.kind() == DbError::Kind::LockConflict)
            EventLog->ToLog(91, DbError::lockConflictText());
        else
            ShowError(ErrorMsg("TUsersLawFrame.LawGridUpdateData", "55A1F014"));
    };
    // The administrator's rights are not edited.
    connect(FLaw_set.get(), &DataSet::opened, this, [this] {
        const bool editable = SelectedUserID() != 0;
        FLawModel->setColumnEditable(QStringLiteral("UserReadLaw"), editable);
        FLawModel->setColumnEditable(QStringLiteral("UserWriteLaw"), editable);
    });
    // The grid sees the proxy and not FLawModel itself; a grid set directly on the model would
    // show a tick box in every write cell.
    auto* cells = new TLawCells(FLaw_set.get(), this);
    cells->setSourceModel(FLawModel);
    ui->LawGrid->setModel(cells);
    ui->LawGrid->horizontalHeader()->setSectionResizeMode(ColName, QHeaderView::Stretch);
    // The rights' columns as wide as their titles: the module's name takes the rest.
    for (const int c : {int(ColRead), int(ColWrite)}) {
        QHeaderView* h = ui->LawGrid->horizontalHeader();
        const QString title = cells->headerData(c, Qt::Horizontal).toString();
        // A header margin of 4, for example, gives 2 * 4 + 16 = 24 pixels on top of the title's
        // text width. A section that is already wider keeps its size.
        const int margin = 2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h) + 16;
        h->resizeSection(c, std::max(h->sectionSize(c), h->fontMetrics().horizontalAdvance(title) + margin));
    }
    ui->LawGrid->verticalHeader()->hide();
    // Neither grid is typed into (a right is ticked by Space): Tab goes on to the next control
    // instead of from cell to cell, so it leaves the page like from any field.
    ui->UsersGrid->setTabKeyNavigation(false);
    ui->LawGrid->setTabKeyNavigation(false);

    // The codes are 0 first, 1 previous, 2 next, 3 last. The target may lie outside the grid, as
    // MoveRow clamps it: with no current row cur is -1, so previous asks for -2 and next for 0,
    // and both end on row 0.
    auto nav = [this](QTableView* grid, int which) {
        try {
            const int n = grid->model()->rowCount();
            const int cur = grid->currentIndex().row();
            const int to = which == 0 ? 0 : which == 1 ? cur - 1 : which == 2 ? cur + 1 : n - 1;
            MoveRow(grid, to);
        } catch (...) {
            ShowError(ErrorMsg("TUsersLawFrame.Navigate", "55A1F010"));
        }
    };
    // The button handlers copy nav, a local that is gone when the constructor returns.
    connect(ui->UsersFirstBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 0); });
    connect(ui->UsersPriorBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 1); });
    connect(ui->UsersNextBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 2); });
    connect(ui->UsersLastBtn, &QToolButton::clicked, this, [=, this] { nav(ui->UsersGrid, 3); });
    connect(ui->LawFirstBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 0); });
    connect(ui->LawPriorBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 1); });
    connect(ui->LawNextBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 2); });
    connect(ui->LawLastBtn, &QToolButton::clicked, this, [=, this] { nav(ui->LawGrid, 3); });
}

TUsersLawFrame::~TUsersLawFrame()
{
    // The views let go of the models before the data sets go.
    ui->LawGrid->setModel(nullptr);
    // After both grids are empty the detail is unlinked from its master while the two data sets
    // still exist. As members they then go in reverse order of declaration, FLaw_set before
    // FUsers_set.
    ui->UsersGrid->setModel(nullptr);
    FLaw_set->setMaster(nullptr);
}

void TUsersLawFrame::MoveRow(QTableView* grid, int to)
{
    const int n = grid->model()->rowCount();
    if (n == 0)
        return;
    // With 5 rows, next on row 4 asks for 5 and stays on 4. The current column is kept; without
    // one, -1 becomes column 0.
    to = qBound(0, to, n - 1);
    grid->setCurrentIndex(grid->model()->index(to, qMax(0, grid->currentIndex().column())));
}

bool TUsersLawFrame::Apply(bool Force)
{
    try {
        // Ticks are already stored in the transaction, so committing is all that remains. Without
        // an open transaction there is nothing to do.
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
        // The key is remembered and not the row number, since names may have been added or changed
        // and the list is ordered by them. Key 0 is a real operator, hence the test for >= 0.
        const int keep = SelectedUserID();
        FUsers_set->open();
        if (keep >= 0)
            FUsers_set->locate(QStringLiteral("UserID"), keep);
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.OpenUsers", "55A1F012"));
    }
}

void TUsersLawFrame::SelectUser(int UserID)
{
    try {
        if (FUsers_set->isOpen())
            FUsers_set->locate(QStringLiteral("UserID"), UserID);
    } catch (...) {
        ShowError(ErrorMsg("TUsersLawFrame.SelectUser", "55A1F015"));
    }
}

// Gives -1 when the list is closed or has no current row; 0 means the administrator, so callers
// must not take 0 for "nobody".
int TUsersLawFrame::SelectedUserID() const
{
    if (!FUsers_set->isOpen() || FUsers_set->currentRow() < 0)
        return -1;
    return FUsers_set->fieldByName(QStringLiteral("UserID")).toInt();
}

// One tick changes one right; write implies read. The journal line is kept for afterPost.
void TUsersLawFrame::BeforeLawPost(DataSet& Law)
{
    // Emptied first: a line left by a post that failed must not be journalled with the next one.
    FChangeText.clear();
    const bool oldRead = IsSet(Law.oldValue(QStringLiteral("UserReadLaw")));
    const bool oldWrite = IsSet(Law.oldValue(QStringLiteral("UserWriteLaw")));
    bool read = IsSet(Law.fieldByName(QStringLiteral("UserReadLaw")));
    bool write = IsSet(Law.fieldByName(QStringLiteral("UserWriteLaw")));
    QString field;
    bool value;
    // Write is looked at first. Ticking write on a row without rights gives read 1 and write 1,
    // and the journal names only UserWriteLaw, the right the operator touched.
    if (write != oldWrite) {
        field = QStringLiteral("UserWriteLaw");
        value = write;
        read = read || write;
    } else if (read != oldRead) {
        // Unticking read on a row with both rights takes write away too, since write without read
        // is not allowed.
        field = QStringLiteral("UserReadLaw");
        value = read;
        write = write && read;
    } else {
        // Nothing changed: the text stays empty and afterPost journals nothing.
        return;
    }
    // Both fields are written back as plain 1 or 0, so a NULL right becomes 0 here.
    Law.setFieldValue(QStringLiteral("UserReadLaw"), read ? 1 : 0);
    Law.setFieldValue(QStringLiteral("UserWriteLaw"), write ? 1 : 0);
    FChangeText = QStringLiteral("Изменение прав доступа.\rПользователь: %1\rмодуль: %2\rполе: %3\rзначение: %4")
                      .arg(FUsers_set->fieldByName(QStringLiteral("Login")).toString(),
                           Law.fieldByName(QStringLiteral("Name")).toString(), field, BoolText(value));
}
