#pragma once
// The state machine file targets: the input is the file. It is loaded into a table as the editor
// loads one, listed and dry-run as the definition window does, and saved and loaded again.
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "fuzz_support.h"
#include "statemachine/editor.h"
#include "statemachine/files.h"
#include "statemachine/listing.h"
#include "statemachine/state_machine.h"

namespace rivulet::fuzz {

inline std::filesystem::path scratch_folder() {
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("rivulet-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

inline void write_file(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
}

inline void list_table(const StateMachine& m, const DefinitionControls& c) {
    const Listing listing = state_machine_walk(m.states(), definition_walk_options(c, m.last_index()));
    for (const ListingRow& row : listing.rows)
        for (const std::string& cell : row.cells) touch(listing_cell_to_utf8(cell));
    if (auto message = dry_run_end_message(listing)) touch(*message);
    std::ostringstream summary;
    FUZZ_CHECK(write_summary(summary, listing) == listing.rows.size());
}

// `extension` is ".asm" (the current layout) or ".dat" (the older one).
inline void state_file(const uint8_t* data, std::size_t size, const char* extension) {
    const std::string path = (scratch_folder() / (std::string("in") + extension)).string();
    write_file(path, data, size);
    StateMachine m;
    FUZZ_CHECK(state_machine_load_file(m, path));
    FUZZ_CHECK(m.count() >= 1 && m.count() <= kMaxStates);

    for (const StateRecord& r : m.states()) editor_show_state(r, m.defaults());

    // The definition, and a dry run from the state (and with the time-out state) typed as the
    // file's last two bytes would be.
    list_table(m, DefinitionControls{});
    const unsigned start = size > 0 ? data[size - 1] : 0;
    const unsigned timeout = size > 1 ? data[size - 2] : 0;
    list_table(m, DefinitionControls{ListingMode::DryRun, std::to_string(start), (timeout & 1) != 0,
                                     std::to_string(timeout), false});

    // What is saved loads back as the same table.
    const std::string saved = (scratch_folder() / (std::string("out") + extension)).string();
    FUZZ_CHECK(state_machine_save_file(m, saved));
    StateMachine again;
    FUZZ_CHECK(state_machine_load_file(again, saved));
    FUZZ_CHECK(again.count() == m.count());
    for (int i = 0; i < m.count(); ++i) FUZZ_CHECK(again.state(i) == m.state(i));
}

}  // namespace rivulet::fuzz
