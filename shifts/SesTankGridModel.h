#pragma once
// The tank grid of the shift window: the shift's "flSesTanks" rows of a DataSet with the
// documentary balance beside them. An edited cell is stored in the row, the level gives the
// volume from the tank's calibration table, the volume and density give the mass, and the row
// is posted in the data set's update transaction.
#include "SesTankBalanceUnit.h"
#include "core/CalibTableUnit.h"
#include "platform/sys/FieldRange.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <functional>

class DataSet;
class Transaction;

class TSesTankGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Calibration tables are read in Tr.
    TSesTankGridModel(DataSet* Rows, Transaction* Tr, QObject* parent = nullptr);

    // Columns in order: the fields, then the four computed ones.
    static const QStringList& Columns();
    static bool IsEditable(const QString& Field);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Sets one field of a row as the operator would and posts it; false when the post failed
    // (reported, the row stays in edit).
    bool SetField(int Row, const QString& Field, const QVariant& Value);
    void Reload();

    // What an editable field of a tank takes: levels and water up to the tank's height, the
    // volume up to its capacity (a tank without them: any that a column holds), temperatures
    // of fuel, densities the balance uses; never below 0 but the temperature.
    static lovir::FieldRange RangeOf(const QString& Field, const QVariant& MaxHeight, const QVariant& MaxVolume);

    // A data set row as the balance reads it.
    TSesTankValues Values(int Row) const;

private:
    QVariant Field(int Row, const QString& Name) const;
    const QVector<TCalibPoint>* Calib(int TankID);

    QPointer<DataSet> FRows;
    Transaction* FTr;
    QHash<int, QVector<TCalibPoint>> FCalib;
};
