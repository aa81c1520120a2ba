#pragma once
// The free receipt: one article the system does not know, sold or returned on a chosen
// registrar, with free lines; the workplace's list of such articles is a datapacket file.
#include "platform/sys/Currency.h"
#include "platform/xml/DataPacket.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui { class TFreeCheckForm; }
class QAction;

class TFreeCheckForm : public QDialog {
    Q_OBJECT
public:
    explicit TFreeCheckForm(quint8 LawMask, QWidget* Parent = nullptr);
    ~TFreeCheckForm() override;

    // "ini\FreeCheckArticleNames.xml" beside the program.
    static QString ArticleFileName();

    void FormShow();
    void FormClose();
    // Return: the return receipt ("Возврат"), else the sale ("Продажа").
    void PrintCheck_btnClick(bool Return);
    // False when the name is refused (the list unchanged).
    bool ArticleNameCmbNotInList(const QString& Name);
    void DeleteItemClick();
    void ArticlePrice_crnEdtChange();

    Ui::TFreeCheckForm* ui() const { return FUi.get(); }
    QAction* DeleteItemAct() const { return FDeleteItem; }
    const lovir::DataPacketTable& ArticleSet() const { return FArticleSet; }
    int Current() const { return FCurrent; }

protected:
    void showEvent(QShowEvent* E) override;
    void done(int R) override;

private:
    void PrintCheck(bool Return);
    void SelectArticle(int Row);
    void ShowArticle();
    void EditorEdited(const char* Field);
    // False when a typed name was refused.
    bool NameEntered();

    std::unique_ptr<Ui::TFreeCheckForm> FUi;
    quint8 FLawMask;
    lovir::DataPacketTable FArticleSet;
    std::unique_ptr<lovir::DataPacket> FXMLEasyDataset;
    int FCurrent = -1;
    bool FShowing = false;
    bool FClosed = false;
    QAction* FDeleteItem = nullptr;
};

// The main window's "Произвольный чек": the window for a user with the read right.
void PrintFreeCheck();
