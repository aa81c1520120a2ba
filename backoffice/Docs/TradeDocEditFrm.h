#pragma once
// The editor of a trade document: the header boxes on top, the lines in the data-aware grid, the
// comment, OK and Cancel. It changes the header and the lines only in memory and in the data
// module's write transaction; the data module commits on OK and rolls back on Cancel.
#include "platform/sys/Currency.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class DataSet;
class DataSetModel;
class IDevice;
class IUniversalIdentifier;
class TTradeDocDM;
namespace Ui { class TTradeDocEditForm; }
namespace lovir { class DbGrid; }

class TTradeDocEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TTradeDocEditForm(TTradeDocDM* DM, QWidget* Parent = nullptr);
    ~TTradeDocEditForm() override;

    // Fills the boxes from the current header before the editor is shown; View: read-only.
    void Prepare(bool View);
    void DocChange();
    void SetTitle();
    bool Modified() const { return FModified; }
    bool ViewMode() const { return FView; }

    lovir::DbGrid* LinesGrid() const;
    DataSetModel* LinesModel() const { return FModel; }
    QComboBox* PartnerBox() const;
    QComboBox* StorageBox() const;
    QComboBox* DstStorageBox() const;
    QComboBox* PriceBox() const;
    QComboBox* ReturnBox() const;
    QWidget* OKButton() const;
    QAction* Action(const QString& Caption) const;
    // The goods identifier found when the editor was created (nullptr without the device role).
    std::shared_ptr<IUniversalIdentifier> Identifier() const { return FIdentifier; }
    // The column of a line field in the grid, -1 when not shown.
    int ColumnOf(const QString& Field) const;

    // Header boxes: what the operator's choice runs (tests call them as the boxes do).
    void PartnerCloseUp(int PartnerID);
    void StorageChosen(int StorageID);
    void DstStorageChosen(int StorageID);
    void PriceCloseUp(int PriceID);
    void ReturnChosen(int Index);
    // False when the number may not be left (kept focused).
    bool NumberLeft();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Tab leaves the date for the next field instead of walking its six parts (the arrows do that).
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void FindIdentifier();
    void FillBox(QComboBox* Box, DataSet* Ds, const QString& Key, int Current);
    void SelectKey(QComboBox* Box, const QVariant& Key);
    void RestoreHeaderControls();
    void HeaderChange(const char* Method, const std::function<void()>& Body);
    void SaveLayout();

    TTradeDocDM* FDM;
    std::unique_ptr<Ui::TTradeDocEditForm> ui;
    DataSetModel* FModel = nullptr;
    std::shared_ptr<IUniversalIdentifier> FIdentifier;
    QHash<QString, QAction*> FActions;
    bool FModified = false;
    bool FView = false;
    bool FLoading = false;
    bool FLayoutRestored = false;
};
