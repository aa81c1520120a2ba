/*
 * Lists the reference books as child nodes of a settings tree and shows the chosen one in the
 * host's place. AssignNode stores a number in each child's user data; Frame reads it back, turns
 * it into a GUID through BookGUID, checks the operator's rights and asks the plug-in manager for
 * the book. FBook holds the shown book, and letting it go is how a pending edit gets stored, so
 * Frame, Apply and the destructor all reset it.
 */
#include "backoffice/Books/DirectoriesSetupUnit.h"

#include "backoffice/Books/ReferenceBooks.h"
#include "core/ErrorUnit.h"
#include "core/LawUnit.h"

#include <QTreeWidgetItem>

namespace {

struct TNode {
    const char* Caption;
    int Number;
};

// In the order the nodes are added, whatever their numbers.
const TNode Nodes[] = {{"Места хранения", 2000}, {"Ставки НДС", 3000},   {"Единицы измерения", 5000},
                       {"Категории цен", 6000},  {"Номенклатура", 7000}, {"Группы номенклатуры", 9000},
                       {"Фирмы", 1000},          {"Контрагенты", 8000}};

} // namespace

TDirectoriesSetupFrame::TDirectoriesSetupFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    static int counter = 0;
    setObjectName(QStringLiteral("DirectoriesSetupFrame") + QString::number(++counter));
}

TDirectoriesSetupFrame::~TDirectoriesSetupFrame()
{
    try {
        FBook.reset();
    } catch (...) {
        ShowError(ErrorMsg("TDirectoriesSetupFrame.Destroy", "B0C50020"));
    }
}

TPluginInfo TDirectoriesSetupFrame::Info()
{
    return {QStringLiteral("Directory setup plugin."), DirectoriesPluginGUID, QStringLiteral("1.0a"),
            QStringLiteral("Модуль настройки справочников системы."), QString()};
}

// A node without a number reads as 0 and, like 4000, gets an empty GUID, which Frame answers with
// the host page itself.
QString TDirectoriesSetupFrame::BookGUID(int Number)
{
    switch (Number) {
    case 1000: return FirmBookGUID;
    case 2000: return StorageBookGUID;
    case 3000: return NdsBookGUID;
    case 5000: return UnitsBookGUID;
    case 6000: return PriceBookGUID;
    case 7000: return ItemBookGUID;
    case 8000: return PartnerBookGUID;
    case 9000: return ItemGroupsBookGUID;
    default: return QString();
    }
}

void TDirectoriesSetupFrame::AssignNode(QTreeWidgetItem* Node)
{
    if (!Node) return;
    try {
        // takeChildren hands over ownership, so the old nodes are deleted here; a second call
        // rebuilds the list instead of doubling it.
        qDeleteAll(Node->takeChildren());
        for (const TNode& n : Nodes) {
            auto* child = new QTreeWidgetItem(QStringList{QString::fromUtf8(n.Caption)});
            child->setData(0, Qt::UserRole, n.Number);
            Node->addChild(child);
        }
    } catch (...) {
        ShowError(ErrorMsg("TDirectoriesSetupFrame.AssignNode", "B0C50021"));
    }
}

QWidget* TDirectoriesSetupFrame::Frame(QTreeWidgetItem* Node)
{
    try {
        // The book shown so far goes first: its frame stores a pending edit as it goes.
        FBook.reset();
        if (!Node) return this;
        const QString guid = BookGUID(Node->data(0, Qt::UserRole).toInt());
        if (guid.isEmpty()) return this;
        // Either right is enough to open the book. With neither, FBook stays null, the cast below
        // yields null and the host page is returned.
        if ((GetLawMask(guid) & (LawRead | LawWrite)) != 0 && FManager) FBook = FManager->PluginByID(guid, true);
        if (auto frame = std::dynamic_pointer_cast<IFrame>(FBook))
            if (QWidget* w = frame->Frame()) return w;
    } catch (...) {
        ShowError(ErrorMsg("TDirectoriesSetupFrame.Frame", "B0C50022"));
    }
    return this;
}

bool TDirectoriesSetupFrame::Apply(bool)
{
    try {
        FBook.reset();
    } catch (...) {
        ShowError(ErrorMsg("TDirectoriesSetupFrame.Apply", "B0C50023"));
    }
    return true;
}
