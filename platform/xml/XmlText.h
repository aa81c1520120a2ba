#pragma once
// The characters an XML 1.0 document can carry, and what the writers put in place of one it
// cannot: no file or packet the program writes is ever unreadable for a character typed into it.
#include <QString>

namespace lovir {

constexpr bool XmlCanCarry(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Written in place of a character XML cannot carry.
constexpr char32_t XmlReplacement = 0xFFFD;

// Journals that count characters of the text written as what were replaced.
void JournalXmlReplacements(int count, const QString& what);

} // namespace lovir
