// The simulator's runs against the sensor's side of the protocols on a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/serial_peer.h"
#include "serial/serial_port.h"
#include "simulator/run.h"
#include "simulator/sentence.h"

using namespace rivulet;
using namespace std::chrono_literals;

namespace {

// What a run reported, and a way to wait for it.
class Recorder {
public:
    // Each callback changes the records under the mutex and then notifies, so wait() re-checks its
    // predicate after every report from the run's thread.
    SimulatorEvents events() {
        SimulatorEvents e;
        e.status = [this](const std::string& text) { change([&] { statuses_.push_back(text); }); };
        e.clear = [this](SimulatorList list) { change([&] { rows(list).clear(); }); };
        e.add_row = [this](SimulatorList list, SimulatorRow row) { change([&] { rows(list).push_back(std::move(row)); }); };
        e.finished = [this] { change([&] { finished_ = true; }); };
        return e;
    }

    // Waits up to `timeout` for `done` (called under the lock).
    bool wait(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(m_);
        // wait_for with a predicate re-checks done after each wake, spurious or not, and returns
        // its last value, which is false on timeout.
        return cv_.wait_for(lock, timeout, done);
    }
    bool wait_for_status(const std::string& text, std::chrono::milliseconds timeout = 10s) {
        // Matches a status anywhere in the history, not only the latest one.
        return wait([&] { return std::find(statuses_.begin(), statuses_.end(), text) != statuses_.end(); }, timeout);
    }

