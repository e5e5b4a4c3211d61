// Faults swept over every exchange of the operations that take many: the state table read and
// write (255 states), the configuration report, the firmware and bootloader upgrades, the
// configuration load, the live poller and the diagnostics and processed output streams. Each
// operation is first run clean to count its exchanges; then, for every exchange index and every
// fault (a dropped reply, a stale reply, a reply delayed past the wait, the sensor removed while
// the request waits), it runs once with that fault and is checked: it ends (under a watchdog), its
// result is the failure it met, what it says it did is what the sensor holds, and a clean run of
// the same operation afterwards works and gives the right data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "config/configuration.h"
#include "emulator/chemistry_signals.h"
#include "emulator/firmware_image.h"
#include "emulator/virtual_provider.h"
#include "eventually.h"
#include "firmware/upgrade.h"
#include "link/catalogue.h"
#include "link/command.h"
#include "link/hid_link.h"
#include "link/identity.h"
#include "monitor/diagnostics.h"
#include "monitor/live_poller.h"
#include "monitor/processed_record.h"
#include "monitor/stream_reader.h"
#include "owner_queue.h"
#include "report/config_report.h"
#include "settings/chemistry.h"
#include "state_builder.h"
#include "statemachine/transfer.h"

namespace rivulet {
// Found by argument-dependent lookup, where the fault kind is declared.
static void PrintTo(LinkConditions::Kind kind, std::ostream* os);
}  // namespace rivulet

namespace rivulet::testing {
namespace {

using namespace std::chrono_literals;
using Fault = LinkConditions::Kind;

enum class Operation {
    StateRead,
    StateWrite,
    Report,
    Upgrade,
    BootloaderUpgrade,
    ConfigLoad,
    LivePoller,
    DiagnosticsStream,
    ProcessedStream,
};

const char* name_of(Operation op) {
    switch (op) {
        case Operation::StateRead:
            return "StateRead";
        case Operation::StateWrite:
            return "StateWrite";
        case Operation::Report:
            return "Report";
        case Operation::Upgrade:
            return "Upgrade";
        case Operation::BootloaderUpgrade:
            return "BootloaderUpgrade";
        case Operation::ConfigLoad:
            return "ConfigLoad";
        case Operation::LivePoller:
            return "LivePoller";
        case Operation::DiagnosticsStream:
            return "DiagnosticsStream";
        case Operation::ProcessedStream:
            return "ProcessedStream";
    }
    return "?";
}

const char* name_of(Fault f) {
    switch (f) {
        case Fault::Drop:
            return "Drop";
        case Fault::Stale:
            return "Stale";
        case Fault::Delay:
            return "Delay";
        case Fault::Remove:
            return "Remove";
    }
    return "?";
}

// Names in the test list instead of the enums' bytes.
void PrintTo(Operation op, std::ostream* os) { *os << name_of(op); }

// The link's wait. A sweep waits it out once per faulted case (a few thousand), so it is short; it
// is still long enough that a clean exchange delayed by a busy machine (other builds, two test
// programs at once) does not run out of it. The sanitizers make every exchange several times
// slower, and the wait grows with them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kWaitMs = 600;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kWaitMs = 600;
#else
constexpr int kWaitMs = 200;
#endif
#else
constexpr int kWaitMs = 200;
#endif
// Well past the wait: a requester woken late by a busy machine must still find no reply.
constexpr auto kPastTheWait = std::chrono::milliseconds(5 * kWaitMs);
constexpr int64_t kStart = 1'700'000'000;
constexpr CalendarTime kPcTime{2023, 11, 14, 22, 13, 20};
const std::string kName = "s";

// 255 states whose delays tell the tables apart.
std::vector<StateRecord> numbered_table(uint32_t base, std::size_t n = kMaxStates) {
    std::vector<StateRecord> t;
    for (std::size_t i = 0; i < n; ++i)
        t.push_back(
            StateBuilder().next(static_cast<uint8_t>((i + 1) % n)).delay(base + static_cast<uint32_t>(i)));
    return t;
}

struct RecordingSink : PollerSink {
    std::mutex m;
    std::vector<std::pair<bool, StatusSnapshot>> statuses;
    std::vector<std::pair<uint8_t, std::optional<std::string>>> running;
    int idle = 0;
    void link_status(bool ok, const StatusSnapshot& s) override {
        std::lock_guard lock(m);
        statuses.emplace_back(ok, s);
    }
    void sensor_running(uint8_t mode, const std::optional<std::string>& file) override {
        std::lock_guard lock(m);
        running.emplace_back(mode, file);
    }
    void sensor_idle(uint8_t) override {
        std::lock_guard lock(m);
        ++idle;
    }
    void clear() {
        std::lock_guard lock(m);
        statuses.clear();
        running.clear();
        idle = 0;
    }
};

// One virtual sensor behind its own link, on a clock of its own: a sweep runs its indices on
// several lanes at once, each lane a world of its own, so that the waits of the faulted exchanges
// overlap.
class Lane {
  public:
    Lane(Operation op, Fault fault, int lane, int lanes)
        : op_(op), fault_(fault), lane_(lane), lanes_(lanes) {}

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
    VirtualProvider provider{clock};
    std::shared_ptr<HidLink> link = std::make_shared<HidLink>(provider);
    std::shared_ptr<VirtualSensor> sensor;

