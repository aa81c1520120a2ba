/*
 * Shows one fuel tank as a full panel and as a mini panel, and keeps both in step with FModel.
 * Setters and gauge readings go into the model, which answers with change flags; Render then
 * updates the labels, gauges and lamps those flags name, publishes the values through FConv and
 * may record a level event. TTankDataModule is the database side: calibration points, level events
 * and the calculated volume. Set the tank ID before asking for a refresh, and the tank number
 * before expecting published values, since the item names are built from it.
 */
#include "Tank.h"

#include "ColorStateIndicator.h"
#include "GaugeTank.h"
#include "PumpSettings.h"
#include "TankFuelSrv.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Contrast.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include <stdexcept>

using lovir::Currency;

namespace {

const QString NotMeasured = QStringLiteral("не измер.");
const QString MiniNotMeasured = QStringLiteral("не изм.");

QFont TankArialFont(int Size, bool Bold)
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
        // A label does not fill its own background by default, so without this the Window colour
        // would be set but not seen.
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
    // The row number is the state's number, so the rows must follow the order of TTankState: state
    // 3 gives the water warning with lamp type 7. States 0 and 4 have no text and differ only by
    // lamp.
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
    // Clamped so that an unexpected number cannot read outside the table: -1 takes row 0 and 12
    // takes row 8.
    return looks[qBound(0, int(S), 8)];
}

// Values shown in a panel and published.
QString LevelText(int V) { return V < 0 ? NotMeasured : QString::number(V) + QStringLiteral(" мм"); }
// Gives the bare number because it serves two uses: the panel appends its unit, while the
// published item goes without one.
QString MassText(Currency Mass) { return lovir::FormatSettings::current().formatFloat(Mass.toDouble(), 0); }

} // namespace

// ---------------------------------------------------------------- TTankDataModule

TTankDataModule::TTankDataModule()
{
    // The write transaction is made only if the database is there at construction. Without it the
    // tank still works, but AppendLevelEvent throws.
    if (CommonDM && CommonDM->Database)
        FWriteTr = std::make_unique<Transaction>(
            CommonDM->Database, TransactionParams::readCommittedWrite());
}

TTankDataModule::~TTankDataModule() = default;

void TTankDataModule::OpenCalibTable(int TankID)
{
    // Emptied before anything can fail or return, so a tank without a connection gets an empty
    // table and not the points of the tank loaded before.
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
    // Set last, so a query that throws midway leaves the table marked inactive.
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
    // Nothing in this class commits FWriteTr by hand, so the insert has to commit itself.
    q.setAutoCommit(true);
    q.setParam(QStringLiteral("TankID"), TankID);
    q.setParam(QStringLiteral("Instant"), Instant);
    q.setParam(QStringLiteral("Level"), Level);
    q.execute();
}

Currency TTankDataModule::ReadCalculVolume(int TankID)
{
    // Throws instead of answering zero, because the caller would store a zero as a real volume and
    // show the tank as empty.
    if (!CommonDM || !CommonDM->ReadTransaction) throw std::runtime_error("Нет соединения с базой данных");
    // Read after every order: prepared once.
    if (!FCalculVolume || FCalculVolume->transaction() != CommonDM->ReadTransaction)
        FCalculVolume = std::make_unique<Query>(CommonDM->ReadTransaction,
                                                QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = :TankID)"));
    // A kept query belongs to one transaction object, so the check above builds a new one whenever
    // CommonDM holds a different transaction.
    Query& q = *FCalculVolume;
    // Tank rows are never deleted, yet a read-committed read can pass over a row whose update
    // by another desk commits while the read walks its versions: read it again before calling
    // the tank gone.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A miss or an earlier exception can leave the cursor open; it is closed before the
        // parameter is set and the query run again.
        q.close();
        q.setParam(QStringLiteral("TankID"), TankID);
        q.execute();
        if (q.next()) {
            // The value is taken out before the cursor is closed, and closing leaves the query
            // ready for the next order.
            const Currency v = CurrencyFromDb(q.numeric(QStringLiteral("CalculVolume")));
            q.close();
            return v;
        }
    }
    throw std::runtime_error("Емкость не найдена");
}

// ---------------------------------------------------------------- TTank

