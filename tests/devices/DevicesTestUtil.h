#pragma once
// Small helpers shared by the device tests.
#include "devices/DeviceSDKUnit.h"
#include "devices/DriverManagerUnit.h"
#include "tests/support/Printing.h"

#include <QStringList>
#include <memory>

// A manager of its own for one test, released at the end.
struct ManagerScope {
    ManagerScope()
    {
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
    }
    ~ManagerScope() { ReleaseDriverManager(); }
    std::shared_ptr<TDriverManager> manager;
};

inline const QString TRKDriver = QStringLiteral("{04604759-66A2-4CBD-A262-B84C5D0A1275}");
inline const QString FRDriver = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");
inline const QString LevelDriver = QStringLiteral("{82CA6EC6-D522-4BCE-B1A1-7FCD640C64D0}");
inline const QString DisplayDriver = QStringLiteral("{1FBAE241-A315-48B5-8E79-F61813C66346}");

