// Every screen that offers "Описание" names a description the database holds: the window shows
// its text, not an empty page.
#include "tests/books/BooksFixture.h"

#include "backoffice/Books/ConstsSetupUnit.h"
#include "backoffice/Books/ItemSetupUnit.h"
#include "backoffice/Docs/ActUnits.h"
#include "backoffice/Docs/DebtRestListUnit.h"
#include "backoffice/Docs/InBillUnit.h"
#include "backoffice/Docs/ItemRestListUnit.h"
#include "backoffice/Docs/MoveItemUnit.h"
#include "backoffice/Docs/OutBillUnit.h"
#include "core/DescriptionUnit.h"
#include "forecourt/TanksSettingFr.h"

#include <QPlainTextEdit>

// Gathers every description number that the books, document kinds and tank settings declare, then
// asks the description plugin for each and measures the text in its window. A number with no
// stored description shows up as a text that is too short.
TEST_F(BooksTest, EveryScreenOfferingADescriptionShowsItsText)
{
    std::vector<std::pair<QString, int>> screens;
    for (const TBookDescriptor& d : {FirmBook(), StorageBook(), NdsBook(), UnitsBook(), ItemGroupsBook(), PriceBook(),
                                     PartnerBook(), ::ItemBook(), TConstsFrame::Descriptor()})
        screens.emplace_back(QString::fromLatin1(d.ClassName), d.DescriptionNumber);
    for (const TTradeDocKind* k : {&InBillKind(), &OutBillKind(), &InActKind(), &OutActKind(), &MoveItemKind(), &ItemRestKind(),
                                   &DebtRestKind()}) {
        screens.emplace_back(k->ListCaption, k->ListDescriptionNo);
        // A document kind has two numbers, one for its list and one for the document itself; the
        // added word tells them apart in a failure.
        screens.emplace_back(k->ListCaption + QStringLiteral(" (документ)"), k->EditDescriptionNo);
    }
    screens.emplace_back(QStringLiteral("Настройки емкостей"), TanksDescriptionID);

    // Without the description interface no number can be checked, so the test stops here.
    auto plugin = std::dynamic_pointer_cast<IDescriptionForm>(PluginManager->PluginByID(QString::fromLatin1(DescriptionPluginGUID), true));
    ASSERT_TRUE(plugin);
    for (const auto& [screen, number] : screens) {
        // Names the screen and its number in any failure inside the loop.
        SCOPED_TRACE(screen.toStdString() + " #" + std::to_string(number));
        auto* form = qobject_cast<TDescriptionForm*>(plugin->Form(number));
        ASSERT_TRUE(form);
        const QString text = form->Description_mem->toPlainText();
        EXPECT_GT(number, 0);
        // A title line, then what the screen is for and its keys.
        EXPECT_GT(text.size(), 100);
        // More than two line breaks means at least four lines, so one long line would not pass.
        EXPECT_GT(text.count(QLatin1Char('\n')), 2);
    }
}
