/*
 * Runs each editor command as a sequence of steps over the StateMachine, collecting status-bar
 * texts in the order they are set and showing prompts and results through UserMessages. A table
 * counts as unsaved when is_modified reports it, and take_baseline after a successful load or save
 * makes the current table the new reference point. Sensor reads and writes each have a blocking
 * form that chains a start text, the transfer and a matching *_finish function, so a window can
 * run the transfer elsewhere and call the finish itself. The IncompleteSensorTable helpers are
 * pure: they take the current record and return the next one or a text, leaving storage to the
 * caller.
 */
#include "statemachine/editor_commands.h"

#include "statemachine/files.h"
#include "util/format.h"

namespace rivulet {

namespace {

// Save to file as the prompt runs it (no baseline, no "Saved"). True when the file was saved.
bool save_to_file_step(StateMachine& m, const std::optional<std::string>& path, UserMessages& ui,
                       StatusTexts& statuses) {
    // A null path means the save dialog was cancelled; returning false lets offer_save turn this
    // into Stop so the caller does not go on.
    if (!path) {
        statuses.emplace_back("Save cancelled");
        return false;
    }
    // A failed write shows a warning and adds no status text, so the text set before it stays on
    // the status bar.
    if (!state_machine_save_file(m, *path)) {
        ui.show("Save To File", "Failed to save file", MessageButtons::Ok, MessageIcon::Warning);
        return false;
    }
    statuses.emplace_back("File saved");
    return true;
}

}  // namespace

// Defaults are read before the link check, so a null link still reaches
// state_machine_read_defaults. When connected the texts are the loading text followed by the
// finish texts, e.g. {"Loading state machine from sensor...", "Loaded state machine successfully
// from sensor"}.
StatusTexts editor_open(StateMachine& m, HidLink* link, const TransferOptions& options) {
    state_machine_read_defaults(m, link);
    if (!link) {
        m.clear();
        return {"Empty state machine (not connected)"};
    }
    StatusTexts statuses{kOpenLoadingText};
    for (auto& s : editor_open_finish(m, read_sensor_table(*link, options))) statuses.push_back(std::move(s));
    return statuses;
}

// A failed read clears the table instead of keeping the previous one; a good read is loaded and
// baselined, so the fresh table does not count as modified.
StatusTexts editor_open_finish(StateMachine& m, const SensorTableRead& read) {
    if (!read.ok) {
        m.clear();
        return {"Failed to load state machine from sensor"};
    }
    m.load_from_sensor(read.states);
    m.take_baseline();
    return {"Loaded state machine successfully from sensor"};
}

// Blocking form: start text, write, then the same finish a worker-thread caller would run.
StatusTexts editor_save_to_sensor(StateMachine& m, HidLink& link, UserMessages& ui, const TransferOptions& options) {
    StatusTexts statuses{kSaveStartedText};
    const SensorTableWrite result = write_sensor_table(link, m.states(), options);
    for (auto& s : editor_save_to_sensor_finish(m, result, ui)) statuses.push_back(std::move(s));
    return statuses;
}

namespace {
// After "k of n states were written" when the answer to state k was lost.
std::string unconfirmed_note(int written, bool unconfirmed) {
    // Yields an empty string when the last answer arrived; with written 3 it appends "; the answer
    // for state 3 was lost, so the sensor may hold it too".
    return unconfirmed ? format("; the answer for state %d was lost, so the sensor may hold it too", written) : "";
}
}  // namespace

// For written 3, total 10 the body reads "3 of 10 states were written." followed by the advice to
// save again.
std::string incomplete_table_message(int written, int total, bool unconfirmed) {
    return format("%s\n\nThe sensor now holds an incomplete state machine: %d of %d states were written%s. Save the "
                  "state machine to the sensor again before the sensor is started.",
                  kSaveToSensorFailedText, written, total, unconfirmed_note(written, unconfirmed).c_str());
}

std::string incomplete_table_status(int written, int total) {
    return format("Sensor holds an incomplete state machine (%d of %d states written)", written, total);
}

// Three outcomes: a failure that wrote nothing shows only the message and returns no text; a
// partial write shows the longer message and returns the incomplete status; success takes the
// baseline because the sensor now holds this table.
StatusTexts editor_save_to_sensor_finish(StateMachine& m, const SensorTableWrite& result, UserMessages& ui) {
    if (!result.ok) {
        // The baseline stays: the table is not on the sensor, whatever part of it reached it.
        if (!result.incomplete()) {
            ui.show(kSaveToSensorCaption, kSaveToSensorFailedText, MessageButtons::Ok, MessageIcon::Warning);
            return {};
        }
        ui.show(kSaveToSensorCaption, incomplete_table_message(result.written, result.total, result.unconfirmed),
                MessageButtons::Ok,
                MessageIcon::Warning);
        return {incomplete_table_status(result.written, result.total)};
    }
    m.take_baseline();
    ui.show(kSaveToSensorCaption, "Saved successfully.", MessageButtons::Ok, MessageIcon::Warning);
    return {"Save complete"};
}

// Returns true without asking when there is no record or it names another sensor; only a Yes
// answer allows the start.
bool confirm_start_with_incomplete_table(const std::optional<IncompleteSensorTable>& record, std::string_view path,
                                         UserMessages& ui) {
    if (!record || record->path != path) return true;
    const std::string question =
        format("The sensor holds an incomplete state machine: only %d of %d states were written when a save to it "
               "ended. Save the state machine to the sensor again before starting it.\n\nStart the sensor anyway?",
               record->written, record->total);
    return ui.show("Start", question, MessageButtons::YesNo, MessageIcon::Warning) == MessageAnswer::Yes;
}

bool editor_confirm_stop_saving(UserMessages& ui) {
    return ui.show(kSaveToSensorCaption, kStopSavingQuestion, MessageButtons::YesNo, MessageIcon::Question) ==
           MessageAnswer::Yes;
}

// Checked in this order so any partial write replaces an earlier record, even one for another
// sensor. Example: record {A, 3, 10}; a complete write to B keeps it, a complete write to A clears
// it.
std::optional<IncompleteSensorTable> incomplete_after_write(std::optional<IncompleteSensorTable> record,
                                                            const std::string& path, const SensorTableWrite& result) {
    if (result.incomplete()) return IncompleteSensorTable{path, result.written, result.total};
    if (result.ok && record && record->path == path) return std::nullopt;
    return record;
}

// Uses the same path match as confirm_start_with_incomplete_table, so a record for another sensor
// adds no status.
std::optional<std::string> incomplete_status_on_open(const std::optional<IncompleteSensorTable>& record,
                                                     std::string_view path) {
    if (!record || record->path != path) return std::nullopt;
    return incomplete_table_status(record->written, record->total);
}

bool editor_refresh_prepare(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path,
                            StatusTexts& statuses) {
    if (!editor_offer_save(m, kRefreshCaption, ui, choose_save_path, statuses)) {
        statuses.emplace_back("Load from sensor cancelled.");
        return false;
    }
    return true;
}

// Blocking form; when the prompt is cancelled only the cancel text is returned and nothing is
// read.
StatusTexts editor_refresh_from_sensor(StateMachine& m, HidLink& link, UserMessages& ui,
                                       const ChooseSavePath& choose_save_path, const TransferOptions& options) {
    StatusTexts statuses;
    if (!editor_refresh_prepare(m, ui, choose_save_path, statuses)) return statuses;
    statuses.emplace_back(kRefreshStartedText);
    for (auto& s : editor_refresh_finish(m, read_sensor_table(link, options), ui)) statuses.push_back(std::move(s));
    return statuses;
}

// On failure restore_baseline is called, unlike editor_open_finish which clears the table.
StatusTexts editor_refresh_finish(StateMachine& m, const SensorTableRead& read, UserMessages& ui) {
    if (!read.ok) {
        m.restore_baseline();
        ui.show(kRefreshCaption, "Failed to refresh state machine from sensor controller", MessageButtons::Ok,
                MessageIcon::Warning);
        return {"Refresh failed"};
    }
    m.load_from_sensor(read.states);
    m.take_baseline();
    ui.show(kRefreshCaption, "Refreshed successfully.", MessageButtons::Ok, MessageIcon::Warning);
    return {"Refresh complete"};
}

namespace {

// GoOn: nothing was saved; SavedGoOn: the table was written to a file; Stop: the caller must not
// continue.
enum class Offered { GoOn, SavedGoOn, Stop };

// An unmodified table skips the prompt. Any answer other than Yes or No, such as Cancel, yields
// Stop.
Offered offer_save(StateMachine& m, std::string_view caption, UserMessages& ui, const ChooseSavePath& choose_save_path,
                   StatusTexts& statuses) {
    if (!m.is_modified()) return Offered::GoOn;
    switch (ui.show(caption, "Save current state machine to file first?", MessageButtons::YesNoCancel,
                    MessageIcon::Question)) {
    case MessageAnswer::Yes:
        // An empty choose_save_path function passes nullopt, which save_to_file_step treats as a
        // cancelled dialog.
        return save_to_file_step(m, choose_save_path ? choose_save_path() : std::nullopt, ui, statuses)
                   ? Offered::SavedGoOn
                   : Offered::Stop;
    case MessageAnswer::No:
        return Offered::GoOn;
    default:
        return Offered::Stop;
    }
}

}  // namespace

// Folds SavedGoOn into GoOn; unlike editor_may_close it takes no baseline after a save here.
bool editor_offer_save(StateMachine& m, std::string_view caption, UserMessages& ui,
                       const ChooseSavePath& choose_save_path, StatusTexts& statuses) {
    return offer_save(m, caption, ui, choose_save_path, statuses) != Offered::Stop;
}

// The caption depends on connection; on a refusal kKeptUnsavedText is appended after any texts the
// prompt added.
bool editor_open_prepare(StateMachine& m, bool connected, UserMessages& ui, const ChooseSavePath& choose_save_path,
                         StatusTexts& statuses) {
    if (editor_offer_save(m, connected ? kOpenLoadCaption : kOpenEmptyCaption, ui, choose_save_path, statuses))
        return true;
    statuses.emplace_back(kKeptUnsavedText);
    return false;
}

// A table saved at this prompt is baselined here, since it stays in memory after the window
// closes.
bool editor_may_close(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path,
                      StatusTexts& statuses) {
    switch (offer_save(m, kExitCaption, ui, choose_save_path, statuses)) {
    case Offered::SavedGoOn:
        m.take_baseline();
        return true;
    case Offered::GoOn:
        return true;
    case Offered::Stop:
        break;
    }
    return false;
}

// A successful load returns two texts; a failed one returns none, so the previous status stays.
StatusTexts editor_load_from_file(StateMachine& m, const std::optional<std::string>& path, UserMessages& ui) {
    if (!path) return {"Load cancelled"};
    // A file that cannot be read leaves the table as it was: there is no prompt before a load,
    // so emptying the table here would lose unsaved edits.
    if (!state_machine_load_file(m, *path)) {
        ui.show("Load From File", "Failed to load file", MessageButtons::Ok, MessageIcon::Warning);
        return {};
    }
    m.take_baseline();
    return {"File loaded", "Loaded state machine successfully from file"};
}

// The baseline moves only when the write succeeded, and "Saved" then follows "File saved".
StatusTexts editor_save_to_file(StateMachine& m, const std::optional<std::string>& path, UserMessages& ui) {
    StatusTexts statuses;
    if (save_to_file_step(m, path, ui, statuses)) {
        m.take_baseline();
        statuses.emplace_back("Saved");
    }
    return statuses;
}

// After the table is replaced, an empty text is set last, which blanks the status bar.
StatusTexts editor_new(StateMachine& m, UserMessages& ui, const ChooseSavePath& choose_save_path) {
    StatusTexts statuses;
    if (!editor_offer_save(m, "New", ui, choose_save_path, statuses)) return statuses;
    m.new_table();
    statuses.emplace_back("");
    return statuses;
}

// Navigation returns an empty string on success and nullopt when refused; Next relies on
// set_current refusing an index past the end.
std::optional<std::string> editor_table_command(StateMachine& m, TableCommand command) {
    switch (command) {
    case TableCommand::Next:
        if (!m.set_current(m.current() + 1u)) return std::nullopt;
        return std::string();
    case TableCommand::Previous:
        // Checked before subtracting so the index never goes below zero.
        if (m.current() == 0) return std::nullopt;
        m.set_current(m.current() - 1u);
        return std::string();
    case TableCommand::Delete:
        if (!m.remove()) return std::nullopt;
        return std::string("Deleted");
    case TableCommand::InsertAfter:
    case TableCommand::InsertBefore:
        if (!m.insert(command == TableCommand::InsertAfter)) return std::nullopt;
        return std::string("Inserted");
    case TableCommand::Copy:
        // Copy has no refusal case, so it always reports "Copied".
        m.copy();
        return std::string("Copied");
    case TableCommand::Cut:
        if (!m.cut()) return std::nullopt;
        return std::string("Cut");
    case TableCommand::Undo:
        if (!m.undo()) return std::nullopt;
        return std::string("Undone");
    case TableCommand::Redo:
        if (!m.redo()) return std::nullopt;
        return std::string("Redone");
    }
    // Reached only with a value outside the listed enumerators.
    return std::nullopt;
}

std::optional<std::string> editor_paste(StateMachine& m, const std::optional<PasteOptions>& options) {
    // A cancelled options dialog and a paste the model refuses both give nullopt.
    if (!options || !m.paste(paste_flags(*options))) return std::nullopt;
    return std::string("Pasted");
}

std::optional<std::string> editor_go_to(StateMachine& m, const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The text is parsed against last_index; an unparsable text or a target set_current refuses
    // gives nullopt.
    const auto target = goto_state_target(*text, m.last_index());
    if (!target || !m.set_current(*target)) return std::nullopt;
    return std::string();
}

}  // namespace rivulet
