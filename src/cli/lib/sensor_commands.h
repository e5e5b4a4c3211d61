#pragma once
// The command-line tool's commands on one open sensor: its configuration to and from a file, its
// clock, and starting and stopping its state machine. Each returns the exit status (0 done,
// 1 failed, 2 a usage error) and writes its results to `out` and its messages to `err`. The
// subcommands open the sensor; tests call these on links of their own, so that a save and a load
// can meet the same virtual sensors.
#include <iosfwd>
#include <string>

#include "link/hid_link.h"

namespace rivulet::cli {

// Reads the whole configuration and writes it to `path`. Blocks that could not be read are named
// on `err` and make the status 1, though the file (which lists them) is written.
int config_save(HidLink& link, const std::string& path, std::ostream& out, std::ostream& err);

struct LoadConfirmation {
    bool yes = false;            // --yes: write without asking
    bool terminal = false;       // standard input is a terminal: ask
    std::istream* in = nullptr;  // where the answer is read when asking
};
// Parses `path` (nothing is written after any error), checks it against the sensor, prints the
// difference on `out`, asks "Write these changes to the sensor? [y/N]" when it may, and writes.
int config_load(HidLink& link, const std::string& path, const LoadConfirmation& confirm, std::ostream& out,
                std::ostream& err);

// Prints the sensor's time; with `set_now` first sets it to the PC's UTC time.
int clock_command(HidLink& link, bool set_now, std::ostream& out, std::ostream& err);

// Starts the state machine at the start state of `mode` (a start mode's name in any case:
// deploy, prime, flush, special1..special3), with the Sensor Control's messages.
int start_command(HidLink& link, const std::string& mode, std::ostream& out, std::ostream& err);
int stop_command(HidLink& link, std::ostream& out, std::ostream& err);

}  // namespace rivulet::cli
