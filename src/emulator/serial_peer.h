#pragma once
// The sensor's side of its RS232 platform protocols, on the master end of a pseudo-terminal
// pair: a platform simulator opens port_path() and talks to it as to a sensor. It answers the
// glider commands ("sample" with an "SC>" prompt, "download=1" with stored lines) and the
// command sentences ("$CMD,n...*XXXX") with correctly checked replies, and records everything it
// received so that tests can check the exact bytes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rivulet {

class BackgroundTask;

class SerialPeer {
public:
    // What the peer answers. Changed while it serves through configure().
    struct Behaviour {
        // "sample": "SC>time,value,temperature,validity,std_dev\r" (thousandths where they apply).
        uint32_t sample_time = 1700000000;
        int32_t sample_value = 1234;
        int32_t sample_temperature = -1500;
        int32_t sample_validity = 0;
        int32_t sample_std_dev = 25;
        // "download=1": each line is sent followed by CR LF, then nothing more.
        std::vector<std::string> download_lines;
        // Command sentences: "$CMD,0" answers state 0 this many times, then 1; each "$CMD,1"
        // answers 2 (measuring) this many times, then 3 (result ready); "$CMD,3" gives the
        // result and goes back to 1.
        int idle_polls = 1;
        int measuring_rounds = 1;
        uint32_t supply_tenths = 121;
        int32_t temperature_tenths = 215;
        uint32_t result_time = 1700000000;
        uint32_t result_value = 4321;
        int32_t result_temperature = 18250;
        // The next this many sentence replies carry a checksum one off the right one.
        int wrong_crc_replies = 0;
        // Answer nothing at all (a sensor that has gone quiet).
        bool silent = false;
        // Above 0: instead of answering, send one '.' every this many milliseconds, for ever
        // (a reply that never ends and never pauses long enough to time out).
        int trickle_ms = 0;
    };

    // Opens a pseudo-terminal pair and starts serving. Throws std::runtime_error when the system
    // has no pseudo-terminal to give.
    explicit SerialPeer(Behaviour behaviour = default_behaviour());
    ~SerialPeer();
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    // The port to open ("/dev/pts/7").
    const std::string& port_path() const { return port_path_; }

    void configure(const Behaviour& behaviour);
    // Three good download lines.
    static Behaviour default_behaviour();

    // Every byte received so far.
    std::string received() const;
    // The commands received so far: glider lines up to their CR (blank ones left out) and
    // sentences up to their "*", in order.
    std::vector<std::string> commands() const;
    // Sentences whose checksum was wrong (not answered).
    int bad_sentences() const;
    // Waits until `count` commands have arrived; false on time-out.
    bool wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const;

    struct State;

private:
    std::string port_path_;
    std::shared_ptr<State> state_;
    std::unique_ptr<BackgroundTask> task_;
};

}  // namespace rivulet
