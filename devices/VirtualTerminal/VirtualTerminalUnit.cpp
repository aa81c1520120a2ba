/*
 * Emulates a payment terminal whose cards are pairs of name and balance text. A payment lets the
 * user pick a card in a modal dialog, checks and changes its balance, adds a journal entry,
 * redraws the tables and asks the manager to save. The device's card list is the shared state:
 * edits in the settings table are written into it, and both the settings table and the panel are
 * filled from it. Options and SetOptions carry the cards and the journal as text. Balances stay
 * text until they are needed, so ReadBalance is where wrong text turns into an exception.
 */
#include "VirtualTerminalUnit.h"

#include "core/GUIDInfo.h"
#include "devices/DeviceCallSwitch.h"
#include "devices/DriverManagerUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

namespace {

const char* const TerminalUnit = "VirtualTeminalUnit.TVirtualTerminalSetupFrame.";

// The caller passes the bare method name and the unit prefix is added here. The joined text is a
// local, so the pointer given to the report is valid only during that call.
void TerminalFault(const char* method, const char* code)
{
    const QByteArray where = QByteArray(TerminalUnit) + method;
    ReportDeviceFault(where.constData(), code);
}

// A balance as the table shows it; empty or wrong text raises.
Currency ReadBalance(const QString& text)
{
    bool ok = false;
    const Currency v = Currency::fromString(text.trimmed(), &ok);
    if (!ok || text.trimmed().isEmpty()) throw std::runtime_error(("остаток не число: \"" + text + "\"").toStdString());
    return v;
}

QString MoneyText(Currency v)
{
    return lovir::FormatSettings::current().formatGeneral(v);
}

// Largest table an options text may ask for; more is a damaged text.
constexpr int MaxRows = 100000;

// Digits and one regional separator in the balance column.
class TBalanceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (index.column() == 1)
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                // The separator is escaped because a bare point would match any character. With a
                // comma the pattern takes 12, 12,5 and ,5 but neither 12.5 nor -1. It also takes
                // an empty text, so TableExit still has to check the balance. The editor is the
                // validator's parent and deletes it.
                const QString sep = QRegularExpression::escape(QString(lovir::FormatSettings::current().decimalSeparator));
                e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*(%1\\d*)?").arg(sep)), e));
            }
        return w;
    }
};

// Used for the settings table and for the panel, so both have the name in column 0 and the balance
// in column 1, the order Store and CopyToPanel count on.
void SetupCardColumns(QTableWidget* t)
{
    t->setColumnCount(2);
    t->setHorizontalHeaderLabels({QStringLiteral("Наименование"), QStringLiteral("Остаток средств")});
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(20);
    t->setColumnWidth(0, 266);
    t->setColumnWidth(1, 133);
}

} // namespace

// ---------------------------------------------------------------- card choice

