#include "VirtualLevelSetupForm.h"

#include "core/ErrorUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "ui_VirtualLevelSetupFrame.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>

namespace {

// Integers in the first three columns, numbers in the last; a typed point becomes a comma.
class TParamDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* e = new QLineEdit(parent);
        if (index.column() < 3) {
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
    ui->sgParam->setItemDelegate(new TParamDelegate(ui->sgParam));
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
    connect(ui->sgParam, &QTableWidget::itemChanged, this, [this] {
        try {
            if (!m_loading) StoreTable();
        } catch (...) {
            ShowError(ErrorMsg("TVirtualLevelFrame.sgParamSetEditText", "D6D60203"));
        }
    });
    Refresh();
}

TVirtualLevelSetupForm::~TVirtualLevelSetupForm() = default;

void TVirtualLevelSetupForm::Refresh()
{
    m_loading = true;
    const auto table = m_gauge->Table();
    ui->sgParam->setRowCount(int(table.size()));
    for (int r = 0; r < table.size(); ++r)
        for (int c = 0; c < 4; ++c) ui->sgParam->setItem(r, c, new QTableWidgetItem(table.at(r).value(c)));
    ui->sbDelete->setEnabled(table.size() >= 2);
    ui->sgParam->resizeColumnsToContents();
    m_loading = false;
}

void TVirtualLevelSetupForm::StoreTable()
{
    QList<QStringList> table;
    for (int r = 0; r < ui->sgParam->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* it = ui->sgParam->item(r, c);
            row << (it ? it->text() : QString());
        }
        table << row;
    }
    m_gauge->SetTable(table);
}

void TVirtualLevelSetupForm::AddRow()
{
    auto table = m_gauge->Table();
    table << QStringList{QString::number(table.size()), QStringLiteral("5000"), QStringLiteral("200"), QStringLiteral("10")};
    m_gauge->SetTable(table);
    Refresh();
    ui->sgParam->setCurrentCell(int(table.size()) - 1, 0);
}

void TVirtualLevelSetupForm::DeleteRow()
{
    auto table = m_gauge->Table();
    if (table.size() < 2) return;
    const int sel = qMax(0, ui->sgParam->currentRow());
    // The addresses stay in place; the values of the later rows move up.
    for (int r = sel; r + 1 < table.size(); ++r)
        for (int c = 1; c < 4; ++c) table[r][c] = table[r + 1][c];
    table.removeLast();
    m_gauge->SetTable(table);
    Refresh();
}

bool TVirtualLevelSetupForm::CheckAndApply()
{
    int row = -1, col = -1;
    if (m_gauge->ApplyTable(&row, &col)) return true;
    if (row >= 0) {
        lovir::ShowMessage(QStringLiteral("Не верное значение."), QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
        ui->sgParam->setCurrentCell(row, col);
        ui->sgParam->setFocus();
    }
    return false;
}

bool TVirtualLevelSetupForm::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange && !parentWidget()) {
        try {
            CheckAndApply();
        } catch (...) {
            ShowError(ErrorMsg("TVirtualLevelFrame.SetParent", "D6D60204"));
        }
    }
    return QWidget::event(e);
}
