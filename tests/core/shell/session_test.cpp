/*
 * Tests Session, which lists sensors by probing them off the caller's thread, connects to one,
 * polls its status and reacts to plug and unplug events. SessionFixture runs it against the
 * emulated demo provider. It uses a clock that only the test moves and an OwnerQueue that holds
 * whatever the session posts until the test calls run_until. Because of that, each assertion sees
 * a known mix of done and queued work. Observed and RecordingMessages record observer callbacks
 * and message boxes. SessionCommands checks the free start and stop helpers against a scripted
 * link.
 */
#include <gtest/gtest.h>

#include "emulator/virtual_provider.h"
#include "eventually.h"
#include "link/catalogue.h"
#include "owner_queue.h"
#include "recording_messages.h"
#include "scripted_link.h"
#include "firmware/upgrade.h"
#include "shell/session.h"

using namespace rivulet;
using namespace rivulet::testing;
using namespace std::chrono_literals;

namespace {

using SessionCommands = ScriptedLinkTest;

// Records session callbacks by name, in order. Device events that the session passes on to the
// view are kept apart, by path, so a test can tell which events the session took for itself.
struct Observed : SessionObserver {
    std::vector<std::string> events;
    std::vector<std::string> view_events;
    void session_connected() override { events.push_back("connected"); }
    void session_disconnected() override { events.push_back("disconnected"); }
    void flags_changed() override { events.push_back("flags"); }
    void view_device_change(const DeviceEvent& e) override { view_events.push_back(e.path); }
};

// The demo's four sensors on a clock the test steps, a session driven by the test's thread.
struct SessionFixture : ::testing::Test {
    // ManualClock moves only when a test calls advance(), so new poller samples appear only when a
    // test asks for them.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1765000000);
    std::shared_ptr<VirtualProvider> provider = make_demo_provider(clock, 0ms);
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    // Work the session posts through owner.poster() waits here until run_until or pending is used
    // on the test thread.
    OwnerQueue owner;
    RecordingMessages ui;
    Observed observed;
    std::unique_ptr<Session> session;

    void SetUp() override {
        // Zero latency for each of the four demo sensors, whose paths are these names with the
        // "virtual:" prefix, so probes and requests answer at once.
        for (const char* name : {"nitrate", "ph", "legacy", "bootloader"}) provider->set_latency(name, 0us);
        // The first option bounds how long a restart from the bootloader is awaited;
        // ARestartThatNeverComesBackIsGivenUp shortens it to 150ms to reach the give-up path.
        start(Session::Options{30000ms, 20ms});
    }
    void TearDown() override {
        // The session goes first so nothing new is posted, then the closures it left queued are
        // dropped rather than run against a destroyed session.
        session.reset();
        owner.drop_pending();
    }
    void start(Session::Options options) {
        // Calling start again replaces the session, destroying the previous one, and registers the
        // observer on the new one.
        session = std::make_unique<Session>(link, owner.poster(), ui, options);
        session->add_observer(&observed);
    }
    void listed() {
        // refresh only starts the probe; busy() stays true until the posted result has been run by
        // run_until on this thread.
        session->refresh();
        ASSERT_TRUE(owner.run_until([&] { return !session->busy(); }));
    }
    std::optional<std::size_t> row_of(const std::string& path) const {
        // Matches the exact path string through entry_of; nullopt means the sensor is not listed,
        // which tests use to check a removal.
        const ConnectListing& l = session->listing();
        for (std::size_t r = 0; r < l.rows.size(); ++r)
            if (l.entry_of(l.rows[r]).path == path) return r;
        return std::nullopt;
    }
    void connect_to(const std::string& path) {
        // Listing first makes the rows match what the provider has now. For a sensor in firmware
        // the connection is complete when this returns, which is why callers assert connected()
        // without running the queue.
        listed();
        const auto row = row_of(path);
        ASSERT_TRUE(row) << path;
        session->select_row(row);
        session->connect_selected();
    }
    void deliver_events() {
        // The provider queues plug and unplug events in its monitor; the session sees them only
        // when they are forwarded here, so each test picks when news arrives relative to a probe
        // or a dialog.
        for (const DeviceEvent& e : provider->monitor()->take_events()) session->device_change(e);
    }
};

}  // namespace