TTank::TTank(QWidget* Owner)
    : QWidget(Owner), FModel([this](const char* Where, const char* Code, const char* Reason) {
          // The model hands its complaints to this callback. It captures this, which holds because
          // the model is a member and dies with the widget.
          ReportReason(Where, Code, Reason);
      })
{
    try {
        // Must come before BuildDisplays, which colours the mini panel with FFontColor and
        // FBackFontColor.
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
        // Blanks the published items while the item names still exist, so readers are not left
        // with the last figures of a tank that is gone.
        SendDDEData(true);
        // Once placed in a strip, the mini panel is owned by that strip and may have been deleted
        // with it. The tracked pointer is then null, and deleting null does nothing.
        delete FMini.data();
    } catch (...) {
        ShowError(ErrorMsg("TTank.Destroy", "8E4F3B02"));
    }
}

// Runs once, from the constructor, so a changed setting reaches only tanks created afterwards. A
// missing key takes the default given in its call.
void TTank::ReadSettings()
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    FHighlightTankColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("HighlightTankColor"), 326644));
    FFontColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("FontColor"), 0));
    FBackFontColor = quint32(ini.readInteger(QStringLiteral("Colors"), QStringLiteral("BackFontColor"), 13889502));
    FUseLevelEvent = ini.readBool(QStringLiteral("Common"), QStringLiteral("UseLevelEvent"), false);
    FIsHighlightTank = TPumpSettings::Read(ini).IsHighlightTank;
}

void TTank::BuildDisplays()
{
    setFixedSize(250, 161);
    FBox = new QGroupBox(this);
    FBox->setGeometry(0, 0, 249, 160);
    FBox->setFont(TankArialFont(9, true));

    // Both gauges start from the same empty state and colours, and differ only in diameter: 95 in
    // the panel and 60 in the mini panel.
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

    // The order of the rows is the order down the panel. The pointer to member ties a caption to
    // the label that Render fills later, so a row can be moved without touching the code that
    // updates it.
    static const struct {
        const char* Caption;
        QLabel* TPanelValues::*Field;
    } fields[] = {
        {"К ОТПУСКУ", &TPanelValues::ToGive},        {"К ПРИЕМУ", &TPanelValues::ToTake},
        {"ВСЕГО(изм.)", &TPanelValues::Measured},    {"ВСЕГО(расч.)", &TPanelValues::Calculated},
        {"ВСЕГО(масса)", &TPanelValues::Mass},       {"Плотность", &TPanelValues::Density},
        {"Температура", &TPanelValues::Temperature}, {"ТОПЛИВО", &TPanelValues::Fuel},
        {"МЁРТ.ОСТАТ.", &TPanelValues::DeadResidue}, {"ВОДА", &TPanelValues::Water},
    };
    const QColor white(Qt::white);
    // Ten rows, 15 pixels apart, start at 8: the last begins at 143 and ends at 157, just inside
    // the box of height 160. An eleventh row would not fit.
    int top = 8;
    for (const auto& f : fields) {
        auto* c = new QLabel(QString::fromUtf8(f.Caption), FBox);
        c->setFont(TankArialFont(8, false));
        c->setGeometry(105, top, 76, 14);
        auto* v = new QLabel(NotMeasured, FBox);
        v->setFont(TankArialFont(9, true));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setGeometry(181, top, 63, 14);
        SetLabelColors(v, 0, &white);
        FValues.*f.Field = v;
        top += 15;
    }

    FStateLabel = new QLabel(FBox);
    FStateLabel->setFont(TankArialFont(9, true));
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
    FMiniName->setFont(TankArialFont(9, true));
    FMiniName->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FMiniName->setGeometry(8, 1, 160, 16);
    lovir::SetReadableTextColor(FMiniName, ColorFromRef(FFontColor));
    FMiniGauge = new TGaugeTank(FMini);
    FMiniGauge->move(8, 18);
    setupGauge(FMiniGauge, 60);
    FMiniLamp = new TColorStateIndicator(FMini);
    FMiniLamp->Shape = 0;
    FMiniLamp->Border = true;
    FMiniLamp->BorderColor = 0;
    FMiniLamp->setGeometry(170, 5, 12, 7);
    FMiniLamp->SetColorType(2);

    static const struct {
        // Left differs because the captions do, but the width of 125 - Left puts the right edge of
        // the caption at 125, where the value begins. Left 79 gives a width of 46, and Left 61
        // gives 64.
        const char* Caption;
        int Left;
        QLabel* TMiniValues::*Field;
    } miniFields[] = {
        {"ОТПУСК", 79, &TMiniValues::ToGive},
        {"ПРИЕМ", 85, &TMiniValues::ToTake},
        {"ВСЕГО(из)", 70, &TMiniValues::Measured},
        {"ВСЕГО(рас)", 61, &TMiniValues::Calculated},
    };
    const QColor back = ColorFromRef(FBackFontColor);
    // Four rows, 18 pixels apart, run from 16 to 70, so the last one ends at 85 of the 87 pixels
    // available.
    top = 16;
    for (const auto& f : miniFields) {
        auto* c = new QLabel(QString::fromUtf8(f.Caption), FMini);
        c->setFont(TankArialFont(8, false));
        c->setGeometry(f.Left, top, 125 - f.Left, 15);
        auto* v = new QLabel(MiniNotMeasured, FMini);
        v->setFont(TankArialFont(9, true));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        v->setGeometry(125, top, 64, 15);
        SetLabelColors(v, FFontColor, &back);
        FMiniValues.*f.Field = v;
        top += 18;
    }
}

