/*
 * Carries the save and load commands: the sensor's whole configuration out to a JSON file, and a
 * file's configuration back into the sensor. Every sensor transfer goes through run_with_progress.
 * It runs the work on a BackgroundTask behind a modal ProgressDialog, whose progress reports are
 * posted to the UI thread. It returns the result together with whether Stop was asked. Saving
 * reads the sensor, warns about unread blocks, then asks for a path and writes. Loading parses the
 * file first, then reads the sensor, checks for a refusal and shows the difference. Only then does
 * it write, handing the sensor's current configuration to the write.
 */
#include "gui/app/configuration_files.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"
#include "util/worker.h"

namespace rivulet::gui {

namespace {

// Builds the file dialog spec: title, a JSON filter plus an all-files filter, default suffix
// "json" and the initial name or path. Load passes an empty initial path.
ui::FileDialogSpec file_spec(const char* title, const QString& initial) {
    return {QString::fromLatin1(title),
            {QStringLiteral("Sensor Configuration Files (*.json)"), QStringLiteral("All Files (*)")},
            QStringLiteral("json"),
            initial};
}

// A transfer's window: what is being done, a bar of blocks, and Stop. Closing it asks the work to
// stop; it closes when the work has ended.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* parent, const char* title, std::function<void()> stop)
        : QDialog(parent), stop_(std::move(stop)) {
        setObjectName(QStringLiteral("configuration_progress"));
        setWindowTitle(QString::fromLatin1(title));
        text_ = new QLabel(this);
        text_->setObjectName(QStringLiteral("progress_text"));
        text_->setMinimumWidth(fontMetrics().averageCharWidth() * 50);
        bar_ = new QProgressBar(this);
        bar_->setObjectName(QStringLiteral("progress_bar"));
        // A 0..0 range makes the bar a busy indicator until the first progress report sets a real
        // range.
        bar_->setRange(0, 0);
        stop_button_ = new QPushButton(tr("Stop"), this);
        stop_button_->setObjectName(QStringLiteral("stop_button"));
        connect(stop_button_, &QPushButton::clicked, this, [this] { reject(); });
        auto* v = new QVBoxLayout(this);
        v->addWidget(text_);
        v->addWidget(bar_);
        v->addWidget(stop_button_, 0, Qt::AlignRight);
    }

