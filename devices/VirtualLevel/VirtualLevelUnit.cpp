/*
 * Keeps the emulated gauge's table and channels, converts them to and from a single option text,
 * and runs the timer behind the data callback. New settings take effect in SetOptions, which
 * replaces m_table, m_channels and m_channelCount together; ApplyTable checks edited cells,
 * renders them with OptionText and passes the text there. Until SetOptions has run, the default
 * table has one row but no channel object exists. Tick polls the lock flag and calls back while it
 * is clear. The two widgets are built on first use and refreshed after new options are applied.
 */
#include "VirtualLevelUnit.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "devices/VirtualLevel/ChannelControlFrame.h"
#include "devices/VirtualLevel/VirtualLevelSetupForm.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Win1251.h"

#include <stdexcept>

namespace {

// The index ties this list to the values array in OptionText and to key(0) to key(6) in
// SetOptions, so a change of order must be made in all three places.
const char* const ChannelKeys[7] = {"FLevel", "FVolume", "FMass", "FDensity", "FTemperature", "FExtTemperature", "FWaterLevel"};

// Hex digits keep commas, equal signs and line ends inside a value from being taken for separators
// of the option text: "200" becomes "323030".
QString HexEncode(const QString& value)
{
    return QString::fromLatin1(lovir::ToWin1251(value).toHex().toUpper());
}

QString HexDecode(const QString& hex)
{
    // QByteArray::fromHex skips characters that are not hex digits instead of failing, so a
    // damaged value has to be refused here.
    if (hex.size() % 2 != 0) throw std::runtime_error("bad option value");
    for (QChar c : hex)
        if (!isxdigit(c.toLatin1())) throw std::runtime_error("bad option value");
    return lovir::FromWin1251(QByteArray::fromHex(hex.toLatin1()));
}

// Numbers are written with '.' whatever the regional settings; ',' is read too.
QString NumberText(double v)
{
    // Fifteen significant digits keep a typed decimal as it was: 0.1 is written as 0.1, not as
    // 0.10000000000000001.
    return QString::number(v, 'g', 15);
}

double ReadNumber(const QString& text)
{
    // The comma is a decimal mark, not a thousands mark: "10,5" gives 10.5 and "1,234" gives
    // 1.234. Empty text throws.
    bool ok = false;
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const double v = t.toDouble(&ok);
    if (!ok) throw std::runtime_error(("not a number: " + text).toStdString());
    return v;
}

int ReadInteger(const QString& text)
{
    // Empty text, a fraction such as "12.5" or a number outside the int range throws, which makes
    // SetOptions give up before it replaces anything.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) throw std::runtime_error(("not an integer: " + text).toStdString());
    return v;
}

} // namespace

TVirtualLevelFrame::TVirtualLevelFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TStatelessEmulator(std::move(Manager))
{
    m_table << QStringList{QStringLiteral("0"), QStringLiteral("5000"), QStringLiteral("200"), QStringLiteral("10")};
    m_wait.setInterval(500);
    // The timer is a member and is stopped in the destructor, so the captured pointer cannot
    // outlive the object.
    QObject::connect(&m_wait, &QTimer::timeout, [this] { Tick(); });
    m_wait.start();
}

TVirtualLevelFrame::~TVirtualLevelFrame()
{
    m_wait.stop();
    m_channels.clear();
}

TChannelControlFrame* TVirtualLevelFrame::ControlFrame() const
{
    return m_control.get();
}

TVirtualLevelSetupForm* TVirtualLevelFrame::SetupFrame() const
{
    return m_setup.get();
}

TDeviceInfo TVirtualLevelFrame::Info()
{
    return MakeDriverInfo(QStringLiteral("Эмулятор уровнемера"), dtLevelGage, QString::fromLatin1(DriversGUID[3]));
}

TDeviceInfo TVirtualLevelFrame::DeviceInfo()
{
    return Info();
}

int TVirtualLevelFrame::Lock()
{
    // Just a flag: the timer keeps running and Tick holds back the callback while it is set, as it
    // is on a new device.
    m_locked = true;
    return 0;
}

bool TVirtualLevelFrame::Locked()
{
    return m_locked;
}

int TVirtualLevelFrame::Unlock()
{
    m_locked = false;
    return 0;
}