void TTank::ReportReason(const char* Where, const char* Code, const char* Reason)
{
    try {
        // ErrorMsg takes only a place and a code, so the reason is thrown and caught at once to be
        // the current exception, as it is in the other handlers.
        throw std::invalid_argument(Reason);
    } catch (...) {
        ShowError(ErrorMsg(Where, Code));
    }
}

QString TTank::WholeNumber(Currency Volume)
{
    // the whole litres, towards zero, with the digits grouped
    return lovir::FormatSettings::current().formatNumber(Currency::fromRaw(Volume.raw() / Currency::Scale * Currency::Scale), 0);
}

QString TTank::WholeLitres(Currency Volume)
{
    return WholeNumber(Volume) + QStringLiteral(" л.");
}

// ---- ITank

int TTank::GetAddress() { return Address; }
int TTank::GetTankID() { return TankID; }
Currency TTank::GetPrice() { return Price; }
QString TTank::GetFuelName() { return FuelName; }
int TTank::GetFuelID() { return FuelID; }
Currency TTank::GetCalculVolume() { return FModel.CalculVolume(); }
Currency TTank::GetCurVolume() { return FModel.CurVolume(); }
int TTank::GetLevel() { return FModel.Level(); }
int TTank::GetDensity() { return FModel.Density(); }
int TTank::GetTemperature() { return FModel.Temperature(); }
QString TTank::GetTankExtCode() { return TankExtCode; }
QString TTank::GetFuelExtCode() { return FuelExtCode; }
bool TTank::Locked() { return FLockCount > 0; }
int TTank::GetState() { return int(FModel.State()); }

int TTank::GetTankNum()
{
    try {
        bool ok = false;
        // TankNum is kept as text because it also goes into captions and item names. Here " 7 "
        // gives 7, while "7A" or an empty text is reported and answers 0.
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
        // Next is a plain pointer, so shared ownership is taken from the object itself and no
        // second owner count is started. The result is null if no shared_ptr owns that tank.
        return Next->weak_from_this().lock();
    } catch (...) {
        ShowError(ErrorMsg("TTank.GetNext", "8E4F3B04"));
        return nullptr;
    }
}

bool TTank::IsFull()
{
    try {
        return FModel.IsFull();
    } catch (...) {
        ShowError(ErrorMsg("TTank.IsFull", "8E4F3B05"));
        return false;
    }
}

bool TTank::IsDeadRest()
{
    try {
        return FModel.IsDeadRest();
    } catch (...) {
        ShowError(ErrorMsg("TTank.IsDeadRest", "8E4F3B06"));
        return false;
    }
}

bool TTank::OfferDose(Currency Dose)
{
    try {
        return FModel.OfferDose(Dose);
    } catch (...) {
        ShowError(ErrorMsg("TTank.OfferDose", "8E4F3B07"));
        return false;
    }
}

bool TTank::OfferDoseByVolume(Currency Dose)
{
    try {
        return FModel.OfferDoseByVolume(Dose);
    } catch (...) {
        ShowError(ErrorMsg("TTank.OfferDoseByVolume", "8E4F3B08"));
        return false;
    }
}

Currency TTank::GetAvailableVolume()
{
    try {
        return FModel.AvailableVolume();
    } catch (...) {
        ShowError(ErrorMsg("TTank.GetAvailableVolume", "8E4F3B09"));
        // A failure answers zero, so it cannot be mistaken for fuel in hand.
        return Currency();
    }
}

