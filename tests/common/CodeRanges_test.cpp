/*
 * Table-driven tests of shared text helpers. They cover where fenced and inline code lie in UTF-16
 * text, how SkipRanges decides overlap, and what the image patterns match and capture. They also
 * cover how a wiki embed's size gives a width, attribute escaping, and how image placeholder
 * tokens are put back into rendered HTML. Most cases print their input in UTF-8 when they fail.
 */
#include "common/CodeRanges.h"
#include "common/HtmlEscape.h"
#include "common/ImagePatterns.h"
#include "common/ImagePlaceholderToken.h"
#include "common/Utf16.h"

#include <gtest/gtest.h>

using vp::TextRange;
using Ranges = std::vector<TextRange>;

namespace {

// Ranges written as the text they cover, which reads better than offsets.
std::vector<std::u16string> covered(std::u16string_view text, const Ranges& ranges) {
    std::vector<std::u16string> out;
    for (const auto& r : ranges)
        out.emplace_back(text.substr(r.location, r.length));
    return out;
}

} // namespace

// The cases show a fence ending after the line break of its closing line, and a fence with no
// closing line running to the end of the text. They also show \r\n, \r alone, U+0085, U+2028 and
// U+2029 all counting as line breaks.
TEST(CodeRanges, FencedBlocks) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> blocks;
    } cases[] = {
        {u"a\n```\ncode\n```\nb", {u"```\ncode\n```\n"}},
        {u"  ```js\nx\n ~~~\nafter", {u"  ```js\nx\n ~~~\n"}}, // either fence closes either
        {u"~~~~\nnever closed\n```", {u"~~~~\nnever closed\n```"}},
        {u"```\nopen to the end", {u"```\nopen to the end"}},
        {u"``not a fence\n`` ` ``", {}},
        {u"```\r\na\r\n```\r\nb", {u"```\r\na\r\n```\r\n"}},
        {u"```\ra\r```\rb", {u"```\ra\r```\r"}},
        {u"```\u2028a\u0085```\u2029b", {u"```\u2028a\u0085```\u2029"}},
        {u"\u00a0\t```\na\n```", {u"\u00a0\t```\na\n```"}}, // any leading white space
        {u"```\n```\n```\n```\n", {u"```\n```\n", u"```\n```\n"}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(covered(c.text, vp::fencedCodeRanges(c.text)), c.blocks)
            << vp::utf16::toUtf8(c.text);
    }
}

TEST(CodeRanges, InlineSpans) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> spans;
    } cases[] = {
        {u"a `b` c `d`", {u"`b`", u"`d`"}},
        {u"``a ` b`` c", {u"``a ` b``"}}, // a single backtick does not close a double
        {u"` lone ``", {}},               // no partner of the same length
        {u"` x `` y `", {u"` x `` y `"}}, // the run between is skipped
        {u"``a`` ` b", {u"``a``"}},
        {u"`a\n```\n`b`\n```\nc`", {u"`a\n```\n`b`\n```\nc`"}}, // runs inside fences dropped
        {u"\U0001F600`\u00e9`", {u"`\u00e9`"}},
    };
    for (const auto& c : cases) {
        // The fenced ranges are passed in so that backtick runs inside fences are skipped; in the
        // sixth case this leaves one span from the first backtick to the last.
        auto fenced = vp::fencedCodeRanges(c.text);
        EXPECT_EQ(covered(c.text, vp::inlineCodeRanges(c.text, fenced)), c.spans)
            << vp::utf16::toUtf8(c.text);
    }
    // UTF-16 offsets: the emoji takes two units.
    auto spans = vp::inlineCodeRanges(u"\U0001F600`\u00e9`", {});
    // Units 2, 3 and 4 hold backtick, é and backtick, giving location 2 and length 3.
    EXPECT_EQ(spans, (Ranges{{2, 3}}));
}

