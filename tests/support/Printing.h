#pragma once
// Readable failures: texts and amounts as gtest prints them in its messages.
#include "platform/sys/Currency.h"

#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace lovir {
inline void PrintTo(const Currency& c, std::ostream* os) { *os << c.toPlainString(4).toStdString(); }
} // namespace lovir
