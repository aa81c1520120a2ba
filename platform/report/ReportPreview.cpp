/*
 * Shows a prepared report one page at a time in a window with a tool bar for printing, exporting,
 * saving, opening, zooming and paging, and edits the templates behind it as plain text. The window
 * holds the report, the zero-based page, the zoom and a fit mode; the page widget keeps no copy
 * and reads them back when it sizes or paints itself. Paging and zooming change those fields and
 * then call updateState(), which brings the controls and the page widget into line. Failures in
 * printing, paging and file work end in ReportFailure() rather than escaping into Qt's event loop.
 * Once a template has been saved, edit() gets a fresh report from the callback and returns to the
 * same page.
 */
#include "ReportPreview.h"

#include "ReportError.h"
#include "ReportTemplate.h"
#include "platform/sys/AtomicFile.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/FailureReporter.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/XmlDocument.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace lovir::report {

// The page itself: drawn at the preview's zoom on a grey desk.
class PageView : public QWidget {
public:
    explicit PageView(ReportPreview* preview) : QWidget(preview), m_preview(preview) {}

    // Pixels per millimetre at zoom 1: at 96 dpi this is 96 / 25.4 = 3.78, so an A4 width of 210
    // mm takes 793 whole pixels. Static because the fit calculations of the preview need the same
    // scale as the painting.
    static double screenPxPerMm(const QWidget* w) { return w->logicalDpiX() / 25.4; }

    QSize pageSizePx() const
    {
        const auto& r = m_preview->report();
        // Without pages there is nothing to index; the placeholder size keeps the widget visible
        // as an empty desk. Otherwise the current page must lie inside pages, which setReport()
        // and showPage() see to.
        if (r.pages.empty()) return QSize(100, 100);
        const QSizeF mm = r.pages[size_t(m_preview->currentPage())].size;
        const double k = screenPxPerMm(this) * m_preview->zoom();
        return QSize(int(mm.width() * k), int(mm.height() * k));
    }

    void refresh()
    {
        // The desk margin is added on both sides: a page 793 pixels wide gives a widget of 793 +
        // 24 = 817. The scroll area takes its scroll range from this fixed size, so a new zoom or
        // page size has no effect on scrolling until refresh() runs.
        const QSize s = pageSizePx() + QSize(2 * Margin, 2 * Margin);
        setFixedSize(s);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const auto& r = m_preview->report();
        if (r.pages.empty()) return;
        const QRect page(QPoint(Margin, Margin), pageSizePx());
        // The shadow goes down first, three pixels off, and the white sheet then covers all of it
        // but the right and bottom edges.
        p.fillRect(page.translated(3, 3), QColor(64, 64, 64));
        p.fillRect(page, Qt::white);
        // RenderPage() gets a painter whose origin is the corner of the sheet. The scale passed to
        // it must be the product used in pageSizePx(), or the contents would not match the sheet.
        p.translate(page.topLeft());
        RenderPage(p, r, m_preview->currentPage(), screenPxPerMm(this) * m_preview->zoom());
    }

private:
    static constexpr int Margin = 12;
    ReportPreview* m_preview;
};

