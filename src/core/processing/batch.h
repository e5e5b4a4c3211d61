#pragma once
// Batch nutrient processing: many raw files, each with the parameters of its own header, into one
// result list whose rows carry each file's sensor name.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "processing/nutrient.h"
#include "processing/result_list.h"

namespace rivulet {

enum class BatchFileStatus { processed, cannot_open, no_header, wrong_type, read_error };

struct BatchFileOutcome {
    std::string path;
    BatchFileStatus status = BatchFileStatus::processed;
    uint8_t chemistry_type = 0;  // from the header, when one was found
    std::string sensor_name;
};

struct BatchOutcome {
    std::vector<BatchFileOutcome> files;
    bool save_enabled = false;  // some file was read to its end
    bool cancelled = false;     // the watch stopped the batch (the last file then reads read_error)
};

// Shown every block read with the index of the file in `paths` and the bytes read from it so far;
// answering false stops the batch there: that file ends as read_error, later files are not opened.
using BatchWatch = std::function<bool(std::size_t file, uint64_t bytes_read)>;

// Processes the files in the order given. Several files are the multi-file mode (each file's
// reading, header failure or wrong type is logged and the batch goes on past it); a single file
// is the single-file mode (only "Processing file" and an open failure are logged). In both, a
// file read to its end without a row ends its log lines with "No results in <path>". Rows are
// appended to `list`, which should have the nine batch columns; the 5001-row cap applies to the
// whole batch.
BatchOutcome run_nutrient_batch(const std::vector<std::string>& paths, ResultList& list, ProcessingLog& log,
                                const BatchWatch& watch = {});

inline constexpr const char* kBatchTitle = "Dialog";

}  // namespace rivulet
