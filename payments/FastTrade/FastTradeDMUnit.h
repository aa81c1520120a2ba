#pragma once
// The data of one quick sale: the header and lines of the open sale in the write transaction,
// the goods list, the rates and the price and stock look-ups.
#include "core/FastTradeSDK.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Currency.h"

#include <QHash>
#include <QObject>
#include <memory>

namespace FastTrade {

using lovir::Currency;

class TFastTradeDM : public QObject {
    Q_OBJECT
public:
    explicit TFastTradeDM(QObject* Parent = nullptr);
    ~TFastTradeDM() override;

    Transaction ReadTransaction;
    Transaction WriteTransaction;
    DataSet HDataSet;        // the sale's header
    DataSet DDataSet;        // its lines
    DataSet ItemDataSet;     // the goods list

    // The document constants, reloaded before they are used.
    TFastTradeConsts Consts;
    void LoadConsts()
    {
        if (FastTradeConsts()) Consts = FastTradeConsts()();
    }

    // Called when the header insert fails (no shift): the form ends the program.
    std::function<void()> OnHeaderRefused;

    // The goods list, restricted to one group (0: every group).
    void OpenItems(int GroupID);
    // Goods groups (key, name) and VAT rates by key (0 for none), read when the form shows.
    QList<QPair<int, QString>> Groups();
    Currency NdsTax(int NdsID) const { return FNds.value(NdsID); }
    void LoadRates();

    // The catalogue price of the goods for this sale (0 when none); read once per goods and sale.
    Currency CatalogPrice(int ItemID, int GroupPriceID);
    void ForgetPrices()
    {
        FPrices.clear();
        FGoods.clear();
        FGroupPrices.clear();
    }
    // The stock of the goods in the quick sale's storage, this sale's own rows left out; NULL
    // (invalid) when it has none.
    QVariant Rest(int ItemID);
    // The goods with this barcode among all goods; 0 when none.
    int FindBarcode(const QString& Code);
    // The goods row by key among all goods.
    bool FindItem(int ItemID, QVariantMap& Goods);
    // The price category of the goods' group (0: none).
    int GroupPriceID(int ItemID);
    // The registrar's department of the goods (0 when the goods are gone).
    int FRDepartment(int ItemID);

    // A new header in the write transaction (posted at once).
    void NewHeader();
    int HeaderID() const;

private:
    Query FPriceQuery;
    Query FRestQuery;
    Query FBarcodeQuery;
    Query FGoodsQuery;
    QHash<int, Currency> FNds;
    QHash<qint64, Currency> FPrices;
    QHash<int, QVariantMap> FGoods;   // goods rows read during this sale
    QHash<int, int> FGroupPrices;
};

} // namespace FastTrade