    Operation op() const { return op_; }
    Fault fault() const { return fault_; }

    void connect(const SensorProfile& profile, std::shared_ptr<const SignalModel> signals = nullptr) {
        sensor = provider.add_sensor(kName, profile, std::move(signals));
        ASSERT_TRUE(link->open(VirtualProvider::path_for(kName), kWaitMs));
    }

    // After a removal: the sensor is plugged back and the link opened again. Also after a restart
    // between bootloader and application, which takes the device off the bus and back.
    void reconnect_if_gone() {
        if (provider.is_open(kName) && provider.is_present(kName)) return;
        provider.plug(kName);
        link->close();
        ASSERT_TRUE(link->open(VirtualProvider::path_for(kName), kWaitMs));
    }

    bool removal_posted() {
        for (const DeviceEvent& e : provider.monitor()->take_events())
            if (e.event_code == kDeviceRemoveComplete && e.path == VirtualProvider::path_for(kName))
                return true;
        return false;
    }

    // Runs `body` clean and returns the number of exchanges it made.
    template <class F>
    uint64_t count_exchanges(F&& body) {
        const uint64_t before = provider.requests(kName);
        const auto t0 = std::chrono::steady_clock::now();
        body();
        clean_time_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        return provider.requests(kName) - before;
    }

    // Runs `body` on a thread of its own under a watchdog: a few waits of the link, besides the time
    // the operation takes clean. A run that does not end fails naming the case; the link is then
    // closed so that the run comes back, and if even that does not end it, the program stops.
    template <class F>
    auto guarded(const std::string& what, F&& body) -> decltype(body()) {
        using R = decltype(body());
        std::packaged_task<R()> task(std::forward<F>(body));
        auto result = task.get_future();
        std::thread runner(std::move(task));
        const auto limit = 6 * std::chrono::milliseconds(kWaitMs) + 10 * clean_time_ + 500ms;
        if (result.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << what << " did not end within " << limit.count() << " ms";
            link->close();
            if (result.wait_for(30s) != std::future_status::ready) {
                std::cerr << what << " hangs even with the link closed\n";
                std::abort();
            }
        }
        runner.join();
        return result.get();
    }

    std::string case_name(uint64_t index) const {
        return std::string(name_of(op_)) + " / " + name_of(fault_) + " / exchange " + std::to_string(index);
    }

    // For each exchange index of this lane: `faulted` runs the operation with the fault armed and
    // checks it; then, after reconnecting if the sensor was removed, `next` runs it clean and checks
    // it. Stops at the first index that fails, so that one fault does not bury the output.
    template <class Faulted, class Next>
    void sweep(uint64_t exchanges, Faulted&& faulted, Next&& next) {
        ASSERT_GT(exchanges, 0u);
        for (uint64_t i = static_cast<uint64_t>(lane_); i < exchanges; i += static_cast<uint64_t>(lanes_)) {
            SCOPED_TRACE(case_name(i));
            provider.monitor()->take_events();
            provider.fault_at(kName, i, fault_, kPastTheWait);
            faulted(i);
            provider.clear_armed_fault(kName);
            if (fault_ == Fault::Remove) {
                EXPECT_TRUE(removal_posted()) << "the removal is announced";
            }
            reconnect_if_gone();
            next(i);
            if (::testing::Test::HasFailure()) return;
        }
    }

