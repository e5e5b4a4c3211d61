/*
 * Emulates the sensor end of a serial line on a pseudo-terminal. The constructor opens the pair
 * and starts a background task that polls the master, passes each chunk read to State::take and
 * writes back what it returns. take splits input at CR, records bytes and commands, and answers
 * through answer_line or answer_sentence. One mutex guards State's mutable fields, shared with the
 * public accessors and configure, and replies are written only after it is released.
 */
#include "emulator/serial_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <stdexcept>

#include "simulator/sentence.h"
#include "util/format.h"
#include "util/worker.h"

namespace rivulet {

struct SerialPeer::State {
    int master = -1;
    // Held open so that the master never sees a hang-up between two simulator connections.
    int slave = -1;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    Behaviour behaviour;
    std::string received;
    std::vector<std::string> commands;
    int bad_sentences = 0;
    std::string pending;  // bytes of a command not yet complete
    int idle_polls_left = 0;
    int measuring_left = 0;
    uint32_t sentence_state = 0;

    ~State() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }

    // Runs without the mutex and writes only to the non-blocking master; a partial write loops on
    // the rest.
    void send(const std::string& bytes) const {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(master, rest.data(), rest.size());
            if (n < 0 && errno == EAGAIN) {
                // Nobody reads the other end: wait a little, then drop the rest rather than block.
                pollfd p{master, POLLOUT, 0};
                // Waits up to 100 ms for room; on time-out or poll error the unsent remainder is
                // lost, as it is on any other write error.
                if (::poll(&p, 1, 100) <= 0) return;
                continue;
            }
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    void reset_sentences() {
        // Restarts the sentence state machine at state 0 with full counters from the current
        // behaviour.
        idle_polls_left = behaviour.idle_polls;
        measuring_left = behaviour.measuring_rounds;
        sentence_state = 0;
    }

    // A reply sentence with its checksum (spoiled while wrong ones are asked for).
    std::string reply_sentence(const std::string& body) {
        uint16_t crc = crc16_arc(body);
        // Decrements the stored count, so only the next wrong_crc_replies replies are spoiled,
        // until configure sets a new count.
        if (behaviour.wrong_crc_replies > 0) {
            --behaviour.wrong_crc_replies;
            crc = static_cast<uint16_t>(crc + 1);
        }
        return format("%s*%04X\r\n", body.c_str(), crc);
    }

    // Called with the lock held; returns what to send.
    std::string answer_sentence(const std::string& line) {
        // A sentence that check_sentence flags is counted but neither recorded nor answered.
        if (check_sentence(line)) {
            ++bad_sentences;
            return {};
        }
        commands.push_back(line.substr(0, line.find('*')));
        int32_t command = -1;
        // A sentence with no number after "$CMD," is recorded but gets no reply.
        if (scan_reply(line, "$CMD,%d", {&command}) != 1) return {};
        const Behaviour& b = behaviour;
        switch (command) {
        case 0:
            // State 0 only: with idle_polls 1, the first $CMD,0 answers 0 and the second moves to
            // and answers 1; later polls leave the state as it is.
            if (sentence_state == 0) {
                if (idle_polls_left > 0)
                    --idle_polls_left;
                else
                    sentence_state = 1;
            }
            return reply_sentence(
                format("$CMD,0,%u,%u,%d", sentence_state, b.supply_tenths, b.temperature_tenths));
        case 1:
            // In states 1 and 2 each poll spends one measuring round; with measuring_rounds 1 the
            // first answers 2 and the next 3. In states 0 and 3 the state is only reported.
            if (sentence_state == 1 || sentence_state == 2) {
                if (measuring_left > 0) {
                    --measuring_left;
                    sentence_state = 2;
                } else {
                    sentence_state = 3;
                }
            }
            return reply_sentence(format("$CMD,1,%u", sentence_state));
        case 2:
            return reply_sentence("$CMD,2");
        case 3:
            if (sentence_state != 3) return reply_sentence("$CMD,3,0,0,0");
            sentence_state = 1;
            // Refills the measuring rounds but not the idle polls, so the cycle repeats from state
            // 1 without returning to 0.
            measuring_left = b.measuring_rounds;
            return reply_sentence(format("$CMD,3,%u,%u,%d", b.result_time, b.result_value, b.result_temperature));
        default:
            return {};
        }
    }

    // Called with the lock held; returns what to send.
    std::string answer_line(const std::string& line) {
        if (line.starts_with("$")) return answer_sentence(line);
        commands.push_back(line);
        const Behaviour& b = behaviour;
        if (line == "sample")
            return format("SC>%u,%d,%d,%d,%d\r", b.sample_time, b.sample_value, b.sample_temperature, b.sample_validity,
                          b.sample_std_dev);
        if (line == "download=1") {
            // Each stored line ends in CR LF, while the sample reply ends in a bare CR.
            std::string out;
            for (const std::string& l : b.download_lines) out += l + "\r\n";
            return out;
        }
        return {};  // clock-set, start, status: nothing to answer
    }

    // Takes the bytes that arrived; returns what to send back.
    std::string take(const char* data, std::size_t size) {
        std::lock_guard lock(m);
        received.append(data, size);
        std::string out;
        // pending carries a partial command across reads, so a line split between two chunks is
        // still handled whole.
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c != '\r') {
                // An LF is dropped only at the start of a line, so the LF of CR LF vanishes while
                // an LF inside a line is kept.
                if (c != '\n' || !pending.empty()) pending += c;
                continue;
            }
            std::string line;
            line.swap(pending);
            if (line.empty()) continue;
            // The reply is built even when silent or trickling, so commands are recorded and the
            // sentence state still advances; it is just not sent.
            std::string reply = answer_line(line);
            if (!behaviour.silent && behaviour.trickle_ms <= 0) out += reply;
        }
        changed.notify_all();
        return out;
    }
};

