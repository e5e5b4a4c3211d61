// rivulet-cli simulate and ports, against the sensor's platform side on a pseudo-terminal.
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "emulator/serial_peer.h"
#include "serial/port_list.h"

namespace rivulet::testing {

namespace {

using namespace std::chrono_literals;

// The first line simulate prints on standard output. When no sample is taken it is the whole
// output.
constexpr const char* kHeading =
    "Dive Number,Time (platform),Value,Std Dev,Validity,Depth (m),Direction,Salinity (PSU),"
    "Temperature (degC),P1,P2,P3,Supply (V)";

// getline drops each '\n', and a last line without one is still kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class SimulateCli : public CliTest {
protected:
    // Re-reads the whole stderr file on every call, so lines the child wrote since the last call
    // are included.
    std::vector<std::string> err_lines() const { return lines_of(slurp(path("stderr"))); }
    // Waits until standard error holds `n` lines.
    bool err_has(std::size_t n) const {
        // Polls every 20 ms for at most 30 s. It returns false instead of hanging, so the ASSERT
        // that calls it fails.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (err_lines().size() < n) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

TEST_F(SimulateCli, GliderSendsItsOpeningAndTheDepthSequence) {
    SerialPeer peer;
    auto child = start("simulate seaglider --port " + peer.port_path() +
                       " --dive 42 --min-depth 10 --max-depth 11 --dive-rate 100 --climb-rate 100 --update 1"
                       " --p1 1 --p2 -2 --p3 3");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_line(), kHeading);
    // Eight commands are the clock-set, the start and the six statuses checked below.
    ASSERT_TRUE(peer.wait_for_commands(8, 30s)) << peer.received();
    // Each cycle's line goes to standard error after its status is sent: the sixth may still be on
    // its way when the peer has the eighth command.
    ASSERT_TRUE(err_has(6)) << slurp(path("stderr"));
    ::kill(child->pid(), SIGTERM);
    std::string rest;
    // SIGTERM ends the run with status 0, as SIGINT does in the other tests.
    EXPECT_EQ(child->finish(rest), 0);
    EXPECT_EQ(rest, "");  // no sampling: no rows

    // One metre a cycle: held one cycle at each turn, "a" while diving and "b" while climbing.
    const std::vector<std::string> statuses = {"status=a,10.00,1,-2,3", "status=a,11.00,1,-2,3",
                                               "status=b,11.00,1,-2,3", "status=b,10.00,1,-2,3",
                                               "status=a,10.00,1,-2,3", "status=a,11.00,1,-2,3"};
    const std::vector<std::string> commands = peer.commands();
    ASSERT_GE(commands.size(), 8u);
    // The clock-set values depend on the time of the run, so only their shape is checked: six
    // numbers, the third of four digits.
    EXPECT_TRUE(std::regex_match(commands[0], std::regex(R"(clock-set=\d{1,2},\d{1,2},\d{4},\d{1,2},\d{1,2},\d{1,2})")))
        << commands[0];
    // Four bare CRs go before clock-set and three after it. The dive number is padded to four
    // digits (42 becomes 0042), and each command ends with a CR.
    std::string expected = "\r\r\r\r" + commands[0] + "\r\r\rstart=0042\r";
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(commands[2 + i], statuses[i]);
        expected += statuses[i] + "\r";
    }
    // Only the prefix is compared, so commands sent after the sixth status do not matter.
    EXPECT_EQ(peer.received().substr(0, expected.size()), expected);

    const std::vector<std::string> err = err_lines();
    const std::vector<std::string> texts = {"Depth: 10.00, Direction: dive",  "Depth: 11.00, Direction: dive",
                                            "Depth: 11.00, Direction: climb", "Depth: 10.00, Direction: climb",
                                            "Depth: 10.00, Direction: dive",  "Depth: 11.00, Direction: dive"};
    ASSERT_GE(err.size(), texts.size());
    // Each stderr line matches its status: "a" is shown as dive and "b" as climb.
    EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + 6), texts);
}

