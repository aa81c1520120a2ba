/*
 * Lets the user pick an XML file, one of its document kinds and the documents to load, then runs
 * the load. Each choice fills the next list: files, kinds, then the document grid, whose ticks
 * LoadBtnClick passes to the loader. FDocTypes runs parallel to the kind list and FRecords to the
 * grid rows, so each pair must be changed together. Open has to succeed before a load, because it
 * creates the loader; the frame drops it on losing its parent.
 */
#include "backoffice/Exchange/ImportDocFrm.h"

#include "platform/ui/Application.h"
#include "platform/ui/LongOperation.h"

#include "ui_ImportDocFrm.h"

#include "backoffice/Exchange/ExchangeDialog.h"
#include "backoffice/Exchange/ExchangeFolder.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QEvent>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {
// Column numbers of DocGrd. The yellow marking loops from CheckCol to LoadDateCol, so the values
// must stay consecutive with these two at the ends.
enum DocColumn { CheckCol = 0, NameCol = 1, DateCol = 2, LoadDateCol = 3 };

void toLog(quint8 category, const QString& text)
{
    if (EventLog) EventLog->ToLog(category, text);
}
} // namespace

TImportDocFrame::TImportDocFrame(QWidget* Parent) : QWidget(Parent), FUi(std::make_unique<Ui::TImportDocFrame>())
{
    FUi->setupUi(this);
    FUi->Splitter->setStretchFactor(1, 1);
    FUi->Splitter->setSizes({170, 390});
    // Tab leaves the list for the switches and buttons; the arrows move between its cells.
    FUi->DocGrd->setTabKeyNavigation(false);
    FUi->DocGrd->setColumnWidth(CheckCol, 28);
    FUi->DocGrd->setColumnWidth(NameCol, 80);
    FUi->DocGrd->setColumnWidth(DateCol, 105);
    connect(FUi->FileListBox, &QListWidget::itemSelectionChanged, this, &TImportDocFrame::FileListBoxClick);
    connect(FUi->DocTypeListBox, &QListWidget::itemSelectionChanged, this, &TImportDocFrame::DocTypeListBoxClick);
    connect(FUi->LoadBtn, &QPushButton::clicked, this, &TImportDocFrame::LoadBtnClick);
    connect(FUi->FolderBtn, &QToolButton::clicked, this, &TImportDocFrame::FolderBtnClick);
}

TImportDocFrame::~TImportDocFrame() = default;

bool TImportDocFrame::Open()
{
    try {
        const quint8 law = GetLawMask(ImportDocPluginGUID);
        FUi->LoadBtn->setEnabled((law & LawWrite) != 0);
        if ((law & LawRead) == 0) {
            toLog(97, QStringLiteral("Импорт документов"));
            return false;
        }
        FUi->ImportFolderNameEdt->setText(ExchangeFolderName(QStringLiteral("ImportDoc"), QStringLiteral("ImportDoc")));
        ListFiles();
        // LoadBtnClick does nothing while there is no loader, so loading becomes possible only
        // from here on.
        FLoader = std::make_unique<TImportDocLoader>(CommonDM->Database);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TImportDocFrame.Open", "1E0D0001"));
    }
    return false;
}

void TImportDocFrame::AssignNode(QTreeWidgetItem* Node)
{
    if (!Node) return;
    for (QTreeWidgetItem* child : Node->takeChildren()) delete child;
}

QWidget* TImportDocFrame::Frame(QTreeWidgetItem*)
{
    return Open() ? this : nullptr;
}

void TImportDocFrame::changeEvent(QEvent* Event)
{
    QWidget::changeEvent(Event);
    // Qt sends ParentChange after the parent has changed, so a null parent means the frame was
    // just taken out of its window, as ShowFrameInDialog does before deleting it. The loader and
    // lists go at that point; the next Open lists the files and makes a loader again.
    if (Event->type() == QEvent::ParentChange && !parentWidget()) {
        FLoader.reset();
        clearLists();
    }
}

void TImportDocFrame::clearLists()
{
    FUi->DocGrd->setRowCount(0);
    FRecords.clear();
    FUi->DocTypeListBox->clear();
    FDocTypes.clear();
    FUi->FileListBox->clear();
}

QString TImportDocFrame::FolderName() const
{
    return FUi->ImportFolderNameEdt->text();
}

// In Qt an item can be current without being selected, so both are checked. The file name comes
// from the item's data because the visible text lacks the extension. The folder functions return a
// trailing '/', so folder /in/ and file a.xml give /in/a.xml.
QString TImportDocFrame::selectedFile() const
{
    const QListWidgetItem* item = FUi->FileListBox->currentItem();
    if (!item || !item->isSelected()) return QString();
    return FolderName() + item->data(Qt::UserRole).toString();
}