ReportPreview::ReportPreview(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ReportPreview"));
    resize(900, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    layout->addWidget(m_toolBar);
    m_scroll = new QScrollArea(this);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_view = new PageView(this);
    m_scroll->setWidget(m_view);
    layout->addWidget(m_scroll, 1);

    // The object name matters beyond the tool bar: action() finds the action by it and
    // updateState() enables and disables by it. Renaming one here without changing it there
    // silently leaves its state unmanaged.
    auto add = [&](const char* name, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = m_toolBar->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("PrintAct", QStringLiteral("Печать"), QKeySequence::Print, [this] { print(); });
    QAction* exportAct = m_toolBar->addAction(QStringLiteral("Экспорт"));
    exportAct->setObjectName(QStringLiteral("ExportAct"));
    auto* exportMenu = new QMenu(this);
    for (const ExportFormat f : AllExportFormats()) {
        if (!ExportAvailable(f)) continue;   // a picture format this machine cannot write is not offered
        QAction* a = exportMenu->addAction(ExportTitle(f));
        a->setObjectName(ExportActionName(f));
        connect(a, &QAction::triggered, this, [this, f] { exportAs(f); });
        addAction(a);
    }
    exportAct->setMenu(exportMenu);
    // With InstantPopup a click opens the menu at once; the export action itself has no slot, the
    // work hangs on the menu's entries.
    if (auto* b = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(exportAct))) {
        b->setPopupMode(QToolButton::InstantPopup);
        // The tool bar takes no focus: the export menu opens by its key under its button.
        exportAct->setToolTip(QStringLiteral("Экспорт (Ctrl+E)"));
        auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
        connect(key, &QShortcut::activated, this, [b, exportMenu] {
            if (exportMenu->isEmpty()) return;
            exportMenu->popup(b->mapToGlobal(QPoint(0, b->height())));
            // The first entry is made active so that the arrow keys and Enter work as soon as the
            // menu opens from the keyboard.
            exportMenu->setActiveAction(exportMenu->actions().value(0));
        });
    }
    add("SaveAct", QStringLiteral("Сохранить"), QKeySequence::Save, [this] { saveAs(); });
    add("OpenAct", QStringLiteral("Открыть"), QKeySequence::Open, [this] { open(); });
    m_toolBar->addSeparator();
    add("ZoomOutAct", QStringLiteral("−"), QKeySequence::ZoomOut, [this] { setZoom(m_zoom / 1.25); });
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setObjectName(QStringLiteral("ZoomBox"));
    m_zoomBox->addItems({QStringLiteral("По ширине"), QStringLiteral("Страница целиком"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"), QStringLiteral("200%")});
    // activated comes only from a choice by the user, so the setCurrentIndex() calls in the zoom
    // methods do not lead back here.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        try {
            // The first two entries are fit modes and their positions are fixed: zoomToWidth() and
            // zoomToPage() select them as 0 and 1. The others are read from their text: "75%"
            // loses its last character and 75 / 100 gives a zoom of 0.75.
            if (index == 0) zoomToWidth();
            else if (index == 1) zoomToPage();
            else setZoom(m_zoomBox->itemText(index).chopped(1).toDouble() / 100.0);
        } catch (...) {
            ReportFailure("TReportPreview.ZoomBoxActivated", "5E2A7C01");
        }
    });
    m_toolBar->addWidget(m_zoomBox);
    add("ZoomInAct", QStringLiteral("+"), QKeySequence::ZoomIn, [this] { setZoom(m_zoom * 1.25); });
    m_toolBar->addSeparator();
    add("FirstPageAct", QStringLiteral("|<"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
    // No bounds check is needed in the paging slots, since showPage() clamps: one before page 0
    // stays at 0.
    add("PriorPageAct", QStringLiteral("<"), QKeySequence(Qt::Key_PageUp), [this] { showPage(m_page - 1); });
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName(QStringLiteral("PageBox"));
    m_pageBox->setMinimum(1);
    // The box counts from 1 and m_page from 0, so a typed 3 means page 2. A value that already
    // matches the current page is ignored.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (v - 1 != m_page) showPage(v - 1);
    });
    m_toolBar->addWidget(m_pageBox);
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("PageLabel"));
    m_toolBar->addWidget(m_pageLabel);
    add("NextPageAct", QStringLiteral(">"), QKeySequence(Qt::Key_PageDown), [this] { showPage(m_page + 1); });
    add("LastPageAct", QStringLiteral(">|"), QKeySequence(Qt::CTRL | Qt::Key_End), [this] { showPage(pageCount() - 1); });
    m_toolBar->addSeparator();
    m_editAct = add("EditAct", QStringLiteral("Редактировать"), QKeySequence(), [this] { edit(); });
    m_editAct->setVisible(false);
    add("CloseAct", QStringLiteral("Закрыть"), QKeySequence(Qt::Key_Escape), [this] { close(); });
    // Must stay last: updateState() touches the page box, the label, the page widget and the named
    // actions, which have to exist by then.
    updateState();
}

ReportPreview::~ReportPreview() = default;

