// rivulet-cli upgrade and demo-file firmware against the demo's sensors: the whole upgrade of the
// bootloader sensor, and the refusals, with their exit statuses.
#include <fstream>

#include "cli_runner.h"
#include "emulator/firmware_image.h"
#include "util/sha256.h"

namespace rivulet::testing {
namespace {

// The fixture adds nothing to CliTest.
class UpgradeCli : public CliTest {};

TEST_F(UpgradeCli, AFirmwareImageIsWrittenToTheDemoBootloaderSensor) {
    const Run list = run("list --demo");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Nitrate Spare"), std::string::npos);
    EXPECT_NE(list.out.find("virtual:bootloader"), std::string::npos);

    const std::string image = path("fw.bin");
    // Version 2.9.0 is stored in the image as RIVULET_2_9_0, which image_version reads back from
    // the bytes.
    const Run made = run("demo-file firmware '" + image + "' --version 2.9.0");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string bytes = slurp(image);
    // A byte vector of the image, for image_version and sha256_hex.
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    EXPECT_EQ(emu::image_version(data), "RIVULET_2_9_0");

    // Standard error is no terminal here: no progress bar, nothing on it.
    const Run up = run("upgrade '" + image + "' --demo --device virtual:bootloader --yes");
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(up.err, "");
    // The printed size and SHA-256 must be those of the exact bytes written to the file.
    EXPECT_NE(up.out.find(std::to_string(data.size()) + " bytes, SHA-256 " + sha256_hex(data)),
              std::string::npos)
        << up.out;
    EXPECT_NE(up.out.find("Upgrade complete, " + std::to_string(data.size()) + " bytes written"),
              std::string::npos)
        << up.out;

    // The application writes a bootloader image only when asked for one.
    const Run boot = run("upgrade '" + image + "' --demo --device virtual:nitrate --bootloader --yes");
    EXPECT_EQ(boot.status, 0) << boot.err;
}

TEST_F(UpgradeCli, RefusalsAndUsage) {
    const std::string image = path("fw.bin"), empty = path("empty.bin");
    ASSERT_EQ(run("demo-file firmware '" + image + "'").status, 0);
    std::ofstream(empty).close();
    // what names each case in the SCOPED_TRACE of any failure.
    struct Case {
        const char* what;
        std::string args;
        int status;
        const char* err;  // part of standard error
    };
    const Case cases[] = {
        {"no terminal to ask on", "upgrade '" + image + "' --demo --device virtual:bootloader </dev/null", 1,
         "use --yes"},
        {"empty image", "upgrade '" + empty + "' --demo --device virtual:bootloader --yes", 1, "is empty"},
        {"missing image", "upgrade '" + path("none.bin") + "' --demo --device virtual:bootloader --yes", 1,
         "Upgrade failed after 0 bytes (1)"},
        {"firmware to a running application", "upgrade '" + image + "' --demo --device virtual:nitrate --yes",
         1, "runs its application firmware"},
        {"bootloader to a bootloader",
         "upgrade '" + image + "' --demo --device virtual:bootloader --bootloader --yes", 1,
         "not running its application firmware"},
        {"no image", "upgrade --demo --yes", 2, "usage:"},
        {"unknown option", "upgrade '" + image + "' --demo --force", 2, "unknown option '--force'"},
        {"bad version", "demo-file firmware '" + path("x.bin") + "' --version 2.9", 2, "three numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // No refused or misused upgrade may report completion.
        EXPECT_EQ(r.out.find("Upgrade complete"), std::string::npos);
    }
}

}  // namespace
}  // namespace rivulet::testing
