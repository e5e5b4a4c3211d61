/*
 * Runs a nutrient batch over the given paths in order, appending every file's rows to one shared
 * list. Each path gets its outcome entry before any check, so the outcomes list has one entry per
 * file attempted. An opened file is wrapped in a WatchedSource and a LineReader and handed to
 * read_batch_file, which reads the header, rejects a missing header or a non-nutrient type, then
 * rewinds and reads the records. A stop from the watch is picked up after each file and ends the
 * loop.
 */
#include "processing/batch.h"

#include "params/chemistry_config.h"

namespace rivulet {

namespace {

// Reads one opened file of the batch into the list; fills in its outcome.
void read_batch_file(LineReader& lines, bool multi, BatchFileOutcome& fo, BatchOutcome& outcome, ResultList& list,
                     ProcessingLog& log) {
    const NutrientHeader h = read_nutrient_header(lines);
    if (lines.read_error()) {
        fo.status = BatchFileStatus::read_error;
        return;
    }
    fo.chemistry_type = h.info.chemistry_type;
    fo.sensor_name = h.sensor_name;
    if (!h.info.found) {
        if (multi) log.line("Failed to read sensor parameters from file header");
        fo.status = BatchFileStatus::no_header;
        return;
    }
    if (!is_nutrient(h.info.chemistry_type)) {
        if (multi) log.line("Wrong chemistry type (%d): not a nutrient sensor", h.info.chemistry_type);
        fo.status = BatchFileStatus::wrong_type;
        return;
    }
    // The list spans the whole batch, so the count before this file lets the no-results check see
    // only this file's rows.
    const uint64_t rows_before = list.added();
    // The header scan consumed lines, so the records are read again from the start of the file; a
    // failed rewind counts as a read error.
    if (!lines.rewind() ||
        !read_nutrient_records(lines, h.info.chemistry_type, h.params, list, log, &fo.sensor_name)) {
        fo.status = BatchFileStatus::read_error;
        return;
    }
    log_if_no_results(log, list.added() - rows_before, fo.path);
    // One file read to its end enables saving, even when it added no row.
    outcome.save_enabled = true;
}

}  // namespace

BatchOutcome run_nutrient_batch(const std::vector<std::string>& paths, ResultList& list, ProcessingLog& log,
                                const BatchWatch& watch) {
    BatchOutcome outcome;
    const bool multi = paths.size() > 1;
    for (std::size_t index = 0; index < paths.size() && !outcome.cancelled; ++index) {
        const std::string& path = paths[index];
        BatchFileOutcome& fo = outcome.files.emplace_back();
        fo.path = path;
        FileSource file(path);
        if (!file.is_open()) {
            log.line("Can't open file %s", path.c_str());
            fo.status = BatchFileStatus::cannot_open;
            // In single-file mode an open failure ends the run; in multi-file mode the batch moves
            // on to the next path.
            if (!multi) break;
            continue;
        }
        log.line(multi ? "Reading file %s" : "Processing file %s", path.c_str());
        // With no watch the callback always continues; otherwise the watch sees this file's index
        // and the bytes read from it so far.
        WatchedSource watched(file, [&](uint64_t bytes) { return !watch || watch(index, bytes); });
        LineReader lines(watched);
        read_batch_file(lines, multi, fo, outcome, list, log);
        // Read after each file, so a stop inside this file ends the loop before the next path is
        // opened.
        outcome.cancelled = watched.stopped();
    }
    return outcome;
}

}  // namespace rivulet
