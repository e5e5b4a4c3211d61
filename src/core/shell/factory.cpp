/*
 * Reads and writes a sensor's three factory blocks over the command link (the identity record, the
 * FRAM block and the driver board block) and decides which parts of the factory dialog may be
 * edited. load_factory_settings gathers everything into one FactoryState. Each save writes its
 * block, reads it back into that same state so the dialog shows what the sensor now holds, and
 * reports the result through UserMessages. The FRAM and driver board blocks are read only when the
 * device says it is running its firmware, and the driver board block only when the status snapshot
 * says a driver board is fitted.
 */
#include "shell/factory.h"

#include <algorithm>
#include <charconv>

#include "link/catalogue.h"
#include "link/command.h"

namespace rivulet {

// `out` is replaced only on kOk; on any other status it keeps its previous contents, so callers
// must check the returned status first.
CommandStatus get_fram_factory(HidLink& link, FramFactoryBlock& out) {
    std::array<uint8_t, FramFactoryBlock::kSize> b{};
    // The request carries no payload; the reply is decoded from a buffer of exactly kSize bytes.
    const CommandStatus st = command_exchange(link, GET_FRAM_FACTORY, {}, b);
    if (st == status::kOk) out = FramFactoryBlock::from_bytes(b.data());
    return st;
}

CommandStatus set_fram_factory(HidLink& link, const FramFactoryBlock& block) {
    return command_exchange(link, SET_FRAM_FACTORY, block.to_bytes());
}

CommandStatus get_driver_board(HidLink& link, DriverBoardBlock& out) {
    std::array<uint8_t, DriverBoardBlock::kSize> b{};
    const CommandStatus st = command_exchange(link, GET_DRIVER_BOARD_NVRAM, {}, b);
    if (st == status::kOk) out = DriverBoardBlock::from_bytes(b.data());
    return st;
}

CommandStatus set_driver_board(HidLink& link, const DriverBoardBlock& block) {
    return command_exchange(link, SET_DRIVER_BOARD_NVRAM, block.to_bytes());
}

std::optional<FactoryState> load_factory_settings(HidLink& link, UserMessages& ui) {
    FactoryState s;
    // The && short-circuits: if the device information cannot be read, the identity is never
    // requested. Both are read whatever program is running, bootloader included.
    bool ok = get_device_info(link, s.info) == status::kOk && get_identity(link, s.identity) == status::kOk;
    // A sensor in its bootloader leaves fram_present, driver_board_present and
    // bootloader_upgrade_allowed false, so factory_enabling later keeps those controls disabled.
    if (ok && s.info.running_program == kRunningFirmware) {
        s.fram_present = s.bootloader_upgrade_allowed = true;
        StatusSnapshot snapshot;
        ok = get_fram_factory(link, s.fram) == status::kOk && get_status(link, snapshot) == status::kOk;
        // The snapshot is used only to learn whether a driver board is fitted; without one,
        // driver_board keeps its default contents and ok is left as it was.
        if (ok && snapshot.has_driver_board()) {
            s.driver_board_present = true;
            ok = get_driver_board(link, s.driver_board) == status::kOk;
        }
    }
    if (!ok) {
        ui.show(kFactoryCaption, "Unable to retrieve factory settings from sensor");
        return std::nullopt;
    }
    return s;
}

// Any text other than the exact maintenance password leaves every control disabled. With it, FLASH
// is always enabled and the rest follow what load_factory_settings found.
FactoryEnabling factory_enabling(const FactoryState& state, std::string_view password) {
    FactoryEnabling e;
    if (password != kMaintenancePassword) return e;
    e.flash = true;
    e.fram = state.fram_present;
    e.driver_board = state.driver_board_present;
    e.upgrade = state.bootloader_upgrade_allowed;
    return e;
}

// from_chars stops at the first non-digit, so "12ab" gives 12. Empty or non-numeric text gives 0.
// "5000000000" fits in 64 bits and is clamped to 0xFFFFFFFF, and anything too large even for 64
// bits also yields 0xFFFFFFFF.
uint32_t factory_field_value(std::string_view digits) {
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range) return 0xFFFFFFFFu;
    if (ec != std::errc()) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu));
}

namespace {
// Shows exactly one of the two texts and passes ok through, so each save can return it directly.
bool report(UserMessages& ui, bool ok, const char* caption, const char* saved, const char* failed) {
    ui.show(caption, ok ? saved : failed);
    return ok;
}
}  // namespace

bool save_factory_flash(HidLink& link, UserMessages& ui, FactoryState& state, std::string_view name,
                        uint32_t sensor_serial, uint32_t board_serial) {
    IdentityRecord r{};
    r.format = 2;
    // Names longer than kNameLength characters are cut before they are stored.
    r.set_name(name.substr(0, IdentityRecord::kNameLength));
    r.terminator = 0;
    // The two serials narrow differently: the sensor serial saturates (70000 becomes 65535), while
    // the board serial wraps (300 becomes 44).
    r.sensor_serial = static_cast<uint16_t>(std::min<uint32_t>(sensor_serial, 65535));
    r.board_serial = static_cast<uint16_t>(board_serial % 256);
    // The read-back runs only after a successful write, so state.identity is refreshed only when
    // the sensor accepted the record.
    const bool ok = set_identity(link, r) == status::kOk && get_identity(link, state.identity) == status::kOk;
    return report(ui, ok, "Save (Processing Board FLASH)", "Saved Processing Board FLASH settings to sensor",
                  "Unable to save Processing Board FLASH settings to sensor");
}

bool save_factory_fram(HidLink& link, UserMessages& ui, FactoryState& state, uint32_t board_serial,
                       uint32_t pump_stroke_meter) {
    // The reserved bytes are default-zero, so each save overwrites whatever the sensor held there.
    FramFactoryBlock b;
    b.format = 2;
    // Wraps like the FLASH board serial: 300 is stored as 44.
    b.board_serial = static_cast<uint8_t>(board_serial % 256);
    b.pump_stroke_meter = pump_stroke_meter;
    const bool ok = set_fram_factory(link, b) == status::kOk && get_fram_factory(link, state.fram) == status::kOk;
    return report(ui, ok, "Save (Processing Board FRAM)", "Saved Processing Board FRAM settings to sensor",
                  "Unable to save Processing Board FRAM settings to sensor");
}

bool save_factory_driver_board(HidLink& link, UserMessages& ui, FactoryState& state, uint32_t board_serial) {
    // The block's defaults write format 0 and zero reserved bytes; only the board serial comes
    // from the caller.
    DriverBoardBlock b;
    b.board_serial = static_cast<uint8_t>(board_serial % 256);
    const bool ok = set_driver_board(link, b) == status::kOk && get_driver_board(link, state.driver_board) == status::kOk;
    return report(ui, ok, "Save (Driver Board NVRAM)", "Saved Driver Board NVRAM settings to sensor",
                  "Unable to save Driver Board NVRAM settings to sensor");
}

}  // namespace rivulet
