#include "HoseLockingFrm.h"
#include "ui_HoseLockingFrm.h"

#include "HoseLockingFr.h"

#include "core/ErrorUnit.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPushButton>

THoseLockingForm::THoseLockingForm(Database* Db, QWidget* Parent)
    : QWidget(Parent, Qt::Window), ui(std::make_unique<Ui::THoseLockingForm>()), FDb(Db)
{
    ui->setupUi(this);
}

THoseLockingForm::~THoseLockingForm()
{
    delete FFrame.data();
}

void THoseLockingForm::showEvent(QShowEvent* E)
{
    QWidget::showEvent(E);
    try {
        if (FFrame) return;
        FFrame = new THoseLockingFrame(FDb);
        FFrame->setParent(this);   // taking it in opens its list
        layout()->addWidget(FFrame);
        FFrame->show();
        FFrame->CreateButton()->setFocus();
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingForm.FormShow", "4C0C0031"));
    }
}

void THoseLockingForm::closeEvent(QCloseEvent* E)
{
    try {
        if (FFrame) {
            layout()->removeWidget(FFrame);
            FFrame->setParent(nullptr);   // letting it go closes its list
            delete FFrame.data();
        }
    } catch (...) {
        ShowError(ErrorMsg("THoseLockingForm.FormClose", "4C0C0032"));
    }
    QWidget::closeEvent(E);
}
