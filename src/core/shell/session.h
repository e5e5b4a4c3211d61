#pragma once
// The connection session: what the main window and the Connect view decide without a widget.
// It holds the connection flags and the connected path, the live poller, the title and status-bar
// texts, the Connect view's listing with its selection, the device events that wait for a probe,
// and the wait for a sensor restarting from its bootloader; it tears a connection down in one
// place, starts and stops the sensor's state machine, and reads the identity off the caller's
// thread.
//
// One thread drives the session (the GUI's thread): every public function is called there, and
// the session's own threads (the probe, the identity read, the poller, the restart wait) hand
// their results back through the PostToOwner function, which must run them on that thread. The
// widgets render what the session holds when an observer call tells them to.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/hid_link.h"
#include "link/identity.h"
#include "monitor/live_poller.h"
#include "monitor/sensor_control.h"
#include "shell/connect.h"
#include "shell/factory.h"
#include "shell/menu.h"
#include "util/messages.h"
#include "util/worker.h"

namespace rivulet {

// Told of the session's changes, on the owner thread. The window and the Connect view listen.
class SessionObserver {
public:
    virtual ~SessionObserver() = default;
    // A sensor is now connected (the window shows the raw output), or the connection has ended
    // (the window shows the Connect view again).
    virtual void session_connected() {}
    virtual void session_disconnected() {}
    // The running bit changed while connected.
    virtual void flags_changed() {}
    // The title or a status-bar part changed.
    virtual void texts_changed() {}
    // The Connect view's rows changed (a probe ended, a sensor restarts).
    virtual void listing_changed() {}
    // The Connect view's buttons, selection, note or busy state changed.
    virtual void connect_state_changed() {}
    // A device event for the view shown while connected (every event but our sensor's removal).
    virtual void view_device_change(const DeviceEvent& event) { (void)event; }
};

// Texts of status-bar parts 2 and 3 for a sensor mode; `file` is the loaded state machine's name
// when it could be read (it is asked for only while the sensor operates or sleeps).
struct SensorModeTexts {
    std::string mode;  // part 2
    std::string file;  // part 3
};
SensorModeTexts sensor_mode_texts(uint8_t mode, const std::optional<std::string>& file);

// Start and stop with their messages; true on success (false: the message has been shown).
bool start_state_machine(HidLink& link, UserMessages& ui, uint8_t start_state);
bool stop_state_machine(HidLink& link, UserMessages& ui);

// The Connect view's line under its buttons.
std::string sensors_found_text(std::size_t count);
inline constexpr const char* kSearchingText = "Searching for sensors...";
inline constexpr const char* kRestartingText = "Restarting sensor...";
inline constexpr const char* kRestartGaveUpText = "The sensor did not come back on USB after its restart.";

class Session {
public:
    struct Options {
        // How long a sensor restarted from its bootloader may stay away.
        std::chrono::milliseconds restart_timeout{30000};
        std::chrono::milliseconds poller_tick{LivePoller::kTickPeriod};
    };

    Session(std::shared_ptr<HidLink> link, PostToOwner post, UserMessages& ui, Options options);
    Session(std::shared_ptr<HidLink> link, PostToOwner post, UserMessages& ui)
        : Session(std::move(link), std::move(post), ui, Options{}) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void add_observer(SessionObserver* o);
    void remove_observer(SessionObserver* o);

    // ---- The connection
    uint32_t flags() const { return flags_; }
    bool connected() const { return (flags_ & kFlagConnected) != 0; }
    const std::string& connected_path() const { return connected_path_; }
    const std::shared_ptr<HidLink>& link() const { return link_; }
    const std::string& title() const { return title_; }
    const std::string& status_text(int part) const { return status_.at(static_cast<std::size_t>(part)); }
    bool poller_running() const { return poller_ != nullptr; }
    // The records the views show; nullptr while not connected.
    std::shared_ptr<LiveRing> ring() const;
    // The latest platform data the poller read (zeros while not connected).
    PlatformSnapshot platform() const;

    // Disconnect: ends the connection and lists the sensors again.
    void disconnect();
    // A device event: our sensor's removal ends the connection with "Sensor Disconnected"; while
    // not connected, arrivals and removals refresh the Connect view's list; other events go to
    // the observers' device_change.
    void device_change(const DeviceEvent& event);
    // The window is closing: everything stops, nothing is told.
    void shut_down();

