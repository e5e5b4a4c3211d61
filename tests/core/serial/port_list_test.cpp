#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "temp_tree.h"

using namespace rivulet;
namespace fs = std::filesystem;

namespace {

using rivulet::testing::TempDir;
using rivulet::testing::write_file;

void link(const fs::path& target, const fs::path& at) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
}

// A sysfs and /dev pair laid out as the kernel and udev do.
class FakeTree {
public:
    explicit FakeTree(const fs::path& root) : sys_(root / "sys"), dev_(root / "dev") {
        fs::create_directories(sys_ / "class" / "tty");
        fs::create_directories(dev_);
    }
    std::string sys() const { return sys_.string(); }
    std::string dev() const { return dev_.string(); }

    // A hardware device under /sys/devices, bound to `driver` (none when empty), on `bus`.
    fs::path device(const std::string& dir, const std::string& driver, const std::string& bus = "platform") {
        const fs::path d = sys_ / "devices" / dir;
        fs::create_directories(d);
        link(sys_ / "bus" / bus, d / "subsystem");
        if (!driver.empty()) link(sys_ / "bus" / bus / "drivers" / driver, d / "driver");
        return d;
    }
    fs::path at(const std::string& dir) const { return sys_ / "devices" / dir; }
    // The terminal's class entry; `device` empty: none behind it. `type`: the UART type attribute.
    void tty(const std::string& name, const fs::path& device, const char* type = nullptr, bool node = true) {
        const fs::path entry = sys_ / "class" / "tty" / name;
        fs::create_directories(entry);
        if (!device.empty()) link(device, entry / "device");
        if (type) write_file(entry / "type", std::string(type) + "\n");
        if (node) write_file(dev_ / name, "");
    }
    void by_id(const std::string& name, const std::string& target) {
        link(fs::path("../..") / target, dev_ / "serial" / "by-id" / name);
    }

private:
    fs::path sys_;
    fs::path dev_;
};

}  // namespace

TEST(SerialPortList, ListsRealPortsWithTheirByIdNames) {
    TempDir tmp("rivulet-serial");
    FakeTree t(tmp.path());
    const auto usb = t.device("pci0000:00/usb1/1-1/1-1:1.0", "ftdi_sio", "usb-serial");
    t.tty("ttyUSB10", usb);
    t.tty("ttyUSB2", usb);
    t.tty("ttyUSB0", usb);
    t.tty("ttyUSB3", usb, nullptr, false);  // no node in /dev: nothing to open
    t.tty("ttyACM0", t.device("pci0000:00/usb1/1-2/1-2:1.0", "cdc_acm", "usb"));
    // UARTs: a known type lists, the unknown type (no UART answered) does not.
    t.tty("ttyS0", t.device("pnp0/00:05", "serial", "pnp"), "4");
    t.tty("ttyS1", t.device("platform/serial8250", "serial8250"), "0");
    // Without the type attribute the driver decides: the placeholder driver's ports are left out.
    t.tty("ttyS2", t.at("platform/serial8250"));
    // Newer kernels put port devices of the "serial-base" bus between terminal and hardware.
    t.device("pnp0/00:06", "serial", "pnp");
    t.device("pnp0/00:06/00:06:0", "ctrl", "serial-base");
    t.tty("ttyS3", t.device("pnp0/00:06/00:06:0/00:06:0.0", "port", "serial-base"));
    t.device("platform/serial8250/serial8250:0", "ctrl", "serial-base");
    t.tty("ttyS4", t.device("platform/serial8250/serial8250:0/serial8250:0.4", "port", "serial-base"));
    t.tty("ttyS5", {});                      // no device at all
    t.tty("tty1", {});                       // a virtual console
    t.tty("ttyUSBx", usb);                   // not a port name
    t.by_id("usb-Maker_Bridge_0002-if00-port0", "ttyUSB2");
    t.by_id("usb-Maker_Bridge_0001-if00-port0", "ttyUSB0");
    t.by_id("usb-Maker_Modem_77-if00", "ttyACM0");
    t.by_id("usb-Maker_Modem_77-if02", "ttyACM0");
    t.by_id("usb-Gone_Device-if00-port0", "ttyUSB9");  // dangling link

    const auto ports = serial_list_ports(t.sys(), t.dev());
    std::vector<std::string> names;
    for (const auto& p : ports) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "ttyS3"}));
    ASSERT_EQ(ports.size(), 6u);

    const std::string by_id = t.dev() + "/serial/by-id/";
    EXPECT_EQ(ports[0].path, t.dev() + "/ttyUSB0");
    EXPECT_EQ(ports[0].by_id, (std::vector<std::string>{by_id + "usb-Maker_Bridge_0001-if00-port0"}));
    EXPECT_EQ(ports[3].by_id,
              (std::vector<std::string>{by_id + "usb-Maker_Modem_77-if00", by_id + "usb-Maker_Modem_77-if02"}));
    EXPECT_TRUE(ports[2].by_id.empty());

    EXPECT_EQ(serial_port_label(ports[0]), t.dev() + "/ttyUSB0 (usb-Maker_Bridge_0001-if00-port0)");
    EXPECT_EQ(serial_port_label(ports[3]), t.dev() + "/ttyACM0 (usb-Maker_Modem_77-if00, usb-Maker_Modem_77-if02)");
    EXPECT_EQ(serial_port_label(ports[4]), t.dev() + "/ttyS0");
}

TEST(SerialPortList, NoTreeMeansNoPorts) {
    TempDir tmp("rivulet-serial");
    EXPECT_TRUE(serial_list_ports((tmp.path() / "sys").string(), (tmp.path() / "dev").string()).empty());
}
