#pragma once
// The key help of the main window.
#include <QDialog>
#include <memory>

namespace Ui { class THelpMainForm; }

class THelpMainForm : public QDialog {
    Q_OBJECT
public:
    explicit THelpMainForm(QWidget* Parent = nullptr);
    ~THelpMainForm() override;
    Ui::THelpMainForm* ui() const { return m_ui.get(); }

private:
    void FitToScreen();
    std::unique_ptr<Ui::THelpMainForm> m_ui;
};
