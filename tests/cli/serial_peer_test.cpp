/*
 * Runs rivulet-cli serial-peer as a child process, takes the port path it prints as its first line
 * on standard output, opens that port, sends "sample" and checks the fixed reply, then ends the
 * child with SIGINT and expects exit status 0. A second test checks that an unknown option is
 * refused with usage status 2 and names the option.
 */
#include <csignal>
#include <string>

#include "cli_runner.h"
#include "serial/serial_port.h"

namespace rivulet::testing {

namespace {

class SerialPeerCli : public CliTest {};

TEST_F(SerialPeerCli, ServesThePrintedPortUntilInterrupted) {
    auto child = start("serial-peer");
    ASSERT_TRUE(child);
    const auto port_path = child->read_line();
    ASSERT_TRUE(port_path) << slurp(path("stderr"));
    auto port = serial_open(*port_path, SerialSettings{});
    ASSERT_TRUE(port) << serial_last_error();
    ASSERT_GT(serial_printf(*port, "sample\r"), 0);
    std::array<char, kSerialReplyBufferSize> reply{};
    ASSERT_EQ(serial_read_until(*port, "\r", reply), 0);
    EXPECT_STREQ(reply.data(), "SC>1700000000,1234,-1500,0,25\r");
    serial_close(port);

    ::kill(child->pid(), SIGINT);
    std::string rest;
    EXPECT_EQ(child->finish(rest), 0);
}

TEST_F(SerialPeerCli, RefusesAnUnknownOption) {
    const Run r = run("serial-peer --loud");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option '--loud'"), std::string::npos) << r.err;
}

}  // namespace

}  // namespace rivulet::testing
