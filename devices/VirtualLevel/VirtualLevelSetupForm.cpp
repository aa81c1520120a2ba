/*
 * Edits the gauge's channel table as plain text in a grid of four columns. Refresh fills the grid
 * from the gauge, and adding, deleting and typing change the grid alone. Apply commits a cell
 * still open for typing, collects the texts through EditedTable and hands them to the gauge's
 * ApplyTable, which accepts the table or names the bad cell. The delegate's editors only narrow
 * what can be typed; the verdict on a value is left to ApplyTable.
 */
#include "VirtualLevelSetupForm.h"

#include "core/ErrorUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "ui_VirtualLevelSetupFrame.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

namespace {

// A cell editor that never holds nothing: a key that leaves it empty leaves "0" instead, and a
// number begun with its separator gets its zero in front.
class TCellEditor : public QLineEdit {
public:
    TCellEditor(QWidget* parent, bool number) : QLineEdit(parent), m_number(number) {}

protected:
    // The base class handles the key first, so the checks see the resulting text. A typed ".5"
    // under a comma locale has by then become ",5" through textEdited, and ends as "0,5" with the
    // cursor moved one place on.
    void keyPressEvent(QKeyEvent* e) override
    {
        QLineEdit::keyPressEvent(e);
        // Arrows and other keys without text change nothing, so they must not trigger the
        // corrections; Backspace and Delete are named because they can empty the cell.
        const bool typed = !e->text().isEmpty() || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete;
        if (!typed) return;
        if (text().isEmpty()) {
            setText(QStringLiteral("0"));
            // With the zero selected, the next digit replaces it: 7 gives "7", not "07".
            selectAll();
        } else if (m_number && text().at(0) == lovir::FormatSettings::current().decimalSeparator) {
            const int pos = cursorPosition();
            setText(QLatin1Char('0') + text());
            setCursorPosition(pos + 1);
        }
    }

private:
    bool m_number;
};

// Integers in the first three columns, numbers in the last; a typed point becomes the regional
// separator.
class TLevelParamDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const bool number = index.column() == 3;
        auto* e = new TCellEditor(parent, number);
        if (!number) {
            // The pattern lets a lone "-" through, since a negative number has to begin that way.
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d*")), e));
        } else {
            const QChar sep = lovir::FormatSettings::current().decimalSeparator;
            // The point passes the validator so that it can be turned into the separator.
            e->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("\\d*[.%1]?\\d*").arg(QRegularExpression::escape(QString(sep)))), e));
            QObject::connect(e, &QLineEdit::textEdited, e, [e, sep](const QString& t) {
                if (t.contains(QLatin1Char('.')) && sep != QLatin1Char('.')) {
                    const int pos = e->cursorPosition();
                    QString fixed = t;
                    // One character replaces one character, so the saved cursor position still
                    // fits. setText does not emit textEdited, so this handler is not entered
                    // again.
                    fixed.replace(QLatin1Char('.'), sep);
                    e->setText(fixed);
                    e->setCursorPosition(pos);
                }
            });
        }
        return e;
    }
};

} // namespace

TVirtualLevelSetupForm::TVirtualLevelSetupForm(TVirtualLevelFrame* Gauge)
    : ui(new Ui::VirtualLevelSetupFrame), m_gauge(Gauge)
{
    ui->setupUi(this);
    ui->DriverDescription_lbl->setText(lovir::DisplayText(TVirtualLevelFrame::Info().Description));
    // The view does not take ownership of a delegate; the parent given here does.
    ui->sgParam->setItemDelegate(new TLevelParamDelegate(ui->sgParam));
    connect(ui->sbAdd, &QToolButton::clicked, this, [this] {
        try {
            AddRow();
        } catch (...) {
            ShowError(ErrorMsg("TVirtualLevelFrame.sbAddClick", "D6D60201"));
        }
    });
    connect(ui->sbDelete, &QToolButton::clicked, this, [this] {
        try {
            DeleteRow();
        } catch (...) {
            ShowError(ErrorMsg("TVirtualLevelFrame.sbDeleteClick", "D6D60202"));
        }
    });
    Refresh();
}

TVirtualLevelSetupForm::~TVirtualLevelSetupForm() = default;

void TVirtualLevelSetupForm::Refresh()
{
    const auto table = m_gauge->Table();
    ui->sgParam->setRowCount(int(table.size()));
    for (int r = 0; r < table.size(); ++r)
        for (int c = 0; c < 4; ++c) ui->sgParam->setItem(r, c, new QTableWidgetItem(table.at(r).value(c)));
    // Deleting needs two rows, so that at least one channel remains; DeleteRow checks the same.
    ui->sbDelete->setEnabled(table.size() >= 2);
    ui->sgParam->resizeColumnsToContents();
}

QList<QStringList> TVirtualLevelSetupForm::EditedTable() const
{
    QList<QStringList> table;
    for (int r = 0; r < ui->sgParam->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* it = ui->sgParam->item(r, c);
            // A cell without an item counts as empty text, so a row always has four entries.
            row << (it ? it->text() : QString());
        }
        table << row;
    }
    return table;
}

void TVirtualLevelSetupForm::AddRow()
{
    const int row = ui->sgParam->rowCount();
    ui->sgParam->setRowCount(row + 1);
    // The first cell gets the old row count: with rows 0 to 2 present, the new one is "3".
    const QStringList cells{QString::number(row), QStringLiteral("5000"), QStringLiteral("200"), QStringLiteral("10")};
    for (int c = 0; c < 4; ++c) ui->sgParam->setItem(row, c, new QTableWidgetItem(cells.at(c)));
    ui->sgParam->setCurrentCell(row, 0);
    ui->sbDelete->setEnabled(row + 1 >= 2);
}

// With values A, B, C at addresses 0, 1, 2, deleting the middle row leaves A at 0 and C at 1;
// address 2 disappears. Without a current row the first one is taken.
void TVirtualLevelSetupForm::DeleteRow()
{
    const int rows = ui->sgParam->rowCount();
    if (rows < 2) return;
    const int sel = qMax(0, ui->sgParam->currentRow());
    // The addresses stay in place; the values of the later rows move up.
    for (int r = sel; r + 1 < rows; ++r)
        for (int c = 1; c < 4; ++c) {
            const QTableWidgetItem* below = ui->sgParam->item(r + 1, c);
            ui->sgParam->setItem(r, c, new QTableWidgetItem(below ? below->text() : QString()));
        }
    // The last row's values have already been copied up, so only its address is lost.
    ui->sgParam->setRowCount(rows - 1);
    ui->sbDelete->setEnabled(rows - 1 >= 2);
}

bool TVirtualLevelSetupForm::Apply(bool Force)
{
    try {
        // The cell being typed in counts as typed.
        for (TCellEditor* editor : ui->sgParam->viewport()->findChildren<TCellEditor*>())
            if (editor->isVisible()) emit ui->sgParam->itemDelegate()->commitData(editor);
        int row = -1, col = -1;
        if (m_gauge->ApplyTable(EditedTable(), &row, &col)) return true;
        // A forced leave cannot be refused: the rejected edits are replaced by the gauge's own
        // table.
        if (Force) {
            Refresh();
            return true;
        }
        // The row stays -1 when no cell was named; then there is nothing to select and no message
        // appears.
        if (row >= 0) {
            lovir::ShowMessage(QStringLiteral("Не верное значение."), QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            ui->sgParam->setCurrentCell(row, col);
            ui->sgParam->setFocus();
        }
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.Apply", "D6D60204"));
    }
    // Reached after an exception: the frame stays shown unless leaving was forced.
    return Force;
}
