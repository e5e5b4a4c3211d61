/*
 * Turns each raw record the virtual sensor produces into the processed record that the nutrient or
 * pH processing gives for that record's raw file line. make writes the sensor's parameters as
 * raw-file header keys and reads them back through the header readers, so the stream is built from
 * the same values a file reader would see, and it sets exactly one of the two streams. take passes
 * each record through RecordReadBack, which prints its reals as the file would and parses them
 * back, then hands the result to the stream. finish closes the run. Each record_of maps one
 * stream's result onto the common ProcessedRecord.
 */
#include "emulator/onboard_processing.h"

#include <bit>
#include <cmath>
#include <limits>

#include "emulator/raw_file_writer.h"
#include "params/chemistry_config.h"
#include "processing/raw_file.h"
#include "util/format.h"
#include "util/scan.h"

namespace rivulet {

namespace {
// Parses a printed field back to a double with scan::f64. v starts at 0, and that is what is
// returned if the scanner leaves it untouched.
double read(const std::string& text) {
    double v = 0;
    scan::f64(text.data(), text.data() + text.size(), v);
    return v;
}
}  // namespace

// Builds the record as its file line holds it. Channels go through volts. The millidegree
// temperature and millivolt supply are scaled to degC and V before rounding through their text.
// Integer fields pass unchanged because the file prints them exactly. Each real has its own slot 0
// to 5 in last_, so each keeps its own last-value shortcut.
RawFileRecord RecordReadBack::operator()(const RawRecord& r) {
    RawFileRecord f;
    f.counter = r.counter;
    f.state = r.state;
    for (std::size_t i = 0; i < f.channel.size(); ++i) f.channel[i] = volts(r.channels[i]);
    f.aux_real = {real(0, r.temperature_mdeg / 1000.0), real(1, r.supply_mv / 1000.0)};
    f.aux_uint = {r.hall_inject, r.hall_withdraw};
    f.sensor_time = r.sensor_time;
    f.salinity = real(2, r.platform_salinity);
    f.temperature = real(3, r.platform_temperature);
    f.oxygen = real(4, r.platform_oxygen);
    f.depth = real(5, r.platform_depth);
    f.platform_time = r.platform_time;
    return f;
}

// The table is allocated on first use with 65536 entries, one per possible 16-bit code, so any
// code indexes it directly. NaN marks an entry not yet read, so each code is printed and parsed at
// most once. For example, the first call for code 1000 prints and parses it and stores the result,
// and later calls return the stored double.
double RecordReadBack::volts(uint16_t code) {
    if (volts_.empty()) volts_.assign(65536, std::numeric_limits<double>::quiet_NaN());
    double& v = volts_[code];
    if (std::isnan(v)) v = read(raw_file_volts_text(code));
    return v;
}

// There are two cache levels. last_[field] answers with no hash lookup when the value is
// bit-identical to that field's previous one. reals_ holds every text read so far, shared by all
// fields. Keying by bit pattern instead of by double value keeps 0.0 and -0.0 apart, and they
// print differently ("0.000" and "-0.000").
double RecordReadBack::real(std::size_t field, double value) {
    const auto bits = std::bit_cast<uint64_t>(value);
    Last& last = last_[field];
    if (last.set && last.bits == bits) return last.read;
    // try_emplace inserts a zero placeholder only for new bits, and fresh says whether it still
    // has to be filled by printing and parsing.
    auto [it, fresh] = reals_.try_emplace(bits);
    if (fresh) it->second = read(raw_file_real_text(value));
    last = Last{bits, it->second, true};
    return it->second;
}

std::unique_ptr<OnBoardProcessing> OnBoardProcessing::make(uint8_t chemistry, std::span<const uint8_t> params,
                                                           const std::array<ThermistorCalibration, 2>& thermistors,
                                                           std::string& problem) {
    const auto keys = raw_file_header_keys(chemistry, params, thermistors);
    // nullptr with problem untouched: raw_file_header_keys has keys only for nutrient and pH
    // chemistries with a long enough block.
    if (!keys) return nullptr;
    // Through the header text, so that every parameter is what the file's reader takes: standard
    // concentrations as written in uM, the older layout's one channel spread over the paths.
    std::string header;
    // Wrapping the keys in the start and end lines gives the header readers a complete header
    // block to read.
    header.append(kHeaderStart).append("\n").append(*keys).append(kHeaderEnd).append("\n");
    MemorySource source(std::move(header));
    LineReader lines(source);
    if (chemistry == kChemPh) {
        // read_ph_header fills kept with the calibrations read from the keys. It is these, not the
        // thermistors argument, that reach PhRunParams.
        KeptThermistors kept;
        const PhHeader h = read_ph_header(lines, kept);
        if (auto why = ph_parameter_problem(h.params, h.sample_interval_ms)) {
            problem = std::move(*why);
            return nullptr;
        }
        return std::unique_ptr<OnBoardProcessing>(new OnBoardProcessing(
            chemistry, std::nullopt, PhRecordStream(PhRunParams{h.params, h.sample_interval_ms, kept.cal})));
    }
    // Any chemistry other than pH that got keys is a nutrient, so the nutrient header reader
    // applies.
    const NutrientHeader h = read_nutrient_header(lines);
    return std::unique_ptr<OnBoardProcessing>(
        new OnBoardProcessing(chemistry, NutrientRecordStream(h.info.chemistry_type, h.params), std::nullopt));
}

OnBoardProcessing::OnBoardProcessing(uint8_t chemistry, std::optional<NutrientRecordStream> nutrient,
                                     std::optional<PhRecordStream> ph)
    : chemistry_(chemistry), nutrient_(std::move(nutrient)), ph_(std::move(ph)) {}

std::optional<ProcessedRecord> OnBoardProcessing::take(const RawRecord& r, ProcessingLog& log) {
    // Every record is read back before it is processed. ph_ is dereferenced whenever nutrient_ is
    // empty, which holds because make always sets one of them.
    const RawFileRecord f = read_back_(r);
    if (nutrient_) return record_of(nutrient_->take(f, log));
    return record_of(ph_->take(f, log));
}

std::optional<ProcessedRecord> OnBoardProcessing::finish(ProcessingLog& log) {
    if (nutrient_) return record_of(nutrient_->finish(log));
    return record_of(ph_->finish(log));
}

std::optional<ProcessedRecord> OnBoardProcessing::record_of(const std::optional<NutrientResult>& n) const {
    if (!n) return std::nullopt;
    ProcessedRecord o;
    o.sensor_time = n->sensor_time;
    o.platform_time = n->platform_time;
    o.salinity = n->salinity;
    o.temperature = n->temperature;
    o.depth = n->depth;
    o.value = n->selected;
    o.validity = n->status;
    o.p1 = n->path[0];
    o.p2 = n->path[1];
    o.p3 = n->path[2];
    return o;
}

std::optional<ProcessedRecord> OnBoardProcessing::record_of(const std::optional<PhStreamResult>& p) const {
    if (!p) return std::nullopt;
    const PhResult& res = p->result;
    ProcessedRecord o;
    o.sensor_time = res.time;
    o.platform_time = p->intake.platform_time;
    o.salinity = res.salinity;
    o.temperature = res.temperature;
    o.depth = static_cast<float>(p->intake.depth);
    o.value = res.ph;
    // Only a valid flag of exactly 1 is reported as 1. Every other value becomes 2.
    o.validity = res.valid == 1 ? 1 : 2;
    // For pH, the three path slots carry oxygen, r and the thermistor temperature instead of a
    // nutrient's three path values.
    o.p1 = res.oxygen;
    o.p2 = static_cast<float>(res.r);
    o.p3 = static_cast<float>(res.thermistor_temperature);
    return o;
}

std::string OnBoardProcessing::value_text(const ProcessedRecord& r) const {
    if (chemistry_ == kChemPh) return format("pH %.3f", r.value);
    // nutrient_name may give null for a code it has no name for, and "Nutrient" stands in then.
    const char* name = nutrient_name(chemistry_);
    return format("%s %.3f uM", name != nullptr ? name : "Nutrient", r.value);
}

}  // namespace rivulet