// The file line appears only for Operating; in every other mode a given file is ignored, and an
// unknown mode shows its number, as in "Unknown (7)". sensors_found_text gives the plug-in hint
// for zero, the singular for one and the plural otherwise.
TEST(SessionTexts, SensorModesAndTheirFile) {
    struct Case {
        uint8_t mode;
        std::optional<std::string> file;
        const char* mode_text;
        const char* file_text;
    };
    const Case cases[] = {
        {kModeOperating, "NITRATE.ASM", "\tSensor Mode: Operating", "\tFile: NITRATE.ASM"},
        {kModeSleeping, std::nullopt, "\tSensor Mode: Sleeping", ""},
        {kModeIdle, "IGNORED.ASM", "\tSensor Mode: Idle", ""},
        {kModeHibernating, std::nullopt, "\tSensor Mode: Hibernating", ""},
        {7, "IGNORED.ASM", "\tSensor Mode: Unknown (7)", ""},
    };
    for (const auto& c : cases) {
        const SensorModeTexts t = sensor_mode_texts(c.mode, c.file);
        EXPECT_EQ(t.mode, c.mode_text);
        EXPECT_EQ(t.file, c.file_text) << int(c.mode);
    }
    EXPECT_EQ(sensors_found_text(0), "No sensor found. Plug one in: the list follows.");
    EXPECT_EQ(sensors_found_text(1), "1 sensor found.");
    EXPECT_EQ(sensors_found_text(4), "4 sensors found.");
}

// start_state_machine first asks GET_STATE_COUNT. Silence or a nonzero status gives the
// configuration message, and a count of zero gives the no-machine message. Only a nonzero count
// sends START_STATE_MACHINE with the machine number, 9 here, whose reply status 6 means low
// voltage while 5 or silence means a general failure.
TEST_F(SessionCommands, StartAndStopMessages) {
    struct Case {
        std::vector<std::pair<int, uint8_t>> replies;  // (status, count) ; status -1 = silence
        bool result;
        const char* message;
        std::size_t frames;
    };
    const Case cases[] = {
        {{{0, 12}, {0, 0}}, true, nullptr, 2},
        {{{-1, 0}}, false, "Unable get state machine configuration from sensor", 1},
        {{{2, 0}}, false, "Unable get state machine configuration from sensor", 1},
        {{{0, 0}}, false, "Sensor has no state machine loaded", 1},
        {{{0, 12}, {6, 0}}, false, "Voltage too low to run state machine", 2},
        {{{0, 12}, {5, 0}}, false, "Failed to start state machine", 2},
        {{{0, 12}, {-1, 0}}, false, "Failed to start state machine", 2},
    };
    for (const auto& c : cases) {
        // The script and ui outlive each case, so the frames and messages of the previous case are
        // cleared first.
        script.clear_sent();
        ui.shown.clear();
        for (auto [st, count] : c.replies) {
            if (st < 0)
                script.silence();
            else
                script.reply(static_cast<uint8_t>(st), {count, 0});
        }
        EXPECT_EQ(start_state_machine(link, ui, 9), c.result);
        const auto sent = script.sent();
        ASSERT_EQ(sent.size(), c.frames);
        // Every case sends the count query with a one-byte payload first, even when the sensor
        // then stays silent.
        EXPECT_EQ(sent[0].code(), GET_STATE_COUNT);
        EXPECT_EQ(sent[0].payload_length(), 1);
        if (c.frames == 2) {
            EXPECT_EQ(sent[1].code(), START_STATE_MACHINE);
            EXPECT_EQ(sent[1].payload_length(), 1);
            EXPECT_EQ(sent[1].payload()[0], 9);
        }
        if (c.message) {
            ASSERT_EQ(ui.shown.size(), 1u);
            EXPECT_EQ(ui.shown[0].caption, "Start");
            EXPECT_EQ(ui.shown[0].text, c.message);
        } else {
            EXPECT_TRUE(ui.shown.empty());
        }
    }
    ui.shown.clear();
    // Stop is a single exchange: status 0 returns true with no message, and any other status shows
    // a "Stop" message.
    script.reply(0);
    EXPECT_TRUE(stop_state_machine(link, ui));
    script.reply(1);
    EXPECT_FALSE(stop_state_machine(link, ui));
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Stop");
    EXPECT_EQ(ui.shown[0].text, "Failed to stop state machine");
}

