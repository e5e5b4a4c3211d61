// rivulet-cli process nutrient|ph|ta|dic [-o OUT] [--log] FILE...
//
// Processes raw output files with the parameters of their own headers and writes the processed
// output file (the bytes a processing dialog's Save writes) to OUT or standard output. Several
// nutrient files make one batch with the sensor-name column: files that fail are reported and
// left out, the others are written, and the exit status is 1. OUT may not be one of the raw files
// (exit status 2).
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "processing/batch.h"
#include "processing/dic.h"
#include "processing/nutrient.h"
#include "processing/output_path.h"
#include "processing/ph.h"
#include "processing/ta.h"
#include "params/chemistry_config.h"
#include "subcommand.h"
#include "util/format.h"

namespace rivulet::cli {
namespace {

constexpr const char* kUsage = "process nutrient|ph|ta|dic [-o OUT] [--log] FILE...";

struct Options {
    std::string chemistry;
    std::string output;
    bool log = false;
    std::vector<std::string> files;
};

// Returns 2, the status for bad arguments, which keeps them apart from the 1 that file, read and
// write failures give.
int usage_error(Context& ctx, const std::string& why) {
    ctx.err << "rivulet-cli process: " << why << "\nusage: rivulet-cli " << kUsage << "\n";
    return 2;
}

// Reports one path's problem without ending anything; the caller decides whether the run goes on,
// as process_batch does for each failed file.
void file_error(Context& ctx, const std::string& path, const std::string& why) {
    ctx.err << "rivulet-cli process: " << path << ": " << why << "\n";
}

// Appends the type number the header held: a header with type 7 read as nutrient adds " (chemistry
// type 7)" to the shared wrong-type text.
std::string wrong_type(const char* chemistry, uint8_t type) {
    return wrong_type_text(chemistry) + format(" (chemistry type %u)", type);
}

// The same text serves a single file and each file of a nutrient batch.
std::string no_header(const char* chemistry) {
    return format("No %s Processing Parameters found in file header.", chemistry);
}

// Processes one file into `list`; false (after a message) when it cannot be.
bool process_one(const Options& o, Context& ctx, ResultList& list, std::size_t& columns, ProcessingLog& log) {
    // Only the first file is read, because run_process calls this only when exactly one file was
    // given.
    const std::string& path = o.files.front();
    FileSource file(path);
    if (!file.is_open()) {
        // errno is read straight after the failed open, so the message gives the system's reason.
        file_error(ctx, path, format("cannot open: %s", std::strerror(errno)));
        return false;
    }
    LineReader lines(file);
    // Reports a read failure and yields false, so every branch can end with a single return of
    // this call.
    auto io_error = [&] {
        file_error(ctx, path, kIoErrorText);
        return false;
    };
    // Checks in order a read error while scanning the header, a missing header, then a chemistry
    // type this branch cannot handle. Only then does it rewind, because the record readers start
    // again from the first line; a failed rewind counts as a read error.
    auto header_ok = [&](const HeaderInfo& info, const char* name, bool type_ok) {
        if (lines.read_error()) return io_error();
        if (!info.found) {
            file_error(ctx, path, no_header(name));
            return false;
        }
        if (!type_ok) {
            file_error(ctx, path, wrong_type(name, info.chemistry_type));
            return false;
        }
        if (!lines.rewind()) return io_error();
        return true;
    };

    // Filled by the pH and DIC header readers; pH hands all of kept.cal to its run, DIC only the
    // first entry, and the nutrient and TA branches leave it unused.
    KeptThermistors kept;
    if (o.chemistry == "nutrient") {
        const NutrientHeader h = read_nutrient_header(lines);
        if (!header_ok(h.info, "Nutrient", is_nutrient(h.info.chemistry_type))) return false;
        // The columns are set before any record is read so that each added result fits them;
        // headings 2 to 4 are renamed only when nutrient_labels knows labels for this chemistry
        // type.
        list.set_columns(nutrient_columns());
        std::string title;
        std::array<std::string, 3> headings;
        if (nutrient_labels(h.info.chemistry_type, title, headings))
            for (std::size_t i = 0; i < 3; ++i) list.set_heading(2 + i, headings[i]);
        // columns is the count handed to the writer at the end; it comes from the chosen branch,
        // not from the list.
        columns = kNutrientSaveColumns;
        if (!read_nutrient_records(lines, h.info.chemistry_type, h.params, list, log)) return io_error();
    } else if (o.chemistry == "ph") {
        const PhHeader h = read_ph_header(lines, kept);
        if (!header_ok(h.info, "pH", h.info.chemistry_type == kChemPh)) return false;
        // The pH parameters are checked against the sample interval before any column is set, so a
        // bad header fails with the list still untouched.
        if (auto problem = ph_parameter_problem(h.params, h.sample_interval_ms)) {
            file_error(ctx, path, *problem);
            return false;
        }
        list.set_columns(ph_columns());
        columns = kPhSaveColumns;
        const PhRunParams rp{h.params, h.sample_interval_ms, kept.cal};
        if (!read_ph_records(lines, rp, list, log)) return io_error();
    } else if (o.chemistry == "ta") {
        const TaHeader h = read_ta_header(lines);
        if (!header_ok(h.info, "TA", h.info.chemistry_type == kChemTa)) return false;
        list.set_columns(ta_columns());
        columns = kTaSaveColumns;
        if (!read_ta_records(lines, h.run, list, log)) return io_error();
    } else {
        const DicHeader h = read_dic_header(lines, kept);
        if (!header_ok(h.info, "DIC", h.info.chemistry_type == kChemDic)) return false;
        list.set_columns(dic_columns());
        columns = kDicSaveColumns;
        const DicRunParams rp{h.params, kept.cal[0]};
        if (!read_dic_records(lines, rp, list, log)) return io_error();
    }
    // A file that has a header but yields no records still counts as processed; the number added
    // goes to log_if_no_results.
    log_if_no_results(log, list.added(), path);
    return true;
}

// Several nutrient files: one batch. False when any file was left out.
bool process_batch(const Options& o, Context& ctx, ResultList& list, std::size_t& columns, ProcessingLog& log) {
    // The batch layout and its column count are set once; run_nutrient_batch reads every file into
    // this same list and reports an outcome per file.
    list.set_columns(batch_nutrient_columns());
    columns = kBatchNutrientSaveColumns;
    const BatchOutcome outcome = run_nutrient_batch(o.files, list, log);
    bool all_ok = true;
    // Each failed file gets one message and clears all_ok, but the loop goes on so that every
    // failure is reported; processed files skip the clearing through continue.
    for (const BatchFileOutcome& f : outcome.files) {
        switch (f.status) {
            case BatchFileStatus::processed: continue;
            case BatchFileStatus::cannot_open: file_error(ctx, f.path, "cannot open"); break;
            case BatchFileStatus::no_header: file_error(ctx, f.path, no_header("Nutrient")); break;
            case BatchFileStatus::wrong_type: file_error(ctx, f.path, wrong_type("Nutrient", f.chemistry_type)); break;
            case BatchFileStatus::read_error: file_error(ctx, f.path, kIoErrorText); break;
        }
        all_ok = false;
    }
    return all_ok;
}

int run_process(const std::vector<std::string>& args, Context& ctx) {
    Options o;
    // Options may stand anywhere: "process nutrient a.csv -o out.csv b.csv" gives chemistry
    // nutrient, files a.csv and b.csv, output out.csv. A lone "-" counts as a file, since only
    // words longer than one character that start with '-' are options.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            // A trailing -o is an error, but an empty next word is taken as given, and an empty
            // output then means standard output.
            if (i + 1 >= args.size()) return usage_error(ctx, "-o needs a file name");
            o.output = args[++i];
        } else if (a == "--log") {
            o.log = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return usage_error(ctx, "unknown option '" + a + "'");
        } else if (o.chemistry.empty()) {
            o.chemistry = a;
        } else {
            o.files.push_back(a);
        }
    }
    if (o.chemistry != "nutrient" && o.chemistry != "ph" && o.chemistry != "ta" && o.chemistry != "dic")
        return usage_error(ctx, o.chemistry.empty() ? "no chemistry given" : "unknown chemistry '" + o.chemistry + "'");
    if (o.files.empty()) return usage_error(ctx, "no raw file given");
    // Several files only make sense as a nutrient batch.
    if (o.files.size() > 1 && o.chemistry != "nutrient")
        return usage_error(ctx, "only nutrient processing takes several files");
    // Checked before anything is read: writing the output would destroy the raw data.
    if (!o.output.empty()) {
        // Compares OUT with every raw file, and this happens before any file is opened.
        if (auto raw = raw_file_named_by(o.output, o.files)) {
            ctx.err << "rivulet-cli process: OUT is one of the raw files being processed: " << *raw << "\n";
            return 2;
        }
    }

    // Without --log the default ProcessingLog is used; with it each line goes to standard error,
    // apart from the CSV on standard output.
    ProcessingLog log;
    if (o.log) log = ProcessingLog([&ctx](const std::string& line) { ctx.err << line << '\n'; });

    ResultList list;
    std::size_t columns = 0;
    // ok is false only when a batch left a file out; a single file that fails returns 1 at once
    // and writes nothing.
    bool ok;
    if (o.files.size() > 1) {
        ok = process_batch(o, ctx, list, columns, log);
    } else {
        if (!process_one(o, ctx, list, columns, log)) return 1;
        ok = true;
    }

    // A batch's output is still written when some files failed; only the exit status shows the
    // failures.
    if (o.output.empty()) {
        write_processed_output(ctx.out, list, columns);
    } else {
        std::string why;
        if (!save_processed_output(o.output, list, columns, &why)) {
            file_error(ctx, o.output, "cannot write: " + why);
            return 1;
        }
    }
    return ok ? 0 : 1;
}

const bool registered = register_subcommand(
    {"process", kUsage,
     "processed output CSV of raw files (several nutrient files: one batch with the sensor-name column)",
     &run_process});

}  // namespace
}  // namespace rivulet::cli
