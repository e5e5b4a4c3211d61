// rivulet: the desktop program. With --demo, four virtual sensors are listed beside real ones.
#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "emulator/virtual_provider.h"
#include "gui/app/main_window.h"
#include "link/hidraw.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rivulet"));
    QApplication::setApplicationVersion(QStringLiteral("1.0f"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Desktop companion of the lab-on-chip wet-chemistry sensor"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Add four virtual sensors to the sensors found."));
    parser.addOption(demo);
    parser.process(app);

    // The providers and the link live as long as the program: worker threads may still hold the
    // link while the window shuts down.
    static rivulet::HidrawProvider hidraw;
    static rivulet::CompositeProvider devices;
    static std::unique_ptr<rivulet::VirtualProvider> virtual_sensors;
    devices.add(&hidraw);
    if (parser.isSet(demo)) {
        virtual_sensors = rivulet::make_demo_provider();
        devices.add(virtual_sensors.get());
    }
    auto link = std::make_shared<rivulet::HidLink>(devices);

    rivulet::gui::MainWindow window(link);
    for (auto* provider : devices.providers()) window.watch(provider->monitor());
    window.show();
    return app.exec();
}
