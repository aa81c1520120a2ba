/*
 * Gives each test a station of its own and lets it drive deliveries by hand. SetUp lays out the
 * files, then builds the globals that work on them, then the tank strip and the controller;
 * TearDown undoes this with the pumps first and the files last. MakePump ties a pump to that one
 * strip and controller, Pour runs its delivery, and the query helpers and the journal show what
 * came of it. CommonDM, EventLog and CurrentSessionID are process-wide, so two such stations
 * cannot stand at once.
 */
#pragma once
// The demo station for the dispenser tests: a fresh copy of the demo database, the common data
// module and the journal on it, an open shift, the tank strip and the emulated dispenser
// controller. The journal's lines are collected as they are written.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "forecourt/Pump.h"
#include "forecourt/TanksFrm.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// What a cash payment registers, as the plain-sale kind does: the cash movement of the
// committed order row that the registration section of the bag names.
inline void RegisterCashMovement(const TOrderRec& Order)
{
    QString docID, fuelID;
    GetXMLParam(Order.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), docID);
    GetXMLParam(Order.ExtData, RegistrationSectionGUID, QStringLiteral("FuelID"), fuelID);
    // The sum is the order's own Amount, while document and fuel come from the bag as text: text
    // that is not a number goes in as 0.
    Query::executeOnce(CommonDM->Database,
                       QStringLiteral(R"(EXECUTE PROCEDURE "pmDoOrder" (:doc, 0, 1, 6, 0, :fuel, :amount,
                                           (SELECT FIRST 1 "CashID" FROM "dcCashes"), CURRENT_TIMESTAMP))"),
                       {{"doc", docID.toInt()}, {"fuel", fuelID.toInt()}, {"amount", QVariant::fromValue(Order.Amount)}});
}

inline lovir::Currency L(const char* text) { return lovir::Currency::fromString(QString::fromLatin1(text)); }


class DemoStation : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        dir = std::make_unique<lovir::test::TempProgramDir>(false);
        QFile::copy(lovir::test::DemoDatabasePath(), dir->databasePath());
        // QFile::copy carries the source's permissions over, so a read-only demo database would
        // give a copy that cannot be written.
        QFile(dir->databasePath()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        dir->writeFile(QStringLiteral("ini/LocalSetting.ini"), Settings());
        responder = std::make_unique<lovir::test::Responder>();
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        EventLog->OnLog = [this](quint8 c, const QString& t) { journal << QStringLiteral("%1|%2").arg(c).arg(t); };
        InstallExceptHandler();
        ConnectErrorReporter();
        Exec(QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                               VALUES (1, 1, 'test', CURRENT_TIMESTAMP))"));
        // Must match the SessionID just inserted.
        CurrentSessionID = 1;
        tanks = std::make_unique<TTanksForm>();
        controller = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
        controller->SetDeviceName(QStringLiteral("ТРК-эмулятор"));
        controller->SetOptions(QStringLiteral("Speed=5,RoundType=1"));
    }

    void TearDown() override
    {
        // Pumps hold the strip by a pointer that does not own it, so they go before the tanks.
        pumps.clear();
        controller.reset();
        tanks.reset();
        CurrentSessionID = 0;
        UninstallExceptHandler();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        responder.reset();
        dir.reset();
    }

    // Called from SetUp, not from a constructor, so a derived fixture's override takes effect.
    virtual QByteArray Settings() { return "[Pumps]\nUseDosePass=1\n"; }

    // The empty deleter leaves ownership with the fixture's unique_ptr.
    std::shared_ptr<ITanks> Strip() { return std::shared_ptr<ITanks>(tanks.get(), [](ITanks*) {}); }

    TPump* MakePump(int PumpID, int NumType = 3)
    {
        auto p = std::make_unique<TPump>(PumpID, NumType, Strip());
        p->SetDevice(controller);
        pumps.push_back(std::move(p));
        // The pointer stays good as more pumps are added, since the vector moves only the
        // unique_ptrs.
        return pumps.back().get();
    }

    TVirtualTRKPump* Emul(TPump* p) { return dynamic_cast<TVirtualTRKPump*>(p->Driver().get()); }

    // Fires the timer without waiting and returns the ticks fired: 0 if the state is neither 3 nor
    // 4 at the start, at most 3 with maxTicks 3, perhaps in mid-delivery.
    int Pour(TPump* p, int maxTicks = 10000)
    {
        int n = 0;
        auto* e = Emul(p);
        while ((e->State() == 3 || e->State() == 4) && n < maxTicks && lovir::FireTimer(e->Timer())) ++n;
        return n;
    }

    void Exec(const QString& sql, const QVariantMap& params = {}) { Query::executeOnce(CommonDM->Database, sql, params); }
    QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }
    lovir::Currency Money(const QString& sql, const QVariantMap& params = {})
    {
        return CurrencyFromVariant(Scalar(sql, params));
    }
    // The hose's stored totalizer.
    lovir::Currency Adder(int HoseID)
    {
        return Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = :h)"), {{"h", HoseID}});
    }
    QStringList JournalOf(int Category) const
    {
        QStringList r;
        // The bar is part of the prefix, so category 1 does not pick up a line of category 12.
        for (const QString& l : journal)
            if (l.startsWith(QString::number(Category) + QLatin1Char('|'))) r << l.mid(l.indexOf(QLatin1Char('|')) + 1);
        return r;
    }

    std::unique_ptr<lovir::test::TempProgramDir> dir;
    std::unique_ptr<lovir::test::Responder> responder;
    std::unique_ptr<TTanksForm> tanks;
    std::shared_ptr<TVirtualTRKSetupFrame> controller;
    std::vector<std::unique_ptr<TPump>> pumps;
    QStringList journal;
};
