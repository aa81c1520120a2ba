#include "core/SettingPage.h"

#include "core/ErrorUnit.h"

#include <QFrame>

QLabel* NewPageTitle(const QString& Text, QWidget* Parent)
{
    auto* title = new QLabel(Text, Parent);
    title->setObjectName(QStringLiteral("TitleLabel"));
    title->setAlignment(Qt::AlignCenter);
    title->setFrameShape(QFrame::Panel);
    title->setFrameShadow(QFrame::Raised);
    title->setMinimumHeight(24);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    return title;
}

QString LocalSettingIni()
{
    return QStringLiteral("ini\\LocalSetting.ini");
}

TSettingPagePlugin::TSettingPagePlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease,
                                       TPluginInfo Info, TMaker Maker, const char* ClassName)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease), FInfo(std::move(Info)),
      FMaker(std::move(Maker)), FClassName(QString::fromLatin1(ClassName))
{
}

TSettingPagePlugin::~TSettingPagePlugin()
{
    delete FPage.data();
}

QWidget* TSettingPagePlugin::Frame()
{
    try {
        if (!FPage) {
            FPage = FMaker();
            static int number = 0;
            FPage->setObjectName(FClassName + QString::number(++number));
        }
        return FPage->Load() ? FPage.data() : nullptr;
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Frame")).toLatin1().constData(), "5A7E0001"));
    }
    return nullptr;
}

bool TSettingPagePlugin::Apply(bool)
{
    try {
        if (FPage) FPage->Store();
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Apply")).toLatin1().constData(), "5A7E0002"));
    }
    return true;
}