SerialPeer::Behaviour SerialPeer::default_behaviour() {
    Behaviour b;
    b.download_lines = {
        "12,1700000000,10.500,1.234,0.012,1,2,100,200,300,12.1",
        "12,1700000060,11.000,1.250,0.010,1,2,100,200,300,12.0",
        "12,1700000120,11.500,1.275,0.011,2,3,100,200,300,11.9",
    };
    return b;
}

SerialPeer::SerialPeer(Behaviour behaviour) : state_(std::make_shared<State>()) {
    State& s = *state_;
    s.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // A throw here or below still closes an opened master, since state_ already owns it.
    if (s.master < 0 || ::grantpt(s.master) != 0 || ::unlockpt(s.master) != 0)
        throw std::runtime_error("no pseudo-terminal available");
    port_path_ = ::ptsname(s.master);
    ::fcntl(s.master, F_SETFL, ::fcntl(s.master, F_GETFL) | O_NONBLOCK);
    s.slave = ::open(port_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s.slave < 0) throw std::runtime_error("cannot open " + port_path_);
    // A raw line from the start: no echo of what the peer sends, no CR translation.
    termios tio{};
    if (::tcgetattr(s.slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(s.slave, TCSANOW, &tio);
    }
    s.behaviour = std::move(behaviour);
    s.reset_sentences();
    // The task holds its own copy of state_, so State and its descriptors live until the task
    // itself ends.
    task_ = std::make_unique<BackgroundTask>([state = state_](std::stop_token stop) {
        char buf[512];
        auto last_trickle = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            int trickle_ms;
            {
                std::lock_guard lock(state->m);
                trickle_ms = state->behaviour.trickle_ms;
            }
            if (trickle_ms > 0 && std::chrono::steady_clock::now() - last_trickle >= std::chrono::milliseconds(trickle_ms)) {
                state->send(".");
                last_trickle = std::chrono::steady_clock::now();
            }
            pollfd p{state->master, POLLIN, 0};
            // Polls at most 50 ms at a time, so stop requests and trickle deadlines are checked at
            // least that often.
            const int r = ::poll(&p, 1, trickle_ms > 0 ? std::min(trickle_ms, 50) : 50);
            if (r <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(state->master, buf, sizeof buf);
            if (n <= 0) continue;
            const std::string out = state->take(buf, static_cast<std::size_t>(n));
            if (!out.empty()) state->send(out);
        }
    });
}

// Stops the task with a 200 ms bound, which the loop's 50 ms poll lets it notice well within.
SerialPeer::~SerialPeer() { task_->stop(std::chrono::milliseconds(200)); }

void SerialPeer::configure(const Behaviour& behaviour) {
    std::lock_guard lock(state_->m);
    // Replaces the whole behaviour and restarts the sentence state at 0; received bytes, commands
    // and any partial line are kept.
    state_->behaviour = behaviour;
    state_->reset_sentences();
}

std::string SerialPeer::received() const {
    std::lock_guard lock(state_->m);
    return state_->received;
}

std::vector<std::string> SerialPeer::commands() const {
    std::lock_guard lock(state_->m);
    return state_->commands;
}

int SerialPeer::bad_sentences() const {
    std::lock_guard lock(state_->m);
    return state_->bad_sentences;
}

bool SerialPeer::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->m);
    // Returns true at once when enough commands are already in; otherwise each notification from
    // take rechecks the count until the time-out.
    return state_->changed.wait_for(lock, timeout, [&] { return state_->commands.size() >= count; });
}

}  // namespace rivulet
