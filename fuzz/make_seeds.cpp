// Writes the seed corpora of the fuzz targets, from the project's own writers: the virtual
// sensor's raw files, replies and blocks, the state file writer, the configuration file writer.
// Usage: rivulet_make_seeds CORPUS_FOLDER (fuzz/corpus). Every file is kept under 4 KB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "emulator/default_tables.h"
#include "emulator/raw_file_writer.h"
#include "emulator/sensor_blocks.h"
#include "emulator/serial_peer.h"
#include "emulator/sim_clock.h"
#include "emulator/uhid_bridge.h"
#include "emulator/virtual_provider.h"
#include "emulator/virtual_sensor.h"
#include "firmware/compatibility.h"
#include "link/catalogue.h"
#include "link/hid_link.h"
#include "link/identity.h"
#include "params/chemistry_config.h"
#include "processing/dic.h"
#include "processing/raw_file.h"
#include "processing/ta.h"
#include "settings/chemistry.h"
#include "simulator/sentence.h"
#include "statemachine/files.h"
#include "util/format.h"
#include "util/le.h"

using namespace rivulet;
namespace fs = std::filesystem;

namespace {

// Every seed must fit in this many bytes: seed() exits on a larger one, and thin_raw_file stops
// adding lines before crossing it.
constexpr std::size_t kSeedLimit = 4000;
// One start time for the demo raw files, the manual clock and the clock block, so that the seeds
// agree with each other.
constexpr int64_t kStart = 1'700'000'000;

// Set once by main before any seed is written; every seed path is built under it.
fs::path g_root;

// Writes one corpus file at g_root/target/name, creating the target folder; an oversized seed or a
// failed write ends the program with status 1.
void seed(const std::string& target, const std::string& name, const std::string& bytes) {
    if (bytes.size() > kSeedLimit) {
        std::cerr << target << "/" << name << ": " << bytes.size() << " bytes, more than the seed limit\n";
        std::exit(1);
    }
    const fs::path dir = g_root / target;
    fs::create_directories(dir);
    // Binary mode, so the seed bytes, NULs and line ends included, reach the file untranslated.
    std::ofstream out(dir / name, std::ios::binary);
    out << bytes;
    if (!out) {
        std::cerr << (dir / name).string() << ": cannot write\n";
        std::exit(1);
    }
}

// Copies the bytes into a string as they are, NULs included, so a binary reply can be a seed.
std::string text_of(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
template <std::size_t N>
std::string text_of(const std::array<uint8_t, N>& b) {
    return std::string(b.begin(), b.end());
}
// A one-character string, used for the dispatch byte that many targets read first.
std::string byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

// A raw file cut to the seed size: every header line, then at most `per_run` record lines of each
// run of one state, so that the cut file still passes through every state of its cycles.
std::string thin_raw_file(const std::string& file, int per_run) {
    std::istringstream in(file);
    std::string line, out;
    // previous_state starts at -1 so that the first record always opens a new run.
    int previous_state = -1, in_run = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '%') {
            RawFileRecord r;
            if (scan_raw_record(line, r) >= 2) {
                // With per_run 3 and states 1,1,1,1,2: the first record opens a run (in_run 0),
                // the next two raise in_run to 1 and 2 and are kept, the fourth raises it to 3 and
                // is skipped, and the state-2 record opens a new run.
                if (r.state == previous_state && ++in_run >= per_run) continue;
                if (r.state != previous_state) in_run = 0;
                previous_state = r.state;
            }
        }
        // Lines starting with '%', empty lines and lines that scan to fewer than two fields are
        // always kept; the first line that would overflow the limit ends the file, newline
        // counted.
        if (out.size() + line.size() + 1 > kSeedLimit) break;
        out += line + "\n";
    }
    return out;
}

std::string demo_raw_file(uint8_t chemistry) {
    std::ostringstream out;
    std::string error;
    // Exits with the writer's error, since without the demo file no raw seed can be made.
    if (!write_demo_raw_file(chemistry, 1, kStart, out, error)) {
        std::cerr << "raw file: " << error << "\n";
        std::exit(1);
    }
    return out.str();
}

