/*
 * Loads one hose with its tank and fuel, shows it as a clickable panel, and keeps the stored
 * totalizer in step with the pump's counter. The panel's constructor takes its fields from the
 * joined row, and SetDrvPump then derives Modulus, the value at which the counter wraps.
 * UpdateAdder compares counter and stored value and either writes the counter or reports the
 * difference as a mismatch. IncreaseAdder books litres inside the caller's transaction. Both
 * depend on Modulus, so the driver has to be attached before wrapped readings come out right.
 */
#include "Hose.h"

#include "GaugeTank.h"
#include "HoseLockState.h"
#include "PumpSettings.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"

#include <QLabel>
#include <QMouseEvent>
#include <cmath>

using lovir::Currency;

namespace {

QFont HoseArialFont(int Size, bool Bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(Size);
    f.setBold(Bold);
    return f;
}

// Works on a copy of the label's palette, so the other colour roles, such as the background
// ApplyLabel sets, survive a text colour change.
void SetTextColor(QLabel* L, quint32 Color)
{
    QPalette p = L->palette();
    p.setColor(QPalette::WindowText, ColorFromRef(Color));
    L->setPalette(p);
}

// Checked on each call, so a missing connection ends in an exception with a readable message
// instead of a null dereference.
Transaction* HoseReadTr()
{
    if (!CommonDM || !CommonDM->ReadTransaction) throw std::runtime_error("Нет соединения с базой данных");
    return CommonDM->ReadTransaction;
}

} // namespace

// ---------------------------------------------------------------- THoseDataModule

THoseDataModule::THoseDataModule()
{
    // The inner joins make a hose without a matching tank or fuel come back as no row, which
    // ReadHose reports as not found.
    FHoseSet = std::make_unique<Query>(HoseReadTr(), QStringLiteral(
        R"(SELECT "dcFuels"."Name" as "FuelName", "dcFuels"."Color", "dcFuels"."HotKey", "dcFuels"."Price",
                  "dcFuels"."FullName" as "FullFuelName", "dcFuels"."ExtCode" as "FuelExtCode", "dcTanks"."TankID",
                  "dcTanks"."FuelID", "dcTanks"."Address" as "TankAddress", "dcTanks"."Num" as "TankNum",
                  "dcTanks"."ExtCode" as "TankExtCode", "dcHoses"."HoseID", "dcHoses"."PumpID",
                  "dcHoses"."Num" as "HoseNum", "dcHoses"."Adder", "dcHoses"."NumInPump",
                  "dcHoses"."Address" as "HoseAddress", "dcHoses"."Discrete", "dcHoses"."AdderOffset",
                  "dcHoses"."AdderSize"
           FROM "dcTanks" INNER JOIN "dcHoses" ON ("dcTanks"."TankID" = "dcHoses"."TankID")
                INNER JOIN "dcFuels" ON ("dcTanks"."FuelID" = "dcFuels"."FuelID")
           WHERE "HoseID" = :HoseID)"));
    FSesHoseSet = std::make_unique<Query>(HoseReadTr(), QStringLiteral(
        R"(SELECT "StartAdder" FROM "flSesHoses" where ("SessionID" = :"SessionID") and ("HoseID" = :"HoseID"))"));
    // The counter write has its own transaction, so WriteAdder can commit or roll back without
    // touching the shared read transaction.
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FUpdateAdder = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(UPDATE "dcHoses" SET "Adder" = COALESCE(CAST(:Adder AS NUMERIC(18,4)), "Adder"), "AdderSize" = :AdderSize
           WHERE "HoseID" = :HoseID)"));
}

THoseDataModule::~THoseDataModule() = default;

// Fills R and returns true, or returns false with R untouched when neither read finds the hose.
// Database errors pass through as exceptions.
bool THoseDataModule::ReadHose(int HoseID, THoseRow& R)
{
    Query& q = *FHoseSet;
    q.setParam(QStringLiteral("HoseID"), HoseID);
    // A read-committed statement of this engine may pass over a row that another workplace
    // updates at that moment (a tank's stock, a hose's counter): a hose is gone only when a
    // second read does not find it either.
    bool found = false;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        q.execute();
        found = q.next();
        if (!found) q.close();
    }
    if (!found) return false;
    R.FuelName = q.value("FuelName").toString();
    R.FullFuelName = q.value("FullFuelName").toString();
    R.FuelExtCode = q.value("FuelExtCode").toString();
    R.TankExtCode = q.value("TankExtCode").toString();
    R.Color = quint32(q.value("Color").toLongLong());
    R.HotKey = q.value("HotKey").toInt();
    R.Price = q.currency("Price");
    R.Adder = q.currency("Adder");
    R.Discrete = CurrencyFromVariant(q.value("Discrete"));
    R.TankID = q.value("TankID").toInt();
    R.FuelID = q.value("FuelID").toInt();
    R.TankAddress = q.value("TankAddress").toInt();
    R.TankNum = q.value("TankNum").toInt();
    R.HoseID = q.value("HoseID").toInt();
    R.PumpID = q.value("PumpID").toInt();
    R.HoseNum = q.value("HoseNum").toInt();
    R.NumInPump = q.value("NumInPump").toInt();
    R.HoseAddress = q.value("HoseAddress").toInt();
    R.AdderSize = q.value("AdderSize").toInt();
    q.close();
    // The lock state isn't in the joined row; it comes from a separate read, made after the cursor
    // is closed.
    R.IsLocked = ReadHoseLockState(HoseReadTr(), HoseID).Locked;
    return true;
}