TEST_F(SimulateCli, SamplingReplyWithThePromptIsARow) {
    SerialPeer peer;  // "SC>1700000000,1234,-1500,0,25"
    // BRIDGES samples unless told not to.
    auto child = start("simulate bridges --port " + peer.port_path() + " --sample 1 --update 99999");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_line(), kHeading);
    // 1700000000 seconds after the epoch is 14/11/2023 22:13:20 UTC. The reply's 1234, 25 and
    // -1500 appear as 1.234, 0.025 and -1.500.
    EXPECT_EQ(child->read_line(), "-,14/11/2023 22:13:20,1.234,0.025,good,-,-,-,-1.500,-,-,-,-");
    ::kill(child->pid(), SIGINT);
    std::string rest;
    EXPECT_EQ(child->finish(rest), 0);
    ASSERT_FALSE(err_lines().empty());
    EXPECT_EQ(err_lines()[0], "Depth: 0.00, Direction: dive");
    const std::vector<std::string> commands = peer.commands();
    ASSERT_GE(commands.size(), 4u);
    // The sampling request comes fourth, after the three commands sent at start-up.
    EXPECT_EQ(commands[3], "sample");
}

TEST_F(SimulateCli, DownloadListsTheGoodLinesAndEndsByItself) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    b.download_lines = {
        "12,1700000000,10.500,1.234,0.012,1,2,100,200,300,12.1",
        "12,1700000060,11.000,1.250,0.010,1,2,100,200,300",  // ten fields: skipped without a word
        "13,1700000120,11.500,1.275,0.011,2,3,-100,200,300,11.9",
    };
    SerialPeer peer(b);
    const Run r = run("simulate seaglider --download --port " + peer.port_path());
    EXPECT_EQ(r.status, 0) << r.err;
    // 1700000120 is two minutes after the first line, so 22:15:20. The third field becomes Depth,
    // the fourth and fifth Value and Std Dev, and the last Supply.
    EXPECT_EQ(r.out, std::string(kHeading) + "\n" +
                         "12,14/11/2023 22:13:20,1.234,0.012,good,10.500,diving,0.000,0.000,100,200,300,12.1\n"
                         "13,14/11/2023 22:15:20,1.275,0.011,bad,11.500,climbing,0.000,0.000,-100,200,300,11.9\n");
    EXPECT_EQ(r.err, "");
    // The download is four CRs and one command. Nothing else goes out, and the run ends without a
    // signal.
    EXPECT_EQ(peer.received(), "\r\r\r\rdownload=1\r");
}

TEST_F(SimulateCli, CommandSentenceRunThroughStatusDataAndResult) {
    SerialPeer peer;  // state 0 once, then 1; measuring once, then the result
    auto child = start("simulate eti --port " + peer.port_path() +
                       " --sample 1 --salinity 35.12 --temperature 12.5 --min-depth 3 --p1 4 --p2 5 --p3 6");
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_line(), kHeading);
    // In this platform's row, the columns without a value are empty rather than "-".
    EXPECT_EQ(child->read_line(), "0,14/11/2023 22:13:20,4.321,,,,,,18.250,,,,");
    ::kill(child->pid(), SIGINT);
    std::string rest;
    EXPECT_EQ(child->finish(rest), 0);

    // The sensor's replies passed our check ...
    const std::vector<std::string> err = err_lines();
    const std::vector<std::string> texts = {"state=0, supply=12.1, temperature=21.50",
                                            "state=1, supply=12.1, temperature=21.50", "state=2", "state=3",
                                            "time=1700000000,value=4.321,temp=18.250"};
    ASSERT_GE(err.size(), texts.size());
    EXPECT_EQ(std::vector<std::string>(err.begin(), err.begin() + 5), texts);
    // ... and ours passed the sensor's: "$CMD,0" goes out with CRC-16/ARC 0x8608.
    EXPECT_EQ(peer.bad_sentences(), 0);
    // Each "$CMD,0*8608\r\n" is 13 bytes, so 26 bytes hold exactly the two state queries.
    EXPECT_EQ(peer.received().substr(0, 26), "$CMD,0*8608\r\n$CMD,0*8608\r\n");
    const std::vector<std::string> commands = peer.commands();
    ASSERT_GE(commands.size(), 6u);
    EXPECT_TRUE(commands[2].starts_with("$CMD,2,")) << commands[2];
    // 35.12 is sent as 3512, 12.5 as 12500 and min-depth 3 as 30.
    EXPECT_EQ(commands[3], "$CMD,1,3512,12500,30,4,5,6");
    EXPECT_EQ(commands[4], "$CMD,1,3512,12500,30,4,5,6");
    EXPECT_EQ(commands[5], "$CMD,3");
}

