#pragma once
// Small shared services of the payment modes: money rounded by the dispenser's rounding type,
// the volume an amount buys aligned to the hose's step, the switch that demands a fiscal
// registrar, and two look-ups of a fuel by name.
#include <QString>
#include <stdexcept>

#include "platform/sys/Currency.h"

class Transaction;

// Raised for a rounding type the payment modes do not know, and for a volume step that
// makes CalcByType impossible (its text says which).
struct EPMArithmetic : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// X rounded to two decimals, halves away from zero, for rounding types 0 to 5; any other
// type raises EPMArithmetic "Выбор типов округления не реализованно".
lovir::Currency RoundByType(int RoundType, lovir::Currency X);

// The volume that Amount buys at Price, aligned to the hose's volume Step by the rounding
// type. Exact integer arithmetic throughout; a price of 0 or less gives 0. A zero step (types
// 0 to 3) or a step below 0.01 l (types 4 and 5) raises EPMArithmetic, as does an unknown type.
lovir::Currency CalcByType(int RoundType, lovir::Currency Step, lovir::Currency Price, lovir::Currency Amount);

// The money received must cover the sum to pay: the drawer holds what the receipt says was
// taken. Below it, the operator is told and True is answered (the confirmation stops).
inline const QString ReceivedShortText = QStringLiteral("Сумма наличными меньше итога заказа !");
bool RefuseShortReceived(lovir::Currency Received, lovir::Currency Amount);

// Key RequireFiscalDevice of section PaymentModes in ini\LocalSetting.ini; False on any error.
bool RequireFiscalDevice();

// The fuel's key and registrar section by its name among the fuels not deleted; 0 when no
// fuel has the name, -1 after an error (reported). Read in a transaction of their own, or
// through the statement kept on Tr by a caller that reads its order's data there.
int GetFuelID(const QString& FuelName, Transaction* Tr = nullptr);
int GetFuelSection(const QString& FuelName, Transaction* Tr = nullptr);