QString ReportPreview::ExportActionName(ExportFormat format)
{
    // Text and Jpeg have fixed names and Tiff a fixed stem; for the rest the suffix is
    // capitalised, so "pdf" becomes "ExportPdfAct". These names are what action() is asked for, so
    // a changed suffix changes the name too.
    if (format == ExportFormat::Text) return QStringLiteral("ExportTextAct");
    if (format == ExportFormat::Jpeg) return QStringLiteral("ExportJpegAct");
    QString suffix = ExportSuffix(format);
    if (format == ExportFormat::Tiff) suffix = QStringLiteral("tiff");
    return QStringLiteral("Export") + suffix.left(1).toUpper() + suffix.mid(1) + QStringLiteral("Act");
}

QAction* ReportPreview::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void ReportPreview::setReport(PreparedReport report)
{
    m_report = std::move(report);
    setWindowTitle(m_report.name.isEmpty() ? QStringLiteral("Просмотр отчета") : m_report.name);
    // The page goes back to 0 before anything reads the new report, because an old index could lie
    // past its end. updateState() is called first since both fit methods return early on an empty
    // report and would leave the controls showing the former one. With no fit mode the zoom
    // carries over.
    m_page = 0;
    updateState();
    if (m_fit == Fit::Width) zoomToWidth();
    else if (m_fit == Fit::Page) zoomToPage();
}

void ReportPreview::setEditing(bool allowed, QStringList templateFiles, std::function<PreparedReport()> reprepare)
{
    m_allowEdit = allowed;
    m_templateFiles = std::move(templateFiles);
    m_reprepare = std::move(reprepare);
    // Offered only where there is a template to edit.
    m_editAct->setVisible(allowed && !m_templateFiles.isEmpty());
}

void ReportPreview::showPage(int page)
{
    try {
        const int n = pageCount();
        // With no pages the upper bound would be -1, which std::clamp does not allow, so that case
        // is split off and gives page 0. Otherwise out-of-range requests land on the nearest page:
        // asking for 7 in a report of five pages shows index 4.
        const int p = n == 0 ? 0 : std::clamp(page, 0, n - 1);
        const bool changed = p != m_page;
        m_page = p;
        updateState();
        m_scroll->verticalScrollBar()->setValue(0);
        // Emitted after the fields and controls are up to date, so a slot sees the new page, and
        // not at all when the clamped page is the one already shown.
        if (changed) emit pageChanged(p);
    } catch (...) {
        ReportFailure("TReportPreview.ShowPage", "5E2A7C02");
    }
}

void ReportPreview::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    // Leaving the fit mode is what makes a chosen zoom last; otherwise the next resize or show
    // event would compute the fit again and overwrite it.
    m_fit = Fit::None;
    m_zoomBox->setCurrentIndex(-1);
    m_zoomBox->setEditText(QString());
    updateState();
}

void ReportPreview::zoomToWidth()
{
    if (pageCount() == 0) return;
    const double mmWidth = m_report.pages[size_t(m_page)].size.width();
    // The 30 pixels cover the desk margin of 12 on either side and leave 6 spare, so the fitted
    // page needs no horizontal scrolling. With 900 pixels of viewport and A4 at 96 dpi the zoom is
    // 870 / 793.7, about 1.10. A viewport under 30 pixels gives a negative value, which the clamp
    // turns into 0.1.
    const int avail = m_scroll->viewport()->width() - 30;
    m_zoom = std::clamp(avail / (mmWidth * PageView::screenPxPerMm(m_view)), 0.1, 8.0);
    m_fit = Fit::Width;
    m_zoomBox->setCurrentIndex(0);
    updateState();
}

void ReportPreview::zoomToPage()
{
    if (pageCount() == 0) return;
    const QSizeF mm = m_report.pages[size_t(m_page)].size;
    const QSize avail = m_scroll->viewport()->size() - QSize(30, 30);
    const double k = PageView::screenPxPerMm(m_view);
    // The smaller ratio wins so that both dimensions fit. For A4 at 96 dpi in a viewport of 900 by
    // 650 the ratios are 870 / 793.7 = 1.10 and 620 / 1122.5 = 0.55, and the zoom becomes 0.55.
    m_zoom = std::clamp(std::min(avail.width() / (mm.width() * k), avail.height() / (mm.height() * k)), 0.1, 8.0);
    m_fit = Fit::Page;
    m_zoomBox->setCurrentIndex(1);
    updateState();
}