    void show_progress(const ConfigurationProgress& p) {
        // The maximum is kept at least 1 so a report with total 0 does not bring the busy
        // indicator back. done is capped at total, so 12 of 10 shows a full bar.
        bar_->setRange(0, std::max(p.total, 1));
        bar_->setValue(std::min(p.done, p.total));
        text_->setText(ui::qs(p.text));
    }
    // finished_ is set before closing, so a later reject (Escape or the close box) simply closes
    // instead of asking the ended work to stop.
    void finish() {
        finished_ = true;
        QDialog::done(QDialog::Accepted);
    }
    // Stop, Escape and the close box all end up here. While the work runs, the window stays open,
    // Stop is disabled and stop_ is called. The window only closes through finish once the work
    // has returned.
    void reject() override {
        if (finished_) {
            QDialog::reject();
            return;
        }
        stop_button_->setEnabled(false);
        text_->setText(tr("Stopping..."));
        stop_();
    }

private:
    std::function<void()> stop_;
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* stop_button_ = nullptr;
    bool finished_ = false;
};

// result is value-initialised. stopped records that stop was asked at any time, even if the work
// still finished and returned a full result.
template <class Result>
struct Transfer {
    Result result{};
    bool stopped = false;
};

// Runs `work` on a worker thread behind a progress window and returns its result once it has
// ended; `stopped` when the user asked it to stop.
template <class Result>
Transfer<Result> run_with_progress(QWidget* parent, const char* title,
                                   std::function<Result(const ConfigurationTransferOptions&)> work) {
    // Shared by the UI thread and the closures posted from the worker. The shared_ptr lets those
    // closures keep it alive on their own.
    struct Shared {
        std::optional<Result> result;
        bool stop_asked = false;
        QEventLoop* waiting = nullptr;
    };
    auto shared = std::make_shared<Shared>();
    std::unique_ptr<BackgroundTask> task;
    // task is captured by reference and only assigned after the dialog exists, so a stop before
    // that finds it null and only sets stop_asked.
    ProgressDialog dialog(parent, title, [&task, shared] {
        shared->stop_asked = true;
        if (task) task->request_stop();
    });
    // Closures posted through this poster run on the UI thread, which is where show_progress and
    // finish touch the widgets.
    const ui::UiPoster poster(&dialog);
    ProgressDialog* window = &dialog;
    // The worker captures the dialog by raw pointer. The dialog is a local of this function, and
    // this function does not return before the result has been delivered.
    task = std::make_unique<BackgroundTask>([poster, window, shared, work = std::move(work)](std::stop_token stop) {
        ConfigurationTransferOptions options;
        // The work receives the task's stop token through its options, and a progress callback
        // that forwards each report to the window.
        options.stop = std::move(stop);
        options.progress = [poster, window](const ConfigurationProgress& p) {
            poster.post([window, p] { window->show_progress(p); });
        };
        // Runs on the worker thread and blocks it until the work returns, stopped or not.
        Result r = work(options);
        // Runs only while the window exists, which it does until the result has been taken.
        poster.post([window, shared, r = std::move(r)]() mutable {
            shared->result = std::move(r);
            window->finish();
            if (shared->waiting) shared->waiting->quit();
        });
    });
    // Blocks in the dialog's modal loop until finish accepts it, or until the dialog is closed
    // some other way.
    ui::run_dialog(dialog);
    // No result means the dialog ended without finish being called.
    if (!shared->result) {
        // The window was closed before the work ended (a scripted run): stop it and wait for it.
        shared->stop_asked = true;
        task->request_stop();
        QEventLoop loop;
        shared->waiting = &loop;
        // Spins a local loop until the posted closure stores the result and quits it; the dialog
        // is still alive here for that closure to use.
        loop.exec();
    }
    // The task is released only after the result has been taken.
    task.reset();
    // result is set on both paths by this point; the stop flag travels with it even when the work
    // completed.
    return {std::move(*shared->result), shared->stop_asked};
}

Transfer<SensorConfiguration> read_with_progress(QWidget* parent, const char* title,
                                                 const std::shared_ptr<HidLink>& link) {
    return run_with_progress<SensorConfiguration>(parent, title, [link](const ConfigurationTransferOptions& o) {
        return read_sensor_configuration(*link, o);
    });
}

// Each unread entry becomes its own line: the block's title when the key names a known block,
// otherwise the raw key, then the reason in parentheses. Every line starts with a newline, so the
// text follows straight after the caller's colon.
std::string unread_text(const SensorConfiguration& c) {
    std::string s;
    for (const auto& u : c.unread) {
        const auto block = config_block_from_key(u.key);
        s += "\n" + (block ? std::string(config_block_title(*block)) : u.key) + " (" + u.reason + ")";
    }
    return s;
}

// The changes, with "Write" and "Cancel". True: write them.
bool confirm_difference(QWidget* parent, const QString& path, const std::vector<std::string>& lines) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("configuration_difference"));
    dialog.setWindowTitle(QString::fromLatin1(kLoadConfigurationTitle));
    auto* heading = new QLabel(
        QObject::tr("Loading %1 changes these settings of the sensor:").arg(path), &dialog);
    heading->setObjectName(QStringLiteral("difference_heading"));
    heading->setWordWrap(true);
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("difference_list"));
    for (const auto& line : lines) list->addItem(ui::qs(line));
    list->setMinimumWidth(list->fontMetrics().averageCharWidth() * 70);
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->setObjectName(QStringLiteral("difference_buttons"));
    auto* write = buttons->addButton(QObject::tr("Write"), QDialogButtonBox::AcceptRole);
    write->setObjectName(QStringLiteral("write_button"));
    auto* cancel = buttons->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel_button"));
    // Cancel is the default button, so pressing Enter does not write to the sensor.
    cancel->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* v = new QVBoxLayout(&dialog);
    v->addWidget(heading);
    v->addWidget(list);
    v->addWidget(buttons);
    return ui::run_dialog(dialog) == QDialog::Accepted;
}

}  // namespace