// While the probe runs, the session is busy, shows the searching note and enables no buttons. An
// unplug delivered meanwhile is held until the probe ends and then causes a second listing.
TEST_F(SessionFixture, ProbesOffItsThreadAndTakesEventsThatCameMeanwhileAfterwards) {
    EXPECT_EQ(session->title(), "not connected");
    EXPECT_EQ(session->status_text(0), "\tnot connected");
    session->refresh();
    EXPECT_TRUE(session->busy());
    EXPECT_EQ(session->note(), kSearchingText);
    EXPECT_EQ(session->buttons(), ConnectButtons{});
    // A sensor goes while the probe runs: its removal waits for the probe, then lists again.
    provider->unplug("legacy");
    deliver_events();
    // Waiting on both conditions matters: the first probe can end with four rows before the held
    // removal lists again with three.
    ASSERT_TRUE(owner.run_until([&] { return !session->busy() && session->listing().rows.size() == 3; }));
    EXPECT_FALSE(row_of("virtual:legacy"));
    EXPECT_EQ(session->note(), "3 sensors found.");
    EXPECT_FALSE(link->is_open()) << "the probe closes the link behind it";

    // A hub that sends no event: Refresh finds the sensor again and keeps the selection by name.
    session->select_row(row_of("virtual:ph"));
    provider->plug("legacy");
    // Throwing the plug event away stands in for a hub that sends none, so only refresh_by_hand
    // can find the sensor.
    provider->monitor()->take_events();
    session->refresh_by_hand();
    ASSERT_TRUE(owner.run_until([&] { return !session->busy(); }));
    EXPECT_EQ(session->listing().rows.size(), 4u);
    ASSERT_TRUE(session->selected_row());
    // The row list changed, yet the selection follows the sensor's name rather than its old row
    // index.
    EXPECT_EQ(session->listing().rows[*session->selected_row()].name, "pH Demo");
}

TEST_F(SessionFixture, ConnectsReadsTheIdentityOffTheCallersThreadAndPolls) {
    connect_to("virtual:nitrate");
    ASSERT_TRUE(session->connected());
    EXPECT_EQ(session->connected_path(), "virtual:nitrate");
    EXPECT_EQ(observed.events, std::vector<std::string>{"connected"});
    EXPECT_TRUE(session->poller_running());
    // The identity is read after connecting and posted back, so the title changes only once the
    // queue runs; it joins the sensor's name with its device type.
    ASSERT_TRUE(owner.run_until([&] { return session->title() == "Nitrate Demo (Oxbowen Wet Chemical Sensor)"; }));
    EXPECT_EQ(session->status_text(0), "\tNitrate Demo connected");
    EXPECT_EQ(session->about_device_line(), "Device: Oxbowen Wet Chemical Sensor");
    EXPECT_EQ(session->about_firmware_line(), "Firmware Version: RIVULET_2_8_3");
    // Status parts: 0 is the connected name, 1 the link state, 2 the sensor mode and 4 the supply
    // and temperature, all filled by posted poller news.
    ASSERT_TRUE(owner.run_until([&] { return session->status_text(2) == "\tSensor Mode: Idle"; }));
    EXPECT_EQ(session->status_text(1), kLinkOkText);
    EXPECT_TRUE(session->status_text(4).starts_with("\t12.0V/")) << session->status_text(4);
    EXPECT_TRUE(session->status_text(4).ends_with("\xB0" "C"));
    // Moving the clock lets the poller collect samples, so the history ring holds at least two.
    clock->advance(3);
    ASSERT_TRUE(owner.run_until([&] { return session->ring() && session->ring()->count() >= 2; }));
}