TSelectVirtualTerminalCardFrm::TSelectVirtualTerminalCardFrm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TSelectVirtualTerminalCardFrm"));
    setWindowTitle(QStringLiteral("Укажите карту для выполнения операции"));
    resize(296, 300);
    setMinimumSize(200, 300);
    auto* top = new QVBoxLayout(this);
    Grid = new QTableWidget(0, 1, this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Наименование")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    top->addWidget(Grid, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    OkButton = new QPushButton(QStringLiteral("ОК"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    row->addWidget(OkButton);
    row->addWidget(CancelButton);
    top->addLayout(row);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Row r shows card r, so the row returned by Chosen is also the index into the list passed here.
// The first row is selected beforehand, and with no cards OK is switched off.
void TSelectVirtualTerminalCardFrm::Fill(const QList<TTerminalCard>& Cards)
{
    Grid->setRowCount(int(Cards.size()));
    for (int r = 0; r < Cards.size(); ++r) Grid->setItem(r, 0, new QTableWidgetItem(Cards.at(r).Name));
    if (!Cards.isEmpty()) Grid->selectRow(0);
    OkButton->setEnabled(!Cards.isEmpty());
    Grid->setFocus();
}

int TSelectVirtualTerminalCardFrm::Chosen() const
{
    // With nothing selected the result is -1, which SelectCard treats like a cancelled choice.
    const auto rows = Grid->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TSelectVirtualTerminalCardFrm::keyPressEvent(QKeyEvent* e)
{
    // With no card to accept, Enter stops here and does not reach QDialog, which would look for a
    // default button to press. Other keys, Escape among them, go through.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !OkButton->isEnabled()) return;
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- settings frame

TVirtualTerminalSetup::TVirtualTerminalSetup(TVirtualTerminalSetupFrame* Device) : m_device(Device)
{
    setObjectName(QStringLiteral("TVirtualTerminalSetupFrame"));
    auto* top = new QVBoxLayout(this);
    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Описание драйвера:"), this));
    auto* desc = new QLabel(lovir::DisplayText(TVirtualTerminalSetupFrame::Info().Description), this);
    desc->setObjectName(QStringLiteral("DriverDescription_lbl"));
    desc->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    desc->setStyleSheet(QStringLiteral("color: maroon"));
    descRow->addWidget(desc, 1);
    top->addLayout(descRow);
    auto* group = new QGroupBox(QStringLiteral("Настройка отображения"), this);
    auto* gl = new QHBoxLayout(group);
    sgCards = new QTableWidget(0, 2, group);
    sgCards->setObjectName(QStringLiteral("sgCards"));
    SetupCardColumns(sgCards);
    sgCards->setItemDelegate(new TBalanceDelegate(sgCards));
    gl->addWidget(sgCards, 1);
    auto* buttons = new QVBoxLayout;
    auto* sbAdd = new QToolButton(group);
    sbAdd->setObjectName(QStringLiteral("sbAdd"));
    sbAdd->setText(QStringLiteral("Добавить"));
    sbAdd->setToolTip(QStringLiteral("Добавить строку"));
    sbAdd->setAutoRaise(true);
    auto* del = new QToolButton(group);
    del->setObjectName(QStringLiteral("sbDelete"));
    del->setText(QStringLiteral("Удалить"));
    del->setToolTip(QStringLiteral("Удалить строку"));
    del->setAutoRaise(true);
    sbDelete = del;
    buttons->addWidget(sbAdd);
    buttons->addWidget(del);
    buttons->addStretch();
    gl->addLayout(buttons);
    top->addWidget(group, 1);
    connect(sbAdd, &QToolButton::clicked, this, [this] { AddCard(); });
    connect(del, &QToolButton::clicked, this, [this] { DeleteCard(); });
    // cellChanged is also emitted when code fills the table, which is why Refresh has to suppress
    // it.
    connect(sgCards, &QTableWidget::cellChanged, this, [this] { Store(); });
    sgCards->installEventFilter(this);
    Refresh();
}

void TVirtualTerminalSetup::Refresh()
{
    // Filling cells must not reach Store. After the first name was set, Store would write the row
    // back with a missing or outdated balance, replacing the very list that is being read through
    // the reference below. The flag stops Store itself and the blocker stops the signal.
    m_loading = true;
    const QSignalBlocker block(sgCards);
    const auto& cards = m_device->Cards();
    sgCards->setRowCount(int(cards.size()));
    for (int r = 0; r < cards.size(); ++r) {
        sgCards->setItem(r, 0, new QTableWidgetItem(cards.at(r).Name));
        sgCards->setItem(r, 1, new QTableWidgetItem(cards.at(r).Amount));
    }
    sbDelete->setEnabled(cards.size() > 1);
    m_loading = false;
}

void TVirtualTerminalSetup::Store()
{
    if (m_loading) return;
    QList<TTerminalCard> cards;
    for (int r = 0; r < sgCards->rowCount(); ++r) {
        // item() is null for a cell that was never filled; such a cell is stored as empty text.
        const QTableWidgetItem* n = sgCards->item(r, 0);
        const QTableWidgetItem* a = sgCards->item(r, 1);
        cards << TTerminalCard{n ? n->text() : QString(), a ? a->text() : QString()};
    }
    // The text goes in as typed, valid or not; checking and formatting wait until TableExit. The
    // whole list is replaced, so row order becomes card order.
    m_device->Cards() = cards;
    sbDelete->setEnabled(cards.size() > 1);
}

void TVirtualTerminalSetup::AddCard()
{
    try {
        // The balance starts empty, which ReadBalance refuses, so it has to be filled in before
        // the table is left.
        m_device->Cards().append(TTerminalCard{QStringLiteral("Новая карта"), QString()});
        Refresh();
        // The new row exists only after Refresh, so it can be selected only now.
        sgCards->setCurrentCell(sgCards->rowCount() - 1, 0);
    } catch (...) {
        TerminalFault("sbAddClick", "D6D90201");
    }
}

void TVirtualTerminalSetup::DeleteCard()
{
    try {
        auto& cards = m_device->Cards();
        // Table rows and cards share their numbering, so the current row serves as the card index;
        // it is -1 when no cell is current.
        const int row = sgCards->currentRow();
        // One card always remains.
        if (cards.size() < 2 || row < 0 || row >= cards.size()) return;
        cards.removeAt(row);
        Refresh();
    } catch (...) {
        TerminalFault("sbDeleteClick", "D6D90202");
    }
}

void TVirtualTerminalSetup::TableExit()
{
    try {
        // Runs first so that the loop below works on the text now in the table.
        Store();
        const auto& fs = lovir::FormatSettings::current();
        const int decimals = qBound(0, fs.currencyDecimals, 4);
        std::int64_t unit = 1;
        // unit is the raw weight of the last decimal kept, a raw value counting ten-thousandths.
        // With 2 decimals the loop runs twice and gives 100, so raw 123456 (12.3456) becomes
        // 123400 (12.34). With 4 decimals unit stays 1 and nothing is cut.
        for (int i = decimals; i < 4; ++i) unit *= 10;
        for (TTerminalCard& card : m_device->Cards()) {
            // Unreadable text ends the loop here: cards before it are already formatted, while it
            // and those after keep their text. The handler then redraws the table from that state
            // before reporting.
            const Currency v = ReadBalance(card.Amount);
            // Cut, not rounded.
            card.Amount = fs.formatFloat(Currency::fromRaw(v.raw() / unit * unit), decimals);
        }
        Refresh();
    } catch (...) {
        Refresh();
        TerminalFault("sgCardsExit", "D6D90203");
    }
}

bool TVirtualTerminalSetup::eventFilter(QObject* watched, QEvent* event)
{
    // Opening a cell editor also takes the focus from the table, but the editor lies inside it, so
    // that does not count as leaving. Having no focus widget at all does count.
    if (watched == sgCards && event->type() == QEvent::FocusOut) {
        QWidget* now = QApplication::focusWidget();
        if (!now || !sgCards->isAncestorOf(now)) TableExit();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- device

TVirtualTerminalSetupFrame::TVirtualTerminalSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TEmulatorDevice(std::move(Manager))
{
    // A new device starts with one blank card, the same state SetOptions restores for a null text.
    m_cards << TTerminalCard{};
}

TVirtualTerminalSetupFrame::~TVirtualTerminalSetupFrame()
{
    m_connected = false;
}

TDeviceInfo TVirtualTerminalSetupFrame::Info()
{
    return MakeDriverInfo(QStringLiteral("Эмулятор терминала"), dtPaymentTerminal, QString::fromLatin1(DriversGUID[4]));
}

int TVirtualTerminalSetupFrame::Disconnect()
{
    try {
        return TEmulatorDevice::Disconnect();
    } catch (...) {
        TerminalFault("Disconnect", "D6D90001");
    }
    return -2;
}

int TVirtualTerminalSetupFrame::DeviceInit()
{
    // Repeated initialisation is harmless to the connection: Connect is called only while there is
    // none, and the result is 0 either way.
    if (!m_connected) Connect();
    return 0;
}

QString TVirtualTerminalSetupFrame::Options()
{
    try {
        const QChar sep = lovir::FormatSettings::current().decimalSeparator;
        // RowCount is one more than the number of cards: two cards give RowCount=3 with the keys
        // Name1 and Name2. SetOptions stops one short of it to match.
        QString text = QStringLiteral("RowCount=%1\r\n").arg(m_cards.size() + 1);
        for (int i = 0; i < m_cards.size(); ++i) {
            text += QStringLiteral("Name%1=%2\r\n").arg(i + 1).arg(m_cards.at(i).Name);
            // The regional separator is written as a point so that the text can be read under
            // another setting: 12,50 is saved as 12.50. The replacement works on a copy, and the
            // card keeps its text.
            text += QStringLiteral("Amount%1=%2\r\n").arg(i + 1).arg(QString(m_cards.at(i).Amount).replace(sep, QLatin1Char('.')));
        }
        // Nothing is written until an operation has been numbered. An entry holds number, kind,
        // sum and quantity, so debit number 7 begins with 7:0: and a credit has 1 in the second
        // place. SetOptions splits on the same commas and colons.
        if (m_lastNumber > 0) {
            QStringList journal;
            for (const TJournalEntry& e : m_journal)
                journal << QStringLiteral("%1:%2:%3:%4").arg(e.number).arg(e.kind).arg(e.sum.toPlainString(2), e.quantity.toPlainString(3));
            text += QStringLiteral("LastOperation=%1\r\nJournal=%2\r\n").arg(m_lastNumber).arg(journal.join(QLatin1Char(',')));
        }
        m_options = text;
        return text;
    } catch (...) {
        TerminalFault("Options", "D6D90002");
    }
    return QString();
}

int TVirtualTerminalSetupFrame::SetOptions(const QString& Options)
{
    try {
        // Null asks for a reset to one blank card and an empty journal. An empty text is not null:
        // it goes to the other branch and fails for want of RowCount.
        if (Options.isNull()) {
            m_cards = {TTerminalCard{}};
            m_journal.clear();
            m_lastNumber = 0;
        } else {
            // Read whole before the table changes.
            QMap<QString, QString> values;
            for (const QString& line : SplitOptionLines(Options)) {
                const int eq = line.indexOf(QLatin1Char('='));
                // The first of two equal keys wins, and a line without a key is skipped. Only the
                // first equals sign divides the line, so Name1=A=B gives the name A=B.
                if (eq > 0 && !values.contains(line.left(eq))) values.insert(line.left(eq), line.mid(eq + 1));
            }
            bool ok = false;
            const int rows = values.value(QStringLiteral("RowCount")).trimmed().toInt(&ok);
            if (!ok) throw std::runtime_error("нет числа RowCount");
            // RowCount=1 is valid and yields no cards at all.
            if (rows < 1 || rows > MaxRows) throw std::runtime_error(QStringLiteral("RowCount %1 вне 1..%2").arg(rows).arg(MaxRows).toStdString());
            const QChar sep = lovir::FormatSettings::current().decimalSeparator;
            QList<TTerminalCard> cards;
            for (int i = 1; i < rows; ++i) {
                QString amount = values.value(OptionKey(QLatin1String("Amount"), i)).trimmed();
                if (!amount.isEmpty()) {
                    // Called only for its exception: one wrong balance leaves the loop before
                    // m_cards is assigned, so the old cards and journal stay. An empty balance is
                    // let through, since a new card has one.
                    ReadBalance(amount);
                    // Both point and comma become the current regional separator, the reverse of
                    // what Options does.
                    amount.replace(QLatin1Char('.'), sep).replace(QLatin1Char(','), sep);
                }
                cards << TTerminalCard{values.value(OptionKey(QLatin1String("Name"), i)), amount};
            }
            m_cards = cards;
            m_options = Options;
            // A damaged journal entry only answers "not kept".
            m_lastNumber = qMax(0, values.value(QStringLiteral("LastOperation")).toInt());
            m_journal.clear();
            for (const QString& e : values.value(QStringLiteral("Journal")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // A short entry is no danger to the reads below: value() gives empty text for a
                // missing field, and the size test then drops the entry. Numbers must lie between
                // 1 and the last one, so with LastOperation=5 an entry numbered 6 is dropped too.
                const QStringList f = e.split(QLatin1Char(':'));
                bool n = false, k = false, a = false, q = false;
                const int number = f.value(0).toInt(&n), kind = f.value(1).toInt(&k);
                const Currency sum = Currency::fromString(f.value(2), &a), quantity = Currency::fromString(f.value(3), &q);
                if (f.size() == 4 && n && k && a && q && number > 0 && number <= m_lastNumber)
                    m_journal << TJournalEntry{number, kind, sum, quantity};
            }
        }
        // The settings table and the panel hold copies of the card texts, so each has to be
        // refilled after the list changes.
        if (m_setup) m_setup.get()->Refresh();
        CopyToPanel();
        return 0;
    } catch (...) {
        TerminalFault("SetOptions", "D6D90003");
    }
    return -1;
}

QWidget* TVirtualTerminalSetupFrame::Setup()
{
    try {
        if (!m_setup) m_setup.set(new TVirtualTerminalSetup(this));
        m_setup.get()->Refresh();
        return m_setup.get();
    } catch (...) {
        TerminalFault("Setup", "D6D90004");
    }
    return nullptr;
}

// Returns the card's index, or -1 when the dialog was cancelled or had no selection; Balance is
// written only when a card was chosen. An unreadable balance is reported and passed on as zero, so
// a debit of any positive sum is then refused for lack of funds.
int TVirtualTerminalSetupFrame::SelectCard(Currency& Balance)
{
    if (!m_dialog) m_dialog.set(new TSelectVirtualTerminalCardFrm());
    TSelectVirtualTerminalCardFrm* d = m_dialog.get();
    // The dialog object is reused, so it is filled again on each call to show the present names
    // and balances.
    d->Fill(m_cards);
    if (lovir::RunModal(d) != QDialog::Accepted) return -1;
    const int card = d->Chosen();
    // The modal dialog runs an event loop in which the list may change, so the row is checked
    // against its size now.
    if (card < 0 || card >= m_cards.size()) return -1;
    try {
        Balance = ReadBalance(m_cards.at(card).Amount);
    } catch (...) {
        TerminalFault("SelectCard", "D6D90005");
        Balance = Currency();
    }
    return card;
}

// The common path of Debit, Credit and CanDebit. It returns 0 when done and -1 when refused,
// cancelled or failed; Method only names the place in a fault report. CanDebit leaves after the
// funds check, so it reserves nothing, and a following Debit asks for the card again.
int TVirtualTerminalSetupFrame::Operation(Op Kind, Currency Quantity, Currency Amount, const char* Method)
{
    try {
        if (Amount < Currency()) {
            lovir::ShowMessage(QStringLiteral("Сумма операции не может быть отрицательной."), QString(),
                               lovir::MsgIcon::Error, lovir::Ok);
            return -1;
        }
        Currency balance;
        int card = -1;
        {
            // the card list on screen, then the card chosen with nothing charged yet
            const TDeviceCall choice("Terminal.ChooseCard");
            // choice ends with this inner block, so it spans the dialog but not the messages or
            // the charge that follow.
            card = SelectCard(balance);
        }
        if (card < 0) {
            lovir::ShowMessage(QStringLiteral("Операция отменена пользователем"), QString(), lovir::MsgIcon::Error, lovir::Ok);
            return -1;
        }
        // A credit needs no funds. The comparison is strict, so a sum equal to the balance passes:
        // 100 from 100 leaves 0.
        if (Kind != Op::Credit && Amount > balance) {
            lovir::ShowMessage(QStringLiteral("Недостаточно средств для выполнения операции."), QString(),
                               lovir::MsgIcon::Error, lovir::Ok);
            return -1;
        }
        if (Kind == Op::CanDebit) return 0;
        // The balance is read from the card again because SelectCard may have replaced unreadable
        // text with zero. Here such text raises, and the operation ends with -1 before the card or
        // the journal changes.
        const Currency now = ReadBalance(m_cards.at(card).Amount);
        // With a balance of 500 and a sum of 120, a debit leaves 380 and a credit 620.
        m_cards[card].Amount = MoneyText(Kind == Op::Debit ? now - Amount : now + Amount);
        // The counter grows with each entry and is kept apart from the list, so dropping the
        // oldest entries never causes a number to be given out twice.
        m_journal << TJournalEntry{++m_lastNumber, Kind == Op::Debit ? 0 : 1, Amount, Quantity};
        while (m_journal.size() > KeptOperations) m_journal.removeFirst();
        if (m_setup) m_setup.get()->Refresh();
        CopyToPanel();
        // Saving comes last, when the new balance and its journal entry are both in place, so
        // neither can be saved without the other.
        Persist();
        return 0;
    } catch (...) {
        TerminalFault(Method, "D6D90006");
    }
    return -1;
}

bool TVirtualTerminalSetupFrame::Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity)
{
    // Only the entries still kept are searched; Operation drops the oldest once there are more
    // than KeptOperations.
    return IDeviceJournal::Find(m_journal, Number, Kind, Sum, Quantity);
}

int TVirtualTerminalSetupFrame::Debit(const QString&, Currency Quantity, Currency Amount)
{
    // The text argument is ignored, since the card comes from the dialog. call lives until the
    // return and so spans the whole operation, the user's choice included.
    const TDeviceCall call("Terminal.Debit");
    return Operation(Op::Debit, Quantity, Amount, "Debit");
}

int TVirtualTerminalSetupFrame::Credit(const QString&, Currency Quantity, Currency Amount)
{
    const TDeviceCall call("Terminal.Credit");
    return Operation(Op::Credit, Quantity, Amount, "Credit");
}

int TVirtualTerminalSetupFrame::CanDebit(const QString&, Currency Quantity, Currency Amount)
{
    // the card chosen and checked: a debit after the delivery is to follow
    const TDeviceCall call("Terminal.CanDebit");
    return Operation(Op::CanDebit, Quantity, Amount, "CanDebit");
}

void TVirtualTerminalSetupFrame::Persist()
{
    // A balance changed by a payment is on disk at once, as the registrar's receipts are.
    auto manager = std::dynamic_pointer_cast<TDriverManager>(m_manager.lock());
    // The manager is held weakly and may be gone, be of another type or not know this instance. In
    // those cases nothing is saved and the new balance stays in memory only.
    if (manager && manager->FindInstance(m_instanceID)) manager->SaveInstanceSilently(QStringLiteral("Instance.xml"));
}

void TVirtualTerminalSetupFrame::CopyToPanel()
{
    QTableWidget* t = m_panel.get();
    // There is no panel before the first successful SetParent, yet SetOptions and Operation call
    // this regardless.
    if (!t) return;
    t->setRowCount(int(m_cards.size()));
    for (int r = 0; r < m_cards.size(); ++r) {
        // The table takes ownership of the item and deletes the one it replaces, so refilling does
        // not pile up items.
        t->setItem(r, 0, new QTableWidgetItem(m_cards.at(r).Name));
        t->setItem(r, 1, new QTableWidgetItem(m_cards.at(r).Amount));
    }
}

void TVirtualTerminalSetupFrame::SetParent(QWidget* Parent)
{
    try {
        // One panel is made and then reused for every later parent. It is read-only, so unlike the
        // settings table it never writes to the cards.
        if (!m_panel) {
            auto* t = new QTableWidget();
            t->setObjectName(QStringLiteral("VirtualTeminalControlFrame"));
            SetupCardColumns(t);
            t->setEditTriggers(QAbstractItemView::NoEditTriggers);
            m_panel.set(t);
        }
        CopyToPanel();
        PlaceFilling(m_panel.get(), nullptr);
        // With a null Parent the panel is left without a new place but is kept for the next call.
        if (Parent) PlaceFilling(m_panel.get(), Parent);
    } catch (...) {
        TerminalFault("SetParent", "D6D90007");
    }
}

namespace VirtualTeminalUnit {

// Device receives null if construction throws, so the caller has to test it. A null Manager is
// allowed and gives the device an empty one.
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    try {
        *Device = std::make_shared<TVirtualTerminalSetupFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualTeminalUnit.PluginInterface", "D6D90008");
    }
}

void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualTerminalSetupFrame::Info();
}

} // namespace VirtualTeminalUnit