    std::vector<std::string> statuses() {
        std::lock_guard lock(m_);
        return statuses_;
    }
    bool was_finished() {
        std::lock_guard lock(m_);
        return finished_;
    }
    std::vector<SimulatorRow> rows_of(SimulatorList list) {
        std::lock_guard lock(m_);
        return rows(list);
    }
    // Unlocked views for wait() predicates.
    const std::vector<SimulatorRow>& samples() const { return samples_; }
    // These skip the lock because wait() predicates already hold m_; the locking accessors would
    // deadlock there, since std::mutex is not recursive.
    const std::vector<SimulatorRow>& downloads() const { return downloads_; }
    bool finished() const { return finished_; }

private:
    void change(const std::function<void()>& f) {
        {
            std::lock_guard lock(m_);
            f();
        }
        // Notifying after the lock is released lets a woken waiter take it at once.
        cv_.notify_all();
    }
    // Any list other than Samples maps to the download rows.
    std::vector<SimulatorRow>& rows(SimulatorList list) { return list == SimulatorList::Samples ? samples_ : downloads_; }

    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> statuses_;
    std::vector<SimulatorRow> samples_, downloads_;
    bool finished_ = false;
};

SerialHandle open_peer(const SerialPeer& peer) {
    SimulatorSerial serial;
    // Opens the pseudo-terminal end with the simulator's own serial settings. A failure is
    // recorded, but the empty handle is still returned.
    auto port = serial_open(peer.port_path(), simulator_serial_settings(serial));
    if (!port) ADD_FAILURE() << serial_last_error();
    return port;
}

std::string crc_hex(std::string_view body) {
    char text[8];
    // Four upper-case hex digits of the CRC-16/ARC of the body, as the peer expects after '*' in a
    // sentence.
    std::snprintf(text, sizeof text, "%04X", crc16_arc(body));
    return text;
}

// Platform defaults with fixed values: dive number 7, depths 10 to 12 m and parameters 1, -2 and
// 3, which appear as the last three fields of every status command.
SimulatorSettings glider(PlatformType type) {
    SimulatorSettings s = setup_for_platform(type, {}).settings;
    s.dive_number = 7;
    s.min_depth_m = 10;
    s.max_depth_m = 12;
    s.p1 = 1;
    s.p2 = -2;
    s.p3 = 3;
    return s;
}

// At 10 cm/s for 10 s a step is one metre. The trace runs 10, 11 and 12 diving ('a'); 12 is then
// repeated once as climbing ('b'), followed by 11 and 10; 10 is then repeated as diving. Each
// limit therefore appears once per direction.
TEST(SimulatorDepth, TurnsAtTheLimitsHoldingTheDepthOneCycle) {
    SimulatorSettings s = glider(PlatformType::Seaglider);
    s.dive_rate_cm_s = 10;
    s.climb_rate_cm_s = 10;
    s.update_interval_s = 10;
    DepthSimulation depth(s);
    std::vector<std::string> commands;
    for (int i = 0; i < 9; ++i) commands.push_back(glider_status_command(depth.next(), s));
    const std::vector<std::string> expected = {
        "status=a,10.00,1,-2,3\r", "status=a,11.00,1,-2,3\r", "status=a,12.00,1,-2,3\r",
        "status=b,12.00,1,-2,3\r", "status=b,11.00,1,-2,3\r", "status=b,10.00,1,-2,3\r",
        "status=a,10.00,1,-2,3\r", "status=a,11.00,1,-2,3\r", "status=a,12.00,1,-2,3\r",
    };
    EXPECT_EQ(commands, expected);
}

TEST(SimulatorDepth, LargeDepthsAndRatesDoNotOverflow) {
    SimulatorSettings s = glider(PlatformType::Seaglider);
    s.min_depth_m = 2'000'000'000;
    s.max_depth_m = 2'100'000'000;
    // One step at these values is 2e9 cm/s times 99999 s, far beyond 32 bits; the run must still
    // turn rather than wrap.
    s.dive_rate_cm_s = 2'000'000'000;
    s.update_interval_s = 99999;
    DepthSimulation depth(s);
    EXPECT_EQ(glider_status_command(depth.next(), s), "status=a,2000000000.00,1,-2,3\r");
    EXPECT_EQ(glider_status_command(depth.next(), s), "status=b,2000000000.00,1,-2,3\r")
        << "the next step would pass the maximum: held, and climbing";
}

TEST(SimulatorRows, SampleAndDownloadRows) {
    // A sample reply has an optional "SC>" prompt, five comma fields and a trailing CR. 1234 shows
    // as "1.234", -1500 as "-1.500" and 25 as "0.025", and columns the sample lacks show "-".
    const auto sample = parse_sample_reply("SC>1700000000,1234,-1500,0,25\r");
    ASSERT_TRUE(sample);
    const SimulatorRow expected_sample = {"-", "14/11/2023 22:13:20", "1.234", "0.025", "good", "-", "-",
                                       "-", "-1.500", "-", "-", "-", "-"};
    EXPECT_EQ(sample_row(*sample), expected_sample);
    // Flag 0 gives "good", 1 gives "bad" and any other value gives "unknown".
    EXPECT_EQ(sample_row(*parse_sample_reply("1,0,0,1,0"))[4], "bad") << "the prompt is optional";
    EXPECT_EQ(sample_row(*parse_sample_reply("1,0,0,7,0"))[4], "unknown");
    EXPECT_FALSE(parse_sample_reply("SC>1,2,3,4\r"));
    // A time of -1 cannot be converted, so it is shown as its unsigned 32-bit value.
    EXPECT_EQ(sample_row(*parse_sample_reply("-1,0,0,0,0"))[1], "4294967295") << "a time that cannot be converted";

    // A leading newline is accepted, and eleven fields are required. The sixth field gives the
    // quality (1 good, 2 bad) and the seventh the direction (2 diving, 3 climbing, 4 hovering,
    // other unknown). The last one is shown with one decimal, so 12.06 becomes "12.1".
    const auto row = download_row("\n12,1700000000,10.5,1.2345,0.012,1,2,100,-200,300,12.06");
    ASSERT_TRUE(row);
    const SimulatorRow expected_download = {"12",    "14/11/2023 22:13:20", "1.234", "0.012", "good", "10.500", "diving",
                                         "0.000", "0.000",              "100",   "-200",  "300",  "12.1"};
    EXPECT_EQ(*row, expected_download);
    EXPECT_EQ((*download_row("1,1,1,1,1,2,4,0,0,0,1"))[6], "hovering");
    EXPECT_EQ((*download_row("1,1,1,1,1,2,4,0,0,0,1"))[4], "bad");
    EXPECT_EQ((*download_row("1,1,1,1,1,0,9,0,0,0,1"))[6], "unknown");
    EXPECT_FALSE(download_row("12,1700000000,10.5,1.2345,0.012,1,2,100,-200,300")) << "ten fields";
}

TEST(SimulatorRun, GliderRunWritesThePreambleAndTheDepthSequence) {
    SerialPeer peer;
    SimulatorSettings s = glider(PlatformType::Seaglider);
    // At one cycle a second, the ten commands waited for are clock-set, start and eight status
    // lines.
    s.dive_rate_cm_s = 100;  // one metre a cycle at one cycle a second
    s.climb_rate_cm_s = 100;
    s.update_interval_s = 1;
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::Glider, open_peer(peer), s, rec.events());
    // clock-set, start and eight status lines: down, the turn at the bottom... at the top, up and
    // the turn at the top... at the bottom, as with 10 cm/s every 10 s.
    ASSERT_TRUE(peer.wait_for_commands(10, 30s)) << peer.received();
    run.stop();

