#pragma once
// A virtual sensor on a ManualClock, reached through a real HidLink.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "emulator/virtual_provider.h"
#include "link/catalogue.h"
#include "link/hid_link.h"
#include "state_builder.h"
#include "util/le.h"

namespace rivulet::testing {

struct Reply {
    TransportResult transport = TransportResult::NotOpen;  // until the exchange
    uint8_t status = 0xFF;
    std::vector<uint8_t> payload;  // as long as the reply's payload length says
    CommandFrame frame;
};

class SensorTest : public ::testing::Test {
protected:
    static constexpr int64_t kStart = 1'700'000'000;  // 14/11/2023 22:13:20

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kStart);
    VirtualProvider provider{clock};
    HidLink link{provider};
    std::shared_ptr<VirtualSensor> sensor;

    // Adds the sensor "s" with `profile` and opens the link to it.
    std::shared_ptr<VirtualSensor> connect(const SensorProfile& profile, int wait_ms = 10000) {
        sensor = provider.add_sensor("s", profile);
        EXPECT_TRUE(link.open(VirtualProvider::path_for("s"), wait_ms));
        return sensor;
    }

    void reopen(int wait_ms = 10000) {
        link.close();
        ASSERT_TRUE(link.open(VirtualProvider::path_for("s"), wait_ms));
    }

    // One exchange; `length` overrides the payload length byte.
    Reply send(uint16_t code, std::span<const uint8_t> payload = {}, int length = -1) {
        CommandFrame f = CommandFrame::request(code, payload);
        if (length >= 0) f.set_payload_length(static_cast<uint8_t>(length));
        Reply r;
        r.transport = link.transact(f);
        r.status = f.status();
        r.frame = f;
        if (r.transport == transport::kOk) r.payload.assign(f.payload(), f.payload() + f.payload_length());
        return r;
    }
    Reply send(uint16_t code, std::initializer_list<uint8_t> payload) {
        return send(code, std::span<const uint8_t>(payload.begin(), payload.size()));
    }

    // The payload of a successful exchange (fails the test otherwise).
    std::vector<uint8_t> get(uint16_t code, std::initializer_list<uint8_t> payload = {}) {
        Reply r = send(code, payload);
        EXPECT_EQ(r.transport, transport::kOk) << "code " << code;
        EXPECT_EQ(r.status, 0) << "code " << code;
        return r.payload;
    }

    RawRecord live_record() {
        auto p = get(GET_LIVE_RECORD);
        if (p.size() != 59) {
            ADD_FAILURE() << "live record of " << p.size() << " bytes";
            return {};
        }
        return RawRecord::from_bytes(p.data() + 1);
    }
    uint8_t live_mode() { return get(GET_LIVE_RECORD).at(0); }

    // Replaces the sensor's state table.
    void load_table(const std::vector<StateRecord>& states) {
        for (std::size_t i = 0; i < states.size(); ++i) {
            std::vector<uint8_t> p{static_cast<uint8_t>(i), static_cast<uint8_t>(i + 1 == states.size())};
            const auto rec = states[i].to_bytes();
            p.insert(p.end(), rec.begin(), rec.end());
            ASSERT_EQ(send(SET_STATE, p).status, 0);
        }
    }
};

}  // namespace rivulet::testing
