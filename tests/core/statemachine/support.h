#pragma once
// Small helpers shared by the state machine tests.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording_messages.h"
#include "state_builder.h"
#include "statemachine/state_machine.h"
#include "util/messages.h"

namespace rivulet::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                (std::string("rivulet_sm_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A table of `n` simple Operating states, each going to the next, loaded as from the sensor
// (format 1, baseline taken).
inline void load_chain(StateMachine& m, int n) {
    std::vector<StateRecord> states;
    for (int i = 0; i < n; ++i) states.push_back(StateBuilder().next(static_cast<uint8_t>(i + 1)).delay(1));
    m.load_from_sensor(states);
    m.take_baseline();
}

}  // namespace rivulet::testing
