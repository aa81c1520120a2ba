#include "PumpStore.h"

#include "FuelOrder.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/ConflictRetry.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

using lovir::Currency;

namespace {

Transaction* ReadTr()
{
    if (!CommonDM || !CommonDM->ReadTransaction) throw std::runtime_error("Нет соединения с базой данных");
    return CommonDM->ReadTransaction;
}

const QString UnfinishedFile = QStringLiteral("ini\\UnfinishedOrders.ini");
const QString UnfinishedSection = QStringLiteral("Orders");

} // namespace

void NoteUnfinished(int OrderID, int OrderNum, int PumpNum, Currency Amount, bool Paid)
{
    try {
        lovir::IniFile(UnfinishedFile)
            .writeString(UnfinishedSection, QString::number(OrderID),
                         QStringLiteral("%1;%2;%3%4").arg(OrderNum).arg(PumpNum).arg(Amount.toPlainString(2))
                             .arg(Paid ? QStringLiteral(";paid") : QString()));
    } catch (...) {
        if (EventLog) EventLog->ToLog(41, QStringLiteral("Не удалось отметить начатый заказ № %1").arg(OrderNum));
    }
}

void ForgetUnfinished(int OrderID)
{
    try {
        lovir::IniFile ini(UnfinishedFile);
        if (ini.valueExists(UnfinishedSection, QString::number(OrderID))) ini.deleteKey(UnfinishedSection, QString::number(OrderID));
    } catch (...) {
    }
}
namespace {

// A stored order as its payment sees it at the next start: the row's figures, the bag the
// payment kept with it, and the payment object of its mode (none when the mode is gone).
struct TStoredOrder {
    TOrderRec Order;
    std::shared_ptr<IPayment> Payment;
};

std::optional<TStoredOrder> ReadStoredOrder(int OrderID)
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT o."Volume", o."Amount", o."PaymentModeID", o."FuelID", o."TankID", o."Density",
                                          o."Temperature", o."DateTime", t."Num", f."ExtCode", f."Name", f."Price", o."ExtData"
                                     FROM "flOrders" o LEFT JOIN "dcTanks" t ON t."TankID" = o."TankID"
                                          LEFT JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
                                    WHERE o."OrderID" = :id)"));
    q.setParam(QStringLiteral("id"), OrderID);
    q.execute();
    if (!q.next()) return std::nullopt;
    TFillingData d;
    InitOrderRec(d);
    d.Volume = q.currency(0);
    d.Amount = q.currency(1);
    const int mode = q.value(2).toInt();
    d.FuelID = q.value(3).toInt();
    d.TankID = q.value(4).toInt();
    d.Density = q.value(5).toInt();
    d.Temperature = q.value(6).isNull() ? -100 : q.value(6).toInt();
    const QDateTime instant = q.value(7).toDateTime();
    d.TankNum = q.value(8).toInt();
    d.FuelCode = q.value(9).toString();
    d.FuelName = q.value(10).toString();
    d.Price = q.currency(11);
    if (!q.value(12).isNull()) d.ExtData2 = q.value(12).toString();
    q.close();
    if (tr.inTransaction()) tr.commit();
    TStoredOrder r;
    if (PMManager)
        for (int i = 0; i < PMManager->InstanceCount() && !r.Payment; ++i)
            if (auto m = PMManager->Instance(i); m && m->GetPaymentModeID() == mode) r.Payment = m->GetPaymentInstance();
    r.Order = d;
    r.Order.Received = r.Order.Amount;
    r.Order.ExtData = EmptyOrderData;
    FuelOrder::PutRegSection(r.Order, d, instant, OrderID);
    return r;
}

// Books the payment of a stored order through its payment mode, from what the row holds.
bool BookStoredOrder(int OrderID)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(OrderID);
    if (!s) return false;
    if (!s->Payment) {
        lovir::ShowMessage(QStringLiteral("Вид оплаты заказа не найден. Заказ не зарегистрирован."), QString(), lovir::MsgIcon::Error,
                           lovir::Ok);
        return false;
    }
    return s->Payment->Registration(s->Order);
}

// An order that will not be booked is dropped by its payment mode from what the row holds: what
// the payment kept there (a hold on an agent's limit) is released.
void DropStoredOrder(int OrderID)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(OrderID);
    if (s && s->Payment) s->Payment->OrderEvent(0, evOrderAborted, s->Order);
}

} // namespace

