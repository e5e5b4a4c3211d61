// rivulet-cli serial-peer: the sensor's side of its RS232 platform protocols on a
// pseudo-terminal, for running the platform simulator without a sensor. Prints the port to
// open and serves until SIGINT or SIGTERM.
#include <poll.h>

#include <charconv>
#include <ostream>

#include "emulator/serial_peer.h"
#include "live.h"
#include "subcommand.h"

namespace rivulet::cli {

namespace {

constexpr const char* kUsage = "usage: rivulet-cli serial-peer [--wrong-crc N]\n";

int run_serial_peer(const std::vector<std::string>& args, Context& ctx) {
    SerialPeer::Behaviour behaviour = SerialPeer::default_behaviour();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--wrong-crc" && i + 1 < args.size()) {
            const std::string& n = args[++i];
            int count = 0;
            const auto r = std::from_chars(n.data(), n.data() + n.size(), count);
            if (r.ec != std::errc() || r.ptr != n.data() + n.size() || count < 0) {
                ctx.err << "rivulet-cli serial-peer: --wrong-crc takes a whole number, not '" << n << "'\n";
                return 2;
            }
            behaviour.wrong_crc_replies = count;
        } else {
            ctx.err << "rivulet-cli serial-peer: unknown option '" << args[i] << "'\n" << kUsage;
            return 2;
        }
    }
    // Before the peer's thread starts, so that it does not take the signals.
    InterruptSignals signals;
    std::unique_ptr<SerialPeer> peer;
    try {
        peer = std::make_unique<SerialPeer>(behaviour);
    } catch (const std::exception& e) {
        ctx.err << "rivulet-cli serial-peer: " << e.what() << "\n";
        return 1;
    }
    ctx.out << peer->port_path() << std::endl;
    if (signals.fd() < 0) {
        ctx.err << "rivulet-cli serial-peer: cannot watch for interrupts\n";
        return 1;
    }
    pollfd p{signals.fd(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0) {
    }
    return 0;
}

const bool registered = register_subcommand(
    {"serial-peer", "serial-peer [--wrong-crc N]",
     "a sensor's RS232 platform side on a pseudo-terminal, for the platform simulator", &run_serial_peer});

}  // namespace

}  // namespace rivulet::cli
