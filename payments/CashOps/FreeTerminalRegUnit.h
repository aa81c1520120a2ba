#pragma once
// The free terminal operation: one debit or credit on a payment terminal for an article
// outside any order or sale; the form is itself the plug-in object.
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <memory>

namespace Ui { class TFreeTerminalRegForm; }

class TFreeTerminalRegForm : public QDialog, public IForm {
    Q_OBJECT
public:
    TFreeTerminalRegForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TFreeTerminalRegForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // The form for a user with the read right, else nullptr after the no-rights box.
    QWidget* Form() override;

    void FormShow();
    void QuantityEdtChange();
    void ExecuteBtnClick();
    Ui::TFreeTerminalRegForm* ui() const { return FUi.get(); }

protected:
    void showEvent(QShowEvent* E) override;

private:
    void Execute();
    std::unique_ptr<Ui::TFreeTerminalRegForm> FUi;
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};

void RegisterFreeTerminalRegPlugin();