void ReportPreview::updateState()
{
    const int n = pageCount();
    // Lowering the maximum can change the value and fire valueChanged in the middle of the update.
    // With the box at 9 and a new report of three pages it would drop to 3, and the slot would
    // jump to index 2 instead of staying on page 0.
    m_pageBox->blockSignals(true);
    m_pageBox->setMaximum(std::max(1, n));
    m_pageBox->setValue(m_page + 1);
    m_pageBox->blockSignals(false);
    m_pageLabel->setText(QStringLiteral(" из %1 ").arg(n));
    const bool any = n > 0;
    for (const char* name : {"PrintAct", "ExportAct", "SaveAct"})
        if (QAction* a = action(QLatin1String(name))) a->setEnabled(any);
    if (QAction* a = action(QStringLiteral("PriorPageAct"))) a->setEnabled(m_page > 0);
    if (QAction* a = action(QStringLiteral("FirstPageAct"))) a->setEnabled(m_page > 0);
    // With no pages n - 1 is -1 and m_page is 0, so the forward actions are disabled without a
    // separate test.
    if (QAction* a = action(QStringLiteral("NextPageAct"))) a->setEnabled(m_page < n - 1);
    if (QAction* a = action(QStringLiteral("LastPageAct"))) a->setEnabled(m_page < n - 1);
    m_view->refresh();
}

void ReportPreview::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The fit is computed again here because the viewport may have had another size when
    // setReport() ran before the window was shown.
    if (m_fit == Fit::Width) zoomToWidth();
    else if (m_fit == Fit::Page) zoomToPage();
    if (!m_shownOnce) {
        // Set before the call, so the callback runs once even if it throws or causes another show
        // event.
        m_shownOnce = true;
        if (onShown) {
            try {
                onShown();
            } catch (...) {
                ReportFailure("TReportPreview.FormShow", "5E2A7C03");
            }
        }
    }
}

void ReportPreview::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_fit == Fit::Width) zoomToWidth();
    else if (m_fit == Fit::Page) zoomToPage();
}

void ReportPreview::keyPressEvent(QKeyEvent* e)
{
    try {
        switch (e->key()) {
        // Home and End without Ctrl are handled here, while the tool bar actions own the Ctrl
        // combinations. These keys arrive only if the focused child has not used them itself, as
        // the page box may.
        case Qt::Key_Home: showPage(0); return;
        case Qt::Key_End: showPage(pageCount() - 1); return;
        default: break;
        }
    } catch (...) {
        ReportFailure("TReportPreview.FormKeyDown", "5E2A7C04");
    }
    QWidget::keyPressEvent(e);
}

// Returns an empty string when the dialog is cancelled, and callers take that as a quiet end, not
// as an error. When saving, the report's name plus the suffix is proposed; the default suffix also
// completes a name typed without an extension, so "may" becomes "may.pdf".
QString ReportPreview::askFileName(const QString& caption, const QString& filter, const QString& suffix, bool save)
{
    QFileDialog dlg(this, caption);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(filter);
    dlg.setDefaultSuffix(suffix);
    if (save && !m_report.name.isEmpty()) dlg.selectFile(m_report.name + QLatin1Char('.') + suffix);
    FitFileDialog(dlg);
    if (RunModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().first();
}

// Prints without a dialog on a printer the caller has set up. A failure is reported here and does
// not reach the caller.
void ReportPreview::printTo(QPrinter& printer)
{
    try {
        PrintReport(m_report, printer);
    } catch (...) {
        ReportFailure("TReportPreview.PrintTo", "5E2A7C05");
    }
}

void ReportPreview::print()
{
    try {
        if (pageCount() == 0) return;
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(m_report.name);
        // This choice comes before the print dialog, which is of use only where a printer exists.
        // Both branches merely configure the same QPrinter, and cancelling either one leaves
        // before PrintReport() is called.
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            // no printer on this machine: print into a PDF file
            const QString path = askFileName(QStringLiteral("Печать в файл PDF"), ExportFilter(ExportFormat::Pdf),
                                             QStringLiteral("pdf"), true);
            if (path.isEmpty()) return;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
        } else {
            QPrintDialog dlg(&printer, this);
            dlg.setMinMax(1, pageCount());
            if (RunModal(&dlg) != QDialog::Accepted) return;
        }
        PrintReport(m_report, printer);
    } catch (...) {
        ReportFailure("TReportPreview.PrintActExecute", "5E2A7C06");
    }
}

