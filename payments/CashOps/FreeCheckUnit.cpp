/*
 * A dialog that prints a fiscal receipt for one article and keeps a list of articles in an XML
 * file. The list lives in FArticleSet from FormShow to FormClose, FCurrent is the row on display,
 * and typing in the editors writes straight into that row. The file is written when the dialog
 * ends. Printing validates the fields first, asks the operator, journals the receipt and then
 * sends it to the registrar step by step. The write right in the law mask governs editing of the
 * list, not printing.
 */
#include "payments/CashOps/FreeCheckUnit.h"
#include "ui_FreeCheckFrm.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/CashOps/CashOpsUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/OperatorText.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"
#include "platform/xml/XmlText.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

using lovir::Currency;
using lovir::DataPacketError;
using lovir::DataPacketTable;
using namespace CashOps;

namespace {

// These names are both the table's columns and the field names in the saved file, so renaming one
// cuts off lists already stored. EditorEdited also receives three of them as plain literals from
// the constructor.
const QString fName = QStringLiteral("ArticleName");
const QString fPrice = QStringLiteral("ArticlePrice");
const QString fPayment = QStringLiteral("PaymentType");
const QString fDepartment = QStringLiteral("Department");

// Serves both filling the registrar box and finding the selected device, so the two see the same
// set.
bool IsRegistrator(const std::shared_ptr<IDevice>& d)
{
    return bool(std::dynamic_pointer_cast<IRegistrator>(d));
}

// A whole number in [lo, hi] from an editor; empty when it holds none.
std::optional<int> WholeValue(const QLineEdit* E, int lo, int hi)
{
    // toInt clears ok for empty or non-numeric text, so those give no value just like a number out
    // of range.
    bool ok = false;
    const int v = E->text().trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi) return std::nullopt;
    return v;
}

// Why a text cannot go into the list file, empty when it can. A name is one line of the
// receipt: a control character is refused as in every field the operator types.
QString UnstorableText(const QString& Name)
{
    if (const QString control = lovir::ControlCharacterIn(Name, false); !control.isEmpty()) return control;
    // A trial run: a one-row table with the list's own name column is turned into bytes in memory,
    // and the text of the exception, if one comes, is the reason shown to the operator.
    DataPacketTable t;
    t.addField(fName, DataPacketTable::FieldType::String, 50);
    t.setValue(t.appendRow(), 0, Name);
    try {
        lovir::DataPacket().toBytes(t);
    } catch (const DataPacketError& e) {
        return e.text();
    }
    return QString();
}

// A text as the list file carries it back: a character the file cannot hold (one XML cannot
// carry, one the code page lacks, a control character that would end or split its section) is
// '?'. Only a file edited by hand holds such a name; the window refuses it when typed.
QString CarriedText(const QString& Text)
{
    QString out = Text;
    // The replacement is one for one, so the length does not change; a character made of two
    // surrogates becomes two question marks.
    for (QChar& c : out)
        if (c.unicode() < 0x20 || !lovir::XmlCanCarry(c.unicode()) || c.isSurrogate() || !lovir::Win1251Has(c.unicode()))
            c = QLatin1Char('?');
    return out;
}

