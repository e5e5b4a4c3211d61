/*
 * Tests two output-path helpers. One proposes a processed file name beside a raw file; the other
 * checks whether an output path names one of the open raw files. The fixture builds a temporary
 * folder per process holding two raw files and a sub folder, and removes it after each test. Link
 * and path-spelling cases therefore run against real files.
 */
#include "processing/output_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace rivulet {
namespace {

namespace fs = std::filesystem;

TEST(OutputPath, ProposedNameIsBesideTheRawFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"/d/nitrate.csv", "/d/nitrate-processed.csv"},
        {"/d/nitrate", "/d/nitrate-processed.csv"},           // no extension
        {"/d.v2/nitrate", "/d.v2/nitrate-processed.csv"},     // a dot in a folder is not an extension
        {"/d/run.2024.csv", "/d/run.2024-processed.csv"},     // only the last extension goes
        {"/d/.nitrate", "/d/.nitrate-processed.csv"},         // a hidden file's dot stays
        {"/d/.nitrate.csv", "/d/.nitrate-processed.csv"},
        {"nitrate.CSV", "nitrate-processed.csv"},
    };
    // Only the last extension of the final component is replaced, whatever its case, and
    // -processed.csv is added.
    for (const auto& [raw, proposed] : cases) EXPECT_EQ(processed_output_name(raw), proposed) << raw;
}

struct OutputPathFiles : ::testing::Test {
    // The process id keeps test runs in parallel processes from sharing a folder.
    fs::path dir = fs::temp_directory_path() / ("rivulet_output_path_" + std::to_string(::getpid()));
    std::string raw, other;
    void SetUp() override {
        // Clearing first removes any folder left by an earlier run that stopped before TearDown.
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        raw = (dir / "nitrate.csv").string();
        other = (dir / "phosphate.csv").string();
        std::ofstream(raw) << "raw\n";
        std::ofstream(other) << "raw\n";
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OutputPathFiles, AnySpellingOfARawFileIsThatFile) {
    fs::create_symlink(raw, dir / "link.csv");
    fs::create_hard_link(raw, dir / "hard.csv");
    // sub/up points back at dir, so sub/up/nitrate.csv reaches the raw file through a directory
    // link.
    fs::create_directory_symlink(dir, dir / "sub" / "up");
    const std::string same[] = {
        raw,
        (dir / "sub" / ".." / "nitrate.csv").string(),
        (dir / "." / "nitrate.csv").string(),
        (dir / "link.csv").string(),
        (dir / "hard.csv").string(),
        (dir / "sub" / "up" / "nitrate.csv").string(),
    };
    // Every spelling should return the list's own entry for the raw file, not the spelling used
    // for the output.
    for (const auto& out : same) EXPECT_EQ(raw_file_named_by(out, {other, raw}), raw) << out;

    const std::string different[] = {
        (dir / "nitrate-processed.csv").string(),  // does not exist yet
        (dir / "sub" / "nitrate.csv").string(),
    };
    // Neither path is an existing file, and the second shares the raw file's name but lies in
    // another folder.
    for (const auto& out : different) EXPECT_EQ(raw_file_named_by(out, {other, raw}), std::nullopt) << out;
}

TEST_F(OutputPathFiles, ARawFileThatIsGoneIsStillMatchedByName) {
    fs::remove(raw);
    // With the raw file removed, its normalised spelling still matches by name; other, a different
    // file that does exist, does not.
    EXPECT_EQ(raw_file_named_by((dir / "sub" / ".." / "nitrate.csv").string(), {raw}), raw);
    EXPECT_EQ(raw_file_named_by(other, {raw}), std::nullopt);
}

}  // namespace
}  // namespace rivulet
