/*
 * Tests FindController, which holds UTF-16 document text, a query, an active flag and a
 * case-sensitivity flag. From these it derives non-overlapping matches as UTF-16 offsets into the
 * original text, plus a current index. Insensitive search uses full case folding, so one letter
 * may match two. Canonically equivalent forms match, but diacritics are not folded, and a match
 * covers whole letters only. New text keeps the current match by position, a new query or case
 * setting starts at the first match, and deactivating clears all state. onChange reports only the
 * parts that really changed.
 */
#include "app/document/FindController.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vp::document::EditorMatch;
using vp::document::FindController;

namespace {

// An active controller searching `text` for `query`.
FindController searching(const std::u16string& text, const std::u16string& query,
                         bool caseSensitive = false) {
    // The query is set last so the single search runs with the text, active flag and case setting
    // already in place.
    FindController find;
    find.setDocumentText(text);
    find.setActive(true);
    find.setCaseSensitive(caseSensitive);
    find.setQuery(query);
    return find;
}

// Builds the expected match list from (location, length) pairs given in UTF-16 units.
std::vector<EditorMatch> at(std::initializer_list<std::pair<size_t, size_t>> ranges) {
    std::vector<EditorMatch> matches;
    for (auto [location, length] : ranges)
        matches.push_back({location, length});
    return matches;
}

} // namespace

TEST(FindController, MatchesAreCaseInsensitiveCanonicalAndInUtf16Units) {
    struct Case {
        const char* name;
        std::u16string text, query;
        bool caseSensitive;
        std::vector<EditorMatch> expected;
    };
    const std::vector<Case> cases = {
        {"empty query finds nothing", u"abc", u"", false, {}},
        {"no overlap: the next search starts at the end", u"aaaa", u"aa", false,
         at({{0, 2}, {2, 2}})},
        {"odd run", u"aaaaa", u"aa", false, at({{0, 2}, {2, 2}})},
        {"lower finds capitals", u"Hello HELLO hello", u"hello", false,
         at({{0, 5}, {6, 5}, {12, 5}})},
        {"Aa: case counts", u"Hello HELLO hello", u"hello", true, at({{12, 5}})},
        {"capitals find lower", u"word", u"WORD", false, at({{0, 4}})},
        {"precomposed finds decomposed", u"cafe\u0301 caf\u00e9", u"caf\u00e9", false,
         at({{0, 5}, {6, 4}})},
        {"decomposed finds precomposed", u"caf\u00e9", u"cafe\u0301", false, at({{0, 4}})},
        {"no diacritic folding", u"e \u00e9 e\u0301 E", u"e", false, at({{0, 1}, {7, 1}})},
        {"the accent itself does not match inside a letter", u"e\u0301", u"\u0301", false, {}},
        {"case and canonical together", u"\u00c9t\u00e9", u"e\u0301te\u0301", false, at({{0, 3}})},
        {"accents count case-sensitively too", u"\u00c9t\u00e9", u"\u00e9t\u00e9", true, {}},
        {"full case folding", u"Stra\u00dfe", u"STRASSE", false, at({{0, 6}})},
        {"half of a folded letter is no match", u"Stra\u00dfe", u"stras", false, {}},
        {"surrogate pairs count two units", u"\U0001F600a\U0001F600", u"\U0001F600", false,
         at({{0, 2}, {3, 2}})},
        {"after a pair", u"\U0001F600a\U0001F600", u"a", false, at({{2, 1}})},
        {"offsets after an expanded letter", u"\u00e9 x \u00e9 x", u"x", false,
         at({{2, 1}, {6, 1}})},
        {"lone surrogate stays itself",
         u"a\xd800"
         u"b",
         u"b", false, at({{2, 1}})},
        {"no match", u"abc", u"abd", false, {}},
    };
    for (const auto& c : cases) {
        auto find = searching(c.text, c.query, c.caseSensitive);
        EXPECT_EQ(find.editorMatches(), c.expected) << c.name;
        // The current index is 0 whenever a search finds matches and -1 when it finds none.
        EXPECT_EQ(find.currentIndex(), c.expected.empty() ? -1 : 0) << c.name;
    }
}

