#pragma once
// The program's one way of reporting failures. Every handler and public method catches
// everything and calls ShowError with its fixed message (built by ErrorMsg); the dialog adds
// the exception's text, journals the event (category 0) and offers to save an error report.
#include <QString>
#include <exception>
#include <stdexcept>

class Query;
class Transaction;
namespace lovir {
struct Failure;
}

// The silent abort: passes through every reporting routine unchanged, never shows a dialog.
struct EAbort : std::exception {
    const char* what() const noexcept override { return "Operation aborted"; }
};

// "Проблемы при выполнении функции\r<Class.Method>\rКод ошибки: <CODE>"
QString ErrorMsg(const char* classDotMethod, const char* hexCode);
// The payment kinds' own form: "Ошибка:\r<Class.Op>", with "\r<kind name>" when one is given.
QString PMErrorMsg(const QString& classDotOp, const QString& kindName = QString());

// Inside a catch block: Msg, a blank line and the exception's message; outside: Msg alone.
void ShowError(const QString& Msg);
// A row held by another workplace (a nowait conflict that outlived its retries): the plain
// message of the database layer, not the error dialog with the server's text.
void ShowLockConflict();
// Shows Msg when Condition is false.
void Assert(bool Condition, const QString& Msg);
// The dialog: Msg, the exception's type and address, the save question (journal category 0).
void ShowErrorDialog(const QString& Msg);
// Writes "ErrorEvents_yy.mm.dd.hhnnss.xml" into the program folder; returns its path.
// Raises on failure (the dialog turns that into a plain box).
QString SaveErrorEvents();

// The program's reporter of failures handed up by the layers below (platform/ui's failure
// hook): a handler's message goes to ShowError with its exception; an exception that reached
// the event loop goes to the application's exception handler.
void HandleFailure(const lovir::Failure& F);

// The application's handler of exceptions that reach the event loop.
class TExceptHandler {
public:
    // Database errors are left to the database layer's own reporting; a silent abort is
    // ignored; anything else is shown through ShowErrorDialog.
    void HandleException(std::exception_ptr E);
};

extern TExceptHandler* ExceptHandler;
// The newest journal rows, newest first, in the common read transaction: as many as the save
// question promises (100).
extern Query* ErrorEventsQuery;

// Start-up step: creates ExceptHandler and ErrorEventsQuery; unhandled exceptions reach the
// handler once the start-up has connected HandleFailure to the failure hook.
void InstallExceptHandler();
void UninstallExceptHandler();

// The message of an exception object of any kind the program raises.
QString ExceptionMessage(std::exception_ptr e);
QString ExceptionClassName(std::exception_ptr e);
