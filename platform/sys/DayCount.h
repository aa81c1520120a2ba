#pragma once
// Dates as day numbers counted from 1899-12-30 (day 0), where rules count in days.
#include <QDateTime>

namespace lovir {

double DateTimeToDays(const QDateTime& dt);
QDateTime DaysToDateTime(double days);
int DateToDays(const QDate& d);
QDate DaysToDate(int days);

} // namespace lovir
