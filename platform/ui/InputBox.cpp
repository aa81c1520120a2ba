/*
 * Asks for one line of text in a modal dialog and returns it, or the default unless the dialog was
 * accepted.
 */
#include "platform/ui/InputBox.h"

#include "platform/ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lovir {

TInputBox::TInputBox(const QString& caption, const QString& prompt, const QString& value, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TInputBox"));
    setWindowTitle(caption);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(prompt, this));
    Edit = new QLineEdit(value, this);
    Edit->setObjectName(QStringLiteral("Edit"));
    // With the default selected, the first key typed replaces it.
    Edit->selectAll();
    top->addWidget(Edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the captions change; the buttons keep their roles, on which the accepted and rejected
    // signals depend.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(320);
}

QString InputBox(const QString& caption, const QString& prompt, const QString& def)
{
    TInputBox box(caption, prompt, def);
    // Esc counts as a cancel too. An accepted empty line returns empty, not the default, and a
    // caller cannot tell a cancel from a default accepted unchanged.
    if (RunModal(&box) != QDialog::Accepted) return def;
    return box.Edit->text();
}

} // namespace lovir
