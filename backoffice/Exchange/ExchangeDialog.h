#pragma once
// The import and export frames shown as windows of their own: the frame's close button shown,
// its page title hidden, a new frame for each showing.
#include "platform/ui/MessageBox.h"

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace Exchange {

inline void PrepareExchangeDialog(QDialog* Dialog, const QString& Title)
{
    Dialog->setWindowTitle(Title);
    Dialog->resize(560, 421);
    auto* layout = new QVBoxLayout(Dialog);
    layout->setContentsMargins(0, 0, 0, 0);
}

// 0 when the frame does not open (no right, or no folder to read).
template <class Frame>
int ShowFrameInDialog(QDialog* Dialog)
{
    auto* frame = new Frame;
    if (!frame->Open()) {
        delete frame;
        return 0;
    }
    frame->setParent(Dialog);
    Dialog->layout()->addWidget(frame);
    frame->ui()->CloseBtn->setVisible(true);
    frame->ui()->TitleLbl->setVisible(false);
    QObject::connect(frame->ui()->CloseBtn, &QPushButton::clicked, Dialog, &QDialog::reject);
    const int result = lovir::RunModal(Dialog);
    frame->setParent(nullptr);
    delete frame;
    return result;
}

} // namespace Exchange
