// The configuration file: records to JSON through their named fields and back, with every value
// checked against its field, and the difference of two configurations taken on the same JSON.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/configuration.h"
#include "config/record_names.h"
#include "link/identity.h"
#include "settings/chemistry.h"
#include "util/format.h"

namespace rivulet {

namespace {

using Json = nlohmann::ordered_json;
// Written as the root's "format" value in every file; configuration_from_json refuses any root
// whose "format" differs from it.
constexpr const char* kFormatMarker = "rivulet-sensor-configuration";

// Recognises std::array, so that to_json and from_json walk fixed-length members element by
// element. No other container type matches.
template <typename T>
struct is_array : std::false_type {};
template <typename T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};

// ---- Floats that read back to the same bits

// The shortest decimal of the float when it reads back through a double to the same bits (almost
// always); else the float's exact value as a double.
Json float_json(float f) {
    // Infinities and NaN have no JSON number, so they are written as strings that float_from_text
    // reads back. A NaN keeps all 32 bits as eight hex digits, so its sign and payload survive the
    // round trip.
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    if (std::isnan(f)) return format("nan:0x%08X", std::bit_cast<uint32_t>(f));
    char buffer[64];
    // to_chars on a float gives the shortest text that reads back as that float. That text is read
    // as a double, so 0.1f is written as 0.1 rather than as 0.100000001490116…; the narrowing
    // check on the next line confirms that the double gives back the same bits.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
    double d = 0;
    std::from_chars(buffer, end, d);
    if (std::bit_cast<uint32_t>(static_cast<float>(d)) == std::bit_cast<uint32_t>(f)) return d;
    // A float converts to a double exactly and narrows back exactly, so this fallback still reads
    // back to the same bits.
    return static_cast<double>(f);
}

// Accepts only the three non-finite spellings that float_json writes. Any other string, including
// a quoted decimal, gives nullopt.
std::optional<float> float_from_text(std::string_view s) {
    if (s == "inf") return std::numeric_limits<float>::infinity();
    if (s == "-inf") return -std::numeric_limits<float>::infinity();
    // "nan:0x" plus eight hex digits is 14 characters, and from_chars must consume all of them.
    // Bits that do not form a NaN are refused, so a finite value cannot arrive in string form.
    if (s.substr(0, 6) == "nan:0x" && s.size() == 14) {
        uint32_t bits = 0;
        const auto r = std::from_chars(s.data() + 6, s.data() + s.size(), bits, 16);
        if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
        const float f = std::bit_cast<float>(bits);
        if (!std::isnan(f)) return std::nullopt;
        return f;
    }
    return std::nullopt;
}

// ---- Records to JSON

template <typename T>
Json to_json(const T& v) {
    using namespace config_names;
    // A record with a Names list becomes an object with one key per named member. The keys follow
    // the list's order, because ordered_json keeps insertion order.
    if constexpr (HasNames<T>) {
        Json o = Json::object();
        std::apply([&](const auto&... n) { ((o[n.name] = to_json(v.*(n.member))), ...); }, Names<T>::list);
        return o;
    } else if constexpr (is_array<T>::value) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(to_json(e));
        return a;
    } else if constexpr (std::is_same_v<T, float>) {
        return float_json(v);
    } else if constexpr (std::is_enum_v<T>) {
        // Enums are stored as their underlying integer, so from_json checks them only against that
        // integer's range, not against the enumerators.
        return static_cast<std::underlying_type_t<T>>(v);
    } else {
        // Any other member type must be integral, or this instantiation does not compile.
        static_assert(std::is_integral_v<T>);
        return v;
    }
}

// ---- JSON to records, each value checked

struct Reader {
    // Holds only the first error. fail never overwrites it, so the message names the earliest bad
    // path, and it returns false so that callers can write `return rd.fail(...)`.
    std::string error;
    bool failed() const { return !error.empty(); }
    bool fail(const std::string& path, const std::string& what) {
        if (error.empty()) error = path + ": " + what;
        return false;
    }
};

