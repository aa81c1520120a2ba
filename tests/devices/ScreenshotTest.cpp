// Renders every settings frame and control panel of the emulators. With LOVIRAZS_SCREENSHOT_DIR
// set, the pictures are written there (run under Xvfb with QT_QPA_PLATFORM=xcb to see them as
// a desktop shows them).
#include "DevicesTestUtil.h"

#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualLevel/ChannelControlFrame.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/sys/Clock.h"
#include "ui_ChannelControlFrame.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {
// Every control the window shows lies wholly inside its parent (none is cut off by an edge),
// and the picture is not blank.
void ExpectWhollyShown(QWidget* window, const QPixmap& picture, const QString& name)
{
    // The name goes into the trace of each failure below, because this check runs for several
    // windows and a class name with coordinates alone would not tell which one.
    SCOPED_TRACE(name.toStdString());
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Hidden children have no place on the picture. A child that is itself a window is skipped
        // too, because its geometry is in screen coordinates and not in its parent's.
        if (!child->isVisibleTo(window) || child->isWindow()) continue;
        QWidget* parent = child->parentWidget();
        // What a scroll area shows may be larger than its view.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget()); area && area->viewport() == parent) continue;
        // A child's geometry is given in its parent's coordinates and the parent's rect starts at
        // 0,0, so the two compare directly at every depth of nesting.
        const QRect r = child->geometry();
        EXPECT_TRUE(parent->rect().contains(r)) << child->metaObject()->className() << " " << child->objectName().toStdString()
                                                << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                                                << " in " << parent->width() << "x" << parent->height();
    }
    const QImage image = picture.toImage();
    // Every third pixel in both directions is compared with the top left one, and the scan stops
    // at the first that differs.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(varied) << "a blank picture";
}

// Puts the widget into a throwaway host of the given size, grabs the host and checks the picture,
// then takes the widget out again. The widget is borrowed: it outlives the call.
void Shoot(QWidget* w, const QString& name, QSize size)
{
    QWidget host;
    host.resize(size);
    w->setParent(&host);
    if (!host.layout()) PlaceFilling(w, &host);
    host.show();
    // Pending layout and resize events have to run before the grab, or the picture and the size
    // check would see the frame before it was laid out.
    QCoreApplication::processEvents();
    const QPixmap p = host.grab();
    // The frame fits the place it is given: a larger minimum would have grown the host.
    EXPECT_EQ(host.size(), size) << name.toStdString();
    ExpectWhollyShown(&host, p, name);
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(p.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    host.hide();
    // The host is a local and deletes its children when it goes, so the widget must leave it
    // first.
    PlaceFilling(w, nullptr);
}
} // namespace

TEST(Screenshots, EmulatorFramesAndPanelsRender)
{
    // The registrar prints the date and time on its documents, so a fixed clock keeps the pictures
    // the same from run to run.
    lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    auto trk = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
    trk->SetOptions(QStringLiteral("Speed=3,RoundType=2"));
    Shoot(trk->Setup(), QStringLiteral("VirtualTRKSetupFrame"), QSize(445, 243));

    auto gauge = std::make_shared<TVirtualLevelFrame>(nullptr);
    gauge->SetDeviceName(QStringLiteral("Уровнемер"));
    gauge->SetOptions(QString());
    ASSERT_TRUE(gauge->ApplyTable({{"0", "3000", "200", "7,5"}, {"1", "2800", "150", "7,14"}}));
    Shoot(gauge->Setup(), QStringLiteral("VirtualLevelSetupFrame"), QSize(445, 300));
    gauge->GroupInit();
    auto* panel = gauge->ControlFrame();
    panel->Refresh();
    panel->ui->LevelEnabledChc->setChecked(true);
    panel->ui->DensityEnabledChc->setChecked(true);
    panel->ui->seDensity->setValue(745);
    panel->ui->seLevel->setValue(1800);
    panel->ui->TemperEnabledChc->setChecked(true);
    panel->ui->seTemperature->setValue(14);
    Shoot(panel, QStringLiteral("ChannelControlFrame"), QSize(800, 360));

    auto fr = std::make_shared<TVirtualFRSetupFrame>(nullptr);
    fr->SetDeviceName(QStringLiteral("ФР"));
    fr->SetOptions(QString());
    // Without a presenter each printed document opens the modal receipt window, which would stop
    // the test here.
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    fr->OpenSession(1, QString(), QString());
    fr->OpenCheck(0, 0);
    // 20 at 57.90 make 1158.00; with 1200 paid the receipt ends with 42.00 change.
    fr->Registration(20, lovir::Currency::fromString(QStringLiteral("57.9")), QStringLiteral("АИ-95"), 1);
    fr->SetTotal(lovir::Currency::fromInt(1200), 0);
    fr->CloseCheck(QStringLiteral("Спасибо!"));
    // The presenter is static, shared by all registrars, so it is reset for the tests that follow.
    TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
    Shoot(fr->Setup(), QStringLiteral("VirtualFRSetupFrame"), QSize(445, 243));
    QWidget host;
    host.resize(441, 240);
    fr->SetParent(&host);
    Shoot(fr->ControlFrame(), QStringLiteral("VirtualFRControlFrame"), QSize(441, 400));
    // Shoot has moved the panel to a host of its own; this tells the device to let go of the outer
    // host as well, before that is destroyed.
    fr->SetParent(nullptr);
    auto* window = new TCurentCheckFrm;
    // Document 0 is the opening of the shift, document 1 the closed receipt.
    window->Memo()->setPlainText(fr->Documents().at(1).join(QLatin1Char('\n')));
    window->resize(362, 452);
    window->show();
    QCoreApplication::processEvents();
    const QPixmap p = window->grab();
    ExpectWhollyShown(window, p, QStringLiteral("CurentCheckFrm"));
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (!dir.isEmpty()) p.save(dir + QStringLiteral("/CurentCheckFrm.png"));
    delete window;
}