TEST_F(SimulateCli, ReplyWithAWrongChecksumIsReportedAndPollingGoesOn) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    b.wrong_crc_replies = 1;
    SerialPeer peer(b);
    auto child = start("simulate eti --port " + peer.port_path() + " --sample 1");
    ASSERT_TRUE(child);
    // Two stderr lines: the CRC complaint, then the next state reply, which shows that polling
    // went on.
    ASSERT_TRUE(err_has(2));
    ::kill(child->pid(), SIGINT);
    std::string rest;
    EXPECT_EQ(child->finish(rest), 0);
    EXPECT_EQ(rest, std::string(kHeading) + "\n");  // no result row
    const std::vector<std::string> err = err_lines();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(err[0], m, std::regex(R"(Invalid CRC \(([0-9A-F]{4}) != ([0-9A-F]{4}))"))) << err[0];
    // The peer's checksum is one off the right one.
    const long computed = std::stol(m[1].str(), nullptr, 16), received = std::stol(m[2].str(), nullptr, 16);
    EXPECT_EQ(std::abs(computed - received), 1) << err[0];
    EXPECT_TRUE(err[1].starts_with("state=")) << err[1];
}

TEST_F(SimulateCli, InterruptWhileAReadWaitsEndsPromptly) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    b.trickle_ms = 100;  // a reply that never ends: the read would go on for about ten seconds
    SerialPeer peer(b);
    auto child = start("simulate eti --port " + peer.port_path());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->read_line(), kHeading);
    ASSERT_TRUE(peer.wait_for_commands(1, 30s));
    // The peer has had its first command 300 ms ago and is still trickling its reply, so the child
    // is waiting inside the read.
    std::this_thread::sleep_for(300ms);  // well inside the read
    const auto before = std::chrono::steady_clock::now();
    ::kill(child->pid(), SIGINT);
    std::string rest;
    EXPECT_EQ(child->finish(rest), 0);
    const auto took = std::chrono::steady_clock::now() - before;
    // A generous bound, far below the read's own end.
    EXPECT_LT(took, 3s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(slurp(path("stderr")), "");  // the cancelled read is not reported
}

TEST_F(SimulateCli, EndsAfterTheGivenSeconds) {
    SerialPeer peer;
    // --seconds 1 ends the run on its own with status 0. No sample is taken, so only the heading
    // reaches stdout.
    const Run r = run("simulate seaglider --port " + peer.port_path() + " --seconds 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kHeading) + "\n");
    // The window's defaults for a Seaglider: every depth and rate 0, an update every second.
    EXPECT_TRUE(r.err.starts_with("Depth: 0.00, Direction: dive\n")) << r.err;
}

TEST_F(SimulateCli, RefusesWhatTheWindowWouldNotStart) {
    // Each case must fail with its status and have its message somewhere in stderr. Nothing may
    // reach stdout. Argument errors give 2; a port that cannot be opened gives 1.
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"simulate", 2, "which platform type?"},
        {"simulate glider --port /dev/null", 2, "unknown platform type 'glider'"},
        // The window keeps Start disabled for these, and Download for all but the gliders.
        {"simulate storm-logger --port /dev/null", 2, "Storm Logger has no simulation run"},
        {"simulate slocum-glider --port /dev/null", 2, "Slocum Glider has no simulation run"},
        {"simulate senseocean --port /dev/null", 2, "SenseOCEAN has no simulation run"},
        {"simulate eti --download --port /dev/null", 2, "ETI has no download"},
        {"simulate seaglider", 2, "--port is required"},
        {"simulate seaglider --port /dev/null --baud 1200", 2, "--baud takes 9600|14400|19200|38400|57600|115200"},
        {"simulate seaglider --port /dev/null --stop-bits 3", 2, "--stop-bits takes 1|2"},
        {"simulate seaglider --port /dev/null --parity strange", 2, "--parity takes none|even|odd|space|mark"},
        {"simulate seaglider --port /dev/null --min-depth 3.5", 2, "--min-depth takes a whole number"},
        {"simulate eti --port /dev/null --salinity nan", 2, "--salinity takes a number"},
        {"simulate seaglider --port /dev/null --loud", 2, "unknown argument '--loud'"},
        {"simulate seaglider --port /nonexistent/tty", 1,
         "Can't open serial port /nonexistent/tty - make sure no other application has it open\n"},
    };
    for (const auto& c : cases) {
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(SimulateCli, PortsListsThePortsWithTheirByIdNames) {
    const Run r = run("ports");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    // The expected text is built from the same port listing and labels, so the test holds whatever
    // ports the machine has.
    for (const SerialPortInfo& p : serial_list_ports()) expected += serial_port_label(p) + "\n";
    EXPECT_EQ(r.out, expected);
    // ports takes no options; --all is a usage error.
    EXPECT_EQ(run("ports --all").status, 2);
}

}  // namespace

}  // namespace rivulet::testing