// Returns false both for a missing row and for a NULL counter, and StartAdder then keeps the
// caller's value.
bool THoseDataModule::ReadStartAdder(int SessionID, int HoseID, Currency& StartAdder)
{
    Query& q = *FSesHoseSet;
    q.setParam(QStringLiteral("SessionID"), SessionID);
    q.setParam(QStringLiteral("HoseID"), HoseID);
    q.execute();
    bool found = q.next() && !q.isNull(0);
    if (found) StartAdder = q.currency(0);
    q.close();
    return found;
}

// Commits at once. A null Adder becomes a NULL parameter, and COALESCE in the statement then keeps
// the stored counter while AdderSize is still written.
void THoseDataModule::WriteAdder(int HoseID, const Currency* Adder, int AdderSize)
{
    try {
        FUpdateAdder->setParam(QStringLiteral("Adder"), Adder ? QVariant::fromValue(*Adder) : QVariant());
        FUpdateAdder->setParam(QStringLiteral("AdderSize"), AdderSize);
        FUpdateAdder->setParam(QStringLiteral("HoseID"), HoseID);
        FUpdateAdder->execute();
        FWriteTr->commit();
    } catch (...) {
        // The rollback frees FWriteTr for the next write, and the rethrow leaves reporting to the
        // caller, here UpdateAdder.
        if (FWriteTr->inTransaction()) FWriteTr->rollback();
        throw;
    }
}

// One statement: the server adds to the value it holds, so a second workplace's advance
// between a read and a write cannot be lost.
QString THoseDataModule::IncreaseAdderSql()
{
    // M is the wrap value and D the signed advance. With M = 1000000, a stored 999990 plus 15
    // gives 5, and a stored 5 minus 15 gives 999990. M = 0 means plain addition. Only one turn is
    // corrected, so D must be smaller in size than M.
    return QStringLiteral(
        R"(UPDATE "dcHoses" SET "Adder" =
             CASE WHEN CAST(:M AS NUMERIC(18,4)) > 0 AND "Adder" + CAST(:D AS NUMERIC(18,4)) >= CAST(:M AS NUMERIC(18,4))
                    THEN "Adder" + CAST(:D AS NUMERIC(18,4)) - CAST(:M AS NUMERIC(18,4))
                  WHEN CAST(:M AS NUMERIC(18,4)) > 0 AND "Adder" + CAST(:D AS NUMERIC(18,4)) < 0
                    THEN "Adder" + CAST(:D AS NUMERIC(18,4)) + CAST(:M AS NUMERIC(18,4))
                  ELSE "Adder" + CAST(:D AS NUMERIC(18,4)) END
           WHERE "HoseID" = :HoseID)");
}

// Runs in the caller's transaction and doesn't commit, so the advance stands or falls with the
// booking made there.
void THoseDataModule::IncreaseAdder(Transaction* Tr, int HoseID, Currency Delta, Currency Modulus)
{
    // The query is built on first use and kept; a call with another transaction only moves it
    // over.
    if (!FIncreaseAdder)
        FIncreaseAdder = std::make_unique<Query>(Tr, IncreaseAdderSql());
    else if (FIncreaseAdder->transaction() != Tr)
        FIncreaseAdder->setTransaction(Tr);
    Query& q = *FIncreaseAdder;
    q.setParam(QStringLiteral("D"), QVariant::fromValue(Delta));
    q.setParam(QStringLiteral("M"), QVariant::fromValue(Modulus));
    q.setParam(QStringLiteral("HoseID"), HoseID);
    q.execute();
}

// ---------------------------------------------------------------- THose

