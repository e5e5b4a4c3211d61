// The bootloader: restarting into the application, and firmware and bootloader images written
// block by block, each ending in a restart into the other program with a removal and an arrival.
#include <poll.h>

#include <numeric>
#include <thread>

#include "emulator/firmware_image.h"
#include "firmware/upgrade.h"
#include "link/discovery.h"
#include "link/identity.h"
#include "sensor_fixture.h"

namespace rivulet::testing {
namespace {

// Builds one WRITE_FIRMWARE_BLOCK payload in a zeroed block of kFirmwareBlockSize bytes: byte 0
// the kind, bytes 1-4 the index, 5-8 the byte count (little-endian), data from byte 9, and the
// base address at byte 73. Data of 64 bytes fills bytes 9-72, right up to the base. The count
// defaults to data.size(); passing another lets a test claim a length the data lacks.
std::vector<uint8_t> firmware_block(uint32_t index, std::span<const uint8_t> data, uint32_t base, uint8_t kind = 1,
                                    uint32_t count = UINT32_MAX) {
    std::vector<uint8_t> b(emu::kFirmwareBlockSize, 0);
    b[0] = kind;
    le::put_u32(&b[1], index);
    le::put_u32(&b[5], count == UINT32_MAX ? static_cast<uint32_t>(data.size()) : count);
    std::copy(data.begin(), data.end(), b.begin() + 9);
    le::put_u32(&b[73], base);
    return b;
}

class BootloaderTest : public SensorTest {
protected:
    bool events_waiting() {
        // A zero timeout makes poll a non-blocking check that the monitor has events queued.
        pollfd p{provider.monitor()->fd(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    // Events as (kind, path) with kind 1 arrival, 5 removal.
    std::vector<std::pair<int, std::string>> events() {
        std::vector<std::pair<int, std::string>> out;
        // take_events drains the queue, so a later call sees only newer events.
        for (const DeviceEvent& e : provider.monitor()->take_events())
            out.emplace_back(device_change_kind(e.event_code), e.path);
        return out;
    }

    uint8_t running_program() {
        DeviceInfo info;
        // A failure is flagged, but the default-constructed running_program is still returned.
        EXPECT_EQ(get_device_info(link, info), 0);
        return info.running_program;
    }

    // Writes `image` in 64-byte blocks and the closing block; the status of the closing block.
    uint8_t write_image(const std::vector<uint8_t>& image, uint32_t base) {
        uint32_t index = 0;
        // A 130-byte image goes as blocks 0 and 1 of 64 bytes and block 2 of 2 bytes; the first
        // non-zero status ends the write.
        for (std::size_t at = 0; at < image.size(); at += 64, ++index) {
            const std::size_t n = std::min<std::size_t>(64, image.size() - at);
            const Reply r = send(WRITE_FIRMWARE_BLOCK, firmware_block(index, {image.data() + at, n}, base));
            if (r.status != 0) return r.status;
        }
        // The closing block is empty and carries the next index, 3 for a 130-byte image.
        return send(WRITE_FIRMWARE_BLOCK, firmware_block(index, {}, base)).status;
    }

    // Both events name the sensor's path "virtual:s".
    const std::pair<int, std::string> removal{kKindRemoveComplete, "virtual:s"};
    const std::pair<int, std::string> arrival{kKindArrival, "virtual:s"};
};

std::vector<uint8_t> image_of(std::size_t n) {
    std::vector<uint8_t> image(n);
    // Bytes 7, 8, 9 and on, wrapping from 255 back to 0 in uint8_t.
    std::iota(image.begin(), image.end(), uint8_t{7});
    return image;
}

TEST_F(BootloaderTest, StartApplicationRepliesThenTheSensorComesBackRunningItsFirmware) {
    connect(SensorProfile::in_bootloader(kChemNitrate), 200);
    EXPECT_EQ(running_program(), kRunningBootloader);
    EXPECT_FALSE(events_waiting());

    // The reply comes before the restart, and the removal and arrival are already queued when send
    // returns.
    ASSERT_EQ(send(START_APPLICATION).status, 0);
    EXPECT_TRUE(events_waiting());
    EXPECT_EQ(events(), (std::vector{removal, arrival}));
    EXPECT_FALSE(events_waiting());
    // The old handle is gone with the restart.
    EXPECT_EQ(send(GET_DEVICE_INFO).transport, transport::kTimeout);

    // Opens the restarted sensor, which now runs the firmware.
    reopen();
    EXPECT_EQ(running_program(), kRunningFirmware);
    EXPECT_EQ(send(GET_STATUS).status, 0);
    // With the firmware running, START_APPLICATION is refused as a bootloader-only command.
    EXPECT_EQ(send(START_APPLICATION).status, sensor_status::kWrongProgram);
    // The restart is in the restart log, newest first.
    const auto entry = get(GET_RESTART_LOG_ENTRY, {1});
    // Bytes 2-3 of the entry hold the restart cause as a 16-bit value.
    EXPECT_EQ(le::u16(&entry[2]), emu::kResetExternal);
}

TEST_F(BootloaderTest, AFirmwareImageIsTakenInOrderOnlyAndRestartsIntoTheApplication) {
    connect(SensorProfile::in_bootloader(kChemNitrate));
    const auto image = image_of(130);
    const std::span<const uint8_t> first(image.data(), 64), second(image.data() + 64, 64), last(image.data() + 128, 2);
    const uint32_t base = emu::kFirmwareImageBase;

    struct Step {
        const char* what;
        std::vector<uint8_t> block;
        uint8_t status;
    };
    // The steps depend on the ones before: block 0 again starts the image over, so block 1 is next
    // and a second block 1 is out of sequence. A bootloader base in mid-image, block kind 2 and a
    // count of 65 are refused without moving on, so block 2 is still accepted at the end.
    const Step steps[] = {
        {"block 0", firmware_block(0, first, base), 0},
        {"block 2 before 1", firmware_block(2, last, base), sensor_status::kOutOfSequence},
        {"block 0 again is a new image", firmware_block(0, first, base), 0},
        {"block 1 twice", firmware_block(1, second, base), 0},
        {"", firmware_block(1, second, base), sensor_status::kOutOfSequence},
        {"a bootloader base", firmware_block(2, last, emu::kBootloaderImageBase), sensor_status::kInvalidArgument},
        {"block kind 2", firmware_block(2, last, base, 2), sensor_status::kInvalidArgument},
        {"65 bytes", firmware_block(2, last, base, 1, 65), sensor_status::kInvalidArgument},
        {"block 2", firmware_block(2, last, base), 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(send(WRITE_FIRMWARE_BLOCK, s.block).status, s.status);
    }
    // Data blocks alone neither finish the image nor restart the sensor.
    EXPECT_FALSE(events_waiting());
    EXPECT_EQ(send(WRITE_FIRMWARE_BLOCK, firmware_block(3, {}, base)).status, 0);  // closes the image
    EXPECT_EQ(events(), (std::vector{removal, arrival}));
    // The stored image is exactly the 130 bytes, so starting over at block 0 left nothing twice.
    EXPECT_EQ(sensor->last_firmware_image(), image);
    reopen();
    EXPECT_EQ(running_program(), kRunningFirmware);
}

TEST_F(BootloaderTest, AnEmptyImageIsNotInstalled) {
    connect(SensorProfile::in_bootloader(kChemNitrate));
    // A closing block at index 0 is an image with no data; it is refused and the bootloader keeps
    // running.
    EXPECT_EQ(send(WRITE_FIRMWARE_BLOCK, firmware_block(0, {}, emu::kFirmwareImageBase)).status,
              sensor_status::kInvalidArgument);
    EXPECT_FALSE(events_waiting());
    EXPECT_EQ(running_program(), kRunningBootloader);
}

TEST_F(BootloaderTest, ABootloaderImageWrittenByTheApplicationRestartsIntoTheBootloader) {
    connect(SensorProfile::current(kChemNitrate));
    // The state machine is started so the test can show that the restart stops it.
    ASSERT_EQ(send(START_STATE_MACHINE, {1}).status, 0);
    EXPECT_EQ(write_image(image_of(100), emu::kFirmwareImageBase), sensor_status::kInvalidArgument)
        << "the application cannot overwrite itself";
    // 1000 bytes are 15 full blocks and one of 40, then closing block 16.
    EXPECT_EQ(write_image(image_of(1000), emu::kBootloaderImageBase), 0);
    EXPECT_EQ(events(), (std::vector{removal, arrival}));
    reopen();
    EXPECT_EQ(running_program(), kRunningBootloader);
    EXPECT_FALSE(sensor->state_machine_running());
    // The bootloader refuses application commands.
    EXPECT_EQ(send(GET_LIVE_RECORD).status, sensor_status::kWrongProgram);

    // Back to the application; what was configured survives, what ran does not.
    ASSERT_EQ(write_image(image_of(200), emu::kFirmwareImageBase), 0);
    reopen();
    EXPECT_EQ(running_program(), kRunningFirmware);
    EXPECT_FALSE(sensor->state_machine_running());
    // The state count read back shows the configuration kept across both restarts.
    EXPECT_EQ(le::u16(get(GET_STATE_COUNT, {0}).data()), 14);
}

TEST_F(BootloaderTest, AutomaticDeploymentStartsTheStateMachineAtPowerUp) {
    connect(SensorProfile::current(kChemNitrate));
    auto config = get(GET_CHEMISTRY_CONFIG);
    config[7] = 1;  // automatic deployment start state
    ASSERT_EQ(send(SET_CHEMISTRY_CONFIG, config).status, 0);
    // Going through the bootloader makes the following START_APPLICATION a fresh start of the
    // application, where the stored setting takes effect.
    ASSERT_EQ(write_image(image_of(64), emu::kBootloaderImageBase), 0);
    reopen();
    ASSERT_EQ(send(START_APPLICATION).status, 0);
    reopen();
    EXPECT_TRUE(sensor->state_machine_running());
}

TEST_F(BootloaderTest, WithAnArrivalDelayTheSensorIsAbsentUntilItArrives) {
    // The arrival is held back 50 ms after the removal.
    provider.set_arrival_delay(std::chrono::milliseconds(50));
    connect(SensorProfile::in_bootloader(kChemNitrate));
    ASSERT_EQ(send(START_APPLICATION).status, 0);
    // Only the removal is queued at once; until the arrival the sensor can be neither opened nor
    // enumerated.
    EXPECT_EQ(events(), (std::vector{removal}));
    link.close();
    EXPECT_FALSE(link.open("virtual:s", 1000));
    SensorDeviceList list;
    hid_enumerate_sensors(provider, list);
    EXPECT_EQ(list.count(), 0u);

    pollfd p{provider.monitor()->fd(), POLLIN, 0};
    // Blocks up to 5 s for the delayed arrival to make the monitor readable.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_EQ(events(), (std::vector{arrival}));
    hid_enumerate_sensors(provider, list);
    EXPECT_EQ(list.count(), 1u);
    ASSERT_TRUE(link.open("virtual:s", 1000));
    EXPECT_EQ(running_program(), kRunningFirmware);
}


TEST_F(BootloaderTest, AnUpgradeRestartsTheSensorIntoTheVersionItsImageNames) {
    connect(SensorProfile::in_bootloader(kChemNitrate));
    // A 5000-byte image carrying the version text that the sensor reports after the restart.
    const auto image = emu::make_firmware_image("RIVULET_2_9_1", 5000);
    // write_firmware_image sends the whole image over the link; the sensor ends up storing exactly
    // these bytes.
    const UpgradeOutcome out = write_firmware_image(link, image, kFirmwareImageBase);
    EXPECT_EQ(out, (UpgradeOutcome{0, 5000, false}));
    EXPECT_EQ(events(), (std::vector{removal, arrival}));
    EXPECT_EQ(sensor->last_firmware_image(), image);
    reopen();
    EXPECT_EQ(running_program(), kRunningFirmware);
    FirmwareVersion version;
    ASSERT_EQ(get_firmware_version(link, version), 0);
    EXPECT_EQ(version.text(), "RIVULET_2_9_1");

    // A bootloader image leaves the application's version alone.
    ASSERT_EQ(write_firmware_image(link, emu::make_firmware_image("RIVULET_1_0_1", 700), kBootloaderImageBase).result, 0);
    // Read from the emulated sensor itself, not over the link.
    EXPECT_EQ(sensor->firmware_version(), "RIVULET_2_9_1");
}

TEST(FirmwareImage, TheVersionMarker) {
    // Turns a string into image bytes so marker layouts can be built by hand.
    const auto with = [](std::string text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::string m(emu::kImageVersionMarker);
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        std::optional<std::string> version;
    };
    // The version follows the marker and must end in a NUL inside the image and be 1 to 24
    // characters long; otherwise image_version gives nullopt.
    const Case cases[] = {
        {"made", emu::make_firmware_image("RIVULET_2_8_2", 200), "RIVULET_2_8_2"},
        {"no marker", image_of(300), std::nullopt},
        {"unterminated at the end", with("xx" + m + "RIVULET_2_8_2"), std::nullopt},
        {"empty", with(m + std::string(1, '\0')), std::nullopt},
        {"24 characters", with(m + std::string(24, 'V') + std::string(1, '\0')), std::string(24, 'V')},
        {"25 characters", with(m + std::string(25, 'V') + std::string(1, '\0')), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(emu::image_version(c.image), c.version);
    }
    // The made image has exactly the requested size.
    EXPECT_EQ(emu::make_firmware_image("RIVULET_2_8_2", 4096).size(), 4096u);
    EXPECT_EQ(emu::version_text_of("2.10.0"), "RIVULET_2_10_0");
    // version_text_of accepts only three dot-separated unsigned numbers with nothing else around
    // them.
    for (const char* bad : {"", "2.8", "2.8.", "2..3", "2.8.3.1", "a.b.c", "2.8.-3", "2.8.3x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(emu::version_text_of(bad), std::nullopt);
    }
}

}  // namespace
}  // namespace rivulet::testing
