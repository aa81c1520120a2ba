/*
 * Shows the tank rows of a shift as an editable grid and writes each edit back to the dataset. The
 * first eight columns are read from the dataset; the last four are computed by CalcTankBalance
 * whenever a cell is asked for, so they follow the stored values. An edit passes from setData to
 * SetField, which checks it, sets the field, derives volume and mass where it can, posts the row
 * and announces the whole row as changed. Calibration points are cached per tank until Reload.
 */
#include "SesTankGridModel.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/FieldEdit.h"

#include <QFont>

using lovir::Currency;

namespace {
struct TColumn {
    // Doubles as the dataset field name for the stored columns; the computed ones use it only as a
    // column name.
    const char* field;
    const char* title;
    // -2 marks a text column, which is aligned left and shown as it is.
    int decimals;   // -1: integer
};
// The order matters: data() takes index 8 and above as the computed figures and picks them by
// position, so a column added or moved before them means changing that 8 too.
const TColumn ColumnDefs[] = {
    {"TankNum", "№", -1},
    {"FuelName", "НП", -2},
    {"Height", "Уровень,\nмм.", -1},
    {"FactFuelVolume", "Объем,\nл", 2},
    {"Density", "Плотность,\nкг/м3", 2},
    {"Temperature", "Темпер.\nС", 1},
    {"Mass", "Масса,\nкг", 2},
    {"Water", "Вода,\nмм.", -1},
    {"CalculVol", "Документ.\nобъем, л", 2},
    {"OddsVol", "Расхожд.,\nл", 2},
    {"CalculMass", "Документ.\nмасса, кг", 2},
    {"OddsMass", "Расхожд.,\nкг", 2},
};

TOptCurrency Opt(const QVariant& v)
{
    // Keeps NULL apart from a measured 0: a NULL measurement gives no difference at all, while 0
    // is compared with the book.
    if (!v.isValid() || v.isNull()) return std::nullopt;
    return CurrencyFromVariant(v);
}

QVariant ToVariant(const TOptCurrency& v)
{
    return v ? QVariant::fromValue(*v) : QVariant();
}
} // namespace

TSesTankGridModel::TSesTankGridModel(DataSet* Rows, Transaction* Tr, QObject* parent)
    : QAbstractTableModel(parent), FRows(Rows), FTr(Tr)
{
}

const QStringList& TSesTankGridModel::Columns()
{
    static const QStringList columns = [] {
        QStringList c;
        for (const TColumn& d : ColumnDefs) c << QString::fromLatin1(d.field);
        return c;
    }();
    return columns;
}

bool TSesTankGridModel::IsEditable(const QString& Field)
{
    static const QStringList editable = {"Height", "FactFuelVolume", "Density", "Temperature", "Mass", "Water"};
    return editable.contains(Field);
}

void TSesTankGridModel::Reload()
{
    // The calibration cache is dropped together with the rows, so levels entered afterwards use
    // points read anew.
    beginResetModel();
    FCalib.clear();
    endResetModel();
}

int TSesTankGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table has no child rows, and a null or closed dataset shows as empty.
    return parent.isValid() || !FRows || !FRows->isOpen() ? 0 : FRows->recordCount();
}

int TSesTankGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(Columns().size());
}

QVariant TSesTankGridModel::Field(int Row, const QString& Name) const
{
    // Expects a non-null dataset, which callers check beforehand. The current row is read by the
    // same call SetField uses while editing; other rows are addressed by index.
    if (Row == FRows->currentRow()) return FRows->fieldByName(Name);
    return FRows->value(Row, FRows->fieldIndex(Name));
}

TSesTankValues TSesTankGridModel::Values(int Row) const
{
    TSesTankValues v;
    auto c = [&](const char* name) { return CurrencyFromVariant(Field(Row, QString::fromLatin1(name))); };
    v.TankID = Field(Row, QStringLiteral("TankID")).toInt();
    v.TankNum = Field(Row, QStringLiteral("TankNum")).toInt();
    const QVariant type = Field(Row, QStringLiteral("DominantAccountingType"));
    // A missing accounting type counts as 0, by volume.
    v.DominantAccountingType = type.isValid() ? type.toInt() : 0;
    v.StartFuelVolume = c("StartFuelVolume");
    v.ReceptVolume = c("ReceptVolume");
    v.PumpVolume = c("PumpVolume");
    v.InDuctVolume = c("InDuctVolume");
    v.OutDuctVolume = c("OutDuctVolume");
    v.LossVolume = c("LossVolume");
    v.SurplusVolume = c("SurplusVolume");
    v.StartMass = c("StartMass");
    v.ReceptMass = c("ReceptMass");
    v.PumpMass = c("PumpMass");
    v.InDuctMass = c("InDuctMass");
    v.OutDuctMass = c("OutDuctMass");
    v.LossMass = c("LossMass");
    v.SurplusMass = c("SurplusMass");
    // These three stay optional because CalcTankBalance treats an absent measurement differently
    // from zero.
    v.FactFuelVolume = Opt(Field(Row, QStringLiteral("FactFuelVolume")));
    v.Density = Opt(Field(Row, QStringLiteral("Density")));
    v.Mass = Opt(Field(Row, QStringLiteral("Mass")));
    return v;
}

