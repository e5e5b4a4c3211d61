// Raw-file processing: the record scanner against a sscanf loop over the same lines (run side by
// side; the scanner must be at least 8 times faster), and the processing throughput of each
// chemistry on generated text in memory.
//
//   build/processing-rel/bench/processing_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "processing/dic.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/raw_file.h"
#include "processing/ta.h"
#include "util/format.h"

namespace rivulet {
namespace {

// Record lines as a sensor writes them, with states cycling so that processing gives rows.
std::vector<std::string> make_lines(std::size_t n, const uint8_t* states, std::size_t nstates, int run) {
    // A fixed seed gives the same text on every call and every run, so the scanner and sscanf
    // benchmarks, and repeated runs, parse identical bytes.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<std::string> lines;
    lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Each state holds for `run` consecutive records before the next takes over. With run 30
        // and states {1,2,3,4,0}, records 0 to 29 get state 1, 30 to 59 state 2, 150 to 179 state
        // 0, and record 180 starts again at state 1.
        const uint8_t s = states[(i / run) % nstates];
        // The level rises with the state (state 0 gives 1.0, state 4 gives 1.8), so the states
        // differ visibly in the values.
        const double base = 1.0 + 0.2 * s;
        // Twenty comma-separated fields, matching the twenty conversions of the sscanf format
        // below; the two trailing integers both rise by one per record and stay 2 apart.
        lines.push_back(format("%zu,%u,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,%.3f,%.3f,%u,%u,%zu,%.3f,%.3f,%.3f,%.2f,%zu",
                               i + 1, s, base + noise(rng), base * 0.9 + noise(rng), base * 1.1 + noise(rng),
                               2.9 + noise(rng), 2.5 + noise(rng), 2.2 + noise(rng), 2.0 + noise(rng), noise(rng),
                               12.0, 3.3, 0u, 0u, 1700000000 + i, 35.1, 12.5, 5.8, 100.25, 1700000002 + i));
    }
    return lines;
}

// Built once on first use and shared by both scan benchmarks, so generating the lines is never
// timed and both parse the same 20000 lines.
const std::vector<std::string>& scan_lines() {
    static const uint8_t states[] = {1, 2, 3, 4, 0};
    static const std::vector<std::string> lines = make_lines(20000, states, 5, 30);
    return lines;
}

std::size_t total_bytes(const std::vector<std::string>& lines) {
    std::size_t n = 0;
    // The +1 counts the newline each line has in a file; 3 lines of 100 characters give 303. This
    // makes bytes/s comparable with file sizes.
    for (const auto& l : lines) n += l.size() + 1;
    return n;
}

void BM_ScanRecord_Scanner(benchmark::State& state) {
    const auto& lines = scan_lines();
    RawFileRecord r;
    for (auto _ : state) {
        for (const auto& l : lines) {
            // Both the result and the reused record go through DoNotOptimize so the compiler
            // cannot drop the parse as unused.
            benchmark::DoNotOptimize(scan_raw_record(l, r));
            benchmark::DoNotOptimize(r);
        }
    }
    // Items are lines parsed, so items/s lines up directly with the sscanf benchmark for the 8x
    // comparison.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_ScanRecord_Scanner);

void BM_ScanRecord_Sscanf(benchmark::State& state) {
    const auto& lines = scan_lines();
    // Six of the seven unsigned slots and all fourteen doubles receive conversions.
    unsigned u[7];
    double f[14];
    for (auto _ : state) {
        for (const auto& l : lines) {
            // The %zu fields are read back with %u; only the call's return and the doubles are
            // kept alive.
            benchmark::DoNotOptimize(std::sscanf(
                l.c_str(), "%u,%u,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%u,%u,%u,%lf,%lf,%lf,%lf,%u", &u[0], &u[1],
                &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &u[2], &u[3], &u[4], &f[10],
                &f[11], &f[12], &f[13], &u[5]));
            benchmark::DoNotOptimize(f);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total_bytes(lines)));
}
BENCHMARK(BM_ScanRecord_Sscanf);

// A raw file in memory: header lines, then the records.
std::string make_file(const std::string& header, const uint8_t* states, std::size_t nstates, int run,
                      std::size_t records) {
    std::string text = header;
    // Header first, then each generated record with its own newline, as a raw file holds them.
    for (const auto& l : make_lines(records, states, nstates, run)) {
        text += l;
        text += '\n';
    }
    return text;
}

template <typename Run>
void process_bench(benchmark::State& state, const std::string& text, Run run) {
    // The source and reader are built once; each iteration rewinds to the first line, so every
    // pass reads the whole text.
    MemorySource src(text);
    LineReader lines(src);
    ResultList list;
    ProcessingLog quiet;
    for (auto _ : state) {
        lines.rewind();
        run(lines, list, quiet);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    // Reports the list's size after the last iteration.
    state.counters["rows"] = static_cast<double>(list.size());
}

constexpr std::size_t kRecords = 60000;  // about 8 MB of text

void BM_Process_Nutrient(benchmark::State& state) {
    // These states match the header: intake 1, blank 2, standard 3, sample 4, with 0 between
    // cycles, each held for 30 records.
    static const uint8_t states[] = {1, 2, 3, 4, 0};
    const std::string text = make_file(
        "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.TYPE=1\n%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=1\n"
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE=2\n%RIVULET.CHEMISTRY.STANDARD1_MEASUREMENT_STATE=3\n"
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4\n%RIVULET.CHEMISTRY.STANDARD1_CONCENTRATION=10\n"
        "%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_SHORT=1\n%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL_LONG=2\n"
        "%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=2\n%RIVULET.HEADER_END\n",
        states, 5, 30, kRecords);
    process_bench(state, text, [](LineReader& lines, ResultList& list, ProcessingLog& log) {
        const NutrientHeader h = read_nutrient_header(lines);
        // Rewinding lets the record pass start from the first line, however far the header reader
        // went.
        lines.rewind();
        read_nutrient_records(lines, h.info.chemistry_type, h.params, list, log);
    });
}
BENCHMARK(BM_Process_Nutrient)->Unit(benchmark::kMillisecond);

// pH cycles: intake, a measurement whose dye plug passes the cell after the blank window, idle.
std::string make_ph_file(std::size_t records) {
    std::string text =
        "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.TYPE=4\n%RIVULET.CHEMISTRY.SAMPLE_INTERVAL=1000\n"
        "%RIVULET.CHEMISTRY.INPUT_CHANNEL_434=1\n%RIVULET.CHEMISTRY.INPUT_CHANNEL_578=2\n"
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=3\n%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE=4\n"
        "%RIVULET.CHEMISTRY.BLANK_START_OFFSET=2\n%RIVULET.CHEMISTRY.BLANK_END_OFFSET=8\n"
        "%RIVULET.CHEMISTRY.ABSORBANCE_MIN_434=0.15\n%RIVULET.CHEMISTRY.ABSORBANCE_MAX_578=0.5\n"
        "%RIVULET.CHEMISTRY.THERMISTOR_INPUT_CHANNEL.0=5\n%RIVULET.CHEMISTRY.THERMISTOR_CAL_C.0=-10\n"
        "%RIVULET.CHEMISTRY.THERMISTOR_CAL_D.0=40\n%RIVULET.HEADER_END\n";
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 0.0005);
    for (std::size_t i = 0; i < records; ++i) {
        // A 200-record cycle: k 0 to 4 is intake (state 3), 5 to 154 measurement (state 4), 155 to
        // 199 idle (state 0).
        const std::size_t k = i % 200;
        unsigned s = k < 5 ? 3 : k < 155 ? 4 : 0;
        double x = 0, y = 0;
        // Before k 15 both absorbances stay 0, so the first ten measurement records carry only the
        // baseline. After that a Gaussian bump peaks at k 35. There c is 1, so x is 0.6 and y is
        // 0.66 + 0.054 = 0.714.
        if (s == 4 && k >= 15) {
            const double c = std::exp(-((static_cast<double>(k) - 35) / 40.0) * ((static_cast<double>(k) - 35) / 40.0));
            x = 0.6 * c;
            y = 1.1 * x + 0.15 * x * x;
        }
        // Absorbance becomes intensity as base x 10^-absorbance: at x 0.6 the first value drops
        // from 2.4 to about 0.60.
        text += format("%zu,%u,0.010000,%.6f,%.6f,0.000000,0.000000,%.6f,2.000000,0.000000,12.000,3.300,0,0,%zu,"
                       "35.000,12.000,5.800,10.00,%zu\n",
                       i + 1, s, 2.4 * std::pow(10.0, -x) + noise(rng), 2.1 * std::pow(10.0, -y) + noise(rng),
                       2.2 + noise(rng), 1700000000 + i, 1700000002 + i);
    }
    return text;
}

void BM_Process_Ph(benchmark::State& state) {
    const std::string text = make_ph_file(kRecords);
    process_bench(state, text, [](LineReader& lines, ResultList& list, ProcessingLog& log) {
        KeptThermistors kept;
        // The rewind after this call is required: without it the record pass would find no lines
        // left. `kept` collects the thermistor calibrations passed on to the records.
        const PhHeader h = read_ph_header(lines, kept);  // reads every line of the file
        lines.rewind();
        read_ph_records(lines, PhRunParams{h.params, h.sample_interval_ms, kept.cal}, list, log);
    });
}
BENCHMARK(BM_Process_Ph)->Unit(benchmark::kMillisecond);

void BM_Process_Ta(benchmark::State& state) {
    // Six states matching the header: intake 1, LED1 and LED2 blanks 2 and 3, LED1 and LED2
    // samples 4 and 5, then 0.
    static const uint8_t states[] = {1, 2, 3, 4, 5, 0};
    const std::string text = make_file(
        "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.TYPE=7\n%RIVULET.CHEMISTRY.MEASUREMENT_CHANNEL=3\n"
        "%RIVULET.CHEMISTRY.SAMPLE_INTAKE_STATE=1\n%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE_LED1=2\n"
        "%RIVULET.CHEMISTRY.BLANK_MEASUREMENT_STATE_LED2=3\n%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED1=4\n"
        "%RIVULET.CHEMISTRY.SAMPLE_MEASUREMENT_STATE_LED2=5\n%RIVULET.CHEMISTRY.PROCESSING_TRIGGER=3\n"
        "%RIVULET.HEADER_END\n",
        states, 6, 30, kRecords);
    process_bench(state, text, [](LineReader& lines, ResultList& list, ProcessingLog& log) {
        const TaHeader h = read_ta_header(lines);
        lines.rewind();
        read_ta_records(lines, h.run, list, log);
    });
}
BENCHMARK(BM_Process_Ta)->Unit(benchmark::kMillisecond);

void BM_Process_Dic(benchmark::State& state) {
    // Inlet 0 takes in at 1 and measures at 2; inlet 1 measures at 3; state 0 separates them.
    static const uint8_t states[] = {1, 2, 0, 3, 0};
    const std::string text = make_file(
        "%RIVULET.HEADER_START\n%RIVULET.CHEMISTRY.TYPE=8\n%RIVULET.CHEMISTRY.INLET.0.TYPE=1\n"
        "%RIVULET.CHEMISTRY.INLET.0.INTAKE_STATE=1\n%RIVULET.CHEMISTRY.INLET.0.MEASUREMENT_STATE=2\n"
        "%RIVULET.CHEMISTRY.INLET.1.TYPE=2\n%RIVULET.CHEMISTRY.INLET.1.MEASUREMENT_STATE=3\n"
        "%RIVULET.CHEMISTRY.INLET.1.CRM_VALUE=2015.5\n%RIVULET.HEADER_END\n",
        states, 5, 30, kRecords);
    process_bench(state, text, [](LineReader& lines, ResultList& list, ProcessingLog& log) {
        KeptThermistors kept;
        const DicHeader h = read_dic_header(lines, kept);
        lines.rewind();
        // Only the first kept thermistor calibration is passed to the DIC records.
        read_dic_records(lines, DicRunParams{h.params, kept.cal[0]}, list, log);
    });
}
BENCHMARK(BM_Process_Dic)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rivulet

BENCHMARK_MAIN();
