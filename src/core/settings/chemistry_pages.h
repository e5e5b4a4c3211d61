#pragma once
// "Configure Chemistry" without its widgets: the row buffers that live as long as the program, the
// load and save of both chemistry blocks, one page's logic (its copies of the blocks, what its
// controls show, how they are read back and clamped, which of them are enabled) and the dialog's
// opening, tab change and save. The dialog only shows what a page holds and reads it back.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "link/frame.h"
#include "link/hid_link.h"
#include "params/chemistry_config.h"
#include "params/chemistry_params.h"
#include "settings/chemistry.h"
#include "util/messages.h"

namespace rivulet {

namespace chemistry_text {
inline constexpr const char* kTitle = "Configure Chemistry";
inline constexpr const char* kLoadFailedSeeCompatibility =
    "Failed to load chemistry config: please see View/Compatibility";
inline constexpr const char* kLoadFailed = "Failed to load chemistry config";
inline constexpr const char* kSaveFailed = "Failed to save settings";
inline constexpr const char* kSaved = "%s Processing configuration saved";  // the tab label
inline constexpr const char* kLoadCaption = "Load";
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kTaNote =
    "pH = pKa + log10((R - e1) / (e2 - R x e3)) where R is temperature-corrected ratio of LED 1 && 2 "
    "absorbances";
inline constexpr const char* kAmmoniaNote = "There are currently no ammonia processing parameters.";
inline constexpr const char* kNotYetImplemented = "Not yet implemented";
}  // namespace chemistry_text

// ---- The row buffers -----------------------------------------------------------------------------

// One parameter buffer per row of the chemistry table, of the row's length, for the program's
// life; the five nutrient rows share one (one chemistry is edited at a time). Each starts at its
// page's defaults.
class ChemistryBuffers {
public:
    ChemistryBuffers();
    std::span<uint8_t> row(std::size_t row);
    std::span<const uint8_t> row(std::size_t row) const;

private:
    std::array<uint8_t, GenericParams::kSize> generic_;
    std::array<uint8_t, NutrientParams::kSize> nutrient_;
    std::array<uint8_t, PhParams::kSize> ph_;
    std::array<uint8_t, TaParams::kSize> ta_;
    std::array<uint8_t, DicParams::kSize> dic_;
    std::array<uint8_t, AmmoniaParams::kSize> ammonia_;
};

struct ChemistryLoad {
    CommandStatus status = status::kOk;
    std::size_t tab = 0;  // the row of the sensor's chemistry (0 when there is none)
};
// GET_CHEMISTRY_CONFIG into `current`, then the parameter block of its chemistry into the row's
// buffer. A chemistry type not in the table gives status 4.
ChemistryLoad load_chemistry(HidLink& link, ChemistryConfig& current, ChemistryBuffers& buffers);
// SET_CHEMISTRY_CONFIG with `current`; when that succeeds, the parameter block of row `tab`.
CommandStatus save_chemistry(HidLink& link, const ChemistryConfig& current, std::size_t tab,
                             const ChemistryBuffers& buffers);

// ---- Combo boxes ---------------------------------------------------------------------------------

struct ChemistryComboEntry {
    int value;
    const char* label;
};
using ChemistryComboList = std::span<const ChemistryComboEntry>;
extern const std::array<ChemistryComboEntry, 1> kSensorVersionEntries;
extern const std::array<ChemistryComboEntry, 8> kChannelEntries;            // "0".."7"
extern const std::array<ChemistryComboEntry, 9> kMonitorChannelEntries;     // "None" = 255, "0".."7"
extern const std::array<ChemistryComboEntry, 4> kNutrientOutputEntries;
extern const std::array<ChemistryComboEntry, 3> kStandardAdjustmentEntries;
extern const std::array<ChemistryComboEntry, 4> kNutrientTriggerEntries;
extern const std::array<ChemistryComboEntry, 2> kPhMultiplexerEntries;
extern const std::array<ChemistryComboEntry, 3> kTaMultiplexerEntries;
extern const std::array<ChemistryComboEntry, 4> kTaTriggerEntries;
extern const std::array<ChemistryComboEntry, 3> kDicInletEntries;
// The value a combo box shows for a stored value: the value when an entry is bound to it, else the
// first entry's.
int combo_shown_value(ChemistryComboList entries, int value);

// ---- What each page's controls show ----------------------------------------------------------------

enum class ChemistryPageKind { Generic, Nutrient, Ph, Ta, Dic, Ammonia };
ChemistryPageKind chemistry_page_kind(uint8_t type);

// Edits hold their text as typed; combo boxes the value bound to the entry shown.
struct GenericControls {
    std::string sample_interval;  // common block
    std::string sample_intake_state, sample_measurement_state;
    std::array<std::string, 8> offset, scale;
};
struct NutrientControls {
    int sensor_version = 0;
    int output = 0;
    std::string sample_intake_state, sample_measurement_state, blank_measurement_state;
    std::string standard1_state, standard2_state;
    std::string standard1_concentration, standard2_concentration;  // micromolar
    int standard_adjustment = 0;
    int processing_trigger = 0;
    bool optical_correction = false;
    std::string oc_sample_state, oc_blank_state;
    std::array<int, 3> measure{};  // Medium, Short, Long
    std::array<int, 3> monitor{};
};
struct PhControls {
    std::string sample_interval;  // common block
    int multiplexer = 0;          // common block
    int sensor_version = 0;
    int input_channel_434 = 0, input_channel_578 = 0;
    std::string sample_intake_state, sample_measurement_state;
    std::string blank_start_offset, blank_end_offset;
    std::string absorbance_min_434, absorbance_max_578, dph_dt, r_adjust_scale, r_adjust_offset;
    std::string thermistor1_scale, thermistor2_scale;
};
struct TaControls {
    int multiplexer = 0;  // common block
    int sensor_version = 0;
    int measurement_channel = 0, monitoring_channel_led1 = 0, monitoring_channel_led2 = 0;
    std::string sample_intake_state, blank_state_led1, blank_state_led2, sample_state_led1, sample_state_led2;
    int processing_trigger = 0;
    std::string ct, acid_molarity, pka, e1, e2, e3;
};
struct DicInletControls {
    int type = kInletUnused;
    std::string intake_state, measurement_state, crm_value;
};
struct DicControls {
    int sensor_version = 0;
    std::array<DicInletControls, 3> inlets;
};
struct AmmoniaControls {};
// In the order of ChemistryPageKind.
using ChemistryControls =
    std::variant<GenericControls, NutrientControls, PhControls, TaControls, DicControls, AmmoniaControls>;

// ---- Reading controls --------------------------------------------------------------------------

// An unsigned number typed into a field: the whole text without blanks around it; 0 when empty or
// not a number, saturated at 2^64-1.
uint64_t unsigned_from_entry(std::string_view text);
// The sample interval of the Generic and pH pages: 100..1000 ms.
uint32_t sample_interval_from_entry(std::string_view text);
// A real field: empty or unreadable text gives 0.
float real_or_zero(std::string_view text);
// A concentration in micromolar as typed, in nanomolar (truncated); unreadable text gives 0.
uint32_t nanomolar_or_zero(std::string_view text);

// ---- Texts and enabling rules ------------------------------------------------------------------------

// The caption of the selection box at the top of the page of a row ("Configure Sensor For ...").
std::string chemistry_selection_caption(std::size_t row);
// The TA multiplexers no longer supported (2 and 3) are named in a message; nullopt for others.
std::optional<std::string> ta_multiplexer_message(uint8_t multiplexer);
// The enabling rules of the nutrient and DIC pages, the dilution text and the concentration text
// are those of the processing dialogs (params/chemistry_params.h): nutrient_enabling,
// dic_inlet_enabling, dilution_text, standard_concentration_text.

// ---- One page ------------------------------------------------------------------------------------

// The page of one row: its own copies of the common block and of its parameter block, its
// selection, and what its controls show. The dialog puts what the user typed into controls()
// before every request that reads them and shows controls() after every request.
class ChemistryPage {
public:
    explicit ChemistryPage(std::size_t row);

