/*
 * Entry point of the command-line tool. Subcommands register into a function-local static list,
 * and main matches argv[1] against their names and runs the match with the remaining arguments.
 * Usage goes to standard output when asked for, and to standard error with status 2 when the
 * command is missing or unknown.
 */
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "subcommand.h"

namespace rivulet::cli {

std::vector<Subcommand>& registry() {
    // A function-local static is built on first use, so registering works even from other files'
    // static initializers.
    static std::vector<Subcommand> subs;
    return subs;
}

bool register_subcommand(const Subcommand& sub) {
    registry().push_back(sub);
    return true;
}

const std::vector<Subcommand>& subcommands() { return registry(); }

}  // namespace rivulet::cli

namespace {
void print_usage(std::ostream& os) {
    // The list is copied, so sorting by name for display leaves the registration order alone.
    auto subs = rivulet::cli::subcommands();
    std::sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return std::string(a.name) < b.name; });
    os << "usage: rivulet-cli COMMAND [OPTIONS]\n\ncommands:\n";
    for (const auto& s : subs) os << "  rivulet-cli " << s.usage << "\n      " << s.summary << "\n";
    os << "\n'rivulet-cli COMMAND --help' shows one command's usage.\n";
}
}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    if (argc < 2) {
        print_usage(std::cerr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        print_usage(std::cout);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    rivulet::cli::Context ctx{std::cout, std::cerr};
    for (const auto& s : rivulet::cli::subcommands()) {
        if (name == s.name) {
            // A lone --help asks for the command's usage; anywhere else it stays the command's to judge.
            if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
                std::cout << "usage: rivulet-cli " << s.usage << "\n  " << s.summary << "\n";
                return 0;
            }
            const int rc = s.run(args, ctx);
            std::cout.flush();
            // A failed write to standard output turns a success into status 1; a nonzero status is
            // kept as it is.
            return std::cout.fail() ? (rc == 0 ? 1 : rc) : rc;
        }
    }
    std::cerr << "rivulet-cli: unknown command '" << name << "'\n\n";
    print_usage(std::cerr);
    return 2;
}
