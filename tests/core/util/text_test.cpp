/*
 * Checks display_utf8, which passes valid UTF-8 sequences through and turns each other byte above
 * ASCII into the two-byte UTF-8 form of the code-page character with that value. Malformed input
 * is never rejected: a cut-off, overlong or surrogate sequence is re-encoded byte by byte.
 */
#include <gtest/gtest.h>

#include "util/text.h"

using namespace rivulet;

TEST(DisplayText, CodePageSignsAndUtf8PathsBothReachTheScreen) {
    struct Case {
        const char* in;
        const char* shown;
        const char* why;
    };
    const Case cases[] = {
        {"plain", "plain", "ASCII passes"},
        {"T (\xB0" "C)", "T (\xC2\xB0" "C)", "the degree sign of the code page"},
        {"Standard 1 (\xB5M)", "Standard 1 (\xC2\xB5M)", "the micro sign of the code page"},
        {"Summary saved to /d/r\xC3\xA9sum\xC3\xA9.txt", "Summary saved to /d/r\xC3\xA9sum\xC3\xA9.txt", "a UTF-8 path"},
        {"/d/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xE2\x82\xAC\xF0\x9F\x8C\x8A.csv",
         "/d/\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xE2\x82\xAC\xF0\x9F\x8C\x8A.csv", "2-, 3- and 4-byte sequences"},
        {"21.5\xB0/\xC3\xA9", "21.5\xC2\xB0/\xC3\xA9", "both in one text"},
        {"\xC3(", "\xC3\x83(", "a lead byte without its continuation"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF", "an overlong form is two code-page characters"},
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "a surrogate is not UTF-8"},
        {"end \xE2\x82", "end \xC3\xA2\xC2\x82", "a sequence cut off at the end"},
    };
    // Each row stands alone; its reason text names the row that failed.
    for (const auto& c : cases) EXPECT_EQ(display_utf8(c.in), c.shown) << c.why;
}
