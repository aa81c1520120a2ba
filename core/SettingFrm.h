#pragma once
// The settings window: a tree of settings pages read from a file, each top-level entry a
// settings plug-in that adds its own child entries and pages. The window has no pages of its own.
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QHash>
#include <memory>

class QKeyEvent;
class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

class TSettingForm : public QDialog {
    Q_OBJECT
public:
    explicit TSettingForm(bool NoShift, QWidget* parent = nullptr);
    ~TSettingForm() override;

    void LoadTreeView(const QString& FileName);
    bool CanHideCurrentFrame(bool Force);
    // Takes every page out of Host without freeing it.
    void ClearHost();
    void ClearTreeView();
    // The page shown for an entry (what choosing it does).
    void TreeViewChange(QTreeWidgetItem* Item);
    // The entry whose page is shown, found again after its plug-in rebuilt the branch.
    QTreeWidgetItem* ShownItem() const;

    QTreeWidget* TreeView = nullptr;
    QWidget* Host = nullptr;
    QLabel* lbHint = nullptr;
    QPushButton* BitBtn1 = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void done(int r) override;

private:
    void ShowFrame(QWidget* Frame);
    // The tree as wide as its widest entry needs, within two fifths of the window.
    void FitTree();
    int TreeWidthNeeded() const;
    void SaveLayout();
    // Who stores the shown page: the page itself, else its plug-in.
    QList<ISettingApply*> Appliers() const;

    bool m_noShift;
    QHash<QTreeWidgetItem*, std::shared_ptr<ISettingPlugin>> m_nodes;
    // The shown entry as its top-level entry and the page codes on the way down: a plug-in may
    // replace its entries (a device renamed or deleted) while its page is shown.
    QTreeWidgetItem* m_shownTop = nullptr;
    QList<QPair<QVariant, QString>> m_shownPath;
    bool m_layoutSaved = false;
    QSplitter* m_splitter = nullptr;
};

// Makes the window, loads the tree from FileName (beside the program), shows it modally and
// releases it.
void OpenSetting(bool NoShift, const QString& FileName);