void save_sensor_configuration(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    // A stopped read ends the command with nothing saved, even though a partial result came back.
    const Transfer<SensorConfiguration> read = read_with_progress(parent, kSaveConfigurationTitle, link);
    if (read.stopped) return;
    const SensorConfiguration& config = read.result;
    // Any answer other than Yes abandons the save before a file is chosen.
    if (!config.unread.empty() &&
        ui::message(parent, kSaveConfigurationTitle,
                    "These could not be read from the sensor:" + unread_text(config) +
                        "\n\nSave the configuration without them?",
                    MessageButtons::YesNo, MessageIcon::Warning) != MessageAnswer::Yes)
        return;
    // The suggested file name comes from the configuration that was just read.
    const QString path = ui::save_file(
        parent, file_spec(kSaveConfigurationTitle, ui::qs(configuration_file_name(config))));
    if (path.isEmpty()) return;
    // write_configuration_file returns a problem text on failure and nothing on success.
    if (const auto problem = write_configuration_file(path.toStdString(), config))
        ui::message(parent, "Save", *problem, MessageButtons::Ok, MessageIcon::Warning);
}

std::optional<ConfigurationWrite> load_sensor_configuration(QWidget* parent, const std::shared_ptr<HidLink>& link) {
    const QString path = ui::open_file(parent, file_spec(kLoadConfigurationTitle, {}));
    if (path.isEmpty()) return std::nullopt;
    // The file is parsed before the sensor is read, so a bad file is refused without using the
    // link.
    const ConfigurationParse parsed = read_configuration_file(path.toStdString());
    if (!parsed.config) {
        ui::message(parent, "Load", parsed.error + " Nothing was written.", MessageButtons::Ok, MessageIcon::Warning);
        return std::nullopt;
    }
    const Transfer<SensorConfiguration> current = read_with_progress(parent, kLoadConfigurationTitle, link);
    if (current.stopped) return std::nullopt;
    // A refusal such as a file for another device or chemistry type ends the load before any
    // difference is shown.
    if (const auto refusal = configuration_load_refusal(current.result, *parsed.config)) {
        ui::message(parent, "Load", *refusal, MessageButtons::Ok, MessageIcon::Warning);
        return std::nullopt;
    }
    const std::vector<std::string> lines = configuration_difference(current.result, *parsed.config);
    // An empty difference means every setting already matches, so no write is attempted.
    if (lines.empty()) {
        ui::message(parent, "Load", "The sensor already holds this configuration; nothing was written.");
        return std::nullopt;
    }
    if (!confirm_difference(parent, path, lines)) return std::nullopt;

    // Both configurations are copied into the worker's closure; the write is given a pointer to
    // the closure's own copy of the sensor's configuration as its current state.
    const SensorConfiguration file = *parsed.config;
    const SensorConfiguration sensor = current.result;
    Transfer<ConfigurationWrite> write = run_with_progress<ConfigurationWrite>(
        parent, kLoadConfigurationTitle, [link, file, sensor](const ConfigurationTransferOptions& o) {
            ConfigurationTransferOptions options = o;
            options.current = &sensor;
            return write_sensor_configuration(*link, file, options);
        });
    // The report is shown even after a stop. The Information icon is used only when the write
    // reports ok.
    ui::message(parent, "Load", write.result.report(), MessageButtons::Ok,
                write.result.ok() ? MessageIcon::Information : MessageIcon::Warning);
    // The result is returned even after a failed or stopped write, so the caller can check
    // state_table for a partly written state table.
    return std::move(write.result);
}

}  // namespace rivulet::gui