  private:
    Operation op_;
    Fault fault_;
    int lane_;
    int lanes_;
    // How long the clean run took: the watchdog allows for it besides the waits.
    std::chrono::milliseconds clean_time_{0};
};

void sweep_state_read(Lane& L);
void sweep_state_write(Lane& L);
void sweep_report(Lane& L);
void sweep_upgrade(Lane& L, UpgradeKind kind);
void sweep_config_load(Lane& L);
void sweep_live_poller(Lane& L);
void sweep_diagnostics_stream(Lane& L);
void sweep_processed_stream(Lane& L);

class FaultSweep : public ::testing::TestWithParam<std::tuple<Operation, Fault>> {};

// ---- The 255-state table, read

void sweep_state_read(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    const auto table = numbered_table(100);
    ASSERT_TRUE(write_sensor_table(*L.link, table).ok);
    const uint64_t n = L.count_exchanges([&] { ASSERT_TRUE(read_sensor_table(*L.link).ok); });
    EXPECT_EQ(n, 1u + kMaxStates);
    L.sweep(
        n,
        [&](uint64_t i) {
            const SensorTableRead r = L.guarded(L.case_name(i), [&] { return read_sensor_table(*L.link); });
            EXPECT_FALSE(r.ok) << "a lost exchange fails the read";
            EXPECT_TRUE(r.states.empty()) << "nothing partial is kept";
        },
        [&](uint64_t i) {
            const SensorTableRead r =
                L.guarded(L.case_name(i) + ", the next read", [&] { return read_sensor_table(*L.link); });
            EXPECT_TRUE(r.ok);
            EXPECT_TRUE(r.states == table) << "the next read gives the sensor's table";
        });
}

// ---- The 255-state table, written

void sweep_state_write(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    std::vector<StateRecord> on_sensor = numbered_table(100);
    std::vector<StateRecord> other = numbered_table(5000);
    ASSERT_TRUE(write_sensor_table(*L.link, on_sensor).ok);
    const uint64_t n = L.count_exchanges([&] { ASSERT_TRUE(write_sensor_table(*L.link, other).ok); });
    EXPECT_EQ(n, uint64_t{kMaxStates});
    std::swap(on_sensor, other);
    L.sweep(
        n,
        [&](uint64_t i) {
            const SensorTableWrite w =
                L.guarded(L.case_name(i), [&] { return write_sensor_table(*L.link, other); });
            EXPECT_FALSE(w.ok) << "a write whose exchange was lost never reports success";
            EXPECT_EQ(w.written, static_cast<int>(i)) << "every state before the lost one was acknowledged";
            const std::vector<StateRecord> now = L.sensor->state_table();
            ASSERT_EQ(now.size(), on_sensor.size());
            for (std::size_t k = 0; k < now.size(); ++k) {
                if (static_cast<int>(k) < w.written) {
                    ASSERT_EQ(now[k], other[k]) << "state " << k << " is reported written";
                } else if (static_cast<int>(k) == w.written && now[k] == other[k]) {
                    EXPECT_TRUE(w.unconfirmed)
                        << "state " << k << " reached the sensor: the result must say it may have";
                } else {
                    ASSERT_EQ(now[k], on_sensor[k]) << "state " << k << " was not sent";
                }
            }
            if (now != on_sensor) {
                EXPECT_TRUE(w.incomplete()) << "the sensor's table changed: the result says so";
            }
            if (!w.incomplete()) {
                EXPECT_TRUE(now == on_sensor);
            }
        },
        [&](uint64_t i) {
            const SensorTableWrite w = L.guarded(L.case_name(i) + ", the next write",
                                                 [&] { return write_sensor_table(*L.link, other); });
            EXPECT_TRUE(w.ok);
            EXPECT_EQ(w.written, kMaxStates);
            EXPECT_TRUE(L.sensor->state_table() == other);
            std::swap(on_sensor, other);
        });
}

// ---- The configuration report

std::vector<std::string> report_items(const ConfigReport& r) {
    std::vector<std::string> lines;
    for (const auto& s : r.sections)
        for (const auto& item : s.items) lines.push_back(item.line());
    return lines;
}

void sweep_report(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    ReportOptions options;
    options.pc_utc_now = [] { return kPcTime; };
    std::optional<ConfigReport> clean;
    const uint64_t n = L.count_exchanges([&] { clean = build_config_report(*L.link, options); });
    ASSERT_TRUE(clean);
    const std::vector<std::string> clean_lines = report_items(*clean);
    const std::set<std::string> known(clean_lines.begin(), clean_lines.end());
    L.sweep(
        n,
        [&](uint64_t i) {
            const auto r = L.guarded(L.case_name(i), [&] { return build_config_report(*L.link, options); });
            ASSERT_TRUE(r);
            EXPECT_EQ(r->sections.size(), static_cast<std::size_t>(kReportSections));
            bool failure_shown = false;
            for (const auto& s : r->sections)
                for (const auto& item : s.items) {
                    if (known.count(item.line())) continue;
                    // Anything the clean report does not hold is the failure the fault caused.
                    EXPECT_TRUE(item.is_failure()) << "a line no clean report has: " << item.line();
                    if (item.status) {
                        EXPECT_EQ(*item.status, status::kTransportFailed) << item.line();
                    }
                    failure_shown = true;
                }
            EXPECT_TRUE(failure_shown) << "the lost exchange shows in the report";
        },
        [&](uint64_t i) {
            const auto r = L.guarded(L.case_name(i) + ", the next report",
                                     [&] { return build_config_report(*L.link, options); });
            ASSERT_TRUE(r);
            EXPECT_EQ(report_items(*r), clean_lines);
        });
}

// ---- The upgrades (small images: three blocks and the closing block). The application firmware
// is written while the bootloader runs, the bootloader while the application runs; after the
// closing block the sensor restarts into the program just written.

struct UpgradeWay {
    UpgradeKind kind;
    uint8_t from;  // the program that runs while the image is written
    uint8_t to;    // the program that runs once the image is installed
    uint32_t base;
    std::vector<uint8_t> image;
};

void sweep_upgrade(Lane& L, UpgradeKind kind) {
    const UpgradeWay firmware{UpgradeKind::Firmware, kRunningBootloader, kRunningFirmware, kFirmwareImageBase,
                              emu::make_firmware_image("RIVULET_2_9_1", 150)};
    const UpgradeWay bootloader{UpgradeKind::Bootloader, kRunningFirmware, kRunningBootloader,
                                kBootloaderImageBase, std::vector<uint8_t>(150, 0x5A)};
    const UpgradeWay& way = kind == UpgradeKind::Firmware ? firmware : bootloader;
    const UpgradeWay& back = kind == UpgradeKind::Firmware ? bootloader : firmware;
    L.connect(kind == UpgradeKind::Firmware ? SensorProfile::in_bootloader(kChemNitrate)
                                            : SensorProfile::current(kChemNitrate));
    const uint64_t blocks = (way.image.size() + FirmwareBlock::kDataSize - 1) / FirmwareBlock::kDataSize;
    const auto write = [&](const UpgradeWay& w) { return write_firmware_image(*L.link, w.image, w.base); };
    // Back to the program the sweep starts from, for the next case.
    const auto back_home = [&] {
        L.reconnect_if_gone();
        if (L.sensor->running_program() == way.from) return;
        ASSERT_EQ(write(back).result, kUpgradeOk);
        L.reconnect_if_gone();
        ASSERT_EQ(L.sensor->running_program(), way.from);
    };
    const uint64_t n = L.count_exchanges([&] { ASSERT_EQ(write(way).result, kUpgradeOk); });
    EXPECT_EQ(n, blocks + 1);
    back_home();
    L.sweep(
        n,
        [&](uint64_t i) {
            const UpgradeOutcome out = L.guarded(L.case_name(i), [&] { return write(way); });
            EXPECT_NE(out.result, kUpgradeOk);
            const std::string said = upgrade_sensor_state_text(out, way.kind);
            if (i < blocks) {
                EXPECT_EQ(out.result, status::kTransportFailed) << "a block lost on the link";
                EXPECT_EQ(out.bytes, std::min<uint64_t>(i * FirmwareBlock::kDataSize, way.image.size()))
                    << "the bytes acknowledged before the lost block";
                EXPECT_FALSE(out.closing_unanswered);
                EXPECT_EQ(L.sensor->running_program(), way.from) << "the image was never closed";
                const char* expected = way.kind == UpgradeKind::Firmware
                                           ? "left in its bootloader"
                                           : "bootloader image was not completed";
                EXPECT_NE(said.find(expected), std::string::npos) << said;
            } else {
                EXPECT_EQ(out.result, kUpgradeFailed) << "the closing block lost";
                EXPECT_EQ(out.bytes, way.image.size());
                EXPECT_TRUE(out.closing_unanswered);
                // The sensor did take it: the result must not claim it is where it was.
                EXPECT_EQ(L.sensor->running_program(), way.to);
                EXPECT_NE(said.find("may have installed the image"), std::string::npos) << said;
                // It restarts, and its device goes once the lost reply has been given up.
                EXPECT_TRUE(eventually([&] { return !L.provider.is_open(kName); }))
                    << "the restart removes the device";
            }
        },
        [&](uint64_t i) {
            // The next upgrade, from where the sweep starts (a sensor that installed the image
            // is first taken back).
            back_home();
            if (::testing::Test::HasFatalFailure()) return;
            const UpgradeOutcome out =
                L.guarded(L.case_name(i) + ", the next upgrade", [&] { return write(way); });
            EXPECT_EQ(out.result, kUpgradeOk);
            EXPECT_EQ(out.bytes, way.image.size());
            EXPECT_EQ(L.sensor->running_program(), way.to);
            EXPECT_EQ(L.sensor->last_firmware_image(), way.image);
            if (way.kind == UpgradeKind::Firmware) {
                EXPECT_EQ(L.sensor->firmware_version(), "RIVULET_2_9_1");
            }
            back_home();
        });
}

// ---- The configuration load

// `c` with every varied block set from `k`: a 5-state table, and the chemistry, its parameters,
// pump, platform, a thermistor and the RS232 block.
SensorConfiguration varied(SensorConfiguration c, uint32_t k) {
    c.state_machine = numbered_table(10 * k, 5);
    c.chemistry->sample_interval_ms = 1000 + k;
    std::get<NutrientParams>(*c.chemistry_params).standard1_nanomolar = 4000 + k;
    c.pump->step_period_us = 2000 + k;
    c.platform->salinity = 30.0f + static_cast<float>(k);
    c.thermistors[1]->input_channel = static_cast<uint8_t>(k % 8);
    c.rs232->baud = k % 2 ? 19200 : 38400;
    c.unread.clear();
    return c;
}

void sweep_config_load(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    const SensorConfiguration base = read_sensor_configuration(*L.link);
    ASSERT_TRUE(base.unread.empty());
    ASSERT_TRUE(base.chemistry_params && std::holds_alternative<NutrientParams>(*base.chemistry_params));
    SensorConfiguration on_sensor = varied(base, 1);
    SensorConfiguration other = varied(base, 2);
    ASSERT_TRUE(write_sensor_configuration(*L.link, on_sensor).ok());
    const uint64_t n =
        L.count_exchanges([&] { ASSERT_TRUE(write_sensor_configuration(*L.link, other).ok()); });
    std::swap(on_sensor, other);
    L.sweep(
        n,
        [&](uint64_t i) {
            const ConfigurationWrite w =
                L.guarded(L.case_name(i), [&] { return write_sensor_configuration(*L.link, other); });
            if (L.fault() == Fault::Remove) L.reconnect_if_gone();
            const SensorConfiguration now = read_sensor_configuration(*L.link);
            ASSERT_TRUE(now.unread.empty());
            const std::string report = w.report();
            if (w.ok()) {
                // Only the schedule's read of its format byte (the exchange before the last) may be
                // lost without failing the load: the file's block is written with the file's byte.
                EXPECT_EQ(i, n - 2) << "a lost exchange that did not fail the load";
                for (ConfigBlock b : kConfigBlocks)
                    if (other.has(b)) {
                        EXPECT_TRUE(config_block_equal(now, other, b)) << config_block_key(b);
                    }
                return;
            }
            for (const BlockWrite& bw : w.blocks) {
                const auto key = config_block_key(bw.block);
                switch (bw.outcome) {
                    case BlockWriteOutcome::Written:
                        EXPECT_TRUE(config_block_equal(now, other, bw.block))
                            << key << " is reported written";
                        break;
                    case BlockWriteOutcome::NotReached:
                        EXPECT_TRUE(config_block_equal(now, on_sensor, bw.block))
                            << key << " is reported not reached";
                        break;
                    case BlockWriteOutcome::Failed:
                        EXPECT_EQ(bw.status, status::kTransportFailed);
                        if (bw.block == ConfigBlock::StateMachine) {
                            ASSERT_TRUE(w.state_table);
                            if (!config_block_equal(now, on_sensor, bw.block)) {
                                EXPECT_TRUE(w.state_table->incomplete());
                                EXPECT_NE(report.find("incomplete state machine"), std::string::npos)
                                    << report;
                            }
                        } else if (!config_block_equal(now, on_sensor, bw.block)) {
                            EXPECT_TRUE(bw.unconfirmed)
                                << key << " reached the sensor: the result must say it may have";
                            EXPECT_NE(report.find("May have been written: " +
                                                  std::string(config_block_title(bw.block))),
                                      std::string::npos)
                                << report;
                        }
                        break;
                    default:
                        break;
                }
            }
        },
        [&](uint64_t i) {
            const ConfigurationWrite w = L.guarded(L.case_name(i) + ", the next load", [&] {
                return write_sensor_configuration(*L.link, other);
            });
            EXPECT_TRUE(w.ok()) << w.report();
            const SensorConfiguration now = read_sensor_configuration(*L.link);
            for (ConfigBlock b : kConfigBlocks)
                if (other.has(b)) {
                    EXPECT_TRUE(config_block_equal(now, other, b)) << config_block_key(b);
                }
            std::swap(on_sensor, other);
        });
}

// ---- The live poller: one cycle is GET_STATUS, GET_LIVE_RECORD, GET_STATE_MACHINE_FILE (the
// sensor runs) and GET_PLATFORM_DATA.

void sweep_live_poller(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    ASSERT_TRUE(write_sensor_table(*L.link, numbered_table(30, 3)).ok);
    const uint8_t start = 0;
    ASSERT_EQ(command_exchange(*L.link, START_STATE_MACHINE, {&start, 1}), status::kOk);
    auto sink = std::make_shared<RecordingSink>();
    LivePoller poller(L.link, sink);
    const uint64_t n = L.count_exchanges([&] { poller.cycle(); });
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(sink->statuses.size(), 1u);
    ASSERT_EQ(sink->running.size(), 1u);
    const PlatformSnapshot clean_platform = poller.platform();
    const uint8_t mode = sink->running[0].first;
    const auto file = sink->running[0].second;
    ASSERT_TRUE(file);
    L.sweep(
        n,
        [&](uint64_t i) {
            sink->clear();
            L.clock->advance(1);
            L.guarded(L.case_name(i), [&] { poller.cycle(); });
            std::lock_guard lock(sink->m);
            ASSERT_EQ(sink->statuses.size(), 1u) << "each cycle tells the link's state once";
            const bool live_lost = i == 1 || (L.fault() == Fault::Remove && i < 1);
            EXPECT_EQ(sink->statuses[0].first, !live_lost);
            if (live_lost) {
                EXPECT_TRUE(sink->running.empty());
            } else {
                ASSERT_EQ(sink->running.size(), 1u);
                EXPECT_EQ(sink->running[0].first, mode);
                // The file name is asked for after the live record: lost with it, or right.
                const bool file_lost = i == 2 || (L.fault() == Fault::Remove && i < 2);
                EXPECT_EQ(sink->running[0].second, file_lost ? std::nullopt : file);
            }
            // A lost status or platform exchange gives zeros, never a wrong reply.
            const bool status_lost = i == 0;
            if (status_lost) {
                EXPECT_EQ(sink->statuses[0].second, StatusSnapshot{});
            }
            const bool platform_lost = i == 3 || L.fault() == Fault::Remove;
            EXPECT_EQ(poller.platform(), platform_lost ? PlatformSnapshot{} : clean_platform);
        },
        [&](uint64_t i) {
            sink->clear();
            L.clock->advance(1);
            const uint64_t before = poller.ring()->inserted_total();
            L.guarded(L.case_name(i) + ", the next cycle", [&] { poller.cycle(); });
            StatusSnapshot now;
            ASSERT_EQ(get_status(*L.link, now), status::kOk);
            std::lock_guard lock(sink->m);
            ASSERT_EQ(sink->statuses.size(), 1u);
            EXPECT_TRUE(sink->statuses[0].first);
            EXPECT_EQ(sink->statuses[0].second, now);
            ASSERT_EQ(sink->running.size(), 1u);
            EXPECT_EQ(sink->running[0], std::make_pair(mode, file));
            EXPECT_EQ(poller.platform(), clean_platform);
            EXPECT_EQ(poller.ring()->inserted_total(), before + 1) << "the next cycle keeps the new record";
        });
}

// ---- The record streams: an open, then a read per record until there is none. A lost read loses
// its record (the sensor's cursor has moved on); the reader goes on with the next burst.

// Each record by a number that tells it from the others: a diagnostic entry's counter, a processed
// record's value.
using RecordKey = std::function<int64_t(const uint8_t*)>;

void sweep_stream(Lane& L, const StreamCommands& commands, const RecordKey& key) {
    OwnerQueue owner;
    std::vector<int64_t> got;
    const auto read_all = [&](std::chrono::milliseconds period) {
        got.clear();
        return std::make_unique<StreamReader<int64_t>>(
            L.link, commands, period, nullptr, key, owner.poster(),
            [&](std::vector<int64_t> items) { got.insert(got.end(), items.begin(), items.end()); });
    };
    // The records the sensor holds, read by hand: the reader must deliver these.
    std::vector<int64_t> all;
    ASSERT_EQ(command_exchange(*L.link, commands.open_code, commands.open_request), status::kOk);
    std::vector<uint8_t> record(commands.record_size);
    while (command_exchange(*L.link, commands.read_code, commands.read_request, record) == status::kOk)
        all.push_back(key(record.data()));
    ASSERT_GE(all.size(), 2u);
    ASSERT_TRUE(std::adjacent_find(all.begin(), all.end(), std::greater_equal<>()) == all.end())
        << "the keys rise, so that order and repeats show";
    const uint64_t n = L.count_exchanges([&] {
        const uint64_t before = L.provider.requests(kName);
        auto reader = read_all(1h);
        ASSERT_TRUE(owner.run_until(
            [&] { return got == all && L.provider.requests(kName) - before == all.size() + 2; }));
        reader->stop(5s);
        owner.run_pending();
    });
    ASSERT_EQ(n, all.size() + 2) << "the open, a read per record and the read that finds none";
    L.sweep(
        n,
        [&](uint64_t) {
            // A burst every two waits: the one that met the fault ends, later ones go on. Once a
            // few more exchanges than a clean stream takes have been made, every later burst has
            // found the stream's end.
            const uint64_t before = L.provider.requests(kName);
            auto reader = read_all(std::chrono::milliseconds(2 * kWaitMs));
            const auto went_on = [&] { return L.provider.requests(kName) - before >= n + 3; };
            if (L.fault() == Fault::Remove) {
                // Gone: nothing comes until the sensor is back; it is reconnected under the running reader.
                EXPECT_TRUE(eventually([&] {
                    return L.provider.requests(kName) - before > 0 && !L.provider.is_present(kName);
                }));
                L.reconnect_if_gone();
            }
            EXPECT_TRUE(owner.run_until(went_on, 10s)) << "later bursts go on past the lost exchange";
            EXPECT_TRUE(reader->stop(5s));
            owner.run_pending();
            EXPECT_EQ(reader->opened(), 1) << "a lost open is tried again";
            // In order, no record twice, none made up, and at most the one whose reply was lost missing.
            EXPECT_TRUE(std::includes(all.begin(), all.end(), got.begin(), got.end()));
            EXPECT_TRUE(std::adjacent_find(got.begin(), got.end()) == got.end());
            EXPECT_GE(got.size() + 1, all.size());
        },
        [&](uint64_t i) {
            auto reader = read_all(1h);
            EXPECT_TRUE(owner.run_until([&] { return got == all; }, 10s))
                << L.case_name(i) << ", the next stream";
            reader->stop(5s);
            owner.run_pending();
        });
}

void sweep_diagnostics_stream(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate));
    // A run started and stopped adds its entries to the restart's.
    ASSERT_TRUE(write_sensor_table(*L.link, numbered_table(30, 3)).ok);
    const uint8_t start = 0;
    ASSERT_EQ(command_exchange(*L.link, START_STATE_MACHINE, {&start, 1}), status::kOk);
    ASSERT_EQ(command_exchange(*L.link, STOP_STATE_MACHINE), status::kOk);
    sweep_stream(L, diagnostics_stream(),
                 [](const uint8_t* p) { return int64_t{DiagnosticEntry::from_bytes(p).counter}; });
}

