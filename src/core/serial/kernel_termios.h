#pragma once
// The kernel's terminal settings with a free speed (termios2): <asm/termbits.h> and <termios.h>
// can't be included together, so this pair keeps the former to itself.
#include <cstdint>

#include "serial/line_settings.h"

namespace rivulet {

struct LineState {
    LineFlags flags;
    uint32_t baud = 0;  // output speed in bits per second
};

// False with errno set on failure.
bool read_line_state(int fd, LineState& state);
// Sets the flags and both speeds (input = output) at once; a standard rate keeps its baud code,
// any other goes through the free speed setting. The control characters are left as they are.
bool write_line_state(int fd, const LineState& state);

}  // namespace rivulet