TEST_F(SessionFixture, StartAndStopSetTheRunningBitEmptyTheRingAndMayBeRefused) {
    connect_to("virtual:nitrate");
    clock->advance(3);
    ASSERT_TRUE(owner.run_until([&] { return session->ring()->count() >= 1; }));
    std::vector<std::string> asked;
    // Says no on the first call and yes on the second, so one test covers both a refused and an
    // accepted start.
    session->start_check = [&](const std::string& path) {
        asked.push_back(path);
        return asked.size() > 1;
    };
    session->start_sensor(1);
    // A refused start leaves the flags as they were and shows no message.
    EXPECT_EQ(session->flags(), kFlagConnected) << "the check said no";
    session->start_sensor(1);
    EXPECT_EQ(asked, (std::vector<std::string>{"virtual:nitrate", "virtual:nitrate"}));
    EXPECT_EQ(session->flags(), kFlagConnected | kFlagRunning);
    EXPECT_EQ(session->ring()->count(), 0u) << "a new run starts with an empty history";
    EXPECT_TRUE(ui.shown.empty());
    // The advance lets the poller report the new mode once the sensor is running.
    clock->advance(5);
    ASSERT_TRUE(owner.run_until([&] { return session->status_text(2) == "\tSensor Mode: Operating"; }));
    session->stop_sensor();
    EXPECT_EQ(session->flags(), kFlagConnected);
    EXPECT_NE(std::find(observed.events.begin(), observed.events.end(), "flags"), observed.events.end());
}

TEST_F(SessionFixture, RemovalOfOursTearsDownOnceOthersReachTheViewAndLateNewsIsDropped) {
    connect_to("virtual:nitrate");
    // Another sensor's removal is not the session's business: it reaches the view observer and the
    // connection stays.
    provider->unplug("ph");
    deliver_events();
    EXPECT_TRUE(session->connected());
    EXPECT_EQ(observed.view_events, std::vector<std::string>{"virtual:ph"});

    // Poller news still queued when the sensor goes must not show a connected status.
    ASSERT_TRUE(owner.run_until([&] { return session->status_text(1) == kLinkOkText; }));
    // eventually waits outside the owner queue until the poller has posted more news. The teardown
    // below then happens with stale news still queued, and the later run_until runs that news
    // against the closed session.
    ASSERT_TRUE(eventually([&] { return owner.pending() > 0; })) << "the poller queues more news";
    // The path differs from "virtual:nitrate" only in letter case, yet it is taken as the
    // connected sensor's removal.
    session->device_change(DeviceEvent{kDeviceRemoveComplete, "VIRTUAL:NITRATE", true});  // letter case ignored
    EXPECT_FALSE(session->connected());
    EXPECT_FALSE(session->poller_running());
    // A removal of the connected sensor shows one "Device Change" message, unlike a disconnect by
    // hand.
    ASSERT_EQ(ui.texts(), std::vector<std::string>{"Sensor Disconnected"});
    EXPECT_EQ(ui.shown[0].caption, "Device Change");
    EXPECT_EQ(observed.events, (std::vector<std::string>{"connected", "disconnected"}));
    ASSERT_TRUE(owner.run_until([&] { return !session->busy(); })) << "the sensors are listed again";
    EXPECT_FALSE(link->is_open()) << "closed, and the probe closes it behind it";
    EXPECT_EQ(session->status_text(0), "\tnot connected");
    // All the non-name parts are empty even after the stale poller news ran, so that news was
    // dropped.
    for (int part = 1; part < kStatusParts; ++part) EXPECT_EQ(session->status_text(part), "") << part;
    EXPECT_EQ(session->title(), "not connected");
}

TEST_F(SessionFixture, ASensorRestartingFromItsBootloaderKeepsItsRowAndIsConnectedOnArrival) {
    // The sensor reappears only after 200ms, giving the session time to see it leave first.
    provider->set_arrival_delay(200ms);
    connect_to("virtual:bootloader");
    EXPECT_FALSE(session->connected());
    // Connecting to a sensor in its bootloader makes it restart into its application. The session
    // waits for it rather than connecting, and its row keeps its place with the restarting state.
    ASSERT_TRUE(session->awaiting_application());
    EXPECT_EQ(session->note(), kRestartingText);
    const auto row = row_of("virtual:bootloader");
    ASSERT_TRUE(row);
    EXPECT_EQ(session->listing().rows[*row].state, kRestartingText);
    deliver_events();  // its removal as it leaves USB
    // The removal as the sensor leaves USB is expected while waiting, so it starts no new listing.
    EXPECT_FALSE(session->busy()) << "the removal does not rebuild the list";
    EXPECT_EQ(session->listing().rows.size(), 4u);
    EXPECT_EQ(session->buttons(), ConnectButtons{});
    ASSERT_TRUE(owner.run_until([&] {
        // The arrival event exists only after the provider's delay, so events are forwarded on
        // every turn until one connects the sensor.
        deliver_events();
        return session->connected();
    }));
    EXPECT_EQ(session->connected_path(), "virtual:bootloader");
    EXPECT_TRUE(ui.shown.empty());
}