    const std::string bytes = peer.received();
    // The stream starts with exactly "\r\r" before the "\r\rclock-set=" sentence. The clock fields
    // come from the wall clock, so only their count, six, is checked.
    const auto clock = bytes.find("\r\rclock-set=");
    ASSERT_NE(clock, std::string::npos);
    EXPECT_EQ(bytes.substr(0, clock), "\r\r");
    // The search starts past the sentence's two leading CRs, so it finds the CR that ends the
    // clock-set line.
    const auto clock_end = bytes.find('\r', clock + 2);
    int fields[6];
    ASSERT_EQ(std::sscanf(bytes.c_str() + clock, "\r\rclock-set=%d,%d,%d,%d,%d,%d\r", &fields[0], &fields[1],
                          &fields[2], &fields[3], &fields[4], &fields[5]),
              6);
    const std::string rest = bytes.substr(clock_end + 1);
    const std::string expected =
        "\r\rstart=0007\r"
        "status=a,10.00,1,-2,3\r"
        "status=a,11.00,1,-2,3\r"
        "status=a,12.00,1,-2,3\r"
        "status=b,12.00,1,-2,3\r"
        "status=b,11.00,1,-2,3\r"
        "status=b,10.00,1,-2,3\r"
        "status=a,10.00,1,-2,3\r"
        "status=a,11.00,1,-2,3\r";
    EXPECT_EQ(rest.substr(0, expected.size()), expected);
    // Each step is also reported as a status; the first reports 10.00 diving, and the turn at
    // 12.00 reports climb.
    EXPECT_TRUE(rec.wait_for_status("Depth: 12.00, Direction: climb"));
    EXPECT_EQ(rec.statuses().front(), "Depth: 10.00, Direction: dive");
}

TEST(SimulatorRun, SamplingReplyWithThePromptBecomesARow) {
    SerialPeer peer;
    // The platform's defaults enable sampling, which the assertion checks before the run relies on
    // it.
    SimulatorSettings s = glider(PlatformType::Bridges);  // sampling ticked
    ASSERT_TRUE(s.sampling_enabled);
    s.update_interval_s = 1;
    s.sample_interval_s = 1;
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::Glider, open_peer(peer), s, rec.events());
    ASSERT_TRUE(rec.wait([&] { return !rec.samples().empty(); }));
    run.stop();
    const SimulatorRow expected = {"-", "14/11/2023 22:13:20", "1.234", "0.025", "good", "-", "-",
                                "-", "-1.500", "-", "-", "-", "-"};
    EXPECT_EQ(rec.rows_of(SimulatorList::Samples).front(), expected);
    const auto commands = peer.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "sample"), commands.end());
    // A reply with the prompt parses, so no status reports an invalid reply.
    for (const std::string& status : rec.statuses()) EXPECT_EQ(status.find("Invalid"), std::string::npos) << status;
}

