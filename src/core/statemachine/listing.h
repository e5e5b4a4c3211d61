#pragma once
// The definition listing and the dry run: the table walked in state order or in the order the
// sensor would visit it, one row of 18 text cells per state visited, and the rules of the window
// that shows it.
//
// Cells hold the bytes the summary file gets: the pump cell's micro sign is the single byte 0xB5.
// listing_cell_to_utf8 gives the text a screen shows.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statemachine/state_record.h"

namespace rivulet {

inline constexpr int kListingColumns = 18;
inline constexpr int kWalkRowLimit = 1000;
// The pump time-out state when none is simulated; never a state index.
inline constexpr unsigned kNoTimeoutState = 255;

struct ListingColumn {
    const char* header;
    int width;  // in average character widths
};
const std::array<ListingColumn, kListingColumns>& listing_columns();
// Width of a column with "Shrink Counter & Trigger Columns" ticked or not.
int listing_column_width(int column, bool shrink);

enum class ListingMode { Definition = 0, DryRun = 1 };
enum class WalkEnd { Mode, InvalidReference, Limit };

struct WalkOptions {
    ListingMode mode = ListingMode::Definition;
    unsigned start_state = 0;                  // Dry Run only
    unsigned timeout_state = kNoTimeoutState;  // Dry Run only
};

struct ListingRow {
    uint8_t state = 0;
    std::array<std::string, kListingColumns> cells;
};

struct Listing {
    ListingMode mode = ListingMode::Definition;
    std::vector<ListingRow> rows;
    WalkEnd end = WalkEnd::InvalidReference;
    unsigned invalid_reference = 0;  // the state number that ended the walk, for InvalidReference
    uint8_t last_mode = 0;           // the mode of the last state listed
};

// Walks `states` (state 0 first; at least one). Nothing in the table changes.
Listing state_machine_walk(std::span<const StateRecord> states, const WalkOptions& options);

// The message box after a dry run, caption kDryRunCaption; nullopt for a definition listing.
inline constexpr const char* kDryRunCaption = "State Machine Dry Run";
std::optional<std::string> dry_run_end_message(const Listing& listing);

// A cell as UTF-8 for the screen. The cells' only byte above 0x7F is the micro sign 0xB5; high
// bytes are read as Latin-1, which agrees with Windows-1252 there.
std::string listing_cell_to_utf8(std::string_view cell);

// ---- The "State Machine Definition" window

inline constexpr const char* kDefinitionCaption = "State Machine Definition";

struct DefinitionControls {
    ListingMode mode = ListingMode::Definition;
    std::string start_text = "0";
    bool timeout_ticked = false;
    std::string timeout_text = "0";
    bool shrink = false;
};

struct DefinitionEnabling {
    bool go = false;
    bool start_edit = false;     // with its label
    bool timeout_check = false;
    bool timeout_edit = false;
    bool start_red = false;
    bool timeout_red = false;
    bool simulate_depth = false;  // "Simulate Depth Triggers" is never enabled
    bool operator==(const DefinitionEnabling&) const = default;
};

// A state-number entry: unsigned decimal; unreadable is 0, too large saturates.
unsigned parse_state_entry(std::string_view text);
// Entries above the last index are clamped to it, except in a table whose last index is 0
// (one state, or an empty editor), where they are taken as typed.
unsigned clamp_state_entry(unsigned value, unsigned last_index);

DefinitionEnabling definition_enabling(const DefinitionControls& c, unsigned last_index);
WalkOptions definition_walk_options(const DefinitionControls& c, unsigned last_index);
// "State Machine %s (%d states)".
std::string definition_title(ListingMode mode, unsigned last_index);

}  // namespace rivulet