// Results numbered by their cycle, without on-board processing of the raw records.
class NumberedResults : public SignalModel {
  public:
    MeasurementResult result(uint8_t, uint32_t cycle) const override { return {static_cast<double>(cycle)}; }
};

void sweep_processed_stream(Lane& L) {
    L.connect(SensorProfile::current(kChemNitrate), std::make_shared<NumberedResults>());
    // A result at each end of state 1, every 2 s: five of them, then the run stops.
    const std::vector<StateRecord> table{StateBuilder().delay(1).next(1), StateBuilder().delay(1).next(0)};
    ASSERT_TRUE(write_sensor_table(*L.link, table).ok);
    NutrientParams params = default_nitrate_signal_setup().params;
    params.sample_measurement_state = 1;
    ASSERT_EQ(set_chemistry_params(*L.link, kChemNitrate, params.to_bytes()), status::kOk);
    const uint8_t start = 0;
    ASSERT_EQ(command_exchange(*L.link, START_STATE_MACHINE, {&start, 1}), status::kOk);
    L.clock->advance(2 * 5);
    ASSERT_EQ(command_exchange(*L.link, STOP_STATE_MACHINE), status::kOk);
    sweep_stream(L, processed_output_stream(),
                 [](const uint8_t* p) { return static_cast<int64_t>(ProcessedRecord::from_bytes(p).value); });
}

