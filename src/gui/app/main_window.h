#pragma once
// The main window: menu, five-part status bar, the connection state and the one hosted view.
#include <QMainWindow>
#include <QString>
#include <array>
#include <map>
#include <memory>

#include "link/device.h"
#include "link/discovery.h"
#include "link/hid_link.h"
#include "link/identity.h"
#include "monitor/live_poller.h"
#include "shell/menu.h"

class QAction;
class QLabel;
class QSocketNotifier;

namespace rivulet::gui {

class HostedView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<HidLink> link, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Arrival and removal events of a provider's devices (the window watches its fd).
    void watch(DeviceMonitor* monitor);

    uint32_t flags() const { return flags_; }
    QWidget* current_view() const { return view_widget_; }
    QAction* action(MenuCommand command) const;
    QString status_text(int part) const;  // as set, with its leading tab
    LivePoller* poller() const { return poller_.get(); }
    const std::shared_ptr<HidLink>& link() const { return link_; }
    const std::string& connected_path() const { return connected_path_; }

public slots:
    // The notifications of the system, by name.
    void sensor_connected(const rivulet::SensorDeviceEntry& entry);
    void start_sensor(int state);
    void stop_sensor();
    void link_status(bool ok, const rivulet::StatusSnapshot& status);
    void sensor_running(int mode, const rivulet::SensorModeTexts& texts);
    void sensor_idle(int mode);
    int status_bar_height() const;
    void device_change(const rivulet::DeviceEvent& event);
    void disconnect_sensor();
    void run_command(rivulet::MenuCommand command);

signals:
    void connection_flags(uint32_t flags);
    void refresh_view();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build_menu();
    // Opens within the screen's available area (1280 x 800 where it fits).
    void place_on_screen();
    void set_status(int part, const std::string& text);
    void update_title(bool connected);
    void apply_menu_state();
    void notify_flags();
    void show_view(MenuCommand which);
    void shutdown();
    void mount_as_drive();
    void about();

    std::shared_ptr<HidLink> link_;
    uint32_t flags_ = 0;
    std::string connected_path_;
    std::unique_ptr<LivePoller> poller_;
    QWidget* view_widget_ = nullptr;
    HostedView* view_ = nullptr;
    std::map<MenuCommand, QAction*> actions_;
    std::array<QLabel*, kStatusParts> parts_{};
    std::array<std::string, kStatusParts> part_texts_{};
    std::vector<QSocketNotifier*> notifiers_;
    bool shut_down_ = false;
};

}  // namespace rivulet::gui
