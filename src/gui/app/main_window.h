#pragma once
// The main window: menu, five-part status bar, the connection state and the one hosted view.
#include <QMainWindow>
#include <QString>
#include <array>
#include <map>
#include <memory>

#include "gui/statemachine/state_machine_editor.h"
#include "gui/ui/dialogs.h"
#include "gui/views/view_memory.h"
#include "processing/ph.h"
#include "settings/chemistry_pages.h"
#include "link/device.h"
#include "link/hid_link.h"
#include "shell/menu.h"
#include "shell/session.h"

class QAction;
class QLabel;
class QSocketNotifier;

namespace rivulet::gui {

class HostedView;

class MainWindow : public QMainWindow, public SessionObserver {
    Q_OBJECT
public:
    explicit MainWindow(std::shared_ptr<HidLink> link, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Arrival and removal events of the devices (the window watches the monitor's descriptors).
    void watch(DeviceMonitor* monitor);

    Session& session() { return *session_; }
    uint32_t flags() const { return session_->flags(); }
    QString status_text(int part) const;  // as set, with its leading tab
    bool poller_running() const { return session_->poller_running(); }
    const std::shared_ptr<HidLink>& link() const { return session_->link(); }
    const std::string& connected_path() const { return session_->connected_path(); }

public slots:
    // The notifications of the system, by name.
    void start_sensor(int state);
    void stop_sensor();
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
    // What the session tells.
    void session_connected() override;
    void session_disconnected() override;
    void flags_changed() override;
    void texts_changed() override;
    void view_device_change(const DeviceEvent& event) override;

    void build_menu();
    // Opens within the screen's available area (1280 x 800 where it fits).
    void place_on_screen();
    void show_texts();
    void apply_menu_state();
    void notify_flags();
    void show_view(MenuCommand which);
    void shutdown();
    void about();

    ui::Messages messages_{this};
    // What the program keeps between dialogs: the state machine editor's table (with its undo
    // history and clipboard) and the thermistor calibrations pH and DIC files carry over.
    EditorSession editor_session_;
    KeptThermistors thermistors_;
    // The chemistry pages' parameter blocks, kept for the program's life.
    ChemistryBuffers chemistry_buffers_;
    ViewMemory view_memory_;
    QAction* save_graph_ = nullptr;
    QAction* save_configuration_ = nullptr;
    QAction* load_configuration_ = nullptr;
    std::unique_ptr<Session> session_;
    QWidget* view_widget_ = nullptr;
    HostedView* view_ = nullptr;
    std::map<MenuCommand, QAction*> actions_;
    std::array<QLabel*, kStatusParts> parts_{};
    std::vector<QSocketNotifier*> notifiers_;
    bool shut_down_ = false;
};

}  // namespace rivulet::gui