TEST(SimulatorRun, SamplingReplyThatDoesNotParseIsReported) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    // A silent peer never answers the sample request, so the run reports a read error and adds no
    // row.
    b.silent = true;
    SerialPeer peer(b);
    SimulatorSettings s = glider(PlatformType::Bridges);
    s.update_interval_s = 1;
    s.sample_interval_s = 1;
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::Glider, open_peer(peer), s, rec.events());
    EXPECT_TRUE(rec.wait_for_status("RS232 read error (1)"));
    run.stop();
    EXPECT_TRUE(rec.rows_of(SimulatorList::Samples).empty());
}

TEST(SimulatorRun, DownloadListsGoodLinesSkipsOthersAndEnds) {
    SerialPeer::Behaviour b;
    b.download_lines = {
        "3,1700000000,10.500,1.234,0.012,1,2,100,200,300,12.1",
        "3,1700000060,11.000,1.250,0.010,2,3,100,200,300,12.0",
        "3,1700000120,11.500,1.275,0.011,1,3,100,200,300",  // ten fields
    };
    SerialPeer peer(b);
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::Download, open_peer(peer), glider(PlatformType::Seaglider), rec.events());
    // A download ends by itself and reports finished once the peer's lines run out.
    ASSERT_TRUE(rec.wait([&] { return rec.finished(); }));
    run.stop();
    // A download sends four CRs and then one "download=1" command, with nothing else.
    EXPECT_EQ(peer.received(), "\r\r\r\rdownload=1\r");
    const auto rows = rec.rows_of(SimulatorList::Download);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "3");
    EXPECT_EQ(rows[0][4], "good");
    EXPECT_EQ(rows[1][1], "14/11/2023 22:14:20");
    EXPECT_EQ(rows[1][4], "bad");
    EXPECT_EQ(rows[1][6], "climbing");
    EXPECT_TRUE(rec.statuses().empty()) << "the ten-field line is skipped silently";
}

SimulatorSettings eti() {
    SimulatorSettings s = setup_for_platform(PlatformType::Eti, {}).settings;
    // 35.12 times 100 is 3511.9999... in binary floating point, and the command expects 3512, so
    // the value is rounded, not truncated. -1.5 °C is sent as -1500 and -3 m as -30.
    s.salinity_psu = 35.12;  // 3511.9999... when multiplied by 100
    s.temperature_c = -1.5;
    s.min_depth_m = -3;
    s.p1 = 4;
    s.p2 = 5;
    s.p3 = 6;
    s.sample_interval_s = 1;
    return s;
}

TEST(SimulatorRun, CommandSentencesThroughStatusDataAndResult) {
    SerialPeer peer;  // one idle poll, one measuring round
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::CommandSentence, open_peer(peer), eti(), rec.events());
    ASSERT_TRUE(rec.wait([&] { return !rec.samples().empty(); }));
    run.stop();

    const auto statuses = rec.statuses();
    const std::vector<std::string> expected_statuses = {
        "state=0, supply=12.1, temperature=21.50", "state=1, supply=12.1, temperature=21.50", "state=2", "state=3",
        "time=1700000000,value=4.321,temp=18.250",
    };
    ASSERT_GE(statuses.size(), expected_statuses.size());
    // Polling continues until stop, so only the first five statuses are fixed: the two states with
    // supply and temperature, then 2, 3 and the result line.
    EXPECT_EQ(std::vector(statuses.begin(), statuses.begin() + 5), expected_statuses);

    // The result fills only the first column, the time, the value and the temperature column; the
    // rest are empty.
    const SimulatorRow expected_row = {"0", "14/11/2023 22:13:20", "4.321", "", "", "", "", "", "18.250", "", "", "", ""};
    EXPECT_EQ(rec.rows_of(SimulatorList::Samples).front(), expected_row);

    // The peer checked every sentence's checksum and took them all.
    EXPECT_EQ(peer.bad_sentences(), 0);
    const auto commands = peer.commands();
    ASSERT_GE(commands.size(), 6u);
    EXPECT_EQ(commands[0], "$CMD,0");
    EXPECT_EQ(commands[1], "$CMD,0");
    // Only the start of this command is checked, because the rest varies from run to run.
    EXPECT_TRUE(commands[2].starts_with("$CMD,2,1")) << commands[2];
    EXPECT_EQ(commands[3], "$CMD,1,3512,-1500,-30,4,5,6");
    EXPECT_EQ(commands[4], "$CMD,1,3512,-1500,-30,4,5,6");
    EXPECT_EQ(commands[5], "$CMD,3");
    // Each sentence goes out as its body, '*', the body's CRC in hex and CRLF.
    EXPECT_TRUE(peer.received().starts_with("$CMD,0*" + crc_hex("$CMD,0") + "\r\n"));
}

