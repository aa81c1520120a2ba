/*
 * Shows the lock journal in a grid and opens the dialog that adds to it. The frame's parent drives
 * the list: gaining one runs OpenList, losing it runs CloseList, both by way of changeEvent,
 * except that a parent given to the constructor is handled there. FLockHoses_set reads the rows
 * inside FTrans and FModel presents them to the grid. After the dialog closes, the list is read
 * again from the start.
 */
#include "HoseLockingFr.h"
#include "ui_HoseLockingFr.h"

#include "HoseLockingCreatingFrm.h"

#include "core/ErrorUnit.h"
#include "core/LawUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Transaction.h"
#include "platform/ui/MessageBox.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <QStyledItemDelegate>

namespace {

class TDateTimeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Values of other types, null included, keep the standard text.
    QString displayText(const QVariant& Value, const QLocale& Locale) const override
    {
        if (Value.metaType().id() == QMetaType::QDateTime)
            return Value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
        return QStyledItemDelegate::displayText(Value, Locale);
    }
};

} // namespace

THoseLockingFrame::THoseLockingFrame(Database* Db, QWidget* Parent)
    : QWidget(Parent), ui(std::make_unique<Ui::THoseLockingFrame>()), FDb(Db)
{
    ui->setupUi(this);
    FTrans = std::make_unique<Transaction>(Db, TransactionParams::readCommittedWrite());
    // The conditions on "Deleted" also drop rows whose hose or pump is not found, since null is
    // not equal to 0. A missing workplace or user merely leaves that name empty and the row stays.
    FLockHoses_set = std::make_unique<DataSet>(FTrans.get(), FTrans.get());
    // Rows of one time keep the order in which the database numbered them: the first row is
    // the one that decides the hose's state.
    FLockHoses_set->setSelectSql(QStringLiteral(
        R"(select "flLockHoses"."LockHoseID", "flLockHoses"."Num" as "LockNum", "flLockHoses"."WorkbenchID", )"
        R"("sysWorkbenchs"."Name" as "WorkbenchName", "flLockHoses"."UserID", "sysUsers"."Name" as "UserName", )"
        R"("flLockHoses"."DateTime", "flLockHoses"."HoseID", "dcHoses"."Num" as "HoseNum", "dcPumps"."Num" as "PumpNum", )"
        R"("dcHoses"."NumInPump" as "HoseNumInPump", "flLockHoses"."Action" as "ActionNum", )"
        R"(case when "flLockHoses"."Action" = 0 then 'Разблокировать' else 'Заблокировать' end as "Action", )"
        R"("flLockHoses"."Description" )"
        R"(from "flLockHoses" )"
        R"(left join "sysWorkbenchs" on "sysWorkbenchs"."WorkbenchID" = "flLockHoses"."WorkbenchID" )"
        R"(left join "sysUsers" on "sysUsers"."UserID" = "flLockHoses"."UserID" )"
        R"(left join "dcHoses" on "dcHoses"."HoseID" = "flLockHoses"."HoseID" )"
        R"(left join "dcPumps" on "dcPumps"."PumpID" = "dcHoses"."PumpID" )"
        R"(where "dcHoses"."Deleted" = 0 and "dcPumps"."Deleted" = 0 )"
        R"(order by "flLockHoses"."DateTime" desc, "flLockHoses"."Num" desc)"));
    FLockHoses_set->setPageSize(200);

    FModel = new DataSetModel(FLockHoses_set.get(), this);
    // The order here is the order of the grid's columns. "Action" is the worded action from the
    // query; the number stays in "ActionNum", which is not shown.
    const QList<std::pair<const char*, const char*>> columns = {
        {"LockNum", "№"},
        {"DateTime", "Дата"},
        {"HoseNum", "Сквозной номер рукава"},
        {"PumpNum", "Колонка"},
        {"HoseNumInPump", "Номер рукава на колонке"},
        {"Action", "Действие"},
        {"Description", "Причина"},
        {"UserName", "Оператор"},
        {"WorkbenchName", "Рабочее место"},
    };
    QStringList fields;
    for (const auto& [field, title] : columns) {
        fields << QString::fromUtf8(field);
        FModel->setColumnTitle(QString::fromUtf8(field), QString::fromUtf8(title));
    }
    FModel->setColumns(fields);
    ui->LockGrid->setModel(FModel);
    // The view does not take ownership of a column delegate, so the grid is made its parent and
    // deletes it.
    ui->LockGrid->setItemDelegateForColumn(FModel->columnOf(QStringLiteral("DateTime")),
                                           new TDateTimeDelegate(ui->LockGrid));
    // The call without a column resets every column, so it has to come before the one that
    // stretches the reason. Both need the model in place, because the header has no sections
    // without it.
    ui->LockGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A reason may be 500 characters long: its column takes the room the others leave, so that
    // every column's title stays in view.
    const int reason = FModel->columnOf(QStringLiteral("Description"));
    ui->LockGrid->horizontalHeader()->setSectionResizeMode(reason, QHeaderView::Stretch);
    // Otherwise the last column would stretch too and take room from the reason.
    ui->LockGrid->horizontalHeader()->setStretchLastSection(false);
    // Stays disabled until OpenList has looked up the user's rights.
    ui->CreateButton->setEnabled(false);
    connect(ui->CreateButton, &QPushButton::clicked, this, &THoseLockingFrame::CreateButtonClick);
    // A parent passed to the constructor is set while the base class is being built, when this
    // class's changeEvent cannot yet run, so the list is opened here.
    if (Parent) OpenList();
}

