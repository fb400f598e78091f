/*
 * Checks WikiLinksQL::rewrite against a table. Each [[target#section|label]] becomes an
 * internal-link anchor showing the label, or else the target with its sections joined by " > ",
 * trimmed and HTML-escaped. Links inside code spans or fenced blocks, and malformed ones, are left
 * as written. A separate test covers escapeHTML on its own.
 */
#include "quicklook/WikiLinksQL.h"

#include <gtest/gtest.h>

using vp::quicklook::WikiLinksQL;

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// In the malformed rows, a line break or ']' inside the brackets, missing closing brackets, or an
// empty target leave the text unchanged. An unclosed fence protects everything after it, and the
// '!' of an embed stays in front of the anchor.
const Case kCases[] = {
    {"target only", "See [[Note]].", "See <a class=\"internal-link\">Note</a>."},
    {"section", "[[Note#Section]]", "<a class=\"internal-link\">Note &gt; Section</a>"},
    {"two sections", "[[A#B#C]]", "<a class=\"internal-link\">A &gt; B &gt; C</a>"},
    {"label wins over section", "[[Note#Section|Custom]]", "<a class=\"internal-link\">Custom</a>"},
    {"hash in label stays", "[[Note|Issue #4]]", "<a class=\"internal-link\">Issue #4</a>"},
    {"trimmed target", "[[ \tNote \t]]", "<a class=\"internal-link\">Note</a>"},
    {"trimmed label", "[[Note|  Shown\t]]", "<a class=\"internal-link\">Shown</a>"},
    {"escaped label", "[[Note|a<b & \"c\" > d]]",
     "<a class=\"internal-link\">a&lt;b &amp; &quot;c&quot; &gt; d</a>"},
    {"escaped target", "[[<script>]]", "<a class=\"internal-link\">&lt;script&gt;</a>"},
    {"two on a line", "[[A]] and [[B|b]]",
     "<a class=\"internal-link\">A</a> and <a class=\"internal-link\">b</a>"},
    {"embed left by the image step", "![[missing.png]]",
     "!<a class=\"internal-link\">missing.png</a>"},
    {"not Latin", "[[Café ☕|日本]]", "<a class=\"internal-link\">日本</a>"},
    {"inline code", "`[[Note]]` and [[Note]]",
     "`[[Note]]` and <a class=\"internal-link\">Note</a>"},
    {"double-backtick code", "``a ` [[Note]]`` x", "``a ` [[Note]]`` x"},
    {"fenced code", "```\n[[Note]]\n```\n[[Note]]",
     "```\n[[Note]]\n```\n<a class=\"internal-link\">Note</a>"},
    {"unclosed fence", "~~~\n[[Note]]\n", "~~~\n[[Note]]\n"},
    {"line break in target", "[[No\nte]]", "[[No\nte]]"},
    {"closing bracket in target", "[[No]te]]", "[[No]te]]"},
    {"unclosed", "[[Note and more", "[[Note and more"},
    {"single brackets", "[Note](x) [x]", "[Note](x) [x]"},
    {"empty target", "[[]]", "[[]]"},
};

class WikiLinksTable : public testing::TestWithParam<Case> {};

TEST_P(WikiLinksTable, Rewrites) {
    EXPECT_EQ(WikiLinksQL::rewrite(GetParam().input), GetParam().expected);
}

// Row names become valid test names by turning every character other than a letter or digit into
// '_'.
INSTANTIATE_TEST_SUITE_P(Cases, WikiLinksTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(WikiLinksQL, EscapeReplacesAmpersandFirst) {
    // Escaping '&' first keeps the ampersands of the entities made for '<', '>' and '"' from being
    // escaped again. An entity already in the input is still escaped ("&lt;" becomes "&amp;lt;"),
    // and a single quote is left as it is.
    EXPECT_EQ(WikiLinksQL::escapeHTML("&lt; <\"'>"), "&amp;lt; &lt;&quot;'&gt;");
}

} // namespace
