#include "util/entry.h"

#include <gtest/gtest.h>

#include <optional>

namespace rivulet {
namespace {

struct EntryCase {
    const char* text;
    std::optional<double> value;
};

TEST(RealEntry, TheWholeTextIsOneNumberOrNothing) {
    const EntryCase cases[] = {
        {"1.5", 1.5},
        {"1,5", 1.5},  // a decimal comma
        {"20,5", 20.5},
        {" \t-0,25 ", -0.25},
        {"+3", 3.0},
        {".5", 0.5},
        {",5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"2,5E-2", 0.025},
        {"-0", 0.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1.5x", std::nullopt},  // a prefix is never taken
        {"1,5,2", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2,3", std::nullopt},
        {"1,2.3", std::nullopt},
        {"1 5", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"1e999", std::nullopt},   // overflows a double
        {"1e-999", std::nullopt},  // underflows it
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1e", std::nullopt},
        {".", std::nullopt},
        {",", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_real_entry(c.text), c.value) << '"' << c.text << '"';
}

TEST(RealEntry, FloatFieldsAreRoundedOnceAndKeptInRange) {
    EXPECT_EQ(parse_float_entry("0,1"), 0.1f);
    // Just above the midpoint of 1 and the next float: through a double it would land on the
    // midpoint and round down to 1.
    EXPECT_EQ(parse_float_entry("1.0000000596046447763"), 1.00000011920928955078125f);
    EXPECT_EQ(parse_float_entry("3.4e38"), 3.4e38f);
    EXPECT_EQ(parse_float_entry("1e39"), std::nullopt);
    EXPECT_EQ(parse_float_entry("1.5x"), std::nullopt);
}

TEST(RealEntry, DoesNotReadPastTheViewItIsGiven) {
    const char text[] = "2.5e7";
    EXPECT_EQ(parse_real_entry(std::string_view(text, 3)), 2.5);
}

}  // namespace
}  // namespace rivulet
