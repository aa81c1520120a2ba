/*
 * Lets the user put report forms together from module templates, one category of forms at a time.
 * The category box picks the folder, fillLists reads the forms and templates found there, and
 * choosing a form loads its modules into the composition list. Edits change that list first, and
 * saveIniFile then writes the whole list back to the form's file. formPath finds that file from
 * the current row of the form list, so a form has to be current for a save. Button and list
 * handlers run inside a guard that turns an exception into an error message.
 */
#include "shifts/ReportSetupFr.h"
#include "ui_ReportSetupFr.h"

#include "core/ErrorUnit.h"
#include "core/LawUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/report/ReportTemplate.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QStringList FindFiles(const QString& Folder, const QString& Mask)
{
    // Any letter case of the extension; a missing folder lists nothing.
    QStringList out;
    QDir dir(Folder);
    if (!dir.exists()) return out;
    dir.setNameFilters({Mask});
    // Cuts the last four characters, so the mask has to end in a dot and three letters:
    // "Смена.ini" gives "Смена".
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) out << f.left(f.size() - 4);
    return out;
}

// Keeps a typed name a single file name: "Смена 1" passes, while "a/b" and "a..b" are refused. A
// name of spaces alone is empty after trimming and is refused too.
bool ValidFormName(const QString& Name)
{
    const QString t = Name.trimmed();
    return !t.isEmpty() && !t.contains(QLatin1Char('/')) && !t.contains(QLatin1Char('\\')) && !t.contains(QLatin1String("..")) &&
           t != QLatin1String(".");
}

} // namespace

