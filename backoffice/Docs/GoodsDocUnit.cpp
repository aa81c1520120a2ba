/*
 * Handles edits to the lines of documents that carry goods without prices. Each handler checks the
 * entry, lets CheckBaseQuantity confirm that the quantity can be expressed in base units, then
 * edits the line and posts it through PostLine. Refusals are thrown as EAbort inside the function
 * given to LineChange. GoodsCode serves the goods reader and either raises the quantity of an
 * existing line or adds a new one.
 */
#include "backoffice/Docs/GoodsDocUnit.h"

#include "core/ErrorUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/ui/MessageBox.h"

#include <stdexcept>

using lovir::Currency;

QString GoodsLinesSelect(const QString& Table, const QString& HeaderKey, const QString& LinesKey)
{
    // %1 is the lines table, %2 the header key and %3 the line key. A line needs its row in
    // "dcItemUnits" to be returned at all, while a missing item or unit only leaves the names
    // null.
    return QStringLiteral(
               R"(SELECT d."%3", d."%2", d."ItemID", d."Quantity", d."ItemUnitID", iu."UnitID", iu."Factor",
  i."Name" AS "ItemName", i."FullName" AS "ItemFullName", u."Name" AS "UnitName", u."FullName" AS "UnitFullName"
FROM "%1" d
  JOIN "dcItemUnits" iu ON iu."ItemUnitID" = d."ItemUnitID"
  LEFT JOIN "dcItems" i ON i."ItemID" = d."ItemID"
  LEFT JOIN "dcUnits" u ON u."UnitID" = iu."UnitID")")
        .arg(Table, HeaderKey, LinesKey);
}

QVector<TTradeDocColumn> GoodsLineColumns()
{
    return {{QStringLiteral("ItemID"), QStringLiteral("Товар"), 260},
            {QStringLiteral("Quantity"), QStringLiteral("Кол-во"), 90},
            {QStringLiteral("UnitName"), QStringLiteral("Ед.Изм."), 70}};
}

void TGoodsDocDM::PostLine()
{
    // Posting comes first, so a post that throws does not mark the document as changed.
    DDataSet->post();
    if (OnDocChange) OnDocChange();
}

void TGoodsDocDM::CheckBaseQuantity(Currency Quantity, int ItemUnitID) const
{
    // The product is thrown away; only whether it overflows matters. A quantity of 5 in a unit
    // with factor 12 is tested as 60. A unit that is not found counts as factor 1.
    const TTradeDocItemUnit* unit = ItemUnit(ItemUnitID);
    try {
        (void)Quantity.timesHalfEven(unit ? unit->Factor : Currency::fromInt(1));
    } catch (const std::overflow_error&) {
        throw EAbort();
    }
}

void TGoodsDocDM::ItemUpdate(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.ItemUpdate", "7D0C2A10", [&] {
        const QVariant v = Value.isValid() && !Value.isNull() ? Value : QVariant(Text);
        bool ok = false;
        // Empty input skips toInt and leaves ok false, so it is refused just like text that is not
        // a number.
        const int itemID = v.toString().trimmed().isEmpty() ? 0 : v.toInt(&ok);
        if (!ok) throw EAbort();
        const TTradeDocItem* item = ItemByID(itemID);
        if (!item) throw EAbort();
        // the item as it stands now: another workplace may have deleted it meanwhile
        const QVariant exists = Query::scalar(ReadTransaction, QStringLiteral(R"(SELECT 1 FROM "dcItems" WHERE "ItemID" = :i)"),
                                              {{QStringLiteral("i"), itemID}});
        if (!exists.isValid()) {
            lovir::ShowMessage(QStringLiteral("Товар \"%1\" удален из справочника.").arg(item->Name), QString(),
                               lovir::MsgIcon::Warning);
            throw EAbort();
        }
        // The line is about to switch to the new item's base unit, so the present quantity is
        // tested against that unit.
        CheckBaseQuantity(Num(QStringLiteral("Quantity")), item->BaseItemUnitID);
        EditLine();
        DDataSet->setFieldValue(QStringLiteral("ItemID"), itemID);
        // The old unit belonged to the old item, so it is replaced. The quantity stays: 3 of the
        // former unit become 3 base units of the new item.
        DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), item->BaseItemUnitID);
        PostLine();
    });
}

