#pragma once
// Identity, device information, firmware version, status, the loaded state machine's name, and
// starting and stopping the sensor's state machine.
#include <array>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>

#include "link/frame.h"
#include "link/hid_link.h"
#include "util/record_layout.h"

namespace rivulet {

// GET_IDENTITY reply / SET_IDENTITY request, 29 bytes.
struct IdentityRecord {
    static constexpr std::size_t kSize = 29;
    static constexpr std::size_t kNameLength = 20;
    uint8_t format = 2;
    uint8_t reserved1 = 0;
    std::array<char, kNameLength> name{};  // NUL-padded; 20 characters have no terminator here
    uint8_t terminator = 0;                // byte 22: readers set it 0, writers write 0
    uint8_t reserved23 = 0;
    uint16_t sensor_serial = 0;
    uint8_t reserved26 = 0;
    uint16_t board_serial = 0;  // processing board serial number

    static constexpr auto kFields = std::make_tuple(
        layout::field(&IdentityRecord::format, 0), layout::field(&IdentityRecord::reserved1, 1),
        layout::field(&IdentityRecord::name, 2), layout::field(&IdentityRecord::terminator, 22),
        layout::field(&IdentityRecord::reserved23, 23), layout::field(&IdentityRecord::sensor_serial, 24),
        layout::field(&IdentityRecord::reserved26, 26), layout::field(&IdentityRecord::board_serial, 27));

    std::string name_text() const;
    // False (and nothing changed) when the name is longer than 20 characters.
    bool set_name(std::string_view text);

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static IdentityRecord from_bytes(const uint8_t* p) { return layout::decode<IdentityRecord>(p); }
    bool operator==(const IdentityRecord&) const = default;
};

// GET_IDENTITY_LEGACY reply / SET_IDENTITY_LEGACY request, 27 bytes laid out as the identity,
// except: byte 0 validity flag, byte 1 running program, byte 23 device family, byte 26 bootloader.
struct LegacyIdentityRecord {
    static constexpr std::size_t kSize = 27;
    std::array<uint8_t, kSize> bytes{};
    uint8_t valid() const { return bytes[0]; }
    uint8_t running_program() const { return bytes[1]; }
    uint8_t family_index() const { return bytes[23]; }
    uint8_t bootloader_version() const { return bytes[26]; }
};

inline constexpr uint8_t kRunningBootloader = 1;
inline constexpr uint8_t kRunningFirmware = 2;

// GET_DEVICE_INFO reply, 5 bytes.
struct DeviceInfo {
    static constexpr std::size_t kSize = 5;
    uint8_t reserved0 = 0;
    uint8_t running_program = 0;
    uint16_t device_type = 0;
    uint8_t bootloader_version = 0;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&DeviceInfo::reserved0, 0), layout::field(&DeviceInfo::running_program, 1),
        layout::field(&DeviceInfo::device_type, 2), layout::field(&DeviceInfo::bootloader_version, 4));

    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static DeviceInfo from_bytes(const uint8_t* p) { return layout::decode<DeviceInfo>(p); }
    bool operator==(const DeviceInfo&) const = default;
};

// GET_FIRMWARE_VERSION reply, 26 bytes: byte 0 reserved, then the NUL-terminated text.
struct FirmwareVersion {
    static constexpr std::size_t kSize = 26;
    std::array<uint8_t, kSize> bytes{};
    std::string text() const;
    static FirmwareVersion from_text(std::string_view text);
};

// GET_STATUS reply, 17 bytes.
struct StatusSnapshot {
    static constexpr std::size_t kSize = 17;
    std::array<uint8_t, 5> unused{};
    int32_t supply_mv = 0;
    int32_t temperature_mdeg = 0;  // thousandths of a degree Celsius
    uint32_t hardware_variant = 0;

    static constexpr auto kFields = std::make_tuple(layout::field(&StatusSnapshot::unused, 0),
                                                    layout::field(&StatusSnapshot::supply_mv, 5),
                                                    layout::field(&StatusSnapshot::temperature_mdeg, 9),
                                                    layout::field(&StatusSnapshot::hardware_variant, 13));

    bool has_driver_board() const { return hardware_variant == 3 || hardware_variant == 6; }
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static StatusSnapshot from_bytes(const uint8_t* p) { return layout::decode<StatusSnapshot>(p); }
    bool operator==(const StatusSnapshot&) const = default;
};

// GET_STATE_MACHINE_FILE reply, 13 bytes, NUL-terminated, at most 12 characters.
struct StateMachineFileName {
    static constexpr std::size_t kSize = 13;
    std::array<uint8_t, kSize> bytes{};
    std::string text() const;
};

CommandStatus get_identity(HidLink& link, IdentityRecord& out);
CommandStatus set_identity(HidLink& link, const IdentityRecord& record);
CommandStatus get_device_info(HidLink& link, DeviceInfo& out);
CommandStatus get_firmware_version(HidLink& link, FirmwareVersion& out);
CommandStatus get_status(HidLink& link, StatusSnapshot& out);
CommandStatus get_state_machine_file(HidLink& link, StateMachineFileName& out);

// "Oxbowen %s" with the kind name for known codes; "Unknown Device" otherwise.
std::string device_type_name(uint16_t device_type);
// The device type code of a legacy family index (1-12); 0 for any other index.
uint16_t legacy_family_device_type(uint8_t family_index);
// Every known device type code, in ascending order.
std::span<const uint16_t> known_device_types();

// SensorMode names: 0 Operating, 1 Sleeping, 2 Idle, 3 Hibernating.
inline constexpr uint8_t kModeOperating = 0;
inline constexpr uint8_t kModeSleeping = 1;
inline constexpr uint8_t kModeIdle = 2;
inline constexpr uint8_t kModeHibernating = 3;

}  // namespace rivulet
