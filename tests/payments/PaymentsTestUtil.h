#pragma once
// What the payment tests share: money from text, the registrar's driver, the terminal's card
// window answered, and a device of the test's own to build recording stand-ins on (joined to the manager with AddTestInstance).
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "platform/sys/Currency.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"

#include <QPushButton>
#include <QString>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

inline const QString FRDriver = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");

inline lovir::Currency M(const char* text)
{
    return lovir::Currency::fromString(QString::fromLatin1(text));
}

// The emulated terminal's card window answered with its first card (for Responder::modal).
inline std::function<int(QWidget*)> FirstTerminalCard()
{
    return [](QWidget* w) {
        auto* d = qobject_cast<TSelectVirtualTerminalCardFrm*>(w);
        EXPECT_TRUE(d);
        if (!d) return 0;
        d->Grid->selectRow(0);
        QTest::mouseClick(d->OkButton, Qt::LeftButton);
        return 1;
    };
}

// The emulated terminal's card window cancelled, and the terminal's two boxes that say so
// answered.
inline void CancelTerminalCard(lovir::test::Responder& responder)
{
    responder.modal([](QWidget* w) {
        auto* d = qobject_cast<TSelectVirtualTerminalCardFrm*>(w);
        EXPECT_TRUE(d);
        if (d) QTest::mouseClick(d->CancelButton, Qt::LeftButton);
        return 0;
    });
    responder.answer(QStringLiteral("Операция отменена пользователем"), lovir::Ok);
    responder.answer(QStringLiteral("не удалось выполнить операцию"), lovir::Ok);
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