void TGoodsDocDM::QuantityUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.QuantityUpdateData", "7D0C2A11", [&] {
        const Currency q = TypedQuantity(Text, Value);
        // Tested with the unit the line has now, because the same number can fit in one unit and
        // overflow in a larger one.
        CheckBaseQuantity(q, DDataSet->fieldByName(QStringLiteral("ItemUnitID")).toInt());
        EditLine();
        SetMoney(QStringLiteral("Quantity"), q);
        PostLine();
    });
}

void TGoodsDocDM::UnitUpdateData(const QString& Text, const QVariant& Value, bool& Handled)
{
    Handled = true;
    LineChange("TTradeDocEditForm.UnitUpdateData", "7D0C2A12", [&] {
        // Clearing the cell is refused, so a line cannot lose its unit this way.
        if ((!Value.isValid() || Value.isNull()) && Text.trimmed().isEmpty()) throw EAbort();
        const int item = DDataSet->fieldByName(QStringLiteral("ItemID")).toInt();
        bool isKey = false;
        const int key = Value.toInt(&isKey);
        const TTradeDocItemUnit* chosen = nullptr;
        // Only units of the line's own item are searched. A value that is not a string is compared
        // as a key, while typed text is compared by name, so a typed "12" finds a unit named "12"
        // and not the one with key 12.
        for (const TTradeDocItemUnit& u : UnitsOfItem(item))
            if ((isKey && Value.typeId() != QMetaType::QString && u.ItemUnitID == key) || u.Name == Text.trimmed()) {
                // Fetched again through ItemUnit because u belongs to the list being looped over
                // and must not be used after the loop.
                chosen = ItemUnit(u.ItemUnitID);
                break;
            }
        if (!chosen) throw EAbort();
        if (chosen->Factor <= Currency()) {
            lovir::ShowMessage(QStringLiteral("Коэффициент пересчета единицы измерения должен быть больше нуля."),
                               QString(), lovir::MsgIcon::Warning);
            throw EAbort();
        }
        // the quantity is not converted: it counts in the new unit
        CheckBaseQuantity(Num(QStringLiteral("Quantity")), chosen->ItemUnitID);
        EditLine();
        DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), chosen->ItemUnitID);
        PostLine();
    });
}

void TGoodsDocDM::GoodsCode(const QString& Code)
{
    try {
        if (FInView || !DDataSet->isOpen() || !DDataSet->allows(DataSet::OpInsert)) return;
        const TTradeDocItem* item = ItemByCode(Code);
        // An unknown code is ignored without a message.
        if (!item) return;
        LineChange("TTradeDocEditForm.GoodsCodeCallBack", "7D0C2A19", [&] {
            const int itemField = DDataSet->fieldIndex(QStringLiteral("ItemID"));
            // The first line with the scanned item takes the increase; a new line is added only if
            // there is none.
            for (int r = 0; r < DDataSet->recordCount(); ++r) {
                if (DDataSet->value(r, itemField).toInt() != item->ItemID) continue;
                // Num and fieldByName read the current record, so the data set must stand on the
                // found line first.
                DDataSet->moveTo(r);
                const int unitID = DDataSet->fieldByName(QStringLiteral("ItemUnitID")).toInt();
                Currency qty = Num(QStringLiteral("Quantity"));
                if (unitID != item->BaseItemUnitID) {
                    const TTradeDocItemUnit* unit = ItemUnit(unitID);
                    if (!unit || unit->Factor <= Currency()) {
                        lovir::ShowMessage(QStringLiteral("Коэффициент пересчета единицы измерения должен быть больше нуля."),
                                           QString(), lovir::MsgIcon::Warning);
                        throw EAbort();
                    }
                    // The quantity is brought to base units before one is added: 2 boxes with
                    // factor 12 become 24, and the line is saved as 25 base units.
                    qty = qty.timesHalfEven(unit->Factor);
                }
                EditLine();
                DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), item->BaseItemUnitID);
                SetMoney(QStringLiteral("Quantity"), qty + Currency::fromInt(1));
                PostLine();
                // Leaves only the function passed to LineChange, skipping the new line below.
                return;
            }
            NewLine();
            EditLine();
            DDataSet->setFieldValue(QStringLiteral("ItemID"), item->ItemID);
            DDataSet->setFieldValue(QStringLiteral("ItemUnitID"), item->BaseItemUnitID);
            SetMoney(QStringLiteral("Quantity"), Currency::fromInt(1));
            PostLine();
        });
    } catch (...) {
        // Covers what happens outside LineChange, such as the item lookup, and so has an error
        // code of its own.
        ShowError(ErrorMsg("TTradeDocEditForm.GoodsCodeCallBack", "7D0C2A1A"));
    }
}