THose::THose(int AHoseID, int AIndex, int NumType, QWidget* Parent)
    : QFrame(Parent), Index(AIndex), FNumType(NumType)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
    // Each colour falls back to the default given here when the settings file has no entry for it.
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const QString c = QStringLiteral("Colors");
    FNozzleOutColor = quint32(ini.readInteger(c, QStringLiteral("NozzleOutPosition"), 65535));
    FFaultColor = quint32(ini.readInteger(c, QStringLiteral("FaultStateColor"), 255));
    FNetFaultColor = quint32(ini.readInteger(c, QStringLiteral("NetFaultStateColor"), 16711935));
    FOutsideOrderColor = quint32(ini.readInteger(c, QStringLiteral("OutsideOrderColor"), 16776977));
    FDisabledColor = quint32(ini.readInteger(c, QStringLiteral("DisabledColor"), 8947848));
    FPanelColor = quint32(ini.readInteger(c, QStringLiteral("PanelColor"), 12632256));
    FActivPanelColor = quint32(ini.readInteger(c, QStringLiteral("ActivPanelColor"), 9223450));
    const bool bigFuelName = TPumpSettings::Read(ini).ShowBigFuelName;

    THoseDataModule::THoseRow r;
    try {
        if (!FDM.ReadHose(AHoseID, r)) throw std::runtime_error("Нет записи о рукаве.");
    } catch (...) {
        // The error is shown and then rethrown, so a panel without its row never comes into being.
        ShowError(ErrorMsg("THose.Create", "5B1E0C01"));
        throw;
    }
    HoseID = r.HoseID;
    HoseNum = r.HoseNum;
    NumInPump = r.NumInPump;
    HoseAddress = quint8(r.HoseAddress);
    Discrete = r.Discrete;
    Price = r.Price;
    FuelName = r.FuelName;
    FullFuelName = r.FullFuelName;
    FuelExtCode = r.FuelExtCode;
    TankExtCode = r.TankExtCode;
    FuelColor = r.Color;
    HotKey = r.HotKey;
    FuelID = r.FuelID;
    TankAddress = r.TankAddress;
    TankID = r.TankID;
    TankNum = r.TankNum;

    FCaption = new QLabel(this);
    FCaption->setFont(HoseArialFont(18, true));
    FCaption->setAlignment(Qt::AlignCenter);
    // Both labels let the mouse through, otherwise clicks on the text would not reach the frame's
    // own handlers.
    FCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    FSmall = new QLabel(this);
    FSmall->setFont(HoseArialFont(8, true));
    FSmall->setAttribute(Qt::WA_TransparentForMouseEvents);
    FSmall->move(0, 21);
    SetTextColor(FSmall, FuelColor);

    const QString num = QString::number(ShownNum());
    // The setting swaps the two texts: either the fuel name is large and the number small, or the
    // reverse.
    QString caption = bigFuelName ? FuelName : num;
    FSmall->setText(bigFuelName ? num : FuelName);
    FSmall->adjustSize();
    // Long captions are made to fit in two stages: from 5 characters the font drops from 18 to 12
    // points, and from 7 the text is also left-aligned behind a leading space.
    if (caption.size() > 4) FCaption->setFont(HoseArialFont(12, true));
    if (caption.size() > 6) {
        caption.prepend(QLatin1Char(' '));
        FCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    FCaption->setText(caption);
    RemoveCursor();
    // The fuel colour is set first because SetLocked recolours the caption only when FLock.Set
    // returns true.
    SetCaptionColor(FuelColor);
    FLabelColor = FuelColor;
    FLock = THoseLockFlag(HoseNum);
    SetLocked(r.IsLocked);
}

THose::~THose() { FDriver.reset(); }

// The constructor calls this after the row's fields are copied, since each choice reads one of
// them. Unlisted number types fall back to NumInPump.
int THose::ShownNum() const
{
    switch (FNumType) {
    case 0: return HotKey;
    case 1: return TankNum;
    case 2: return HoseNum;
    default: return NumInPump;
    }
}

void THose::SetCaptionColor(quint32 Color) { SetTextColor(FCaption, Color); }

// A null driver detaches the hose, after which UpdateAdder returns false at once. Failures are
// shown here and don't reach the caller.
void THose::SetDrvPump(std::shared_ptr<IDrvPump> Driver)
{
    try {
        FDriver = std::move(Driver);
        if (!FDriver) return;
        FDriver->CreateChannal(HoseAddress);
        const int digits = FDriver->GetPumpInfo().TotalizerDigits;
        std::int64_t m = 1;
        // Modulus is ten to the number of totalizer digits, so 6 digits give 1000000. The loop
        // stops at 14 digits, and a count of zero or less gives a zero Modulus, which switches
        // wrap handling off.
        for (int i = 0; i < digits && i < 14; ++i) m *= 10;
        Modulus = digits > 0 ? Currency::fromInt(m) : Currency();
    } catch (...) {
        ShowError(ErrorMsg("THose.SetDrvPump", "5B1E0C02"));
    }
}

void THose::SetCursor()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFromRef(FActivPanelColor));
    setPalette(p);
}