// The variant for a known path: it asks nothing, while exportAs() gets the path from the user
// first. Both end in ExportReport().
void ReportPreview::exportTo(ExportFormat format, const QString& path)
{
    try {
        ExportReport(m_report, format, path);
    } catch (...) {
        ReportFailure("TReportPreview.ExportTo", "5E2A7C07");
    }
}

void ReportPreview::exportAs(ExportFormat format)
{
    try {
        if (pageCount() == 0) return;
        const QString path = askFileName(QStringLiteral("Экспорт отчета"), ExportFilter(format), ExportSuffix(format), true);
        if (path.isEmpty()) return;
        ExportReport(m_report, format, path);
    } catch (...) {
        ReportFailure("TReportPreview.ExportActExecute", "5E2A7C08");
    }
}

void ReportPreview::saveAs()
{
    try {
        if (pageCount() == 0) return;
        const QString path = askFileName(QStringLiteral("Сохранить отчет"), QStringLiteral("Подготовленный отчет (*.fp3)"),
                                         QStringLiteral("fp3"), true);
        if (path.isEmpty()) return;
        QString why;
        // The write function reports failure by its result, so it is turned into an exception
        // here; the catch below then handles it together with whatever toByteArray() may throw.
        if (!WriteFileAtomically(path, m_report.toByteArray(), &why))
            throw ReportError(QStringLiteral("не удалось записать файл «%1»: %2").arg(path, why));
    } catch (...) {
        ReportFailure("TReportPreview.SaveActExecute", "5E2A7C09");
    }
}

void ReportPreview::open()
{
    try {
        const QString path = askFileName(QStringLiteral("Открыть отчет"), QStringLiteral("Подготовленный отчет (*.fp3)"),
                                         QStringLiteral("fp3"), false);
        if (path.isEmpty()) return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) throw ReportError(QStringLiteral("файл «%1» не открывается: %2").arg(path, f.errorString()));
        // The file is loaded completely before setReport() is entered, so when loading throws, the
        // report on display stays as it was.
        setReport(PreparedReport::load(f));
    } catch (...) {
        ReportFailure("TReportPreview.OpenActExecute", "5E2A7C0A");
    }
}

void ReportPreview::edit()
{
    try {
        if (!m_allowEdit || m_templateFiles.isEmpty()) return;
        ReportTemplateEditor editor(m_templateFiles, this);
        RunModal(&editor);
        // What counts is whether something was saved, not how the dialog was closed. Without a
        // callback the templates are changed but the shown report stays.
        if (editor.saved() && m_reprepare) {
            // Remembered beforehand because setReport() goes back to page 0. If the new report is
            // shorter, showPage() clamps: index 6 in a report of four pages becomes 3.
            const int page = m_page;
            setReport(m_reprepare());
            showPage(page);
        }
    } catch (...) {
        ReportFailure("TReportPreview.EditActExecute", "5E2A7C0B");
    }
}

static bool declaresWin1251(const QByteArray& head)
{
    // [^>]* keeps the search inside the XML declaration, so the same words further down in the
    // template do not count. Latin-1 maps every byte to one character, so the ASCII declaration
    // can be read before the real encoding is known.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']windows-1251[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    return decl.match(QString::fromLatin1(head.left(200))).hasMatch();
}

void ShowReportPreview(PreparedReport report, bool allowEdit, QStringList templateFiles,
                       std::function<PreparedReport()> reprepare, std::function<void()> onShown)
{
    ReportPreview preview;
    // The preview lives on the stack, so Qt must not delete it when it closes.
    preview.setAttribute(Qt::WA_DeleteOnClose, false);
    // Has to be in place before the window is shown, since the first show event is the only one
    // that calls it.
    preview.onShown = std::move(onShown);
    preview.setReport(std::move(report));
    preview.setEditing(allowEdit, std::move(templateFiles), std::move(reprepare));
    RunModalWidget(&preview);
}

