/*
 * Builds the command sets for the two record streams. Each set pairs an open command and a read
 * command with their fixed request bytes, copied into vectors, and gives the payload size of one
 * record of that stream.
 */
#include "monitor/stream_reader.h"

#include "link/catalogue.h"
#include "monitor/diagnostics.h"
#include "monitor/processed_record.h"

namespace rivulet {

StreamCommands processed_output_stream() {
    return {OPEN_OUTPUT_STREAM,
            {kOpenOutputRequest.begin(), kOpenOutputRequest.end()},
            READ_OUTPUT_RECORD,
            {kReadOutputRequest.begin(), kReadOutputRequest.end()},
            ProcessedRecord::kSize};
}

StreamCommands diagnostics_stream() {
    return {OPEN_DIAGNOSTICS,
            {kOpenDiagnosticsRequest.begin(), kOpenDiagnosticsRequest.end()},
            READ_DIAGNOSTICS,
            {kReadDiagnosticsRequest.begin(), kReadDiagnosticsRequest.end()},
            DiagnosticEntry::kSize};
}

}  // namespace rivulet