template <typename T>
bool from_json(const Json& j, T& out, const std::string& path, Reader& rd) {
    using namespace config_names;
    // Every named field must be present and must parse. The `ok &&` short-circuit stops at the
    // first bad field, so later fields are not read.
    if constexpr (HasNames<T>) {
        if (!j.is_object()) return rd.fail(path, "expected an object of fields");
        bool ok = true;
        std::apply(
            [&](const auto&... n) {
                ((ok = ok && (j.contains(n.name) ? from_json(j.at(n.name), out.*(n.member), path + "." + n.name, rd)
                                                 : rd.fail(path, format("missing field \"%s\"", n.name)))),
                 ...);
            },
            Names<T>::list);
        if (!ok) return false;
        // Runs only after all known fields have parsed. Any key not in the list is refused, so a
        // misspelt field is reported rather than silently dropped.
        for (const auto& item : j.items()) {
            bool known = false;
            std::apply([&](const auto&... n) { ((known = known || item.key() == n.name), ...); }, Names<T>::list);
            if (!known) return rd.fail(path, format("unknown field \"%s\"", item.key().c_str()));
        }
        return true;
    } else if constexpr (is_array<T>::value) {
        // The list must have exactly the std::array's length; shorter or longer lists are both
        // refused.
        if (!j.is_array() || j.size() != out.size())
            return rd.fail(path, format("expected a list of %zu values", out.size()));
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!from_json(j[i], out[i], path + format("[%zu]", i), rd)) return false;
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        if (j.is_string()) {
            const auto f = float_from_text(j.get<std::string>());
            if (!f) return rd.fail(path, "expected a number, \"inf\", \"-inf\" or \"nan:0x\" with the bits");
            out = *f;
            return true;
        }
        // Strings were handled above; booleans, null, objects and arrays fail here.
        if (!j.is_number()) return rd.fail(path, "expected a number");
        const double d = j.get<double>();
        // Up to halfway past the largest float, a double still rounds to it.
        if (!(std::fabs(d) < 0x1.ffffffp+127))
            return rd.fail(path, format("%s is out of range for a float", j.dump().c_str()));
        out = static_cast<float>(d);
        return true;
    } else {
        using I = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
        constexpr auto lo = static_cast<long long>(std::numeric_limits<I>::min());
        constexpr auto hi = static_cast<unsigned long long>(std::numeric_limits<I>::max());
        const std::string range = format("(%lld to %llu)", lo, hi);
        // nlohmann stores non-negative integers as unsigned, so only the upper bound can fail
        // here.
        if (j.is_number_unsigned()) {
            const auto v = j.get<unsigned long long>();
            if (v > hi) return rd.fail(path, j.dump() + " is out of range " + range);
            out = static_cast<T>(static_cast<I>(v));
            return true;
        }
        if (j.is_number_integer()) {
            const auto v = j.get<long long>();
            // The `v >= 0` test comes before the unsigned cast, so a negative value is never
            // compared as a huge unsigned one.
            if (v < lo || (v >= 0 && static_cast<unsigned long long>(v) > hi))
                return rd.fail(path, j.dump() + " is out of range " + range);
            out = static_cast<T>(static_cast<I>(v));
            return true;
        }
        // A number written with a fraction or exponent, such as 3.0, is stored as a float by
        // nlohmann and fails here, as does any non-number.
        return rd.fail(path, "expected a whole number " + range);
    }
}

// Returns nullopt on any failure, so a block is either fully read or absent, never half-filled.
template <typename T>
std::optional<T> block_from_json(const Json& j, const std::string& path, Reader& rd) {
    T r{};
    if (!from_json(j, r, path, rd)) return std::nullopt;
    return r;
}

// ---- Blocks

Json params_json(const ChemistryParamsBlock& p) {
    // Writes whichever alternative the variant holds, using its own field names, with no record of
    // which alternative it was. parse_block chooses the alternative again from the chemistry type.
    return std::visit([](const auto& r) { return to_json(r); }, p);
}