quint32 TTank::GetFuelColor()
{
    return FGauge ? FGauge->FuelColor : 0;
}

void TTank::Lock()
{
    // Locks are counted: after two calls of Lock, the tank stays locked until Unlock has been
    // called twice.
    ++FLockCount;
}

void TTank::Unlock()
{
    // A surplus Unlock is ignored. If the count could fall to -1, the next Lock would only bring
    // it back to 0 and Locked would still answer false.
    if (FLockCount > 0) --FLockCount;
}

void TTank::DecCalculVolume(Currency Volume)
{
    try {
        // Goes through the setter so that both panels follow: 1000 less 150 shows 850. The lock is
        // not consulted here, unlike in RefreshCalculVolume.
        SetCalculVolume(FModel.CalculVolume() - Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.DecCalculVolume", "8E4F3B0A"));
    }
}

void TTank::RefreshCalculVolume()
{
    try {
        // While the tank is locked, the stored figure must not replace the one in the model. A
        // skipped refresh is not remembered, and Unlock does not make up for it.
        if (FLockCount > 0) return;
        // If the read throws, the setter is not reached and the model keeps its previous
        // calculated volume.
        SetCalculVolume(FData->ReadCalculVolume(TankID));
    } catch (...) {
        ShowError(ErrorMsg("TTank.RefreshCalculVolume", "8E4F3B0B"));
    }
}

void TTank::Highlight()
{
    try {
        // The highlight's yellow on the strip's silver is shaded until it reads.
        if (FIsHighlightTank) lovir::SetReadableTextColor(FMiniName, ColorFromRef(FHighlightTankColor));
    } catch (...) {
        ShowError(ErrorMsg("TTank.Highlight", "8E4F3B0C"));
    }
}

void TTank::Unhighlight()
{
    try {
        // Back to the name's own colour, not to another label's.
        if (FIsHighlightTank) lovir::SetReadableTextColor(FMiniName, ColorFromRef(FFontColor));
    } catch (...) {
        ShowError(ErrorMsg("TTank.Unhighlight", "8E4F3B0D"));
    }
}

// ---- set-up

void TTank::FindItems()
{
    // SendDDEData addresses the items by position, 0 to 5, so this order must match the order
    // there. Tank number 3 gives Tank3_Volume first and Tank3_Temperature last.
    static const char* suffixes[6] = {"_Volume", "_Level", "_Mass", "_Water", "_Density", "_Temperature"};
    // Runs again whenever the number or the conversation changes, so the list is rebuilt and does
    // not grow past six names.
    FItemNames.clear();
    // Without a conversation of its own, the tank creates its items in whatever server Find
    // returns. SendDDEData uses FConv alone, so values flow only after SetDdeServerConv.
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
        // The caption joins number and fuel name, and either setter rebuilds it whole, so the two
        // may be called in any order.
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
        // The item names contain the number but not the fuel, so there is no need to run FindItems
        // here.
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
        // Must follow OpenCalibTable, which fills the table. Without a connection that call
        // returns quietly and the model gets an empty table; if it throws, this line is skipped.
        FModel.CalibTable = FData->CalibTable();
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetTankID", "8E4F3B12"));
    }
}

