/*
 * Asks the kernel, through TCGETS2, for a terminal's output speed in plain bits per second.
 */
#include "kernel_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::optional<uint32_t> kernel_output_speed(int fd) {
    termios2 t{};
    // Any failed ioctl, such as on a non-terminal descriptor, yields nullopt instead.
    if (::ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
    return t.c_ospeed;
}