// The record lines of a raw file, without its header.
std::string records_of(const std::string& file) {
    // When the heading is missing the whole file is returned; when it has no newline after it,
    // start is npos and start + 1 wraps to 0, which also gives the whole file.
    const std::size_t heading = file.find(std::string(kColumnHeading));
    const std::size_t start = file.find('\n', heading);
    return heading == std::string::npos ? file : file.substr(start + 1);
}

template <typename H>
std::string header_file(std::span<const HeaderKey<H>> keys, const H& h) {
    // Start marker, the key lines in the current layout, end marker, then the column heading with
    // ",State" added.
    return std::string(kHeaderStart) + "\n" + header_key_lines(keys, h, HeaderLayout::current) +
           std::string(kHeaderEnd) + "\n" + std::string(kColumnHeading) + ",State\n";
}

void raw_files() {
    const std::string nitrate = demo_raw_file(kChemNitrate);
    const std::string ph = demo_raw_file(kChemPh);
    seed("raw_nutrient", "nitrate-cycle.csv", thin_raw_file(nitrate, 3));
    // Cut after the last newline at or before offset kSeedLimit, so the file ends on a whole line.
    seed("raw_nutrient", "nitrate-start.csv", nitrate.substr(0, nitrate.rfind('\n', kSeedLimit) + 1));
    // The older 23-byte parameter layout's header keys over the same records.
    const auto legacy = emu::legacy_nutrient_params(emu::default_chemistry_params(kChemNitrate));
    const auto legacy_keys = raw_file_header_keys(kChemNitrate, legacy, {});
    seed("raw_nutrient", "nitrate-legacy-header.csv",
         thin_raw_file(std::string(kHeaderStart) + "\n" + legacy_keys.value() + std::string(kHeaderEnd) + "\n" +
                           records_of(nitrate),
                       2));
    seed("raw_ph", "ph-cycle.csv", thin_raw_file(ph, 2));
    seed("raw_ph", "ph-start.csv", ph.substr(0, ph.rfind('\n', kSeedLimit) + 1));

    // TA and DIC: their header keys, written from the sensor's default parameters, over the
    // records of a run of the same table shape.
    TaHeader ta;
    ta.info.chemistry_type = kChemTa;
    // The parameter block is decoded from the virtual sensor's default bytes, as a sensor reply
    // would be.
    ta.run.params = TaParams::from_bytes(emu::default_chemistry_params(kChemTa).data());
    for (int k = 0; k < 2; ++k)
        ta.run.thermistors[k] = ThermistorCalibration::from_bytes(emu::default_thermistor(k).data());
    // The TA and DIC seeds reuse the nitrate records under their own headers.
    seed("raw_ta", "ta-cycle.csv", thin_raw_file(header_file(ta_header_keys(), ta) + records_of(nitrate), 3));
    DicHeader dic;
    dic.info.chemistry_type = kChemDic;
    dic.params = DicParams::from_bytes(emu::default_chemistry_params(kChemDic).data());
    dic.thermistors.cal[0] = ThermistorCalibration::from_bytes(emu::default_thermistor(0).data());
    seed("raw_dic", "dic-cycle.csv", thin_raw_file(header_file(dic_header_keys(), dic) + records_of(nitrate), 3));

    // Byte 0 picks the processing of the line-at-a-time comparison: 0 nutrient, 1 pH.
    seed("record_stream", "nitrate.csv", byte(0) + thin_raw_file(nitrate, 3));
    // Byte 1 picks pH processing.
    seed("record_stream", "ph.csv", byte(1) + thin_raw_file(ph, 2));

    // Single record lines as the sensor writes them, and the header values it writes.
    std::istringstream lines(records_of(nitrate));
    std::string line;
    // The first three record lines become seeds of their own; line is left holding the last one
    // read.
    for (int i = 0; i < 3 && std::getline(lines, line); ++i) seed("record_scanner", format("record-%d", i), line);
    std::string fifteen = line;
    // Each pass cuts at the last comma, so five passes drop the last five fields; a line with
    // fewer commas ends up unchanged once rfind finds none.
    for (int cut = 0; cut < 5; ++cut) fifteen = fifteen.substr(0, fifteen.rfind(','));
    seed("record_scanner", "record-15-fields", fifteen);
    seed("record_scanner", "volts", raw_file_volts_text(40000));
    seed("record_scanner", "real", raw_file_real_text(-12.345));
    // 4294967295 is the largest 32-bit unsigned value.
    seed("record_scanner", "unsigned", format("%u", 4294967295u));
}

