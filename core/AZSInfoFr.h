#pragma once
// The station information page: the firm's and the station's names, code and address.
#include "core/SettingPage.h"

#include <memory>

class QLineEdit;
namespace Ui { class TAZSInfoFrame; }

inline constexpr const char* AZSInfoPluginGUID = "{57B21934-634A-4E59-8EBB-72A76F338DE0}";

void RegisterAZSInfoPlugin();

class TAZSInfoFrame : public TSettingPageFrame {
    Q_OBJECT
public:
    explicit TAZSInfoFrame(QWidget* Parent = nullptr);
    ~TAZSInfoFrame() override;
    bool Load() override;
    void Store() override;

    QLineEdit* FirmName_edt;
    QLineEdit* AZSName_edt;
    QLineEdit* AZSCode_edt;
    QLineEdit* AZSAddress_edt;

private:
    std::unique_ptr<Ui::TAZSInfoFrame> ui;
};
