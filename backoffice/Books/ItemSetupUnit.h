#pragma once
// The goods book: goods and services with their units and factors, prices per category and
// set composition or membership, and codes read from the goods identifier.
#include "backoffice/Books/BookFrame.h"

class IUniversalIdentifier;
class QLabel;
namespace Ui {
class ItemDetail;
}

TBookDescriptor ItemBook();

class TItemFrame : public TBookFrame {
    Q_OBJECT
public:
    TItemFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TItemFrame() override;

    TBookList* Units() const { return FUnits; }
    TBookList* Prices() const { return FPrices; }
    TBookList* Composition() const { return FComposition; }
    TBookList* PartOf() const { return FPartOf; }
    QLabel* ServiceWarning() const;
    QWidget* SetsPanel() const;
    // Which sets grid shows: "hidden" (a service), "composition" or "membership".
    QString SetsMode() const;

    // The identifier callback: a code read by the goods identifier.
    void IdentifierRead(const QString& Code);
    // The clear button of "Идентификатор".
    void ClearIdentifier();
    void RefreshAction() override;

    static const char* const Columns[];

protected:
    TBookList* ActiveList() const override;
    void ApplyWrite(bool Write) override;
    void Close() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void OpenDetailDataSet();
    void hookIdentifier();
    QWidget* NeighbourGrid(QObject* From, bool Back) const;

    std::unique_ptr<Ui::ItemDetail> detail;
    DataSet *FUnitData = nullptr, *FPriceData = nullptr, *FConsistData = nullptr, *FPartOfData = nullptr;
    TBookList *FUnits = nullptr, *FPrices = nullptr, *FComposition = nullptr, *FPartOf = nullptr;
    std::shared_ptr<IUniversalIdentifier> FIdentifier;
    QString FMode;
};
