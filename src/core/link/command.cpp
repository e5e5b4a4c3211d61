/*
 * Turns one request into one exchange over the link and folds the outcome into a single status
 * number for the command functions.
 */
#include "link/command.h"

#include <algorithm>

namespace rivulet {

CommandStatus command_send(HidLink& link, CommandFrame& frame) {
    // Works on a copy, so `frame` still holds the request when the transport fails. Every
    // transport result other than Ok (busy, timeout or not open) becomes 14.
    CommandFrame exchange = frame;
    if (link.transact(exchange) != transport::kOk) return status::kTransportFailed;
    frame = exchange;
    return frame.status();
}

CommandStatus command_exchange(HidLink& link, uint16_t code, std::span<const uint8_t> request,
                               std::span<uint8_t> reply) {
    CommandFrame frame = CommandFrame::request(code, request);
    const CommandStatus st = command_send(link, frame);
    if (st == status::kOk && !reply.empty())
        std::copy_n(frame.payload(), std::min(reply.size(), kPayloadMax), reply.begin());
    return st;
}

}  // namespace rivulet
