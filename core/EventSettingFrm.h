/*
 * A dialog over one stored setting, filled on each show.
 */
#pragma once
// The journal's retention dialog ("Настройка протоколирования программных событий").
#include <QDialog>
#include <memory>

class QPushButton;
class QSpinBox;
namespace Ui { class TEventSettingForm; }

class TEventSettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TEventSettingForm(QWidget* Parent = nullptr);
    // Defined in the .cpp, because unique_ptr needs the complete Ui class to delete it.
    ~TEventSettingForm() override;
    QSpinBox* Days_spn;
    QPushButton* Save_btn;
    QPushButton* Cancel_btn;

protected:
    void showEvent(QShowEvent* E) override;

private:
    std::unique_ptr<Ui::TEventSettingForm> ui;
};
