#pragma once
// A program folder with a fresh database, the common data module and the journal connected
// to it, and small helpers that lay out fuels, tanks and a shift in plain SQL.
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/CoreFixture.h"

#include <gtest/gtest.h>
#include <memory>

// One channel of a gauge whose status the test chooses: the emulator always reports
// "normal", so the fault states of a real gauge are played by this one.
class TStatusChannel : public ILevelGageChannel {
public:
    int GetName() override { return 0; }
    int GetTemperature() override { return Temperature; }
    double GetDensity() override { return Density; }
    int GetExtTemperature() override { return -100; }
    int GetLevel() override { return Level; }
    double GetMass() override { return Mass; }
    int GetPointTemperature(int) override { return Temperature; }
    double GetVolume() override { return Volume; }
    int GetWaterLevel() override { return Water; }
    int GetStatus() override { return Status; }
    int GetPointCount() override { return 1; }
    int Lock() override { return 0; }
    bool Locked() override { return false; }

    // The channel as a gauge hands it out; the test keeps it alive.
    std::shared_ptr<ILevelGageChannel> Ref() { return std::shared_ptr<ILevelGageChannel>(this, [](auto*) {}); }

    int Status = 3;
    int Level = -1;
    double Volume = -1;
    double Mass = -1;
    double Density = -1;
    int Temperature = -100;
    int Water = -1;
};

class TanksDbTest : public lovir::test::CoreTest {
protected:
    void AddFuel(int FuelID, const QString& Name, int Color = 65535)
    {
        Exec(QStringLiteral(R"(INSERT INTO "dcFuels" ("FuelID", "Name", "Price", "RegSection", "ExtCode", "Color")
                               VALUES (:id, :name, 50.5, 1, :code, :color))"),
             {{"id", FuelID}, {"name", Name}, {"code", QString::number(FuelID)}, {"color", Color}});
    }

    struct TankRow {
        int TankID = 1;
        int Num = 1;
        int FuelID = 1;
        double MaxVolume = 10000;
        int MaxHeight = 2000;
        int DeadRest = 100;
        double DeadRestLiter = 500;
        int WaterAlarm = 50;
        double CalculVolume = 5000;
        int Address = 1;
        QString LevelGauge;
        int GaugeAddress = 0;
        bool IsCalibTable = false;
    };

    void AddTank(const TankRow& r)
    {
        Exec(QStringLiteral(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest",
                                   "DeadRestLiter", "WaterAlarm", "CalculVolume", "Address", "LevelGauge", "GaugeAddress",
                                   "IsCalibTable", "ExtCode")
                               VALUES (:id, :num, :fuel, :maxv, :maxh, :dr, :drl, :wa, :cv, :addr, :lg, :ga, :ict, :code))"),
             {{"id", r.TankID}, {"num", r.Num}, {"fuel", r.FuelID}, {"maxv", r.MaxVolume}, {"maxh", r.MaxHeight},
              {"dr", r.DeadRest}, {"drl", r.DeadRestLiter}, {"wa", r.WaterAlarm}, {"cv", r.CalculVolume},
              {"addr", r.Address}, {"lg", r.LevelGauge.isEmpty() ? QVariant() : QVariant(r.LevelGauge)},
              {"ga", r.GaugeAddress}, {"ict", r.IsCalibTable ? 1 : 0}, {"code", QStringLiteral("T%1").arg(r.Num)}});
    }

    // Tanks 1 to Count, their id, number and address alike, each like Row otherwise.
    void AddTanks(int Count) { AddTanks(Count, TankRow()); }
    void AddTanks(int Count, TankRow Row)
    {
        for (int i = 1; i <= Count; ++i) {
            Row.TankID = Row.Num = Row.Address = i;
            AddTank(Row);
        }
    }

    void AddCalibPoint(int TankID, int Level, double Volume)
    {
        Exec(QStringLiteral(R"(INSERT INTO "dcCalibTables" ("TankID", "Level", "Volume") VALUES (:t, :l, :v))"),
             {{"t", TankID}, {"l", Level}, {"v", Volume}});
    }

    // An open shift; its tank rows are made by the database.
    void OpenShift(int SessionID)
    {
        Exec(QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                               VALUES (:id, :id, 'test', CURRENT_TIMESTAMP))"),
             {{"id", SessionID}});
    }

};