// An absent block becomes JSON null. The state machine is a vector, so it becomes a list of state
// objects.
Json block_json(const SensorConfiguration& c, ConfigBlock b) {
    const auto opt = [](const auto& o) { return o ? to_json(*o) : Json(nullptr); };
    switch (b) {
        case ConfigBlock::StateMachine: {
            if (!c.state_machine) return nullptr;
            Json a = Json::array();
            for (const auto& s : *c.state_machine) a.push_back(to_json(s));
            return a;
        }
        case ConfigBlock::Chemistry: return opt(c.chemistry);
        case ConfigBlock::ChemistryParams: return c.chemistry_params ? params_json(*c.chemistry_params) : Json(nullptr);
        case ConfigBlock::Optics: return opt(c.optics);
        case ConfigBlock::Pmt: return opt(c.pmt);
        case ConfigBlock::Conductivity: return opt(c.conductivity);
        case ConfigBlock::Pump: return opt(c.pump);
        case ConfigBlock::Rs232: return opt(c.rs232);
        case ConfigBlock::Rs485: return opt(c.rs485);
        case ConfigBlock::Platform: return opt(c.platform);
        case ConfigBlock::Thermistor0: return opt(c.thermistors[0]);
        case ConfigBlock::Thermistor1: return opt(c.thermistors[1]);
        case ConfigBlock::Thermistor2: return opt(c.thermistors[2]);
        case ConfigBlock::Schedule: return opt(c.schedule);
    }
    // Reached only for a value outside the enumerators listed above.
    return nullptr;
}

// The block as compared: the schedule's format byte belongs to the firmware.
Json compared_json(const SensorConfiguration& c, ConfigBlock b) {
    // Used by both config_block_equal and configuration_difference, so a schedule differing only
    // in "version" counts as equal and is never listed. A null schedule stays null.
    Json j = block_json(c, b);
    if (b == ConfigBlock::Schedule && j.is_object()) j.erase("version");
    return j;
}

// JSON null means the block is absent and leaves c's member untouched. The result reflects rd as a
// whole, so an error recorded earlier also makes this return false.
bool parse_block(const Json& j, SensorConfiguration& c, ConfigBlock b, Reader& rd) {
    const std::string path(config_block_key(b));
    if (j.is_null()) return true;
    switch (b) {
        case ConfigBlock::StateMachine: {
            if (!j.is_array()) return rd.fail(path, "expected a list of states");
            // The count is checked before any state is read, so 256 states are refused at once.
            if (j.size() > static_cast<std::size_t>(255))
                return rd.fail(path, format("%zu states; a sensor holds at most 255", j.size()));
            // States are filled in a local vector and moved in only when all of them parse.
            std::vector<StateRecord> states(j.size());
            for (std::size_t i = 0; i < j.size(); ++i)
                if (!from_json(j[i], states[i], path + format("[%zu]", i), rd)) return false;
            c.state_machine = std::move(states);
            return true;
        }
        case ConfigBlock::Chemistry:
            c.chemistry = block_from_json<ChemistryConfig>(j, path, rd);
            // c.chemistry is already set when the type is refused, but the failure in rd makes
            // configuration_from_json discard the whole configuration.
            if (c.chemistry && !chemistry_row(c.chemistry->chemistry_type))
                return rd.fail(path + ".chemistry_type", format("%u is not a chemistry type", c.chemistry->chemistry_type));
            break;
        case ConfigBlock::ChemistryParams: {
            // This relies on Chemistry having been parsed first, which configuration_from_json
            // arranges. default_chemistry_params picks the variant alternative for the type, and
            // from_json then requires every one of that alternative's fields.
            if (!c.chemistry) return rd.fail(path, "parameters without a chemistry configuration");
            auto p = default_chemistry_params(c.chemistry->chemistry_type);
            std::visit([&](auto& r) { from_json(j, r, path, rd); }, *p);
            if (!rd.failed()) c.chemistry_params = std::move(p);
            break;
        }
        case ConfigBlock::Optics: c.optics = block_from_json<OpticsDefaults>(j, path, rd); break;
        case ConfigBlock::Pmt: c.pmt = block_from_json<PmtDefaults>(j, path, rd); break;
        case ConfigBlock::Conductivity: c.conductivity = block_from_json<ConductivityDefaults>(j, path, rd); break;
        case ConfigBlock::Pump: c.pump = block_from_json<PumpDefaults>(j, path, rd); break;
        case ConfigBlock::Rs232: c.rs232 = block_from_json<Rs232Config>(j, path, rd); break;
        case ConfigBlock::Rs485: c.rs485 = block_from_json<Rs485Config>(j, path, rd); break;
        case ConfigBlock::Platform: c.platform = block_from_json<PlatformDefaults>(j, path, rd); break;
        case ConfigBlock::Thermistor0: c.thermistors[0] = block_from_json<ThermistorCalibration>(j, path, rd); break;
        case ConfigBlock::Thermistor1: c.thermistors[1] = block_from_json<ThermistorCalibration>(j, path, rd); break;
        case ConfigBlock::Thermistor2: c.thermistors[2] = block_from_json<ThermistorCalibration>(j, path, rd); break;
        case ConfigBlock::Schedule: c.schedule = block_from_json<MeasurementSchedule>(j, path, rd); break;
    }
    return !rd.failed();
}

