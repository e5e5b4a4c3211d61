// What the processing dialogs need from the core besides the chemistries: watching and stopping a
// run from outside, finding the rows added since a look, and the texts of the parameter edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "helpers.h"
#include "processing/batch.h"
#include "processing/dic.h"
#include "processing/nutrient.h"
#include "processing/ph.h"
#include "processing/ta.h"
#include "params/chemistry_config.h"

namespace rivulet {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Hands out at most `chunk` bytes per read, so that a small file takes many reads.
class TrickleSource : public MemorySource {
public:
    TrickleSource(std::string text, std::size_t chunk) : MemorySource(std::move(text)), chunk_(chunk) {}
    long read(char* buf, std::size_t n) override { return MemorySource::read(buf, std::min(n, chunk_)); }

private:
    std::size_t chunk_;
};

TEST(WatchedSource, SeesEveryReadAndStopsTheRunWithoutTheEndMarker) {
    const std::string text = slurp(test::fixture("nutrient_nitrate.csv"));
    const NutrientParams p = [&] {
        MemorySource src(text);
        LineReader lines(src);
        return read_nutrient_header(lines).params;
    }();

    // Watched to the end: the same rows as unwatched, and the count reaches the file's size.
    TrickleSource trickle(text, 64);
    std::vector<uint64_t> seen;
    WatchedSource watched(trickle, [&](uint64_t bytes) {
        seen.push_back(bytes);
        return true;
    });
    LineReader lines(watched);
    ResultList full(nutrient_columns());
    ProcessingLog quiet;
    ASSERT_TRUE(read_nutrient_records(lines, kChemNitrate, p, full, quiet));
    EXPECT_FALSE(watched.stopped());
    EXPECT_EQ(watched.bytes_read(), text.size());
    ASSERT_GT(seen.size(), 10u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(full.size(), 2u);

    // Stopped half way: the reader ends as on a read error, and the window that was open at that
    // point is not closed by an end marker (the second row, which only the end gives, is absent).
    TrickleSource trickle2(text, 64);
    WatchedSource stopping(trickle2, [&](uint64_t bytes) { return bytes < text.size() - 200; });
    LineReader lines2(stopping);
    ResultList part(nutrient_columns());
    test::LogCapture cap;
    EXPECT_FALSE(read_nutrient_records(lines2, kChemNitrate, p, part, cap.log));
    EXPECT_TRUE(stopping.stopped());
    EXPECT_TRUE(lines2.read_error());
    EXPECT_EQ(part.size(), 1u);
    EXPECT_EQ(test::joined_rows(part)[0], test::joined_rows(full)[0]);
    EXPECT_FALSE(lines2.rewind()) << "a stopped run cannot be started again through the same source";
}

TEST(WatchedSource, BatchStopsAtTheFileBeingReadAndOpensNoMore) {
    const std::string a = test::fixture("nutrient_nitrate.csv"), b = test::fixture("nutrient_iron_legacy.csv");
    ResultList list(batch_nutrient_columns());
    test::LogCapture cap;
    std::vector<std::size_t> files_seen;
    const BatchOutcome out = run_nutrient_batch({a, b, a}, list, cap.log, [&](std::size_t file, uint64_t) {
        files_seen.push_back(file);
        return file < 1;
    });
    EXPECT_TRUE(out.cancelled);
    ASSERT_EQ(out.files.size(), 2u) << "the third file is never opened";
    EXPECT_EQ(out.files[0].status, BatchFileStatus::processed);
    EXPECT_EQ(out.files[1].status, BatchFileStatus::read_error);
    EXPECT_TRUE(out.save_enabled) << "the first file was read to its end";
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(files_seen.back(), 1u);
    EXPECT_EQ(std::count_if(cap.lines.begin(), cap.lines.end(),
                            [](const std::string& l) { return l.starts_with("Reading file "); }),
              2);

    // Without a watch nothing is cancelled.
    ResultList all(batch_nutrient_columns());
    const BatchOutcome whole = run_nutrient_batch({a, b, a}, all, cap.log);
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(all.size(), 6u);
}

TEST(HeaderVerdict, NoHeaderIsTypedByHandWhateverTheTypeAndAnotherTypeCloses) {
    EXPECT_EQ(header_verdict({false, kChemDic}, false), HeaderVerdict::enter_by_hand);
    EXPECT_EQ(header_verdict({false, kChemNitrate}, true), HeaderVerdict::enter_by_hand);
    EXPECT_EQ(header_verdict({true, kChemDic}, false), HeaderVerdict::wrong_type);
    EXPECT_EQ(header_verdict({true, kChemNitrate}, true), HeaderVerdict::fill);
}

TEST(ResultList, AddedCountsDroppedRowsUntilCleared) {
    ResultList list({{"n", 5}});
    for (int i = 0; i < 5003; ++i) list.add_row({std::to_string(i)});
    EXPECT_EQ(list.size(), ResultList::kMaxRows);
    EXPECT_EQ(list.added(), 5003u);
    // Someone who saw 5000 rows finds the three newer ones at the end.
    EXPECT_EQ(list.rows()[list.size() - 3][0], "5000");
    list.clear();
    EXPECT_EQ(list.added(), 0u);
}

TEST(ParameterTexts, EditsShowWhatReadsBackTheSame) {
    // Standard concentrations: "%.3f" uM of the nanomolar value, read back exactly.
    for (uint32_t nm : {0u, 4350u, 4349u, 12345u, 4294967295u}) {
        const std::string text = standard_concentration_text(nm);
        EXPECT_EQ(nanomolar_from_micromolar_text(text), nm) << text;
    }
    EXPECT_EQ(standard_concentration_text(4350), "4.350");

    // Reals typed into edits: the whole text is one number (a decimal comma is a point), else nothing.
    EXPECT_EQ(real_from_entry(" -1.5e-3"), -1.5e-3f);
    EXPECT_EQ(real_from_entry("1,5"), 1.5f);
    EXPECT_EQ(real_from_entry("0.5abc"), std::nullopt);
    EXPECT_EQ(real_from_entry(""), std::nullopt);
    EXPECT_EQ(real_from_entry("abc"), std::nullopt);
    EXPECT_EQ(real_from_entry("inf"), std::nullopt);
    EXPECT_EQ(real_from_entry("1e39"), std::nullopt) << "beyond a float";
    // ... and what the user is told about a field that is not.
    EXPECT_EQ(real_entry_problem("dpH/dT", "1,5"), std::nullopt);
    EXPECT_EQ(real_entry_problem("dpH/dT", "1.5x"), "dpH/dT is not a number: \"1.5x\"");
    EXPECT_EQ(real_entry_problem("dpH/dT", " 1,5,2 "), "dpH/dT is not a number: \" 1,5,2 \"");
    EXPECT_EQ(real_entry_problem("Standard 1 Concentration (\xB5M)", ""), "Standard 1 Concentration (\xB5M) is empty");
    EXPECT_EQ(real_entry_problem("e1", "  "), "e1 is empty");

    // The CRM value's thousandth lifts a value that sits on a rounding tie ("0.12" without it).
    EXPECT_EQ(crm_value_text(0.125f), "0.13");
    EXPECT_EQ(crm_value_text(2015.5f), "2015.50");
    EXPECT_EQ(format_real(kPhRealFormat, -0.01582f), "-0.01582");
    EXPECT_EQ(format_real(kTaRealFormat, 1.25e-6f), "1.25e-06");

    // Blank offsets keep their low 16 bits, as the header's do.
    EXPECT_EQ(blank_offset_from_entry(70000), 4464);
    EXPECT_EQ(state_number_from_entry(300), 254);
}

}  // namespace
}  // namespace rivulet
