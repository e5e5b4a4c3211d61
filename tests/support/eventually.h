#pragma once
// Waiting for something another thread makes true: a condition looked at again and again until it
// holds, with a limit, so that a test never sleeps for a guessed time.
//
//   ASSERT_TRUE(eventually([&] { return sink->size() >= 4; }));
//
// The widget tests use the same loop with a step that also processes Qt's events.
#include <chrono>
#include <thread>

namespace rivulet::testing {

inline constexpr std::chrono::milliseconds kEventuallyLimit{5000};

// Looks at `holds` until it is true, running `step` between two looks; false when `limit` passes
// first.
template <class Pred, class Step>
bool eventually(Pred&& holds, std::chrono::milliseconds limit, Step&& step) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        step();
    }
    return true;
}

template <class Pred>
bool eventually(Pred&& holds, std::chrono::milliseconds limit = kEventuallyLimit) {
    return eventually(holds, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
}

}  // namespace rivulet::testing
