/*
 * Reads and writes the sensor's identity-related records over a HidLink through command_exchange,
 * decoding replies with the record types' from_bytes. When a device answers kLegacyIdentity,
 * get_identity and get_device_info both fall back to GET_IDENTITY_LEGACY and rebuild the newer
 * record from its 27 bytes, while set_identity falls back to SET_IDENTITY_LEGACY with a cut-down
 * copy. Two constant tables map device type codes to kind names and legacy family indices to type
 * codes.
 */
#include "link/identity.h"

#include <algorithm>

#include "link/catalogue.h"
#include "link/command.h"
#include "util/format.h"

namespace rivulet {

namespace {
// Stops at the first NUL or after max bytes, whichever comes first, so a field filled to its end
// with no terminator yields exactly max characters.
std::string text_until_nul(const uint8_t* p, std::size_t max) {
    const auto* end = std::find(p, p + max, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
}

struct DeviceKind {
    uint16_t code;
    const char* name;
};
// 7310 and 7323 are the wet chemical sensor; the others are the maker's other device kinds.
constexpr DeviceKind kDeviceKinds[] = {
    {7306, "CTD Profiler"},        {7307, "Dissolved Oxygen Optode"}, {7308, "Conductivity Cell"},
    {7309, "Pressure Logger"},     {7310, "Wet Chemical Sensor"},     {7311, "Fluorometer"},
    {7312, "Turbidity Sensor"},    {7314, "Hydrocarbon Sensor"},      {7316, "pCO2 Sensor"},
    {7318, "Radiometer"},          {7320, "Sensor Hub"},              {7322, "Data Logger"},
    {7323, "Wet Chemical Sensor"}, {7325, "Acoustic Modem"},          {7328, "Current Meter"},
    {7331, "Tide Gauge"},          {7334, "Wave Recorder"},           {7337, "Methane Sensor"},
    {7340, "Chlorophyll Sensor"},  {7343, "Thermistor String"},       {7346, "Sediment Trap"},
    {7349, "Water Sampler"},       {7352, "Glider Payload"},          {7355, "Mooring Controller"},
    {7360, "Bench Tester"},        {7367, "Calibration Bath"},
};
constexpr uint16_t kKnownTypes[] = {7306, 7307, 7308, 7309, 7310, 7311, 7312, 7314, 7316,
                                    7318, 7320, 7322, 7323, 7325, 7328, 7331, 7334, 7337,
                                    7340, 7343, 7346, 7349, 7352, 7355, 7360, 7367};
// Both tables must stay at 26 entries, so a new kind has to be added to each.
static_assert(std::size(kDeviceKinds) == 26 && std::size(kKnownTypes) == 26);

// Legacy device family index 1..12 -> device type code.
constexpr uint16_t kFamilyTypes[13] = {0, 7306, 7310, 7307, 7308, 7311, 7312, 7323, 7314, 7316, 7320, 7322, 7309};
}  // namespace

// Bounded by kNameLength, so a 20-character name ends at the array's end instead of reading on
// into terminator.
std::string IdentityRecord::name_text() const {
    return text_until_nul(reinterpret_cast<const uint8_t*>(name.data()), kNameLength);
}

bool IdentityRecord::set_name(std::string_view text) {
    if (text.size() > kNameLength) return false;
    // The whole array is cleared first so that a shorter name leaves no tail; "AB" written over
    // "ABCDE" leaves "AB" followed by 18 NULs.
    name.fill('\0');
    std::copy(text.begin(), text.end(), name.begin());
    terminator = 0;
    return true;
}

// Byte 0 is reserved, so the text is read from byte 1 for at most 25 bytes.
std::string FirmwareVersion::text() const { return text_until_nul(bytes.data() + 1, kSize - 1); }

FirmwareVersion FirmwareVersion::from_text(std::string_view text) {
    FirmwareVersion v;
    // At most 24 characters are copied into bytes 1 to 24, so byte 25 stays 0 and the text is
    // always terminated; longer input is cut without notice.
    const std::size_t n = std::min(text.size(), kSize - 2);
    std::copy_n(text.begin(), n, v.bytes.begin() + 1);
    return v;
}

std::string StateMachineFileName::text() const { return text_until_nul(bytes.data(), 12); }

CommandStatus get_identity(HidLink& link, IdentityRecord& out) {
    std::array<uint8_t, IdentityRecord::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_IDENTITY, {}, reply);
    if (st == status::kOk) out = IdentityRecord::from_bytes(reply.data());
    // Any status other than kLegacyIdentity, including failure, goes back as it is, and out is
    // written only on kOk.
    if (st != status::kLegacyIdentity) return st;