void TVirtualLevelFrame::Tick()
{
    try {
        // Stopped during the callback, so an event loop run inside it cannot enter Tick again, and
        // the 3 seconds count from the callback's return.
        m_wait.stop();
        if (!m_locked) {
            Notify();
            m_wait.start(3000);
        } else {
            m_wait.start(500);
        }
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.tWaitChangeTimer", "D6D60001"));
        // A callback that throws leaves the timer stopped; without this restart the gauge would
        // fall silent for good.
        if (!m_wait.isActive()) m_wait.start(500);
    }
}

void TVirtualLevelFrame::Notify()
{
    // shared_from_this needs a shared_ptr owner, so this must not be called from the constructor.
    if (m_callBack) m_callBack(shared_from_this());
}

void TVirtualLevelFrame::ChannelChanged()
{
    // Restarting the wait merges a quick series of changes into one callback, half a second after
    // the last. While locked, Tick goes on polling instead.
    m_wait.stop();
    m_wait.start(500);
}

int TVirtualLevelFrame::ChannelCount()
{
    return m_channelCount;
}

std::shared_ptr<ILevelGageChannel> TVirtualLevelFrame::Channel(int Index)
{
    // Checked against the channel list, not m_channelCount: before the first SetOptions the count
    // is 1 and index 0 gives null.
    if (Index < 0 || Index >= m_channels.size()) return nullptr;
    return m_channels.at(Index);
}

// Table may be an edited one that is not yet in force. Measured values are taken by row position
// from the present channels, and rows beyond them get -1, or -100 for temperatures.
QString TVirtualLevelFrame::OptionText(const QList<QStringList>& Table) const
{
    QString text;
    auto line = [&text](const QString& key, const QString& value) {
        text += key + QLatin1Char('=') + HexEncode(value) + QLatin1Char('\r');
    };
    const int count = int(Table.size());
    line(QStringLiteral("ChannelCount"), QString::number(count));
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < count; ++r) {
            // Rows are numbered from 1 in these keys but channels from 0 below: the first address
            // is Col01, the first level Channel0FLevel.
            QString cell = Table.at(r).value(c);
            if (c == 3) cell.replace(QLatin1Char(','), QLatin1Char('.'));
            line(QStringLiteral("Col%1%2").arg(c).arg(r + 1), cell);
        }
    for (int n = 0; n < count; ++n) {
        const auto ch = n < m_channels.size() ? m_channels.at(n) : nullptr;
        const QString values[7] = {
            QString::number(ch ? ch->Level : -1),     NumberText(ch ? ch->Volume : -1),
            NumberText(ch ? ch->Mass : -1),           NumberText(ch ? ch->Density : -1),
            QString::number(ch ? ch->Temperature : -100), QString::number(ch ? ch->ExtTemperature : -100),
            QString::number(ch ? ch->WaterLevel : -1)};
        for (int k = 0; k < 7; ++k)
            line(QStringLiteral("Channel%1%2").arg(n).arg(QLatin1String(ChannelKeys[k])), values[k]);
    }
    return text;
}

QString TVirtualLevelFrame::Options()
{
    try {
        // Built anew on each call, so values changed in the channels since the last SetOptions are
        // included.
        m_options = OptionText(m_table);
        return m_options;
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.Options", "D6D60002"));
    }
    return QString();
}

