#pragma once
// The serial ports of this machine as a user picks them: the UARTs, USB serial adapters and USB
// modems the kernel has, with the stable names udev gives them.
#include <string>
#include <vector>

namespace rivulet {

struct SerialPortInfo {
    std::string name;                // "ttyUSB0"
    std::string path;                // "/dev/ttyUSB0": what serial_open takes
    std::vector<std::string> by_id;  // "/dev/serial/by-id/usb-..." links that lead to it, sorted
};

// ttyUSB*, ttyACM* and ttyS* ports that have a device node, in that order and by number within
// each kind, so that a plugged-in adapter comes first. A ttyS* port is listed only when a UART
// stands behind it: the kernel names a UART type other than "unknown" for it, or, where it names
// none, the port belongs to a driver other than the one that keeps placeholder ports for
// hardware that may not exist. Nothing is opened (opening a port raises its modem lines).
// The roots are parameters so that tests can use a fake tree.
std::vector<SerialPortInfo> serial_list_ports(const std::string& sysfs_root = "/sys",
                                              const std::string& dev_root = "/dev");

// "/dev/ttyUSB0 (usb-Maker_Bridge_0001-if00-port0)", or the path alone without a by-id name.
std::string serial_port_label(const SerialPortInfo& port);

}  // namespace rivulet
