/*
 * Checks the helper that maps a struct to a fixed-size little-endian byte record, where each
 * record type gives kSize and a kFields tuple holding each member's byte offset. encode writes
 * each listed field at its offset and writes 0 in every byte no field covers. decode reads only
 * the listed bytes, so gap contents never reach the struct. Text fields end in a NUL within their
 * width. layout_error rejects field lists that overlap, run past the record size or contain an
 * empty field, and it works both in static_assert and at run time on a list of extents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/record_layout.h"

using namespace rivulet;
using layout::Extent;
using layout::LayoutError;

namespace {

// The byte values differ from each other, so the encoded bytes reveal both width and order: kValue
// encodes as D2 C1.
enum Colour : uint8_t { kRed = 1, kBlue = 0xB7 };
enum class Wide : uint16_t { kValue = 0xC1D2 };

// Three bytes with one left unmodelled, so that a nested record has its own reserved byte.
struct Pair {
    // With first at 0 and second at 2, byte 1 is left unmodelled; in Probe's pairs array these
    // gaps fall at 40 and 43.
    static constexpr std::size_t kSize = 3;
    uint8_t first = 0;
    uint8_t second = 0;
    static constexpr auto kFields =
        std::make_tuple(layout::field(&Pair::first, 0), layout::field(&Pair::second, 2));
    bool operator==(const Pair&) const = default;
};

// Every kind of field once, with unmodelled bytes between them (1, 11-12, 45-49, 56-63).
struct Probe {
    // The fields sit at byte 0, u16 2-3, colour 4, wide 5-6, i32 7-10, u32 13-16, f32 17-20, f64
    // 21-28, words 29-34, chars 35-38, the two pairs 39-44 and label 50-55.
    static constexpr std::size_t kSize = 64;
    uint8_t byte = 0;
    uint16_t u16 = 0;
    Colour colour = kRed;
    Wide wide = Wide::kValue;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    float f32 = 0;
    double f64 = 0;
    std::array<uint16_t, 3> words{};
    std::array<char, 4> chars{};
    std::array<Pair, 2> pairs{};
    // It is stored as a 6-byte text field, so at most 5 characters fit before the NUL.
    std::string label;

    static constexpr auto kFields = std::make_tuple(
        layout::field(&Probe::byte, 0), layout::field(&Probe::u16, 2), layout::field(&Probe::colour, 4),
        layout::field(&Probe::wide, 5), layout::field(&Probe::i32, 7), layout::field(&Probe::u32, 13),
        layout::field(&Probe::f32, 17), layout::field(&Probe::f64, 21), layout::field(&Probe::words, 29),
        layout::field(&Probe::chars, 35), layout::field(&Probe::pairs, 39),
        layout::text(&Probe::label, 50, 6));
    bool operator==(const Probe&) const = default;
};

// Each field gets a value whose bytes are easy to tell apart; wide keeps kValue.
Probe sample() {
    Probe p;
    p.byte = 0x5A;
    p.u16 = 0xA1B2;
    p.colour = kBlue;
    p.i32 = -2;
    p.u32 = 0x01020304;
    p.f32 = 1.5f;
    p.f64 = -2.0;
    p.words = {0x1122, 0x3344, 0x5566};
    p.chars = {'A', 'B', '\0', 'D'};
    p.pairs = {Pair{7, 8}, Pair{9, 10}};
    p.label = "hello";
    return p;
}

}  // namespace

// A deliberately broken list is refused at compile time, and the records of this test pass.
static_assert(layout::layout_error(std::make_tuple(layout::field(&Probe::u32, 0),
                                                   layout::field(&Probe::colour, 3)),
                                   8) == LayoutError::overlap);
// An 8-byte double at offset 1 would reach byte 8 of an 8-byte record. In the assert above, the
// u32 at 0 covers bytes 0-3, and colour at 3 shares byte 3.
static_assert(layout::layout_error(std::make_tuple(layout::field(&Probe::f64, 1)), 8) ==
              LayoutError::beyond_record);
static_assert(layout::valid<Probe>() && layout::valid<Pair>());

TEST(RecordLayout, EveryFieldKindAtItsOffsetLittleEndian) {
    struct Row {
        const char* kind;
        std::size_t offset;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        {"uint8_t", 0, {0x5A}},
        {"uint16_t", 2, {0xB2, 0xA1}},
        {"one-byte enum", 4, {0xB7}},
        {"two-byte enum", 5, {0xD2, 0xC1}},
        {"int32_t -2", 7, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32_t", 13, {0x04, 0x03, 0x02, 0x01}},
        {"float 1.5 (0x3FC00000)", 17, {0x00, 0x00, 0xC0, 0x3F}},
        {"double -2 (0xC000000000000000)", 21, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
        {"array of uint16_t", 29, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}},
        {"char array", 35, {'A', 'B', 0, 'D'}},
        {"array of nested records, their own gaps 0", 39, {7, 0, 8, 9, 0, 10}},
        {"text with its NUL", 50, {'h', 'e', 'l', 'l', 'o', 0}},
    };
    const Probe p = sample();
    const auto bytes = layout::encode(p);
    // Each byte a row checks is marked, and any byte left unmarked must have been encoded as 0.
    std::array<bool, Probe::kSize> covered{};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        for (std::size_t i = 0; i < row.bytes.size(); ++i) {
            EXPECT_EQ(bytes[row.offset + i], row.bytes[i]) << "byte " << row.offset + i;
            covered[row.offset + i] = true;
        }
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(bytes[i], 0) << "unmodelled byte " << i << " is written 0";
        }
    }

    // Decoding the same bytes gives back every field, including the nested pairs and the text.
    EXPECT_EQ(layout::decode<Probe>(bytes.data()), p);
}

TEST(RecordLayout, UnmodelledBytesAreNotReadAndTextStopsAtItsNul) {
    auto bytes = layout::encode(sample());
    const std::size_t unmodelled[] = {1, 11, 12, 40, 43, 45, 56, 63};
    // 0xEE in every gap, including the nested ones at 40 and 43, must not reach the decoded
    // struct, and re-encoding writes those bytes as 0.
    for (std::size_t i : unmodelled) bytes[i] = 0xEE;
    bytes[52] = 0;  // "he", a NUL, then characters the text does not reach
    const Probe read = layout::decode<Probe>(bytes.data());
    EXPECT_EQ(read.label, "he");
    Probe expected = sample();
    expected.label = "he";
    EXPECT_EQ(read, expected);
    const auto again = layout::encode(read);
    for (std::size_t i : unmodelled) EXPECT_EQ(again[i], 0) << "byte " << i;
}

TEST(RecordLayout, TextIsCutToLeaveItsNul) {
    Probe p = sample();
    p.label = "a label longer than its field";
    const auto bytes = layout::encode(p);
    // The 6-byte field keeps 5 characters and puts the NUL in its last byte.
    EXPECT_EQ(std::string(bytes.begin() + 50, bytes.begin() + 56), std::string("a lab\0", 6));
    EXPECT_EQ(layout::decode<Probe>(bytes.data()).label, "a lab");
}

TEST(RecordLayout, ListsWithAFieldBeyondTheRecordOrTwoFieldsSharingAByteAreErrors) {
    struct Case {
        const char* what;
        std::vector<Extent> fields;
        std::size_t size;
        LayoutError error;
    };
    // Each extent is an offset and a size. In the wrap case 4 + size_t(-2) comes to 2, which lies
    // inside the record, yet the case must still report beyond_record.
    const Case cases[] = {
        {"fields end to end, the last byte used", {{0, 4}, {4, 2}, {6, 2}}, 8, LayoutError::none},
        {"gaps and any order", {{6, 2}, {0, 1}, {2, 2}}, 8, LayoutError::none},
        {"a field's last byte is another's first", {{0, 4}, {3, 1}}, 8, LayoutError::overlap},
        {"a field inside another", {{1, 1}, {0, 4}}, 8, LayoutError::overlap},
        {"one field listed twice", {{2, 2}, {2, 2}}, 8, LayoutError::overlap},
        {"the last byte past the end", {{0, 1}, {5, 4}}, 8, LayoutError::beyond_record},
        {"an offset at the end", {{8, 1}}, 8, LayoutError::beyond_record},
        {"a size that wraps around", {{4, std::size_t(-2)}}, 8, LayoutError::beyond_record},
        {"an empty text field", {{0, 0}}, 8, LayoutError::empty_field},
    };
    for (const Case& c : cases) EXPECT_EQ(layout::layout_error(c.fields, c.size), c.error) << c.what;
}
