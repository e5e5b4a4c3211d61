#pragma once
// A link opened on a scripted device, and a recording UserMessages: where byte-exact tests of the
// command functions and their messages run.
//
//   ScriptedLink s;                          // open, waiting 60 ms for each reply
//   s.script.reply(status::kLegacyIdentity);
//   get_identity(s.link, id);
//   s.codes_sent() == {GET_IDENTITY, GET_IDENTITY_LEGACY}
//
// ScriptedLinkTest is the same as a fixture (TEST_F); a fixture of its own passes another wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "link/hid_link.h"
#include "recording_messages.h"
#include "scripted_device.h"

namespace rivulet::testing {

struct ScriptedLink {
    static constexpr int kWaitMs = 60;

    explicit ScriptedLink(int wait_ms = kWaitMs);

    // A reply with a record's bytes as its payload.
    template <std::size_t N>
    void reply(const std::array<uint8_t, N>& bytes) {
        script.reply(0, std::span<const uint8_t>(bytes));
    }
    // The command codes of the frames sent so far.
    std::vector<uint16_t> codes_sent() const;

    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    // Shared for what keeps the link on another thread (a poller, a worker); the link keeps the
    // provider alive.
    std::shared_ptr<HidLink> shared_link = std::make_shared<HidLink>(provider);
    HidLink& link = *shared_link;
    Script& script = provider->script();
    RecordingMessages ui;
};

class ScriptedLinkTest : public ::testing::Test, public ScriptedLink {
protected:
    explicit ScriptedLinkTest(int wait_ms = kWaitMs) : ScriptedLink(wait_ms) {}
    void SetUp() override { ASSERT_TRUE(link.is_open()); }
};

}  // namespace rivulet::testing
