#pragma once
// The command-function contract: build a fresh frame, exchange it, return 14 when the exchange
// failed, else the status byte; the caller's record is filled only on status 0.
#include <array>
#include <cstdint>
#include <span>

#include "link/frame.h"
#include "link/hid_link.h"

namespace rivulet {

// Exchanges `frame` as it stands; the reply is left in it. Returns the status or 14.
CommandStatus command_send(HidLink& link, CommandFrame& frame);

// Sends `code` with `request` as payload; on status 0 copies reply.size() payload bytes to `reply`.
CommandStatus command_exchange(HidLink& link, uint16_t code, std::span<const uint8_t> request = {},
                               std::span<uint8_t> reply = {});

// A block read with `code` into the record `out` (filled only on status 0).
template <typename Record>
CommandStatus command_get(HidLink& link, uint16_t code, Record& out, std::span<const uint8_t> request = {}) {
    std::array<uint8_t, Record::kSize> reply{};
    const CommandStatus st = command_exchange(link, code, request, reply);
    if (st == status::kOk) out = Record::from_bytes(reply.data());
    return st;
}

// A block written with `code`.
template <typename Record>
CommandStatus command_set(HidLink& link, uint16_t code, const Record& record) {
    return command_exchange(link, code, record.to_bytes());
}

}  // namespace rivulet
