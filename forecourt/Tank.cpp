#include "Tank.h"

#include "ColorStateIndicator.h"
#include "GaugeTank.h"
#include "TankFuelSrv.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include <cmath>
#include <stdexcept>

using lovir::Currency;

namespace {

const QString NotMeasured = QStringLiteral("не измер.");
const QString MiniNotMeasured = QStringLiteral("не изм.");

QFont ArialFont(int Size, bool Bold)
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(Size);
    f.setBold(Bold);
    return f;
}

void SetLabelColors(QLabel* L, quint32 Text, const QColor* Back)
{
    QPalette p = L->palette();
    p.setColor(QPalette::WindowText, ColorFromRef(Text));
    if (Back) {
        p.setColor(QPalette::Window, *Back);
        L->setAutoFillBackground(true);
    }
    L->setPalette(p);
}

struct TStateLook {
    const char* Text;
    quint32 Color;
    int LampType;
};

// Text, text colour and lamp type of every state.
const TStateLook& LookOf(TTankState S)
{
    static const TStateLook looks[] = {
        {"", 32768, 0},
        {"Переполнение!", 255, 5},
        {"Мало топлива!", 32768, 6},
        {"Много воды!", 16711680, 7},
        {"", 32768, 2},
        {"Нет связи", 16711935, 3},
        {"Авария", 255, 4},
        {"Инициализация", 65535, 1},
        {"Блокирована!", 33023, 8},
    };
    return looks[qBound(0, int(S), 8)];
}

// Values shown in a panel and published.
QString LevelText(int V) { return V < 0 ? NotMeasured : QString::number(V) + QStringLiteral(" мм"); }
QString MassText(Currency Mass) { return lovir::FormatSettings::current().formatFloat(Mass.toDouble(), 0); }

} // namespace

Currency CurrencyFromDb(const DbNumeric& n)
{
    qint64 v = n.value;
    int scale = n.scale;
    while (scale < -4) { v /= 10; ++scale; }
    while (scale > -4) {
        if (__builtin_mul_overflow(v, qint64(10), &v)) throw std::overflow_error("Currency overflow");
        --scale;
    }
    return Currency::fromRaw(v);
}

QVariant CurrencyToDb(Currency c)
{
    return QVariant::fromValue(DbNumeric{c.raw(), -4});
}

// ---------------------------------------------------------------- TTankDataModule

TTankDataModule::TTankDataModule()
{
    if (CommonDM && CommonDM->Database)
        FWriteTr = std::make_unique<Transaction>(
            CommonDM->Database, TransactionParams::fromWords({"write", "nowait", "rec_version", "read_committed"}));
}

TTankDataModule::~TTankDataModule() = default;