TEST(SimulatorRun, ReplyWithAWrongCrcIsReportedAndPollingGoesOn) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    b.wrong_crc_replies = 1;
    b.idle_polls = 5;
    SerialPeer peer(b);
    Recorder rec;
    SimulatorRun run(SimulatorRunKind::CommandSentence, open_peer(peer), eti(), rec.events());
    ASSERT_TRUE(rec.wait_for_status("state=0, supply=12.1, temperature=21.50"));
    run.stop();
    // The peer's reply body is "$CMD,0,0,121,215", which later shows as supply 12.1 and
    // temperature 21.50. The first reply carries its CRC plus one, and the status names both
    // values.
    const uint16_t good = crc16_arc("$CMD,0,0,121,215");
    char expected[64];
    std::snprintf(expected, sizeof expected, "Invalid CRC (%04X != %04X", good, static_cast<uint16_t>(good + 1));
    EXPECT_EQ(rec.statuses().front(), expected);
    // The bad reply does not end the run: polling sends at least a second command and the next
    // reply is accepted.
    EXPECT_GE(peer.commands().size(), 2u);
}

// A peer that keeps a reply coming a byte at a time never lets the read time out: only the
// cancel can end it.
class SimulatorStop : public testing::TestWithParam<SimulatorRunKind> {};

TEST_P(SimulatorStop, StopEndsARunWaitingForAReplyAtOnce) {
    SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    // The peer sends its reply a byte every 100 ms, so the read always has fresh input.
    b.trickle_ms = 100;
    SerialPeer peer(b);
    SimulatorSettings s = GetParam() == SimulatorRunKind::Glider ? glider(PlatformType::Bridges) : eti();
    s.update_interval_s = 1;
    s.sample_interval_s = 1;
    Recorder rec;
    SimulatorRun run(GetParam(), open_peer(peer), s, rec.events());
    // The request is out and its reply is being read.
    const std::string request = GetParam() == SimulatorRunKind::Glider     ? "sample"
                                : GetParam() == SimulatorRunKind::Download ? "download=1"
                                                                           : "$CMD,0";
    // Earlier commands, such as the glider preamble, are passed over one at a time until the
    // latest command is the request whose reply is being read.
    for (std::size_t n = 1;; ++n) {
        ASSERT_TRUE(peer.wait_for_commands(n, 10s));
        if (peer.commands().back() == request) break;
    }
    // The pause lets the reply's first bytes arrive, so stop interrupts a read already under way.
    std::this_thread::sleep_for(200ms);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(run.running());
    run.stop();
    // Left alone, the read would go on for ten seconds (99 bytes at 100 ms each).
    while (run.running() && std::chrono::steady_clock::now() - before < 2s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(run.running());
    // A cancelled read is not reported as a serial error.
    for (const std::string& status : rec.statuses()) EXPECT_EQ(status.find("RS232"), std::string::npos) << status;
    EXPECT_FALSE(rec.was_finished()) << "a stopped download has not ended by itself";
}

// The same stop test runs once for each of the three run kinds.
INSTANTIATE_TEST_SUITE_P(Runs, SimulatorStop,
                         testing::Values(SimulatorRunKind::CommandSentence, SimulatorRunKind::Glider,
                                         SimulatorRunKind::Download));

}  // namespace
