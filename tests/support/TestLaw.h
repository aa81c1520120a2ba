#pragma once
// The users plug-in's rights as a test sets them: a mask per plug-in id (2 read, 4 write),
// Default for every other plug-in.
#include "core/LawUnit.h"
#include "core/PluginSDKUnit.h"

#include <QHash>

namespace lovir::test {

class TestLaw : public IPlugin, public IUsersLaw {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return {}; }
    bool GetFreeOnRelease() override { return false; }
    bool GetLawByID(const QString& ID, quint8 Law) override { return (GetLawMaskByID(ID) & (Law == 1 ? 2 : 4)) != 0; }
    void GetAllLawByID(const QString& ID, bool& R, bool& W) override
    {
        const quint8 m = GetLawMaskByID(ID);
        R = m & 2;
        W = m & 4;
    }
    quint8 GetLawMaskByID(const QString& ID) override { return Masks.value(ID, Default); }
    QHash<QString, quint8> Masks;
    quint8 Default = 6;
};

} // namespace lovir::test
