#pragma once
// A fake sensor whose replies a test lists frame by frame, and which records every frame it is
// sent: for byte-exact tests of command functions and their fallbacks.
//
//   ScriptedProvider dev;
//   dev.script().reply(status::kLegacyIdentity);          // answer to the first request
//   dev.script().reply(0, legacy_bytes);                   // answer to the second
//   HidLink link(dev); link.open(ScriptedProvider::kPath, 200);
//   ... dev.script().sent()[1].code() == GET_IDENTITY_LEGACY
//
// ScriptedLink (scripted_link.h) is that setting ready-made.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "link/device.h"
#include "link/frame.h"
#include "emulator/queued_device.h"

namespace rivulet::testing {

class Script {
public:
    // Reply with this status and payload; the code and sequence number are echoed.
    void reply(uint8_t status, std::span<const uint8_t> payload = {});
    void reply(uint8_t status, std::initializer_list<uint8_t> payload) {
        reply(status, std::span<const uint8_t>(payload.begin(), payload.size()));
    }
    // Reply with exactly these bytes (the sequence number is not echoed).
    void reply_raw(const CommandFrame& frame);
    // Reply, but with a sequence number one below the request's.
    void reply_stale(uint8_t status = 0);
    // No reply to the next request.
    void silence();
    // Reply after a delay.
    void reply_late(int delay_ms, uint8_t status = 0, std::span<const uint8_t> payload = {});
    // When the script runs out: reply with status 0 and an empty payload (true) or stay silent.
    void set_default_ok(bool ok) { default_ok_ = ok; }

    std::vector<CommandFrame> sent() const;
    std::size_t sent_count() const;
    void clear_sent();

private:
    friend class ScriptedDevice;
    struct Action {
        enum Kind { Reply, Raw, Stale, Silent } kind = Reply;
        CommandFrame frame;
        int delay_ms = 0;
    };
    std::optional<Action> next_action();
    void record(const CommandFrame& f);

    mutable std::mutex mutex_;
    std::deque<Action> actions_;
    std::vector<CommandFrame> sent_;
    bool default_ok_ = false;
};

class ScriptedDevice : public QueuedHidDevice {
public:
    ScriptedDevice(Script& script, std::optional<bool> numbered) : script_(script), numbered_(numbered) {}
    bool write_report(const uint8_t* report) override;
    std::optional<bool> uses_report_id_1() override { return numbered_; }
    // Replies queued to arrive later that have not arrived yet.
    std::size_t replies_on_the_way() const;

private:
    Script& script_;
    std::optional<bool> numbered_;
};

// One scripted device at kPath, listed with a matching hardware ID.
class ScriptedProvider : public DeviceProvider {
public:
    static constexpr const char* kPath = "scripted:0";
    Script& script() { return script_; }
    // What the device says about numbered reports (nullopt: capabilities unreadable).
    void set_uses_report_id_1(std::optional<bool> v) { numbered_ = v; }
    void set_openable(bool v) { openable_ = v; }
    ScriptedDevice* device() { return device_; }

    std::vector<HidDeviceDescriptor> enumerate() override;
    bool handles(const std::string& path) const override { return path == kPath; }
    std::unique_ptr<HidDevice> open(const std::string& path) override;

private:
    Script script_;
    std::optional<bool> numbered_ = false;
    bool openable_ = true;
    ScriptedDevice* device_ = nullptr;
};

}  // namespace rivulet::testing
