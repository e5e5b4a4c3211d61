#pragma once
// The editor's commands as sequences over the model: each sets status-bar texts (returned in the
// order they are set; the last one stays) and shows its messages through UserMessages. File
// dialogs stay in the window: a command gets the chosen path, or nullopt when the user cancelled.
//
// Before any of these the window stores the shown fields into the current state
// (StateMachine::apply_edit with editor_store_fields), and afterwards it shows the current state.
//
// The sensor transfers come in two forms: whole (for a caller that may block), and as a begin
// text, a transfer the window runs on a worker thread (read_sensor_table / write_sensor_table
// with progress and stop), and a finish run back on the window's thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/hid_link.h"
#include "statemachine/editor.h"
#include "statemachine/state_machine.h"
#include "statemachine/transfer.h"
#include "util/messages.h"

namespace rivulet {

using StatusTexts = std::vector<std::string>;
// The save dialog of "Save to file" when the unsaved-edits prompt needs it.
using ChooseSavePath = std::function<std::optional<std::string>()>;

// ---- Opening the editor: defaults, then the table from the sensor, or an empty table.
inline constexpr const char* kOpenLoadingText = "Loading state machine from sensor...";
// `link` null: not connected.
StatusTexts editor_open(StateMachine& m, HidLink* link, const TransferOptions& options = {});
StatusTexts editor_open_finish(StateMachine& m, const SensorTableRead& read);
// The table the session holds may carry edits from an earlier opening: opening asks before it is
// replaced, with kOpenLoadCaption when connected (it would be loaded over) and kOpenEmptyCaption
// when not (it would be emptied). True: go on and replace it. False: keep it and load nothing; the
// texts then end with kKeptUnsavedText.
inline constexpr const char* kOpenLoadCaption = "Load (from sensor)";
inline constexpr const char* kOpenEmptyCaption = "Edit State Machine";
inline constexpr const char* kKeptUnsavedText = "Kept the unsaved state machine (not loaded from sensor)";
bool editor_open_prepare(StateMachine& m, bool connected, UserMessages& ui, const ChooseSavePath& choose_save_path,
                         StatusTexts& statuses);

// ---- Closing the editor: the unsaved-edits question with kExitCaption. True when the window may
// close; the table stays in memory either way. A table saved to a file here is its new baseline, so
// the next opening does not ask about it again.
inline constexpr const char* kExitCaption = "Exit";
bool editor_may_close(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path,
                      StatusTexts& statuses);

// ---- "Save to Sensor"
inline constexpr const char* kSaveToSensorCaption = "Save (to sensor)";
inline constexpr const char* kSaveStartedText = "Save started";
inline constexpr const char* kSaveToSensorFailedText = "Failed to save state machine to sensor";
StatusTexts editor_save_to_sensor(StateMachine& m, HidLink& link, UserMessages& ui,
                                  const TransferOptions& options = {});
// `result` is write_sensor_table's. A write that ended after replacing some states says so in the
// failure message and in the status text (incomplete_table_message / incomplete_table_status).
StatusTexts editor_save_to_sensor_finish(StateMachine& m, const SensorTableWrite& result, UserMessages& ui);
// `unconfirmed`: the answer to state `written` was lost, so the sensor may hold that one too.
std::string incomplete_table_message(int written, int total, bool unconfirmed = false);
std::string incomplete_table_status(int written, int total);
// Asked before a running write is stopped (the Stop button, closing the window). True: stop it.
inline constexpr const char* kStopSavingQuestion =
    "Stop saving? The sensor will be left with an incomplete state machine that must be saved to it again "
    "before the sensor is started.";
bool editor_confirm_stop_saving(UserMessages& ui);

// A sensor whose table a write replaced only in part. It must not be started until a whole table
// has been written to it again.
struct IncompleteSensorTable {
    std::string path;
    int written = 0;
    int total = 0;
    bool operator==(const IncompleteSensorTable&) const = default;
};
// The record after a write to the sensor at `path`: set by a write that replaced some states but
// not all; cleared by a complete write to that sensor; otherwise kept (a write that failed at its
// first state changed nothing on the sensor).
std::optional<IncompleteSensorTable> incomplete_after_write(std::optional<IncompleteSensorTable> record,
                                                            const std::string& path, const SensorTableWrite& result);
// Before the sensor at `path` is started: when the record names it, asks whether to start it all
// the same (caption "Start"). True: start.
bool confirm_start_with_incomplete_table(const std::optional<IncompleteSensorTable>& record, std::string_view path,
                                         UserMessages& ui);
// The status shown after the editor opened on the sensor at `path`, when the record names it.
std::optional<std::string> incomplete_status_on_open(const std::optional<IncompleteSensorTable>& record,
                                                     std::string_view path);

// ---- "Refresh from Sensor"
inline constexpr const char* kRefreshCaption = "Refresh (from sensor)";
inline constexpr const char* kRefreshStartedText = "Refresh started";
StatusTexts editor_refresh_from_sensor(StateMachine& m, HidLink& link, UserMessages& ui,
                                       const ChooseSavePath& choose_save_path, const TransferOptions& options = {});
// The prompt before the transfer: false when the user cancelled (the texts say so). On true the
// caller sets kRefreshStartedText and reads.
bool editor_refresh_prepare(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path,
                            StatusTexts& statuses);
StatusTexts editor_refresh_finish(StateMachine& m, const SensorTableRead& read, UserMessages& ui);

// ---- Unsaved edits: "Save current state machine to file first?" with the caller's caption.
// True when the caller may go on (nothing to save, "No", or "Yes" and the file was saved).
bool editor_offer_save(StateMachine& m, std::string_view caption, UserMessages& ui,
                       const ChooseSavePath& choose_save_path, StatusTexts& statuses);

// ---- Files
StatusTexts editor_load_from_file(StateMachine& m, const std::optional<std::string>& path, UserMessages& ui);
StatusTexts editor_save_to_file(StateMachine& m, const std::optional<std::string>& path, UserMessages& ui);

// ---- "New": the prompt, then one default state.
StatusTexts editor_new(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path);

// ---- Table commands (keys in the window's key table). The status text to set, or nullopt when
// the command was refused and nothing changed.
enum class TableCommand { Next, Previous, Delete, InsertAfter, InsertBefore, Copy, Cut, Undo, Redo };
std::optional<std::string> editor_table_command(StateMachine& m, TableCommand command);
// Paste with the "Paste options" dialog's result; nullopt options: Cancel, no paste.
std::optional<std::string> editor_paste(StateMachine& m, const std::optional<PasteOptions>& options);
// "Go to state..." with the dialog's text; nullopt: the dialog was closed without OK.
std::optional<std::string> editor_go_to(StateMachine& m, const std::optional<std::string>& text);

}  // namespace rivulet
