#pragma once
// What the fiscal registrar emulator knows, without a window: its shift, the receipt being
// composed, the shift's money totals, the paper tape, the latest documents and the option
// text that stores them. Every document is composed as 40-character lines; a complete one is
// handed to the sink after the state has been booked.
#include "devices/DeviceSDKUnit.h"
#include "platform/sys/Currency.h"

#include <QList>
#include <QStringList>
#include <array>
#include <functional>

class TVirtualFRState {
public:
    using Currency = lovir::Currency;
    static constexpr int LineWidth = 40;
    static constexpr int Departments = 16;
    // How many of the latest documents are kept for reading back.
    static constexpr int KeptDocuments = 20;

    using TDocumentSink = std::function<void(const QStringList& Lines)>;

    TVirtualFRState() = default;
    void SetDocumentSink(TDocumentSink Sink) { m_sink = std::move(Sink); }

    // The registrar's operations: 0 done, 1 refused. A fault throws.
    int OpenCheck(int Kind);
    int Registration(double Quantity, Currency Price, const QString& Name, int Department);
    int PrintString(const QString& Text);
    int SetTotal(Currency Amount, int PaymentKind);
    int CloseCheck(const QString& Text);
    int CancelCheck();
    int CutCheck();
    int PrintDocumentTitle(const QString& Title);
    int PrintDocument(const QString& Title, const QString& Text);
    int CashIncome(Currency Amount);
    int CashOutcome(Currency Amount);
    // 0 with clearing (closes the shift), 1 without.
    int PrintReport(int Kind);
    // Opens the shift, or continues it when it is open.
    int OpenSession();
    int RestoreSession();

    // The option text of the instance file.
    QString Options() const;
    // A null text resets everything.
    void SetOptions(const QString& Options);

    // The numbered journal of its documents: the last number, and the kind and sum of one of
    // the latest (see IDeviceJournal); false for one not kept.
    int LastNumber() const { return m_lastNumber; }
    bool Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity) const;

    const QStringList& Tape() const { return m_tape; }
    // The latest complete documents, the oldest first.
    const QList<QStringList>& Documents() const { return m_documents; }
    bool SessionStarted() const { return m_sessionStarted; }
    bool CheckOpened() const { return m_checkOpened; }
    Currency PaymentTotal(int Kind) const { return m_amount.at(Kind); }
    Currency DepartmentTotal(int Department, int Kind) const { return m_dptAmount.at(Department - 1).at(Kind); }
    Currency CheckTotal() const { return m_checkTotal; }
    Currency Paid() const { return m_paid; }
    int CheckKind() const { return m_checkKind; }
    int PaymentKind() const { return m_payKind; }

    // Line helpers of the layout.
    static QString RightAligned(const QString& Left, const QString& Right);
    static QString Money(Currency Value);

private:
    void Print(const QString& Line);
    void PrintHeader(const QString& Title);
    void PrintFooter();
    void PrintHeading(const QString& Heading);
    // Files the current document, numbered with its kind and sum, and hands it to the sink.
    void FinishDocument(int Kind = -1, Currency Sum = {}, Currency Quantity = {});
    void CashDocument(const QString& Caption, Currency Amount);
    void SessionDocument(const QString& Line);
    void Reset();

    TDocumentSink m_sink;
    bool m_sessionStarted = false;
    bool m_checkOpened = false;
    QStringList m_tape;
    QStringList m_current;
    QList<QStringList> m_documents;
    using TJournalEntry = IDeviceJournal::TEntry;
    QList<TJournalEntry> m_journal;   // the latest KeptDocuments
    Currency m_checkQuantity;
    int m_lastNumber = 0;
    int m_checkKind = 0;
    int m_payKind = -1;
    Currency m_checkTotal, m_paid;
    std::array<Currency, Departments> m_dptCheck{};
    std::array<Currency, 4> m_amount{};
    std::array<std::array<Currency, 4>, Departments> m_dptAmount{};
};
