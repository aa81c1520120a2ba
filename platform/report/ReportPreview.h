#pragma once
// The report preview: a window showing a prepared report page by page, with zoom, page
// navigation, printing, the exports of ReportRender.h, saving and opening a prepared report,
// and, when the caller allows it, editing the templates the report was built from.
#include "PreparedReport.h"
#include "ReportRender.h"

#include <QDialog>
#include <QWidget>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace lovir::report {

class PageView;

class ReportPreview : public QWidget {
    Q_OBJECT
public:
    explicit ReportPreview(QWidget* parent = nullptr);
    ~ReportPreview() override;

    void setReport(PreparedReport report);   // the window title becomes the report's name
    const PreparedReport& report() const { return m_report; }

    // Editing: the button shows only when allowed; after the templates were saved the report is
    // prepared again through reprepare.
    void setEditing(bool allowed, QStringList templateFiles = {}, std::function<PreparedReport()> reprepare = {});
    bool editingAllowed() const { return m_allowEdit; }

    int pageCount() const { return int(m_report.pages.size()); }
    int currentPage() const { return m_page; }     // 0-based
    void showPage(int page);                        // clamped to the report
    double zoom() const { return m_zoom; }          // 1.0 = true size
    void setZoom(double zoom);
    void zoomToWidth();
    void zoomToPage();

    // The buttons' work, for callers and tests; each reports its own failures.
    void printTo(QPrinter& printer);
    void exportTo(ExportFormat format, const QString& path);
    void print();                                    // the print dialog, or a PDF file without a printer
    void exportAs(ExportFormat format);              // asks for the file name
    void saveAs();
    void open();
    void edit();

    QAction* action(const QString& objectName) const;
    // The export menu's actions: "ExportPdfAct", "ExportOdsAct", "ExportJpegAct", ...
    static QString ExportActionName(ExportFormat format);

    // Called when the window is first shown (the waybill numbers itself then).
    std::function<void()> onShown;

signals:
    void pageChanged(int page);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QString askFileName(const QString& caption, const QString& filter, const QString& suffix, bool save);
    void updateState();

    PreparedReport m_report;
    int m_page = 0;
    double m_zoom = 1.0;
    enum class Fit { None, Width, Page } m_fit = Fit::Width;
    bool m_allowEdit = false;
    bool m_shownOnce = false;
    QStringList m_templateFiles;
    std::function<PreparedReport()> m_reprepare;

    QToolBar* m_toolBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageLabel = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QAction* m_editAct = nullptr;
};

// Shows the report in a preview window, modally, through the program's modal runner.
void ShowReportPreview(PreparedReport report, bool allowEdit = false, QStringList templateFiles = {},
                       std::function<PreparedReport()> reprepare = {}, std::function<void()> onShown = {});

// A plain text editor for template files: checks a template before it is saved and names the
// place of a fault.
class ReportTemplateEditor : public QDialog {
    Q_OBJECT
public:
    explicit ReportTemplateEditor(QStringList files, QWidget* parent = nullptr);
    bool saved() const { return m_saved; }
    // Checks and saves the text shown; false (and a message) on a fault.
    bool save();
    void loadFile(int index);
    QPlainTextEdit* textEdit() const { return m_edit; }

private:
    QStringList m_files;
    int m_current = -1;
    bool m_saved = false;
    QPlainTextEdit* m_edit = nullptr;
    QComboBox* m_fileBox = nullptr;
};

} // namespace lovir::report