void ReportUnfinishedOrders()
{
    if (!CommonDM || !CommonDM->Database) return;
    try {
        lovir::IniFile ini(UnfinishedFile);
        if (!ini.exists()) return;
        for (const QString& key : ini.keys(UnfinishedSection)) {
            const QStringList v = ini.readString(UnfinishedSection, key).split(QLatin1Char(';'));
            // Booked: paid on the spot (a cash row) or charged to an agent (a limit row).
            const int booked =
                Query::scalarOnce(CommonDM->Database,
                                  QStringLiteral(R"(SELECT (SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)
                                                         + (SELECT COUNT(*) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id)
                                                    FROM RDB$DATABASE)"),
                                  {{QStringLiteral("id"), key.toInt()}})
                    .toInt();
            if (booked == 0) {
                const QVariant volume = Query::scalarOnce(
                    CommonDM->Database, QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"),
                    {{QStringLiteral("id"), key.toInt()}});
                const QVariant amount = Query::scalarOnce(
                    CommonDM->Database, QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"),
                    {{QStringLiteral("id"), key.toInt()}});
                const Currency registered = CurrencyFromVariant(amount);
                const Currency ordered = Currency::fromString(v.value(2));
                const QString head = QStringLiteral("Заказ № %1 (колонка %2)").arg(v.value(0), v.value(1));
                // Paid and stored with what was delivered: only the booking is missing, which
                // the payment mode can do now from the row (the quick sale's way).
                if (v.value(3) == QLatin1String("paid") && CurrencyFromVariant(volume) > Currency()) {
                    const QString text = head + QStringLiteral(" на сумму %1 оплачен (чек напечатан), но оплата не зарегистрирована.\r"
                                                               "Зарегистрировать её сейчас?")
                                                    .arg(lovir::FormatSettings::current().formatNumber(registered, 2));
                    if (EventLog) EventLog->ToLog(41, QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
                    const bool now = lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question,
                                                        lovir::Yes | lovir::No, lovir::Yes) == lovir::Yes;
                    const bool done = now && BookStoredOrder(key.toInt());
                    if (EventLog)
                        EventLog->ToLog(41, head + (done ? QStringLiteral(": оплата зарегистрирована.")
                                                         : QStringLiteral(": оплата не зарегистрирована.")));
                    if (now && !done) continue;   // asked again at the next start
                    if (!now) DropStoredOrder(key.toInt());
                } else {
                    const QString text =
                        head + QStringLiteral(" не завершен: оплата не зарегистрирована.\r"
                                              "Сумма заказа: %1, в базе зарегистрировано: %2.\r"
                                              "Чек на регистраторе мог быть напечатан - сверьте суммы регистратора и кассы.")
                                   .arg(lovir::FormatSettings::current().formatNumber(ordered, 2),
                                        lovir::FormatSettings::current().formatNumber(registered, 2));
                    if (EventLog) EventLog->ToLog(41, QString(text).replace(QLatin1Char('\r'), QLatin1Char(' ')));
                    lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Warning, lovir::Ok);
                    DropStoredOrder(key.toInt());
                }
            }
            ini.deleteKey(UnfinishedSection, key);
        }
    } catch (...) {
        ShowError(ErrorMsg("ReportUnfinishedOrders", "A64B0030"));
    }
}

// ---------------------------------------------------------------- TPumpDataModule

TPumpDataModule::TPumpDataModule()
{
    FCreateSet = std::make_unique<Query>(ReadTr(), QStringLiteral(
        R"(SELECT "dcHoses"."PumpID", "dcPumps"."Num" as Num, "dcHoses"."HoseID", "NumInPump", "dcPumps"."Address"
           FROM "dcHoses" INNER JOIN "dcPumps" ON ("dcHoses"."PumpID" = "dcPumps"."PumpID")
           WHERE (("dcHoses"."PumpID" = :PumpID) and ("dcHoses"."Deleted" = 0)) ORDER BY "NumInPump")"));
    FPaymentNameSet = std::make_unique<Query>(ReadTr(), QStringLiteral(
        R"(SELECT "Name" FROM "dcPaymentModes" where "PaymentModeID" = 0)"));
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FInsertOrder = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "Density", "Mass", "Temperature", "DateTime",
                                   "TankID", "FuelID", "HoseID", "PaymentModeID", "Remark", "ExtData", "UID")
           VALUES (GEN_ID("flGenOrderID", 1), :Volume, :Amount, :Density, :Mass, :Temperature, :DateTime,
                   :TankID, :FuelID, :HoseID, :PaymentModeID, :Remark, :ExtData, :UID)
           RETURNING "OrderID", "OrderNum")"));
    FUpdateOrder = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(UPDATE "flOrders" SET "Volume" = :Volume, "Amount" = :Amount, "Density" = :Density, "Mass" = :Mass,
                  "Temperature" = :Temperature, "DateTime" = :DateTime, "TankID" = :TankID, "FuelID" = :FuelID,
                  "HoseID" = :HoseID, "PaymentModeID" = :PaymentModeID, "Remark" = :Remark,
                  "ExtData" = COALESCE(:ExtData, "ExtData"), "UID" = :UID
           WHERE "OrderID" = :OrderID)"));
    FDeleteUnpoured = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(DELETE FROM "flOrders" WHERE "OrderID" = :OrderID AND "Volume" = 0)"));
    FDosePassSet = std::make_unique<Query>(FWriteTr.get(), QStringLiteral(
        R"(INSERT INTO "flDosePass" ("TankID", "BeginInstant", "FinishInstant", "Dose")
           VALUES (:TankID, :BeginInstant, :FinishInstant, :Dose))"));
}

