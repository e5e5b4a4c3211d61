// rivulet: the desktop program. With --demo, four virtual sensors are listed beside real ones.
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <memory>

#include "emulator/virtual_provider.h"
#include "gui/app/main_window.h"
#include "link/hidraw.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rivulet"));
    QApplication::setApplicationVersion(QStringLiteral("1.0f"));
    // The installed desktop entry and icon share this id: Wayland compositors find the entry (and
    // its icon) by it, and X11 window managers get the icon for the title bar. Without an install
    // the theme has no such icon and Qt's default stays.
    QApplication::setDesktopFileName(QStringLiteral("org.rivulet.Rivulet"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.rivulet.Rivulet")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop companion of the lab-on-chip wet-chemistry sensor"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Add four virtual sensors to the sensors found."));
    parser.addOption(demo);
    parser.process(app);

    // The link owns the providers; worker threads that still hold the link while the window shuts
    // down keep all of it alive.
    auto devices = std::make_shared<rivulet::CompositeProvider>();
    devices->add(std::make_shared<rivulet::HidrawProvider>());
    if (parser.isSet(demo)) devices->add(std::shared_ptr<rivulet::VirtualProvider>(rivulet::make_demo_provider()));
    auto link = std::make_shared<rivulet::HidLink>(devices);

    rivulet::gui::MainWindow window(link);
    window.watch(devices->monitor());
    window.show();
    return app.exec();
}
