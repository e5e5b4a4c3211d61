#pragma once
// The output speed the kernel holds for a terminal, read with the free-speed call that
// <termios.h> does not offer (it reports such speeds only as a code).
#include <cstdint>
#include <optional>

std::optional<uint32_t> kernel_output_speed(int fd);
