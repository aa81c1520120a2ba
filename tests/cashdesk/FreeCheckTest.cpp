// The free receipt: checks before the registrar, the receipt on the tape and in the journal, a
// refusal that cancels the open receipt, and the article list kept in its file.
#include "CashDeskFixture.h"

#include "core/EventLogUnit.h"
#include "payments/CashOps/FreeCheckUnit.h"
#include "platform/sys/Paths.h"
#include "platform/xml/XmlDocument.h"
#include "ui_FreeCheckFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>

using namespace lovir;
using namespace lovir::test;
using namespace cashdesk::test;

namespace {

const QString RefusingID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A09}");

// The emulated registrar with a paper jam just where a line is registered.
class RefusingFR : public TVirtualFRSetupFrame {
public:
    using TVirtualFRSetupFrame::TVirtualFRSetupFrame;
    // A non-zero result means failure. Only this call is replaced, so opening and cancelling the
    // receipt still run the emulator's own code and leave their lines in its documents.
    int Registration(double, Currency, const QString&, int) override { return 3; }
};

class FreeCheck : public CashDesk {
protected:
    void TearDown() override
    {
        // The form goes first, so that it never outlives what the base class takes down.
        form.reset();
        CashDesk::TearDown();
    }
    // With 6 the list can be extended; with 2 the window only offers what is already listed.
    TFreeCheckForm* Open(quint8 mask = 6)
    {
        // The new form is built before the old one is destroyed. A test that wants the list kept
        // must call reject first, since closing is what writes the file.
        form = std::make_unique<TFreeCheckForm>(mask);
        form->FormShow();
        return form.get();
    }
    Ui::TFreeCheckForm* ui() const { return form->ui(); }
    // A new article typed into the name box and confirmed with Enter, then its values.
    void NewArticle(const QString& name, const QString& price, const QString& section, const QString& category)
    {
        QLineEdit* edit = ui()->ArticleNameCmb->lineEdit();
        Type(edit, name);
        // Enter has to come before the values, because it is what makes the new article the
        // current one.
        QTest::keyClick(edit, Qt::Key_Return);
        Type(ui()->ArticlePriceEdt, price);
        Type(ui()->SectionEdt, section);
        Type(ui()->PaymentTypeEdt, category);
    }
    // Needs at least one printed document: last must not be called on an empty list.
    QStringList LastDocument() const { return fr->Documents().last(); }
    QString ListFile() const { return TFreeCheckForm::ArticleFileName(); }

    std::unique_ptr<TFreeCheckForm> form;
};

} // namespace

