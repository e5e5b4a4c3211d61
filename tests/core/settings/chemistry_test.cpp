// The chemistry parameter commands byte by byte, with the older nutrient layout's fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "link/catalogue.h"
#include "params/chemistry_params.h"
#include "scripted_link.h"
#include "settings/chemistry.h"
#include "util/le.h"

using namespace rivulet;
using namespace rivulet::testing;

namespace {

// Exercises get_chemistry_params and set_chemistry_params through a scripted device, where each
// request's payload opens with a 4-byte little-endian length. For the five nutrient types, a
// kBadLength answer to the 29-byte current layout brings exactly one retry with the 23-byte older
// layout. On a get, that retry's older block is converted into the current layout. On a set, the
// retry resends block bytes 1-22 behind a 0 layout byte. Other chemistry types, and a first
// exchange lost in transport, get no retry. Each case clears the sent frames, queues replies, and
// then inspects the frames in sending order.
struct ChemistryCommands : ScriptedLinkTest {
    // Reads the length a sent frame asked for from its first four payload bytes, little-endian;
    // at() throws if fewer frames were sent than the index names.
    uint32_t length_asked(std::size_t frame) const { return le::u32(script.sent().at(frame).payload()); }
};

// A current nutrient block whose every byte differs from its neighbours', so that a byte out of
// place shows.
std::array<uint8_t, NutrientParams::kSize> numbered_nutrient_block() {
    std::array<uint8_t, NutrientParams::kSize> b{};
    // Counting up from 1 gives 29 distinct non-zero bytes, so a byte copied to the wrong offset,
    // or never copied, shows up in the comparisons.
    std::iota(b.begin(), b.end(), uint8_t{1});
    return b;
}

// Only these types take the nutrient block and its older-layout retry; kOthers lists types whose
// kBadLength is returned after one request.
constexpr uint8_t kNutrients[] = {kChemNitrate, kChemNitrite, kChemPhosphate, kChemSilicate, kChemIron};
constexpr uint8_t kOthers[] = {kChemGeneric, kChemPh, kChemTa, kChemDic, kChemAmmonia};

}  // namespace

TEST_F(ChemistryCommands, NutrientGetFallsBackToTheOlderLayoutAndConvertsIt) {
    for (const uint8_t type : kNutrients) {
        SCOPED_TRACE(static_cast<int>(type));
        script.clear_sent();
        // Older block: output channel Short, drift correction on, watched on channel 5.
        std::array<uint8_t, NutrientParams::kLegacySize> legacy{};
        // Values from 40 upward keep every legacy byte distinct; byte 0 is then cleared because
        // byte 0 of the converted buffer holds the layout, 1 for current as checked below.
        std::iota(legacy.begin(), legacy.end(), uint8_t{40});
        legacy[0] = 0;
        legacy[2] = 1;
        legacy[21] = 1;
        legacy[22] = 5;
        // The first reply rejects the current-layout length; the second answers the retry with
        // status 0 and the legacy bytes.
        script.reply(status::kBadLength);
        script.reply(0, legacy);
        std::array<uint8_t, NutrientParams::kSize> buffer{};
        // The 0xEE fill exposes any buffer byte that the conversion leaves unwritten.
        buffer.fill(0xEE);
        ASSERT_EQ(get_chemistry_params(link, type, buffer), status::kOk);

        const auto sent = script.sent();
        ASSERT_EQ(sent.size(), 2u);
        for (const auto& f : sent) {
            EXPECT_EQ(f.code(), GET_CHEMISTRY_PARAMS);
            EXPECT_EQ(f.payload_length(), 4);
        }
        // The first request asks for the current 29 bytes and the retry for the older 23.
        EXPECT_EQ(length_asked(0), 29u);
        EXPECT_EQ(length_asked(1), 23u);

        EXPECT_EQ(buffer[0], 1) << "current layout";
        EXPECT_TRUE(std::equal(legacy.begin() + 1, legacy.end(), buffer.begin() + 1)) << "bytes 1-22 as read";
        // Bytes 23-25 lie beyond the older block and come out as fixed values 0, 1, 2.
        EXPECT_EQ((std::array<uint8_t, 3>{buffer[23], buffer[24], buffer[25]}), (std::array<uint8_t, 3>{0, 1, 2}));
        // Bytes 26-28 come out as 255, 5, 255; the 5 is the channel number from legacy byte 22.
        EXPECT_EQ((std::array<uint8_t, 3>{buffer[26], buffer[27], buffer[28]}), (std::array<uint8_t, 3>{255, 5, 255}))
            << "the drift channel watches the output path";
    }
}