// Errors are shown followed by another sentence ("Nothing was written."), so each ends as one.
std::string as_sentence(std::string s) {
    // For example, "sensor.pmt: missing field \"instrument\"" gains a final period; a message
    // already ending in one is left as it is.
    if (!s.empty() && s.back() != '.') s += '.';
    return s;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string plain_message(const std::exception& e) {
    std::string s = e.what();
    // Removes everything up to and including the first "] ". A message without that pattern is
    // kept whole.
    if (!s.empty() && s.front() == '[') {
        const auto end = s.find("] ");
        if (end != std::string::npos) s.erase(0, end + 2);
    }
    return s;
}

template <typename T>
std::optional<T> optional_field(const Json& sensor, const char* name, const std::string& path, Reader& rd) {
    // The key must be present even when its value is null. Null gives nullopt with no error, while
    // a wrong type records an error and also gives nullopt, so callers must check rd.
    if (!sensor.contains(name)) {
        rd.fail(path, format("missing field \"%s\"", name));
        return std::nullopt;
    }
    const Json& j = sensor.at(name);
    if (j.is_null()) return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!j.is_string()) rd.fail(path + "." + name, "expected a text");
        else return j.get<std::string>();
        return std::nullopt;
    } else {
        T v{};
        if (!from_json(j, v, path + "." + name, rd)) return std::nullopt;
        return v;
    }
}

// The blocks in the order a file and a difference list them: the settings, then the long state
// machine.
std::array<ConfigBlock, kConfigBlockCount> file_order() {
    std::array<ConfigBlock, kConfigBlockCount> order = kConfigBlocks;
    // stable_partition moves only the state machine to the end and keeps the other blocks in their
    // kConfigBlocks order.
    std::stable_partition(order.begin(), order.end(), [](ConfigBlock b) { return b != ConfigBlock::StateMachine; });
    return order;
}

// ---- Text

