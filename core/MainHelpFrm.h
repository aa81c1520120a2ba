/*
 * Declares a help dialog that is fully set up by its constructor and owns its form object.
 */
#pragma once
// The key help of the main window.
#include <QDialog>
#include <memory>

class QLabel;
namespace Ui { class THelpMainForm; }

class THelpMainForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpMainForm(QWidget* Parent = nullptr);
    ~THelpMainForm() override;
    Ui::THelpMainForm* ui() const { return m_ui.get(); }
    QLabel* PaymentLabel() const { return m_payLabel; }

private:
    void FitToScreen();
    std::unique_ptr<Ui::THelpMainForm> m_ui;
    // This label and the next belong to their Qt parent.
    QLabel* m_payLabel = nullptr;
    QLabel* m_previewLabel = nullptr;
};