void TTankDataModule::OpenCalibTable(int TankID)
{
    FCalib.clear();
    FCalibActive = false;
    if (!CommonDM || !CommonDM->ReadTransaction) return;
    Query q(CommonDM->ReadTransaction,
            QStringLiteral(R"(SELECT "TankID", "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = :TankID ORDER BY "Level")"));
    q.setParam(QStringLiteral("TankID"), TankID);
    q.execute();
    while (q.next())
        FCalib.append({q.value(QStringLiteral("Level")).toInt(), CurrencyFromDb(q.numeric(QStringLiteral("Volume")))});
    q.close();
    FCalibActive = true;
}

void TTankDataModule::CloseCalibTable()
{
    FCalib.clear();
    FCalibActive = false;
}

void TTankDataModule::AppendLevelEvent(int TankID, const QDateTime& Instant, int Level)
{
    if (!FWriteTr) throw std::runtime_error("Нет соединения с базой данных");
    Query q(FWriteTr.get(),
            QStringLiteral(R"(INSERT INTO "flTankLevelEvents" ("TankID", "Instant", "Level") VALUES (:TankID, :Instant, :Level))"));
    q.setAutoCommit(true);
    q.setParam(QStringLiteral("TankID"), TankID);
    q.setParam(QStringLiteral("Instant"), Instant);
    q.setParam(QStringLiteral("Level"), Level);
    q.execute();
}

Currency TTankDataModule::ReadCalculVolume(int TankID)
{
    if (!CommonDM || !CommonDM->ReadTransaction) throw std::runtime_error("Нет соединения с базой данных");
    Query q(CommonDM->ReadTransaction,
            QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = :TankID)"));
    q.setParam(QStringLiteral("TankID"), TankID);
    q.execute();
    if (!q.next()) throw std::runtime_error("Емкость не найдена");
    const Currency v = CurrencyFromDb(q.numeric(QStringLiteral("CalculVolume")));
    q.close();
    return v;
}

// ---------------------------------------------------------------- TTank

TTank::TTank(QWidget* Owner) : QWidget(Owner)
{
    try {
        ReadSettings();
        BuildDisplays();
        FData = std::make_unique<TTankDataModule>();
        Reset();
    } catch (...) {
        ShowError(ErrorMsg("TTank.Create", "8E4F3B01"));
    }
}

TTank::~TTank()
{
    try {
        if (FData) FData->CloseCalibTable();
        SendDDEData(true);
        delete FMini.data();
    } catch (...) {
        ShowError(ErrorMsg("TTank.Destroy", "8E4F3B02"));
    }
}

void TTank::ReadSettings()
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    FHighlightTankColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("HighlightTankColor"), 326644));
    FFontColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("FontColor"), 0));
    FBackFontColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("BackFontColor"), 13889502));
    FUseLevelEvent = ini.readBool(QStringLiteral("Common"), QStringLiteral("UseLevelEvent"), false);
    FIsHighlightTank = ini.readBool(QStringLiteral("Pumps"), QStringLiteral("IsHighlightTank"), true);
}

void TTank::BuildDisplays()
{
    setFixedSize(250, 161);
    FBox = new QGroupBox(this);
    FBox->setGeometry(0, 0, 249, 160);
    FBox->setFont(ArialFont(9, true));

    auto setupGauge = [](TGaugeTank* g, int Diameter) {
        g->SetVolume(Currency());
        g->BackColor = 11579536;
        g->FuelColor = 65535;
        g->WaterColor = 16711680;
        g->DRColor = 255;
        g->SetWater(0);
        g->SetDeadResidue(Currency());
        g->OutlineColor = 0;
        g->SetDiameter(Diameter);
        g->ShowText = true;
        g->SetProblem(false);
    };

    FGauge = new TGaugeTank(FBox);
    FGauge->move(6, 25);
    setupGauge(FGauge, 95);

    FLamp = new TColorStateIndicator(FBox);
    FLamp->Shape = 1;
    FLamp->Border = true;
    FLamp->BorderColor = 0;
    FLamp->SetDiameter(15);
    FLamp->move(7, 17);
    FLamp->SetColorType(2);

    static const char* captions[10] = {"К ОТПУСКУ", "К ПРИЕМУ", "ВСЕГО(изм.)", "ВСЕГО(расч.)", "ВСЕГО(масса)",
                                       "Плотность", "Температура", "ТОПЛИВО", "МЁРТ.ОСТАТ.", "ВОДА"};
    const QColor white(Qt::white);
    for (int i = 0; i < 10; ++i) {
        const int top = 8 + 15 * i;
        auto* c = new QLabel(QString::fromUtf8(captions[i]), FBox);
        c->setFont(ArialFont(8, false));
        c->setGeometry(105, top, 76, 14);
        auto* v = new QLabel(NotMeasured, FBox);
        v->setFont(ArialFont(9, true));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setGeometry(181, top, 63, 14);
        SetLabelColors(v, 0, &white);
        FValues.append(v);
    }

    FStateLabel = new QLabel(FBox);
    FStateLabel->setFont(ArialFont(9, true));
    FStateLabel->setAlignment(Qt::AlignCenter);
    FStateLabel->setGeometry(2, 130, 100, 14);
    SetLabelColors(FStateLabel, 32768, nullptr);

    // The mini-tank stands in the strip; it has no parent until the strip gives it one.
    FMini = new QWidget();
    FMini->setFixedSize(194, 87);
    FMiniBevel = new QFrame(FMini);
    FMiniBevel->setFrameShape(QFrame::Panel);
    FMiniBevel->setFrameShadow(QFrame::Raised);
    FMiniBevel->setGeometry(2, 7, 192, 82);
    FMiniName = new QLabel(FMini);
    FMiniName->setFont(ArialFont(9, true));
    FMiniName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FMiniName->setGeometry(8, 1, 160, 16);
    SetLabelColors(FMiniName, FFontColor, nullptr);
    FMiniGauge = new TGaugeTank(FMini);
    FMiniGauge->move(8, 18);
    setupGauge(FMiniGauge, 60);
    FMiniLamp = new TColorStateIndicator(FMini);
    FMiniLamp->Shape = 0;
    FMiniLamp->Border = true;
    FMiniLamp->BorderColor = 0;
    FMiniLamp->setGeometry(170, 5, 12, 7);
    FMiniLamp->SetColorType(2);

    static const char* miniCaptions[4] = {"ОТПУСК", "ПРИЕМ", "ВСЕГО(из)", "ВСЕГО(рас)"};
    static const int miniLefts[4] = {79, 85, 70, 61};
    const QColor back = ColorFromRef(FBackFontColor);
    for (int i = 0; i < 4; ++i) {
        const int top = 16 + 18 * i;
        auto* c = new QLabel(QString::fromUtf8(miniCaptions[i]), FMini);
        c->setFont(ArialFont(8, false));
        c->setGeometry(miniLefts[i], top, 125 - miniLefts[i], 15);
        auto* v = new QLabel(MiniNotMeasured, FMini);
        v->setFont(ArialFont(9, true));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setGeometry(125, top, 64, 15);
        SetLabelColors(v, FFontColor, &back);
        FMiniValues.append(v);
    }
}