void TImportDocFrame::ListFiles()
{
    FUi->FileListBox->clear();
    if (FolderName().isEmpty()) return;
    QDir dir(FolderName());
    // "*.xml" in any case, files only
    for (const QString& name : dir.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        // Cuts the four characters of the extension for display, so Orders.XML shows as Orders;
        // the full name stays in UserRole for opening the file.
        auto* item = new QListWidgetItem(name.left(name.size() - 4), FUi->FileListBox);
        item->setData(Qt::UserRole, name);
    }
}

void TImportDocFrame::FolderBtnClick()
{
    try {
        const QString folder = ChooseExchangeFolder(QStringLiteral("ImportDoc"), FolderName());
        if (folder.isEmpty()) return;
        FUi->ImportFolderNameEdt->setText(folder);
        ListFiles();
    } catch (...) {
        ShowError(ErrorMsg("TImportDocFrame.FolderBtnClick", "1E0D0002"));
    }
}

void TImportDocFrame::FileListBoxClick()
{
    try {
        // Signals are off so that emptying the kind list does not call DocTypeListBoxClick in the
        // middle of the reset.
        FUi->DocTypeListBox->blockSignals(true);
        FUi->DocTypeListBox->clear();
        FUi->DocTypeListBox->blockSignals(false);
        FDocTypes.clear();
        FUi->DocGrd->setRowCount(0);
        FRecords.clear();
        // The lists are emptied before this check, so a lost selection or an unreadable file
        // leaves no entries of the previous file behind.
        const QString file = selectedFile();
        if (file.isEmpty()) return;
        XmlDocument doc;
        try {
            doc.loadFile(file, true, lovir::TerminationRequested);
        } catch (const std::exception& e) {
            toLog(94, QStringLiteral("Ошибка загрузки файла импорта документов!\r") + QString::fromUtf8(e.what()));
            return;
        }
        const XmlElement documents = XmlDocument::child(doc.root(), QStringLiteral("documents"));
        if (doc.root().tagName() != QLatin1String("content") || documents.isNull()) {
            toLog(94, QStringLiteral("Ошибка структуры файла импорта документов!\r")
                          + QStringLiteral("В файле нет раздела \"content\"/\"documents\""));
            return;
        }
        // Each child element of the section is taken as a kind: the list shows its caption, while
        // FDocTypes keeps the tag name at the same index for finding the section later.
        for (XmlElement s = documents.firstChildElement(); !s.isNull(); s = s.nextSiblingElement()) {
            FUi->DocTypeListBox->addItem(TImportDocLoader::Caption(s.tagName()));
            FDocTypes << s.tagName();
        }
    } catch (...) {
        ShowError(ErrorMsg("TImportDocFrame.FileListBoxClick", "1E0D0003"));
    }
}

