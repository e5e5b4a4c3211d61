#pragma once
// Runs the built rivulet-cli (its path in RIVULET_CLI, set by CTest) in a temporary folder of the
// test's own, capturing the exit status, standard output and standard error.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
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
        data_ = std::filesystem::path(RIVULET_TEST_DATA_DIR);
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

    // "rivulet-cli ARGS" left running, its standard output on a pipe the test reads line by line
    // and its standard error in the file "stderr".
    class Child {
    public:
        Child(pid_t pid, int out) : pid_(pid), out_(out) {}
        ~Child() {
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            if (out_ >= 0) ::close(out_);
        }
        Child(const Child&) = delete;
        Child& operator=(const Child&) = delete;

        pid_t pid() const { return pid_; }
        // The next whole line (without its end); nullopt at the end of the output, or when none
        // came within `limit` (a bound against hanging).
        std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
            const auto until = std::chrono::steady_clock::now() + limit;
            for (;;) {
                if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
                    std::string line = pending_.substr(0, end);
                    pending_.erase(0, end + 1);
                    return line;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                pollfd p{out_, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
                char buffer[4096];
                const ssize_t n = ::read(out_, buffer, sizeof buffer);
                if (n <= 0) return std::nullopt;
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        // Reads the rest of the output and waits for the end: the exit status (-1 when a signal
        // ended it); nullopt when the output did not end within `limit` (the child is killed).
        std::optional<int> finish(std::string& rest, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
            const auto until = std::chrono::steady_clock::now() + limit;
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                pollfd p{out_, POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
                char buffer[4096];
                const ssize_t n = ::read(out_, buffer, sizeof buffer);
                if (n <= 0) break;
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
            rest = std::move(pending_);
            int raw = 0;
            ::waitpid(pid_, &raw, 0);
            pid_ = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }

    private:
        pid_t pid_;
        int out_;
        std::string pending_;
    };

    std::unique_ptr<Child> start(const std::string& args) const {
        int fds[2];
        if (::pipe(fds) != 0) return nullptr;
        const std::string command = "exec '" + cli_ + "' " + args + " 2>'" + path("stderr") + "'";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // As from a terminal, whatever the test was started from (a shell's background job
            // ignores SIGINT).
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return nullptr;
        }
        return std::make_unique<Child>(pid, fds[0]);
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
