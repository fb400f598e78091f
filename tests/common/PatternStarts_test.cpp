// The wiki and markdown image patterns are tried only where a match can start: the matches must be
// the ones ICU finds trying every offset, on texts built from the characters the patterns look at.
#include "common/ImagePatterns.h"
#include "quicklook/WikiLinksQL.h"

#include <gtest/gtest.h>
#include <random>

using vp::regex::Match;
using vp::regex::Pattern;

namespace {

std::string describe(const std::vector<Match>& matches) {
    std::string out;
    for (const auto& m : matches) {
        out += "[";
        for (const auto& g : m.groups)
            out += g ? std::to_string(g->location) + "+" + std::to_string(g->length) + " " : "- ";
        out += "]";
    }
    return out;
}

struct Case {
    const char* name;
    const Pattern& filtered;
    Pattern plain;
};

TEST(PatternStarts, TheSameMatchesAsTryingEveryOffset) {
    Case cases[] = {
        {"wiki embed", vp::wikiEmbedPattern(), Pattern(vp::kWikiEmbedPattern)},
        {"wiki link",
         Pattern(vp::quicklook::WikiLinksQL::kWikiLinkPattern, vp::wikiPatternStarts(u"[[")),
         Pattern(vp::quicklook::WikiLinksQL::kWikiLinkPattern)},
        {"markdown image", vp::markdownImagePattern(), Pattern(vp::kMarkdownImagePattern)},
    };
    const std::vector<std::u16string> fixed = {
        u"",
        u"![[a]] ![[b|c]] [[d]] [[e|f]] ![g](h) ![i](j \"k\") ![l]( m )",
        u"![[]] [[]] ![[a|]] [[a|]] [[|a]] [[a]b]] [[a|b]c]] [[a|b|c]] [[a\nb]] [[a|b\nc]]",
        u"![[[[a]]]] [[[a]] ![![a](b)](c) ![a](b\"c\") ![a](b \"c) ![a]() ![a](\tb\t)",
        u"![[a]]]] [[a|b]]] ![a]](b) ![a](b)c) ![[a|b|c]] [[[[a|[[b]]",
        u"[[a\r]] ![a\n](b) ![\n](c) ![a](b\n\"t\"\n)",
        // White space as ICU's \s knows it, beyond ASCII.
        u"![a](\u00a0b\u0085) ![a](b\u000b\"t\"\u2028) ![a](\u3000b\u3000) ![a](b\u200b)",
        u"![a](b \"t\" ) ![a](b \"t\" x) ![a](b \"t) ![a](b \"t\") ![a](b) c)",
        u"![![a](b)](c) ![a![b](c) ![a](![b](c)) ![]( ) ![](\"\") ![a](b \"\")",
    };
    std::mt19937 rng(7);
    const std::vector<std::u16string> pieces = {
        u"!",  u"[",   u"[[",     u"]",      u"]]",     u"(",    u")",         u"|",
        u"\n", u" ",   u"\"",     u"a",      u"b",      u"![",   u"](",        u"![[",
        u"\t", u"x y", u"\u00a0", u"\u2028", u"\u000b", u"](b)", u"](b \"t\")"};
    std::vector<std::u16string> texts = fixed;
    for (int i = 0; i < 4000; ++i) {
        std::u16string text;
        const int length = std::uniform_int_distribution<int>(0, 24)(rng);
        for (int k = 0; k < length; ++k)
            text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
        texts.push_back(text);
    }
    for (auto& c : cases) {
        ASSERT_TRUE(c.filtered.isValid() && c.plain.isValid()) << c.name;
        size_t found = 0;
        for (const auto& text : texts) {
            auto filtered = c.filtered.findAll(text);
            auto plain = c.plain.findAll(text);
            ASSERT_EQ(filtered.outcome, plain.outcome);
            found += plain.matches.size();
            EXPECT_EQ(describe(filtered.matches), describe(plain.matches))
                << c.name << " in \"" << std::string(text.begin(), text.end()) << "\"";
        }
        EXPECT_GT(found, 100u) << c.name << ": the texts should hold matches";
    }
}

TEST(PatternStarts, RunsOfOpeningsThatNeverCloseAreNoMatch) {
    // These made every try scan to the end of the line, once per opening: the search gave up
    // at its time limit and left the wiki links and embeds as they were.
    auto repeated = [](std::u16string_view piece, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    const Pattern links(vp::quicklook::WikiLinksQL::kWikiLinkPattern, vp::wikiPatternStarts(u"[["));
    for (const std::u16string& run :
         {repeated(u"[", 200000), repeated(u"![[", 60000), repeated(u"[[a|", 50000)}) {
        for (const Pattern* pattern : {&vp::wikiEmbedPattern(), &links}) {
            auto found = pattern->findAll(run);
            EXPECT_EQ(found.outcome, vp::regex::Outcome::ok);
            EXPECT_TRUE(found.matches.empty());
            auto closed = pattern->findAll(run + u"x]]");
            EXPECT_EQ(closed.outcome, vp::regex::Outcome::ok);
            // Closed at the end, the first opening takes the rest (embeds need their "!").
            const bool embed = pattern == &vp::wikiEmbedPattern();
            EXPECT_EQ(closed.matches.size(), embed && run.find(u'!') == run.npos ? 0u : 1u);
        }
    }
}

TEST(PatternStarts, RunsOfImageOpeningsAreReadOnce) {
    // Each of these made every "![" scan on to the next "]", or the source to the next space:
    // a search of the whole rest of the text per opening.
    auto repeated = [](std::u16string_view piece, int times) {
        std::u16string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    for (const std::u16string& run :
         {repeated(u"![", 100000), repeated(u"![](", 50000), repeated(u"![a](b \"", 30000)}) {
        auto found = vp::markdownImagePattern().findAll(run);
        EXPECT_EQ(found.outcome, vp::regex::Outcome::ok);
        EXPECT_TRUE(found.matches.empty());
    }
    // Closed at the end, the first opening takes the rest up to the first "](".
    auto closed = vp::markdownImagePattern().findAll(repeated(u"![", 50000) + u"a](b)");
    ASSERT_EQ(closed.outcome, vp::regex::Outcome::ok);
    ASSERT_EQ(closed.matches.size(), 1u);
    EXPECT_EQ(closed.matches[0].range.location, 0u);
}

} // namespace
