#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "link/report_descriptor.h"

using namespace rivulet;

namespace {

struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<InputReportIds> expected;
};

constexpr InputReportIds kUnnumbered{false, false};
constexpr InputReportIds kNumberedWithId1{true, true};
constexpr InputReportIds kNumberedWithoutId1{true, false};

}  // namespace

TEST(ReportDescriptor, InputReportIdsFromDescriptorBytes) {
    const Case cases[] = {
        {"vendor page, 128-byte input and output, no report IDs",
         {0x06, 0x00, 0xFF,  // Usage Page (vendor 0xFF00)
          0x09, 0x01,        // Usage
          0xA1, 0x01,        // Collection (Application)
          0x15, 0x00,        // Logical Minimum 0
          0x26, 0xFF, 0x00,  // Logical Maximum 255
          0x75, 0x08,        // Report Size 8
          0x96, 0x80, 0x00,  // Report Count 128
          0x09, 0x01, 0x81, 0x02,  // Input
          0x09, 0x02, 0x91, 0x02,  // Output
          0xC0},
         kUnnumbered},
        {"report ID 1 on input and output",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
          0x85, 0x01,  // Report ID 1
          0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x96, 0x80, 0x00,
          0x09, 0x01, 0x81, 0x02, 0x09, 0x02, 0x91, 0x02, 0xC0},
         kNumberedWithId1},
        // The input reports of this device carry no ID byte although the descriptor has IDs.
        {"report ID only on a feature report",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40,
          0x09, 0x01, 0x81, 0x02, 0x09, 0x02, 0x91, 0x02,
          0x85, 0x01, 0x09, 0x03, 0xB1, 0x02,  // Report ID 1, Feature
          0xC0},
         kUnnumbered},
        {"keyboard on ID 2, vendor input on ID 1 declared later in another collection",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x02, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
          0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0,
          0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x40,
          0x09, 0x01, 0x81, 0x02, 0xC0},
         kNumberedWithId1},
        {"inputs on IDs 2 and 3, ID 1 only on output",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x40,
          0x85, 0x01, 0x09, 0x02, 0x91, 0x02,
          0x85, 0x02, 0x09, 0x01, 0x81, 0x02,
          0x85, 0x03, 0x09, 0x01, 0x81, 0x02, 0xC0},
         kNumberedWithoutId1},
        // Pop must bring back ID 2: an Input item under a forgotten Pop would count as ID 1.
        {"push/pop restores the report ID",
         {0x85, 0x02, 0xA4,                    // Report ID 2, Push
          0x85, 0x01, 0x75, 0x08, 0x91, 0x02,  // Report ID 1, Output
          0xB4,                                // Pop
          0x81, 0x02},                         // Input (ID 2)
         kNumberedWithoutId1},
        {"input under a pushed report ID 1",
         {0x85, 0x01, 0xA4, 0x85, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02}, kNumberedWithId1},
        // The long item's data looks like "Report ID 1, Input"; it must be skipped whole.
        {"long item skipped",
         {0xFE, 0x04, 0xF0, 0x85, 0x01, 0x81, 0x02,  // long item, 4 data bytes
          0x75, 0x08, 0x95, 0x40, 0x81, 0x02},
         kUnnumbered},
        // A 4-byte item (size code 3) whose data looks like "Report ID 1, Input".
        {"four-byte data",
         {0x27, 0x85, 0x01, 0x81, 0x02,  // Logical Maximum, 4 bytes
          0x81, 0x02},
         kUnnumbered},
        {"empty descriptor", {}, kUnnumbered},
        {"item runs past the end", {0x06, 0x00, 0xFF, 0x09, 0x01, 0x06, 0x00}, std::nullopt},
        {"long item runs past the end", {0x85, 0x01, 0x81, 0x02, 0xFE, 0x10, 0xF0, 0x00}, std::nullopt},
        {"pop without push", {0x85, 0x01, 0xB4, 0x81, 0x02}, std::nullopt},
        {"report ID 0", {0x85, 0x00, 0x81, 0x02}, std::nullopt},
        {"report ID above 255", {0x86, 0x00, 0x01, 0x81, 0x02}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = scan_input_report_ids(c.bytes);
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) {
            EXPECT_EQ(input_uses_report_id_1(c.bytes), std::nullopt);
            continue;
        }
        EXPECT_EQ(got->numbered, c.expected->numbered);
        EXPECT_EQ(got->report_id_1, c.expected->report_id_1);
        EXPECT_EQ(input_uses_report_id_1(c.bytes), c.expected->report_id_1);
    }
}