void TTank::SetMaxVolume(Currency Volume)
{
    try {
        // This setter of the model gives no change flags to pass to Render, so both gauges are
        // told directly.
        FModel.SetMaxVolume(Volume);
        FGauge->SetMaxVolume(Volume);
        FMiniGauge->SetMaxVolume(Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMaxVolume", "8E4F3B13"));
    }
}

void TTank::SetMaxHeight(int Height)
{
    try {
        FModel.SetMaxHeight(Height);
        FGauge->SetMaxHeight(Height);
        FMiniGauge->SetMaxHeight(Height);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMaxHeight", "8E4F3B14"));
    }
}

void TTank::SetDeadResidue(int Height)
{
    try {
        FModel.SetDeadResidue(Height);
        // Shows the height the model holds after the call and not the argument, so the label
        // agrees with the figure used in calculations.
        FValues.DeadResidue->setText(QString::number(FModel.DeadResidue) + QStringLiteral(" мм"));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDeadResidue", "8E4F3B15"));
    }
}

void TTank::SetDeReLiter(Currency Volume)
{
    try {
        // The same dead residue as a volume: SetDeadResidue takes its height for the label, while
        // the gauges draw it from this figure. Set both for one tank.
        FModel.SetDeReLiter(Volume);
        FGauge->SetDeadResidue(Volume);
        FMiniGauge->SetDeadResidue(Volume);
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDeReLiter", "8E4F3B16"));
    }
}

void TTank::SetBlocked(bool Flag)
{
    try {
        Render(FModel.SetBlocked(Flag));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetBlocked", "8E4F3B17"));
    }
}

void TTank::SetDdeServerConv(TTankFuelSrv* Conversation)
{
    try {
        // Stored before FindItems, which prefers FConv and would otherwise create the items
        // elsewhere.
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
        // Qt hides a widget when its parent changes, so it has to be shown again. With a null
        // parent it stays hidden, or it would appear as a window of its own.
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
    // isHidden tells whether the panel itself was hidden. isVisible would also answer false
    // whenever the strip around it is off screen.
    return FMini && !FMini->isHidden();
}

void TTank::SetGaugeColor(quint32 TGaugeTank::*Field, quint32 Color, const char* Where, const char* Code)
{
    try {
        for (TGaugeTank* g : {FGauge, FMiniGauge}) {
            g->*Field = Color;
            // Assigning a colour field does not repaint the gauge, so a repaint is requested.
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

void TTank::Render(TTankModel::Changes c)
{
    using M = TTankModel;
    const TTankModel& m = FModel;
    // One reading can raise several flags, so they are tested one by one and not as alternatives.
    if (c & M::StateChanged) SetStateTextAndLamps(m.State());
    if (c & M::LevelChanged) FValues.Fuel->setText(LevelText(m.Level()));
    if (c & M::CurVolumeChanged) {
        FGauge->SetVolume(m.CurVolume());
        FMiniGauge->SetVolume(m.CurVolume());
        // The volumes to give and to take come from the model along with the measured one, so all
        // three are refreshed together.
        ShowVolumes();
    }
    if (c & M::CalculVolumeChanged) {
        const QString text = WholeLitres(m.CalculVolume());
        FValues.Calculated->setText(text);
        FMiniValues.Calculated->setText(text);
    }
    if (c & M::WaterChanged) {
        const bool measured = M::WaterMeasured(m.Water());
        FValues.Water->setText(LevelText(m.Water()));
        // The gauge has no way to draw "not measured", so it gets 0 and shows no water, while the
        // label above says that the value is missing.
        FGauge->SetWater(measured ? m.Water() : 0);
        FMiniGauge->SetWater(measured ? m.Water() : 0);
    }
    if (c & M::TemperatureChanged)
        FValues.Temperature->setText(M::TemperatureMeasured(m.Temperature())
                                         ? QString::number(m.Temperature()) + QStringLiteral(" °С ")
                                         : NotMeasured);
    if (c & M::DensityChanged)
        FValues.Density->setText(M::DensityMeasured(m.Density()) ? QString::number(m.Density()) + QStringLiteral("  ")
                                                                 : NotMeasured);
    if (c & M::MassChanged)
        FValues.Mass->setText(M::MassMeasured(m.Mass()) ? MassText(m.Mass()) + QStringLiteral(" кг") : NotMeasured);

    // A measured value that changed is published; a new volume always is.
    const bool publish = (c & M::CurVolumeChanged) || ((c & M::LevelChanged) && M::LevelMeasured(m.Level()))
        || ((c & M::WaterChanged) && M::WaterMeasured(m.Water()))
        || ((c & M::TemperatureChanged) && M::TemperatureMeasured(m.Temperature()))
        || ((c & M::DensityChanged) && M::DensityMeasured(m.Density()))
        || ((c & M::MassChanged) && M::MassMeasured(m.Mass()));
    // One call is enough for several flags, because SendDDEData sends the whole model. A change of
    // the calculated volume alone does not lead here, as it is not among the six items.
    if (publish) SendDDEData(false);
    // Comes last because it throws without a database connection: by then the labels and published
    // items are already up to date. An unchanged level raises no flag and adds no row.
    if ((c & M::LevelChanged) && M::LevelMeasured(m.Level()) && FUseLevelEvent)
        FData->AppendLevelEvent(TankID, lovir::Clock::now(), m.Level());
}

void TTank::SetLevel(int Level)
{
    try {
        Render(FModel.SetLevel(Level));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetLevel", "8E4F3B20"));
    }
}

void TTank::ShowVolumes()
{
    // Each text is made once and given to both panels, so they cannot show different figures.
    const QString measured = WholeLitres(FModel.CurVolume());
    const QString give = WholeLitres(FModel.ToGive());
    const QString take = WholeLitres(FModel.ToTake());
    FValues.ToGive->setText(give);
    FValues.ToTake->setText(take);
    FValues.Measured->setText(measured);
    FMiniValues.ToGive->setText(give);
    FMiniValues.ToTake->setText(take);
    FMiniValues.Measured->setText(measured);
}

void TTank::SetCurVolume(Currency Volume)
{
    try {
        Render(FModel.SetCurVolume(Volume));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetCurVolume", "8E4F3B21"));
    }
}

void TTank::SetCalculVolume(Currency Volume)
{
    try {
        Render(FModel.SetCalculVolume(Volume));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetCalculVolume", "8E4F3B22"));
    }
}

void TTank::SetWater(int Water)
{
    try {
        Render(FModel.SetWater(Water));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetWater", "8E4F3B23"));
    }
}

void TTank::SetTemperature(int Temperature)
{
    try {
        Render(FModel.SetTemperature(Temperature));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetTemperature", "8E4F3B24"));
    }
}

void TTank::SetDensity(int Density)
{
    try {
        Render(FModel.SetDensity(Density));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetDensity", "8E4F3B25"));
    }
}

void TTank::SetMass(Currency Mass)
{
    try {
        Render(FModel.SetMass(Mass));
    } catch (...) {
        ShowError(ErrorMsg("TTank.SetMass", "8E4F3B26"));
    }
}

Currency TTank::LevelToVolume(int Level)
{
    try {
        return FModel.LevelToVolume(Level);
    } catch (...) {
        ShowError(ErrorMsg("TTank.LevelToVolume", "8E4F3B27"));
        return Currency();
    }
}

QString TTank::StateText() const
{
    return FStateLabel ? FStateLabel->text() : QString();
}

void TTank::SetStateTextAndLamps(TTankState S)
{
    const TStateLook& look = LookOf(S);
    FStateLabel->setText(QString::fromUtf8(look.Text));
    // With no text there is nothing to colour, so the label keeps its old colours until a state
    // with a text arrives. The lamps below are set in either case.
    if (look.Text[0]) SetLabelColors(FStateLabel, look.Color, nullptr);
    FLamp->SetColorType(look.LampType);
    FMiniLamp->SetColorType(look.LampType);
}

void TTank::LevelGageUpdate(std::shared_ptr<ILevelGageChannel> Channel)
{
    try {
        // Without a channel the last values stay on display; they are not reset to "not measured".
        if (!Channel) return;
        // The whole reading enters the model before anything is drawn, so it is rendered and
        // published once and not value by value.
        Render(FModel.Apply(TTankReading::FromChannel(*Channel)));
    } catch (...) {
        ShowError(ErrorMsg("TTank.LevelGageUpdate", "8E4F3B29"));
    }
}

void TTank::UpdateTimer()
{
    try {
        // Both lamps are driven by the same tick, which keeps them blinking together.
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
        // The names are missing until FindItems has run. The test for six also covers the fixed
        // indexes 0 to 5 used below.
        if (!conv || FItemNames.size() != 6) return;
        if (Clear) {
            for (const QString& n : FItemNames) conv->SetItemText(n, QString());
            return;
        }
        const TTankModel& m = FModel;
        // The volume is sent without a test for being measured, unlike the other five items.
        conv->SetItemText(FItemNames[0], WholeNumber(m.CurVolume()));
        // A value that is not measured goes out as an empty text, and a measured one as a bare
        // number. The wording and units of the panel would get in the way of a program reading the
        // item.
        conv->SetItemText(FItemNames[1], m.LevelMeasured(m.Level()) ? QString::number(m.Level()) : QString());
        conv->SetItemText(FItemNames[2], m.MassMeasured(m.Mass()) ? MassText(m.Mass()) : QString());
        conv->SetItemText(FItemNames[3], m.WaterMeasured(m.Water()) ? QString::number(m.Water()) : QString());
        conv->SetItemText(FItemNames[4], m.DensityMeasured(m.Density()) ? QString::number(m.Density()) : QString());
        conv->SetItemText(FItemNames[5], m.TemperatureMeasured(m.Temperature()) ? QString::number(m.Temperature()) : QString());
    } catch (...) {
        ShowError(ErrorMsg("TTank.SendDDEData", "8E4F3B2B"));
    }
}
