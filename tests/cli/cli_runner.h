#pragma once
// Runs the built rivulet-cli (its path in RIVULET_CLI, set by CTest) in a temporary folder of the
// test's own, capturing the exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rivulet::testing {

class CliTest : public ::testing::Test {
protected:
    struct Run {
        int status;
        std::string out;
        std::string err;
    };

    void SetUp() override {
        const char* cli = std::getenv("RIVULET_CLI");
        if (!cli) GTEST_SKIP() << "RIVULET_CLI is not set (run through ctest)";
        cli_ = cli;
        const char* data = std::getenv("RIVULET_TEST_DATA");
        data_ = data ? std::filesystem::path(data) : std::filesystem::path(__FILE__).parent_path() / ".." / "data";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("rivulet_cli_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // "rivulet-cli ARGS" (ARGS as shell words).
    Run run(const std::string& args) const {
        const std::string out = path("stdout"), err = path("stderr");
        const std::string command = "'" + cli_ + "' " + args + " >'" + out + "' 2>'" + err + "'";
        const int raw = std::system(command.c_str());
        return Run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string data(const std::string& name) const { return (data_ / name).string(); }
    static std::string slurp(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string cli_;
    std::filesystem::path data_, dir_;
};

}  // namespace rivulet::testing
