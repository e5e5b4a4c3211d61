#pragma once
// The factory settings behind the maintenance password: the identity in the processing board's
// FLASH, the FRAM block and the driver board's NVRAM block.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/hid_link.h"
#include "link/identity.h"
#include "util/messages.h"
#include "util/record_layout.h"

namespace rivulet {

struct FramFactoryBlock {
    static constexpr std::size_t kSize = 9;
    uint8_t format = 2;
    uint8_t board_serial = 0;  // shown as obsolete
    std::array<uint8_t, 3> reserved{};
    uint32_t pump_stroke_meter = 0;
    static constexpr auto kFields = std::make_tuple(layout::field(&FramFactoryBlock::format, 0),
                                                    layout::field(&FramFactoryBlock::board_serial, 1),
                                                    layout::field(&FramFactoryBlock::reserved, 2),
                                                    layout::field(&FramFactoryBlock::pump_stroke_meter, 5));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static FramFactoryBlock from_bytes(const uint8_t* p) { return layout::decode<FramFactoryBlock>(p); }
};

struct DriverBoardBlock {
    static constexpr std::size_t kSize = 5;
    uint8_t format = 0;
    uint8_t board_serial = 0;
    std::array<uint8_t, 3> reserved{};
    static constexpr auto kFields = std::make_tuple(layout::field(&DriverBoardBlock::format, 0),
                                                    layout::field(&DriverBoardBlock::board_serial, 1),
                                                    layout::field(&DriverBoardBlock::reserved, 2));
    std::array<uint8_t, kSize> to_bytes() const { return layout::encode(*this); }
    static DriverBoardBlock from_bytes(const uint8_t* p) { return layout::decode<DriverBoardBlock>(p); }
};

CommandStatus get_fram_factory(HidLink& link, FramFactoryBlock& out);
CommandStatus set_fram_factory(HidLink& link, const FramFactoryBlock& block);
CommandStatus get_driver_board(HidLink& link, DriverBoardBlock& out);
CommandStatus set_driver_board(HidLink& link, const DriverBoardBlock& block);

inline constexpr const char* kFactoryCaption = "Factory Settings";
inline constexpr const char* kMaintenancePassword = "kelpy";
inline constexpr std::size_t kPasswordMaxLength = 23;

struct FactoryState {
    DeviceInfo info;
    IdentityRecord identity;
    FramFactoryBlock fram;
    DriverBoardBlock driver_board;
    bool fram_present = false;
    bool driver_board_present = false;
    bool bootloader_upgrade_allowed = false;
};

// Reads what the dialog shows; on any failure shows "Unable to retrieve factory settings from
// sensor" and returns nothing (the dialog then closes).
std::optional<FactoryState> load_factory_settings(HidLink& link, UserMessages& ui);

struct FactoryEnabling {
    bool flash = false;         // FLASH fields and their Save
    bool fram = false;          // FRAM Save, the meter reset button
    bool driver_board = false;  // driver board field and its Save
    bool upgrade = false;       // "Upgrade..."
    bool operator==(const FactoryEnabling&) const = default;
};
FactoryEnabling factory_enabling(const FactoryState& state, std::string_view password);

// What the user typed into the numeric fields (digits only; empty reads as 0).
uint32_t factory_field_value(std::string_view digits);

// Each save writes its block, reads it back into `state`, and shows its success or failure.
bool save_factory_flash(HidLink& link, UserMessages& ui, FactoryState& state, std::string_view name,
                        uint32_t sensor_serial, uint32_t board_serial);
bool save_factory_fram(HidLink& link, UserMessages& ui, FactoryState& state, uint32_t board_serial,
                       uint32_t pump_stroke_meter);
bool save_factory_driver_board(HidLink& link, UserMessages& ui, FactoryState& state, uint32_t board_serial);

}  // namespace rivulet
