/*
 * Carries out the tool's commands on one open sensor over a HidLink, each returning its exit
 * status, with results on `out` and messages on `err`. Saving reads the sensor's configuration and
 * writes it to a file. Loading parses the file first, then checks it against what the sensor
 * holds, prints the difference, asks for confirmation and writes, passing the configuration it
 * just read to the writer. The clock command sets the time before it reads it back. Start and stop
 * hand the state-machine calls an ErrMessages, so any message those calls show appears on `err`
 * after the command's name.
 */
#include "cli/sensor_commands.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>

#include "config/configuration.h"
#include "monitor/sensor_control.h"
#include "settings/chemistry.h"
#include "settings/clock_schedule.h"
#include "shell/session.h"
#include "util/format.h"
#include "util/time.h"

namespace rivulet::cli {

namespace {

// The messages core shows the user, as lines on standard error after the command's name.
class ErrMessages : public UserMessages {
public:
    ErrMessages(std::ostream& err, std::string command) : err_(err), command_(std::move(command)) {}
    MessageAnswer show(std::string_view, std::string_view text, MessageButtons buttons, MessageIcon) override {
        err_ << "rivulet-cli " << command_ << ": " << text << "\n";
        // Only a plain Ok box answers Ok; any question is answered No, so a prompt shown during
        // start or stop is declined rather than waiting for input.
        return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::No;
    }

private:
    std::ostream& err_;
    std::string command_;
};

// Each char is cast to unsigned char before tolower, since a negative char value is undefined for
// it; "Special1" becomes "special1".
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Matched against the user's mode in any case; the matched spelling, such as "Prime" for "PRIME",
// is then compared exactly with the sensor's entry labels.
constexpr const char* kStartModes[] = {"Deploy", "Prime", "Flush", "Special1", "Special2", "Special3"};

}  // namespace

int config_save(HidLink& link, const std::string& path, std::ostream& out, std::ostream& err) {
    const SensorConfiguration config = read_sensor_configuration(link);
    // When not one block was read, the whole save is refused rather than writing a file that holds
    // nothing.
    if (std::none_of(kConfigBlocks.begin(), kConfigBlocks.end(), [&](ConfigBlock b) { return config.has(b); })) {
        err << "rivulet-cli config save: no block could be read from the sensor (in its bootloader?); " << path
            << " was not written\n";
        return 1;
    }
    // A returned problem means the file could not be written, and the command fails.
    if (const auto problem = write_configuration_file(path, config)) {
        err << "rivulet-cli config save: " << *problem << "\n";
        return 1;
    }
    // The file is already on disk here, yet each unread block still makes the status 1. A block is
    // named by its title when its key is known, and by the raw key otherwise.
    if (!config.unread.empty()) {
        for (const auto& u : config.unread) {
            const auto block = config_block_from_key(u.key);
            err << "rivulet-cli config save: " << (block ? std::string(config_block_title(*block)) : u.key)
                << " could not be read (" << u.reason << ")\n";
        }
        err << "rivulet-cli config save: " << path << " was written without the blocks above\n";
        return 1;
    }
    out << "Configuration of " << config.sensor_name.value_or("the sensor") << " saved to " << path << "\n";
    return 0;
}

int config_load(HidLink& link, const std::string& path, const LoadConfirmation& confirm, std::ostream& out,
                std::ostream& err) {
    // The file is parsed before the sensor is touched, so a bad file leaves the sensor untouched.
    const ConfigurationParse parsed = read_configuration_file(path);
    if (!parsed.config) {
        err << "rivulet-cli config load: " << path << ": " << parsed.error << " Nothing was written.\n";
        return 1;
    }
    const SensorConfiguration current = read_sensor_configuration(link);
    // A refusal comes from comparing the file with the configuration read just now, and ends the
    // command before anything is shown or asked.
    if (const auto refusal = configuration_load_refusal(current, *parsed.config)) {
        err << "rivulet-cli config load: " << *refusal << "\n";
        return 1;
    }
    const std::vector<std::string> difference = configuration_difference(current, *parsed.config);
    // An identical configuration counts as success (status 0) and writes nothing.
    if (difference.empty()) {
        out << "The sensor already holds this configuration; nothing was written.\n";
        return 0;
    }
    for (const auto& line : difference) out << line << "\n";
    // `out` is flushed so the whole difference is visible before the question appears on `err`.
    out.flush();
    if (!confirm.yes) {
        // Asking needs both a terminal and a stream to read from; otherwise the command fails
        // unless --yes was given.
        if (!confirm.terminal || !confirm.in) {
            err << "rivulet-cli config load: nothing was written: standard input is not a terminal to confirm on; "
                   "use --yes to write without asking\n";
            return 1;
        }
        err << "Write these changes to the sensor? [y/N] ";
        err.flush();
        std::string answer;
        std::getline(*confirm.in, answer);
        // The answer is lowercased, so "Y", "yes" and "YES" confirm. An empty line or end of input
        // gives an empty answer, which declines.
        const std::string a = lower(answer);
        if (a != "y" && a != "yes") {
            err << "Nothing was written.\n";
            return 1;
        }
    }
    ConfigurationTransferOptions options;
    // Points at the local `current`, which lives until the write returns.
    options.current = &current;
    const ConfigurationWrite write = write_sensor_configuration(link, *parsed.config, options);
    (write.ok() ? out : err) << write.report() << "\n";
    return write.ok() ? 0 : 1;
}

int clock_command(HidLink& link, bool set_now, std::ostream& out, std::ostream& err) {
    // A failed set ends the command before the read, so the time printed is only shown after a set
    // that succeeded.
    if (set_now && set_clock(link, ClockTime::from_calendar(utc_now())) != status::kOk) {
        err << "rivulet-cli clock: Failed to set RTC time\n";
        return 1;
    }
    ClockTime t;
    const CommandStatus st = get_clock(link, t);
    if (st != status::kOk) {
        err << format("rivulet-cli clock: unable to read the sensor's clock (status=%d)\n", st);
        return 1;
    }
    // The status is passed along with the time to build the displayed text.
    out << "Sensor time: " << clock_display_text(st, t) << "\n";
    return 0;
}

int start_command(HidLink& link, const std::string& mode, std::ostream& out, std::ostream& err) {
    // Both sides are lowercased, so "deploy", "DEPLOY" and "Deploy" all find "Deploy".
    const auto known = std::find_if(std::begin(kStartModes), std::end(kStartModes),
                                    [&](const char* m) { return lower(m) == lower(mode); });
    if (known == std::end(kStartModes)) {
        err << "rivulet-cli start: unknown start mode '" << mode
            << "' (deploy, prime, flush, special1, special2 or special3)\n";
        // Status 2 marks a usage error, unlike the 1 given when the sensor fails.
        return 2;
    }
    ChemistryConfig config;
    // The start states are taken from the chemistry configuration, so it is read first.
    const CommandStatus st = get_chemistry_config(link, config);
    if (st != status::kOk) {
        err << format("rivulet-cli start: unable to read the start states from the sensor (status=%d)\n", st);
        return 1;
    }
    const std::vector<StartStateEntry> entries = start_mode_entries(config);
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const StartStateEntry& e) { return e.label == *known; });
    if (entry == entries.end()) {
        std::string offered;
        // Lists the labels the sensor has, for example "Deploy, Flush", or "none" when it has
        // none.
        for (const auto& e : entries) offered += (offered.empty() ? "" : ", ") + e.label;
        err << "rivulet-cli start: the sensor has no start state for " << *known << " (its start modes: "
            << (offered.empty() ? std::string("none") : offered) << ")\n";
        return 1;
    }
    ErrMessages messages(err, "start");
    if (!start_state_machine(link, messages, entry->state)) return 1;
    // The cast makes the state print as a number.
    out << "Sensor started: " << entry->label << " (state " << static_cast<unsigned>(entry->state) << ")\n";
    return 0;
}

int stop_command(HidLink& link, std::ostream& out, std::ostream& err) {
    ErrMessages messages(err, "stop");
    if (!stop_state_machine(link, messages)) return 1;
    out << "Sensor stopped\n";
    return 0;
}

}  // namespace rivulet::cli
