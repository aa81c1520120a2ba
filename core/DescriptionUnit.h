#pragma once
// The descriptions window: the read-only text that explains a screen, by its number in
// "sysDescriptions".
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class QPlainTextEdit;
class Query;
class Transaction;
namespace Ui { class TDescriptionForm; }

inline constexpr const char* DescriptionPluginGUID = "{63CD668E-EE10-4C08-B537-D865996A4698}";

// {540A1AE9-B480-4F0B-89BE-CB376230552F}
class IDescriptionForm {
public:
    virtual ~IDescriptionForm() = default;
    virtual QWidget* Form() = 0;
    virtual QWidget* Form(int DescriptionID) = 0;
};

void RegisterDescriptionPlugin();

// What a window's "Описание" does: the description DescriptionID shown modally, or the notice
// that the module is missing.
void ShowDescription(int DescriptionID);

class TDescriptionForm : public QDialog {
    Q_OBJECT
public:
    explicit TDescriptionForm(QWidget* Parent = nullptr);
    ~TDescriptionForm() override;
    void Open(int DescriptionID);
    QPlainTextEdit* Description_mem;

private:
    std::unique_ptr<Ui::TDescriptionForm> ui;
    std::unique_ptr<Transaction> FTr;
};

class TDescriptionPlugin : public IPlugin, public IDescriptionForm {
public:
    TDescriptionPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TDescriptionPlugin() override;
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Form() override { return Form(0); }
    QWidget* Form(int DescriptionID) override;
    static TPluginInfo Info();

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    QPointer<TDescriptionForm> FForm;
};
