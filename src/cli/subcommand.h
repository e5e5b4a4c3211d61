#pragma once
// rivulet-cli is a set of subcommands, each in its own file, registered at start-up:
//
//   static const bool registered = rivulet::cli::register_subcommand(
//       {"list", "list [--demo] [--csv]", "sensors found", &run_list});
#include <iosfwd>
#include <string>
#include <vector>

namespace rivulet::cli {

struct Context {
    std::ostream& out;
    std::ostream& err;
};

using SubcommandFn = int (*)(const std::vector<std::string>& args, Context& ctx);

struct Subcommand {
    const char* name;
    const char* usage;    // shown in the help text, after "rivulet-cli "
    const char* summary;  // one line
    SubcommandFn run;
};

bool register_subcommand(const Subcommand& sub);
const std::vector<Subcommand>& subcommands();

}  // namespace rivulet::cli