// The list in the datapacket layout its reader takes (a text as one CDATA section whose
// length is given, any other value as an attribute), written by the XML writer so that no text
// makes the file anything but well-formed XML.
lovir::XmlDocument ArticleDocument(const DataPacketTable& Table, const QString& Options)
{
    using lovir::XmlDocument;
    XmlDocument doc = XmlDocument::create(QStringLiteral("datapacket"));
    lovir::XmlElement root = doc.root();
    root.setAttribute(QStringLiteral("version"), QString::asprintf("%3.3f", double(lovir::DataPacket::FileVersion)));
    root.setAttribute(QStringLiteral("Options"), CarriedText(Options));
    lovir::XmlElement rows = XmlDocument::appendChild(root, QStringLiteral("recorddata"));
    rows.setAttribute(QStringLiteral("count"), QString::number(Table.rowCount()));
    for (int r = 0; r < Table.rowCount(); ++r) {
        lovir::XmlElement row = XmlDocument::appendChild(rows, QStringLiteral("row"));
        for (int f = 0; f < Table.fieldCount(); ++f) {
            const DataPacketTable::Field& field = Table.field(f);
            lovir::XmlElement e = XmlDocument::appendChild(row, QStringLiteral("field"));
            e.setAttribute(QStringLiteral("name"), field.name);
            // A missing value is marked by size -1, which keeps it apart from an empty text: that
            // one gets size 0 and no CDATA section.
            if (!Table.value(r, f).isValid()) {
                e.setAttribute(QStringLiteral("size"), QStringLiteral("-1"));
                continue;
            }
            const QString text = Table.text(r, f);
            if (!DataPacketTable::isTextual(field.type)) {
                e.setAttribute(QStringLiteral("value"), text);
                continue;
            }
            // The size is taken from the text after replacement, because it must match the section
            // actually written.
            const QString carried = CarriedText(text);
            e.setAttribute(QStringLiteral("size"), QString::number(carried.size()));
            if (!carried.isEmpty()) e.appendCData(carried);
        }
    }
    return doc;
}

} // namespace

