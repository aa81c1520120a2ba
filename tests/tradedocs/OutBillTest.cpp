// Outgoing bills: a sale of several lines, its edit (a quantity, a deleted line, the storage, the
// return flag), an abandoned edit, the registers after each step, and the printed bill.
#include "TradeDocsFixture.h"

#include "platform/report/ReportPreview.h"

#include <QLineEdit>
#include <QProcess>

// Takes bills through their whole life in the editor and checks what they leave behind in the
// registers and on paper. One outgoing bill is sold, changed into a return, and then edited and
// abandoned; stock and debt are compared with readings from before the bill, so every check is the
// effect of the bill as it now stands, not a sum of its edits. The other test prints an incoming
// bill to PDF and searches its text.
TEST_F(TradeDocs, OutgoingBillSaleEditReturnAndCancel)
{
    TTradeDocListForm* list = OpenList(OutBillKind());
    ASSERT_NE(list, nullptr);
    TTradeDocDM* dm = list->DM();
    // Read before the bill is created; later checks are differences from these, so rows already in
    // the registers do not matter.
    const lovir::Currency oil1 = Stock(1, 1), water1 = Stock(3, 1), oil2 = Stock(1, 2), debt = Debt(1);

    list->Action(QStringLiteral("Новый"))->trigger();
    EXPECT_EQ(dm->HDataSet->fieldByName("PartnerID").toInt(), 1);   // the outgoing bill's own constants
    EXPECT_EQ(dm->HDataSet->fieldByName("PriceID").toInt(), 1);
    // Kept for calling the posting procedure by hand at the end.
    const int doc = dm->HDataSet->fieldByName("OutBillHID").toInt();

    // the sale: two oils, a water by the reader
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        EXPECT_EQ(ed->windowTitle(), QStringLiteral("Расходная накладная (сохранено)"));
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "2");
        EXPECT_EQ(Field(dm->DDataSet, "Total"), C("1656"));   // 2 × 690 + 20 %
        // The reader calls back on this thread, so the water line is already there when Read
        // returns.
        Reader->Read(QStringLiteral("4600000000035"), Reader);
        EXPECT_EQ(Field(dm->DDataSet, "Total"), C("54"));
        return PressOK(ed);
    });
    EXPECT_EQ(Stock(1, 1) - oil1, -C("2"));
    EXPECT_EQ(Stock(3, 1) - water1, -C("1"));
    // Both lines together: 1656 + 54 = 1710.
    EXPECT_EQ(Debt(1) - debt, C("1710"));

    // edited: three oils, no water, from the second storage, as a return
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        DataSet* d = dm->DDataSet;
        // Type works on the current row, so the cursor is moved to the oil first and then to the
        // water, the last line, for the deletion.
        d->first();
        Type(ed, "Quantity", "3");
        d->last();
        ed->Action(QStringLiteral("Удалить"))->trigger();
        ed->StorageChosen(2);
        ed->ReturnChosen(1);
        // an empty number may not be left
        auto* number = ed->findChild<QLineEdit*>(QStringLiteral("NDocEdit"));
        number->setText(QString());
        EXPECT_FALSE(ed->NumberLeft());
        // A number is put back before OK, since an empty one is refused.
        number->setText(QStringLiteral("1"));
        return PressOK(ed);
    });
    // The first storage is back at its starting value, so the earlier posting was replaced and not
    // added to.
    EXPECT_EQ(Stock(1, 1) - oil1, C("0"));
    EXPECT_EQ(Stock(3, 1) - water1, C("0"));
    EXPECT_EQ(Stock(1, 2) - oil2, C("3"));
    // 3 × 690 + 20 % = 2484, negative because a return lowers what the partner owes.
    EXPECT_EQ(Debt(1) - debt, -C("2484"));
    const QStringList saved = Registers(2);

    // once more, abandoned with Cancel after its question
    responder->answer(QStringLiteral("Докумен был изменен. Закрыть документ без сохранения?"), lovir::Cancel);
    responder->answer(QStringLiteral("Докумен был изменен. Закрыть документ без сохранения?"), lovir::Ok);
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        Type(ed, "Quantity", "7");
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 2);
        ed->ReturnChosen(0);
        ed->reject();
        EXPECT_TRUE(ed->isVisible());   // the first answer keeps the editor open
        ed->reject();
        return ed->result();
    });
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Quantity, new line and return flag were all changed, yet every register row must read as
    // before.
    EXPECT_EQ(Registers(2), saved);
    // Posting the saved bill again must give the same rows, neither doubled nor lost.
    Exec(R"(EXECUTE PROCEDURE "trDoOutBill" (:d))", {{"d", doc}});
    EXPECT_EQ(Registers(2), saved);
    EXPECT_EQ(Failures(), 0);
}

// The figures belong together: 3 × 480 = 1440, plus 435 for the second line makes 1875, with VAT
// of 375 a total of 2250.
TEST_F(TradeDocs, PrintedBillHoldsTitleLinesAndTotals)
{
    TTradeDocListForm* list = OpenList(InBillKind());
    list->Action(QStringLiteral("Новый"))->trigger();
    const QString pdf = dir->filePath(QStringLiteral("InBill.pdf"));
    WithEditor(list, QStringLiteral("Изменить"), [&](TTradeDocEditForm* ed) {
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 1);
        Type(ed, "Quantity", "3");
        ed->Action(QStringLiteral("Новый"))->trigger();
        Choose(ed, "ItemID", 2);
        Type(ed, "Quantity", "1,5");
        // Set before the print action, because the trigger does not return until the preview is
        // closed. The export has to happen in here, while the preview exists.
        responder->modal([&](QWidget* w) {
            auto* preview = qobject_cast<lovir::report::ReportPreview*>(w);
            EXPECT_NE(preview, nullptr);
            if (preview) {
                preview->exportTo(lovir::report::ExportFormat::Pdf, pdf);
                preview->grab().save(lovir::test::PicturePath(QStringLiteral("tradedocs_inbill_preview.png")));
            }
            return 0;
        });
        ed->Action(QStringLiteral("Печать"))->trigger();
        return PressOK(ed);
    });
    QProcess p;
    // The layout option keeps the columns in place, and the final dash sends the text to standard
    // output.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000)) << "pdftotext (poppler-utils) is needed";
    // No-break spaces become plain ones so that sums such as "1 440,00" match the strings below.
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xA0), QLatin1Char(' '));
    for (const char* part : {"Приходная накладная № 1", "Лесная", "Поставщик", "Масло моторное 5W-40, 1 л", "3,000",
                             "480,00", "1 440,00", "Жидкость стеклоомывающая", "1,500", "435,00", "ИТОГО",
                             "1 875,00", "375,00", "2 250,00"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
}
