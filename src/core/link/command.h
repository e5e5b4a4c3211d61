#pragma once
// The command-function contract: build a fresh frame, exchange it, return 14 when the exchange
// failed, else the status byte; the caller's record is filled only on status 0.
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

}  // namespace rivulet
