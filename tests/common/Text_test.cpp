/*
 * Tests the text primitives: strict UTF-8 validation, finding a character boundary at or before a
 * byte offset, and UTF-8/UTF-16 conversion that replaces invalid input the way a browser does. It
 * also tests a serial queue that runs tasks in order. Valid and invalid inputs sit in tables, so
 * each case names the rule it checks.
 */
#include "common/SerialQueue.h"
#include "common/Utf16.h"
#include "common/Utf8.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace std::string_literals;

TEST(Utf8, StrictDecodingKeepsNulAndRefusesLatin1) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"a\0b"s, true},
        {"caf\xC3\xA9", true},
        {"caf\xE9", false},         // Latin-1 é
        {"\xED\xA0\x80", false},    // encoded surrogate
        {"\xC0\xAF", false},        // overlong
        {"\xF0\x9F\x98\x80", true}, // emoji
        {"\xF0\x9F\x98", false},    // truncated
    };
    // isValid and decodeStrict must agree on every case. An embedded NUL is valid, while
    // surrogates, overlong forms and truncated sequences are not.
    for (const auto& c : cases) {
        EXPECT_EQ(vp::utf8::isValid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
        EXPECT_EQ(vp::utf8::decodeStrict(c.bytes).has_value(), c.valid);
    }
}

TEST(Utf8, BoundaryNeverSplitsACharacter) {
    std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z"; // a é 😀 z
    // Offset 2 falls inside the two-byte é that starts at 1, so it backs up to 1. Offset 6 lies
    // inside the emoji starting at 3, and an offset past the end clamps to the size.
    EXPECT_EQ(vp::utf8::boundaryAtOrBefore(s, 2), 1u);
    EXPECT_EQ(vp::utf8::boundaryAtOrBefore(s, 3), 3u);
    EXPECT_EQ(vp::utf8::boundaryAtOrBefore(s, 6), 3u);
    EXPECT_EQ(vp::utf8::boundaryAtOrBefore(s, 99), s.size());
}

TEST(Utf16, RoundTripAndLengths) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"hello", u"hello"},
        {"\r\n\0x"s, u"\r\n\0x"s},
        {"\xC3\xA9t\xC3\xA9", u"\u00e9t\u00e9"},
        {"\xF0\x9F\x98\x80!", u"\U0001F600!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vp::utf16::fromUtf8(c.utf8), c.utf16);
        EXPECT_EQ(vp::utf16::toUtf8(c.utf16), c.utf8);
        // lengthOfUtf8 must equal the UTF-16 unit count, so the emoji counts as two units.
        EXPECT_EQ(vp::utf16::lengthOfUtf8(c.utf8), c.utf16.size());
    }
    EXPECT_EQ(vp::utf16::toUtf8(u"a\xD800"s), "a\xEF\xBF\xBD"); // lone surrogate
    // Invalid input becomes U+FFFD as a browser decodes it: one per maximal ill-formed part.
    struct Invalid {
        std::string utf8;
        std::u16string utf16;
    } invalid[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xF0\x9F\x98", u"a\uFFFD"},           // truncated at the end
        {"\xF0\x9F!", u"\uFFFD!"},               // truncated before another character
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"}, // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // encoded surrogate
    };
    // Each byte of an overlong or surrogate form is its own ill-formed part, which gives three
    // replacements. A truncated sequence that began well gives one.
    for (const auto& c : invalid) {
        EXPECT_EQ(vp::utf16::fromUtf8(c.utf8), c.utf16) << testing::PrintToString(c.utf8);
        EXPECT_EQ(vp::utf16::lengthOfUtf8(c.utf8), c.utf16.size());
    }
}

TEST(SerialQueue, RunsInOrderAndDrainsOnDestruction) {
    std::vector<int> order;
    {
        vp::SerialQueue q("test");
        for (int i = 0; i < 1000; ++i)
            q.async([&order, i] { order.push_back(i); });
        int seen = -1;
        // sync waits behind everything queued before it, so all 1000 tasks have run when it
        // returns.
        q.sync([&] { seen = static_cast<int>(order.size()); });
        EXPECT_EQ(seen, 1000);
        for (int i = 1000; i < 2000; ++i)
            q.async([&order, i] { order.push_back(i); });
    }
    // Leaving the block destroyed the queue, and 2000 entries show the destructor ran the 1000
    // tasks queued after sync rather than dropping them.
    ASSERT_EQ(order.size(), 2000u);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(order[i], i);
}