void TTank::ReportReason(const char* Where, const char* Code, const char* Reason)
{
    try {
        throw std::invalid_argument(Reason);
    } catch (...) {
        ShowError(ErrorMsg(Where, Code));
    }
}

QString TTank::WholeLitres(Currency Volume)
{
    const qint64 whole = Volume.raw() / Currency::Scale;   // towards zero
    return lovir::FormatSettings::current().formatNumber(double(whole), 0) + QStringLiteral(" л.");
}

// ---- ITank

int TTank::GetAddress() { return Address; }
int TTank::GetTankID() { return TankID; }
Currency TTank::GetPrice() { return Price; }
QString TTank::GetFuelName() { return FuelName; }
int TTank::GetFuelID() { return FuelID; }
Currency TTank::GetCalculVolume() { return FCalculVolume; }
Currency TTank::GetCurVolume() { return FCurVolume; }
int TTank::GetLevel() { return FLevel; }
int TTank::GetDensity() { return FDensity; }
int TTank::GetTemperature() { return FTemperature; }
QString TTank::GetTankExtCode() { return TankExtCode; }
QString TTank::GetFuelExtCode() { return FuelExtCode; }
bool TTank::Locked() { return FLockCount > 0; }
int TTank::GetState() { return int(FState); }

int TTank::GetTankNum()
{
    try {
        bool ok = false;
        const int n = TankNum.trimmed().toInt(&ok);
        if (!ok) throw std::invalid_argument("Номер емкости не является числом");
        return n;
    } catch (...) {
        ShowError(ErrorMsg("TTank.GetTankNum", "8E4F3B03"));
        return 0;
    }
}

std::shared_ptr<ITank> TTank::GetNext()
{
    try {
        if (!Next) return nullptr;
        return Next->weak_from_this().lock();
    } catch (...) {
        ShowError(ErrorMsg("TTank.GetNext", "8E4F3B04"));
        return nullptr;
    }
}

