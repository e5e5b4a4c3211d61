/*
 * Session holds the link to one sensor and the state of the Connect view, and it is driven from a
 * single owner thread. Background work (the device probe, the identity read, the mount request and
 * the live poller) runs elsewhere and returns results through post_. Each result is guarded by a
 * weak_ptr to alive_, so nothing runs after the session is destroyed, and stamped with
 * generation_, so results from an earlier connection are dropped. Device arrival and removal
 * events trigger refreshes of the sensor list. Events that come while a probe runs or the link is
 * held are queued and replayed one at a time, and views learn of each change through notify.
 */
#include "shell/session.h"

#include <algorithm>

#include "firmware/upgrade.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"
#include "util/le.h"

namespace rivulet {

// Only operating and sleeping carry a file text. Every other mode leaves t.file empty, so a caller
// writing status part 3 from it clears the file field. Unrecognised modes are shown by number.
SensorModeTexts sensor_mode_texts(uint8_t mode, const std::optional<std::string>& file) {
    SensorModeTexts t;
    switch (mode) {
        case kModeIdle: t.mode = "\tSensor Mode: Idle"; break;
        case kModeHibernating: t.mode = "\tSensor Mode: Hibernating"; break;
        case kModeOperating:
        case kModeSleeping:
            t.mode = mode == kModeOperating ? "\tSensor Mode: Operating" : "\tSensor Mode: Sleeping";
            if (file) t.file = format("\tFile: %s", file->c_str());
            break;
        default: t.mode = format("\tSensor Mode: Unknown (%u)", mode); break;
    }
    return t;
}

bool start_state_machine(HidLink& link, UserMessages& ui, uint8_t start_state) {
    static constexpr const char* kCaption = "Start";
    std::array<uint8_t, 2> count{};
    const uint8_t unused = 0;
    // The state count is requested with a single zero byte as payload; the two-byte reply is read
    // as little-endian.
    if (command_exchange(link, GET_STATE_COUNT, {&unused, 1}, count) != status::kOk) {
        ui.show(kCaption, "Unable get state machine configuration from sensor");
        return false;
    }
    // With a zero count there is nothing to run, so START_STATE_MACHINE is never sent.
    if (le::u16(count.data()) == 0) {
        ui.show(kCaption, "Sensor has no state machine loaded");
        return false;
    }
    const CommandStatus st = command_exchange(link, START_STATE_MACHINE, {&start_state, 1});
    if (st == status::kOk) return true;
    // A low-voltage refusal gets its own message; every other failure gets the generic one.
    ui.show(kCaption, st == status::kVoltageTooLow ? "Voltage too low to run state machine" : "Failed to start state machine");
    return false;
}

bool stop_state_machine(HidLink& link, UserMessages& ui) {
    if (command_exchange(link, STOP_STATE_MACHINE) != status::kOk) {
        ui.show("Stop", "Failed to stop state machine");
        return false;
    }
    return true;
}

std::string sensors_found_text(std::size_t count) {
    // Zero, one and several sensors each get their own wording, for example 3 gives "3 sensors
    // found.".
    if (count == 0) return "No sensor found. Plug one in: the list follows.";
    return count == 1 ? std::string("1 sensor found.") : format("%zu sensors found.", count);
}

// The poller's notifications, posted to the owner thread with the connection they belong to.
class Session::PollerForwarder : public PollerSink {
public:
    // The session is only reached on the owner thread, while `alive` says it exists.
    PollerForwarder(Session* session, uint64_t generation) : generation_(generation) {
        // The poller calls from its own thread, so each notification is posted to the owner
        // thread. There, the weak_ptr is checked before fn touches the session. The session
        // pointer and post_ are copied here so no session member is read from the poller thread.
        post_ = [s = session, alive = std::weak_ptr<int>(session->alive_), p = session->post_](
                    std::function<void(Session&)> fn) {
            p([s, alive, fn = std::move(fn)] {
                if (alive.lock()) fn(*s);
            });
        };
    }
    void link_status(bool ok, const StatusSnapshot& status) override {
        // The status is copied into the lambda because the reference is only valid during this
        // call. The stamped generation lets Session::link_status drop it after a reconnect.
        post_([g = generation_, ok, status](Session& s) { s.link_status(g, ok, status); });
    }
    void sensor_running(uint8_t mode, const std::optional<std::string>& file) override {
        post_([g = generation_, mode, file](Session& s) { s.sensor_running(g, mode, file); });
    }
    void sensor_idle(uint8_t mode) override {
        post_([g = generation_, mode](Session& s) { s.sensor_idle(g, mode); });
    }

private:
    // The connection this forwarder was created for; it never changes, so a replaced poller's late
    // posts carry an old number.
    uint64_t generation_;
    std::function<void(std::function<void(Session&)>)> post_;
};

Session::Session(std::shared_ptr<HidLink> link, PostToOwner post, UserMessages& ui, Options options)
    : link_(std::move(link)), post_(std::move(post)), ui_(ui), options_(options) {
    set_not_connected_texts();
}

// shut_down stops every background task and closes the link before any member they use is
// destroyed.
Session::~Session() { shut_down(); }

void Session::add_observer(SessionObserver* o) {
    // Adding an observer twice has no effect, so it is told once per change.
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void Session::remove_observer(SessionObserver* o) { std::erase(observers_, o); }

void Session::notify(void (SessionObserver::*what)()) {
    // An observer may remove itself (a view replaced while it is told): tell a copy.
    const auto observers = observers_;
    // The copy is iterated, but each observer is checked against the live list, so one removed by
    // an earlier observer is not called.
    for (SessionObserver* o : observers)
        if (std::find(observers_.begin(), observers_.end(), o) != observers_.end()) (o->*what)();
}

void Session::post(std::function<void()> fn) {
    post_([alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
        if (alive.lock()) fn();
    });
}

// Both return empty values when no poller exists, that is, while not connected.
std::shared_ptr<LiveRing> Session::ring() const { return poller_ ? poller_->ring() : nullptr; }

PlatformSnapshot Session::platform() const { return poller_ ? poller_->platform() : PlatformSnapshot{}; }

// ---- Connecting and tearing down ----------------------------------------------------------------

void Session::connected_to(const SensorDeviceEntry& entry) {
    // Running is cleared here; the poller's first report sets it again if the sensor is already
    // running.
    flags_ = kFlagConnected;
    connected_path_ = entry.path;
    // The generation is bumped before the poller and forwarder are made, so anything still posted
    // by a previous connection is ignored.
    ++generation_;
    // Parts 1 to 4 are cleared. Part 0 keeps the not-connected text until reread_identity's result
    // arrives.
    for (int i = 1; i < kStatusParts; ++i) set_status(i, "");
    poller_ = std::make_unique<LivePoller>(link_, std::make_shared<PollerForwarder>(this, generation_));
    poller_->start(options_.poller_tick);
    reread_identity();
    notify(&SessionObserver::session_connected);
    notify(&SessionObserver::texts_changed);
}

void Session::teardown() {
    // The poller stops before anything else may use the link (a probe of the Connect view).
    if (poller_) poller_->stop();
    poller_.reset();
    // The identity read is stopped before the link is closed under it.
    if (identity_read_) identity_read_->stop();
    identity_read_.reset();
    link_->close();
    flags_ = 0;
    connected_path_.clear();
    // Bumping the generation makes any poller or identity result still in flight fail its check.
    ++generation_;
    device_info_.reset();
    firmware_version_.reset();
    set_not_connected_texts();
}

void Session::set_not_connected_texts() {
    title_ = kNotConnectedTitle;
    status_[0] = kNotConnectedStatus;
    for (int i = 1; i < kStatusParts; ++i) status_[static_cast<std::size_t>(i)].clear();
}

// at() throws std::out_of_range for a part beyond status_.
void Session::set_status(int part, std::string text) { status_.at(static_cast<std::size_t>(part)) = std::move(text); }

void Session::disconnect() {
    if (!connected()) return;
    teardown();
    notify(&SessionObserver::session_disconnected);
    notify(&SessionObserver::texts_changed);
    // After the observers are told, the selection is cleared and the list re-probed, since the
    // sensor now shows in the Connect view again.
    selected_.reset();
    buttons_ = {};
    refresh();
}

void Session::device_change(const DeviceEvent& event) {
    if (!connected()) {
        // A running probe or a held link would clash with a new refresh, so the event waits;
        // show_listing or end_upgrade replays it.
        if (busy_ || holding_link_)
            pending_events_.push_back(event);
        else
            handle_event(event);
        return;
    }
    const auto same_path = [](const std::string& a, const std::string& b) {
        // Paths match case-insensitively, character by character; strings of different length
        // never match.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    // Only a completed removal of the connected device's interface ends the session. Every other
    // event goes to the views.
    const bool ours = device_change_kind(event.event_code) == kKindRemoveComplete && event.is_device_interface &&
                      same_path(event.path, connected_path_);
    if (!ours) {
        // Iterates a copy so a view may unsubscribe while it is told.
        for (SessionObserver* o : std::vector<SessionObserver*>(observers_)) o->view_device_change(event);
        return;
    }
    teardown();
    // The texts switch to not connected before the message box blocks, and session_disconnected
    // follows it.
    notify(&SessionObserver::texts_changed);
    ui_.show(kDeviceChangeCaption, kSensorDisconnected);
    notify(&SessionObserver::session_disconnected);
    selected_.reset();
    buttons_ = {};
    refresh();
}

void Session::shut_down() {
    // Bumping restart_waits_ makes any restart timeout already posted fail its check in
    // restart_timed_out.
    ++restart_waits_;
    restart_timer_.stop();
    // Both the probe and the mount task are stopped, then destroyed.
    for (auto* task : {&probe_, &mount_}) {
        if (*task) (*task)->stop();
        task->reset();
    }
    teardown();
    awaiting_application_ = false;
    busy_ = false;
    pending_events_.clear();
    pending_then_.clear();
}

// ---- Commands while connected -------------------------------------------------------------------

void Session::start_sensor(uint8_t state) {
    if (!connected()) return;
    // start_check is an optional hook; when it is set and refuses the path, nothing is sent to the
    // sensor.
    if (start_check && !start_check(connected_path_)) return;
    if (!start_state_machine(*link_, ui_, state)) return;
    flags_ |= kFlagRunning;
    // A new run starts with an empty history.
    if (poller_) poller_->ring()->clear();
    notify(&SessionObserver::flags_changed);
}

void Session::stop_sensor() {
    if (!connected()) return;
    if (!stop_state_machine(*link_, ui_)) return;
    flags_ &= ~kFlagRunning;
    notify(&SessionObserver::flags_changed);
}

void Session::reread_identity() {
    if (!connected()) return;
    // Each field is set only when its own command succeeded, so one failed read does not discard
    // the others.
    struct Read {
        std::optional<IdentityRecord> identity;
        std::optional<DeviceInfo> info;
        std::optional<FirmwareVersion> version;
    };
    if (identity_read_) identity_read_->stop();
    const uint64_t generation = generation_;
    // The task body runs on another thread: it uses the copied link and generation, and touches
    // session members only inside the posted callback.
    identity_read_ = std::make_unique<BackgroundTask>([this, link = link_, generation, alive = std::weak_ptr<int>(alive_),
                                                       p = post_](std::stop_token) {
        Read r;
        IdentityRecord id;
        DeviceInfo info;
        FirmwareVersion version;
        if (get_identity(*link, id) == status::kOk) r.identity = id;
        if (get_device_info(*link, info) == status::kOk) r.info = info;
        if (get_firmware_version(*link, version) == status::kOk) r.version = version;
        p([this, alive, generation, r] {
            // The result is dropped if the session is gone or a disconnect or reconnect has
            // changed the generation.
            if (!alive.lock() || generation != generation_) return;
            // The information and version are kept even when the identity failed, so the About box
            // can still show them.
            if (r.info) device_info_ = r.info;
            if (r.version) firmware_version_ = r.version;
            // Without the identity or the device information, the title stays as it was.
            if (!r.identity || !r.info) return;
            title_ = connected_title(*r.identity, *r.info);
            set_status(0, connected_status_text(*r.identity));
            notify(&SessionObserver::texts_changed);
        });
    });
}

std::string Session::about_device_line() const {
    return rivulet::about_device_line(device_info_ ? &*device_info_ : nullptr);
}

std::string Session::about_firmware_line() const {
    return rivulet::about_firmware_line(firmware_version_ ? &*firmware_version_ : nullptr);
}

void Session::mount_as_drive() {
    if (!connected()) return;
    // Only one mount request runs at a time; a second request while the first is running is
    // ignored.
    if (mount_ && mount_->running()) return;
    mount_ = std::make_unique<BackgroundTask>([this, link = link_, alive = std::weak_ptr<int>(alive_), p = post_](std::stop_token) {
        const CommandStatus st = command_exchange(*link, MOUNT_AS_DRIVE);
        // Success is silent; only a failure posts a message to the owner thread.
        if (st == status::kOk) return;
        p([this, alive] {
            if (alive.lock()) ui_.show(kMountCaption, kMountFailed);
        });
    });
}

// ---- The poller's notifications -----------------------------------------------------------------

void Session::link_status(uint64_t generation, bool ok, const StatusSnapshot& status) {
    // Reports from an earlier connection, or arriving after a disconnect, are ignored.
    if (generation != generation_ || !connected()) return;
    if (ok) {
        set_status(1, kLinkOkText);
        set_status(4, supply_status_text(status));
    } else {
        set_status(1, kLinkErrorText);
        // The supply field is cleared on a link error so a stale voltage is not shown.
        set_status(4, "");
    }
    notify(&SessionObserver::texts_changed);
}

void Session::sensor_running(uint64_t generation, uint8_t mode, const std::optional<std::string>& file) {
    if (generation != generation_ || !connected()) return;
    const SensorModeTexts t = sensor_mode_texts(mode, file);
    set_status(2, t.mode);
    set_status(3, t.file);
    // texts_changed is sent on every report, but flags_changed only on the move from idle to
    // running.
    const bool changed = !(flags_ & kFlagRunning);
    flags_ |= kFlagRunning;
    notify(&SessionObserver::texts_changed);
    if (changed) notify(&SessionObserver::flags_changed);
}

void Session::sensor_idle(uint64_t generation, uint8_t mode) {
    if (generation != generation_ || !connected()) return;
    const SensorModeTexts t = sensor_mode_texts(mode, std::nullopt);
    set_status(2, t.mode);
    set_status(3, t.file);
    // Mirrors sensor_running: flags_changed only when the running flag actually drops.
    const bool changed = (flags_ & kFlagRunning) != 0;
    flags_ &= ~kFlagRunning;
    notify(&SessionObserver::texts_changed);
    if (changed) notify(&SessionObserver::flags_changed);
}

// ---- The Connect view ---------------------------------------------------------------------------

ConnectButtons Session::buttons() const { return busy_ || awaiting_application_ ? ConnectButtons{} : buttons_; }

void Session::refresh(std::function<void()> then) {
    // The callback is queued even while busy; a second refresh during a probe starts no new probe,
    // and all queued callbacks run once the current listing arrives.
    if (then) pending_then_.push_back(std::move(then));
    if (busy_) return;
    busy_ = true;
    note_ = kSearchingText;
    notify(&SessionObserver::connect_state_changed);
    if (probe_) probe_->stop();
    probe_ = std::make_unique<BackgroundTask>([this, link = link_, alive = std::weak_ptr<int>(alive_), p = post_](std::stop_token stop) {
        ConnectListing listing = refresh_sensor_list(*link, stop);
        // A stopped probe posts nothing, so a listing never replaces state after shut_down.
        if (stop.stop_requested()) return;
        // The lambda is mutable so the listing can be moved again into show_listing.
        p([this, alive, listing = std::move(listing)]() mutable {
            if (alive.lock()) show_listing(std::move(listing));
        });
    });
}

void Session::show_listing(ConnectListing listing) {
    busy_ = false;
    listing_ = std::move(listing);
    selected_.reset();
    buttons_ = {};
    note_ = sensors_found_text(listing_.rows.size());
    // The callbacks are moved out first, so one that calls refresh queues onto a fresh list
    // instead of the one being run.
    auto thens = std::move(pending_then_);
    pending_then_.clear();
    for (auto& t : thens) {
        t();
        if (connected()) break;  // a callback connected: the Connect view is gone
    }
    notify(&SessionObserver::listing_changed);
    notify(&SessionObserver::connect_state_changed);
    // Only one queued event is replayed; its own refresh ends here again and replays the next.
    if (!busy_ && !connected() && !pending_events_.empty()) {
        const DeviceEvent e = pending_events_.front();
        pending_events_.pop_front();
        handle_event(e);
    }
}

void Session::refresh_by_hand() {
    if (busy_ || awaiting_application_ || connected()) return;
    // A manual refresh is handled as an arrival with an empty path, so the previous selection is
    // restored by name.
    handle_event(DeviceEvent{kDeviceArrival, {}, true});
}

void Session::handle_event(const DeviceEvent& event) {
    const int kind = device_change_kind(event.event_code);
    if (kind == kKindArrival) {
        refresh([this] {
            // Rows are matched by name because indices change between listings.
            if (const auto row = reselect_row(listing_, selected_name_)) selected_ = *row;
            // An arrival while awaiting the application is the restarted sensor returning. The
            // timeout is cancelled and invalidated, the link closed, and the reselected row
            // connected. If the name is no longer found, the buttons are cleared instead.
            if (awaiting_application_) {
                awaiting_application_ = false;
                ++restart_waits_;
                restart_timer_.cancel(restart_job_);
                link_->close();
                if (selected_) {
                    connect_selected();
                    return;
                }
            }
            buttons_ = {};
        });
    } else if (kind == kKindRemoveComplete) {
        // While awaiting the application the list is not rebuilt, so the restarting row stays
        // visible.
        if (awaiting_application_) return;  // the restarting sensor leaving USB, as expected
        refresh([this] {
            selected_.reset();
            buttons_ = {};
        });
    }
}

void Session::select_row(std::optional<std::size_t> row) {
    if (busy_ || awaiting_application_) return;
    // An index past the listing is treated as no selection.
    if (!row || *row >= listing_.rows.size()) {
        selected_.reset();
        buttons_ = {};
    } else {
        selected_ = row;
        const ConnectRow& r = listing_.rows[*row];
        // Kept so reselect_row can find this sensor again after a refresh.
        selected_name_ = r.name;
        buttons_ = connect_buttons(&listing_.entry_of(r));
    }
    notify(&SessionObserver::connect_state_changed);
}

void Session::connect_selected() {
    if (busy_ || awaiting_application_ || connected()) return;
    if (!selected_) {
        ui_.show(kConnectCaption, kNothingSelected);
        return;
    }
    const std::size_t row = *selected_;
    // The entry is copied before the connect attempt and kept for connected_to.
    const SensorDeviceEntry entry = listing_.entry_of(listing_.rows[row]);
    switch (connect_to_sensor(*link_, entry, ui_)) {
        // After Failed only Connect is offered again. After StartFailed the link to the bootloader
        // stays open, so Upgrade and Factory are offered as well.
        case ConnectOutcome::Failed: buttons_ = {true, false, false}; break;
        case ConnectOutcome::StartFailed: buttons_ = {true, true, true}; break;
        case ConnectOutcome::AwaitingApplication: {
            // The sensor leaves USB and comes back with its firmware: until then the list keeps
            // it, marked as restarting, and its removal does not rebuild the list.
            awaiting_application_ = true;
            listing_.rows[row].state = kRestartingText;
            selected_.reset();
            buttons_ = {};
            note_ = kRestartingText;
            // Each wait gets its own number, carried by the timeout, so a timeout from an earlier
            // wait is ignored.
            const uint64_t wait = ++restart_waits_;
            restart_timer_.cancel(restart_job_);
            // The timer callback runs off the owner thread and only posts; restart_timed_out runs
            // on the owner thread.
            restart_job_ = restart_timer_.after(options_.restart_timeout, [this, wait, alive = std::weak_ptr<int>(alive_), p = post_] {
                p([this, alive, wait] {
                    if (alive.lock()) restart_timed_out(wait);
                });
            });
            notify(&SessionObserver::listing_changed);
            break;
        }
        // Returns early: connected_to sends its own notifications and the Connect view is gone.
        case ConnectOutcome::Connected: connected_to(entry); return;
    }
    notify(&SessionObserver::connect_state_changed);
}

void Session::restart_timed_out(uint64_t wait) {
    // A stale timeout, or one arriving after the sensor came back, does nothing.
    if (wait != restart_waits_ || !awaiting_application_) return;
    awaiting_application_ = false;
    link_->close();
    refresh([this] {
        buttons_ = {};
        // This runs after show_listing has written the found-count note, so the gave-up text
        // replaces it.
        note_ = kRestartGaveUpText;
    });
}

bool Session::begin_factory_settings() {
    if (busy_ || awaiting_application_ || holding_link_ || connected()) return false;
    if (!selected_) {
        ui_.show(kFactoryCaption, kNothingSelected);
        return false;
    }
    const SensorDeviceEntry entry = listing_.entry_of(listing_.rows[*selected_]);
    // Closing first drops any link left open by a StartFailed connect before reopening.
    link_->close();
    if (!link_->open(entry.path, kMaintenanceWaitMs)) {
        ui_.show(kFactoryCaption, "Failed to connect to sensor");
        return false;
    }
    // Holding the link queues device events until end_upgrade or the refresh in
    // end_factory_settings.
    holding_link_ = true;  // a bootloader upgrade may run from the dialog
    return true;
}

void Session::end_factory_settings() {
    holding_link_ = false;
    link_->close();
    refresh([this] {
        selected_.reset();
        buttons_ = {};
    });
}

std::optional<uint8_t> Session::begin_upgrade() {
    if (busy_ || awaiting_application_ || holding_link_ || connected()) return std::nullopt;
    if (!selected_) {
        ui_.show(kUpgradeFirmwareTitle, kNothingSelected);
        return std::nullopt;
    }
    const SensorDeviceEntry entry = listing_.entry_of(listing_.rows[*selected_]);
    link_->close();
    if (!link_->open(entry.path, kMaintenanceWaitMs)) {
        ui_.show(kUpgradeFirmwareTitle, "Failed to connect to sensor");
        return std::nullopt;
    }
    holding_link_ = true;
    // The entry's mode is handed to the caller narrowed to a byte.
    return static_cast<uint8_t>(entry.mode);
}

void Session::end_upgrade() {
    if (!holding_link_) return;
    holding_link_ = false;
    link_->close();
    // Only the first queued event is replayed here; the rest follow through show_listing.
    if (!pending_events_.empty() && !busy_ && !connected()) {
        const DeviceEvent e = pending_events_.front();
        pending_events_.pop_front();
        handle_event(e);
    }
}

}  // namespace rivulet