    std::size_t row() const { return row_; }
    uint8_t type() const { return kChemistryTable[row_].type; }
    std::string_view label() const { return kChemistryTable[row_].label; }
    ChemistryPageKind kind() const { return kind_; }
    std::string selection_caption() const { return chemistry_selection_caption(row_); }

    bool selected() const { return selected_; }
    void set_selected(bool selected) { selected_ = selected; }
    ChemistryControls& controls() { return controls_; }
    const ChemistryControls& controls() const { return controls_; }
    const ChemistryConfig& config_copy() const { return config_; }
    std::span<const uint8_t> params_copy() const { return std::span(params_).first(length()); }

    // The page contract. write_config stores the page's type, sample interval and multiplexer in its
    // copy of the common block and copies all 18 bytes to `out`.
    void write_config(ChemistryConfig& out);
    // Replaces the copy, shows its sample interval and multiplexer, sets the selection. Returns a
    // message to show (a TA multiplexer no longer supported).
    std::optional<std::string> load_config(const ChemistryConfig& config, bool selected);
    // Reads every control into the parameter copy (clamped) and copies the block to `out` (nothing
    // when `out` is empty; else it has the row's length).
    void write_params(std::span<uint8_t> out);
    void load_params(std::span<const uint8_t> block);
    // The page's defaults: type of the page, 1000 ms and no multiplexer (pH: 100 ms, multiplexer
    // 1), start states as a new sensor has them.
    void reset_config(ChemistryConfig* out, bool selected);
    void reset_params(std::span<uint8_t> out);

    // The nutrient page's rules for its current controls (all enabled on other pages).
    NutrientEnabling nutrient_rules() const;

private:
    std::size_t length() const { return kChemistryTable[row_].params_length; }
    void show_config();
    void show_params();

    std::size_t row_;
    ChemistryPageKind kind_;
    ChemistryConfig config_;
    std::array<uint8_t, kMaxChemistryParams> params_{};
    bool selected_ = false;
    ChemistryControls controls_;
};

// The defaults of a page's common block and parameter block.
ChemistryConfig default_page_config(std::size_t row);

// ---- The dialog -----------------------------------------------------------------------------------

// The dialog's state: the current common block, the selected tab and its one page.
class ChemistrySession {
public:
    ChemistrySession(HidLink& link, ChemistryBuffers& buffers);

    // Reads both blocks and opens the page of the sensor's chemistry. When the firmware's blocks
    // cannot be read (status 4, or a chemistry not in the table) it says so and opens the Generic
    // page at its defaults; false (after saying so) when the dialog must not open.
    bool open(UserMessages& ui);
    // Replaces the page by the one of `tab`: the sensor's chemistry is read again, another one shows
    // its defaults, not selected.
    void change_tab(std::size_t tab, UserMessages& ui);
    // Writes the page as the sensor's chemistry and shows what was saved; false on failure.
    bool save(UserMessages& ui);

    std::size_t tab() const { return tab_; }
    ChemistryPage& page() { return *page_; }
    const ChemistryPage& page() const { return *page_; }
    const ChemistryConfig& current() const { return current_; }
    bool save_enabled() const { return page_->selected(); }

private:
    void load_page(UserMessages& ui);

    HidLink& link_;
    ChemistryBuffers& buffers_;
    ChemistryConfig current_;
    std::size_t tab_ = 0;
    std::unique_ptr<ChemistryPage> page_;
};

}  // namespace rivulet
