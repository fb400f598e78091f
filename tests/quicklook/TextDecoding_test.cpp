/*
 * Checks decodeText against a table of raw byte strings and the UTF-8 text each should become. A
 * byte-order mark selects UTF-8, UTF-16 or UTF-32 in either byte order and is dropped. Input that
 * fails its chosen decoding, or has no mark and isn't UTF-8, comes back as Latin-1, and each row
 * runs as its own named case.
 */
#include "quicklook/TextDecoding.h"

#include <gtest/gtest.h>

using vp::quicklook::decodeText;

namespace {

struct Case {
    const char* name;
    std::string bytes;
    std::string text;
};

using namespace std::string_literals;

// Rows holding NUL bytes use the s suffix so the std::string keeps its full length; a plain
// literal would stop at the first NUL.
const Case kCases[] = {
    {"utf8", "caf\xC3\xA9 \xE2\x98\x95", "café ☕"},
    {"utf8 mark dropped", "\xEF\xBB\xBF# Hi", "# Hi"},
    {"utf8 with NUL kept", "a\0b"s, "a\0b"s},
    {"utf16 little endian", "\xFF\xFE#\0 \0\xE9\0=\xD8\x00\xDE"s, "# é😀"},
    {"utf16 big endian", "\xFE\xFF\0#\0 \0\xE9"s, "# é"},
    {"utf32 little endian", "\xFF\xFE\0\0#\0\0\0\x00\xF6\x01\0"s, "#😀"},
    {"utf32 big endian", "\0\0\xFE\xFF\0\0\0#"s, "#"},
    {"utf16 that only looks like utf32", "\xFF\xFE\0\0#\0"s, "\0#"s},
    {"lone surrogate falls to latin1", "\xFF\xFE\x00\xD8"s, "ÿþ\0Ø"s},
    {"odd utf16 length falls to latin1", "\xFE\xFF\0"s, "þÿ\0"s},
    {"latin1", "na\xEFve \xA9", "naïve ©"},
    {"empty", "", ""},
};

class Decoding : public testing::TestWithParam<Case> {};

TEST_P(Decoding, GivesTheText) {
    EXPECT_EQ(decodeText(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, Decoding, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // Test names may hold only letters, digits and underscores, so "utf8
                             // mark dropped" becomes "utf8_mark_dropped"; the cast keeps isalnum
                             // defined for bytes above 127.
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