void TImportDocFrame::DocTypeListBoxClick()
{
    try {
        FUi->DocGrd->setRowCount(0);
        FRecords.clear();
        const QString file = selectedFile();
        const int kind = FUi->DocTypeListBox->currentRow();
        // The row is tested before currentItem is used, because that pointer is null when the list
        // has no current row.
        if (file.isEmpty() || kind < 0 || kind >= FDocTypes.size() || !FUi->DocTypeListBox->currentItem()->isSelected()) return;
        XmlDocument doc;
        // The file is parsed anew at each call, so the grid shows what it holds now; LoadBtnClick
        // relies on this to refresh after a load.
        doc.loadFile(file, true, lovir::TerminationRequested);
        const XmlElement section =
            XmlDocument::child(XmlDocument::child(doc.root(), QStringLiteral("documents")), FDocTypes.at(kind));
        QStringList unreadable;
        FRecords = TImportDocLoader::ReadDocuments(section, &unreadable);
        FUi->DocGrd->setRowCount(int(FRecords.size()));
        for (int row = 0; row < FRecords.size(); ++row) {
            const TImportDocRecord& rec = FRecords.at(row);
            auto* check = new QTableWidgetItem;
            // An unreadable document gets neither the enabled nor the checkable flag, so the user
            // cannot tick it.
            check->setFlags(rec.Readable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                                         : Qt::ItemIsSelectable);
            check->setCheckState(rec.Check ? Qt::Checked : Qt::Unchecked);
            FUi->DocGrd->setItem(row, CheckCol, check);
            FUi->DocGrd->setItem(row, NameCol, new QTableWidgetItem(rec.Name));
            FUi->DocGrd->setItem(row, DateCol,
                                 new QTableWidgetItem(rec.DocDate.isValid() ? rec.DocDate.toString(QStringLiteral("dd.MM.yyyy")) : QString()));
            FUi->DocGrd->setItem(row, LoadDateCol,
                                 new QTableWidgetItem(rec.LoadDocDate.isValid()
                                                          ? rec.LoadDocDate.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                                          : QString()));
            // Runs after the setItem calls because item() returns null for a cell that was given
            // no item.
            if (rec.LoadDocDate.isValid())
                for (int col = CheckCol; col <= LoadDateCol; ++col) FUi->DocGrd->item(row, col)->setBackground(QColor(Qt::yellow));
        }
        for (const QString& place : unreadable)
            toLog(94, QStringLiteral("Ошибка структуры файла загрузки!\r") + QStringLiteral("Место: ") + place);
    } catch (const std::exception& e) {
        toLog(94, QStringLiteral("Ошибка загрузки файла импорта документов!\r") + QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(ErrorMsg("TImportDocFrame.DocTypeListBoxClick", "1E0D0004"));
    }
}

void TImportDocFrame::LoadBtnClick()
{
    try {
        const QString file = selectedFile();
        if (file.isEmpty() || !FLoader) return;
        const int kindRow = FUi->DocTypeListBox->currentRow();
        const bool kindChosen = kindRow >= 0 && kindRow < FDocTypes.size() && FUi->DocTypeListBox->currentItem()->isSelected();
        const QString kind = kindChosen ? FDocTypes.at(kindRow) : QString();
        const bool items = FUi->ItemsChc->isChecked();
        // Items can be loaded without a kind chosen; with neither there is nothing to do.
        if (kind.isEmpty() && !items) return;
        QList<bool> checks;
        for (int row = 0; row < FUi->DocGrd->rowCount(); ++row) {
            const QTableWidgetItem* check = FUi->DocGrd->item(row, CheckCol);
            // One entry for each grid row, in the order of FRecords. Three ticked rows of which
            // the second is unreadable would give true, false, true.
            checks << (row < FRecords.size() && FRecords.at(row).Readable && check && check->checkState() == Qt::Checked);
        }
        // Painting of the grid stays off during the load. Nothing restores it by itself, so both
        // the normal path and the catch below turn it on again.
        FUi->DocGrd->setUpdatesEnabled(false);
        TImportDocLoader::Result result = TImportDocLoader::Result::Failed;
        {
            // Thousands of rows take a while: the desk goes on serving its events meanwhile, and
            // the operator can stop the load, which then leaves nothing behind.
            lovir::LongOperation progress(this, QStringLiteral("Импорт документов"));
            // The callback refers to the local progress object, so it is removed before that
            // object goes, on success and on an exception alike; otherwise the loader would keep a
            // dangling reference.
            FLoader->OnProgress = [&progress](const QString& Stage, qint64 Done, qint64 Total) {
                return progress.step(Stage, Done, Total);
            };
            try {
                result = FLoader->Load(file, kind, checks, items);
            } catch (...) {
                FLoader->OnProgress = nullptr;
                FUi->DocGrd->setUpdatesEnabled(true);
                throw;
            }
            FLoader->OnProgress = nullptr;
        }
        if (FUi->DocGrd->rowCount() > 0) FUi->DocGrd->setCurrentCell(0, NameCol);
        FUi->DocGrd->setUpdatesEnabled(true);
        // These results rebuild the grid from the file, which also replaces the ticks. After other
        // results, such as Failed, the grid and the user's ticks stay as they were.
        if (result == TImportDocLoader::Result::Loaded || result == TImportDocLoader::Result::NothingLoaded
            || result == TImportDocLoader::Result::NotMarked)
            DocTypeListBoxClick();
    } catch (...) {
        ShowError(ErrorMsg("TImportDocFrame.LoadBtnClick", "1E0D0005"));
    }
}

TImportDocForm::TImportDocForm(QWidget* Parent) : QDialog(Parent)
{
    Exchange::PrepareExchangeDialog(this, QStringLiteral("Импорт документов"));
}

int TImportDocForm::ShowModal()
{
    return Exchange::ShowFrameInDialog<TImportDocFrame>(this);
}

TPluginInfo TImportDocPlug::Info()
{
    return ModuleInfo(QStringLiteral("Import documents plugin"), ImportDocPluginGUID);
}

int TImportDocPlug::ShowModal()
{
    try {
        // The form is local, so the window ends with the call. An exception gives 0, the same as a
        // frame that does not open.
        TImportDocForm form;
        return form.ShowModal();
    } catch (...) {
        ShowError(ErrorMsg("TImportDocPlug.ShowModal", "1E0D0006"));
    }
    return 0;
}

std::shared_ptr<void> TImportDocPlug::NewInterface(const QString& IID)
{
    // Each request makes a new frame; an interface other than ISettingPlugin gives null. The
    // receiver must cast the void pointer back to ISettingPlugin, not to the frame class.
    if (IID == IID_ISettingPlugin)
        return std::static_pointer_cast<ISettingPlugin>(MakeWidgetPlugin<TImportDocFrame>());
    return nullptr;
}
