#pragma once
// What the sensor-facing subcommands share: the providers (real devices, plus the virtual ones with
// --demo) and the choice of the sensor to talk to.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/device.h"
#include "link/hid_link.h"
#include "subcommand.h"

namespace rivulet::cli {

class Sensors {
public:
    explicit Sensors(bool demo);
    ~Sensors();
    DeviceProvider& provider();
    // The same, for a link that must keep it alive (one whose threads may outlive this object).
    std::shared_ptr<DeviceProvider> shared_provider();

    // The path given with --device, or the only sensor found; nullopt (with the reason printed on
    // standard error) when there is none or several.
    std::optional<std::string> choose(const std::optional<std::string>& device, Context& ctx);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses "--demo" and "--device PATH" out of `args`; anything else is returned in `rest`.
struct DeviceOptions {
    bool demo = false;
    std::optional<std::string> device;
    std::vector<std::string> rest;
    std::string error;  // set when an option is malformed
};
DeviceOptions parse_device_options(const std::vector<std::string>& args);

}  // namespace rivulet::cli
