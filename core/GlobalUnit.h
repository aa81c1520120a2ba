#pragma once
// Facts the whole program shares about the working day, and the two rounding routines of
// money and volume arithmetic. Set only by the units named beside each; read everywhere.
#include <QDateTime>
#include <QString>
#include <cstdint>

#include "platform/sys/Currency.h"

extern qint32 CurrentSessionID;        // open shift of this workplace; 0 = none (shifts)
extern qint32 CurrentSessionNum;       // the shift's number as the operator sees it (shifts)
extern QDateTime CurrentSessionStart;  // start of the open shift (shifts)
extern qint32 CurrentUserID;           // logged-in operator; 0 none, -1 failed/cancelled login
extern QString CurrentUserName;        // the operator's Login
extern qint32 CurrentUserPswHash;      // the operator's numeric password value; -1 after a failed login
extern QString CurrentUserExtCode;     // the operator's code in the accounting system
extern QString ProgramVersion;         // "%d.%d.%d.%d" of the program file (start form)
extern QString DBVersion;              // BaseVersion of the database (database check)
extern qint32 WorkbenchID;             // this workplace in the station's list of workbenches

// Rounds to a whole number, halves away from zero; the fraction is compared in single
// precision, so a fraction within about 1.5e-8 below one half counts as a half.
// An overflow of the 64-bit result raises std::overflow_error.
std::int64_t RoundAwayFromZero(double X);
// Rounds to Digits decimal places, halves away from zero; a scaled fraction of 0.49995 or
// more counts as a half. The integer part of X is never scaled.
double RoundToDigits(int Digits, double X);
// The same on exact money: Digits 0 to 4, halves away from zero, no binary fractions.
lovir::Currency RoundToDigits(int Digits, lovir::Currency X);
