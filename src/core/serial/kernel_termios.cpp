/*
 * Reads and writes a port's flags and speed through the termios2 ioctls, which carry the speed as
 * a plain number. Writing first reads the current settings, so the control characters survive,
 * then sets flags and both speeds in one call.
 */
#include "serial/kernel_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace rivulet {

bool read_line_state(int fd, LineState& state) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    state.flags = LineFlags{t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag};
    state.baud = t.c_ospeed;
    return true;
}

bool write_line_state(int fd, const LineState& state) {
    termios2 t{};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    t.c_iflag = state.flags.iflag;
    t.c_oflag = state.flags.oflag;
    t.c_lflag = state.flags.lflag;
    // CIBAUD cleared: the input speed follows the output speed.
    t.c_cflag = state.flags.cflag & ~static_cast<tcflag_t>(CBAUD | CIBAUD);
    const auto code = standard_baud_code(state.baud);
    // For example, 9600 keeps B9600, while 250000 sets BOTHER so that the kernel takes c_ispeed
    // and c_ospeed as the rate.
    t.c_cflag |= code ? static_cast<tcflag_t>(*code) : static_cast<tcflag_t>(BOTHER);
    t.c_ispeed = state.baud;
    t.c_ospeed = state.baud;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

}  // namespace rivulet