// Indented as nlohmann's dump(2) does, except that a list of plain values stays on one line
// ("led_current_ua": [0, 0, 12000, 0]), so that a file reads, and diffs, field by field.
void write_pretty(const Json& j, std::string& out, int indent) {
    const auto plain = [](const Json& v) { return !v.is_object() && !v.is_array(); };
    // The replace handler turns bytes that are not UTF-8 into U+FFFD; nlohmann's default handler
    // would throw instead.
    const auto scalar = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    if (j.is_object()) {
        if (j.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (const auto& item : j.items()) {
            if (!first) out += ",\n";
            first = false;
            // Dumping the key as a JSON string quotes and escapes it.
            out += pad + Json(item.key()).dump() + ": ";
            write_pretty(item.value(), out, indent + 2);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    } else if (j.is_array() && std::all_of(j.begin(), j.end(), plain)) {
        out += "[";
        for (std::size_t i = 0; i < j.size(); ++i) out += (i ? ", " : "") + scalar(j[i]);
        out += "]";
    } else if (j.is_array()) {
        out += "[\n";
        for (std::size_t i = 0; i < j.size(); ++i) {
            out += (i ? ",\n" : "") + pad;
            // Nested values are indented two more spaces per level, and each closing bracket is
            // aligned with its owner's indent.
            write_pretty(j[i], out, indent + 2);
        }
        out += "\n" + std::string(static_cast<std::size_t>(indent), ' ') + "]";
    } else {
        out += scalar(j);
    }
}

// ---- Difference

std::string value_text(const Json& j) { return j.is_null() ? "absent" : j.dump(); }

// Equal subtrees return at once. Object keys are walked from b, and each is paired with a's value
// or with null when a lacks the key. A path ending in a space, such as "Pump / ", takes the key
// directly; deeper keys join with ".".
void diff_values(const Json& a, const Json& b, const std::string& path, std::vector<std::string>& out) {
    if (a == b) return;
    if (a.is_object() && b.is_object()) {
        for (const auto& item : b.items()) {
            const std::string key = item.key();
            diff_values(a.contains(key) ? a.at(key) : Json(nullptr), item.value(), path + (path.back() == ' ' ? "" : ".") + key,
                        out);
        }
        return;
    }
    // Only lists of equal length are compared element by element. A length change is reported as
    // one line holding both whole lists.
    if (a.is_array() && b.is_array() && a.size() == b.size()) {
        for (std::size_t i = 0; i < a.size(); ++i) diff_values(a[i], b[i], path + format("[%zu]", i), out);
        return;
    }
    // This line covers differing scalars, differing kinds, and a value present on one side only,
    // for example "Pump / step_count: 100 -> 200", or "absent" for null.
    out.push_back(path + ": " + value_text(a) + " -> " + value_text(b));
}

std::string unread_reason(const SensorConfiguration& c, ConfigBlock b) {
    // Returns the first matching entry's reason, or an empty string when the block has no entry.
    for (const auto& u : c.unread)
        if (u.key == config_block_key(b)) return u.reason;
    return {};
}

}  // namespace

// Top-level keys are written in this order: format, format_version, sensor, unread, then every
// block in file_order. An absent block is still written, as null, because configuration_from_json
// requires each block key.
std::string configuration_to_json(const SensorConfiguration& c) {
    Json root = Json::object();
    root["format"] = kFormatMarker;
    root["format_version"] = SensorConfiguration::kFormatVersion;
    Json sensor = Json::object();
    sensor["device_type"] = c.device_type ? Json(*c.device_type) : Json(nullptr);
    // Written for people reading the file; configuration_from_json never reads this key back.
    sensor["device_type_name"] = c.device_type ? Json(device_type_name(*c.device_type)) : Json(nullptr);
    sensor["firmware_version"] = c.firmware_version ? Json(*c.firmware_version) : Json(nullptr);
    sensor["sensor_name"] = c.sensor_name ? Json(*c.sensor_name) : Json(nullptr);
    sensor["serial_number"] = c.serial_number ? Json(*c.serial_number) : Json(nullptr);
    root["sensor"] = std::move(sensor);
    Json unread = Json::array();
    for (const auto& u : c.unread) unread.push_back(Json{{"block", u.key}, {"reason", u.reason}});
    root["unread"] = std::move(unread);
    for (ConfigBlock b : file_order()) root[std::string(config_block_key(b))] = block_json(c, b);
    // Texts from the sensor may hold bytes that are not UTF-8: they are replaced, not refused.
    std::string text;
    write_pretty(root, text, 0);
    return text + "\n";
}

// Each check stops at the first problem and returns only an error sentence, with config unset.
// Versions up to kFormatVersion are accepted.
ConfigurationParse configuration_from_json(std::string_view text) {
    ConfigurationParse result;
    Json root;
    try {
        root = Json::parse(text.begin(), text.end());
    } catch (const std::exception& e) {
        result.error = as_sentence("The file is not valid JSON: " + plain_message(e));
        return result;
    }
    if (!root.is_object() || !root.contains("format") || root["format"] != kFormatMarker) {
        result.error = "The file is not a sensor configuration file.";
        return result;
    }
    if (!root.contains("format_version") || !root["format_version"].is_number_integer()) {
        result.error = "The file has no format version.";
        return result;
    }
    if (root["format_version"].get<long long>() > SensorConfiguration::kFormatVersion) {
        result.error = format("The file's format version %lld is newer than this program reads (%d).",
                              root["format_version"].get<long long>(), SensorConfiguration::kFormatVersion);
        return result;
    }

    SensorConfiguration c;
    Reader rd;
    // The four sensor fields all record into rd. Only the first error is kept, and it is reported
    // after the blocks are skipped.
    if (!root.contains("sensor") || !root["sensor"].is_object()) {
        result.error = "The file has no \"sensor\" block.";
        return result;
    }
    const Json& sensor = root["sensor"];
    c.device_type = optional_field<uint16_t>(sensor, "device_type", "sensor", rd);
    c.firmware_version = optional_field<std::string>(sensor, "firmware_version", "sensor", rd);
    c.sensor_name = optional_field<std::string>(sensor, "sensor_name", "sensor", rd);
    c.serial_number = optional_field<uint16_t>(sensor, "serial_number", "sensor", rd);
    // An absent or non-list "unread" is skipped without error. A malformed entry records an error
    // and stops the list.
    if (root.contains("unread") && root["unread"].is_array()) {
        for (const Json& u : root["unread"]) {
            if (!u.is_object() || !u.contains("block") || !u["block"].is_string() || !u.contains("reason") ||
                !u["reason"].is_string()) {
                rd.fail("unread", "expected entries with a \"block\" and a \"reason\"");
                break;
            }
            c.unread.push_back({u["block"].get<std::string>(), u["reason"].get<std::string>()});
        }
    }
    // The chemistry first: the parameters' fields depend on its type.
    std::array<ConfigBlock, kConfigBlockCount> order = kConfigBlocks;
    std::stable_partition(order.begin(), order.end(), [](ConfigBlock b) { return b == ConfigBlock::Chemistry; });
    // Every block key must be present, even with a null value. The loop stops at the first error.
    for (ConfigBlock b : order) {
        if (rd.failed()) break;
        const std::string key(config_block_key(b));
        if (!root.contains(key)) {
            rd.error = format("The file has no \"%s\" block.", key.c_str());
            break;
        }
        parse_block(root[key], c, b, rd);
    }
    if (rd.failed()) {
        result.error = as_sentence(rd.error);
        return result;
    }
    // Set only when every check above has passed.
    result.config = std::move(c);
    return result;
}

std::optional<std::string> write_configuration_file(const std::string& path, const SensorConfiguration& config) {
    const std::string text = configuration_to_json(config);
    // Writing to "<path>.part" and then renaming means that an existing file at path is replaced
    // only after the whole text has been written.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return "Couldn't write to " + path;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing before the check catches errors from the final flush, not only from the write.
        out.close();
        if (!out) {
            std::error_code ignored;
            // The error code overload keeps a failed removal from throwing; the write error is
            // still the one reported.
            std::filesystem::remove(temporary, ignored);
            return "Couldn't write to " + path;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return "Couldn't write to " + path;
    }
    return std::nullopt;
}

ConfigurationParse read_configuration_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, "Couldn't open " + path};
    std::ostringstream text;
    text << in.rdbuf();
    // Only bad() is treated as a read error. An empty file yields empty text, which the JSON
    // parser then refuses.
    if (in.bad()) return {std::nullopt, "Couldn't read " + path};
    return configuration_from_json(text.str());
}

