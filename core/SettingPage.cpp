/*
 * Builds the title label of a settings page and the two calls a host makes on the page's plug-in.
 * Showing a page loads its values afresh each time, applying stores them, and an exception from
 * either is caught and reported here.
 */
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

QWidget* TSettingPagePlugin::Frame()
{
    try {
        TSettingPageFrame* page = Page();
        return page->Load() ? page : nullptr;
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Frame")).toLatin1().constData(), "5A7E0001"));
    }
    return nullptr;
}

bool TSettingPagePlugin::Apply(bool)
{
    try {
        // Made() rather than Page(): a page never asked for must not be built here, as it would
        // store values it never loaded.
        if (TSettingPageFrame* page = Made()) page->Store();
    } catch (...) {
        ShowError(ErrorMsg((FClassName + QStringLiteral(".Apply")).toLatin1().constData(), "5A7E0002"));
    }
    return true;
}
