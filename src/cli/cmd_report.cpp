// rivulet-cli report: the sensor configuration report, as the window's text or as JSON.
#include <fstream>
#include <ostream>

#include "report/config_report.h"
#include "sensors.h"
#include "shell/connect.h"

namespace rivulet::cli {

namespace {

// The usage text is shared by every usage error and the subcommand's registration.
constexpr const char* kUsage = "report [--device PATH | --demo] [-o FILE] [--format text|json]";

int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli report: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

int run_report(const std::vector<std::string>& args, Context& ctx) {
    // parse_device_options takes --device and --demo out first; rest holds every other word, and
    // the loop below must account for all of them.
    DeviceOptions o = parse_device_options(args);
    if (!o.error.empty()) return usage_error(ctx, o.error);
    std::string output;
    bool json = false;
    for (std::size_t i = 0; i < o.rest.size(); ++i) {
        const std::string& a = o.rest[i];
        if (a == "-o" || a == "--output") {
            // An empty file name is refused here, so an empty output below always means standard
            // output.
            if (i + 1 >= o.rest.size() || o.rest[i + 1].empty()) return usage_error(ctx, a + " needs a file name");
            output = o.rest[++i];
        } else if (a == "--format") {
            if (i + 1 >= o.rest.size()) return usage_error(ctx, "--format needs text or json");
            const std::string& f = o.rest[++i];
            if (f != "text" && f != "json") return usage_error(ctx, "unknown format '" + f + "' (text or json)");
            // A repeated --format keeps the last value.
            json = f == "json";
        } else {
            return usage_error(ctx, "unknown option '" + a + "'");
        }
    }

    Sensors sensors(o.demo);
    // choose receives ctx for its own messages; when it gives no path, the command ends with
    // status 1.
    const auto path = sensors.choose(o.device, ctx);
    if (!path) return 1;
    HidLink link(sensors.provider());
    if (!link.open(*path, kConnectWaitMs)) {
        ctx.err << "rivulet-cli report: cannot open " << *path << " (absent, in use, or no permission)\n";
        return 1;
    }
    // A block the sensor cannot give is a line of the report, not an error of the command.
    const std::optional<ConfigReport> report = build_config_report(link);
    // The link is closed before the report is checked, so a failed build still releases the
    // device.
    link.close();
    if (!report) return 1;

    std::string text;
    if (json) {
        // JSON gets a single trailing newline; text gets one after each report line.
        text = report_json(*report) + "\n";
    } else {
        for (const auto& line : report_lines(*report)) text += line + "\n";
    }
    if (output.empty()) {
        ctx.out << text;
        return 0;
    }
    // The stream state is checked after close, so a failure to open, to write, or to flush on
    // closing all give status 1.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        ctx.err << "rivulet-cli report: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}

const bool registered = register_subcommand(
    {"report", kUsage, "the sensor's whole configuration, section by section, as text or JSON", &run_report});

}  // namespace

}  // namespace rivulet::cli