TReportNameDialog::TReportNameDialog(QWidget* Parent) : QDialog(Parent)
{
    setWindowTitle(QStringLiteral("Введите название формы отчета"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Название формы отчета:"), this));
    Edit = new QLineEdit(QStringLiteral("Новый отчет"), this);
    layout->addWidget(Edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TReportSetupFrame::TReportSetupFrame(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TReportSetupFrame>())
{
    FUi->setupUi(this);
    // Wraps a handler so that no exception leaves a slot, which Qt does not support.
    auto guard = [this](const char* where, const char* code, auto f) {
        return [this, where, code, f] {
            try {
                f();
            } catch (...) {
                ShowError(ErrorMsg(where, code));
            }
        };
    };
    // activated comes only from the user's own choice, so the setCurrentIndex inside
    // SelectCategory does not call this handler again.
    connect(FUi->ReportTypeCmb, &QComboBox::activated, this, [this, guard](int i) {
        guard("TReportSetupFrame.ReportTypeCmbChange", "4B1D0E27", [this, i] { SelectCategory(i); })();
    });
    // The lists follow their cursor, so arrow keys choose as a click does.
    connect(FUi->ReportLstBox, &QListWidget::currentItemChanged, this, [this, guard](QListWidgetItem* item) {
        // Clearing the list leaves no current item and the signal then carries null, hence the
        // test.
        if (item) guard("TReportSetupFrame.ReportLstBoxClick", "6E2A9F10", [this, item] { SelectForm(item->text()); })();
    });
    connect(FUi->ModuleNameLstBox, &QListWidget::currentItemChanged, this, [this, guard](QListWidgetItem* item) {
        if (item)
            guard("TReportSetupFrame.ModuleNameLstBoxClick", "0C7D5B33", [this, item] { showModule(item->data(Qt::UserRole).toString()); })();
    });
    // A double click or Enter on a module adds it.
    lovir::OnRowAction(FUi->ModuleNameLstBox,
                       [add = guard("TReportSetupFrame.ModuleNameLstBoxDblClick", "91F4A2C8", [this] { AddModule(); })](const QModelIndex&) { add(); });
    connect(FUi->ReportModuleNameLstBox, &QListWidget::currentItemChanged, this, [this, guard](QListWidgetItem* item) {
        if (item)
            guard("TReportSetupFrame.ReportModuleNameLstBoxClick", "2D8E6F41", [this, item] { showModule(item->data(Qt::UserRole).toString()); })();
    });
    connect(FUi->AddModuleBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.AddBtnClick", "58B3C1D6", [this] { AddModule(); }));
    connect(FUi->DelModuleBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.DelBtnClick", "A3E07C92", [this] { RemoveModule(); }));
    connect(FUi->UpBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.UpBtnClick", "7F21D4E8", [this] { MoveUp(); }));
    connect(FUi->DownBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.DownBtnClick", "C6495A03", [this] { MoveDown(); }));
    connect(FUi->NewReportBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.NewReportBtnClick", "1E9B7A64", [this] { CreateForm(); }));
    connect(FUi->DelReportBtn, &QPushButton::clicked, this, guard("TReportSetupFrame.DelReportBtnClick", "D08F3B25", [this] { DeleteForm(); }));
    try {
        setEnabled((GetLawMask(QString::fromLatin1(ShiftsModuleGUID)) & LawWrite) != 0);
        SelectCategory(0);
    } catch (...) {
        ShowError(ErrorMsg("TReportSetupFrame.Create", "3C5E8D17"));
    }
}

// Defined here because unique_ptr needs the complete Ui type to delete it, and the header only
// declares that type.
TReportSetupFrame::~TReportSetupFrame() = default;

void TReportSetupFrame::showEvent(QShowEvent* E)
{
    QWidget::showEvent(E);
}

// Index 1 is the period category; any other index, -1 for no choice included, gives the shift
// folder.
QString TReportSetupFrame::Folder() const
{
    return lovir::ResolvePath(FUi->ReportTypeCmb->currentIndex() == 1 ? QStringLiteral("ReportPatterns\\Sessions\\За период")
                                                                      : QStringLiteral("ReportPatterns\\Sessions\\Сменные"));
}

void TReportSetupFrame::SelectCategory(int Index)
{
    // Set before fillLists, because Folder reads the category from this box.
    FUi->ReportTypeCmb->setCurrentIndex(Index);
    fillLists();
    FUi->ReportModuleNameLstBox->clear();
    FUi->DescriptionMemo->clear();
    FUi->ModuleCodeTxt->clear();
}

void TReportSetupFrame::fillLists()
{
    FUi->ReportLstBox->clear();
    FUi->ReportLstBox->addItems(FindFiles(Folder(), QStringLiteral("*.ini")));
    FUi->ModuleNameLstBox->clear();
    FModules.clear();
    QDir dir(Folder());
    const QStringList files = dir.exists() ? dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name | QDir::IgnoreCase)
                                           : QStringList();
    for (const QString& f : files) {
        // File and Name both start as the file name without its extension, so a template that
        // gives no report name, or cannot be read, still has a title.
        Module m{f.left(f.size() - 4), f.left(f.size() - 4), {}};
        try {
            const auto t = lovir::report::ReportTemplate::fromFile(dir.filePath(f));
            if (!t.reportName.isEmpty()) m.Name = t.reportName;
            m.Description = t.description;
        } catch (const std::exception& e) {
            // A template that cannot be read stays in the list with the error text as its
            // description, and the loop goes on with the next file.
            m.Description = QStringList{QString::fromUtf8(e.what())};
        }
        FModules.push_back(m);
        auto* item = new QListWidgetItem(m.Name, FUi->ModuleNameLstBox);
        // Two templates may carry the same report name; the file name tells them apart.
        item->setData(Qt::UserRole, m.File);
    }
}

QString TReportSetupFrame::moduleName(const QString& FileName) const
{
    for (const Module& m : FModules)
        if (m.File.compare(FileName, Qt::CaseInsensitive) == 0) return m.Name;
    return {};
}

// Gives the file of the current form, or an empty path when none is current. A file no longer in
// the folder still gets a path, built with ".ini".
QString TReportSetupFrame::formPath() const
{
    const QListWidgetItem* item = FUi->ReportLstBox->currentItem();
    if (!item) return {};
    // Takes the name as it stands on disk: a form listed from "Смена.INI" would not be found as
    // "Смена.ini" where file names are case-sensitive.
    for (const QString& f : QDir(Folder()).entryList({item->text() + QStringLiteral(".ini")}, QDir::Files))
        return QDir(Folder()).filePath(f);
    return QDir(Folder()).filePath(item->text() + QStringLiteral(".ini"));
}

void TReportSetupFrame::SelectForm(const QString& Name)
{
    const auto found = FUi->ReportLstBox->findItems(Name, Qt::MatchExactly);
    if (found.isEmpty()) return;
    // A change of the current item calls this method again through the signal handler. That inner
    // call finds the item already current and sends no further signal, so the nesting ends there.
    FUi->ReportLstBox->setCurrentItem(found.first());
    // Needed besides the signal, because a form that was already current sends none and would not
    // be reloaded.
    readComposition();
}

void TReportSetupFrame::readComposition()
{
    // Emptied first, since SelectForm can run this twice for one choice and the rows would double.
    FUi->ReportModuleNameLstBox->clear();
    lovir::IniFile ini(formPath());
    for (const QString& key : ini.keys(QStringLiteral("Content"))) {
        // A module whose template is gone keeps its entry under the name stored with it.
        QString name = moduleName(key);
        // The key itself is the last default. Without Cash.fr3, an entry Cash=Касса shows as
        // Касса.
        if (name.isEmpty()) name = ini.readString(QStringLiteral("Content"), key, key);
        auto* item = new QListWidgetItem(name, FUi->ReportModuleNameLstBox);
        item->setData(Qt::UserRole, key);
    }
}

// Descriptions come from FModules as fillLists read them. A module without a template has no entry
// there, so its description stays empty.
void TReportSetupFrame::showModule(const QString& FileName)
{
    FUi->ModuleCodeTxt->setText(FileName);
    FUi->DescriptionMemo->clear();
    for (const Module& m : FModules)
        if (m.File == FileName) FUi->DescriptionMemo->setPlainText(m.Description.join(QLatin1Char('\n')));
}

void TReportSetupFrame::SelectModule(const QString& FileName)
{
    for (int i = 0; i < FUi->ModuleNameLstBox->count(); ++i)
        if (FUi->ModuleNameLstBox->item(i)->data(Qt::UserRole).toString() == FileName) {
            FUi->ModuleNameLstBox->setCurrentRow(i);
            showModule(FileName);
        }
}

void TReportSetupFrame::SelectComposition(int Row)
{
    FUi->ReportModuleNameLstBox->setCurrentRow(Row);
    // A row out of range leaves no current item, and the details stay as they were.
    if (auto* item = FUi->ReportModuleNameLstBox->currentItem()) showModule(item->data(Qt::UserRole).toString());
}

void TReportSetupFrame::saveIniFile()
{
    lovir::IniFile ini(formPath());
    // Erased and written anew because the key order carries the module order: when A, B, C becomes
    // A, C, B, overwriting values in place would keep the old order.
    ini.eraseSection(QStringLiteral("Content"));
    for (int i = 0; i < FUi->ReportModuleNameLstBox->count(); ++i) {
        const QListWidgetItem* item = FUi->ReportModuleNameLstBox->item(i);
        ini.writeString(QStringLiteral("Content"), item->data(Qt::UserRole).toString(), item->text());
    }
    // An empty list makes no writeString call, so the erased section is saved here explicitly, and
    // a failed save is thrown.
    if (FUi->ReportModuleNameLstBox->count() == 0 && !ini.save()) throw std::runtime_error("Не удалось записать форму отчета");
}

void TReportSetupFrame::AddModule()
{
    const QListWidgetItem* module = FUi->ModuleNameLstBox->currentItem();
    if (!FUi->ReportLstBox->currentItem() || !module) return;
    const QString file = module->data(Qt::UserRole).toString();
    // A key stands once in the form's file, so a second entry would be lost on saving.
    if (Composition().contains(file, Qt::CaseInsensitive)) {
        lovir::ShowMessage(QStringLiteral("Модуль уже входит в состав отчета!"), QStringLiteral("Ошибка!"), lovir::MsgIcon::Warning);
        return;
    }
    auto* item = new QListWidgetItem(module->text(), FUi->ReportModuleNameLstBox);
    item->setData(Qt::UserRole, file);
    FUi->ReportModuleNameLstBox->setCurrentItem(item);
    saveIniFile();
}

void TReportSetupFrame::RemoveModule()
{
    const int row = FUi->ReportModuleNameLstBox->currentRow();
    if (!FUi->ReportLstBox->currentItem() || row < 0) return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete FUi->ReportModuleNameLstBox->takeItem(row);
    saveIniFile();
    // Cleared last, because taking the row can make a neighbour current, and the handler then
    // fills these fields.
    FUi->DescriptionMemo->clear();
    FUi->ModuleCodeTxt->clear();
}

void TReportSetupFrame::MoveUp()
{
    const int row = FUi->ReportModuleNameLstBox->currentRow();
    if (row <= 0) return;
    // The row is taken out before the insertion: with A, B, C and row 2, C is lifted out and put
    // back at 1, giving A, C, B.
    FUi->ReportModuleNameLstBox->insertItem(row - 1, FUi->ReportModuleNameLstBox->takeItem(row));
    FUi->ReportModuleNameLstBox->setCurrentRow(row - 1);
    saveIniFile();
}

void TReportSetupFrame::MoveDown()
{
    const int row = FUi->ReportModuleNameLstBox->currentRow();
    if (row < 0 || row >= FUi->ReportModuleNameLstBox->count() - 1) return;
    // Taking the row shortens the list by one, so row + 1 lands just past the old neighbour: A, B,
    // C with row 0 becomes B, C and then B, A, C.
    FUi->ReportModuleNameLstBox->insertItem(row + 1, FUi->ReportModuleNameLstBox->takeItem(row));
    FUi->ReportModuleNameLstBox->setCurrentRow(row + 1);
    saveIniFile();
}

void TReportSetupFrame::CreateForm()
{
    TReportNameDialog dialog(this);
    const QString name = lovir::RunModal(&dialog) == QDialog::Accepted ? dialog.Edit->text().trimmed() : QStringLiteral("Новый отчет");
    // The name becomes a file of the category folder and nothing else.
    if (!ValidFormName(name)) {
        lovir::ShowMessage(QStringLiteral("Недопустимое название формы отчета!"), QStringLiteral("Ошибка!"), lovir::MsgIcon::Warning);
        return;
    }
    // Opening for writing empties an existing file, so a name already taken, in any letter case,
    // is stopped before that.
    if (FindFiles(Folder(), QStringLiteral("*.ini")).contains(name, Qt::CaseInsensitive)) {
        lovir::ShowMessage(QStringLiteral("Форма отчета с таким названием уже существует!"), QStringLiteral("Ошибка!"),
                           lovir::MsgIcon::Warning);
        return;
    }
    // Opening a file does not create its folder, and the category folder may not exist yet.
    QDir().mkpath(Folder());
    QFile f(QDir(Folder()).filePath(name + QStringLiteral(".ini")));
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error(f.errorString().toStdString());
    f.close();
    fillLists();
    FUi->ReportModuleNameLstBox->clear();
}

void TReportSetupFrame::DeleteForm()
{
    if (!FUi->ReportLstBox->currentItem()) return;
    if (lovir::ShowMessage(QStringLiteral("Вы хотите удалить отчет?"), QStringLiteral("Внимание!"), lovir::MsgIcon::Warning,
                           lovir::Yes | lovir::No, lovir::No) != lovir::Yes)
        return;
    // Has to come before fillLists, which clears the row that formPath reads.
    QFile::remove(formPath());
    fillLists();
    FUi->ReportModuleNameLstBox->clear();
}

QStringList TReportSetupFrame::Forms() const
{
    QStringList out;
    for (int i = 0; i < FUi->ReportLstBox->count(); ++i) out << FUi->ReportLstBox->item(i)->text();
    return out;
}

QStringList TReportSetupFrame::ModuleFiles() const
{
    QStringList out;
    for (int i = 0; i < FUi->ModuleNameLstBox->count(); ++i) out << FUi->ModuleNameLstBox->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Gives the file names kept with the rows, not the titles shown; AddModule uses them to find a
// module already present.
QStringList TReportSetupFrame::Composition() const
{
    QStringList out;
    for (int i = 0; i < FUi->ReportModuleNameLstBox->count(); ++i)
        out << FUi->ReportModuleNameLstBox->item(i)->data(Qt::UserRole).toString();
    return out;
}

QWidget* CreateReportSetupFrame(QWidget* Parent)
{
    return new TReportSetupFrame(Parent);
}
