#pragma once
// The event journal: every event is a row of "sysEvents"; its category decides whether the
// text is also shown to the operator as an information, warning, error, missing-rights
// notice, question or fatal question. The journal is also the program's one way of asking
// the operator a question: ToLog answers False exactly when the operator confirmed.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>

class Query;
class Transaction;

class TEventLog {
public:
    TEventLog();   // stores event 10
    ~TEventLog();  // stores event 11

    bool ToLog(quint8 Category, const QString& Text);
    // Button sets: 0 OK; 1 OK, Cancel; 2 Abort, Retry, Ignore; 3 Yes, No, Cancel; 4 Yes, No;
    // 5 Retry, Cancel; other OK. Results: 0 OK, 1 Cancel, 2 Abort, 3 Retry, 4 Ignore, 5 Yes,
    // 6 No, 7 Close, 8 Help, 9 Try again, 10 Continue.
    quint8 Error(const QString& Text, quint8 Buttons);
    quint8 Warning(const QString& Text, quint8 Buttons);

    // Stores many events of a category that shows nothing (a load's statement log) in one
    // transaction, not a commit each: thousands of them take a moment, not minutes of synced
    // writes. Step(i) is called before the i-th. False when they could not be stored (said).
    bool StoreAll(quint8 Category, const QStringList& Texts, const std::function<void(qsizetype)>& Step = {});

    // Fired by ToLog after everything else, with the text as stored (answer included).
    std::function<void(quint8 Category, const QString& Text)> OnLog;

    static constexpr int MaxStoredLength = 500;
    // The text as the journal's column can hold it: a character the database's code page lacks
    // or a control character other than a line break or tab becomes '?', and a text longer than
    // the column is cut, its last character '…', so no event is lost for its text.
    static QString StoredText(const QString& Text);
    static QString AnswerText(int code);

private:
    bool store(quint8 category, const QString& text);
    quint8 box(const QString& text, quint8 buttons, bool warning);

    std::unique_ptr<Transaction> m_tr;
    std::unique_ptr<Query> m_insert;
};

extern TEventLog* EventLog;