TEST_P(FaultSweep, EveryExchange) {
    const auto [op, fault] = GetParam();
    // The indices are shared out over lanes that run at once, each with a sensor and link of its
    // own: most of a faulted case is a wait, and the waits then overlap.
    constexpr int kLanes = 16;
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane)
        lanes.emplace_back([op = op, fault = fault, lane] {
            Lane L(op, fault, lane, kLanes);
            switch (op) {
                case Operation::StateRead:
                    sweep_state_read(L);
                    break;
                case Operation::StateWrite:
                    sweep_state_write(L);
                    break;
                case Operation::Report:
                    sweep_report(L);
                    break;
                case Operation::Upgrade:
                    sweep_upgrade(L, UpgradeKind::Firmware);
                    break;
                case Operation::BootloaderUpgrade:
                    sweep_upgrade(L, UpgradeKind::Bootloader);
                    break;
                case Operation::ConfigLoad:
                    sweep_config_load(L);
                    break;
                case Operation::LivePoller:
                    sweep_live_poller(L);
                    break;
                case Operation::DiagnosticsStream:
                    sweep_diagnostics_stream(L);
                    break;
                case Operation::ProcessedStream:
                    sweep_processed_stream(L);
                    break;
            }
        });
    for (auto& t : lanes) t.join();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FaultSweep,
    ::testing::Combine(::testing::Values(Operation::StateRead, Operation::StateWrite, Operation::Report,
                                         Operation::Upgrade, Operation::BootloaderUpgrade,
                                         Operation::ConfigLoad, Operation::LivePoller,
                                         Operation::DiagnosticsStream, Operation::ProcessedStream),
                       ::testing::Values(Fault::Drop, Fault::Stale, Fault::Delay, Fault::Remove)),
    [](const ::testing::TestParamInfo<FaultSweep::ParamType>& param) {
        return std::string(name_of(std::get<0>(param.param))) + "_" + name_of(std::get<1>(param.param));
    });

}  // namespace
}  // namespace rivulet::testing

namespace rivulet {
static void PrintTo(LinkConditions::Kind kind, std::ostream* os) { *os << testing::name_of(kind); }
}  // namespace rivulet
