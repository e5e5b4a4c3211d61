/*
 * Opens the link on the scripted provider's path when constructed, and turns the log of sent
 * frames into command codes.
 */
#include "scripted_link.h"

namespace rivulet::testing {

ScriptedLink::ScriptedLink(int wait_ms) { EXPECT_TRUE(link.open(ScriptedProvider::kPath, wait_ms)); }

std::vector<uint16_t> ScriptedLink::codes_sent() const {
    std::vector<uint16_t> codes;
    for (const CommandFrame& f : script.sent()) codes.push_back(f.code());
    return codes;
}

}  // namespace rivulet::testing
