/*
 * A fixed circular buffer of kCapacity records. head_ is the slot of the oldest record and count_
 * the number filled, while total_ counts every insertion and never goes back, which lets readers
 * use it as a bookmark.
 */
#include "monitor/live_ring.h"

#include <algorithm>

namespace rivulet {

LiveRing::LiveRing() : storage_(kCapacity) {}

void LiveRing::insert(const RawRecord& record) {
    std::lock_guard lock(m_);
    // When full, head_ moves on and the oldest slot is reused. For example, with the ring full and
    // head_ 0, head_ becomes 1 and slot (1 + 3599) % 3600 = 0 is written.
    if (count_ < kCapacity)
        ++count_;
    else
        head_ = (head_ + 1) % kCapacity;
    storage_[(head_ + count_ - 1) % kCapacity] = record;
    ++total_;
}

void LiveRing::clear() {
    std::lock_guard lock(m_);
    // total_ is kept, so readers' bookmarks stay valid across a clear.
    head_ = count_ = 0;
}

void LiveRing::close() {
    std::lock_guard lock(m_);
    head_ = count_ = 0;
    feeding_ = false;
}

bool LiveRing::feeding() const {
    std::lock_guard lock(m_);
    return feeding_;
}

std::size_t LiveRing::count() const {
    std::lock_guard lock(m_);
    return count_;
}

uint64_t LiveRing::inserted_total() const {
    std::lock_guard lock(m_);
    return total_;
}

std::optional<RawRecord> LiveRing::newest(std::size_t k) const {
    std::lock_guard lock(m_);
    if (k >= count_) return std::nullopt;
    return storage_[(head_ + count_ - 1 - k) % kCapacity];
}

std::vector<RawRecord> LiveRing::since(uint64_t since, std::size_t max, uint64_t* bookmark) const {
    std::lock_guard lock(m_);
    // For example, total_ 5000 and bookmark 1000 give 4000 fresh records, capped at count_ (3600
    // when full) and at `max`.
    const uint64_t fresh = total_ > since ? total_ - since : 0;
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({fresh, count_, max}));
    std::vector<RawRecord> out;
    out.reserve(n);
    // k runs from n - 1 down to 0, so the oldest of the chosen records comes first.
    for (std::size_t k = n; k-- > 0;) out.push_back(storage_[(head_ + count_ - 1 - k) % kCapacity]);
    if (bookmark) *bookmark = total_;
    return out;
}

std::vector<RawRecord> LiveRing::last(std::size_t n) const {
    uint64_t ignored;
    // A bookmark of 0 counts every record as fresh, so only count_ and n limit the result.
    return since(0, n, &ignored);
}

}  // namespace rivulet