void state_files() {
    // write_state_file takes a path, so each table is written to a scratch folder, read back, and
    // the folder removed at the end.
    const fs::path tmp = fs::temp_directory_path() / "rivulet-make-seeds";
    fs::create_directories(tmp);
    for (const auto& [name, chemistry] : {std::pair{"nitrate", kChemNitrate}, std::pair{"ph", kChemPh}}) {
        const auto table = emu::default_state_table(chemistry);
        for (const char* ext : {".asm", ".dat"}) {
            const fs::path path = tmp / (std::string(name) + ext);
            if (!write_state_file(path.string(), table)) {
                std::cerr << path.string() << ": cannot write\n";
                std::exit(1);
            }
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // ext is a pointer, so it is compared as a std::string and not by address.
            seed(ext == std::string(".asm") ? "state_file_asm" : "state_file_dat", std::string(name) + ext,
                 bytes.str());
        }
        // GET_STATE replies, after the start-state byte.
        std::string replies = byte(1);
        for (const StateRecord& r : table) replies += text_of(r.to_bytes());
        seed("state_records", std::string(name) + "-table", replies);
    }
    fs::remove_all(tmp);
}

// The payload of the virtual sensor's reply to one request; exits when it refuses.
std::vector<uint8_t> ask(VirtualSensor& sensor, uint16_t code, std::vector<uint8_t> payload = {}) {
    // A missing reply or a nonzero status ends the program; otherwise only the payload bytes are
    // copied out.
    const auto reply = sensor.handle(CommandFrame::request(code, payload));
    if (!reply || reply->status() != 0) {
        std::cerr << "the virtual sensor refused command " << code << "\n";
        std::exit(1);
    }
    return std::vector<uint8_t>(reply->payload(), reply->payload() + reply->payload_length());
}

// Pads with NULs or truncates, so the block is exactly n bytes whatever length the reply had.
std::string sized(const std::vector<uint8_t>& b, std::size_t n) {
    std::string s = text_of(b);
    s.resize(n, '\0');
    return s;
}