TEST_F(FreeCheck, ReturnWithFreeLinesOnTheTapeInTheJournalAndTheListKept)
{
    Open();
    NewArticle(QStringLiteral("Стекло"), QStringLiteral("15,50"), QStringLiteral("3"), QStringLiteral("1"));
    Type(ui()->Quantity_crnEdt, QStringLiteral("2"));
    // The sum follows the typing, before any button is pressed: 2 times 15.50 is 31.00.
    EXPECT_EQ(ui()->ArticleSum_crnEdt->text(), QStringLiteral("31,00"));
    ui()->Memo1->setPlainText(QStringLiteral("Строка 1\nСтрока 2\nСтрока 3"));
    // The click below runs the whole dialogue before it returns, so the answer must be queued
    // beforehand.
    responder->answer(QStringLiteral("Будет напечатан фискальный чек.\rПродолжать?"), Ok);
    QTest::mouseClick(ui()->PrintReturnCheck_btn, Qt::LeftButton);
    // An answer left over would mean that its message never appeared.
    EXPECT_EQ(responder->pendingAnswers(), 0);

    const QStringList doc = LastDocument();
    // The article line ends with the section number; the pattern leaves the number of padding
    // spaces open.
    const int line = int(doc.indexOf(QRegularExpression(QStringLiteral("^Стекло +3$"))));
    // Stops here on -1, since the lines below are found by counting from this one.
    ASSERT_GE(line, 0) << doc.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(doc.at(line + 1).startsWith(QStringLiteral("2,00 X 15,50р.")));
    EXPECT_TRUE(doc.at(line + 1).endsWith(QStringLiteral(" 31,00р."))) << doc.at(line + 1).toStdString();
    EXPECT_EQ(doc.mid(line + 2, 3), (QStringList{QStringLiteral("Строка 1"), QStringLiteral("Строка 2"), QStringLiteral("Строка 3")}));
    EXPECT_GE(doc.indexOf(QRegularExpression(QStringLiteral("^ИТОГ: +31,00р\\.$"))), 0);
    // A return gives kind 2, the cash sale further down kind 0.
    EXPECT_EQ(fr->CheckKind(), 2);
    // Money goes out, so the total of category 1 is negative: 2 times 15.50 makes -31.
    EXPECT_EQ(fr->PaymentTotal(1), M("-31"));
    EXPECT_FALSE(fr->CheckOpened());
    // Returns are journalled under 103, sales under 102. The whole text is compared, so a change
    // in its wording or in the order of its parts fails here.
    EXPECT_EQ(Journal(103), QStringList{QStringLiteral(
                                "Регистратор: \rФР-эмулятор\rТовар: \r\"Стекло\"\rКоличество: 2,00  по цене: 15,50р.\r"
                                "на сумму: 31,00р.\rСекция регистратора: 3\rКатегория платежа: 1\rТип документа: 0\r"
                                "Дополнительные строки: \rСтрока 1\rСтрока 2\rСтрока 3\r")});

    // Closing rewrites the list; the next window offers the article with its values.
    form->reject();
    ASSERT_TRUE(QFile::exists(ListFile()));
    Open();
    EXPECT_EQ(ui()->ArticleNameCmb->currentText(), QStringLiteral("Стекло"));
    EXPECT_EQ(ui()->ArticlePriceEdt->text(), QStringLiteral("15,50"));
    EXPECT_EQ(ui()->SectionEdt->text(), QStringLiteral("3"));
    EXPECT_EQ(ui()->PaymentTypeEdt->text(), QStringLiteral("1"));

    // A cash sale: category 0 is a category.
    Type(ui()->PaymentTypeEdt, QStringLiteral("0"));
    Type(ui()->Quantity_crnEdt, QStringLiteral("1"));
    responder->answer(QStringLiteral("Будет напечатан фискальный чек."), Ok);
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(fr->CheckKind(), 0);
    EXPECT_EQ(fr->PaymentTotal(0), M("15.5"));
    EXPECT_EQ(Journal(102).size(), 1);
}

