// rivulet-cli statemachine: the definition or dry-run listing of a state machine file, written
// as the summary file is; and conversion between the two file layouts.
#include <charconv>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "statemachine/files.h"
#include "statemachine/listing.h"
#include "statemachine/state_machine.h"
#include "subcommand.h"

namespace rivulet::cli {

namespace {

// Both usage strings are printed together by usage_error, so an argument fault in either action
// shows the full syntax of list and convert.
constexpr const char* kListUsage = "statemachine list FILE [--dry-run START] [--timeout-state N] [-o OUT]";
constexpr const char* kConvertUsage = "statemachine convert IN OUT";

// Every argument fault in list, convert or the action dispatch ends here with exit status 2; file
// read and write failures return 1 instead.
int usage_error(Context& ctx, const std::string& what) {
    ctx.err << "rivulet-cli statemachine: " << what << "\nusage: rivulet-cli " << kListUsage
            << "\n       rivulet-cli " << kConvertUsage << "\n";
    return 2;
}

// A state number as typed: decimal digits only; numbers too large for the walk saturate (the
// window's clamp then applies, as to any number above the last state).
std::optional<unsigned> state_argument(const std::string& text) {
    // Only plain digits get through to parse_state_entry, so "-1", "+3", " 4" and "" are reported
    // as not a state number instead of being parsed.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return parse_state_entry(text);
}

// Reports the failure on ctx.err itself, so callers only return 1.
bool load(StateMachine& m, const std::string& path, Context& ctx) {
    if (state_machine_load_file(m, path)) return true;
    ctx.err << "rivulet-cli statemachine: cannot read state machine file '" << path << "'\n";
    return false;
}

// Options may come before or after FILE. An option that takes a value consumes the next argument
// even if it starts with '-', so "-o --dry-run" writes to a file named "--dry-run".
int run_list(const std::vector<std::string>& args, Context& ctx) {
    std::optional<std::string> file, out_path;
    std::optional<unsigned> start, timeout;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--dry-run" || a == "--timeout-state") {
            if (!has_value) return usage_error(ctx, a + " needs a state number");
            const auto n = state_argument(args[++i]);
            if (!n) return usage_error(ctx, "not a state number: '" + args[i] + "'");
            (a == "--dry-run" ? start : timeout) = n;
        } else if (a == "-o" || a == "--output") {
            if (!has_value) return usage_error(ctx, a + " needs a file name");
            out_path = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            return usage_error(ctx, "unknown option '" + a + "'");
        } else if (!file) {
            file = a;
        } else {
            return usage_error(ctx, "more than one FILE given");
        }
    }
    if (!file) return usage_error(ctx, "list needs a FILE");
    // Checked after the loop so the order of the two options does not matter.
    if (timeout && !start) return usage_error(ctx, "--timeout-state needs --dry-run");

    StateMachine m;
    // The machine is loaded before any output file is opened, so an unreadable input leaves an
    // existing OUT untouched.
    if (!load(m, *file, ctx)) return 1;
    WalkOptions options;
    if (start) {
        options.mode = ListingMode::DryRun;
        // Both state numbers are clamped against the loaded machine's last index, which is why
        // this follows load. Without --dry-run the options keep WalkOptions' default mode.
        options.start_state = clamp_state_entry(*start, m.last_index());
        if (timeout) options.timeout_state = clamp_state_entry(*timeout, m.last_index());
    }
    const Listing listing = state_machine_walk(m.states(), options);

    if (out_path) {
        // trunc empties an existing OUT; binary passes write_summary's line ends through
        // unchanged.
        std::ofstream out(*out_path, std::ios::binary | std::ios::trunc);
        if (out) {
            write_summary(out, listing);
            // close flushes, and a failure there sets the stream's failbit for the check below.
            out.close();
        }
        // One test covers both a file that would not open and a write or close that failed.
        if (!out) {
            ctx.err << "rivulet-cli statemachine: cannot write '" << *out_path << "'\n";
            return 1;
        }
    } else {
        write_summary(ctx.out, listing);
        // Flushing first makes a write error on standard output show in the stream state before
        // the exit status is chosen.
        ctx.out.flush();
        if (!ctx.out) {
            ctx.err << "rivulet-cli statemachine: cannot write the listing to standard output\n";
            return 1;
        }
    }
    // The dry-run end message goes to ctx.err only after the listing was written, so standard
    // output carries nothing but the listing.
    if (const auto message = dry_run_end_message(listing)) ctx.err << *message << "\n";
    return 0;
}

int run_convert(const std::vector<std::string>& args, Context& ctx) {
    // Exactly two arguments; convert takes no options, and state_machine_save_file chooses how OUT
    // is written.
    if (args.size() != 2) return usage_error(ctx, "convert needs IN and OUT");
    StateMachine m;
    if (!load(m, args[0], ctx)) return 1;
    if (!state_machine_save_file(m, args[1])) {
        ctx.err << "rivulet-cli statemachine: cannot write '" << args[1] << "'\n";
        return 1;
    }
    return 0;
}

int run_statemachine(const std::vector<std::string>& args, Context& ctx) {
    if (args.empty()) return usage_error(ctx, "list or convert?");
    // The action word is dropped so each action parses its own arguments from index 0.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "list") return run_list(rest, ctx);
    if (args[0] == "convert") return run_convert(rest, ctx);
    return usage_error(ctx, "unknown action '" + args[0] + "'");
}

// Initialising this namespace-scope constant runs register_subcommand during static
// initialisation; the help text's second line repeats the "rivulet-cli" prefix that the first line
// leaves to the caller.
const bool registered = register_subcommand(
    {"statemachine",
     "statemachine list FILE [--dry-run START] [--timeout-state N] [-o OUT]\n"
     "  rivulet-cli statemachine convert IN OUT",
     "a state machine file's definition or dry-run listing as CSV; conversion between .asm and .dat",
     &run_statemachine});

}  // namespace

}  // namespace rivulet::cli