void sensor_replies() {
    // Both sensors share this clock, so advancing it moves time for both.
    auto clock = std::make_shared<ManualClock>();
    clock->set(kStart);
    VirtualSensor nitrate(SensorProfile::current(kChemNitrate), clock);
    VirtualSensor older(SensorProfile::older_firmware(kChemPh), clock);

    // Identity commands; byte 0 picks the reply.
    seed("identity_replies", "identity", byte(0) + text_of(ask(nitrate, GET_IDENTITY)));
    // Only the older-firmware pH sensor is asked for the legacy identity.
    seed("identity_replies", "identity-legacy", byte(1) + text_of(ask(older, GET_IDENTITY_LEGACY)));
    seed("identity_replies", "device-info", byte(2) + text_of(ask(nitrate, GET_DEVICE_INFO)));
    seed("identity_replies", "firmware-version", byte(3) + text_of(ask(nitrate, GET_FIRMWARE_VERSION)));
    seed("identity_replies", "status", byte(4) + text_of(ask(nitrate, GET_STATUS)));

    // Run the state machine a while, so that there are live records, results and log lines.
    ask(nitrate, START_STATE_MACHINE, {emu::default_chemistry_config(kChemNitrate).manual_deploy_start});
    // Options byte 3 sets bits 0 and 1, so live_records shows the platform data and the thermistor
    // temperatures; 3 >> 2 is 0, so channel c is visible when c % 3 is not 0.
    std::string live = byte(3) + sized(ask(nitrate, GET_PLATFORM_DATA), PlatformSnapshot::kSize);
    // Three thermistor calibrations follow the platform snapshot.
    for (int k = 0; k < 3; ++k) live += text_of(emu::default_thermistor(k));
    for (int i = 0; i < 5; ++i) {
        clock->advance(40);
        const auto rec = ask(nitrate, GET_LIVE_RECORD);
        // The reply's first byte is skipped and the next RawRecord::kSize bytes form the record.
        live += text_of(std::vector<uint8_t>(rec.begin() + 1, rec.begin() + 1 + RawRecord::kSize));
    }
    seed("live_records", "nitrate-run", live);
    seed("identity_replies", "state-machine-file",
         byte(5) + byte(kModeOperating) + text_of(ask(nitrate, GET_STATE_MACHINE_FILE)));

    // Three hours (3 × 3600 s) pass on the clock before the output records are read.
    clock->advance(3 * 3600);
    std::string processed = byte(kChemNitrate);
    ask(nitrate, OPEN_OUTPUT_STREAM, {2, 0xFF, 0xFF});
    // Up to four records are read; unlike ask, a refused read only ends the loop.
    for (int i = 0; i < 4; ++i) {
        const auto reply = nitrate.handle(CommandFrame::request(READ_OUTPUT_RECORD, std::vector<uint8_t>{2}));
        if (!reply || reply->status() != 0) break;
        // Only the first ProcessedRecord::kSize bytes of each payload are kept.
        processed += text_of(std::vector<uint8_t>(reply->payload(), reply->payload() + ProcessedRecord::kSize));
    }
    seed("processed_records", "nitrate-results", processed);

    ask(nitrate, OPEN_DIAGNOSTICS, {0, 0xFF, 0xFF});
    // Three successive READ_DIAGNOSTICS replies, each a seed of its own with dispatch byte 0.
    for (int i = 0; i < 3; ++i)
        seed("diagnostics_records", format("entry-%d", i), byte(0) + text_of(ask(nitrate, READ_DIAGNOSTICS, {0})));
    seed("diagnostics_records", "task", byte(1) + text_of(ask(nitrate, GET_TASK, {0})));
    seed("diagnostics_records", "restart", byte(2) + text_of(ask(nitrate, GET_RESTART_LOG_ENTRY, {1})));

    // Settings blocks; byte 0 picks the block as settings_blocks dispatches.
    seed("settings_blocks", "rs232", byte(0) + text_of(emu::default_rs232_config()));
    seed("settings_blocks", "rs485", byte(1) + text_of(emu::default_rs485_config()));
    seed("settings_blocks", "clock", byte(2) + text_of(emu::clock_bytes(kStart)));
    seed("settings_blocks", "schedule", byte(3) + text_of(ask(nitrate, GET_SCHEDULE)));
    seed("settings_blocks", "next-measurement", byte(4) + text_of(ask(nitrate, GET_NEXT_MEASUREMENT)));
    seed("settings_blocks", "platform", byte(5) + text_of(emu::default_platform_defaults()));
    seed("settings_blocks", "thermistor", byte(6) + text_of(emu::default_thermistor(0)));
    seed("settings_blocks", "optics-pump",
         byte(7) + byte(3) + text_of(emu::default_optics_defaults()) +
             text_of(emu::default_chemistry_config(kChemDic).to_bytes()) + text_of(emu::default_pump_defaults()) +
             text_of(emu::default_pmt_config()) + text_of(emu::default_dic_config()));
    seed("settings_blocks", "factory",
         byte(8) + text_of(emu::default_fram_factory(12, 3456)) + text_of(emu::default_driver_board(41)));

    // Chemistry blocks: the dialog's row, the common block, the row's parameter block.
    for (std::size_t row = 0; row < kChemistryRows; ++row) {
        const uint8_t type = kChemistryTable[row].type;
        seed("chemistry_blocks", format("row-%zu", row),
             byte(static_cast<uint8_t>(row)) + text_of(emu::default_chemistry_config(type).to_bytes()) +
                 text_of(emu::default_chemistry_params(type)));
    }
}

