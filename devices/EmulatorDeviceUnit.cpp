/*
 * Helpers the built-in emulators share: they fill in a driver's description, report faults, cut
 * option texts into items, lines and name=value pairs, and place a device's widget in a host. One
 * quote-aware splitter does the work behind both item functions, which differ in their separators
 * and in whether empty items stay. Items with '=' then go on to the map. Apart from the driver
 * version, read once, no state is kept between calls.
 */
#include "EmulatorDeviceUnit.h"

#include "core/ErrorUnit.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Version.h"

#include <QLayout>
#include <QVBoxLayout>
#include <QVarLengthArray>

TDeviceInfo MakeDriverInfo(const QString& Name, TDeviceType Type, const QString& DriverID)
{
    // The program file's version is read at the first call and kept for the run; later drivers
    // reuse the text.
    static const QString version = [] {
        const lovir::FileVersion v = lovir::ProgramFileVersion();
        return QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
    }();
    TDeviceInfo info;
    info.Name = Name;
    info.DeviceType = Type;
    info.DriverID = DriverID;
    info.Version = version;
    info.Description = Name + QStringLiteral("\rВерсия драйвера: ") + version;
    info.FileName = lovir::ProgramFilePath();
    return info;
}

void ReportDeviceFault(const char* unitClassMethod, const char* hexCode, const QString& deviceName)
{
    QString msg = QStringLiteral("Фатальная ошибка!\r") + ErrorMsg(unitClassMethod, hexCode);
    // Only a null name leaves the line out; an empty but non-null one still gives "<>". The fixed
    // heading ends in '\r', so the search below finds a place even when the problem text has none.
    if (!deviceName.isNull()) {
        // The device's name goes before the code line.
        const int at = msg.lastIndexOf(QLatin1Char('\r'));
        msg.insert(at, QStringLiteral("\rУстройство: <") + deviceName + QLatin1Char('>'));
    }
    ShowError(msg);
}

namespace {

// Splits at separators outside double quotes; a doubled quote inside quotes stands for one.
// Empty items are kept only when asked for (a quoted empty item always is). Runs between the
// marks are copied whole: a device's options are read at every start.
template <class Separator>
QStringList SplitQuoted(const QString& text, Separator isSeparator, bool keepEmpty)
{
    QStringList items;
    QString cur;
    // The flag "any" remembers that the item held quotes, so "" counts as an item even where empty
    // ones are dropped.
    bool quoted = false, any = false;
    const QStringView t(text);
    const qsizetype n = t.size();
    qsizetype i = 0;
    while (i < n) {
        if (quoted) {
            const qsizetype q = t.indexOf(QLatin1Char('"'), i);
            // An unclosed quote takes the rest of the text into the current item.
            if (q < 0) {
                cur += t.mid(i);
                break;
            }
            cur += t.mid(i, q - i);
            if (q + 1 < n && t[q + 1] == QLatin1Char('"')) {
                cur += QLatin1Char('"');
                i = q + 2;
            } else {
                quoted = false;
                i = q + 1;
            }
            continue;
        }
        qsizetype j = i;
        while (j < n && t[j] != QLatin1Char('"') && !isSeparator(t[j])) ++j;
        cur += t.mid(i, j - i);
        if (j == n) break;
        if (t[j] == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else {
            // For "a;;b" split at ';' this gives a, empty, b when empties are kept, otherwise a
            // and b.
            if (keepEmpty || any || !cur.isEmpty()) items << cur;
            cur.clear();
            any = false;
        }
        i = j + 1;
    }
    if (keepEmpty || any || !cur.isEmpty()) items << cur;
    return items;
}

} // namespace

QStringList SplitOptionItems(const QString& text, const QString& separators)
{
    return SplitQuoted(
        text, [&separators](QChar c) { return separators.contains(c) || c == QLatin1Char(' ') || c == QLatin1Char('\t'); },
        false);
}

QStringList SplitQuotedItems(const QString& text, QChar separator)
{
    // Without this the splitter would return one empty item for an empty text.
    if (text.isEmpty()) return {};
    return SplitQuoted(text, [separator](QChar c) { return c == separator; }, true);
}

QMap<QString, QString> OptionValues(const QStringList& items)
{
    QMap<QString, QString> map;
    for (const QString& item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        // An item without '=' is skipped.
        if (eq < 0) continue;
        map.insert(item.left(eq), item.mid(eq + 1));
    }
    return map;
}

QStringList SplitOptionLines(const QString& text)
{
    QStringList lines;
    const QStringView t(text);
    qsizetype at = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t[i] != QLatin1Char('\r') && t[i] != QLatin1Char('\n')) continue;
        lines << t.mid(at, i - at).toString();
        if (t[i] == QLatin1Char('\r') && i + 1 < t.size() && t[i + 1] == QLatin1Char('\n')) ++i;
        at = i + 1;
    }
    // The rest after the last break is a line too, so an empty text gives one empty line.
    lines << t.mid(at).toString();
    return lines;
}

QString OptionKey(QLatin1String Stem, int a, int b)
{
    // Written digit by digit: a recorder's options name some ninety numbered values.
    QVarLengthArray<char, 64> key(Stem.begin(), Stem.end());
    // The digits of 12 are gathered as 2, 1 and appended backwards; with a = 0 and b = 12 the stem
    // gets "012".
    for (int v : {a, b}) {
        if (v < 0) continue;
        char digits[12];
        int d = 0;
        do digits[d++] = char('0' + v % 10); while ((v /= 10) > 0);
        while (d > 0) key.append(digits[--d]);
    }
    return QString::fromLatin1(key.constData(), key.size());
}

void PlaceFilling(QWidget* Widget, QWidget* Parent)
{
    if (!Widget) return;
    if (!Parent) {
        // Without a parent the widget is a top-level window, hence hidden; deleting it is then up
        // to its holder.
        Widget->hide();
        Widget->setParent(nullptr);
        return;
    }
    if (!Parent->layout()) {
        auto* layout = new QVBoxLayout(Parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    Widget->setParent(Parent);
    Parent->layout()->addWidget(Widget);
    // Changing the parent hides a widget, so it has to be shown again.
    Widget->show();
}
