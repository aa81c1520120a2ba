/*
 * Numbers device operations and kills the process at a chosen one. The constructor takes the next
 * number, logs it and may kill; the destructor may kill when the object's scope ends. Poured tests
 * volume alone, apart from the count.
 */
#include "DeviceCallSwitch.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <csignal>
#include <cstdlib>

namespace {

struct TCallSwitch {
    bool armed = false;
    QString countFile;
    int killAt = 0;
    bool killAfter = false;
    bool byLitres = false;
    lovir::Currency litres;
    int calls = 0;

    TCallSwitch()
    {
        countFile = qEnvironmentVariable("LOVIRAZS_DEVICE_CALLS");
        killAt = qEnvironmentVariableIntValue("LOVIRAZS_KILL_AT_CALL");
        killAfter = qEnvironmentVariable("LOVIRAZS_KILL_WHEN") == QLatin1String("after");
        const QString l = qEnvironmentVariable("LOVIRAZS_KILL_AT_LITRES");
        if (!l.isEmpty()) litres = lovir::Currency::fromString(l, &byLitres);
        armed = !countFile.isEmpty() || killAt > 0 || byLitres;
    }
};

TCallSwitch& CallSwitch()
{
    // Built on first use, so later changes to the environment go unseen.
    static TCallSwitch s;
    return s;
}

// SIGKILL cannot be caught, so no destructor or buffer flush runs.
[[noreturn]] void KillNow()
{
    ::raise(SIGKILL);
    std::abort();
}

} // namespace

bool TDeviceCall::Armed()
{
    return CallSwitch().armed;
}

int TDeviceCall::Count()
{
    return CallSwitch().calls;
}

TDeviceCall::TDeviceCall(const char* Name)
{
    TCallSwitch& s = CallSwitch();
    if (!s.armed) return;
    m_number = ++s.calls;
    if (!s.countFile.isEmpty()) {
        // Closed before the kill test below, so the fatal call is listed too.
        QFile f(s.countFile);
        if (f.open(QIODevice::Append)) f.write(QByteArray::number(m_number) + ' ' + Name + '\n');
    }
    if (m_number == s.killAt && !s.killAfter) KillNow();
}

TDeviceCall::~TDeviceCall()
{
    // With killAt 3 and "after", the third object kills here; the first test keeps an unarmed 0
    // from matching killAt 0.
    if (m_number && m_number == CallSwitch().killAt && CallSwitch().killAfter) KillNow();
}

void TDeviceCall::Poured(lovir::Currency Poured)
{
    const TCallSwitch& s = CallSwitch();
    if (s.byLitres && Poured >= s.litres) KillNow();
}