void firmware_versions() {
    // Each version string is both the seed's file name and its content.
    for (const char* name : {"RIVULET_2_8_3", "RIVULET_2_7_19", "RIVULET_2_6_T9", "RIVULET_1_0_1_T5", "RIVULET_2_3_X"})
        seed("firmware_version", name, name);
}

void simulator_replies() {
    const SerialPeer::Behaviour b = SerialPeer::default_behaviour();
    // Byte 0, then a sample line built from the peer's default behaviour and ended by a carriage
    // return.
    seed("simulator_replies", "sample",
         byte(0) + format("SC>%u,%d,%d,%d,%d\r", b.sample_time, b.sample_value, b.sample_temperature, b.sample_validity,
                          b.sample_std_dev));
    for (std::size_t i = 0; i < b.download_lines.size(); ++i)
        seed("simulator_replies", format("download-%zu", i), byte(1) + b.download_lines[i] + "\r\n");
    seed("simulator_replies", "status", byte(2) + build_sentence("$CMD,0,1,121,215"));
    seed("simulator_replies", "state", byte(3) + build_sentence("$CMD,1,2"));
    // The result sentence uses dispatch byte 2, the same as the status sentence.
    seed("simulator_replies", "result", byte(2) + build_sentence("$CMD,3,1700000000,12500,215"));
    seed("simulator_replies", "sentence", byte(4) + build_sentence("$CMD,2,1700000000"));
}

void report_descriptors() {
    // The sensor's descriptor as the uhid bridge presents it to the kernel, numbered with Report
    // ID 1 or not; and the numbered one with a push, a pop and a long item after its collection
    // opens, which the parser must step over.
    const auto descriptor = [](bool report_id_1) { return text_of(UhidBridge::report_descriptor(report_id_1)); };
    seed("report_descriptor", "unnumbered", descriptor(false));
    seed("report_descriptor", "report-id-1", descriptor(true));
    std::string with_long_items = descriptor(true);
    // 0xA1 is the HID Collection item with one data byte, so adding 2 lands just past that item.
    const std::size_t after_collection = with_long_items.find('\xA1') + 2;
    with_long_items.insert(after_collection, "\xA4\x85\x02\xB4\xFE\x02\x10\xAA\xBB");
    seed("report_descriptor", "push-pop-long", with_long_items);
}

void configuration_files() {
    for (const auto& [name, profile] :
         {std::pair{"nitrate", SensorProfile::current(kChemNitrate)}, std::pair{"dic", SensorProfile::current(kChemDic)}}) {
        auto provider = std::make_shared<VirtualProvider>();
        provider->add_sensor(name, profile);
        HidLink link(provider);
        // Opening the named virtual sensor through the HID link is required before the
        // configuration can be read; failure ends the program.
        if (!link.open(VirtualProvider::path_for(name), 5000)) {
            std::cerr << "cannot open the virtual sensor\n";
            std::exit(1);
        }
        SensorConfiguration c = read_sensor_configuration(link);
        link.close();
        // Two files, each with half of the blocks (and a table of one state), keep the seeds small.
        if (c.state_machine && c.state_machine->size() > 1) c.state_machine->resize(1);
        // first keeps the state machine, parameters, platform, thermistors and schedule; second
        // keeps the optics, PMT, conductivity, pump and serial blocks.
        SensorConfiguration first = c, second = c;
        first.optics.reset();
        first.pmt.reset();
        first.conductivity.reset();
        first.pump.reset();
        first.rs232.reset();
        first.rs485.reset();
        second.state_machine.reset();
        second.chemistry_params.reset();
        second.platform.reset();
        second.thermistors = {};
        second.schedule.reset();
        seed("config_json", std::string(name) + "-1.json", configuration_to_json(first));
        seed("config_json", std::string(name) + "-2.json", configuration_to_json(second));
    }
}

}  // namespace

// Exactly one argument, the corpus folder; anything else prints usage and returns 2. The
// generators run in order, and any failure inside them exits with 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rivulet_make_seeds CORPUS_FOLDER\n";
        return 2;
    }
    g_root = argv[1];
    raw_files();
    state_files();
    sensor_replies();
    firmware_versions();
    simulator_replies();
    report_descriptors();
    configuration_files();
    return 0;
}