THoseLockingFrame::~THoseLockingFrame()
{
    // The grid lets go of the model first, then the model goes before FLockHoses_set, which it
    // reads. As a child of the frame it would be deleted only after the members.
    ui->LockGrid->setModel(nullptr);
    delete FModel;
}

QTableView* THoseLockingFrame::Grid() const
{
    return ui->LockGrid;
}

// Each column counts the wider of its title and its cells: a title of 90 over cells of 130 gives
// 130. The reason counts a fixed ReasonWidth, so a long text does not widen the window. The scroll
// bar's width is included whether or not it is showing.
int THoseLockingFrame::WidthWanted() const
{
    QHeaderView* h = ui->LockGrid->horizontalHeader();
    const QAbstractItemView* grid = ui->LockGrid;
    const int reason = FModel->columnOf(QStringLiteral("Description"));
    int columns = 0;
    for (int c = 0; c < FModel->columnCount(); ++c)
        columns += c == reason ? ReasonWidth : std::max(h->sectionSizeHint(c), grid->sizeHintForColumn(c));
    const int frame = 2 * ui->LockGrid->frameWidth() + ui->LockGrid->verticalScrollBar()->sizeHint().width();
    return columns + frame + ui->MainLayout->contentsMargins().left() + ui->MainLayout->contentsMargins().right();
}

QPushButton* THoseLockingFrame::CreateButton() const
{
    return ui->CreateButton;
}

void THoseLockingFrame::OpenList()
{
    try {
        // The right is looked up at each opening, so a change takes effect the next time the list
        // is read. If the lookup throws, the list is left as it was.
        ui->CreateButton->setEnabled((GetLawMask(QString::fromLatin1(HoseLockingModuleGUID)) & LawWrite) != 0);
        FLockHoses_set->close();
        if (FTrans->inTransaction()) FTrans->commit();
        FLockHoses_set->open();
        if (!FLockHoses_set->isEmpty()) ui->LockGrid->selectRow(0);
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingFrame.OpenList", "4C0C0021"));
    }
}

void THoseLockingFrame::CloseList()
{
    try {
        FLockHoses_set->close();
        if (FTrans->inTransaction()) FTrans->commit();
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingFrame.CloseList", "4C0C0022"));
    }
}

void THoseLockingFrame::changeEvent(QEvent* E)
{
    QWidget::changeEvent(E);
    // The event arrives after the change, so parentWidget() is already the new parent. A move from
    // one parent straight to another reads the list again.
    if (E->type() != QEvent::ParentChange) return;
    if (parentWidget())
        OpenList();
    else
        CloseList();
}

void THoseLockingFrame::CreateButtonClick()
{
    try {
        {
            // The inner block destroys the dialog, with its data set and transaction, before the
            // list is read again. The dialog's result is not looked at: the list is refreshed
            // after a cancel as well.
            THoseLockingCreatingForm dialog(FDb, this);
            lovir::RunModal(&dialog);
        }
        OpenList();
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingFrame.CreateButtonClick", "4C0C0023"));
    }
}
