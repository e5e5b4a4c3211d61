// What the uhid bridge tells the kernel, checked without a kernel: the device it runs against is
// exercised in the kernel case (tests/kernel).
#include <gtest/gtest.h>

#include "emulator/sim_clock.h"
#include "emulator/uhid_bridge.h"
#include "link/discovery.h"
#include "link/report_descriptor.h"
#include "util/format.h"

namespace rivulet {
namespace {

TEST(UhidBridge, DescriptorDeclaresTheNumberingTheProviderLooksFor) {
    for (const bool report_id_1 : {false, true}) {
        SCOPED_TRACE(report_id_1);
        // Both forms of the descriptor must scan. The numbered flag and the report-ID-1 flag must
        // both follow the requested form.
        const auto ids = scan_input_report_ids(UhidBridge::report_descriptor(report_id_1));
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(ids->numbered, report_id_1);
        EXPECT_EQ(ids->report_id_1, report_id_1);
    }
}

TEST(UhidBridge, PresentsTheFirstSensorHardwareId) {
    // Vendor and product are formatted as 4-digit uppercase hex and compared with the first listed
    // hardware ID.
    EXPECT_EQ(format("VID_%04X&PID_%04X", UhidBridge::kSensorVendor, UhidBridge::kSensorProduct),
              kSensorHardwareIds[0]);
}

TEST(UhidBridge, CreateNamesTheNodeItCannotOpen) {
    UhidBridge::Options options;
    // A node path that cannot exist makes create fail. The error must name that path, and no
    // device must be left behind.
    options.uhid_path = "/nonexistent/uhid";
    UhidBridge bridge(std::make_shared<VirtualSensor>(SensorProfile::current(kChemNitrate),
                                                      std::make_shared<SystemClock>()),
                      options);
    std::string error;
    EXPECT_FALSE(bridge.create(error));
    EXPECT_NE(error.find("/nonexistent/uhid"), std::string::npos) << error;
    EXPECT_FALSE(bridge.exists());
}

}  // namespace
}  // namespace rivulet