// The status is empty for an empty query and "No matches" when nothing is found. Otherwise it
// reads "current of total", counted from one: two next calls move from index 0 to 2, shown as "3
// of 12".
TEST(FindController, StatusText) {
    EXPECT_EQ(searching(u"abc", u"").statusText(), "");
    EXPECT_EQ(searching(u"abc", u"x").statusText(), "No matches");
    EXPECT_EQ(searching(u"abc", u"b").statusText(), "1 of 1");
    auto find = searching(u"a a a a a a a a a a a a", u"a");
    find.next();
    find.next();
    EXPECT_EQ(find.statusText(), "3 of 12");
}

TEST(FindController, NextAndPreviousWrap) {
    auto find = searching(u"x.x.x", u"x");
    std::vector<int64_t> seen;
    for (int i = 0; i < 4; ++i) {
        find.next();
        seen.push_back(find.currentIndex());
    }
    // With three matches, next from 0 gives 1, then 2, then wraps to 0, then 1. From 1, two
    // previous calls give 0 and then wrap to 2.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 0, 1}));
    find.previous();
    find.previous();
    EXPECT_EQ(find.currentIndex(), 2) << "previous on the first goes to the last";

    // With no matches, next and previous leave the index at -1.
    auto none = searching(u"abc", u"x");
    none.next();
    none.previous();
    EXPECT_EQ(none.currentIndex(), -1);
}

TEST(FindController, AnchorRuleAfterEdits) {
    struct Case {
        const char* name;
        std::vector<size_t> before; // locations of "x" before the edit
        size_t currentBefore;       // index made current before the edit
        std::vector<size_t> after;  // locations after the edit
        int64_t expected;
    };
    // After new text, the current match is the one nearest to where the old current match began,
    // and a tie goes to the earlier match. An old 100 against new 90 and 110 is a tie of 10, so
    // index 0. Against 89 and 110 the distances are 11 and 10, so index 1. If the current match at
    // 100 is deleted, {10, 300} are 90 and 200 away, so index 0.
    const std::vector<Case> cases = {
        {"nearest to where the current one began", {10, 100, 300}, 1, {12, 102, 302}, 1},
        {"of two equally near, the earlier", {100}, 0, {90, 110}, 0},
        {"the later when strictly nearer", {100}, 0, {89, 110}, 1},
        {"the current one deleted", {10, 100, 300}, 1, {10, 300}, 0},
        {"all gone", {10}, 0, {}, -1},
    };
    // Builds 400 dots with an x at each location, so every location must be below 400.
    auto textWith = [](const std::vector<size_t>& locations) {
        std::u16string text(400, u'.');
        for (size_t l : locations)
            text[l] = u'x';
        return text;
    };
    for (const auto& c : cases) {
        auto find = searching(textWith(c.before), u"x");
        for (size_t i = 0; i < c.currentBefore; ++i)
            find.next();
        find.setDocumentText(textWith(c.after));
        EXPECT_EQ(find.currentIndex(), c.expected) << c.name;
        EXPECT_EQ(find.editorMatches().size(), c.after.size()) << c.name;
    }
}

// Changing the query makes the first match current rather than the nearest one, and changing case
// sensitivity does the same. Case-sensitive "ab" in "ab Ab ab" matches only at 0 and 6.
TEST(FindController, QueryAndCaseChangesStartAtTheFirstMatch) {
    auto find = searching(u"ab Ab ab", u"a");
    find.next();
    find.next();
    find.setQuery(u"ab");
    EXPECT_EQ(find.currentIndex(), 0) << "typing makes the first match current, not the nearest";
    find.next();
    find.setCaseSensitive(true);
    EXPECT_EQ(find.editorMatches(), at({{0, 2}, {6, 2}}));
    EXPECT_EQ(find.currentIndex(), 0);
}