// ---- template editor --------------------------------------------------------------------------

ReportTemplateEditor::ReportTemplateEditor(QStringList files, QWidget* parent) : QDialog(parent), m_files(std::move(files))
{
    setObjectName(QStringLiteral("ReportTemplateEditor"));
    setWindowTitle(QStringLiteral("Редактор шаблона отчета"));
    resize(800, 600);
    auto* layout = new QVBoxLayout(this);
    m_fileBox = new QComboBox(this);
    m_fileBox->setObjectName(QStringLiteral("FileBox"));
    for (const QString& f : m_files) m_fileBox->addItem(QFileInfo(f).fileName());
    layout->addWidget(m_fileBox);
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("TemplateText"));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setFont(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    layout->addWidget(m_edit, 1);
    auto* buttons = new QHBoxLayout;
    auto* saveBtn = new QPushButton(QStringLiteral("Сохранить"), this);
    saveBtn->setObjectName(QStringLiteral("SaveBtn"));
    auto* closeBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    closeBtn->setObjectName(QStringLiteral("CloseBtn"));
    buttons->addStretch(1);
    buttons->addWidget(saveBtn);
    buttons->addWidget(closeBtn);
    layout->addLayout(buttons);
    connect(saveBtn, &QPushButton::clicked, this, [this] { save(); });
    // The dialog's result tells whether anything was saved during the session, not whether the
    // text on screen has been.
    connect(closeBtn, &QPushButton::clicked, this, [this] { m_saved ? accept() : reject(); });
    connect(m_fileBox, &QComboBox::activated, this, [this](int i) { loadFile(i); });
    // Runs last because it fills the text field and selects the entry in the file box. With an
    // empty list no file becomes current.
    if (!m_files.isEmpty()) loadFile(0);
}

void ReportTemplateEditor::loadFile(int index)
{
    try {
        QFile f(m_files.at(index));
        if (!f.open(QIODevice::ReadOnly)) throw ReportError(QStringLiteral("файл «%1» не открывается: %2").arg(f.fileName(), f.errorString()));
        const QByteArray bytes = f.readAll();
        m_edit->setPlainText(declaresWin1251(bytes) ? FromWin1251(bytes) : QString::fromUtf8(bytes));
        // Changed only after the text is in the editor. Were it set before a failed read, save()
        // would write the previous file's text over this file.
        m_current = index;
        m_fileBox->setCurrentIndex(index);
    } catch (...) {
        ReportFailure("TReportTemplateEditor.LoadFile", "5E2A7C0C");
    }
}

bool ReportTemplateEditor::save()
{
    try {
        if (m_current < 0) return false;
        const QString path = m_files.at(m_current);
        // The encoding follows the declaration as edited, not the one the file was loaded with:
        // changing windows-1251 to utf-8 in the text makes the next save write UTF-8.
        const QString text = m_edit->toPlainText();
        // the file keeps the encoding its declaration names
        const QByteArray data = declaresWin1251(text.left(200).toLatin1()) ? XmlTextToWin1251(text) : text.toUtf8();
        try {
            // The parsed template is thrown away; the call serves as a check on exactly the bytes
            // about to be written. A ReportError here is shown as a warning and the editor keeps
            // the text for correction, while other exceptions go to the outer catch.
            ReportTemplate::fromText(data, path);   // a template with a fault is not saved
        } catch (const ReportError& e) {
            ShowMessage(e.text(), QStringLiteral("Ошибка в шаблоне"), MsgIcon::Warning);
            return false;
        }
        QString why;
        if (!WriteFileAtomically(path, data, &why)) throw ReportError(QStringLiteral("не удалось записать файл «%1»: %2").arg(path, why));
        m_saved = true;
        return true;
    } catch (...) {
        ReportFailure("TReportTemplateEditor.Save", "5E2A7C0D");
        return false;
    }
}

} // namespace lovir::report