TEST(CodeRanges, SkipRangesOverlapNeedsOneSharedUnit) {
    // The ranges go in unsorted: {0,2} covers units 0 and 1, {3,30} covers 3 to 32, {10,5} covers
    // 10 to 14, and {50,0} covers nothing.
    vp::SkipRanges skip(Ranges{{10, 5}, {0, 2}, {3, 30}, {50, 0}});
    EXPECT_TRUE(skip.overlaps({1, 1}));
    EXPECT_FALSE(skip.overlaps({2, 1}));   // touches both neighbours, shares nothing
    EXPECT_TRUE(skip.overlaps({32, 4}));   // inside the long range that starts earlier
    // Units 33 to 52 miss 3 to 32 and 10 to 14, and the empty range at 50 shares no unit with
    // them.
    EXPECT_FALSE(skip.overlaps({33, 20})); // ends where a later empty range sits
    // An empty range overlaps nothing, even when it lies inside {3,30}.
    EXPECT_FALSE(skip.overlaps({5, 0}));
    EXPECT_FALSE(vp::SkipRanges().overlaps({0, 100}));
}

TEST(ImagePatterns, MatchWhatTheInlinerReplaces) {
    auto groups = [](const vp::regex::Pattern& pattern, std::u16string_view text) {
        std::vector<std::vector<std::string>> out;
        auto found = pattern.findAll(text);
        EXPECT_EQ(found.outcome, vp::regex::Outcome::ok);
        for (const auto& m : found.matches) {
            std::vector<std::string> g;
            for (const auto& r : m.groups)
                g.push_back(r ? vp::utf16::toUtf8(text.substr(r->location, r->length)) : "<none>");
            out.push_back(g);
        }
        return out;
    };
    using G = std::vector<std::vector<std::string>>;
    // The embed holding a line break and the empty embed do not match; the size after | is
    // captured as group 2.
    EXPECT_EQ(groups(vp::wikiEmbedPattern(), u"![[a.png]] ![[b c.png|20x3]] ![[x\ny.png]] ![[]]"),
              (G{{"![[a.png]]", "a.png", "<none>"}, {"![[b c.png|20x3]]", "b c.png", "20x3"}}));
    EXPECT_EQ(groups(vp::wikiEmbedPattern(), u"![[a]b.png]]"), G{});
    // A source with a space and a single-quoted title are not matched. A double-quoted title and
    // white space around the source are matched, and group 2 holds the source alone.
    EXPECT_EQ(groups(vp::markdownImagePattern(),
                     u"![a](x.png) ![](\ty.png \"t\" ) ![b](has space.png) ![c](z.png 'q')"),
              (G{{"![a](x.png)", "a", "x.png"}, {"![](\ty.png \"t\" )", "", "y.png"}}));
    // The alt text may run over lines; the source may not hold white space.
    EXPECT_EQ(groups(vp::markdownImagePattern(), u"![two\nlines](p.png)"),
              (G{{"![two\nlines](p.png)", "two\nlines", "p.png"}}));
    EXPECT_FALSE(vp::regex::Pattern(u"([unclosed").isValid());
}

// The cases show ASCII digits, optionally preceded by + and surrounded by spaces or tabs, then
// optionally a lowercase x and what follows it. Zero, a minus sign, an uppercase X, a unit suffix
// and any value past INT64_MAX give none.
TEST(ImagePatterns, WikiEmbedWidth) {
    struct Case {
        std::u16string size;
        std::optional<int64_t> width;
    } cases[] = {
        {u"200x100", 200},
        {u"+5", 5},
        {u" 300 ", 300},
        {u"\t42x", 42},
        {u"x100", {}},
        {u"0", {}},
        {u"-5", {}},
        {u"200X100", {}},
        {u"", {}},
        {u"12px", {}},
        {u"+", {}},
        {u"1 2", {}},
        {u"9223372036854775807", INT64_MAX},
        {u"9223372036854775808", {}},
        {u"\uFF11", {}}, // a full-width digit is not a decimal digit here
    };
    for (const auto& c : cases)
        EXPECT_EQ(vp::wikiEmbedWidth(c.size), c.width) << vp::utf16::toUtf8(c.size);
}

