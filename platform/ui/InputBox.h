#pragma once
// The one-line input box: a caption, a prompt and an editor holding the default. A test answers
// it through the responder's modal driver (class lovir::TInputBox).
#include <QDialog>
#include <QString>

class QLineEdit;

namespace lovir {

class TInputBox : public QDialog {
    Q_OBJECT
public:
    TInputBox(const QString& caption, const QString& prompt, const QString& value, QWidget* parent = nullptr);
    QLineEdit* Edit = nullptr;
};

// The text typed; the default when the box is cancelled.
QString InputBox(const QString& caption, const QString& prompt, const QString& def);

} // namespace lovir