bool TTank::IsFull()
{
    try {
        if (FLevel >= 0 && FLevel >= 0.985 * MaxHeight) return true;
        return FCalculVolume.toDouble() >= 0.95 * MaxVolume.toDouble();
    } catch (...) {
        ShowError(ErrorMsg("TTank.IsFull", "8E4F3B05"));
        return false;
    }
}

bool TTank::IsDeadRest()
{
    try {
        if (FLevel >= 0 && FLevel <= DeadResidue) return true;
        return DeReLiter.raw() != 0 && DeReLiter >= FCalculVolume;
    } catch (...) {
        ShowError(ErrorMsg("TTank.IsDeadRest", "8E4F3B06"));
        return false;
    }
}

bool TTank::OfferDose(Currency Dose)
{
    try {
        const bool fits = (FCalculVolume + Dose).toDouble() <= 0.95 * MaxVolume.toDouble();
        return fits && (FLevel == -1 || FLevel < 0.985 * MaxHeight);
    } catch (...) {
        ShowError(ErrorMsg("TTank.OfferDose", "8E4F3B07"));
        return false;
    }
}

bool TTank::OfferDoseByVolume(Currency Dose)
{
    try {
        return (FCalculVolume + Dose).toDouble() <= 0.95 * MaxVolume.toDouble() || Dose.raw() < 0;
    } catch (...) {
        ShowError(ErrorMsg("TTank.OfferDoseByVolume", "8E4F3B08"));
        return false;
    }
}

Currency TTank::GetAvailableVolume()
{
    try {
        // Nothing known about the contents yet: the tank's usable capacity is the only bound,
        // so no order is refused as too large for want of a measurement.
        if (FCurVolume.raw() < 0) return MaxVolume - DeReLiter;
        return FCurVolume - DeReLiter;
    } catch (...) {
        ShowError(ErrorMsg("TTank.GetAvailableVolume", "8E4F3B09"));
        return Currency();
    }
}

quint32 TTank::GetFuelColor()
{
    return FGauge ? FGauge->FuelColor : 0;
}

void TTank::Lock()
{
    ++FLockCount;
}

void TTank::Unlock()
{
    if (FLockCount > 0) --FLockCount;
}