    LegacyIdentityRecord legacy;
    // If the legacy exchange fails for any reason, the caller still sees kLegacyIdentity and out
    // is left unchanged.
    if (command_exchange(link, GET_IDENTITY_LEGACY, {}, legacy.bytes) != status::kOk) return status::kLegacyIdentity;
    // The legacy record is laid out as the identity up to byte 26; its flags stand where the
    // identity has reserved bytes, and it has no board serial number.
    std::array<uint8_t, IdentityRecord::kSize> b{};
    // The 27 legacy bytes fill a zeroed 29-byte buffer, so bytes 27 and 28 start at zero.
    std::copy(legacy.bytes.begin(), legacy.bytes.end(), b.begin());
    IdentityRecord r = IdentityRecord::from_bytes(b.data());
    r.format = 2;
    // Bytes 1, 23 and 26 held the legacy running program, family and bootloader, so they are
    // cleared rather than read as identity fields.
    r.reserved1 = r.reserved23 = r.reserved26 = 0;
    r.board_serial = 0;
    // A validity flag of 0 means the serial number is not kept.
    if (legacy.valid() == 0) r.sensor_serial = 0;
    out = r;
    return status::kOk;
}

CommandStatus set_identity(HidLink& link, const IdentityRecord& record) {
    const auto bytes = record.to_bytes();
    const CommandStatus st = command_exchange(link, SET_IDENTITY, bytes);
    if (st != status::kLegacyIdentity) return st;
    std::array<uint8_t, LegacyIdentityRecord::kSize> legacy{};
    // Only the first 27 encoded bytes are sent, which drops the board serial, and byte 0 becomes
    // the validity flag.
    std::copy_n(bytes.begin(), legacy.size(), legacy.begin());
    legacy[0] = 1;
    const CommandStatus st2 = command_exchange(link, SET_IDENTITY_LEGACY, legacy);
    // A transport failure on the legacy attempt is reported as kLegacyIdentity, and any other
    // status is passed through.
    return st2 == status::kTransportFailed ? status::kLegacyIdentity : st2;
}

CommandStatus get_device_info(HidLink& link, DeviceInfo& out) {
    std::array<uint8_t, DeviceInfo::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_DEVICE_INFO, {}, reply);
    if (st == status::kOk) out = DeviceInfo::from_bytes(reply.data());
    if (st != status::kLegacyIdentity) return st;

    LegacyIdentityRecord legacy;
    const CommandStatus st2 = command_exchange(link, GET_IDENTITY_LEGACY, {}, legacy.bytes);
    // Unlike get_identity, a non-Ok legacy status other than a transport failure is returned as it
    // is.
    if (st2 == status::kTransportFailed) return status::kLegacyIdentity;
    if (st2 != status::kOk) return st2;
    out.reserved0 = 0;
    out.running_program = legacy.running_program();
    out.device_type = legacy_family_device_type(legacy.family_index());
    // The bootloader byte is used only when the legacy record's validity flag is 1 or more.
    out.bootloader_version = legacy.valid() >= 1 ? legacy.bootloader_version() : 0;
    return status::kOk;
}

CommandStatus get_firmware_version(HidLink& link, FirmwareVersion& out) {
    FirmwareVersion v;
    const CommandStatus st = command_exchange(link, GET_FIRMWARE_VERSION, {}, v.bytes);
    if (st == status::kOk) {
        v.bytes.back() = 0;  // the text is read up to a terminator that is always there
        out = v;
    }
    return st;
}

CommandStatus get_status(HidLink& link, StatusSnapshot& out) {
    std::array<uint8_t, StatusSnapshot::kSize> reply{};
    const CommandStatus st = command_exchange(link, GET_STATUS, {}, reply);
    if (st == status::kOk) out = StatusSnapshot::from_bytes(reply.data());
    return st;
}

CommandStatus get_state_machine_file(HidLink& link, StateMachineFileName& out) {
    StateMachineFileName n;
    const CommandStatus st = command_exchange(link, GET_STATE_MACHINE_FILE, {}, n.bytes);
    if (st == status::kOk) out = n;
    return st;
}

// Linear search of kDeviceKinds; 7310 and 7323 both give "Oxbowen Wet Chemical Sensor".
std::string device_type_name(uint16_t device_type) {
    for (const auto& k : kDeviceKinds)
        if (k.code == device_type) return format_limited(39, "Oxbowen %s", k.name);
    return "Unknown Device";
}

// For example, index 7 gives 7323, while index 0 or 13 gives 0.
uint16_t legacy_family_device_type(uint8_t family_index) {
    return family_index >= 1 && family_index <= 12 ? kFamilyTypes[family_index] : 0;
}

std::span<const uint16_t> known_device_types() { return kKnownTypes; }

}  // namespace rivulet
