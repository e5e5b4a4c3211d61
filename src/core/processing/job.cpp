/*
 * Runs the body on a background task with its own result list and a log that buffers lines. The
 * body gets a Context whose watch callback checks the stop token and throttles progress reports.
 * Each report takes the rows added and log lines written since the previous one, and `post` hands
 * them to on_progress. After the body returns, a last report is posted, then a JobEnd carrying the
 * whole list. So on_end comes after every progress batch, in post order.
 */
#include "processing/job.h"

#include <stop_token>

namespace rivulet {

ProcessingJob::ProcessingJob(std::vector<ResultColumn> columns, Body body, PostToOwner post,
                             std::function<void(JobProgress&)> on_progress, std::function<void(JobEnd&)> on_end) {
    task_ = std::make_unique<BackgroundTask>([post = std::move(post), columns = std::move(columns),
                                              body = std::move(body), on_progress = std::move(on_progress),
                                              on_end = std::move(on_end)](std::stop_token token) mutable {
        ResultList list(std::move(columns));
        std::vector<std::string> pending_log;
        ProcessingLog log([&pending_log](const std::string& line) { pending_log.push_back(line); });
        uint64_t rows_reported = 0;
        uint64_t bytes = 0;
        Context ctx{list, log, {}};
        // Converting -1 wraps to the largest size_t. The first watch therefore sees ctx.item
        // differ and reports at once, even for item 0.
        std::size_t item_reported = static_cast<std::size_t>(-1);  // the first input is news too

        // Everything added since the last report, as one batch for the owner's thread.
        auto report = [&] {
            auto p = std::make_shared<JobProgress>();
            p->bytes = bytes;
            p->item = ctx.item;
            const bool new_item = ctx.item != item_reported;
            item_reported = ctx.item;
            p->log.swap(pending_log);
            // added() counts every row ever added, while size() counts only the rows kept, so
            // capped rows are missing. The min keeps the slice inside the list. Example: added
            // 5010, 5000 reported and 5001 kept gives the last 10 rows.
            const std::size_t fresh = static_cast<std::size_t>(std::min<uint64_t>(list.added() - rows_reported, list.size()));
            p->rows.assign(list.rows().end() - static_cast<std::ptrdiff_t>(fresh), list.rows().end());
            rows_reported = list.added();
            // An empty batch is dropped unless the input changed, so idle watches post nothing.
            if (p->rows.empty() && p->log.empty() && p->bytes == 0 && !new_item) return;
            post([on_progress, p] { on_progress(*p); });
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
            // Reports when the period has passed or when the body has moved to another input.
            if (now - last >= kReportPeriod || ctx.item != item_reported) {
                report();
                last = now;
            }
            return true;
        };
        const bool completed = body(ctx);
        report();

        auto end = std::make_shared<JobEnd>();
        end->cancelled = stopped;
        // A stop reported through watch makes the run not completed, even if the body returned
        // true.
        end->completed = completed && !stopped;
        end->list = std::move(list);
        post([on_end, end] { on_end(*end); });
    });
}

ProcessingJob::~ProcessingJob() { stop(); }

void ProcessingJob::cancel() { task_->request_stop(); }

bool ProcessingJob::stop(std::chrono::milliseconds bound) { return task_->stop(bound); }

}  // namespace rivulet