QVariant TSesTankGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !FRows || index.row() >= rowCount()) return {};
    const TColumn& col = ColumnDefs[index.column()];
    const QString field = QString::fromLatin1(col.field);
    if (role == Qt::FontRole && index.column() == 0) {
        QFont f;
        f.setBold(true);
        return f;
    }
    if (role == Qt::TextAlignmentRole) return col.decimals == -2 ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    QVariant v;
    try {
        if (index.column() >= 8) {
            const TTankBalance b = CalcTankBalance(Values(index.row()));
            const TOptCurrency* parts[] = {&b.CalculVol, &b.OddsVol, &b.CalculMass, &b.OddsMass};
            // Column 8 takes CalculVol, 9 OddsVol, 10 CalculMass and 11 OddsMass.
            v = ToVariant(*parts[index.column() - 8]);
        } else {
            v = Field(index.row(), field);
        }
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.SesTankSetCalcFields", "85DA9530"));
        return {};
    }
    // An editor opened on a NULL cell starts with an empty text, which SetField turns back into
    // NULL.
    if (!v.isValid() || v.isNull()) return role == Qt::EditRole ? QVariant(QString()) : QVariant();
    if (col.decimals >= 0) {
        const QString text = lovir::FormatSettings::current().formatFloat(CurrencyFromVariant(v), col.decimals);
        return text;
    }
    return v;
}

Qt::ItemFlags TSesTankGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && IsEditable(Columns().at(index.column()))) f |= Qt::ItemIsEditable;
    return f;
}

QVariant TSesTankGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The section is checked before it indexes ColumnDefs; vertical headers and other roles go to
    // the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return QString::fromUtf8(ColumnDefs[section].title);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool TSesTankGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !IsEditable(Columns().at(index.column()))) return false;
    return SetField(index.row(), Columns().at(index.column()), value);
}

