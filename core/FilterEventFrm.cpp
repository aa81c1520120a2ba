/*
 * Collects the journal filter from the operator and keeps the lists of computer names and
 * substrings typed before. The lists are read from four text files on each show; done() adds the
 * newly typed texts and writes the files back, whichever button closed the dialog. The caller
 * looks at the result code and, when it is Applied, takes the conditions from Filter().
 */
#include "core/FilterEventFrm.h"

#include "ui_FilterEventFrm.h"

#include "platform/sys/Paths.h"
#include "platform/sys/Win1251.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include "platform/sys/AtomicFile.h"
#include <QStringDecoder>

namespace {

// Same order as ListBoxes(): LoadLists and SaveLists pair files and boxes by index.
const char* const ListFiles[4] = {"ini\\ProgEventsComputerNames.ini", "ini\\ProgEventsSubString1.ini",
                                  "ini\\ProgEventsSubString2.ini", "ini\\ProgEventsSubString3.ini"};

} // namespace

QStringList ReadListFile(const QString& Path, bool* Ok)
{
    QFile f(lovir::ResolvePath(Path));
    if (!f.open(QIODevice::ReadOnly)) {
        if (Ok) *Ok = false;
        return {};
    }
    const QByteArray bytes = f.readAll();
    // UTF-8 is tried first and Windows-1251 is the fallback. The 1251 bytes CF F0 ("Пр") are not
    // valid UTF-8, since F0 cannot follow CF, so the file is decoded again. Stateless makes a
    // sequence cut off at the end of the file count as an error too.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = lovir::FromWin1251(bytes);
    if (Ok) *Ok = true;
    // "\r\n" must come first in the pattern, or each Windows line end would give an extra empty
    // line. "a\r\nb\r\n" splits into a, b and an empty tail, which is dropped below; an empty file
    // gives an empty list.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

bool WriteListFile(const QString& Path, const QStringList& Lines)
{
    const QString path = lovir::ResolvePath(Path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray out;
    // The line end after the last item is the one ReadListFile drops, so a list comes back with
    // the same number of items.
    for (const QString& l : Lines) out += l.toUtf8() + "\r\n";
    return lovir::WriteFileAtomically(path, out);
}

TFilterEventForm::TFilterEventForm(const QList<QPair<int, QString>>& Categories, QWidget* Parent)
    : QDialog(Parent), ui(std::make_unique<Ui::TFilterEventForm>())
{
    ui->setupUi(this);
    Period_chk = ui->Period_chk;
    Start_dte = ui->Start_dte;
    End_dte = ui->End_dte;
    Computer_chk = ui->Computer_chk;
    Computer_cmb = ui->Computer_cmb;
    Categor_chk[0] = ui->Categor1_chk;
    Categor_chk[1] = ui->Categor2_chk;
    Categor_chk[2] = ui->Categor3_chk;
    Categor_cmb[0] = ui->Categor1_cmb;
    Categor_cmb[1] = ui->Categor2_cmb;
    Categor_cmb[2] = ui->Categor3_cmb;
    SubStr_chk[0] = ui->SubStr1_chk;
    SubStr_chk[1] = ui->SubStr2_chk;
    SubStr_chk[2] = ui->SubStr3_chk;
    SubStr_cmb[0] = ui->SubStr1_cmb;
    SubStr_cmb[1] = ui->SubStr2_cmb;
    SubStr_cmb[2] = ui->SubStr3_cmb;
    Apply_btn = ui->Apply_btn;
    Off_btn = ui->Off_btn;
    Cancel_btn = ui->Cancel_btn;

    Start_dte->setDateTime(QDateTime::currentDateTime().addDays(-1));
    End_dte->setDateTime(QDateTime::currentDateTime());
    for (QComboBox* b : ListBoxes())
        connect(b, &QWidget::customContextMenuRequested, this, [this, b](const QPoint& at) {
            QMenu menu;
            QAction* remove = menu.addAction(QStringLiteral("Удалить элемент списка"));
            if (menu.exec(b->mapToGlobal(at)) == remove) RemoveListItem(b);
        });
    for (QComboBox* box : Categor_cmb) {
        // The ID travels as item data, and Filter() reads it from there, not from the visible
        // text.
        for (const auto& c : Categories) box->addItem(QString::number(c.first) + QStringLiteral("  ") + c.second, c.first);
        // Category 0 is preselected if there is one, otherwise the first item.
        const int zero = box->findData(0);
        box->setCurrentIndex(zero >= 0 ? zero : 0);
    }
    connect(Apply_btn, &QPushButton::clicked, this, [this] { done(Applied); });
    connect(Off_btn, &QPushButton::clicked, this, [this] { done(Switched); });
    connect(Cancel_btn, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

TFilterEventForm::~TFilterEventForm() = default;

QList<QComboBox*> TFilterEventForm::ListBoxes() const
{
    return {Computer_cmb, SubStr_cmb[0], SubStr_cmb[1], SubStr_cmb[2]};
}

void TFilterEventForm::LoadLists()
{
    const QList<QComboBox*> boxes = ListBoxes();
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const QStringList lines = ReadListFile(QString::fromLatin1(ListFiles[i]), &ok);
        if (!ok) break;
        // clear() also empties the edit field, so the typed text is saved here and put back last,
        // after setCurrentIndex(-1) has removed the selection that addItems makes.
        const QString shown = boxes[i]->currentText();
        boxes[i]->clear();
        boxes[i]->addItems(lines);
        boxes[i]->setCurrentIndex(-1);
        boxes[i]->setEditText(shown);
    }
}

void TFilterEventForm::SaveLists()
{
    const QList<QComboBox*> boxes = ListBoxes();
    for (int i = 0; i < 4; ++i) {
        QStringList lines;
        for (int k = 0; k < boxes[i]->count(); ++k) lines << boxes[i]->itemText(k);
        WriteListFile(QString::fromLatin1(ListFiles[i]), lines);   // failures are not the operator's concern
    }
}

void TFilterEventForm::Remember(QComboBox* Box)
{
    const QString text = Box->currentText();
    // The comparison is case-sensitive, so "Error" and "error" are kept as two items; empty text
    // is not remembered.
    if (!text.isEmpty() && Box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
        Box->addItem(text);
        Box->setCurrentIndex(Box->count() - 1);
    }
}

// Removes the item whose text is in the edit field. The file changes only when done() saves the
// lists.
void TFilterEventForm::RemoveListItem(QComboBox* Box)
{
    const int at = Box->findText(Box->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) return;
    Box->removeItem(at);
    Box->setEditText(QString());
    Box->setCurrentIndex(Box->count() > 0 ? 0 : -1);
}

void TFilterEventForm::showEvent(QShowEvent* E)
{
    QDialog::showEvent(E);
    LoadLists();
}

void TFilterEventForm::done(int R)
{
    // Texts are remembered before the save, otherwise a new one would miss the file. Escape comes
    // here as well, since QDialog::reject() calls done().
    for (QComboBox* b : ListBoxes()) Remember(b);
    SaveLists();
    // The switch-off button follows the filter's state: enabled once one is applied, disabled once
    // it is switched off, and untouched by a cancel.
    if (R == Applied) Off_btn->setEnabled(true);
    else if (R == Switched) Off_btn->setEnabled(false);
    QDialog::done(R);
}

// Values are copied even where their box is unchecked; the flags tell the query which of them
// count.
TEventFilter TFilterEventForm::Filter() const
{
    TEventFilter f;
    f.IsDateTime = Period_chk->isChecked();
    f.InitialDateTime = Start_dte->dateTime();
    f.EndingDateTime = End_dte->dateTime();
    f.IsComputerName = Computer_chk->isChecked();
    f.ComputerName = Computer_cmb->currentText();
    for (int i = 0; i < 3; ++i) {
        f.IsCategor[i] = Categor_chk[i]->isChecked();
        f.Categor[i] = Categor_cmb[i]->currentData().toInt();
        f.IsSubStr[i] = SubStr_chk[i]->isChecked();
        f.SubStr[i] = SubStr_cmb[i]->currentText();
    }
    return f;
}