// Price times quantity is rounded once, halves away from zero, to the money's decimals.
TEST(FreeCheckAmount, OneRoundingOfTheExactProduct)
{
    // A plain TEST runs without the fixture, so the number format is set here.
    FormatSettings::useRussian();
    // 33.33 times 0.333 is 11.09889 and becomes 11.10. In the last case, factors held in
    // ten-thousandths would have a raw product near 10 to the 20th, beyond a signed 64-bit
    // integer, so a narrow multiplication would fail it.
    const struct { const char* price; const char* quantity; const char* amount; } cases[] = {
        {"15.50", "2", "31"},
        {"0.05", "0.1", "0.01"},        // 0.005
        {"0.99", "0.005", "0"},         // 0.00495: rounding to four places first would give 0.01
        {"33.33", "0.333", "11.1"},     // 11.09889
        {"999999", "999999", "999998000001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CashOps::LineAmount(M(c.price), M(c.quantity)), M(c.amount)) << c.price << " x " << c.quantity;
}

TEST_F(FreeCheck, ChecksBeforeTheRegistrar)
{
    // Each row spoils one value and keeps the others valid, so the warning shows which check
    // fired. Zero is refused as a section but is valid as a category.
    const struct {
        const char* what;
        const char* price;
        const char* quantity;
        const char* section;
        const char* category;
        const char* warning;
    } cases[] = {
        {"no price", "", "1", "1", "0", "Не задана цена!"},
        {"quantity 0", "10", "0", "1", "0", "Количество не должно быть нулевым!"},
        {"no quantity", "10", "", "1", "0", "Количество не должно быть нулевым!"},
        {"no section", "10", "1", "", "0", "Не задана секция регистратора!"},
        {"section 0", "10", "1", "0", "0", "Не задана секция регистратора!"},
        {"no category", "10", "1", "1", "", "Не задана категория платежа!"},
    };
    Open();
    NewArticle(QStringLiteral("Мойка"), QString(), QString(), QString());
    const int documents = int(fr->Documents().size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All four editors are filled anew, because the form keeps the values of the previous
        // case. The last case leaves the category empty, and the reopened window below is checked
        // for that.
        Type(ui()->ArticlePriceEdt, QString::fromLatin1(c.price));
        Type(ui()->Quantity_crnEdt, QString::fromLatin1(c.quantity));
        Type(ui()->SectionEdt, QString::fromLatin1(c.section));
        Type(ui()->PaymentTypeEdt, QString::fromLatin1(c.category));
        responder->answer(QString::fromUtf8(c.warning), Ok);
        QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    EXPECT_EQ(int(fr->Documents().size()), documents);
    // An empty value is kept as such: the list gives an empty editor back.
    form->reject();
    Open();
    EXPECT_EQ(ui()->ArticleNameCmb->currentText(), QStringLiteral("Мойка"));
    EXPECT_EQ(ui()->PaymentTypeEdt->text(), QString());

    manager->FreeInstace(FRID);
    Open();
    responder->answer(QStringLiteral("Не выбран регистратор"), Ok);
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// A refusal midway: the warning, then the open receipt is cancelled, the rest not called.
TEST_F(FreeCheck, RefusedRegistrationCancelsTheOpenReceipt)
{
    auto refusing = std::make_shared<RefusingFR>(DriverManager);
    refusing->SetInstanceID(RefusingID);
    refusing->SetDeviceName(QStringLiteral("ФР с замятием"));
    // Must be registered before the window opens, or the selection by name below would not find
    // it.
    manager->AddTestInstance(refusing);
    ASSERT_EQ(refusing->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
    Open();
    ui()->RegCombo->setCurrentIndex(ui()->RegCombo->findText(QStringLiteral("ФР с замятием")));
    NewArticle(QStringLiteral("Мойка"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("0"));
    Type(ui()->Quantity_crnEdt, QStringLiteral("1"));
    // These lines follow the article on the tape, so their absence shows that printing stopped at
    // the refusal.
    ui()->Memo1->setPlainText(QStringLiteral("не должна печататься"));
    // Two answers in the order of the messages: first the question, then the warning about the
    // failure.
    responder->answer(QStringLiteral("Будет напечатан фискальный чек."), Ok)
        .answer(QStringLiteral("Проблемы с регистратором при печати\rпроизвольного чека"), Ok);
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(refusing->CheckOpened());
    const QString doc = refusing->Documents().last().join(QLatin1Char('\n'));
    EXPECT_TRUE(doc.contains(QStringLiteral("ЧЕК ОТМЕНЕН"))) << doc.toStdString();
    EXPECT_FALSE(doc.contains(QStringLiteral("не должна печататься")));
    // The cancelled receipt must leave the cash total at zero, and one journal entry under 34
    // records the failure.
    EXPECT_EQ(refusing->PaymentTotal(0), Currency());
    EXPECT_EQ(Journal(34).size(), 1);
}

TEST_F(FreeCheck, TheListGrowsOnlyWithTheWriteRightAndKeepsWhatItCanRead)
{
    Open();
    NewArticle(QStringLiteral("Мойка"), QStringLiteral("100"), QStringLiteral("2"), QStringLiteral("0"));
    NewArticle(QStringLiteral("Пылесос"), QStringLiteral("50"), QStringLiteral("1"), QStringLiteral("0"));
    // A name the list file could not read back is refused, the list unchanged.
    responder->answer(QStringLiteral("Это название нельзя сохранить в списке товаров"), Ok);
    QLineEdit* edit = ui()->ArticleNameCmb->lineEdit();
    Type(edit, QStringLiteral("a]]>b"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(form->ArticleSet().rowCount(), 2);
    form->reject();

    // Read only: listed articles with their stored values, nothing typed, nothing edited.
    Open(2);
    EXPECT_FALSE(ui()->ArticleNameCmb->isEditable());
    EXPECT_EQ(ui()->ArticleNameCmb->count(), 2);
    EXPECT_FALSE(ui()->ArticlePriceEdt->isEnabled());
    EXPECT_FALSE(ui()->SectionEdt->isEnabled());
    EXPECT_FALSE(ui()->PaymentTypeEdt->isEnabled());
    EXPECT_FALSE(form->DeleteItemAct()->isEnabled());
    form->reject();

    // Deleting every article writes a file with no rows.
    Open();
    // Deleting moves on to the next article, so the second trigger removes the other one and the
    // list ends up empty.
    form->DeleteItemAct()->trigger();
    EXPECT_EQ(ui()->ArticleNameCmb->currentText(), QStringLiteral("Пылесос"));
    form->DeleteItemAct()->trigger();
    EXPECT_EQ(ui()->ArticleNameCmb->count(), 0);
    form->reject();
    QFile f(ListFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    // The raw bytes are searched: the file must have been rewritten with count 0, or the deleted
    // articles would come back from the old one.
    EXPECT_TRUE(file.contains("<recorddata count=\"0\""));
    EXPECT_FALSE(file.contains("<row>"));
}

TEST_F(FreeCheck, TheRoutineNeedsTheReadRight)
{
    // Without the read right the window must not open: the flag stays false, and the refusal is
    // shown and journalled under 97 with the routine's name.
    SetLaw(CashOps::FreeCheckGUID, 0);
    bool opened = false;
    responder->modal([&](QWidget*) { opened = true; return 0; });
    responder->answer(QStringLiteral("Произвольный чек"), Ok);
    PrintFreeCheck();
    EXPECT_FALSE(opened);
    EXPECT_EQ(Journal(97), QStringList{QStringLiteral("Произвольный чек")});

    SetLaw(CashOps::FreeCheckGUID, 2);
    // The window is shown modally, so it has to be examined inside the handler; only the result is
    // carried out in the flag.
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TFreeCheckForm*>(w);
        opened = f && !f->ui()->ArticleNameCmb->isEditable();
        return 0;
    });
    PrintFreeCheck();
    EXPECT_TRUE(opened);
}

// A receipt whose journal text does not fit the journal's column is journalled cut, with a mark.
TEST_F(FreeCheck, ALongReceiptIsJournalledCut)
{
    Open();
    NewArticle(QStringLiteral("Мойка"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("0"));
    Type(ui()->Quantity_crnEdt, QStringLiteral("1"));
    // 5000 characters make the journal text longer than its column.
    const QString line = QString(5000, QChar(u'ж'));
    ui()->Memo1->setPlainText(line);
    responder->answer(QStringLiteral("Будет напечатан фискальный чек."), Ok);
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(fr->PaymentTotal(0), M("100"));
    const QStringList journal = Journal(102);
    ASSERT_EQ(journal.size(), 1);
    const QString head = QStringLiteral("Регистратор: \rФР-эмулятор\rТовар: \r\"Мойка\"\r");
    EXPECT_TRUE(journal[0].startsWith(head)) << journal[0].left(80).toStdString();
    // The mark counts toward the limit: text and ellipsis together have exactly MaxStoredLength
    // characters.
    EXPECT_EQ(journal[0].size(), TEventLog::MaxStoredLength);
    EXPECT_TRUE(journal[0].endsWith(QStringLiteral("жж…")));
}

// A control character pasted into the receipt's lines or its article name is refused by name
// before anything is asked or printed, as in every field the operator types.
TEST_F(FreeCheck, AControlCharacterIsRefusedBeforeTheRegistrar)
{
    Open();
    NewArticle(QStringLiteral("Мойка"), QStringLiteral("100"), QStringLiteral("1"), QStringLiteral("0"));
    Type(ui()->Quantity_crnEdt, QStringLiteral("1"));
    const int documents = int(fr->Documents().size());
    const struct {
        const char* what;
        QString memo;
        const char* refusal;
    } lines[] = {
        {"escape sequence", QStringLiteral("строка 1\n") + QChar(0x1B) + QStringLiteral("[2J"), "содержит управляющий символ U+001B"},
        {"NUL", QStringLiteral("а") + QChar(0) + QStringLiteral("б"), "содержит управляющий символ U+0000"},
        {"bell", QString(QChar(7)), "содержит управляющий символ U+0007"},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.what);
        QApplication::clipboard()->setText(c.memo);
        ui()->Memo1->clear();
        ui()->Memo1->setFocus();
        QTest::keyClick(ui()->Memo1, Qt::Key_V, Qt::ControlModifier);
        // Confirms that the editor kept the character; had it been dropped on pasting, the refusal
        // would prove nothing.
        ASSERT_EQ(ui()->Memo1->toPlainText(), c.memo);
        // Exactly one more message than before means that the refusal came without the print
        // question after it.
        const qsizetype seen = responder->shown().size();
        responder->answer(QString::fromUtf8(c.refusal), Ok);
        QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        ASSERT_EQ(responder->shown().size(), seen + 1) << "no question after the refusal";
        EXPECT_TRUE(responder->shown().last().text.contains(QStringLiteral("Дополнительные произвольные строки")));
    }
    // A name with one: refused when typed, and the print stops there instead of selling the
    // article shown before it.
    QLineEdit* edit = ui()->ArticleNameCmb->lineEdit();
    // The lines are made acceptable, with a tab on purpose, so that the next refusal can come from
    // the name alone.
    ui()->Memo1->setPlainText(QStringLiteral("обычная строка\tс табуляцией"));
    // No Enter is pressed: the unconfirmed name is met by the click on the print button.
    Type(edit, QStringLiteral("Чай") + QChar(1));
    responder->answer(QStringLiteral("Это название нельзя сохранить в списке товаров:\rуправляющий символ U+0001"), Ok);
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(form->ArticleSet().rowCount(), 1);
    EXPECT_EQ(int(fr->Documents().size()), documents);
    EXPECT_TRUE(Journal(102).isEmpty());

    // Lines and tabs are text: the receipt prints.
    responder->answer(QStringLiteral("Будет напечатан фискальный чек."), Ok);
    // The same click now goes through, so the refused name does not keep blocking later receipts.
    QTest::mouseClick(ui()->PrintCheck_btn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(int(fr->Documents().size()), documents + 1);
    EXPECT_EQ(Journal(102).size(), 1);
}

// The list file is well-formed XML whatever the names hold, and reads back as it was written.
TEST_F(FreeCheck, TheListFileIsWellFormedXmlWhateverTheNames)
{
    // The fourth name holds the opening of a CDATA section and is refused, so names[3] is absent
    // from the list read back. Spaces at both ends must survive, so trimming would fail the test.
    const QStringList names = {QStringLiteral("a<b>c"), QStringLiteral("Масло & фильтр"), QStringLiteral("\"Кавычки\" и 'апострофы'"),
                               QStringLiteral("&amp; <![CDATA["), QStringLiteral("  пробелы по краям  ")};
    Open();
    responder->answer(QStringLiteral("Это название нельзя сохранить в списке товаров"), Ok);   // the reader's own tag
    // All get the same values, so the price and section checked later do not depend on which
    // article is shown.
    for (const QString& n : names) NewArticle(n, QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("1"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    ASSERT_EQ(form->ArticleSet().rowCount(), 4);
    form->reject();
    // Two separate checks: XmlDocument parses the file from disk, then the names are taken from
    // the form's own table. The form must therefore be open already.
    auto readBack = [this] {
        XmlDocument doc;
        doc.loadFile(ListFile(), true);   // raises on anything but well-formed XML
        QStringList r;
        for (int i = 0; i < form->ArticleSet().rowCount(); ++i) r << form->ArticleSet().value(i, QStringLiteral("ArticleName")).toString();
        return r;
    };
    Open();
    EXPECT_EQ(readBack(), (QStringList{names[0], names[1], names[2], names[4]}));
    EXPECT_EQ(ui()->ArticlePriceEdt->text(), QStringLiteral("10,00"));
    EXPECT_EQ(ui()->SectionEdt->text(), QStringLiteral("2"));
    // Closing writes the list, so the form is closed before the file is replaced by hand; done
    // later, it would overwrite the new content.
    form->reject();

    // A file edited by hand with a control character in a name: read, and written back
    // well-formed with the character replaced.
    dir->writeFile(QStringLiteral("ini/FreeCheckArticleNames.xml"),
                   QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<datapacket version=\"2.000\" Options=\"\">\r\n"
                              "<recorddata count=\"1\">\r\n<row>\r\n<field name=\"ArticleName\" size=\"3\">\r\n<![CDATA[a\x01" "b]]>\r\n"
                              "</field>\r\n<field name=\"ArticlePrice\" value=\"5\"/>\r\n<field name=\"PaymentType\" value=\"0\"/>\r\n"
                              "<field name=\"Department\" value=\"1\"/>\r\n</row>\r\n</recorddata>\r\n</datapacket>\r\n"));
    Open();
    // Size 3 counts the control character as one: a, U+0001, b.
    ASSERT_EQ(form->ArticleSet().rowCount(), 1);
    form->reject();
    Open();
    // One character stands in for one, so the name keeps its length of 3.
    EXPECT_EQ(readBack(), QStringList{QStringLiteral("a?b")});
    EXPECT_EQ(ui()->ArticlePriceEdt->text(), QStringLiteral("5,00"));
}
