/*
 * Runs a processing body on a background task and brings what it produces to the UI thread in
 * batches. The task owns its own ResultList and a buffer of log lines. The body calls ctx.watch
 * with the bytes read so far. Each call checks for a stop request and posts a JobProgress when
 * kReportPeriod has passed or the input item has changed. When the body returns, one last report
 * flushes what is left, and a JobEnd carrying the moved list is posted. The destructor stops the
 * task before the job goes away.
 */
#include "gui/processing/processing_job.h"

#include <stop_token>

#include "gui/ui/dialogs.h"
#include "gui/ui/poster.h"

namespace rivulet::gui {

namespace {

QStringList cells_of(const std::vector<std::string>& row) {
    QStringList cells;
    cells.reserve(static_cast<qsizetype>(row.size()));
    for (const auto& c : row) cells << ui::qs(c);
    return cells;
}

}  // namespace

ProcessingJob::ProcessingJob(QObject* target, std::vector<ResultColumn> columns, Body body,
                             std::function<void(JobProgress&)> on_progress, std::function<void(JobEnd&)> on_end)
{
    task_ = std::make_unique<BackgroundTask>([poster = ui::UiPoster(target), columns = std::move(columns),
                                              body = std::move(body), on_progress = std::move(on_progress),
                                              on_end = std::move(on_end)](std::stop_token token) mutable {
        ResultList list(std::move(columns));
        QStringList pending_log;
        ProcessingLog log([&pending_log](const std::string& line) { pending_log << ui::qs(line); });
        uint64_t rows_reported = 0;
        uint64_t bytes = 0;
        Context ctx{list, log, {}};
        std::size_t item_reported = static_cast<std::size_t>(-1);  // the first input is news too

        // Everything added since the last report, as one batch for the UI thread. The cells are
        // made into QStrings here, off the UI thread.
        auto report = [&] {
            auto p = std::make_shared<JobProgress>();
            p->bytes = bytes;
            p->item = ctx.item;
            const bool new_item = ctx.item != item_reported;
            item_reported = ctx.item;
            p->log.swap(pending_log);
            // added() counts every row ever added, while the list may hold fewer, so the batch is
            // clamped to the rows still held and the start index cannot go below zero: 50 new rows
            // with only 30 held posts the last 30.
            const std::size_t fresh = static_cast<std::size_t>(std::min<uint64_t>(list.added() - rows_reported, list.size()));
            p->rows.reserve(fresh);
            for (std::size_t i = list.size() - fresh; i < list.size(); ++i) p->rows.push_back(cells_of(list.rows()[i]));
            rows_reported = list.added();
            // A report with nothing new is dropped. A change of item still goes out, even with no
            // rows, so the UI can show the next input.
            if (p->rows.empty() && p->log.isEmpty() && p->bytes == 0 && !new_item) return;
            // The batch travels in a shared_ptr, so the posted closure stays copyable and the rows
            // are not copied again.
            poster.post([on_progress, p] { on_progress(*p); });
        };

        auto last = std::chrono::steady_clock::now();
        bool stopped = false;
        ctx.watch = [&](uint64_t read_so_far) {
            if (token.stop_requested()) {
                stopped = true;
                return false;
            }
            bytes = read_so_far;
            const auto now = std::chrono::steady_clock::now();
            // Reporting on an item change as well as on the timer means a switch to the next input
            // shows at once.
            if (now - last >= kReportPeriod || ctx.item != item_reported) {
                report();
                last = now;
            }
            return true;
        };
        // A false return from watch means a stop was requested. The body is expected to end early
        // then, and stopped records that the run was cancelled.
        const bool completed = body(ctx);
        // Rows and log lines added after the last watch call would otherwise never reach the UI.
        report();

        auto end = std::make_shared<JobEnd>();
        end->cancelled = stopped;
        // A run counts as completed only when the body succeeded and no stop was seen.
        end->completed = completed && !stopped;
        end->list = std::move(list);
        poster.post([on_end, end] { on_end(*end); });
    });
}

// Stopping in the destructor ends the worker before the job is released.
ProcessingJob::~ProcessingJob() { stop(); }

void ProcessingJob::cancel() { task_->request_stop(); }

bool ProcessingJob::stop(std::chrono::milliseconds bound) { return task_->stop(bound); }

}  // namespace rivulet::gui