    // Start and stop from a view's Sensor Control group (on this thread, with their messages).
    // Before a start, `start_check` may ask the user about the sensor at the connected path
    // (false: no start).
    void start_sensor(uint8_t state);
    void stop_sensor();
    std::function<bool(const std::string& path)> start_check;

    // Reads the identity again off this thread (after the identification dialog), then retitles.
    void reread_identity();
    // The About box's device and firmware lines, from what was read at connection.
    std::string about_device_line() const;
    std::string about_firmware_line() const;
    // Mount Sensor As Drive, off this thread; a failure is shown when it comes back.
    void mount_as_drive();

    // ---- The Connect view
    const ConnectListing& listing() const { return listing_; }
    bool busy() const { return busy_; }
    bool awaiting_application() const { return awaiting_application_; }
    std::optional<std::size_t> selected_row() const { return selected_; }
    ConnectButtons buttons() const;
    const std::string& note() const { return note_; }

    // Lists the sensors again (a probe on its own thread); `then` runs once the rows are there.
    void refresh(std::function<void()> then = {});
    // The same refresh as a device's arrival (for hubs that send no event).
    void refresh_by_hand();
    // A click on a row, or on no row.
    void select_row(std::optional<std::size_t> row);
    void connect_selected();
    // The factory settings: opens the link to the selected sensor for them (false after a
    // message), then, once the dialog is closed, closes it and lists the sensors again. Device
    // events wait meanwhile, as during an upgrade (the dialog runs the bootloader upgrade).
    bool begin_factory_settings();
    void end_factory_settings();
    // Upgrade Firmware: opens the link to the selected sensor with the maintenance wait and gives
    // its running program (nothing after a message). Device events that come while the upgrade
    // dialog holds the link wait, so that no probe closes it under the transfer.
    std::optional<uint8_t> begin_upgrade();
    // Closes the link; the events that came meanwhile (the sensor's restart) are handled now.
    void end_upgrade();

private:
    class PollerForwarder;

    void notify(void (SessionObserver::*what)());
    void connected_to(const SensorDeviceEntry& entry);
    // The one teardown: stops the poller and the identity read, closes the link, clears the flags
    // and the texts. Tells nobody.
    void teardown();
    void set_status(int part, std::string text);
    void set_not_connected_texts();
    // Posts `fn` to the owner thread, to run only while this session exists.
    void post(std::function<void()> fn);
    void show_listing(ConnectListing listing);
    void handle_event(const DeviceEvent& event);
    void restart_timed_out(uint64_t wait);

    // Poller notifications, back on the owner thread.
    void link_status(uint64_t generation, bool ok, const StatusSnapshot& status);
    void sensor_running(uint64_t generation, uint8_t mode, const std::optional<std::string>& file);
    void sensor_idle(uint64_t generation, uint8_t mode);

    std::shared_ptr<HidLink> link_;
    PostToOwner post_;
    UserMessages& ui_;
    Options options_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<SessionObserver*> observers_;

    uint32_t flags_ = 0;
    std::string connected_path_;
    uint64_t generation_ = 0;  // counts connections, so that late results of an old one are dropped
    std::unique_ptr<LivePoller> poller_;
    std::string title_;
    std::array<std::string, kStatusParts> status_{};
    std::optional<DeviceInfo> device_info_;
    std::optional<FirmwareVersion> firmware_version_;
    std::unique_ptr<BackgroundTask> identity_read_;
    std::unique_ptr<BackgroundTask> mount_;

    ConnectListing listing_;
    std::optional<std::size_t> selected_;
    std::string selected_name_;
    ConnectButtons buttons_;
    std::string note_;
    bool busy_ = false;
    bool awaiting_application_ = false;
    // The factory or upgrade dialog holds the link: device events wait, so that no probe closes it
    // under a transfer.
    bool holding_link_ = false;
    std::unique_ptr<BackgroundTask> probe_;
    std::deque<DeviceEvent> pending_events_;
    std::deque<std::function<void()>> pending_then_;
    JobTimer restart_timer_;
    uint64_t restart_job_ = 0;
    uint64_t restart_waits_ = 0;
};

}  // namespace rivulet
