// rivulet-cli demo-file nitrate|ph OUT [--cycles N]
// rivulet-cli demo-file firmware OUT [--version X.Y.Z]
//
// Writes the raw output file of a simulated run of the demo's virtual nitrate or pH sensor, so
// that a user of demo mode has files to open in the processing dialogs and `process`. OUT "-" is
// standard output. The run starts at the present time of the PC's clock.
//
// "firmware" writes an application image for the demo's bootloader sensor instead: after an
// upgrade with it the virtual sensor runs the version the image names (default 2.8.3).
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/firmware_image.h"
#include "emulator/raw_file_writer.h"
#include "params/chemistry_config.h"
#include "subcommand.h"
#include "util/format.h"

namespace rivulet::cli {
namespace {

// The same text appears in usage errors and in the registered help entry.
constexpr const char* kUsage = "demo-file nitrate|ph OUT [--cycles N] | demo-file firmware OUT [--version X.Y.Z]";
constexpr const char* kDefaultFirmwareVersion = "2.8.3";
constexpr uint32_t kDefaultCycles = 3;
// This is the upper bound for --cycles; the range 1 to 10000 is also quoted in its error message.
constexpr uint32_t kMaxCycles = 10000;

// Usage errors return status 2, while write failures return 1.
int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli demo-file: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

int write_firmware_file(const std::string& output, const std::string& dotted, Context& ctx) {
    // version_text_of returns nothing for a dotted text it does not accept, which leads to a usage
    // error with status 2.
    const std::optional<std::string> version = emu::version_text_of(dotted);
    if (!version) return usage_error(ctx, "--version takes three numbers such as 2.8.3, not '" + dotted + "'");
    const std::vector<uint8_t> image = emu::make_firmware_image(*version);
    const auto* data = reinterpret_cast<const char*>(image.data());
    const auto size = static_cast<std::streamsize>(image.size());
    // With "-", the image goes to ctx.out and the status comes from that stream's state after the
    // write.
    if (output == "-") {
        ctx.out.write(data, size);
        return ctx.out ? 0 : 1;
    }
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    if (!file) {
        ctx.err << "rivulet-cli demo-file: " << output << ": cannot write: " << std::strerror(errno) << "\n";
        return 1;
    }
    file.write(data, size);
    // close flushes the buffer, so the check after it also catches failures that only showed at
    // the flush. A partly written file is then removed.
    file.close();
    if (!file) {
        std::remove(output.c_str());
        ctx.err << "rivulet-cli demo-file: " << output << ": the file could not be written\n";
        return 1;
    }
    ctx.out << output << ": firmware image " << *version << ", " << image.size() << " bytes\n";
    return 0;
}

int run_demo_file(const std::vector<std::string>& args, Context& ctx) {
    std::string chemistry, output;
    uint32_t cycles = kDefaultCycles;
    bool cycles_given = false;
    std::optional<std::string> version;
    // Words not starting with '-' fill chemistry first, then the output, and a third one is an
    // error. A lone "-" passes the option test (size > 1 fails), so it can serve as OUT.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--version") {
            if (i + 1 >= args.size()) return usage_error(ctx, "--version needs a version such as 2.8.3");
            version = args[++i];
        } else if (a == "--cycles") {
            // This is set before the value is checked, so that --cycles can be refused with
            // firmware.
            cycles_given = true;
            if (i + 1 >= args.size()) return usage_error(ctx, "--cycles needs a number");
            const std::string& v = args[++i];
            // The whole text must parse. For example, "12x" stops at 'x', "-5" and numbers too
            // large for uint32_t fail with an error code, and "0" or "10001" fall outside the
            // range.
            const auto r = std::from_chars(v.data(), v.data() + v.size(), cycles);
            if (r.ec != std::errc() || r.ptr != v.data() + v.size() || cycles == 0 || cycles > kMaxCycles)
                return usage_error(ctx, format("--cycles takes a number from 1 to %u", kMaxCycles));
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error(ctx, "unknown option '" + a + "'");
        } else if (chemistry.empty()) {
            chemistry = a;
        } else if (output.empty()) {
            output = a;
        } else {
            return usage_error(ctx, "one output file only");
        }
    }
    // firmware refuses --cycles and uses 2.8.3 when --version is absent.
    if (chemistry == "firmware") {
        if (cycles_given) return usage_error(ctx, "--cycles is for raw output files");
        if (output.empty()) return usage_error(ctx, "no output file given");
        return write_firmware_file(output, version.value_or(kDefaultFirmwareVersion), ctx);
    }
    // --version applies only to firmware; after this, the word must be nitrate or ph.
    if (version) return usage_error(ctx, "--version is for firmware images");
    if (chemistry != "nitrate" && chemistry != "ph")
        return usage_error(ctx, chemistry.empty() ? "no sensor given" : "unknown sensor '" + chemistry + "'");
    if (output.empty()) return usage_error(ctx, "no output file given");
    const uint8_t type = chemistry == "ph" ? kChemPh : kChemNitrate;
    // The simulated run starts at the PC clock's present time.
    const int64_t now = SystemClock().now();

    std::string error;
    std::optional<RawFileSummary> summary;
    // For standard output nothing is opened or removed. Errors come back only through summary and
    // error.
    if (output == "-") {
        summary = write_demo_raw_file(type, cycles, now, ctx.out, error);
    } else {
        // Binary, so that the lines end in LF as the sensor writes them on any platform.
        std::ofstream file(output, std::ios::binary | std::ios::trunc);
        if (!file) {
            ctx.err << "rivulet-cli demo-file: " << output << ": cannot write: " << std::strerror(errno)
                    << "\n";
            return 1;
        }
        summary = write_demo_raw_file(type, cycles, now, file, error);
        file.close();
        // If the writer succeeded but the stream failed once closed, the result is treated as a
        // failure with its own message.
        if (summary && !file) {
            summary.reset();
            error = "the file could not be written";
        }
        // Any failure removes the file, so no partial raw file stays behind.
        if (!summary) std::remove(output.c_str());
    }
    if (!summary) {
        ctx.err << "rivulet-cli demo-file: " << error << "\n";
        return 1;
    }
    // A run that ended early keeps its file but still returns status 1. For example, with --cycles
    // 5 and 3 cycles done, the message reads "after 3 of 5 cycles".
    if (summary->cycles < cycles) {
        ctx.err << "rivulet-cli demo-file: the state machine stopped after " << summary->cycles << " of "
                << cycles << " cycles\n";
        return 1;
    }
    // With "-" no summary line is printed, because standard output carries the file itself.
    if (output != "-")
        ctx.out << output << ": " << summary->cycles << " measurement cycles, " << summary->records
                << " records\n";
    return 0;
}

// The subcommand is registered during static initialisation under the name demo-file, with kUsage
// as its usage text.
const bool registered = register_subcommand(
    {"demo-file", kUsage,
     "raw output file of a simulated run of the demo's nitrate or pH sensor, or a firmware image for the demo's "
     "bootloader sensor",
     &run_demo_file});

}  // namespace
}  // namespace rivulet::cli
