#pragma once
// State machine files: a bare sequence of fixed-size records, the current layout (SC2, ".asm",
// the 77-byte StateRecord itself) or the older one (SC1, ".dat", 102 bytes converted field by
// field); and the summary file, the listing as comma-separated text.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statemachine/listing.h"
#include "statemachine/state_machine.h"
#include "util/messages.h"

namespace rivulet {

enum class FileLayout { Sc2, Sc1 };

// By the first character of the file name's extension: "D" or "d" is SC1, anything else
// (no extension included) SC2.
FileLayout file_layout_for(std::string_view path);
std::size_t file_record_size(FileLayout layout);

inline constexpr std::size_t kSc1RecordSize = 102;
std::array<uint8_t, kSc1RecordSize> sc1_record_from_state(const StateRecord& r);
// The record as read, before the format upgrade (format 0, sync value 0).
StateRecord state_from_sc1_record(const uint8_t* p);

// The whole records of a file, at most 255, in its layout; a trailing partial record is ignored.
// nullopt when the file cannot be opened or reading it fails.
std::optional<std::vector<StateRecord>> read_state_file(const std::string& path);
// Writes the states in the layout of `path`. False when the file cannot be opened or a record
// is not written whole (what was written stays on disk).
bool write_state_file(const std::string& path, std::span<const StateRecord> states);

// The table's states 0..last to a file.
bool state_machine_save_file(const StateMachine& m, const std::string& path);
// Replaces the table with the file's states (one undo step). On failure the table is unchanged.
bool state_machine_load_file(StateMachine& m, const std::string& path);

// The summary: header line, then one line per row, cells joined by "," as they are (no quoting),
// lines ended by CR LF. Returns the number of rows written.
std::size_t write_summary(std::ostream& out, const Listing& listing);
inline constexpr const char* kSummaryCaption = "Save State Machine Summary";
// To a file, with the window's messages. The number of rows written, or -1 when the file could
// not be opened or written.
int state_machine_save_summary(const Listing& listing, const std::string& path, UserMessages& ui);

}  // namespace rivulet
