#pragma once
// The one way of putting a message box or a modal window in front of the operator.
//
// In the program these are real Qt dialogs. A test installs a responder that answers each box
// (by its text, caption or icon) and each modal window (by its class), so that every path of a
// handler runs without a person. Texts may carry "\r\n" or "\r" line breaks; they are shown as
// line breaks.
#include <QColor>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <functional>

#include <memory>

class QWidget;
class QDialog;
class QFileDialog;
class QMessageBox;

namespace lovir {

enum class MsgIcon { None, Information, Warning, Error, Question };

enum MsgButton : unsigned {
    NoButton = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Abort = 1u << 2,
    Retry = 1u << 3,
    Ignore = 1u << 4,
    Yes = 1u << 5,
    No = 1u << 6,
    Close = 1u << 7,
    Help = 1u << 8,
    TryAgain = 1u << 9,
    Continue = 1u << 10,
};
using MsgButtons = unsigned;

struct MessageRequest {
    QString text;      // as given (with \r line breaks)
    QString caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = Ok;
    MsgButton defaultButton = NoButton;
};

// Shows a box and returns the button pressed. A box closed without a button answers with
// Cancel when offered, else No, else the only/first button.
MsgButton ShowMessage(const QString& text, const QString& caption, MsgIcon icon,
                      MsgButtons buttons = Ok, MsgButton defaultButton = NoButton);

// The real box ShowMessage puts in front of the operator. Every button carries its caption in
// Russian (whether or not Qt's own translation is installed) and its MsgButton in the property
// "lovirButton".
std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request);

// Qt's own file dialog gives its list of places the room of the English names: widened here to
// its longest Russian one. Nothing happens to a dialog of the desktop's own.
// Its list of files shows their sizes in the operator's units (FileSizeDelegate), not Qt's "KiB".
void FitFileDialog(QFileDialog& dlg);

// The size column of Qt's own file dialog: "1,5 КБ" where Qt writes "1.5 KiB".
class FileSizeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString text(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Loads Qt's own Russian translation, so that file dialogs and the texts Qt shows by itself
// speak Russian. False when the translation is not installed. Once per application is enough;
// later calls answer as the first did.
bool InstallQtTranslation();

// A window that hides while the windows it opens are shown (the start form steps aside for the
// login and the settings) stays their owner while this lives: a window opened with no parent
// and no window in front is given it as its parent.
class OwnerWhileAway {
public:
    explicit OwnerWhileAway(QWidget* window);
    ~OwnerWhileAway();
    OwnerWhileAway(const OwnerWhileAway&) = delete;
    OwnerWhileAway& operator=(const OwnerWhileAway&) = delete;
};

// The property a window that is the desk itself (the main window) sets true: it is given no parent.
inline constexpr char StandsAlone[] = "lovirStandsAlone";

// Runs a dialog modally (exec) and returns its result code. Both give a window opened without a
// parent the window it was opened from as its parent while it runs, and keep it on the screen.
int RunModal(QDialog* dialog);
// Runs any top-level window modally until it closes; returns its result when it is a QDialog.
int RunModalWidget(QWidget* window);

// The standard "open file" dialog, answered by the responder in tests. Empty when cancelled.
QString GetOpenFileName(const QString& caption, const QString& dir, const QString& filter,
                        const QString& proposedName = QString());

// The standard "save file" dialog, answered by the responder in tests. Empty when cancelled.
QString GetSaveFileName(const QString& caption, const QString& dir, const QString& filter,
                        const QString& proposedName = QString());

// The folder dialog (it may create folders), opened at dir and answered by the responder in
// tests. Empty when cancelled.
QString GetExistingDirectory(const QString& caption, const QString& dir);

// The colour dialog, answered by the responder in tests. An invalid colour when cancelled.
QColor ChooseColor(const QColor& initial, const QString& caption = QString());

// Turns the system's \r and \r\n line breaks into \n for display.
QString DisplayText(const QString& text);

// ---- tests ----
struct UiResponder {
    // Answers a message box. Unset: the test fails loudly (see below) and Cancel/No/Ok is used.
    std::function<MsgButton(const MessageRequest&)> message;
    // Drives a modal window (set fields, press buttons) and returns its result code.
    // The window is shown (offscreen) while this runs. Unset: the window is rejected (0).
    std::function<int(QWidget*)> modal;
    // True for a window that runs its own loop as in the program, driven from inside it.
    std::function<bool(QWidget*)> ownLoop;
    // Answers a file dialog; empty means cancelled.
    std::function<QString(const QString& caption, const QString& filter)> openFile;
    // Answers a save-file dialog; empty means cancelled.
    std::function<QString(const QString& caption, const QString& filter)> saveFile;
    // Answers a colour dialog; an invalid colour means cancelled. Unset: cancelled.
    std::function<QColor(const QColor& initial)> color;
    // Answers a folder dialog with the folder chosen; empty means cancelled. Unset: cancelled.
    std::function<QString(const QString& caption, const QString& dir)> directory;
};

void SetUiResponder(UiResponder responder);
void ClearUiResponder();
bool HasUiResponder();
// Every box shown since the responder was set (tests read what the operator would have seen).
const QList<MessageRequest>& ShownMessages();
void ClearShownMessages();

// Called when a box arrives with no answer set in the responder (tests report it as a failure).
void SetUnansweredHandler(std::function<void(const MessageRequest&)> handler);

} // namespace lovir

namespace lovir {
// When LOVIRAZS_UI_LOG names a file (tests that run the program as a process), every box is
// appended to it as "caption|text" and answered with its default button (else OK, else the
// first), and modal windows are closed at once. With LOVIRAZS_UI_HOLD set as well, a modal
// dialog is logged as "modal|<class>" and stays shown until it is closed. Otherwise does nothing.
void InstallResponderFromEnvironment();
} // namespace lovir
