/*
 * Converts money to and from database values; 12.34 reads as raw 123400.
 */
#include "Query.h"
#include "Transaction.h"

lovir::Currency CurrencyFromDb(const DbNumeric &value)
{
    return lovir::Currency::fromRaw(value.rescaled(-4).value);
}

QVariant CurrencyToDb(lovir::Currency value)
{
    return QVariant::fromValue(value);
}
