/*
 * Keeps fuel orders in the database and a note of each unfinished one, so that the next start can
 * settle an order cut short. An order is started with its device marks, its note changes as
 * payment and delivery go on, and booking ends the marks before the note is forgotten. Notes go to
 * the marks row first and to an ini file second, and a remembered copy of that file saves needless
 * reads and writes. TOrderStep brackets a payment's action with device marks, and TPumpDataModule
 * runs its writes in one transaction per booking.
 */
#include "PumpStore.h"
#include "OrderNote.h"

#include "FuelOrder.h"
#include "OrderRecovery.h"

#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/OrderBagUnit.h"
#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/ConflictRetry.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"
#include "platform/sys/Paths.h"

#include <QFile>
#include <QHash>
#include <QMap>

#include <optional>

#include <sys/stat.h>

using lovir::Currency;

namespace {

// The shared read transaction belongs to CommonDM. Throwing here stops TPumpDataModule from being
// built on a null one.
Transaction* ReadTr()
{
    if (!CommonDM || !CommonDM->ReadTransaction) throw std::runtime_error("Нет соединения с базой данных");
    return CommonDM->ReadTransaction;
}

void JournalNoteFailed(int OrderNum)
{
    OrderNote::Journal(QStringLiteral("Не удалось отметить начатый заказ № %1").arg(OrderNum));
}

} // namespace