TFreeCheckForm::TFreeCheckForm(quint8 LawMask, QWidget* Parent)
    : QDialog(Parent), FUi(std::make_unique<Ui::TFreeCheckForm>()), FLawMask(LawMask)
{
    FUi->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The columns are defined once here, while the rows are reloaded on showing. The width of 50
    // is repeated in UnstorableText and in the name editor's maximum length; keep the three equal.
    // A price starts at 0, a payment type at 0 and a department at 1.
    FArticleSet.addField(fName, DataPacketTable::FieldType::String, 50);
    FArticleSet.addField(fPrice, DataPacketTable::FieldType::Currency, 0, QVariant::fromValue(Currency()));
    FArticleSet.addField(fPayment, DataPacketTable::FieldType::Integer, 0, 0);
    FArticleSet.addField(fDepartment, DataPacketTable::FieldType::Integer, 0, 1);

    SetNumberEditor(FUi->Quantity_crnEdt, QStringLiteral("Количество"), 3, Currency::fromInt(999999));
    SetNumberEditor(FUi->ArticlePriceEdt, QStringLiteral("Цена"), 2, Currency::fromInt(999999));
    // A validator lets unfinished text, such as an empty field, stand while typing, so the value
    // is checked again through WholeValue with the same bounds: 1 to 16 here, 0 to 9 below.
    FUi->SectionEdt->setValidator(new QIntValidator(1, 16, FUi->SectionEdt));
    FUi->PaymentTypeEdt->setValidator(new QIntValidator(0, 9, FUi->PaymentTypeEdt));

    FDeleteItem = new QAction(QStringLiteral("Удалить элемент списка"), FUi->ArticleNameCmb);
    FUi->ArticleNameCmb->addAction(FDeleteItem);
    connect(FDeleteItem, &QAction::triggered, this, &TFreeCheckForm::DeleteItemClick);

    connect(FUi->ArticleNameCmb, &QComboBox::activated, this, [this](int i) { SelectArticle(i); });
    connect(FUi->Quantity_crnEdt, &QLineEdit::textChanged, this, &TFreeCheckForm::ArticlePrice_crnEdtChange);
    // textEdited reports typing alone, so filling the editors from ShowArticle does not write back
    // into the list. The sum listens to textChanged instead, which also reports changes made by
    // code.
    connect(FUi->ArticlePriceEdt, &QLineEdit::textEdited, this, [this] { EditorEdited("ArticlePrice"); });
    connect(FUi->SectionEdt, &QLineEdit::textEdited, this, [this] { EditorEdited("Department"); });
    connect(FUi->PaymentTypeEdt, &QLineEdit::textEdited, this, [this] { EditorEdited("PaymentType"); });
    for (QLineEdit* e : {FUi->ArticlePriceEdt, FUi->SectionEdt, FUi->PaymentTypeEdt})
        connect(e, &QLineEdit::textChanged, this, &TFreeCheckForm::ArticlePrice_crnEdtChange);
    connect(FUi->PrintCheck_btn, &QPushButton::clicked, this, [this] { PrintCheck_btnClick(false); });
    connect(FUi->PrintReturnCheck_btn, &QPushButton::clicked, this, [this] { PrintCheck_btnClick(true); });
    connect(FUi->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TFreeCheckForm::~TFreeCheckForm() = default;

QString TFreeCheckForm::ArticleFileName()
{
    return lovir::ResolvePath(QStringLiteral("ini\\FreeCheckArticleNames.xml"));
}

void TFreeCheckForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    // A dialog can be shown again without having been closed. Loading a second time then would
    // throw away edits not yet saved, so FShowing blocks it until FormClose.
    if (!FShowing) FormShow();
}

// Accepting, rejecting and closing the dialog pass through here, so the list is saved whichever
// way it ends.
void TFreeCheckForm::done(int R)
{
    FormClose();
    QDialog::done(R);
}

void TFreeCheckForm::FormShow()
{
    FShowing = true;
    FClosed = false;
    try {
        FillDeviceBox(FUi->RegCombo, IsRegistrator);
        FArticleSet.clearRows();
        // Kept beyond the loading: FormClose writes its options back to the file and takes a null
        // pointer to mean there is nothing to save.
        FXMLEasyDataset = std::make_unique<lovir::DataPacket>();
        const QString file = ArticleFileName();
        // A missing file is no error; the list then starts empty. A file that cannot be read is
        // reported and the window still opens.
        if (QFileInfo::exists(file)) {
            try {
                FXMLEasyDataset->loadFromFile(FArticleSet, file);
            } catch (const DataPacketError& e) {
                lovir::ShowMessage(QStringLiteral("Ошибка загрузки XML настроек.\r") + e.text(), QString(),
                                   lovir::MsgIcon::Error);
            } catch (...) {
            }
        }
        const bool write = FLawMask & LawWrite;
        QComboBox* box = FUi->ArticleNameCmb;
        box->setEditable(write);
        if (write) {
            // The combo box has a line edit only while editable, so this must follow setEditable.
            // The unique connection keeps a second showing from adding the handler twice.
            box->lineEdit()->setMaxLength(50);
            connect(box->lineEdit(), &QLineEdit::editingFinished, this, &TFreeCheckForm::NameEntered, Qt::UniqueConnection);
        }
        // Without the write right these three are locked, but the quantity stays open, so a listed
        // article can still be sold.
        for (QLineEdit* e : {FUi->ArticlePriceEdt, FUi->SectionEdt, FUi->PaymentTypeEdt}) e->setEnabled(write);
        FDeleteItem->setEnabled(write);
        SelectArticle(FArticleSet.rowCount() > 0 ? 0 : -1);
    } catch (...) {
        ShowError(ErrorMsg("TFreeCheckForm.FormShow", "0C3F0001"));
    }
}

// Rebuilds the combo box from the table, so that item numbers equal row numbers and the index can
// serve as FCurrent. Call it after rows are added or removed. The box's signals are blocked
// meanwhile, and -1 stands for no article and empties the editors.
void TFreeCheckForm::SelectArticle(int Row)
{
    FCurrent = Row;
    QComboBox* box = FUi->ArticleNameCmb;
    const QSignalBlocker block(box);
    box->clear();
    for (int r = 0; r < FArticleSet.rowCount(); ++r) box->addItem(FArticleSet.value(r, fName).toString());
    box->setCurrentIndex(Row);
    if (box->isEditable() && Row < 0) box->setEditText(QString());
    ShowArticle();
}

void TFreeCheckForm::ShowArticle()
{
    // A value the list lacks shows as an empty editor.
    auto text = [this](const QString& field) {
        if (FCurrent < 0) return QString();
        const QVariant v = FArticleSet.value(FCurrent, field);
        if (!v.isValid()) return QString();
        if (field == fPrice) return lovir::FormatSettings::current().formatFloat(v.value<Currency>(), 2);
        return QString::number(v.toLongLong());
    };
    FUi->ArticlePriceEdt->setText(text(fPrice));
    FUi->SectionEdt->setText(text(fDepartment));
    FUi->PaymentTypeEdt->setText(text(fPayment));
    // setText sends no signal when the text stays the same, so the sum is brought up to date
    // explicitly.
    ArticlePrice_crnEdtChange();
}

// Stores the edited value in the current row. Text that is not acceptable leaves v invalid and the
// row's value becomes unset: section 17, for example, is saved as missing and shows as an empty
// editor next time. With no current row nothing is stored.
void TFreeCheckForm::EditorEdited(const char* Field)
{
    try {
        if (FCurrent < 0) return;
        const QString field = QLatin1String(Field);
        QVariant v;
        if (field == fPrice) {
            if (const auto p = EditorValue(FUi->ArticlePriceEdt)) v = QVariant::fromValue(*p);
        } else if (field == fDepartment) {
            if (const auto s = WholeValue(FUi->SectionEdt, 1, 16)) v = *s;
        } else if (const auto c = WholeValue(FUi->PaymentTypeEdt, 0, 9)) {
            v = *c;
        }
        FArticleSet.setValue(FCurrent, field, v);
    } catch (...) {
        ShowError(ErrorMsg("TFreeCheckForm.ArticleEdit", "0C3F0005"));
    }
}

void TFreeCheckForm::ArticlePrice_crnEdtChange()
{
    try {
        const auto price = EditorValue(FUi->ArticlePriceEdt);
        const auto quantity = EditorValue(FUi->Quantity_crnEdt);
        // The sum uses the same LineAmount as the receipt, so both show one figure: 10.50 times 2
        // gives 21.00. With either operand missing the field is cleared instead of showing 0.
        if (price && quantity)
            FUi->ArticleSum_crnEdt->setText(lovir::FormatSettings::current().formatFloat(LineAmount(*price, *quantity), 2));
        else
            FUi->ArticleSum_crnEdt->clear();
    } catch (...) {
        ShowError(ErrorMsg("TFreeCheckForm.ArticlePrice_crnEdtChange", "0C3F0006"));
    }
}

// Answers whether the name in the box may be used. A blank or unchanged name passes, and a name
// found in the list selects its row, which replaces the price, section and payment type on display
// with that row's. Another name is added. It runs when editing ends and again before printing.
bool TFreeCheckForm::NameEntered()
{
    const QString name = FUi->ArticleNameCmb->currentText();
    if (name.trimmed().isEmpty()) return true;
    if (FCurrent >= 0 && FArticleSet.value(FCurrent, fName).toString() == name) return true;
    const int row = FArticleSet.find(fName, name);
    if (row >= 0) {
        SelectArticle(row);
        return true;
    }
    return ArticleNameCmbNotInList(name);
}

bool TFreeCheckForm::ArticleNameCmbNotInList(const QString& Name)
{
    if (!(FLawMask & LawWrite)) return false;
    if (const QString why = UnstorableText(Name); !why.isEmpty()) {
        lovir::ShowMessage(QStringLiteral("Это название нельзя сохранить в списке товаров:\r") + why, QString(),
                           lovir::MsgIcon::Warning);
        // Puts back the name that was current before the refused one.
        SelectArticle(FCurrent);
        return false;
    }
    // The new article takes over what the editors hold at this moment. Empty or unacceptable
    // editors fall back to price 0, payment type 0 and section 1.
    const int r = FArticleSet.appendRow();
    FArticleSet.setValue(r, fName, Name);
    FArticleSet.setValue(r, fPrice, QVariant::fromValue(EditorValue(FUi->ArticlePriceEdt).value_or(Currency())));
    FArticleSet.setValue(r, fPayment, WholeValue(FUi->PaymentTypeEdt, 0, 9).value_or(0));
    FArticleSet.setValue(r, fDepartment, WholeValue(FUi->SectionEdt, 1, 16).value_or(1));
    SelectArticle(r);
    return true;
}

void TFreeCheckForm::DeleteItemClick()
{
    try {
        if (FArticleSet.rowCount() == 0 || FCurrent < 0) return;
        FArticleSet.removeRow(FCurrent);
        // After the removal FCurrent points to another row or past the end, so it is set anew at
        // once: to the first row, or to -1 when the list is empty.
        SelectArticle(FArticleSet.rowCount() > 0 ? 0 : -1);
    } catch (...) {
        ShowError(ErrorMsg("TFreeCheckForm.DeleteItemClick", "0C3F0007"));
    }
}

void TFreeCheckForm::PrintCheck_btnClick(bool Return)
{
    try {
        PrintCheck(Return);
    } catch (...) {
        ShowError(ErrorMsg("TFreeCheckForm.PrintCheck_btnClick", "0C3F0003"));
    }
}

// Every check below returns before a receipt is opened, so a refusal leaves nothing to cancel on
// the registrar.
void TFreeCheckForm::PrintCheck(bool Return)
{
    // A name typed but not yet confirmed joins the list as Enter would have done; one refused
    // there sells nothing under the name shown before it.
    if (FUi->ArticleNameCmb->isEditable() && !NameEntered()) return;
    if (FUi->RegCombo->count() == 0 || FUi->RegCombo->currentIndex() < 0) {
        EventLog->ToLog(91, QStringLiteral("Не выбран регистратор"));
        return;
    }
    // Text out of range is reported and focused here, so the tests that follow deal with empty
    // editors. A price of 0 passes; an empty quantity counts as 0 and is refused.
    if (!EditorAccepted(FUi->ArticlePriceEdt) || !EditorAccepted(FUi->Quantity_crnEdt)) return;
    const auto price = EditorValue(FUi->ArticlePriceEdt);
    if (!price) {
        EventLog->ToLog(91, QStringLiteral("Не задана цена!"));
        return;
    }
    const Currency quantity = EditorValue(FUi->Quantity_crnEdt).value_or(Currency());
    if (quantity == Currency()) {
        EventLog->ToLog(91, QStringLiteral("Количество не должно быть нулевым!"));
        return;
    }
    // Section and category are read from the editors, not from the list row, so a receipt can be
    // printed with no article selected.
    const auto section = WholeValue(FUi->SectionEdt, 1, 16);
    if (!section) {
        EventLog->ToLog(91, QStringLiteral("Не задана секция регистратора!"));
        return;
    }
    const auto category = WholeValue(FUi->PaymentTypeEdt, 0, 9);
    if (!category) {
        EventLog->ToLog(91, QStringLiteral("Не задана категория платежа!"));
        return;
    }
    // Empty when the chosen device is no longer in the manager's list, even though the box still
    // shows its name.
    const auto fr = std::dynamic_pointer_cast<IRegistrator>(SelectedDevice(FUi->RegCombo, IsRegistrator));
    if (!fr) {
        ShowError(QStringLiteral("Проблемы при выполнении функции\rTFreeCheckForm.PrintCheck_btnClick\r"
                                 "Пустой указатель на регистратор\rКод ошибки: <0C3F0004>"));
        return;
    }
    if (fr->Init() != 0) {
        EventLog->ToLog(91, QStringLiteral("Регистратор не доступен."));
        return;
    }
    QString memo = FUi->Memo1->toPlainText();
    // Refused as in every field the operator types: no tape or journal could carry it back.
    if (const QString control = lovir::ControlCharacterIn(memo); !control.isEmpty()) {
        EventLog->ToLog(91, QStringLiteral("Текст поля \"Дополнительные произвольные строки\" содержит %1, который нельзя напечатать")
                                .arg(control));
        FUi->Memo1->setFocus();
        return;
    }
    // A non-zero answer means the operator declined.
    if (EventLog->ToLog(92, QStringLiteral("Будет напечатан фискальный чек.\rПродолжать?"))) return;

    const QString name = FUi->ArticleNameCmb->currentText();
    const Currency amount = LineAmount(*price, quantity);
    // One closing line break is dropped, so two lines ended by Enter give two strings and not a
    // third empty one. Blank lines in between are kept and printed.
    if (memo.endsWith(QLatin1Char('\n'))) memo.chop(1);
    const QStringList lines = memo.isEmpty() ? QStringList() : memo.split(QLatin1Char('\n'));

    const auto& fs = lovir::FormatSettings::current();
    QString text = QStringLiteral("Регистратор: \r") + fr->DeviceName() + QStringLiteral("\rТовар: \r\"") + name
                   + QStringLiteral("\"\rКоличество: ") + fs.formatNumber(quantity, 2) + QStringLiteral("  по цене: ")
                   + MoneyText(*price) + QStringLiteral("\rна сумму: ") + MoneyText(amount)
                   + QStringLiteral("\rСекция регистратора: ") + QString::number(*section)
                   + QStringLiteral("\rКатегория платежа: ") + QString::number(*category)
                   + QStringLiteral("\rТип документа: 0\rДополнительные строки: \r");
    for (const QString& l : lines) text += l + QLatin1Char('\r');
    // Journalled before printing, under separate codes for a return and a sale, so the entry
    // exists even if the registrar then fails.
    EventLog->ToLog(Return ? 103 : 102, text);

    bool opened = false;
    // The registrar is initialised again because time has passed while the question was open. From
    // here each command is sent only while answer is 0, so the first error stops the rest.
    int answer = fr->Init();
    if (answer == 0) {
        answer = fr->OpenCheck(Return ? 2 : 0, 0);
        // Remembers that the receipt was really opened; a failure before that has nothing to
        // cancel.
        opened = answer == 0;
    }
    if (answer == 0) answer = fr->Registration(quantity.toDouble(), *price, name, *section);
    for (const QString& l : lines)
        if (answer == 0) answer = fr->PrintString(l, 0);
    // The total is the rounded amount shown to the operator and journalled above, not a figure
    // recomputed from the double quantity.
    if (answer == 0) answer = fr->SetTotal(amount, *category);
    if (answer == 0) answer = fr->CloseCheck(QString());
    if (answer != 0) {
        EventLog->ToLog(34, QStringLiteral("Проблемы с регистратором при печати\rпроизвольного чека"));
        // A receipt left open would take the next sale's lines.
        if (opened) fr->CancelCheck();
    }
}

void TFreeCheckForm::FormClose()
{
    // Saves once for each showing: a repeated call, or one before the list was loaded, does
    // nothing. The flag is set before the attempt, so a failed save is reported and not tried
    // again.
    if (FClosed || !FXMLEasyDataset) return;
    FClosed = true;
    FShowing = false;
    try {
        const QString file = ArticleFileName();
        // Creates the folder when it does not exist yet, since the file is written into it next.
        QDir().mkpath(QFileInfo(file).absolutePath());
        ArticleDocument(FArticleSet, FXMLEasyDataset->options()).saveFile(file);
    } catch (const std::exception& e) {
        lovir::ShowMessage(QStringLiteral("Ошибка выгрузки XML настроек.\r") + QString::fromStdString(e.what()), QString(),
                           lovir::MsgIcon::Error);
    } catch (...) {
    }
    // Released even after a failed save; the next FormShow makes a new one.
    FXMLEasyDataset.reset();
}

// The read right is enough to open the window; the whole mask goes on to the form, which looks for
// the write right itself. The form lives on the stack, so it has to run modally and end before
// this function returns.
void PrintFreeCheck()
{
    try {
        const quint8 mask = GetLawMask(QString::fromLatin1(FreeCheckGUID));
        if (!(mask & LawRead)) {
            EventLog->ToLog(97, QStringLiteral("Произвольный чек"));
            return;
        }
        TFreeCheckForm form(mask);
        lovir::RunModal(&form);
    } catch (...) {
        ShowError(ErrorMsg("PrintFreeCheck", "0C3F0008"));
    }
}
