#pragma once
// "Edit State Machine": the in-memory state table one state at a time, its table commands with
// undo and redo, the transfers to and from the sensor (on a worker thread, with progress), files,
// the definition window and the measurement schedule.
#include <QDialog>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "link/hid_link.h"
#include "statemachine/editor.h"
#include "statemachine/editor_commands.h"
#include "statemachine/state_machine.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace rivulet {
class BackgroundTask;
}

namespace rivulet::gui {

class CentredText;

// What the editor keeps between openings: the table (with its baseline, clipboard and undo
// history), the last "Paste options" choice, and the sensor a Save to Sensor left holding part of
// a table, until a whole table has been saved to it.
struct EditorSession {
    StateMachine machine;
    PasteOptions last_paste;

    const std::optional<IncompleteSensorTable>& incomplete_sensor_table() const { return incomplete_; }
    // A table written to the sensor at `path` other than by the editor (a configuration file).
    void note_table_write(const std::string& path, const SensorTableWrite& result) {
        incomplete_ = incomplete_after_write(incomplete_, path, result);
    }

private:
    friend class StateMachineEditor;
    std::optional<IncompleteSensorTable> incomplete_;
};

class StateMachineEditor : public QDialog {
    Q_OBJECT
public:
    // Opens the editor modally over `parent` on `session` (the main window keeps one for the
    // program's life, so the table survives closing the editor), loading the table from the sensor
    // when `connected`.
    static void run(QWidget* parent, EditorSession& session, std::shared_ptr<HidLink> link, bool connected);

    StateMachineEditor(EditorSession& session, std::shared_ptr<HidLink> link, bool connected,
                       QWidget* parent = nullptr);
    ~StateMachineEditor() override;

    // Opening: the defaults blocks and the table from the sensor (on a worker thread), or an empty
    // table when not connected.
    void open_table();

    // The controls of the current state.
    void fill_state_fields(const EditorFields& f);
    EditorFields read_state_fields() const;
    void show_current();
    void store_fields();

    // ---- Commands (also reached through the menus, keys and buttons)
    void save_to_sensor();
    void refresh_from_sensor();
    void load_from_file();
    void save_to_file();
    void new_table();
    void table_command(TableCommand command);
    void paste();
    void go_to_state();
    void summary();
    void schedule();

    bool busy() const { return task_ != nullptr; }
    QString status_text() const;
    const StateMachine& machine() const { return session_.machine; }

    // The action of a table command (the menus and the toolbar share them).
    QAction* action(TableCommand command) const;

signals:
    // Every status-bar text as it is set (the last one stays shown).
    void status_changed(const QString& text);
    // A sensor transfer ended and its texts and messages were shown.
    void transfer_finished();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Every way of closing the window ends here: a running write is only stopped once the user
    // agreed, and unsaved edits are offered for saving first.
    void done(int result) override;

private:
    struct CounterRow {
        QComboBox* kind = nullptr;
        QLineEdit* increment = nullptr;
        QLineEdit* max_value = nullptr;
        QLineEdit* goto_state = nullptr;
    };

    void build_menus();
    QWidget* build_state_area();
    void apply_enabling(const EditorEnabling& e);
    void update_enabling();
    void react(EditorChange change);
    void set_status(const QString& text);
    void set_statuses(const StatusTexts& texts);
    std::optional<std::string> choose_save_path();
    ChooseSavePath save_path_chooser();

    // Runs `work` off the user-interface thread with the progress row shown and the editing area
    // disabled, then `finish` on this thread (not at all when the window is gone by then).
    template <class Result>
    void run_transfer(std::function<Result(const TransferOptions&)> work, std::function<void(Result)> finish);
    void set_busy(bool busy);
    void show_progress(int done, int total);
    void end_transfer();
    void finish_write(const SensorTableWrite& result);
    void abandon_write();

    EditorSession& session_;
    std::shared_ptr<HidLink> link_;
    bool connected_;
    bool showing_ = false;  // controls are being filled: their change signals are not reactions
    EditorFields shown_;    // what the controls were last filled with
    std::unique_ptr<BackgroundTask> task_;
    uint64_t transfer_id_ = 0;
    // The Save to Sensor under way: the sensor's path and the states acknowledged so far (counted
    // by the worker), so that a write given up by closing the window is still recorded.
    struct RunningWrite {
        std::string path;
        int total = 0;
        std::shared_ptr<std::atomic<int>> written;
    };
    std::optional<RunningWrite> write_;

    QMenuBar* menu_bar_;
    QWidget* area_;
    CentredText* state_number_;
    QLabel* count_line_;
    QLabel* status_;
    QProgressBar* progress_;
    QPushButton* stop_;
    QWidget* progress_row_;

    QComboBox* mode_;
    std::array<QCheckBox*, 16> valves_{};
    std::array<QComboBox*, 4> leds_{};
    std::array<QLineEdit*, 4> led_currents_{};
    QCheckBox* photodiode_power_;
    QCheckBox* hall_power_;
    QCheckBox* operate_pump_;
    QLineEdit* winding_current_;
    QLineEdit* step_period_;
    QComboBox* microstepping_;
    QComboBox* direction_;
    QComboBox* stop_condition_;
    QLineEdit* hall_stop_inject_;
    QLineEdit* hall_stop_withdraw_;
    QLineEdit* stop_time_;
    QLineEdit* step_count_;
    QLineEdit* hall_timeout_next_;
    QComboBox* rec_;
    QCheckBox* send_sync_;
    QLineEdit* sync_value_;
    QLineEdit* default_next_;
    std::array<CounterRow, 6> counters_{};
    QComboBox* diving_;
    QLineEdit* diving_goto_;
    QComboBox* climbing_;
    QLineEdit* climbing_goto_;
    QRadioButton* wait_seconds_;
    QRadioButton* wait_schedule_;
    QLineEdit* delay_;
    QPushButton* schedule_;
    QPushButton* save_to_sensor_;
    QPushButton* refresh_;
    QPushButton* summary_;
    QPushButton* previous_;
    QPushButton* next_;

    std::array<QAction*, 9> table_actions_{};  // by TableCommand
    QAction* paste_action_;
    QAction* new_action_;
    QAction* load_action_;
    QAction* save_file_action_;
    QAction* exit_action_;
    QAction* go_to_action_;
};

}  // namespace rivulet::gui
