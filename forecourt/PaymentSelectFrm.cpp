/*
 * Fills a list with the payment modes the query returns and hands back the identifier or name of
 * the selected row. The constructor loads the rows once, into FModes and the list widget together,
 * and the accessors afterwards work from that copy without touching the database. A caller
 * normally preselects a mode, runs the dialog and then reads the choice.
 */
#include "forecourt/PaymentSelectFrm.h"
#include "ui_PaymentSelectFrm.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QKeyEvent>

TPaymentSelectForm::TPaymentSelectForm(QWidget* Parent) : QDialog(Parent), FUi(std::make_unique<Ui::TPaymentSelectForm>())
{
    FUi->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    connect(FUi->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(FUi->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(FUi->PaymentLst, &QListWidget::itemActivated, this, &QDialog::accept);
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(select "Name", "PaymentModeID" from "dcPaymentModes" where ((PMID = '{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}') or (PMID = '{C098C9D6-F430-47DA-9283-38DB17BABBAC}') or (PMID = '{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}') or (PMID = '{9FA15CD4-4B71-41E0-88F9-7EB7B7FB3F4D}') or (PMID = '{843F7876-3B9E-433A-BCD7-076D4D357527}')) and "InstID" is not null order by "Name")"));
    q.execute();
    while (q.next()) {
        // FModes and the list rows grow in step, so a row number doubles as an index into FModes.
        // Sorting or inserting in only one of them would return the wrong mode.
        FModes.push_back({q.value(1).toInt(), q.value(0).toString()});
        FUi->PaymentLst->addItem(FModes.back().Name);
    }
    tr.commit();
}

TPaymentSelectForm::~TPaymentSelectForm() = default;

bool TPaymentSelectForm::IsVariablePaymentMode(int PaymentModeID)
{
    for (int i = 0; i < FModes.size(); ++i)
        if (FModes[i].ID == PaymentModeID) {
            FUi->PaymentLst->setCurrentRow(i);
            return true;
        }
    return false;
}

void TPaymentSelectForm::Choose(int PaymentModeID)
{
    // The result is dropped: an identifier that is not offered leaves the selection as it was.
    IsVariablePaymentMode(PaymentModeID);
}

int TPaymentSelectForm::PaymentModeID() const
{
    // With nothing selected currentRow() is -1, which gives -1 here and an empty string in
    // PaymentModeName.
    const int row = FUi->PaymentLst->currentRow();
    return row >= 0 && row < FModes.size() ? FModes[row].ID : -1;
}

QString TPaymentSelectForm::PaymentModeName() const
{
    const int row = FUi->PaymentLst->currentRow();
    return row >= 0 && row < FModes.size() ? FModes[row].Name : QString();
}

QStringList TPaymentSelectForm::Names() const
{
    QStringList out;
    for (const Mode& m : FModes) out << m.Name;
    return out;
}

void TPaymentSelectForm::keyPressEvent(QKeyEvent* E)
{
    if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(E);
}