TEST(HtmlEscape, AttributeEscapeKeepsItsOrder) {
    EXPECT_EQ(vp::escapeAttribute(R"(a&b"c<d>e'f)"), "a&amp;b&quot;c&lt;d&gt;e'f");
    // & is escaped before the other characters, so an existing entity is escaped again: &lt;
    // becomes &amp;lt;. A single quote is left as it is.
    EXPECT_EQ(vp::escapeAttribute("&lt;"), "&amp;lt;");
    EXPECT_EQ(vp::escapeAttribute(""), "");
}

TEST(ImagePlaceholderToken, RestoresOnlyTokensItKnows) {
    // A token is U+E001, then IMG_, then the decimal index, then U+E001.
    EXPECT_EQ(vp::ImagePlaceholderToken::make(12), u"\uE001IMG_12\uE001");
    const std::unordered_map<std::string, std::string> elements{{"\uE001IMG_0\uE001", "<A>"},
                                                                {"\uE001IMG_12\uE001", "<B>"}};
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<p>\uE001IMG_0\uE001</p>", "<p><A></p>"},
        {"\uE001IMG_12\uE001\uE001IMG_0\uE001", "<B><A>"},
        {"\uE001IMG_7\uE001 \uE001IMG_0\uE001", "\uE001IMG_7\uE001 <A>"}, // not in the map
        {"\uE001IMG_\uE001IMG_0\uE001", "\uE001IMG_<A>"},                 // no digits, then one
        {"\uE001IMG_00\uE001 IMG_0 \uE001IMG_0", "\uE001IMG_00\uE001 IMG_0 \uE001IMG_0"},
        {"", ""},
    };
    // Only tokens that are keys of the map are replaced; an unknown index, a token without digits,
    // a zero-padded index or an unclosed token stays as written.
    for (const auto& c : cases)
        EXPECT_EQ(vp::ImagePlaceholderToken::restore(c.html, elements), c.expected) << c.html;
    EXPECT_EQ(vp::ImagePlaceholderToken::restore("\uE001IMG_0\uE001", {}), "\uE001IMG_0\uE001");
}

// When the original references are given, a token gets its element only where it is text outside
// code. Inside a tag, or within code or pre elements, it becomes the original reference in escaped
// form, as written shows.
TEST(ImagePlaceholderToken, AnElementOnlyWhereTheTokenIsTextOutsideCode) {
    const std::unordered_map<std::string, std::string> elements{{"\uE001IMG_0\uE001", "<img>"}};
    const std::unordered_map<std::string, std::string> originals{
        {"\uE001IMG_0\uE001", "![a \"b\" & <c>](p.png)"}};
    // The original reference after attribute escaping: &, < and > and both double quotes are
    // written as entities.
    const std::string written = "![a &quot;b&quot; &amp; &lt;c&gt;](p.png)";
    const std::string token = "\uE001IMG_0\uE001";
    struct Case {
        std::string html, expected;
    } cases[] = {
        {"<p>" + token + "</p>", "<p><img></p>"},
        {"<a href=\"x\" title=\"" + token + "\">t</a>",
         "<a href=\"x\" title=\"" + written + "\">t</a>"},
        {"<pre><code>" + token + "\n</code></pre>", "<pre><code>" + written + "\n</code></pre>"},
        {"<p><code>" + token + "</code> " + token + "</p>",
         "<p><code>" + written + "</code> <img></p>"},
        {"<pre><code class=\"language-md\">" + token + "</code></pre>\n<p>" + token + "</p>",
         "<pre><code class=\"language-md\">" + written + "</code></pre>\n<p><img></p>"},
        {"<p><a href=\"x\">" + token + "</a></p>", "<p><a href=\"x\"><img></a></p>"},
        // Elements whose names only begin like code or pre are not code.
        {"<p><codex>" + token + "</codex><prelude>" + token + "</prelude></p>",
         "<p><codex><img></codex><prelude><img></prelude></p>"},
        {"<p>&lt;code&gt;" + token + "</p>", "<p>&lt;code&gt;<img></p>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vp::ImagePlaceholderToken::restore(c.html, elements, originals), c.expected)
            << c.html;
    // Without the written reference a token in a tag stays as it is.
    EXPECT_EQ(vp::ImagePlaceholderToken::restore("<a title=\"" + token + "\">", elements),
              "<a title=\"" + token + "\">");
}
