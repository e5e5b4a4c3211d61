#pragma once
// One processing run on a worker thread. The run fills its own result list and log; now and then
// (and at its end) the rows and log lines added since the last report go to the owner's thread as
// one batch, with the bytes read so far. The list the run ends with goes to the owner's thread
// whole, for Save. Cancelling stops the run at its next block read.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "processing/result_list.h"
#include "util/worker.h"

namespace rivulet {

struct JobProgress {
    std::vector<std::vector<std::string>> rows;  // rows added since the last report, oldest first
    std::vector<std::string> log;                // log lines since the last report
    uint64_t bytes = 0;                          // read so far
    std::size_t item = 0;                        // the input being read (the file of a batch)
};

struct JobEnd {
    bool completed = false;  // the run read its input to the end
    bool cancelled = false;
    ResultList list;         // every row the run kept (the 5001-row cap applied)
};

class ProcessingJob {
public:
    struct Context {
        ResultList& list;
        ProcessingLog& log;
        // To be called before each block read with the bytes read so far: reports progress now and
        // then, and answers false once the run is to stop.
        std::function<bool(uint64_t bytes)> watch;
        // The input being read, set by the body before it watches that input's reads; the next
        // watch reports a change at once.
        std::size_t item = 0;
    };
    // The run: true when it read its input to the end.
    using Body = std::function<bool(Context&)>;

    // Starts the run at once. The callbacks run where `post` runs them (the owner's thread); the
    // body must own (shared_ptr) whatever it uses besides the context.
    ProcessingJob(std::vector<ResultColumn> columns, Body body, PostToOwner post,
                  std::function<void(JobProgress&)> on_progress, std::function<void(JobEnd&)> on_end);
    // Cancels and waits a short while; a run that is still busy then finishes on its own.
    ~ProcessingJob();
    ProcessingJob(const ProcessingJob&) = delete;
    ProcessingJob& operator=(const ProcessingJob&) = delete;

    void cancel();
    // Cancels and waits at most `bound`; true when the thread has ended.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100));

    // Time between two reports while a run goes on.
    static constexpr std::chrono::milliseconds kReportPeriod{50};

private:
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace rivulet