TEST_F(SessionFixture, ARestartThatNeverComesBackIsGivenUp) {
    // A 150ms wait with an arrival an hour away forces the give-up path.
    start(Session::Options{150ms, 20ms});
    provider->set_arrival_delay(std::chrono::hours(1));
    connect_to("virtual:bootloader");
    ASSERT_TRUE(session->awaiting_application());
    deliver_events();
    ASSERT_TRUE(owner.run_until([&] { return session->note() == kRestartGaveUpText; }));
    EXPECT_FALSE(session->awaiting_application());
    EXPECT_FALSE(session->busy());
    // After giving up, the session lists again; the bootloader sensor has gone, so three rows
    // remain.
    EXPECT_EQ(session->listing().rows.size(), 3u) << "the list shows what is there now";
    EXPECT_FALSE(link->is_open());
}

TEST_F(SessionFixture, DisconnectEndsTheConnectionAndListsTheSensorsAgain) {
    connect_to("virtual:nitrate");
    ASSERT_TRUE(owner.run_until([&] { return session->status_text(1) == kLinkOkText; }));
    session->disconnect();
    // A disconnect by hand clears every flag, stops the poller at once and starts a new listing,
    // hence busy() right after.
    EXPECT_EQ(session->flags(), 0u);
    EXPECT_FALSE(session->poller_running());
    EXPECT_TRUE(ui.shown.empty()) << "a disconnect by hand shows no message";
    EXPECT_TRUE(session->busy());
    ASSERT_TRUE(owner.run_until([&] { return !session->busy(); }));
    EXPECT_EQ(session->listing().rows.size(), 4u);
    EXPECT_EQ(session->status_text(1), "");
}

TEST_F(SessionFixture, AnUpgradeHoldsTheLinkUntilItEndsAndTheRestartIsListedAfterwards) {
    listed();
    // With no row selected, begin_upgrade returns nullopt and shows a message instead of opening
    // the link.
    EXPECT_EQ(session->begin_upgrade(), std::nullopt) << "nothing selected";
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Nothing selected"});
    session->select_row(row_of("virtual:bootloader"));
    const std::optional<uint8_t> program = session->begin_upgrade();
    ASSERT_EQ(program, kRunningBootloader);
    ASSERT_TRUE(link->is_open());
    // An open upgrade keeps the link open and sets its wait to the maintenance value until
    // end_upgrade.
    EXPECT_EQ(link->wait_ms(), kMaintenanceWaitMs);

    // The image installed: the sensor leaves USB and comes back. A probe now would close the link
    // under the dialog, so the events wait for the upgrade's end.
    ASSERT_EQ(write_firmware_image(*link, std::vector<uint8_t>(100, 7), kFirmwareImageBase).result, 0);
    deliver_events();
    EXPECT_FALSE(session->busy());
    EXPECT_TRUE(link->is_open());

    // The held events are handled now: the link is given up and the sensors are listed again (the
    // probe opens the link for a moment, so it is checked closed once the listing has ended).
    session->end_upgrade();
    ASSERT_TRUE(owner.run_until([&] {
        const auto row = row_of("virtual:bootloader");
        // After the held events run, the restarted sensor's row shows the state "Firmware".
        return !session->busy() && row && session->listing().rows[*row].state == "Firmware";
    }));
    EXPECT_FALSE(link->is_open());
}

TEST_F(SessionFixture, FactorySettingsHoldTheLinkAgainstAnotherSensorsEvents) {
    listed();
    session->select_row(row_of("virtual:nitrate"));
    // The factory-settings dialog holds the link like an upgrade does, so even an unrelated
    // sensor's removal waits until it ends.
    ASSERT_TRUE(session->begin_factory_settings());
    provider->unplug("legacy");
    deliver_events();
    EXPECT_FALSE(session->busy());
    EXPECT_TRUE(link->is_open()) << "a bootloader upgrade from the dialog keeps its link";
    session->end_factory_settings();
    // Waiting for an empty queue as well makes sure the held removal and its listing have both
    // run.
    ASSERT_TRUE(owner.run_until([&] { return !session->busy() && owner.pending() == 0; }));
    EXPECT_FALSE(row_of("virtual:legacy"));
    EXPECT_EQ(session->listing().rows.size(), 3u);
}
