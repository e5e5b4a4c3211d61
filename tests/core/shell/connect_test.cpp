/*
 * Exercises sensor discovery and connection against a virtual provider. Refreshing probes each
 * plugged-in device, lists it with its state, type and name, and closes the link again. The
 * listing then drives reselection of rows, the enabled buttons and connect_to_sensor. The outcome
 * of connect_to_sensor depends on whether the device runs its firmware, runs its bootloader, or
 * cannot be opened.
 */
#include <gtest/gtest.h>

#include "emulator/virtual_provider.h"
#include "recording_messages.h"
#include "shell/connect.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {
struct Sensors : ::testing::Test {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1765000000);
    std::shared_ptr<VirtualProvider> provider = std::make_shared<VirtualProvider>(clock);
    HidLink link{provider};
    RecordingMessages ui;

    // Each added sensor answers with no latency; without a profile argument it gets the current
    // nitrate profile under the given name.
    void add(const std::string& id, const std::string& name, SensorProfile profile = SensorProfile::current(kChemNitrate)) {
        profile.name = name;
        provider->add_sensor(id, profile);
        provider->set_latency(id, std::chrono::microseconds(0));
    }
};
}  // namespace

TEST_F(Sensors, RefreshProbesEachDeviceAndReselectsTheLastRowOfTheName) {
    add("a", "Twin");
    add("b", "Other");
    add("c", "Twin");
    add("d", "Mute");
    add("e", "Boot", SensorProfile::in_bootloader(kChemNitrate));
    // The unplugged b is not listed, so four rows remain: a, c, d and e. The silent d is still
    // listed, as an unknown device with mode 0.
    provider->drop_replies("d", 100);  // opens, but does not answer
    provider->unplug("b");

    ConnectListing l = refresh_sensor_list(link);
    EXPECT_FALSE(link.is_open()) << "the link is closed after probing";
    ASSERT_EQ(l.rows.size(), 4u);
    EXPECT_EQ(l.entry_of(l.rows[0]).path, "virtual:a");
    EXPECT_EQ(l.rows[0].state, "Firmware");
    EXPECT_EQ(l.rows[0].type, "Oxbowen Wet Chemical Sensor");
    EXPECT_EQ(l.rows[2].name, "Unknown device");
    EXPECT_EQ(l.entry_of(l.rows[2]).mode, 0);
    EXPECT_TRUE(l.rows[3].state.starts_with("Bootloader (v"));
    EXPECT_EQ(l.entry_of(l.rows[3]).mode, kRunningBootloader);

    // reselect_row returns the index of the last row with that name, or nothing when no row has
    // it.
    EXPECT_EQ(reselect_row(l, "Twin"), 1u) << "the later of two rows with the same name";
    EXPECT_FALSE(reselect_row(l, "Nobody"));

    // No button is enabled without a selection or for an unknown device. A firmware row enables
    // the first and third, and a bootloader row enables all three.
    EXPECT_EQ(connect_buttons(nullptr), (ConnectButtons{false, false, false}));
    EXPECT_EQ(connect_buttons(&l.entry_of(l.rows[0])), (ConnectButtons{true, false, true}));
    EXPECT_EQ(connect_buttons(&l.entry_of(l.rows[2])), (ConnectButtons{false, false, false}));
    EXPECT_EQ(connect_buttons(&l.entry_of(l.rows[3])), (ConnectButtons{true, true, true}));
}

TEST_F(Sensors, ConnectOutcomes) {
    add("fw", "Firmware");
    add("boot", "Boot", SensorProfile::in_bootloader(kChemNitrate));
    ConnectListing l = refresh_sensor_list(link);
    ASSERT_EQ(l.rows.size(), 2u);

    EXPECT_EQ(connect_to_sensor(link, l.entry_of(l.rows[0]), ui), ConnectOutcome::Connected);
    EXPECT_TRUE(link.is_open());

    // A bootloader is told to start its firmware; the link stays open until it comes back.
    EXPECT_EQ(connect_to_sensor(link, l.entry_of(l.rows[1]), ui), ConnectOutcome::AwaitingApplication);
    EXPECT_TRUE(ui.shown.empty());

    // A path that matches no device fails, leaves the link closed and shows the single message of
    // this test.
    SensorDeviceEntry gone{"virtual:nowhere", 2};
    EXPECT_EQ(connect_to_sensor(link, gone, ui), ConnectOutcome::Failed);
    EXPECT_FALSE(link.is_open());
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].caption, "Connect");
    EXPECT_EQ(ui.shown[0].text, "Failed to connect");
}

TEST_F(Sensors, AFailedStartOfTheFirmwareKeepsTheLinkAndConnectReopensIt) {
    add("boot", "Boot", SensorProfile::in_bootloader(kChemNitrate));
    ConnectListing l = refresh_sensor_list(link);
    ASSERT_EQ(l.rows.size(), 1u);
    const SensorDeviceEntry entry = l.entry_of(l.rows[0]);
    // Dropping one reply leaves the start command unanswered, so connect reports StartFailed but
    // keeps the link open.
    provider->drop_replies("boot", 1);
    EXPECT_EQ(connect_to_sensor(link, entry, ui), ConnectOutcome::StartFailed);
    EXPECT_TRUE(link.is_open());
    EXPECT_EQ(ui.shown.at(0).text, "Failed to start firmware");
    // Pressing Connect again closes the open link before opening it afresh (opening it while it is
    // open would fail with "Failed to connect").
    ui.shown.clear();
    EXPECT_NE(connect_to_sensor(link, entry, ui), ConnectOutcome::Failed);
    for (const auto& m : ui.shown) EXPECT_NE(m.text, "Failed to connect");
}
