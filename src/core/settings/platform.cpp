/*
 * Moves the platform defaults block between the sensor and the dialog's controls. `platform_load`
 * fetches the block; `platform_fill_controls` turns it into edit texts; `platform_read_controls`
 * parses the texts back into a block, stopping at the first refused entry. `platform_save` writes
 * that block, then reads it back and refills the controls from the reply. No state is kept between
 * calls.
 */
#include "settings/platform.h"

#include "link/catalogue.h"
#include "link/command.h"
#include "params/chemistry_params.h"
#include "settings/save_outcome.h"
#include "util/format.h"
#include "util/integer_entry.h"

namespace rivulet {

CommandStatus get_platform_defaults(HidLink& link, PlatformDefaults& out) {
    return command_get(link, GET_PLATFORM_DEFAULTS, out);
}

CommandStatus set_platform_defaults(HidLink& link, const PlatformDefaults& defaults) {
    return command_set(link, SET_PLATFORM_DEFAULTS, defaults);
}

PlatformControls platform_fill_controls(const PlatformDefaults& d) {
    PlatformControls c;
    c.dive = format("%u", static_cast<unsigned>(d.dive));
    c.salinity = format("%.3f", static_cast<double>(d.salinity));
    c.temperature = format("%.3f", static_cast<double>(d.temperature));
    c.oxygen = format("%.3f", static_cast<double>(d.oxygen));
    c.depth = format("%.3f", static_cast<double>(d.depth));
    // Starts at the first choice and lets a matching value override it. For example, a stored
    // direction of 9 matches nothing and stays 0.
    c.direction = kDirectionChoices[0].value;
    for (const auto& choice : kDirectionChoices)
        if (choice.value == d.direction) c.direction = choice.value;
    c.time_offset = format("%d", static_cast<int>(d.time_offset));
    c.p1 = format("%d", static_cast<int>(d.p1));
    c.p2 = format("%d", static_cast<int>(d.p2));
    c.p3 = format("%d", static_cast<int>(d.p3));
    return c;
}

namespace {

// On failure `out` is left untouched and `problem` describes the entry. The false return stops the
// `||` chain in `platform_read_controls` at this field.
bool read_real(const char* caption, const std::string& text, float& out, std::string& problem) {
    const auto v = real_from_entry(text);
    if (!v) {
        problem = *real_entry_problem(caption, text);
        return false;
    }
    out = *v;
    return true;
}

bool read_int32(const char* caption, const std::string& text, int32_t& out, std::string& problem) {
    // The accepted range is exactly the `int32_t` range, so the cast below cannot change the
    // value.
    const auto v = parse_signed_entry(text, INT32_MIN, INT32_MAX);
    if (!v) {
        problem = *signed_entry_problem(caption, text, INT32_MIN, INT32_MAX);
        return false;
    }
    out = static_cast<int32_t>(*v);
    return true;
}

}  // namespace

std::optional<PlatformDefaults> platform_read_controls(const PlatformControls& c, std::string& problem) {
    PlatformDefaults d;
    d.layout_version = 1;
    // Bounded at `UINT32_MAX`, so an entry needing more than 32 bits is refused rather than
    // masked.
    const auto dive = parse_unsigned_entry(c.dive, UINT32_MAX);
    if (!dive) {
        problem = *unsigned_entry_problem(platform_text::kDive, c.dive, UINT32_MAX);
        return std::nullopt;
    }
    // The sensor's dive number field is 16 bits wide: a larger count is stored as its low 16 bits
    // (70000 as 4464), which is all the field can hold.
    d.dive = static_cast<uint16_t>(*dive & 0xFFFF);
    // The fields are checked in dialog order. If temperature is bad, oxygen and depth are never
    // parsed, and `problem` names temperature.
    if (!read_real(platform_text::kSalinity, c.salinity, d.salinity, problem) ||
        !read_real(platform_text::kTemperature, c.temperature, d.temperature, problem) ||
        !read_real(platform_text::kOxygen, c.oxygen, d.oxygen, problem) ||
        !read_real(platform_text::kDepth, c.depth, d.depth, problem))
        return std::nullopt;
    // Taken as it stands, because the combo box only offers listed values.
    d.direction = c.direction;
    if (!read_int32(platform_text::kTimeOffset, c.time_offset, d.time_offset, problem) ||
        !read_int32(platform_text::kP1, c.p1, d.p1, problem) || !read_int32(platform_text::kP2, c.p2, d.p2, problem) ||
        !read_int32(platform_text::kP3, c.p3, d.p3, problem))
        return std::nullopt;
    return d;
}

std::optional<PlatformDefaults> platform_load(HidLink& link, UserMessages& ui) {
    PlatformDefaults d;
    // Any status other than `kOk` counts as failure, and the caller gets no block.
    if (get_platform_defaults(link, d) != status::kOk) {
        ui.show("PLATFORM Configuration", "Unable to retrieve PLATFORM settings from device");
        return std::nullopt;
    }
    return d;
}

std::optional<PlatformControls> platform_save(HidLink& link, UserMessages& ui, const PlatformControls& c) {
    std::string problem;
    const auto block = platform_read_controls(c, problem);
    if (!block) {
        show_entry_refused(ui, problem);
        return std::nullopt;
    }
    PlatformDefaults back;
    // The read-back runs only after the set succeeded. The controls are refilled from what the
    // sensor holds, so a typed dive of 70000 comes back as 4464.
    const bool saved =
        set_platform_defaults(link, *block) == status::kOk && get_platform_defaults(link, back) == status::kOk;
    show_save_outcome(ui, saved);
    if (!saved) return std::nullopt;
    return platform_fill_controls(back);
}

}  // namespace rivulet