void TTank::DecCalculVolume(Currency Volume)
{
    try {
        SetCalculVolume(FCalculVolume - Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.DecCalculVolume", "8E4F3B0A"));
    }
}

void TTank::RefreshCalculVolume()
{
    try {
        if (FLockCount > 0) return;
        SetCalculVolume(FData->ReadCalculVolume(TankID));
    } catch (...) {
        ShowError(ErrorMsg("TTank.RefreshCalculVolume", "8E4F3B0B"));
    }
}

void TTank::Highlight()
{
    try {
        if (FIsHighlightTank) SetLabelColors(FMiniName, FHighlightTankColor, nullptr);
    } catch (...) {
        ShowError(ErrorMsg("TTank.Highlight", "8E4F3B0C"));
    }
}

void TTank::Unhighlight()
{
    try {
        // Back to the name's own colour, not to another label's.
        if (FIsHighlightTank) SetLabelColors(FMiniName, FFontColor, nullptr);
    } catch (...) {
        ShowError(ErrorMsg("TTank.Unhighlight", "8E4F3B0D"));
    }
}

// ---- set-up

void TTank::FindItems()
{
    static const char* suffixes[6] = {"_Volume", "_Level", "_Mass", "_Water", "_Density", "_Temperature"};
    FItemNames.clear();
    TTankFuelSrv* conv = FConv ? FConv.data() : TTankFuelSrv::Find();
    for (const char* s : suffixes) {
        const QString name = QStringLiteral("Tank") + TankNum + QString::fromLatin1(s);
        FItemNames.append(name);
        if (conv) conv->FindOrCreateItem(name);
    }
}

void TTank::SetTankNum(const QString& Number)
{
    try {
        TankNum = Number;
        const QString caption = QStringLiteral(" <") + TankNum + QStringLiteral("> ") + FuelName + QStringLiteral(" ");
        FBox->setTitle(caption);
        FMiniName->setText(caption);
        FindItems();
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetTankNum", "8E4F3B10"));
    }
}

void TTank::SetFuelName(const QString& Name)
{
    try {
        FuelName = Name;
        const QString caption = QStringLiteral(" <") + TankNum + QStringLiteral("> ") + FuelName + QStringLiteral(" ");
        FBox->setTitle(caption);
        FMiniName->setText(caption);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetFuelName", "8E4F3B11"));
    }
}

void TTank::SetTankID(int ID)
{
    try {
        TankID = ID;
        FData->OpenCalibTable(ID);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetTankID", "8E4F3B12"));
    }
}

void TTank::SetMaxVolume(Currency Volume)
{
    try {
        // A capacity of zero would make every gauge callback divide by zero: keep the last good one.
        if (Volume.raw() <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
        Reset();
        MaxVolume = Volume;
        FGauge->SetMaxVolume(Volume);
        FMiniGauge->SetMaxVolume(Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMaxVolume", "8E4F3B13"));
    }
}

void TTank::SetMaxHeight(int Height)
{
    try {
        if (Height <= 0) throw std::invalid_argument("Верхний предел не должен быть ниже нижнего");
        Reset();
        MaxHeight = Height;
        FGauge->SetMaxHeight(Height);
        FMiniGauge->SetMaxHeight(Height);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMaxHeight", "8E4F3B14"));
    }
}

void TTank::SetDeadResidue(int Height)
{
    try {
        if (Height < 0)
            ReportReason("TTank.SetDeadResidue", "8E4F3B15", "Уровень мертвого остатка не может быть отрицательный");
        if (Height > MaxHeight) Height = MaxHeight;
        DeadResidue = Height;
        FValues[8]->setText(QString::number(Height) + QStringLiteral(" мм"));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDeadResidue", "8E4F3B15"));
    }
}

void TTank::SetDeReLiter(Currency Volume)
{
    try {
        if (Volume.raw() < 0)
            ReportReason("TTank.SetDeReLiter", "8E4F3B16", "Объем мертвого остатка не может быть отрицательный");
        DeReLiter = Volume > MaxVolume ? MaxVolume : Volume;
        FGauge->SetDeadResidue(Volume);
        FMiniGauge->SetDeadResidue(Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDeReLiter", "8E4F3B16"));
    }
}

void TTank::SetBlocked(bool Flag)
{
    try {
        FBlocked = Flag;
        SetState();
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetBlocked", "8E4F3B17"));
    }
}

void TTank::SetDdeServerConv(TTankFuelSrv* Conversation)
{
    try {
        FConv = Conversation;
        FindItems();
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDdeServerConv", "8E4F3B18"));
    }
}

void TTank::SetMiniTankParent(QWidget* Parent)
{
    try {
        FMini->setParent(Parent);
        FMini->setVisible(Parent != nullptr);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMiniTankParent", "8E4F3B19"));
    }
}

void TTank::SetMiniTankTop(int Top)
{
    try {
        FMini->move(FMini->x(), Top);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMiniTankTop", "8E4F3B1A"));
    }
}

void TTank::SetMiniTankVisible(bool Flag)
{
    try {
        FMini->setVisible(Flag);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMiniTankVisible", "8E4F3B1B"));
    }
}

bool TTank::MiniTankVisible() const
{
    return FMini && !FMini->isHidden();
}

void TTank::SetGaugeColor(quint32 TGaugeTank::*Field, quint32 Color, const char* Where, const char* Code)
{
    try {
        for (TGaugeTank* g : {FGauge, FMiniGauge}) {
            g->*Field = Color;
            g->update();
        }
    } catch (...) {
        ShowError(ErrorMsg(Where, Code));
    }
}

void TTank::SetGaugeBackColor(quint32 Color)
{
    SetGaugeColor(&TGaugeTank::BackColor, Color, "TTank.SetGaugeBackColor", "8E4F3B1C");
}

void TTank::SetGaugeFuelColor(quint32 Color)
{
    SetGaugeColor(&TGaugeTank::FuelColor, Color, "TTank.SetGaugeFuelColor", "8E4F3B1D");
}

void TTank::SetGaugeWaterColor(quint32 Color)
{
    SetGaugeColor(&TGaugeTank::WaterColor, Color, "TTank.SetGaugeWaterColor", "8E4F3B1E");
}

void TTank::SetGaugeDRColor(quint32 Color)
{
    SetGaugeColor(&TGaugeTank::DRColor, Color, "TTank.SetGaugeDRColor", "8E4F3B1F");
}

// ---- values

void TTank::Reset()
{
    FLevel = -1;
    FCurVolume = Currency::fromInt(-1);
    FVolumeMeasured = false;
    FCalculVolume = Currency::fromInt(ResetCalculVolume);
    FMass = Currency::fromInt(-1);
    FWater = -1;
    FTemperature = -100;
    FDensity = -1;
    FBlocked = false;
    FState = tsNoData;
}

void TTank::SetLevel(int Level)
{
    try {
        // Capped before the comparison, so that a reading above the tank's height repeated
        // by every callback is still "unchanged" and journals nothing more.
        if (MaxHeight > 0 && Level > MaxHeight) Level = MaxHeight;
        if (Level == FLevel) return;
        FLevel = Level;
        SetState();
        FValues[7]->setText(LevelText(Level));
        if (Level >= 0) {
            SendDDEData(false);
            if (FUseLevelEvent) FData->AppendLevelEvent(TankID, lovir::Clock::now(), Level);
        }
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetLevel", "8E4F3B20"));
    }
}

void TTank::ShowVolumes()
{
    const QString measured = WholeLitres(FCurVolume);
    const QString give = WholeLitres(FCurVolume - DeReLiter);
    const Currency capacity = Currency::fromDouble(0.95 * FGauge->MaxVolume().toDouble());
    const QString take = WholeLitres(capacity - FCurVolume);
    FValues[0]->setText(give);
    FValues[1]->setText(take);
    FValues[2]->setText(measured);
    FMiniValues[0]->setText(give);
    FMiniValues[1]->setText(take);
    FMiniValues[2]->setText(measured);
}

void TTank::SetCurVolume(Currency Volume)
{
    try {
        if (Volume.raw() < 0)
            ReportReason("TTank.SetCurVolume", "8E4F3B21", "Объем не может быть отрицательный");
        if (Volume > MaxVolume && MaxVolume.raw() > 0) Volume = MaxVolume;
        if (Volume == FCurVolume) return;
        FCurVolume = Volume;
        SetState();
        FGauge->SetVolume(Volume);
        FMiniGauge->SetVolume(Volume);
        ShowVolumes();
        SendDDEData(false);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetCurVolume", "8E4F3B21"));
    }
}

Currency TTank::BookVolume() const
{
    return FCalculVolume.raw() < 0 ? Currency() : FCalculVolume;
}

void TTank::SetCalculVolume(Currency Volume)
{
    try {
        if (Volume == FCalculVolume) return;
        const QString text = WholeLitres(Volume);
        FValues[3]->setText(text);
        FMiniValues[3]->setText(text);
        FCalculVolume = Volume;
        if (!FVolumeMeasured) SetCurVolume(Volume.raw() < 0 ? Currency() : Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetCalculVolume", "8E4F3B22"));
    }
}

void TTank::SetWater(int Water)
{
    try {
        if (MaxHeight > 0 && Water > MaxHeight) Water = MaxHeight;
        if (Water == FWater) return;
        FWater = Water;
        SetState();
        if (Water < 0) {
            FValues[9]->setText(NotMeasured);
            FGauge->SetWater(0);
            FMiniGauge->SetWater(0);
        } else {
            FValues[9]->setText(LevelText(Water));
            FGauge->SetWater(Water);
            FMiniGauge->SetWater(Water);
            SendDDEData(false);
        }
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetWater", "8E4F3B23"));
    }
}

void TTank::ShowValue(int Index, bool Measured, const QString& Text)
{
    FValues[Index]->setText(Measured ? Text : NotMeasured);
    if (Measured) SendDDEData(false);
}

void TTank::SetTemperature(int Temperature)
{
    try {
        if (Temperature == FTemperature) return;
        FTemperature = Temperature;
        ShowValue(6, Temperature >= -99, QString::number(Temperature) + QStringLiteral(" C "));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetTemperature", "8E4F3B24"));
    }
}

void TTank::SetDensity(int Density)
{
    try {
        if (Density == FDensity) return;
        FDensity = Density;
        ShowValue(5, Density >= 0, QString::number(Density) + QStringLiteral("  "));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDensity", "8E4F3B25"));
    }
}

void TTank::SetMass(Currency Mass)
{
    try {
        if (Mass == FMass) return;
        FMass = Mass;
        ShowValue(4, Mass > Currency::fromInt(-1), MassText(Mass) + QStringLiteral(" кг"));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMass", "8E4F3B26"));
    }
}

Currency TTank::LevelToVolume(int Level)
{
    try {
        if (!IsCalibTable || Level <= 0) return Currency();
        const auto& rows = FData->CalibTable();
        if (rows.isEmpty()) throw std::domain_error("Градуировочная таблица емкости пуста");
        int i = 0;
        while (i < rows.size() - 1 && Level > rows.at(i).Level) ++i;
        const auto& p1 = rows.at(i);
        const auto& p0 = rows.at(i > 0 ? i - 1 : 0);
        if (p1.Volume == p0.Volume) return p0.Volume;
        if (p1.Level == p0.Level) throw std::domain_error("Две точки градуировочной таблицы на одном уровне");
        const double v = p0.Volume.toDouble()
            + double(Level - p0.Level) / double(p1.Level - p0.Level) * (p1.Volume - p0.Volume).toDouble();
        return Currency::fromDouble(RoundToDigits(4, v));
    } catch (...) {
        ShowError(ErrorMsg("TTank.LevelToVolume", "8E4F3B27"));
        return Currency();
    }
}

Currency TTank::CalcMass(int Density, Currency Volume)
{
    return Currency::fromDouble(RoundToDigits(4, Volume.toDouble() * Density / 1000.0));
}

QString TTank::StateText() const
{
    return FStateLabel ? FStateLabel->text() : QString();
}

void TTank::SetStateTextAndLamps(TTankState S)
{
    const TStateLook& look = LookOf(S);
    FStateLabel->setText(QString::fromUtf8(look.Text));
    if (look.Text[0]) SetLabelColors(FStateLabel, look.Color, nullptr);
    FLamp->SetColorType(look.LampType);
    FMiniLamp->SetColorType(look.LampType);
}

void TTank::EnterState(TTankState S)
{
    if (S == FState) return;
    FState = S;
    SetStateTextAndLamps(S);
}

void TTank::SetState()
{
    try {
        if (FState == tsNoLink || FState == tsFailure || FState == tsInitialising) return;
        const double maxV = MaxVolume.toDouble();
        const double cur = FCurVolume.toDouble();
        TTankState s;
        if ((FLevel >= 0 && FLevel > 0.95 * MaxHeight) || cur > 0.95 * maxV)
            s = tsOverflow;
        else if (FBlocked)
            s = tsBlocked;
        else if ((FLevel >= 0 && FLevel < DeadResidue + 0.05 * MaxHeight) || cur < DeReLiter.toDouble() + 0.05 * maxV)
            s = tsLowFuel;
        else if (FWater >= WaterAlarm)
            s = tsMuchWater;
        else if (FLevel == -1 && !FVolumeMeasured && FWater == -1 && FTemperature == -100 && FDensity == -1)
            s = tsNoData;
        else
            s = tsNormal;
        EnterState(s);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetState", "8E4F3B28"));
    }
}

void TTank::LevelGageUpdate(std::shared_ptr<ILevelGageChannel> Channel)
{
    try {
        if (!Channel) return;
        const int status = Channel->GetStatus();
        switch (status) {
        case 0:
            if (FState != tsNoData) {
                // A gauge without data does not make the book volume or a running receipt
                // measurement unknown: both survive the reset.
                const Currency book = FCalculVolume;
                const bool blocked = FBlocked;
                Reset();
                FBlocked = blocked;
                FLamp->SetColorType(2);
                FMiniLamp->SetColorType(2);
                FStateLabel->clear();
                FCalculVolume = book;
                SetCurVolume(BookVolume());
            }
            break;
        case 1:
        case 2:
        case 4: {
            const TTankState s = status == 1 ? tsNoLink : status == 2 ? tsFailure : tsInitialising;
            if (FState != s) {
                FState = s;
                SetStateTextAndLamps(s);
            }
            break;
        }
        case 3:
            if (FState != tsNormal) {
                FState = tsNormal;
                FLamp->SetColorType(0);
                FMiniLamp->SetColorType(0);
                FStateLabel->clear();
                SetState();
            }
            break;
        default:
            break;
        }
        if (status == 0) return;

        SetLevel(Channel->GetLevel());
        SetTemperature(Channel->GetTemperature());
        SetWater(Channel->GetWaterLevel());
        SetDensity(int(RoundAwayFromZero(Channel->GetDensity())));

        if (IsCalibTable) {
            if (Channel->GetLevel() >= 0) {
                FVolumeMeasured = true;
                SetCurVolume(LevelToVolume(FLevel));
            } else {
                FVolumeMeasured = false;
                SetCurVolume(BookVolume());
            }
            if (Channel->GetTemperature() >= -99 && Channel->GetDensity() > -1)
                SetMass(CalcMass(FDensity, FCurVolume));
        } else {
            const double v = Channel->GetVolume();
            if (v > -1) {
                FVolumeMeasured = true;
                SetCurVolume(Currency::fromDouble(v));
            } else {
                FVolumeMeasured = false;
                SetCurVolume(BookVolume());
            }
            SetMass(Currency::fromDouble(Channel->GetMass()));
        }
    } catch (...) {
        ShowError(ErrorMsg("TTank.LevelGageUpdate", "8E4F3B29"));
    }
}

void TTank::UpdateTimer()
{
    try {
        FLamp->Blink();
        FMiniLamp->Blink();
    } catch (...) {
        ShowError(ErrorMsg("TTank.UpdateTimer", "8E4F3B2A"));
    }
}

void TTank::SendDDEData(bool Clear)
{
    try {
        TTankFuelSrv* conv = FConv.data();
        if (!conv || FItemNames.size() != 6) return;
        if (Clear) {
            for (const QString& n : FItemNames) conv->SetItemText(n, QString());
            return;
        }
        const qint64 litres = FCurVolume.raw() / Currency::Scale;
        conv->SetItemText(FItemNames[0], lovir::FormatSettings::current().formatNumber(double(litres), 0));
        conv->SetItemText(FItemNames[1], FLevel < 0 ? QString() : QString::number(FLevel));
        conv->SetItemText(FItemNames[2], FMass <= Currency::fromInt(-1) ? QString() : MassText(FMass));
        conv->SetItemText(FItemNames[3], FWater < 0 ? QString() : QString::number(FWater));
        conv->SetItemText(FItemNames[4], FDensity < 0 ? QString() : QString::number(FDensity));
        conv->SetItemText(FItemNames[5], FTemperature < -99 ? QString() : QString::number(FTemperature));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SendDDEData", "8E4F3B2B"));
    }
}
