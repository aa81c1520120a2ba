#pragma once
// Colours as stored in ini files and the database: 0x00BBGGRR.
#include <QColor>
#include <QtGlobal>

namespace lovir {

inline QColor ColorFromRef(quint32 ref)
{
    return QColor(int(ref & 0xFF), int((ref >> 8) & 0xFF), int((ref >> 16) & 0xFF));
}

inline quint32 ColorToRef(const QColor& color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

} // namespace lovir