TEST_F(ChemistryCommands, NutrientSetResendsTheOlderLayoutInTheSameFrame) {
    const auto block = numbered_nutrient_block();
    // Both a success (0) and a failure (7) on the retry must come back unchanged as the call's
    // result.
    for (const uint8_t second : {uint8_t{0}, uint8_t{7}}) {
        SCOPED_TRACE(static_cast<int>(second));
        script.clear_sent();
        script.reply(status::kBadLength);
        script.reply(second);
        EXPECT_EQ(set_chemistry_params(link, kChemPhosphate, block), second) << "the second status is returned";

        const auto sent = script.sent();
        ASSERT_EQ(sent.size(), 2u);
        const CommandFrame& first = sent[0];
        EXPECT_EQ(first.code(), SET_CHEMISTRY_PARAMS);
        // 33 = 4 length bytes + the 29-byte current block.
        EXPECT_EQ(first.payload_length(), 33);
        EXPECT_EQ(le::u32(first.payload()), 29u);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), first.payload() + 4));

        const CommandFrame& again = sent[1];
        EXPECT_EQ(again.code(), SET_CHEMISTRY_PARAMS);
        EXPECT_EQ(again.payload_length(), 33) << "the length byte keeps the first request's value";
        EXPECT_EQ(le::u32(again.payload()), 23u);
        // The byte right after the length field marks the older layout with 0, in place of
        // block[0].
        EXPECT_EQ(again.payload()[4], 0) << "older layout";
        // Block bytes 1-22 follow at payload offset 5, the same positions they held in the first
        // frame.
        EXPECT_TRUE(std::equal(block.begin() + 1, block.begin() + 23, again.payload() + 5));
        // From offset 27 to kPayloadMax the retry matches the first frame, so the current block's
        // tail is still there behind the older block.
        EXPECT_TRUE(std::equal(first.payload() + 27, first.payload() + kPayloadMax, again.payload() + 27))
            << "payload bytes after the older block are left as they were";
    }
}

TEST_F(ChemistryCommands, OtherChemistriesReturnStatus4WithoutASecondRequest) {
    for (const uint8_t type : kOthers) {
        SCOPED_TRACE(static_cast<int>(type));
        // The expected length comes from the type's catalogue row; chemistry_row is dereferenced,
        // so every type listed in kOthers must have a row.
        const std::size_t length = kChemistryTable[*chemistry_row(type)].params_length;
        std::vector<uint8_t> buffer(length, 0xAB);
        script.clear_sent();
        script.reply(status::kBadLength);
        // kBadLength passes straight through after a single request, with no fallback for these
        // types.
        EXPECT_EQ(get_chemistry_params(link, type, buffer), status::kBadLength);
        EXPECT_EQ(script.sent_count(), 1u);
        EXPECT_EQ(length_asked(0), length);
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0xAB; }))
            << "a failed read leaves the buffer";

        script.clear_sent();
        script.reply(status::kBadLength);
        EXPECT_EQ(set_chemistry_params(link, type, buffer), status::kBadLength);
        ASSERT_EQ(script.sent_count(), 1u);
        // The set payload is the 4-byte length field plus the whole parameter block.
        EXPECT_EQ(script.sent()[0].payload_length(), length + 4);
    }
}

TEST_F(ChemistryCommands, SecondRequestLostInTransportGivesTheFirstStatus) {
    std::array<uint8_t, NutrientParams::kSize> buffer{};
    script.reply(status::kBadLength);
    // silence leaves the retry unanswered, so it fails in transport and the first status is what
    // gets returned.
    script.silence();
    EXPECT_EQ(get_chemistry_params(link, kChemNitrate, buffer), status::kBadLength);
    EXPECT_EQ(script.sent_count(), 2u);

    script.clear_sent();
    script.reply(status::kBadLength);
    script.silence();
    EXPECT_EQ(set_chemistry_params(link, kChemNitrate, numbered_nutrient_block()), status::kBadLength);
    EXPECT_EQ(script.sent_count(), 2u);

    script.clear_sent();
    // Here the first exchange itself goes unanswered, which gives kTransportFailed after one
    // request.
    script.silence();
    EXPECT_EQ(get_chemistry_params(link, kChemNitrate, buffer), status::kTransportFailed)
        << "a first request lost in transport is not retried";
    EXPECT_EQ(script.sent_count(), 1u);
}