std::string configuration_file_name(const SensorConfiguration& c) {
    // Falls back to "RIVULET" when the name is absent or empty. Path separators, characters
    // refused in file names and control bytes become '_', so "A/B" with serial 42 gives
    // "A_B_42.json", and no serial gives "A_B_unknown.json".
    std::string name = c.sensor_name && !c.sensor_name->empty() ? *c.sensor_name : "RIVULET";
    for (char& ch : name)
        if (ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' ||
            ch == '|' || static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    return name + "_" + (c.serial_number ? std::to_string(*c.serial_number) : std::string("unknown")) + ".json";
}

bool config_block_equal(const SensorConfiguration& a, const SensorConfiguration& b, ConfigBlock block) {
    // Two configurations that both lack the block do not count as equal.
    if (!a.has(block) || !b.has(block)) return false;
    return compared_json(a, block) == compared_json(b, block);
}

std::vector<std::string> configuration_difference(const SensorConfiguration& current, const SensorConfiguration& file) {
    std::vector<std::string> lines;
    for (ConfigBlock b : file_order()) {
        // Only blocks held by the file are listed. A block only the sensor has produces no line.
        if (!file.has(b)) continue;
        const std::string title(config_block_title(b));
        if (!current.has(b)) {
            const std::string reason = unread_reason(current, b);
            lines.push_back(title + ": not read from the sensor" + (reason.empty() ? "" : " (" + reason + ")") +
                            "; the file's block will be written");
            continue;
        }
        const Json was = compared_json(current, b);
        const Json will = compared_json(file, b);
        if (was == will) continue;
        if (b == ConfigBlock::StateMachine) {
            // States the file drops from the end appear only in this count line. States it adds
            // each get an "added" line below.
            if (was.size() != will.size())
                lines.push_back(format("%s / number of states: %zu -> %zu", title.c_str(), was.size(), will.size()));
            for (std::size_t i = 0; i < will.size(); ++i) {
                const std::string state = format("%s / State %zu", title.c_str(), i);
                if (i >= was.size())
                    lines.push_back(state + ": added");
                else
                    diff_values(was[i], will[i], state + " / ", lines);
            }
            continue;
        }
        diff_values(was, will, title + " / ", lines);
    }
    return lines;
}

}  // namespace rivulet
