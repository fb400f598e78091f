#include "common/Graphemes.h"

#include <gtest/gtest.h>
#include <string>

TEST(Graphemes, CutsOnlyBetweenUserPerceivedCharacters) {
    const std::string eAcute = "e\u0301";                                    // e + combining acute
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // joined emoji
    const std::string thumb = "\U0001F44D\U0001F3FD";                        // emoji + skin tone
    const std::string flag = "\U0001F1EB\U0001F1F7";                         // regional indicators
    const std::string hangul = "\u1100\u1161\u11A8"; // jamo forming one syllable
    struct Case {
        std::string text;
        size_t count;
        std::string expected;
    } cases[] = {
        {"abc", 2, "ab"},
        {"abc", 3, "abc"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 5, ""},
        {"a" + eAcute + "b", 2, "a" + eAcute},
        {eAcute + eAcute, 1, eAcute},
        {"x" + family + "y", 2, "x" + family},
        {thumb + thumb, 1, thumb},
        {flag + flag + flag, 2, flag + flag},
        {hangul + "z", 1, hangul},
        {"a\r\nb", 2, "a\r\n"}, // a line break written CR LF is one character
        {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},
        // the report excerpt's length, cut right after a long character
        {std::string(3999, 'a') + family + "b", 4000, std::string(3999, 'a') + family},
        {std::string(3999, 'a') + eAcute + "b", 4000, std::string(3999, 'a') + eAcute},
        {std::string(4001, 'a'), 4000, std::string(4000, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vp::firstGraphemes(c.text, c.count), c.expected) << c.text << " / " << c.count;
}