const QVector<TCalibPoint>* TSesTankGridModel::Calib(int TankID)
{
    // Each tank is queried once, and a tank without points is cached as an empty list. Should the
    // query throw, nothing is inserted and the next call tries again.
    auto it = FCalib.find(TankID);
    if (it == FCalib.end()) {
        Query q(FTr, QStringLiteral(R"(SELECT "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = :TankID ORDER BY "Level")"));
        q.setParam(QStringLiteral("TankID"), TankID);
        q.execute();
        QVector<TCalibPoint> points;
        while (q.next()) points.append({q.value(0).toInt(), q.currency(1)});
        it = FCalib.insert(TankID, points);
    }
    // Points into the cache, so use it before the next Calib or Reload call.
    return &it.value();
}

lovir::FieldRange TSesTankGridModel::RangeOf(const QString& Field, const QVariant& MaxHeight, const QVariant& MaxVolume)
{
    QString caption;
    for (const TColumn& d : ColumnDefs)
        if (Field == QLatin1String(d.field)) caption = QString::fromUtf8(d.title).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // A limit that is NULL, zero or negative counts as not set: MaxHeight 0 gives 99999, while
    // 2500 is used as it stands.
    const auto most = [](const QVariant& v, qint64 otherwise) {
        const Currency c = v.isValid() && !v.isNull() ? CurrencyFromVariant(v) : Currency();
        return c > Currency() ? c : Currency::fromInt(otherwise);
    };
    if (Field == QLatin1String("Height") || Field == QLatin1String("Water"))
        return lovir::MakeFieldRange(caption, Currency(), most(MaxHeight, 99999), 0);
    if (Field == QLatin1String("FactFuelVolume")) return lovir::MakeFieldRange(caption, Currency(), most(MaxVolume, 99999999), 2);
    if (Field == QLatin1String("Temperature")) return lovir::MakeFieldRange(caption, Currency::fromInt(-50), Currency::fromInt(50), 1);
    if (Field == QLatin1String("Density")) return lovir::MakeFieldRange(caption, Currency(), Currency::fromInt(1500), 2);
    // Mass ends up here, as would a field not named above.
    return lovir::MakeFieldRange(caption, Currency(), Currency::fromInt(99999999), 2);
}

bool TSesTankGridModel::SetField(int Row, const QString& Name, const QVariant& Value)
{
    if (!FRows || Row < 0 || Row >= FRows->recordCount()) return false;
    QVariant v = Value;
    // Blank input means NULL and skips the range check, so clearing a cell is always accepted as a
    // value.
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty()) v = QVariant();
    if (v.isValid()) {
        // Refused as every number field refuses: said, and the cell keeps what it had.
        const auto tank = [&](const QString& f) { return FRows->fieldIndex(f) >= 0 ? Field(Row, f) : QVariant(); };
        // A dataset without MaxHeight or MaxVolume yields an empty limit, and RangeOf falls back
        // to its wide default.
        const lovir::FieldRange range = RangeOf(Name, tank(QStringLiteral("MaxHeight")), tank(QStringLiteral("MaxVolume")));
        Currency c;
        QString error;
        // Numbers passed in by code are turned into text so that they meet the same check as typed
        // ones.
        const QString text = v.typeId() == QMetaType::QString ? v.toString() : CurrencyFromVariant(v).toPlainString(4);
        if (!lovir::ReadFieldValue(text, range, c, error)) {
            lovir::ShowFieldError(error);
            return false;
        }
        // Level and water are stored as int, the rest as Currency; the comparison with the old
        // value below relies on this type.
        if (Name == QLatin1String("Height") || Name == QLatin1String("Water")) v = qRound(c.toDouble());
        else v = QVariant::fromValue(c);
    }
    try {
        // The row must be current before fieldByName and setFieldValue, which work on the current
        // record.
        if (FRows->currentRow() != Row) FRows->moveTo(Row);
        // A cell left as it was (its editor opens whenever the cell is reached) writes nothing:
        // a level written again would put the calibration's volume over one typed by hand.
        const QVariant was = FRows->fieldByName(Name);
        const bool wasNull = !was.isValid() || was.isNull();
        // Equal means both NULL, or both set with the same value: 750 typed over 750.00 returns
        // true without a post or a signal.
        if (wasNull == !v.isValid()
            && (wasNull || (v.typeId() == QMetaType::Int ? was.toInt() == v.toInt() : CurrencyFromVariant(was) == v.value<Currency>())))
            return true;
        if (!FRows->isEditing()) FRows->edit();
        FRows->setFieldValue(Name, v);
        if (Name == QLatin1String("Height")) {
            const int height = v.isValid() ? v.toInt() : 0;
            const int tankID = FRows->fieldByName(QStringLiteral("TankID")).toInt();
            // Only a tank flagged with a calibration table and a level above 0 gets its volume
            // from the level; clearing the level leaves the volume alone.
            if (FRows->fieldByName(QStringLiteral("IsCalibTable")).toInt() == 1 && height > 0) {
                try {
                    const QVector<TCalibPoint>* points = Calib(tankID);
                    FRows->setFieldValue(QStringLiteral("FactFuelVolume"),
                                         QVariant::fromValue(CalibLevelToVolume(*points, height)));
                } catch (...) {
                    // The measured volume stays as it was: a failed conversion is no reading.
                    EventLog->ToLog(91, QStringLiteral("Ошибка расчета объема."));
                }
            }
        }
        // Runs after the calibration step so that the mass uses the new volume: a level converted
        // to 8000 l at density 750 gives 6000 kg. This replaces a mass typed earlier; without a
        // usable density or a positive volume the mass stays. Editing Mass itself does not come
        // here.
        if (Name == QLatin1String("Height") || Name == QLatin1String("Density") || Name == QLatin1String("FactFuelVolume")) {
            const TOptCurrency mass = MeasuredMass(Opt(FRows->fieldByName(QStringLiteral("Density"))),
                                                   Opt(FRows->fieldByName(QStringLiteral("FactFuelVolume"))));
            if (mass) FRows->setFieldValue(QStringLiteral("Mass"), QVariant::fromValue(*mass));
        }
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.SesTankSetFieldChange", "85DA9531"));
    }
    // A failed post is logged and reported to the caller as false.
    bool posted = false;
    try {
        FRows->post();
        posted = true;
    } catch (...) {
        EventLog->ToLog(94, QStringLiteral("Ошибка обновления записи.\r") + ExceptionMessage(std::current_exception()));
    }
    // The whole row is announced, because one edit can change the volume, the mass and the four
    // computed columns. It is sent after a failed post too, so the view reads the row again.
    emit dataChanged(index(Row, 0), index(Row, columnCount() - 1));
    return posted;
}
