#pragma once
// What the payment tests share: money from text, the registrar's driver, and a device of the
// test's own to build recording stand-ins on (joined to the manager with AddTestInstance).
#include "devices/EmulatorDeviceUnit.h"
#include "platform/sys/Currency.h"

#include <QString>

inline const QString FRDriver = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");

inline lovir::Currency M(const char* text)
{
    return lovir::Currency::fromString(QString::fromLatin1(text));
}

// Answers every IDevice call plainly.
class TestDevice : public TEmulatorDevice {
public:
    TestDevice(const QString& id, const QString& name) : TEmulatorDevice(nullptr)
    {
        SetInstanceID(id);
        SetDeviceName(name);
    }
    int DeviceInit() override { return 0; }
    int Lock() override { return 0; }
    bool Locked() override { return false; }
    int Unlock() override { return 0; }
    QString Options() override { return QString(); }
    int SetOptions(const QString&) override { return 0; }
    QWidget* Setup() override { return nullptr; }
    TDeviceInfo DeviceInfo() override { return {}; }
};