int TVirtualLevelFrame::SetOptions(const QString& Options)
{
    try {
        // Empty text re-applies the gauge's present state; on a new device this builds the first
        // channel from the default table.
        const QString text = Options.isEmpty() ? this->Options() : Options;
        QMap<QString, QString> raw = OptionValues(SplitOptionItems(text, QStringLiteral(",\r\n")));
        auto value = [&raw](const QString& key) {
            auto it = raw.constFind(key);
            if (it == raw.constEnd()) throw std::runtime_error(("missing option " + key).toStdString());
            return HexDecode(*it);
        };
        // Everything is read before anything is replaced: a bad text leaves the gauge as it was.
        const int count = ReadInteger(value(QStringLiteral("ChannelCount")));
        if (count < 0) throw std::runtime_error("negative channel count");
        QList<QStringList> table;
        for (int r = 1; r <= count; ++r) table << QStringList{QString(), QString(), QString(), QString()};
        for (int c = 0; c < 4; ++c)
            for (int r = 1; r <= count; ++r) table[r - 1][c] = value(OptionKey(QLatin1String("Col"), c, r));
        TLevelGageChannels channels;
        const QChar sep = lovir::FormatSettings::current().decimalSeparator;
        for (int n = 0; n < count; ++n) {
            QStringList& row = table[n];
            auto ch = std::make_shared<TLevelGageChannel>(ReadInteger(row.at(0)));
            auto key = [n](int k) { return OptionKey(QLatin1String("Channel"), n) + QLatin1String(ChannelKeys[k]); };
            ch->Level = ReadInteger(value(key(0)));
            ch->Volume = ReadNumber(value(key(1)));
            ch->Mass = ReadNumber(value(key(2)));
            ch->Density = ReadNumber(value(key(3)));
            ch->Temperature = ReadInteger(value(key(4)));
            ch->ExtTemperature = ReadInteger(value(key(5)));
            ch->WaterLevel = ReadInteger(value(key(6)));
            ch->Height = ReadInteger(row.at(1));
            ch->MaxWater = ReadInteger(row.at(2));
            ch->LitresPerMm = ReadNumber(row.at(3));
            // Without a density there is no mass.
            if (ch->Density < 0) ch->Mass = -1;
            // The kept table shows the factor with the regional separator; OptionText turns a
            // comma back into a point.
            row[3] = QString(row.at(3)).replace(QLatin1Char('.'), sep);
            channels << ch;
        }
        if (count == 0) table.clear();
        // The channels are new objects: a holder of an old one keeps its old values, and the Bound
        // flag is not carried over.
        m_channelCount = count;
        m_table = table;
        m_channels = channels;
        m_options = text;
        if (m_setup) m_setup.get()->Refresh();
        if (m_control) m_control.get()->Refresh();
        return 0;
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.SetOptions", "D6D60003"));
    }
    return -1;
}

// BadRow and BadCol are written just for a bad cell. When SetOptions fails they stay untouched, so
// the caller should set them beforehand to tell the cases apart.
bool TVirtualLevelFrame::ApplyTable(const QList<QStringList>& Table, int* BadRow, int* BadCol)
{
    try {
        for (int r = 0; r < Table.size(); ++r)
            for (int c = 0; c < 4; ++c) {
                bool ok = false;
                // A row shorter than four cells yields empty text here, which the parsing below
                // refuses.
                const QString cell = Table.at(r).value(c);
                if (c < 3)
                    cell.trimmed().toInt(&ok);
                else
                    lovir::FormatSettings::current().parseFloat(cell, &ok);
                if (!ok) {
                    if (BadRow) *BadRow = r;
                    if (BadCol) *BadCol = c;
                    return false;
                }
            }
        return SetOptions(OptionText(Table)) == 0;
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.ApplyTable", "D6D60004"));
    }
    return false;
}

QWidget* TVirtualLevelFrame::Setup()
{
    try {
        if (!m_setup) m_setup.set(new TVirtualLevelSetupForm(this));
        m_setup.get()->Refresh();
        return m_setup.get();
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.Setup", "D6D60005"));
    }
    return nullptr;
}

bool TVirtualLevelFrame::GroupInit()
{
    try {
        if (!m_control) m_control.set(new TChannelControlFrame(this));
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.Init", "D6D60006"));
    }
    return false;
}

void TVirtualLevelFrame::SetParent(QWidget* Parent)
{
    try {
        // The panel is built here when GroupInit has not been called before.
        if (!m_control) GroupInit();
        TChannelControlFrame* f = m_control.get();
        // With a null Parent the panel stays without one; otherwise it is refreshed before it is
        // placed.
        PlaceFilling(f, nullptr);
        if (Parent) {
            f->Refresh();
            PlaceFilling(f, Parent);
        }
    } catch (...) {
        ShowError(ErrorMsg("TVirtualLevelFrame.SetParent", "D6D60007"));
    }
}

extern "C" void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    // The device must be made by make_shared because Notify uses shared_from_this. A null Manager
    // is accepted, Device must point to storage, and a failure leaves null in it.
    try {
        *Device = std::make_shared<TVirtualLevelFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualLevelUnit.PluginInterface", "D6D60008");
    }
}

extern "C" void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualLevelFrame::Info();
}
