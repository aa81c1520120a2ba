#include "HoseLockingFrm.h"
#include "ui_HoseLockingFrm.h"

#include "HoseLockingFr.h"

#include "core/ErrorUnit.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

THoseLockingForm::THoseLockingForm(Database* Db, QWidget* Parent)
    : QWidget(Parent, Qt::Window), ui(std::make_unique<Ui::THoseLockingForm>()), FDb(Db)
{
    ui->setupUi(this);
    // No window manager draws a close box on every desk: the window carries its own.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 8, 8);
    row->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    close->setAutoDefault(true);
    row->addWidget(close);
    ui->FrameLayout->addLayout(row);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
}

void THoseLockingForm::keyPressEvent(QKeyEvent* E)
{
    if (E->key() == Qt::Key_Escape && E->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(E);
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
        ui->FrameLayout->insertWidget(0, FFrame, 1);
        FFrame->show();
        // The first thing done here: Enter presses it, as in a dialog.
        FFrame->CreateButton()->setAutoDefault(true);
        FFrame->CreateButton()->setFocus();
        // Wide enough for every column's title, centred on the window it was opened from, and
        // whole on that screen.
        QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen* s = over ? over->screen() : screen();
        const QRect room = s ? s->availableGeometry() : QRect();
        const int chrome = frameGeometry().width() - width();
        if (room.isValid()) resize(std::clamp(FFrame->WidthWanted(), width(), std::max(width(), room.width() - chrome)), height());
        if (over) {
            QRect place = frameGeometry();
            place.moveCenter(over->frameGeometry().center());
            if (room.isValid()) {
                place.moveLeft(std::clamp(place.left(), room.left(), std::max(room.left(), room.right() + 1 - place.width())));
                place.moveTop(std::clamp(place.top(), room.top(), std::max(room.top(), room.bottom() + 1 - place.height())));
            }
            move(place.topLeft());
        }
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
