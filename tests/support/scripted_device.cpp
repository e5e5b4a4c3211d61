/*
 * Script holds a mutex-guarded queue of planned reply actions and a log of the frames it received.
 * ScriptedDevice::write_report logs each request and takes the next action. Unless that action is
 * silent, it pushes the reply through push_input, stamped with the time it should arrive. Every
 * reply puts the status in byte 4 and the payload length in byte 5.
 */
#include "scripted_device.h"

#include <algorithm>
#include <chrono>

namespace rivulet::testing {

void Script::reply(uint8_t status, std::span<const uint8_t> payload) {
    // A default Action is a Reply with no delay. Bytes 0 and 3 and the code are filled in from the
    // request when it is answered.
    Action a;
    a.frame.bytes[4] = status;
    // A payload longer than kPayloadMax is cut to kPayloadMax bytes, so the length byte matches
    // what was copied.
    const std::size_t n = std::min(payload.size(), kPayloadMax);
    a.frame.bytes[5] = static_cast<uint8_t>(n);
    std::copy_n(payload.begin(), n, a.frame.payload());
    std::lock_guard lock(mutex_);
    actions_.push_back(a);
}

void Script::reply_raw(const CommandFrame& frame) {
    Action a{Action::Raw, frame, 0};
    std::lock_guard lock(mutex_);
    actions_.push_back(a);
}

void Script::reply_stale(uint8_t status) {
    Action a{Action::Stale, {}, 0};
    a.frame.bytes[4] = status;
    std::lock_guard lock(mutex_);
    actions_.push_back(a);
}

void Script::silence() {
    std::lock_guard lock(mutex_);
    actions_.push_back(Action{Action::Silent, {}, 0});
}

void Script::reply_late(int delay_ms, uint8_t status, std::span<const uint8_t> payload) {
    // Queues an ordinary reply, then sets that newly queued action's delay.
    reply(status, payload);
    std::lock_guard lock(mutex_);
    actions_.back().delay_ms = delay_ms;
}

std::vector<CommandFrame> Script::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::size_t Script::sent_count() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
}

void Script::clear_sent() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

std::optional<Script::Action> Script::next_action() {
    std::lock_guard lock(mutex_);
    if (actions_.empty()) {
        // An exhausted script answers nothing unless default_ok_ is set. In that case it gives a
        // default Action: status 0, empty payload, no delay.
        if (!default_ok_) return std::nullopt;
        return Action{};
    }
    Action a = actions_.front();
    actions_.pop_front();
    return a;
}

void Script::record(const CommandFrame& f) {
    std::lock_guard lock(mutex_);
    sent_.push_back(f);
}

bool ScriptedDevice::write_report(const uint8_t* report) {
    // Once disconnected, a write fails and is not recorded.
    if (disconnected()) return false;
    CommandFrame request;
    std::copy_n(report, kReportSize, request.bytes.begin());
    // The request is logged before the action is looked up, so sent() also lists requests that get
    // no reply.
    script_.record(request);
    auto action = script_.next_action();
    // Both an exhausted script and a Silent action still report a successful write; only the reply
    // is missing.
    if (!action || action->kind == Script::Action::Silent) return true;
    CommandFrame reply = action->frame;
    if (action->kind != Script::Action::Raw) {
        reply.bytes[0] = request.bytes[0];
        reply.set_code(request.code());
        // Stale replies carry the request's sequence minus one, held in a byte: a request with
        // sequence 0 gets 255.
        reply.bytes[3] = action->kind == Script::Action::Stale ? static_cast<uint8_t>(request.sequence() - 1)
                                                                 : request.sequence();
    }
    // A delay of 0 makes the reply available at once.
    push_input(reply.bytes, Clock::now() + std::chrono::milliseconds(action->delay_ms));
    return true;
}

std::size_t ScriptedDevice::replies_on_the_way() const {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    // Counts the queued replies whose arrival time is still in the future.
    return static_cast<std::size_t>(
        std::count_if(input_.begin(), input_.end(), [&](const auto& entry) { return entry.first > now; }));
}

std::vector<HidDeviceDescriptor> ScriptedProvider::enumerate() {
    return {HidDeviceDescriptor{kPath, {"HID\\VID_04D8&PID_EABC&REV_0100", "HID\\VID_04D8&PID_EABC"}}};
}

std::unique_ptr<HidDevice> ScriptedProvider::open(const std::string& path) {
    // Returns nullptr when opening is switched off or the path is not kPath.
    if (!openable_ || path != kPath) return nullptr;
    auto d = std::make_unique<ScriptedDevice>(script_, numbered_);
    // device_ does not own the device; it points at the device opened last and is valid only while
    // that device lives.
    device_ = d.get();
    return d;
}

}  // namespace rivulet::testing
