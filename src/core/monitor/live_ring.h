#pragma once
// The last 3600 distinct raw records (an hour at one a second), written by the live poller and read
// by the raw views. Readers and the writer share it through a shared_ptr, so a view's thread can
// never read freed storage; access is guarded by a mutex (a record copy at 1 Hz costs nothing).
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "monitor/raw_record.h"

namespace rivulet {

class LiveRing {
public:
    static constexpr std::size_t kCapacity = 3600;

    LiveRing();

    void insert(const RawRecord& record);
    // Empties the ring (after a successful start, so that a new run starts empty).
    void clear();
    // Marks the ring as no longer fed (the poller stopped); it is emptied too.
    void close();
    bool feeding() const;

    std::size_t count() const;
    // Records inserted since the ring was made, cleared or not: a reader's bookmark.
    uint64_t inserted_total() const;
    // The k-th newest record (k = 0 the newest).
    std::optional<RawRecord> newest(std::size_t k = 0) const;
    // Up to `max` of the records inserted after bookmark `since`, oldest first, and the new bookmark.
    std::vector<RawRecord> since(uint64_t since, std::size_t max, uint64_t* bookmark) const;
    // The newest min(count, n) records, oldest first.
    std::vector<RawRecord> last(std::size_t n) const;

private:
    mutable std::mutex m_;
    std::vector<RawRecord> storage_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    uint64_t total_ = 0;
    bool feeding_ = true;
};

}  // namespace rivulet
