#pragma once
// A reader of one of the sensor's record streams (processed output, diagnostics) on a thread of
// its own: it opens the stream once, then reads records back to back while the display is not
// paused, waits `period` between bursts, and hands the records to the owner's thread in batches,
// each record already decoded there. A stream the sensor refuses to open ends the thread quietly;
// an open lost on the link is tried again after `period`.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "link/command.h"
#include "link/hid_link.h"
#include "util/worker.h"

namespace rivulet {

struct StreamCommands {
    uint16_t open_code = 0;
    std::vector<uint8_t> open_request;
    uint16_t read_code = 0;
    std::vector<uint8_t> read_request;
    std::size_t record_size = 0;  // payload bytes of a record
};

template <typename Item>
class StreamReader {
public:
    // A burst hands over its records at least this often, and never more than kBatch at a time,
    // so that the owner's thread is never held up long by a backlog.
    static constexpr std::size_t kBatch = 200;
    static constexpr std::chrono::milliseconds kBatchPeriod{50};

    // `decode` runs on the reader's thread, `on_items` where `post` runs it. `paused` is read
    // before every read.
    StreamReader(std::shared_ptr<HidLink> link, StreamCommands commands, std::chrono::milliseconds period,
                 std::shared_ptr<const std::atomic<bool>> paused, std::function<Item(const uint8_t*)> decode,
                 PostToOwner post, std::function<void(std::vector<Item>)> on_items)
        : opened_(std::make_shared<std::atomic<int>>(0)) {
        auto opened = opened_;
        auto state = std::make_shared<std::atomic<bool>>(false);  // the stream is open
        worker_ = std::make_unique<PeriodicWorker>(
            [link = std::move(link), commands = std::move(commands), paused = std::move(paused),
             decode = std::move(decode), post = std::move(post), on_items = std::move(on_items), opened,
             state](const std::stop_token& stop) {
                if (!state->load()) {
                    if (opened->load() != 0) return;  // refused: nothing more
                    const CommandStatus st = command_exchange(*link, commands.open_code, commands.open_request);
                    // An open lost on the link is tried again at the next burst; only the sensor's
                    // refusal is final.
                    if (st == status::kTransportFailed) return;
                    opened->store(st == status::kOk ? 1 : -1);
                    if (st != status::kOk) return;
                    state->store(true);
                }
                std::vector<Item> batch;
                auto last = std::chrono::steady_clock::now();
                const auto hand_over = [&] {
                    if (batch.empty()) return;
                    post([on_items, items = std::move(batch)]() mutable { on_items(std::move(items)); });
                    batch.clear();
                    last = std::chrono::steady_clock::now();
                };
                std::vector<uint8_t> record(commands.record_size);
                while (!stop.stop_requested() && !(paused && paused->load())) {
                    if (command_exchange(*link, commands.read_code, commands.read_request, record) != status::kOk) break;
                    batch.push_back(decode(record.data()));
                    if (batch.size() >= kBatch || std::chrono::steady_clock::now() - last >= kBatchPeriod) hand_over();
                }
                hand_over();
            },
            period);
    }
    ~StreamReader() { stop(); }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Cuts the wait short (the display was unpaused).
    void wake() { worker_->wake(); }
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds(100)) { return worker_->stop(bound); }
    // 0 while the stream is being opened (or its open was lost and is tried again), 1 once open,
    // -1 when the sensor refused it.
    int opened() const { return opened_->load(); }

private:
    std::shared_ptr<std::atomic<int>> opened_;
    std::unique_ptr<PeriodicWorker> worker_;
};

// The two streams.
StreamCommands processed_output_stream();
StreamCommands diagnostics_stream();

}  // namespace rivulet
