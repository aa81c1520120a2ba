#include "EmulatorDeviceUnit.h"

#include "core/ErrorUnit.h"
#include "platform/sys/Paths.h"
#include "platform/sys/Version.h"

#include <QLayout>
#include <QVBoxLayout>

TDeviceInfo MakeDriverInfo(const QString& Name, TDeviceType Type, const QString& DriverID)
{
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
    if (!deviceName.isNull()) {
        // The device's name goes before the code line.
        const int at = msg.lastIndexOf(QLatin1Char('\r'));
        msg.insert(at, QStringLiteral("\rУстройство: <") + deviceName + QLatin1Char('>'));
    }
    ShowError(msg);
}

namespace {

// Splits at separators outside double quotes; a doubled quote inside quotes stands for one.
// Empty items are kept only when asked for (a quoted empty item always is).
QStringList SplitQuoted(const QString& text, const std::function<bool(QChar)>& isSeparator, bool keepEmpty)
{
    QStringList items;
    QString cur;
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cur += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (isSeparator(c)) {
            if (keepEmpty || any || !cur.isEmpty()) items << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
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
    if (text.isEmpty()) return {};
    return SplitQuoted(text, [separator](QChar c) { return c == separator; }, true);
}

QMap<QString, QString> OptionValues(const QStringList& items)
{
    QMap<QString, QString> map;
    for (const QString& item : items) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        map.insert(item.left(eq), item.mid(eq + 1));
    }
    return map;
}

void PlaceFilling(QWidget* Widget, QWidget* Parent)
{
    if (!Widget) return;
    if (!Parent) {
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
    Widget->show();
}
