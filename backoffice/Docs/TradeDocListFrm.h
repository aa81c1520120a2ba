#pragma once
// The list window of a trade document kind: a form plug-in (IForm) listing the headers of all
// documents of the kind. It drives the kind's data module, which it creates and frees with
// itself (the data module frees the editor).
#include "backoffice/Docs/TradeDocKind.h"
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QHash>
#include <memory>

class QAction;
class DataSetModel;
class TTradeDocDM;
namespace Ui { class TTradeDocListForm; }
namespace lovir { class DbGrid; }

class TTradeDocListForm : public QDialog, public IForm {
    Q_OBJECT
public:
    // Slot: the kind's process-wide data module variable (InBillDM, ...); the list fills it when
    // it is empty and clears it when it goes.
    TTradeDocListForm(const TTradeDocKind& Kind, TTradeDocDM*& Slot, std::shared_ptr<IPluginManager> Manager,
                      bool FreeOnRelease);
    ~TTradeDocListForm() override;

    // IPlugin, IForm
    TPluginInfo GetInfo() override { return Info(FKind); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Form() override;

    static TPluginInfo Info(const TTradeDocKind& Kind);
    // Whether Ini\TradeDocs.ini switches the kind off (read only for a logged-in user).
    static bool KindDisabled(const TTradeDocKind& Kind);

    TTradeDocDM* DM() const { return FDM; }
    lovir::DbGrid* ListGrid() const;
    QAction* Action(const QString& Caption) const { return FActions.value(Caption); }
    // Double click and Enter on a row.
    void RowActivated();
    void PrintList();

protected:
    // The kind's data module; subclasses give their own class.
    virtual TTradeDocDM* CreateDM();
    void Init();
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    const TTradeDocKind& FKind;
    TTradeDocDM*& FSlot;
    TTradeDocDM* FDM = nullptr;

private:
    void UpdateActions();
    void ShowRem();

    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    std::unique_ptr<Ui::TTradeDocListForm> ui;
    DataSetModel* FModel = nullptr;
    QHash<QString, QAction*> FActions;
    bool FLayoutRestored = false;
};

// The plug-in factory of a list class T (constructor (Manager, FreeOnRelease)): nothing when the
// kind is switched off.
template <class T>
std::shared_ptr<IPlugin> TradeDocFactory(const TTradeDocKind& Kind, std::shared_ptr<IPluginManager> Manager,
                                         bool FreeOnRelease)
{
    if (TTradeDocListForm::KindDisabled(Kind)) return nullptr;
    auto list = MakeWidgetPlugin<T>(std::move(Manager), FreeOnRelease);
    return std::static_pointer_cast<IPlugin>(std::static_pointer_cast<IForm>(list));
}