void THose::RemoveCursor()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorFromRef(FPanelColor));
    setPalette(p);
}

// Several bits may be set, but one colour is shown, in the order no link, fault, outside order;
// any other bit gives the nozzle-out colour. No link together with fault therefore shows as no
// link. Zero makes the label transparent again.
void THose::SetSignals(quint8 Bits)
{
    FSignals = Bits;
    if (!Bits) {
        FLabelTransparent = true;
        FLabelColor = FuelColor;
    } else {
        FLabelTransparent = false;
        if (Bits & sgNoLink) FLabelColor = FNetFaultColor;
        else if (Bits & sgFault) FLabelColor = FFaultColor;
        else if (Bits & sgOutsideOrder) FLabelColor = FOutsideOrderColor;
        else FLabelColor = FNozzleOutColor;
    }
    ApplyLabel();
}

void THose::ApplyLabel()
{
    FSmall->setAutoFillBackground(!FLabelTransparent);
    if (!FLabelTransparent) {
        QPalette p = FSmall->palette();
        p.setColor(QPalette::Window, ColorFromRef(FLabelColor));
        FSmall->setPalette(p);
    }
}

void THose::SetLocked(bool Locked)
{
    if (FLock.Set(Locked)) SetCaptionColor(Locked ? FDisabledColor : FuelColor);
}

// Returns true when a reading was taken and the row written, even if Mismatch is not zero.
// FCompared tells whether the counter was really checked against the stored value, which needs a
// session start counter.
bool THose::UpdateAdder(Currency& Mismatch, bool Force)
{
    Mismatch = Currency();
    FCompared = false;
    try {
        if (!FDriver) return false;
        const Currency counter = FDriver->GetAdder(HoseAddress, Force || FFirstRead);
        const TDrvPumpInfo info = FDriver->GetPumpInfo();
        // Leaving here keeps FFirstRead set and the database untouched, so the next call again
        // passes true to GetAdder.
        if (counter == Currency::fromInt(-2) || info.TotalizerDigits == -1) return false;
        FFirstRead = false;
        THoseDataModule::THoseRow r;
        if (!FDM.ReadHose(HoseID, r)) throw std::runtime_error("Нет записи о рукаве.");
        Currency start;
        const bool hasStart = FDM.ReadStartAdder(CurrentSessionID, HoseID, start);
        if (counter >= Currency()) {
            FCompared = hasStart;
            // Without a session start counter no mismatch is raised, and the counter simply
            // replaces the stored value below.
            if (counter != r.Adder && hasStart) {
                Currency m = counter - r.Adder;
                const Currency half = Currency::fromRaw(Modulus.raw() / 2);
                // A difference over half the modulus is taken as a wrap. With Modulus 1000000,
                // stored 999990 and counter 5, m is -999985 and becomes 15.
                if (Modulus > Currency() && (m > half || -m > half)) m = m > Currency() ? m - Modulus : m + Modulus;
                Mismatch = m;
            }
        }
        // Without a counter the stored value is left to the server: another workplace may
        // have advanced it since it was read here. A mismatch leaves it too: the booking that
        // holds those litres advances it in its own transaction, so a kill between the two
        // cannot lose them.
        FDM.WriteAdder(HoseID, counter >= Currency() && Mismatch == Currency() ? &counter : nullptr, info.TotalizerDigits);
        return true;
    } catch (...) {
        // Clears a mismatch already worked out, so a caller can't book litres from a call that
        // failed.
        Mismatch = Currency();
        FCompared = false;
        ShowError(ErrorMsg("THose.UpdateAdder", "5B1E0C03"));
        return false;
    }
}

void THose::IncreaseAdder(Transaction* Tr, Currency Delta)
{
    if (Delta == Currency()) return;
    FDM.IncreaseAdder(Tr, HoseID, Delta, Modulus);
}

// The base class runs first, then the handler gets Index, which tells the owner which panel was
// hit.
void THose::mousePressEvent(QMouseEvent* E)
{
    QFrame::mousePressEvent(E);
    if (OnClick) OnClick(Index);
}

void THose::mouseDoubleClickEvent(QMouseEvent* E)
{
    // Qt's default double-click handling calls mousePressEvent, so OnClick runs once more before
    // OnDblClick. Handlers for a single click must bear being repeated.
    QFrame::mouseDoubleClickEvent(E);
    if (OnDblClick) OnDblClick(Index);
}

void THose::resizeEvent(QResizeEvent* E)
{
    QFrame::resizeEvent(E);
    FCaption->setGeometry(rect());
    // Keeps the small label 6 pixels from the right edge: in a panel 100 wide, a label 30 wide
    // starts at 64.
    FSmall->move(width() - FSmall->width() - 6, 21);
}
