#pragma once
// The frame the processing dialogs share: the choice and opening of the raw file, the result
// list, the processing log, Process, Save and Close, and the progress of a run with its Cancel
// button. A run goes on a worker thread; its rows and log lines reach the lists in batches, and
// the dialog's buttons and parameters stay disabled until it ends.
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "processing/job.h"
#include "processing/ph.h"
#include "processing/raw_file.h"
#include "processing/result_list.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace rivulet::ui {
class RowModel;
}

namespace rivulet::gui {

// The texts of one chemistry's dialog.
struct ChemistryTexts {
    const char* title;       // window title, and the caption of the opening messages
    const char* name;        // "Nutrient", "pH", "TA", "DIC" in the wrong-type message
    const char* no_header;   // shown when the file has no header
    const char* io_caption;  // caption of "I/O error reading input file"
};


// The opening of a single-file dialog: the file choice, the header read with `read_header`, and
// the messages for a file without a header or of another chemistry. nullopt when the dialog is
// not to be shown (cancelled, wrong type, unreadable); otherwise the open file and whether the
// controls are to be filled from the header.
struct RawFileOpening {
    std::shared_ptr<FileSource> file;
    std::string path;
    bool fill = false;
};
std::optional<RawFileOpening> open_raw_file(QWidget* parent, const ChemistryTexts& texts,
                                            const std::function<HeaderInfo(LineReader&)>& read_header,
                                            const std::function<bool(uint8_t)>& type_accepted);

// Small control helpers the four parameter panels share.
QLineEdit* state_edit(QWidget* parent);  // digits only
QLineEdit* real_edit(QWidget* parent);    // shows a value; never read
// An edit for a real parameter, named by `caption` in messages. Its text is red while it is not a
// number (real_from_entry: the whole text, a decimal comma read as a point).
QLineEdit* real_edit(QWidget* parent, const QString& caption);
// A real edit shows its value rounded ("%g", "%.5f"); until its text is changed it reads back as
// the exact value it was filled with, so that an untouched header is processed as it stands.
void fill_real(QLineEdit* edit, float value, const std::string& text);
// nullopt when the text is not a number: a value is never taken from part of a text.
std::optional<float> read_real(const QLineEdit* edit);
// Before a command that uses the real edits: the first enabled one whose text is not a number is
// named in a message (captioned with the dialog's window title), and false returned. Disabled
// edits are not used, so they are not checked.
bool check_reals(QWidget* dialog, const std::vector<const QLineEdit*>& edits);
// Selects the entry bound to `value`; a value the list does not offer (a channel above 7 from a
// header) is added as its number, so that it is shown and processed as the header gives it.
void select_or_add(QComboBox* combo, int value);
void fill_channel_combo(QComboBox* combo, bool with_none);  // "0".."7" (after "None" 255)

class ProcessingFrame : public QWidget {
    Q_OBJECT
public:
    // `save_columns` of `columns` go into the processed output file. Without `with_process` the
    // frame has no Process button (batch processing starts when the files are chosen).
    ProcessingFrame(const char* io_caption, std::vector<ResultColumn> columns, std::size_t save_columns,
                    bool with_process, QWidget* parent);
    ~ProcessingFrame() override;

    void set_file(std::shared_ptr<FileSource> file, const std::string& path);
    // A widget (the parameters) that is disabled while a run goes on.
    void lock_while_busy(QWidget* w) { locked_.push_back(w); }
    void set_heading(std::size_t column, const std::string& heading, int width);

    // Reads the file from its start into the list and log (a chemistry's record reader with the
    // parameters of the controls); false on a read error.
    using Reader = std::function<bool(LineReader&, ResultList&, ProcessingLog&)>;
    // Process: clears the log, disables Save and runs `reader` on the worker thread.
    void process(Reader reader);
    // Batch processing of nutrient files into the list, after the rows already there.
    void process_batch(std::vector<std::string> paths);
    void cancel();
    bool busy() const { return job_ != nullptr; }
    // Save: proposes "<raw name>-processed.csv" beside the (first) raw file, and refuses a path
    // that is one of the raw files.
    void save();

    const ResultList& list() const { return list_; }

    // Lines kept in the log list; older ones are dropped.
    static constexpr std::size_t kLogCap = 100000;

signals:
    void process_clicked();
    // After a batch of a run's rows and log lines has reached the lists.
    void progressed();
    // After a run's end has been applied (Save enabled or the failure shown).
    void finished();

private:
    // What a run's end means: whether Save is to be enabled and whether a read error is to be shown.
    struct EndVerdict {
        bool enable_save = false;
        bool read_error = false;
    };
    void start(ProcessingJob::Body body, uint64_t total_bytes, std::function<EndVerdict(const JobEnd&)> judge);
    void apply_progress(const JobProgress& p);
    void apply_end(JobEnd& end, const EndVerdict& verdict);
    void set_busy(bool busy);
    void show_bytes(uint64_t bytes);
    void show_raw_file(const QString& text, const std::string& path);
    void fit_columns();

    const char* io_caption_;
    std::size_t save_columns_;
    ResultList list_;
    std::shared_ptr<FileSource> file_;
    std::string path_;
    // The raw files of the list (the open file, or the files of a batch): Save never writes over
    // one of them.
    std::vector<std::string> raw_paths_;
    bool batch_ = false;
    uint64_t total_bytes_ = 0;
    std::vector<QWidget*> locked_;
    std::unique_ptr<ProcessingJob> job_;

    // The open raw file's path (a batch: "File i of n: <path>" of the file being read), elided in
    // the middle when it is too long, the whole path as its tooltip.
    QLabel* raw_file_;
    ui::RowModel* results_;
    ui::RowModel* log_;
    QTableView* result_view_;
    QTableView* log_view_;
    QProgressBar* progress_;
    QPushButton* process_ = nullptr;
    QPushButton* save_;
    QPushButton* cancel_;
    QPushButton* close_;
};

}  // namespace rivulet::gui
