#pragma once
// Exact NUMERIC values of the database as money-precision numbers and back. The database
// layer takes these over (same names, same rounding); this copy goes then.
#include "platform/sys/Currency.h"

#include <QVariant>

struct DbNumeric;

// Digits beyond the fourth decimal are rounded half away from zero, like Currency.
lovir::Currency CurrencyFromDb(const DbNumeric& Value);
QVariant CurrencyToDb(lovir::Currency Value);