TPumpDataModule::~TPumpDataModule() = default;

std::vector<TPumpDataModule::THoseRef> TPumpDataModule::ReadHoses(int PumpID, int& Num, int& Address)
{
    std::vector<THoseRef> r;
    Query& q = *FCreateSet;
    q.setParam(QStringLiteral("PumpID"), PumpID);
    q.execute();
    while (q.next()) {
        if (r.empty()) {
            Num = q.value("Num").toInt();
            Address = q.value("Address").toInt();
        }
        r.push_back({q.value("HoseID").toInt(), q.value("NumInPump").toInt()});
    }
    q.close();
    return r;
}

void TPumpDataModule::BindOrder(Query& q, const TFillingData& D, const QDateTime& Instant, int PaymentModeID)
{
    q.setParam(QStringLiteral("Volume"), QVariant::fromValue(D.Volume));
    q.setParam(QStringLiteral("Amount"), QVariant::fromValue(D.Amount));
    q.setParam(QStringLiteral("Density"), D.Density);
    q.setParam(QStringLiteral("Mass"), QVariant::fromValue(FuelOrder::MassOf(D.Density, D.Volume)));
    q.setParam(QStringLiteral("Temperature"), D.Temperature < -99 ? QVariant() : QVariant(D.Temperature));
    q.setParam(QStringLiteral("DateTime"), Instant);
    q.setParam(QStringLiteral("TankID"), D.TankID);
    q.setParam(QStringLiteral("FuelID"), D.FuelID);
    q.setParam(QStringLiteral("HoseID"), D.HoseID);
    q.setParam(QStringLiteral("PaymentModeID"), PaymentModeID);
    q.setParam(QStringLiteral("Remark"), D.Remark.isEmpty() ? QVariant() : QVariant(D.Remark.left(10)));
    q.setParam(QStringLiteral("ExtData"), D.ExtData2.isEmpty() ? QVariant() : QVariant(D.ExtData2));
    q.setParam(QStringLiteral("UID"), D.UID.isEmpty() ? QVariant() : QVariant(D.UID));
}

void TPumpDataModule::CreateOrder(const TFillingData& D, QDateTime Instant, int& OrderID, int& OrderNum, bool Commit)
{
    try {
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
    if (FUpdateOrder->rowsAffected() != 1) throw std::runtime_error("Нет записи о заказе.");
}

void TPumpDataModule::StartOrder(const TFillingData& D, const QDateTime& Start, int& OrderID, int& OrderNum)
{
    RetryOnConflict([&] { CreateOrder(D, Start, OrderID, OrderNum); });
}

void TPumpDataModule::DeleteUnpouredOrder(int OrderID)
{
    RetryOnConflict([&] {
        Commit([&] {
            FDeleteUnpoured->setParam(QStringLiteral("OrderID"), OrderID);
            FDeleteUnpoured->execute();
        });
    });
}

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
    const QString name = FPaymentNameSet->next() ? FPaymentNameSet->value(0).toString() : QString();
    FPaymentNameSet->close();
    return name;
}

void TPumpDataModule::Commit(const std::function<void()>& Work)
{
    try {
        Work();
        FWriteTr->commit();
    } catch (...) {
        try {
            if (FWriteTr->inTransaction()) FWriteTr->rollback();
        } catch (...) {
        }
        throw;
    }
}

void TPumpDataModule::RegisterOrder(int OrderID, const TFillingData& D, const QDateTime& Instant, int PaymentModeID,
                                    const TAdderStep& Advance, const std::optional<TDose>& Dose,
                                    const std::function<void()>& BeforeCommit)
{
    RetryOnConflict([&] {
        Commit([&] {
            UpdateOrder(OrderID, D, Instant, PaymentModeID);
            Advance(FWriteTr.get());
            if (Dose) DosePass(Dose->TankID, Dose->Dose, Dose->Begin, Dose->Finish);
            if (BeforeCommit) BeforeCommit();
        });
    });
}

void TPumpDataModule::BookMismatch(const TFillingData& D, const QDateTime& Instant, const std::optional<TDose>& Dose,
                                   int& OrderID, int& OrderNum, const TAdderStep& Advance)
{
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
        if (Dose) DosePass(Dose->TankID, -Dose->Dose, Dose->Begin, Dose->Finish);
        UpdateOrder(OrderID, D, Instant, PaymentModeID);
        if (StepBack) StepBack(FWriteTr.get());
    });
}