namespace OrderNote {

const QString UnfinishedFile = QStringLiteral("ini\\UnfinishedOrders.ini");
const QString UnfinishedSection = QStringLiteral("Orders");

// A note: "number;dispenser;amount", then its state: "paid"; "printed;volume;price[;debited]"
// (the payment sold the order before delivery, the part debited from a card), "sold;..." and
// "soldafter;..." (a start after a crash found the sale on the tape, made after the delivery),
// "due;..." (nothing sold, the payment sells after the delivery); then, once it is booked at
// what was poured, "return;..." (its return receipt is being printed), "resale;..." (after a
// whole receipt went back, the litres poured are being sold again) and "credit;..." (the card is
// being credited back); "booked[;...]": the order and its payment are booked, the payment's step
// after the booking (its quittance) is under way.
const QString PaidState = QStringLiteral("paid");
const QString PrintedState = QStringLiteral("printed");
const QString FoundState = QStringLiteral("sold");
const QString AfterState = QStringLiteral("soldafter");
const QString DueState = QStringLiteral("due");
const QString ReturnState = QStringLiteral("return");
const QString CreditState = QStringLiteral("credit");
const QString ResaleState = QStringLiteral("resale");
const QString BookedState = QStringLiteral("booked");

namespace {
// The file as this desk last wrote it: its notes, and the file's identity then. While the file on
// disk is still that one (every writer replaces it by a new file), its notes are known without
// reading it, and with it those of the orders' marks, written before it.
struct TNoteFileMark {
    // The program folder is kept beside the path, so a mark made under another folder isn't used.
    QString Dir, Path;
    // Keyed by the order's id as text, as in the ini section.
    QHash<QString, QString> Notes;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    timespec Modified{}, Changed{};
};

// One mark for the whole process. Empty means the file's content isn't known, not that the file is
// empty.
std::optional<TNoteFileMark>& NoteFileMark()
{
    static std::optional<TNoteFileMark> mark;
    return mark;
}

void MarkNoteFile(const lovir::IniFile& Ini)
{
    // Cleared first, so that each early return below leaves no mark and the next reader goes to
    // the file.
    NoteFileMark().reset();
    struct stat st {};
    const QStringList sections = Ini.sections();
    // Only a file made of the one known section can be described fully by its notes; any other
    // stays unmarked.
    if (sections.size() != 1 || sections.first() != UnfinishedSection) return;
    if (::stat(QFile::encodeName(Ini.fileName()).constData(), &st) != 0) return;
    QHash<QString, QString> notes;
    for (const QString& key : Ini.keys(UnfinishedSection)) notes.insert(key, Ini.readString(UnfinishedSection, key));
    NoteFileMark() = TNoteFileMark{lovir::ProgramDir(), Ini.fileName(), notes, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The notes of the file when it is still the one this desk wrote last, where it wrote it.
std::optional<QHash<QString, QString>> MarkedNotes()
{
    const std::optional<TNoteFileMark>& m = NoteFileMark();
    struct stat st {};
    // lstat looks at the name itself, so a link put in place of the file fails the regular-file
    // test below.
    if (!m || m->Dir != lovir::ProgramDir() || ::lstat(QFile::encodeName(m->Path).constData(), &st) != 0) return std::nullopt;
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    // Device and inode show a replaced file. Size and both times show one changed in place, and
    // the change time moves even when the modification time was set back.
    if (!S_ISREG(st.st_mode) || st.st_dev != m->Device || st.st_ino != m->Inode || st.st_size != m->Size ||
        !same(st.st_mtim, m->Modified) || !same(st.st_ctim, m->Changed))
        return std::nullopt;
    return m->Notes;
}
} // namespace

// Writes the file alone. A failure is put in the journal and answered with false, so it doesn't
// interrupt the order.
bool WriteNoteFile(int OrderID, const QString& Value, int OrderNum)
{
    try {
        // The old mark goes before the write, so a write that fails midway can't leave notes
        // remembered that the file no longer holds.
        NoteFileMark().reset();
        lovir::IniFile ini(UnfinishedFile);
        ini.writeString(UnfinishedSection, QString::number(OrderID), Value);
        MarkNoteFile(ini);
        return true;
    } catch (...) {
        JournalNoteFailed(OrderNum);
    }
    return false;
}

// The note goes to the order's marks first: the database is what the next start reads, the
// file only for an order with no marks (one begun at the dispenser).
bool WriteNote(int OrderID, const QString& Value, int OrderNum)
{
    // the same note again: nothing to change on disk
    const QString key = QString::number(OrderID);
    // Skipping is right for the database too: WriteNote updates the marks row before the file, so
    // a note found here has already been there.
    if (const auto notes = MarkedNotes(); notes && notes->contains(key) && notes->value(key) == Value) return true;
    try {
        // An update that throws may still have reached the database. With the mark cleared, the
        // next write of any note isn't skipped.
        NoteFileMark().reset();
        // An order without open marks matches no row, which is no error; its note then lives in
        // the file only.
        if (CommonDM && CommonDM->Database)
            Query::executeOnce(CommonDM->Database,
                               QStringLiteral(R"(UPDATE "flOrderMarks" SET "Note" = :v WHERE "OrderID" = :id AND "Done" = 0)"),
                               {{QStringLiteral("v"), Value}, {QStringLiteral("id"), OrderID}});
    } catch (...) {
        // Stops before the file, so the file doesn't get ahead of the database.
        JournalNoteFailed(OrderNum);
        return false;
    }
    return WriteNoteFile(OrderID, Value, OrderNum);
}

// For text people read, in the desk's number format. The notes themselves use toPlainString, as
// PrintedOf has to parse them again.
QString Money2(Currency C) { return lovir::FormatSettings::current().formatNumber(C, 2); }

QString HeadOf(int OrderNum, int PumpNum)
{
    return QStringLiteral("Заказ № %1 (колонка %2)").arg(OrderNum).arg(PumpNum);
}

void Journal(const QString& Text)
{
    // The same texts are written for message boxes with carriage returns; the journal gets them on
    // one line.
    if (EventLog) EventLog->ToLog(41, QString(Text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
}

} // namespace OrderNote

using namespace OrderNote;

// Empty unless someone sets it through the returned reference, and AtPoint then does nothing.
std::function<void(TOrderPoint)>& OrderPointHook()
{
    static std::function<void(TOrderPoint)> hook;
    return hook;
}

void AtPoint(TOrderPoint Point)
{
    if (OrderPointHook()) OrderPointHook()(Point);
}

void RecordOrderFacts(int OrderID, const QString& Bag)
{
    try {
        // The zero volume test keeps a late call from overwriting the data of an order already
        // booked at what was poured.
        if (CommonDM && CommonDM->Database)
            Query::executeOnce(CommonDM->Database,
                               QStringLiteral(R"(UPDATE "flOrders" SET "ExtData" = :b WHERE "OrderID" = :id AND "Volume" = 0)"),
                               {{QStringLiteral("b"), Bag}, {QStringLiteral("id"), OrderID}});
    } catch (...) {
        Journal(QStringLiteral("Не удалось записать шаги оплаты заказа (код %1)").arg(OrderID));
    }
}

void RecordOrderFact(int OrderID, const QString& Key, const QString& Value)
{
    // Reads the bag, changes one key and writes the whole bag back, so the other facts in it are
    // kept. Failures go to the journal and not to the payment that reported the fact.
    try {
        if (!CommonDM || !CommonDM->Database) return;
        const QVariantMap id{{QStringLiteral("id"), OrderID}};
        // COALESCE turns a missing bag into an empty string, so a null result can only mean that
        // no unbooked row was found.
        const QVariant row = Query::scalarOnce(CommonDM->Database,
                                               QStringLiteral(R"(SELECT COALESCE("ExtData", '') FROM "flOrders" WHERE "OrderID" = :id AND "Volume" = 0)"), id);
        if (!row.isValid() || row.isNull()) return;   // delivered and booked: the booking holds what was done
        QString bag = row.toString();
        // PutXMLParam needs a document to work in, so an empty bag is replaced by the blank one.
        if (bag.trimmed().isEmpty()) bag = EmptyOrderData;
        PutXMLParam(bag, RegistrationSectionGUID, Key, Value);
        RecordOrderFacts(OrderID, bag);
    } catch (...) {
        Journal(QStringLiteral("Не удалось записать шаг оплаты заказа (код %1)").arg(OrderID));
    }
}

void RecordChangeHandedOut(int OrderID, Currency Total)
{
    RecordOrderFact(OrderID, ChangeGivenKey, BagCurrency(Total));
}

bool NoteUnfinished(int OrderID, int OrderNum, int PumpNum, Currency Amount, bool Paid)
{
    // Order 15 at dispenser 2 for 500 is noted as "15;2;500.00", and with ";paid" at the end once
    // paid.
    return WriteNote(OrderID,
              QStringLiteral("%1;%2;%3%4").arg(OrderNum).arg(PumpNum).arg(Amount.toPlainString(2))
                  .arg(Paid ? QLatin1Char(';') + PaidState : QString()),
              OrderNum);
}

void NoteBooked(int OrderID, int OrderNum, int PumpNum, Currency Amount)
{
    // The state sits in the fourth field, where PrintedOf and SoldState expect it; "booked" isn't
    // a sold state, so PrintedOrdersOn passes such a note by.
    WriteNote(OrderID, QStringLiteral("%1;%2;%3;%4").arg(OrderNum).arg(PumpNum).arg(Amount.toPlainString(2), BookedState), OrderNum);
}

namespace OrderNote {
// The states of a note the dispenser's counter settles.
bool SoldState(const QString& State)
{
    // The other states, such as "paid" or "booked", don't wait for the counter and answer false.
    return State == PrintedState || State == FoundState || State == AfterState || State == DueState;
}

QString StateOf(TPrintedOrder::TSale Sale)
{
    // The reverse of the mapping in PrintedOf. A sale kind added to one must be added to the
    // other, or it comes back as "printed".
    switch (Sale) {
    case TPrintedOrder::Found: return FoundState;
    case TPrintedOrder::After: return AfterState;
    case TPrintedOrder::Due: return DueState;
    default: return PrintedState;
    }
}

// The note of an order sold before delivery, in the given state.
void WriteSoldNote(const TPrintedOrder& P, const QString& State)
{
    // Fields are number, dispenser, amount, state, volume, price and, only above zero, the debited
    // part: "15;2;500.00;printed;10.00;50.00;200.00". PrintedOf and SoundPrinted read them by
    // these positions.
    WriteNote(P.OrderID,
              QStringLiteral("%1;%2;%3;%4;%5;%6")
                      .arg(P.OrderNum).arg(P.PumpNum)
                      .arg(P.Amount.toPlainString(2), State, P.Volume.toPlainString(2), P.Price.toPlainString(2)) +
                  (P.Debited > Currency() ? QLatin1Char(';') + P.Debited.toPlainString(2) : QString()),
              P.OrderNum);
}
} // namespace OrderNote

void NotePrinted(int OrderID, int OrderNum, int PumpNum, Currency Amount, Currency Volume, Currency Price, Currency Debited)
{
    // The braces fill TPrintedOrder by position, so the order of its fields matters here. Sale can
    // be left out because the state is given separately.
    WriteSoldNote({OrderID, OrderNum, PumpNum, Amount, Volume, Price, Debited}, PrintedState);
}

namespace {
// Used both by the module's prepared query and by ForgetUnfinished without a module. The test on
// Done makes a second call harmless, as it finds no row.
const QString EndMarksSql = QStringLiteral(R"(UPDATE "flOrderMarks" SET "Done" = 1 WHERE "OrderID" = :id AND "Done" = 0)");
}

void ForgetUnfinished(int OrderID, TPumpDataModule* DM, bool MarksEnded)
{
    // The marks first: a note left in the file by a kill between is settled from the order's state.
    try {
        // Three cases: marks already ended are left alone, a given module ends them in its own
        // transaction, and without one a single statement does it.
        if (!MarksEnded && DM)
            DM->EndMarks(OrderID);
        else if (!MarksEnded && CommonDM && CommonDM->Database)
            Query::executeOnce(CommonDM->Database, EndMarksSql, {{QStringLiteral("id"), OrderID}});
    } catch (...) {
    }
    // Nothing thrown here reaches the caller: the order is finished by now, and a note left behind
    // is dealt with at the next start.
    try {
        const QString key = QString::number(OrderID);
        // The file as this desk wrote it: known to hold no note of the order, or this one alone.
        if (const std::optional<QHash<QString, QString>> notes = MarkedNotes()) {
            // The remembered content shows there is nothing to remove, so the file isn't even
            // opened.
            if (!notes->contains(key)) return;
            // If the removal fails, control falls through to the full path below, which reads the
            // file again.
            if (notes->size() == 1 && QFile::remove(NoteFileMark()->Path)) return NoteFileMark().reset();
        }
        NoteFileMark().reset();
        lovir::IniFile ini(UnfinishedFile);
        // Leaves the file untouched when it has no such note, or when there is no file.
        if (!ini.valueExists(UnfinishedSection, key)) return;
        // The last note goes with its file, which spares the order a synced rewrite. A removal
        // the disk never got brings back a note whose order is booked, which the next start
        // settles as such.
        if (ini.sections().size() == 1 && ini.keys(UnfinishedSection).size() == 1 && QFile::remove(ini.fileName())) return;
        ini.deleteKey(UnfinishedSection, key);
        // Marks the rewritten file, so the next order can again be handled from memory.
        MarkNoteFile(ini);
    } catch (...) {
    }
}

namespace OrderNote {

// Call it only for a note that passed SoldState and SoundPrinted: a number that can't be read
// isn't reported here, and an unknown state is taken for Before.
TPrintedOrder PrintedOf(int OrderID, const QStringList& V)
{
    TPrintedOrder p;
    p.OrderID = OrderID;
    p.OrderNum = V.value(0).toInt();
    p.PumpNum = V.value(1).toInt();
    p.Amount = Currency::fromString(V.value(2));
    p.Volume = Currency::fromString(V.value(4));
    p.Price = Currency::fromString(V.value(5));
    // The seventh field exists only when a card was debited; without it the default of
    // TPrintedOrder stays.
    if (!V.value(6).isEmpty()) p.Debited = Currency::fromString(V.value(6));
    const QString state = V.value(3);
    p.Sale = state == FoundState ? TPrintedOrder::Found
           : state == AfterState ? TPrintedOrder::After
           : state == DueState   ? TPrintedOrder::Due
                                 : TPrintedOrder::Before;
    return p;
}

// Whether a note of an order sold before delivery reads as one: its sums and litres numbers in
// range, a sale's price and litres above nothing, the card's part within the sale (one after the
// delivery may still owe the card the rest). A damaged one is settled from the order's marks in
// the database instead, never at a price of nothing.
bool SoundPrinted(const QStringList& V)
{
    const Currency most = Currency::fromInt(1000000000);
    // A value counts only if it parses and lies between zero and the limit, both ends included.
    const auto read = [&](int at, Currency& c) {
        bool ok = false;
        c = Currency::fromString(V.value(at), &ok);
        return ok && c >= Currency() && c <= most;
    };
    Currency amount, volume, price, debited;
    if (!read(2, amount) || !read(4, volume) || !read(5, price)) return false;
    // With an amount of 500.00, a debited part of 600.00 makes the note damaged, unless its state
    // is "soldafter".
    if (!V.value(6).isEmpty() && (!read(6, debited) || (debited > amount && V.value(3) != AfterState))) return false;
    // A zero amount passes with zero price and litres. Any sale above zero needs both, so nothing
    // is later reckoned at a price of zero.
    return amount == Currency() || (price > Currency() && volume > Currency());
}

} // namespace OrderNote

// Takes the last journal number of each device that keeps one, as "A=120;B=57". Comparing two such
// strings shows what the devices did in between. No driver manager gives an empty string.
QString DeviceMarks()
{
    QStringList marks;
    if (DriverManager)
        for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
            const std::shared_ptr<IDevice> device = DriverManager->Instance(i);
            if (auto journal = std::dynamic_pointer_cast<IDeviceJournal>(device))
                marks << device->InstanceID() + QLatin1Char('=') + QString::number(journal->LastNumber());
        }
    return marks.join(QLatin1Char(';'));
}

// Opens a step: for its length, facts and change reported by a payment are written to this order,
// and the device marks before it are stored.
TOrderStep::TOrderStep(int OrderID)
{
    if (OrderID <= 0) return;
    // The hooks in force are kept so that the destructor can put them back; steps must therefore
    // end in the reverse order of their start.
    FOuterChange = ChangeHandedOutHook();
    // The id is captured by value, so the hook doesn't depend on this object's address.
    ChangeHandedOutHook() = [OrderID](Currency Total) { RecordChangeHandedOut(OrderID, Total); };
    FOuterFact = OrderFactHook();
    OrderFactHook() = [OrderID](const QString& Key, const QString& Value) { RecordOrderFact(OrderID, Key, Value); };
    if (!CommonDM || !CommonDM->Database) return;
    try {
        const QVariant prior = Query::scalarOnce(CommonDM->Database,
                                                 QStringLiteral(R"(SELECT COALESCE("Marks", '') FROM "flOrderMarks"
                                                                   WHERE "OrderID" = :id AND "Done" = 0)"),
                                                 {{QStringLiteral("id"), OrderID}});
        // Without open marks there is nothing to extend. The hooks stay in place, but FOrderID
        // isn't set, so the destructor writes no marks.
        if (!prior.isValid() || prior.isNull()) return;
        FPrior = prior.toString();
        FBefore = DeviceMarks();
        // Stored with a start and no end. If the program dies during the payment, the next start
        // finds the open step and the device numbers it began from.
        Query::executeOnce(CommonDM->Database,
                           QStringLiteral(R"(UPDATE "flOrderMarks" SET "Marks" = :m, "DateTime" = :t WHERE "OrderID" = :id)"),
                           {{QStringLiteral("m"), OrderRecovery::WithStep(FPrior, OrderRecovery::ReadDeviceMarks(FBefore), std::nullopt)},
                            {QStringLiteral("t"), lovir::Clock::now()},
                            {QStringLiteral("id"), OrderID}});
        // Set only after the update succeeded, so the destructor closes only a step that was
        // recorded.
        FOrderID = OrderID;
    } catch (...) {
        // unrecorded, the step is taken for the order's with all that follows its last mark
    }
}

TOrderStep::~TOrderStep()
{
    // For a step that took over the hooks, this puts the outer ones back, before any database work
    // that could fail.
    if (FOuterChange || ChangeHandedOutHook()) ChangeHandedOutHook() = std::move(FOuterChange);
    if (FOuterFact || OrderFactHook()) OrderFactHook() = std::move(FOuterFact);
    if (FOrderID <= 0) return;
    try {
        // Built again from FPrior and not from the stored text, so the finished step replaces the
        // open one instead of following it. Errors are swallowed because a throw leaving a
        // destructor would end the program.
        Query::executeOnce(CommonDM->Database, QStringLiteral(R"(UPDATE "flOrderMarks" SET "Marks" = :m WHERE "OrderID" = :id)"),
                           {{QStringLiteral("m"), OrderRecovery::WithStep(FPrior, OrderRecovery::ReadDeviceMarks(FBefore),
                                                                          OrderRecovery::ReadDeviceMarks(DeviceMarks()))},
                            {QStringLiteral("id"), FOrderID}});
    } catch (...) {
    }
}

TPumpDataModule::TMarks OrderMarks(const TOrderRec& O)
{
    // Starts from the order as composed; the priced values recorded in its bag take over below if
    // they are there.
    TPumpDataModule::TMarks m{DeviceMarks(), O.Volume, O.Amount, O.Price};
    try {
        const std::optional<Currency> amount = BagMoney(O.ExtData, RegistrationSectionGUID, PricedAmountKey);
        const std::optional<Currency> price = BagMoney(O.ExtData, RegistrationSectionGUID, PricedPriceKey);
        const std::optional<Currency> volume = BagMoney(O.ExtData, RegistrationSectionGUID, PricedVolumeKey);
        // All three or none: a priced amount beside a composed volume would give figures that
        // don't belong together.
        if (amount && price && volume) {
            m.Amount = *amount;
            m.Price = *price;
            m.Volume = *volume;
        }
    } catch (...) {
        // a damaged bag: the order as composed
    }
    return m;
}

// The notes tell what was sold but not from which hose, so the database picks those of this hose.
// The answer comes in order of OrderID.
std::vector<TPrintedOrder> PrintedOrdersOn(int HoseID)
{
    std::vector<TPrintedOrder> r;
    lovir::IniFile ini(UnfinishedFile);
    if (!ini.exists()) return r;
    QStringList ids;
    QMap<int, TPrintedOrder> noted;
    for (const QString& key : ini.keys(UnfinishedSection)) {
        const QStringList v = ini.readString(UnfinishedSection, key).split(QLatin1Char(';'));
        bool ok = false;
        const int id = key.toInt(&ok);
        // Foreign keys, other states and damaged notes are skipped without a word.
        if (!ok || !SoldState(v.value(3)) || !SoundPrinted(v)) continue;
        noted.insert(id, PrintedOf(id, v));
        // Rebuilt from the parsed number, so the list put into the SQL text holds nothing but
        // integers.
        ids << QString::number(id);
    }
    // An empty list would make IN () and the statement would not parse.
    if (ids.isEmpty()) return r;
    // the keys are numbers, read back as such above
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    // A volume of 0 means the order is not yet booked at what was poured, so a note left over from
    // a booked one is ignored.
    Query q(&tr, QStringLiteral(R"(SELECT "OrderID" FROM "flOrders" WHERE "HoseID" = :hose AND "Volume" = 0 AND "OrderID" IN (%1)
                                   ORDER BY "OrderID")")
                     .arg(ids.join(QLatin1Char(','))));
    q.setParam(QStringLiteral("hose"), HoseID);
    q.execute();
    while (q.next()) r.push_back(noted.value(q.value(0).toInt()));
    q.close();
    if (tr.inTransaction()) tr.commit();
    return r;
}

// ---------------------------------------------------------------- TPumpDataModule

TPumpDataModule::TPumpDataModule()
{
    // Reading queries use the shared read transaction. The writing ones below all share FWriteTr,
    // which is what lets an order, its marks and a dose be committed as one.
    FCreateSet = std::make_unique<Query>(ReadTr(), QStringLiteral(
        R"(SELECT "dcHoses"."PumpID", "dcPumps"."Num" as Num, "dcHoses"."HoseID", "NumInPump", "dcPumps"."Address"
           FROM "dcHoses" INNER JOIN "dcPumps" ON ("dcHoses"."PumpID" = "dcPumps"."PumpID")
           WHERE (("dcHoses"."PumpID" = :PumpID) and ("dcHoses"."Deleted" = 0)) ORDER BY "NumInPump")"));
    FPaymentNameSet = std::make_unique<Query>(ReadTr(), QStringLiteral(
        R"(SELECT "Name" FROM "dcPaymentModes" where "PaymentModeID" = 0)"));
    // Must exist before the queries below, which are given its raw pointer.
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    // The id comes from a generator and is returned with OrderNum by the insert itself, so no
    // second query is needed to learn them.
    FInsertOrder = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "Density", "Mass", "Temperature", "DateTime",
                                   "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark", "ExtData", "UID")
           VALUES (GEN_ID("flGenOrderID", 1), :Volume, :Amount, :Density, :Mass, :Temperature, :DateTime,
                   :TankID, :FuelID, :HoseID, :PaymentModeID, :Remark, :ExtData, :UID)
           RETURNING "OrderID", "OrderNum")"));
    // A null ExtData keeps the stored bag, so facts recorded during payment aren't wiped by a
    // booking that brings no data.
    FUpdateOrder = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(UPDATE "flOrders" SET "Volume" = :Volume, "Amount" = :Amount, "Density" = :Density, "Mass" = :Mass,
                  "Temperature" = :Temperature, "DateTime" = :DateTime, "TankID" = :TankID, "FuelID" = :FuelID,
                  "HoseID" = :HoseID, "PaymentModeID" = :PaymentModeID, "Remark" = :Remark,
                  "ExtData" = COALESCE(:ExtData, "ExtData"), "UID" = :UID
           WHERE "OrderID" = :OrderID)"));
    // The volume test means an order already booked can't be deleted, even if its id is passed.
    FDeleteUnpoured = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(DELETE FROM "flOrders" WHERE "OrderID" = :OrderID AND "Volume" = 0)"));
    FInsertMarks = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(INSERT INTO "flOrderMarks" ("OrderID", "Marks", "Volume", "Amount", "Price", "DateTime", "Workplace")
           VALUES (:OrderID, :Marks, :Volume, :Amount, :Price, :DateTime, :Workplace))"));
    FDosePassSet = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(INSERT INTO "flDosePass" ("TankID", "BeginInstant", "FinishInstant", "Dose")
           VALUES (:TankID, :BeginInstant, :FinishInstant, :Dose))"));
    FEndMarks = std::make_unique<Query>(FWriteTr.get(), EndMarksSql);
}

TPumpDataModule::~TPumpDataModule() = default;

std::vector<TPumpDataModule::THoseRef> TPumpDataModule::ReadHoses(int PumpID, int& Num, int& Address)
{
    std::vector<THoseRef> r;
    Query& q = *FCreateSet;
    q.setParam(QStringLiteral("PumpID"), PumpID);
    q.execute();
    while (q.next()) {
        // The dispenser's number and address are the same on each row, so the first is enough.
        // With no hoses, Num and Address keep the caller's values.
        if (r.empty()) {
            Num = q.value("Num").toInt();
            Address = q.value("Address").toInt();
        }
        r.push_back({q.value("HoseID").toInt(), q.value("NumInPump").toInt()});
    }
    q.close();
    return r;
}

// Serves both the insert and the update, so their parameter names must stay alike. OrderID exists
// only in the update and is set there.
void TPumpDataModule::BindOrder(Query& q, const TFillingData& D, const QDateTime& Instant, int PaymentModeID)
{
    q.setParam(QStringLiteral("Volume"), QVariant::fromValue(D.Volume));
    q.setParam(QStringLiteral("Amount"), QVariant::fromValue(D.Amount));
    q.setParam(QStringLiteral("Density"), D.Density);
    q.setParam(QStringLiteral("Mass"), QVariant::fromValue(FuelOrder::MassOf(D.Density, D.Volume)));
    // A temperature below -99 means there is no reading and is stored as NULL: -100 becomes NULL,
    // -99 is kept.
    q.setParam(QStringLiteral("Temperature"), D.Temperature < -99 ? QVariant() : QVariant(D.Temperature));
    q.setParam(QStringLiteral("DateTime"), Instant);
    q.setParam(QStringLiteral("TankID"), D.TankID);
    q.setParam(QStringLiteral("FuelID"), D.FuelID);
    q.setParam(QStringLiteral("HoseID"), D.HoseID);
    q.setParam(QStringLiteral("PaymentModeID"), PaymentModeID);
    // Only the first 10 characters of a remark are stored.
    q.setParam(QStringLiteral("Remark"), D.Remark.isEmpty() ? QVariant() : QVariant(D.Remark.left(10)));
    // An empty bag becomes NULL, which the insert stores as it is and the update takes as leave
    // what is there.
    q.setParam(QStringLiteral("ExtData"), D.ExtData2.isEmpty() ? QVariant() : QVariant(D.ExtData2));
    q.setParam(QStringLiteral("UID"), D.UID.isEmpty() ? QVariant() : QVariant(D.UID));
}

// With Commit false the row stays in the open write transaction, and committing or rolling back is
// the caller's duty.
void TPumpDataModule::CreateOrder(const TFillingData& D, QDateTime Instant, int& OrderID, int& OrderNum, bool Commit)
{
    try {
        // The payment object's own mode comes first; the number in D counts only without a
        // payment.
        BindOrder(*FInsertOrder, D, Instant, D.Payment ? D.Payment->PaymentModeID() : D.PaymentModeID);
        FInsertOrder->execute();
        FInsertOrder->next();
        OrderID = FInsertOrder->value("OrderID").toInt();
        OrderNum = FInsertOrder->value("OrderNum").toInt();
        FInsertOrder->close();
        if (Commit) FWriteTr->commit();
    } catch (...) {
        if (Commit && FWriteTr->inTransaction()) FWriteTr->rollback();
        throw;
    }
}

void TPumpDataModule::UpdateOrder(int OrderID, const TFillingData& D, QDateTime Instant, int PaymentModeID)
{
    BindOrder(*FUpdateOrder, D, Instant, PaymentModeID);
    FUpdateOrder->setParam(QStringLiteral("OrderID"), OrderID);
    FUpdateOrder->execute();
    // A vanished order matches no row. Throwing makes the surrounding Commit roll back, so no
    // counter step or dose is kept without its order.
    if (FUpdateOrder->rowsAffected() != 1) throw std::runtime_error("Нет записи о заказе.");
}

void TPumpDataModule::StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum, const std::optional<TMarks>& Marks)
{
    // A single insert without marks is committed by CreateOrder itself.
    if (!Marks) return RetryOnConflict([&] { CreateOrder(D, Start, OrderID, OrderNum); });
    RetryOnConflict([&] {
        // Order and marks go in one commit, so a crash can't leave an order started with marks
        // whose row is missing. A retry runs both inserts again and gives new numbers.
        Commit([&] {
            CreateOrder(D, Start, OrderID, OrderNum, false);
            FInsertMarks->setParam(QStringLiteral("OrderID"), OrderID);
            FInsertMarks->setParam(QStringLiteral("Marks"), Marks->Devices);
            FInsertMarks->setParam(QStringLiteral("Volume"), QVariant::fromValue(Marks->Volume));
            FInsertMarks->setParam(QStringLiteral("Amount"), QVariant::fromValue(Marks->Amount));
            FInsertMarks->setParam(QStringLiteral("Price"), QVariant::fromValue(Marks->Price));
            FInsertMarks->setParam(QStringLiteral("DateTime"), Start);
            FInsertMarks->setParam(QStringLiteral("Workplace"), lovir::ComputerName());
            FInsertMarks->execute();
        });
    });
}

// Commits by itself, so it must not be called inside other work of this module; RegisterOrder runs
// the same query directly instead.
void TPumpDataModule::EndMarks(int OrderID)
{
    Commit([&] {
        FEndMarks->setParam(QStringLiteral("id"), OrderID);
        FEndMarks->execute();
    });
}

void TPumpDataModule::DeleteUnpouredOrder(int OrderID)
{
    // An order already gone, or already booked, matches no row and passes without an error.
    RetryOnConflict([&] {
        Commit([&] {
            FDeleteUnpoured->setParam(QStringLiteral("OrderID"), OrderID);
            FDeleteUnpoured->execute();
        });
    });
}

// Only adds the row; it must run inside a Commit of this module, which makes it last.
void TPumpDataModule::DosePass(int TankID, Currency Dose, const QDateTime& Begin, const QDateTime& Finish)
{
    FDosePassSet->setParam(QStringLiteral("TankID"), TankID);
    FDosePassSet->setParam(QStringLiteral("BeginInstant"), Begin);
    FDosePassSet->setParam(QStringLiteral("FinishInstant"), Finish);
    FDosePassSet->setParam(QStringLiteral("Dose"), QVariant::fromValue(Dose));
    FDosePassSet->execute();
}

QString TPumpDataModule::PaymentModeZeroName()
{
    FPaymentNameSet->execute();
    // Without a row for mode 0 the name is empty.
    const QString name = FPaymentNameSet->next() ? FPaymentNameSet->value(0).toString() : QString();
    FPaymentNameSet->close();
    return name;
}

// Runs Work and commits, or rolls everything back and throws on. Work must not commit by itself.
void TPumpDataModule::Commit(const std::function<void()>& Work)
{
    try {
        Work();
        FWriteTr->commit();
    } catch (...) {
        // A failed rollback is swallowed so that the first error is the one thrown on.
        // RetryOnConflict around this call has to see that one to recognise a conflict.
        try {
            if (FWriteTr->inTransaction()) FWriteTr->rollback();
        } catch (...) {
        }
        throw;
    }
}

void TPumpDataModule::RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                    const TAdderStep& Advance, const std::optional<TDose>& Dose,
                                    const std::function<void()>& BeforeCommit, bool EndMarks)
{
    // A conflict runs the whole body again, so Advance and BeforeCommit may be called more than
    // once and must bear that.
    RetryOnConflict([&] {
        Commit([&] {
            UpdateOrder(OrderID, D, Instant, PaymentModeID);
            // Called without a test, unlike in BookMismatch and UnbookMismatch: a booking needs
            // its counter step.
            Advance(FWriteTr.get());
            if (Dose) DosePass(Dose->TankID, Dose->Dose, Dose->Begin, Dose->Finish);
            // The parameter hides the method of the same name. The query is run here because that
            // method would commit halfway through the booking.
            if (EndMarks) {
                FEndMarks->setParam(QStringLiteral("id"), OrderID);
                FEndMarks->execute();
            }
            // Last before the commit, so it runs only when every write has succeeded, and a throw
            // from it still undoes them all.
            if (BeforeCommit) BeforeCommit();
        });
    });
}

void TPumpDataModule::BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TDose>& Dose,
                                   int& OrderID, int& OrderNum, const TAdderStep& Advance)
{
    // No retry here: a conflict rolls back and goes to the caller, who must not use OrderID and
    // OrderNum then.
    Commit([&] {
        CreateOrder(D, Instant, OrderID, OrderNum, false);
        if (Dose) DosePass(Dose->TankID, Dose->Dose, Dose->Begin, Dose->Finish);
        if (Advance) Advance(FWriteTr.get());
    });
}

void TPumpDataModule::UnbookMismatch(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                     const std::optional<TDose>& Dose, const TAdderStep& StepBack)
{
    Commit([&] {
        // The earlier dose isn't deleted but balanced: one booked as 5 gets a second row of -5 for
        // the same times, and the two add up to nothing.
        if (Dose) DosePass(Dose->TankID, -Dose->Dose, Dose->Begin, Dose->Finish);
        // The order's row stays and is rewritten with what D holds; a missing row throws and
        // undoes the dose as well.
        UpdateOrder(OrderID, D, Instant, PaymentModeID);
        if (StepBack) StepBack(FWriteTr.get());
    });
}