// setQuery searches even while inactive, but setDocumentText refreshes the matches only while
// active.
TEST(FindController, RefreshOnlyWhileActiveWithAQuery) {
    FindController find;
    find.setDocumentText(u"abc");
    find.setQuery(u"b"); // a query searches even while closed
    EXPECT_EQ(find.editorMatches().size(), 1u);
    find.setDocumentText(u"bbb");
    EXPECT_EQ(find.editorMatches().size(), 1u) << "no refresh while closed";
    find.setActive(true);
    find.setDocumentText(u"bbb");
    EXPECT_EQ(find.editorMatches().size(), 3u);
}

TEST(FindController, GoingInactiveClearsEverythingAndNotifiesOnce) {
    auto find = searching(u"abab", u"b");
    find.next();
    int calls = 0;
    FindController::Changes seen;
    // Going inactive sends a single notice with all four flags set, not one notice per cleared
    // field.
    find.onChange = [&](const FindController::Changes& c) {
        ++calls;
        seen = c;
    };
    find.setActive(false);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen.isActive && seen.query && seen.editorMatches && seen.currentIndex);
    EXPECT_EQ(find.query(), u"");
    EXPECT_TRUE(find.editorMatches().empty());
    EXPECT_EQ(find.currentIndex(), -1);
    EXPECT_EQ(find.statusText(), "");
    EXPECT_FALSE(find.currentMatch());
}

TEST(FindController, ObserversHearOnlyRealChanges) {
    auto find = searching(u"one match", u"match");
    int calls = 0;
    find.onChange = [&](const FindController::Changes&) { ++calls; };
    // Setting the same query or case again, or calling next on a lone match, changes nothing and
    // so sends no notice. A new query sends exactly one.
    find.setQuery(u"match");
    find.setCaseSensitive(false);
    find.next(); // a single match stays current
    EXPECT_EQ(calls, 0);
    find.setQuery(u"one");
    EXPECT_EQ(calls, 1) << "the list is assigned once per search";
}

TEST(FindController, TenMegabyteText) {
    // Mostly ASCII with accented letters and an emoji in each line, so offsets must be mapped.
    const std::u16string line =
        u"Some text with caf\u00e9 and a needle \U0001F600 in it, and Cafe\u0301.\n";
    std::u16string text;
    // The line is repeated until the text reaches 10 million units, so lines is the exact number
    // of whole lines.
    while (text.size() < 10'000'000)
        text += line;
    const size_t lines = text.size() / line.size();

    auto needle = searching(text, u"NEEDLE");
    ASSERT_EQ(needle.editorMatches().size(), lines);
    const size_t inLine = line.find(u"needle");
    // The first and last matches sit at the same offset within their lines. This shows that the
    // emoji and accents before them do not shift the offsets.
    EXPECT_EQ(needle.editorMatches()[0], (EditorMatch{inLine, 6}));
    EXPECT_EQ(needle.editorMatches().back(), (EditorMatch{(lines - 1) * line.size() + inLine, 6}));

    auto cafe = searching(text, u"caf\u00e9");
    ASSERT_EQ(cafe.editorMatches().size(), 2 * lines);
    // Each line holds two equivalent matches, one precomposed and one decomposed. Index 3 is
    // therefore the decomposed one in the second line, 5 units long.
    EXPECT_EQ(cafe.editorMatches()[3], (EditorMatch{line.size() + line.find(u"Cafe\u0301"), 5}));

    // Typing on: a new query reuses the prepared text.
    needle.setQuery(u"needl");
    // A query ending in a surrogate pair still finds exactly one match per line.
    needle.setQuery(u"needle \U0001F600");
    EXPECT_EQ(needle.editorMatches().size(), lines);
}
