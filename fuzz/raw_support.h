#pragma once
// The raw file targets: the input is the file, read the way the processing dialogs and
// `rivulet-cli process` read one (header first, then the records from the start again).
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"

namespace rivulet::fuzz {

// A log that listens (so every line is formatted) and holds each line to its promised length.
inline ProcessingLog checked_log() {
    return ProcessingLog([](const std::string& line) { FUZZ_CHECK(line.size() <= ProcessingLog::kMaxLine); });
}

// Every row has the list's columns, and the processed output file is written from the list.
inline void check_output(const ResultList& list, std::size_t save_columns) {
    FUZZ_CHECK(list.size() <= ResultList::kMaxRows);
    for (const auto& row : list.rows()) {
        FUZZ_CHECK(row.size() == list.columns().size());
        touch_all(row);
    }
    std::ostringstream out;
    write_processed_output(out, list, save_columns);
}

}  // namespace rivulet::fuzz
