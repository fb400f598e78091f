/*
 * Tests printPageHTML, which wraps rendered HTML in a full print page whose CSS carries page size
 * and orientation, margin, font sizes and column layout, and shortestDecimal, which writes those
 * numbers. Two pages are compared byte for byte with fixture files; the other tests check single
 * rules with contains.
 */
#include "app/render/PrintPageHTML.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using vp::render::printPageHTML;
using vp::render::shortestDecimal;

namespace {

std::string fixture(const char* name) {
    // VP_TEST_FIXTURES names the fixture folder; binary mode keeps the bytes unchanged for the
    // byte-for-byte comparisons.
    std::ifstream in(std::string(VP_TEST_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(PrintPageHTML, NumbersInShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {9, "9.0"},          {0.5, "0.5"},
        {0.5 * 72, "36.0"},  {9 * 0.85, "7.6499999999999995"},
        {9 * 1.17, "10.53"}, {14 * 0.8, "11.200000000000001"},
        {9 + 9, "18.0"},     {0.1 * 72, "7.2"},
        {72.0, "72.0"},      {13.95, "13.95"},
    };
    // Whole numbers keep ".0"; other values print as the shortest text that reads back as the same
    // double, so 9 × 0.85 shows its binary rounding as 7.6499999999999995.
    for (const auto& c : cases)
        EXPECT_EQ(shortestDecimal(c.value), c.text);
}

TEST(PrintPageHTML, OneColumnPageByteForByte) {
    EXPECT_EQ(printPageHTML("<p>Hello</p>\n", 9, 1, false, 0.5),
              fixture("print-page-1-column.html"));
}

TEST(PrintPageHTML, ThreeColumnLandscapePageByteForByte) {
    EXPECT_EQ(printPageHTML("<p>Hello</p>\n", 9, 3, true, 0.5),
              fixture("print-page-3-columns.html"));
}

TEST(PrintPageHTML, FontSizeNineWritesTheSpecifiedSizes) {
    const auto page = printPageHTML("", 9, 1, false, 0.5);
    // From a base of 9 pt the sizes include 9 × 2 = 18, 9 × 1.5 = 13.5, 9 × 1.17 = 10.53 and 9 ×
    // 0.85.
    for (const char* size :
         {"font-size: 9.0pt;", "font-size: 18.0pt;", "font-size: 13.5pt;", "font-size: 10.53pt;",
          "font-size: 7.6499999999999995pt;", "font-size: 7.2pt;"})
        EXPECT_TRUE(contains(page, size)) << size;
}

TEST(PrintPageHTML, MarginIsLimitedToTheRange) {
    struct Case {
        double margin;
        const char* page;
        const char* padding;
    } cases[] = {{0, "margin: 0.1in;", "padding: 7.2pt;"},
                 {2, "margin: 1.0in;", "padding: 72.0pt;"},
                 {0.5, "margin: 0.5in;", "padding: 36.0pt;"}};
    // Margins are held to 0.1 to 1.0 inch: 0 becomes 0.1 in with padding 0.1 × 72 = 7.2 pt, and 2
    // becomes 1.0 in with 72 pt.
    for (const auto& c : cases) {
        const auto page = printPageHTML("", 9, 1, false, c.margin);
        EXPECT_TRUE(contains(page, c.page)) << c.margin;
        EXPECT_TRUE(contains(page, c.padding)) << c.margin;
    }
}

TEST(PrintPageHTML, ColumnRuleOnlyFromTwoColumnsAndAtMostNine) {
    // Zero or one column writes no column rules at all.
    for (int columns : {0, 1})
        EXPECT_FALSE(contains(printPageHTML("", 9, columns, false, 0.5), "column-count"))
            << columns;
    EXPECT_TRUE(contains(printPageHTML("", 9, 2, false, 0.5),
                         "column-count: 2;\ncolumn-gap: 18pt;\ncolumn-fill: auto;"));
    // Twelve columns are capped at 9, and column layout adds the 100% heights for html, body and
    // .content.
    const auto twelve = printPageHTML("", 9, 12, false, 0.5);
    EXPECT_TRUE(contains(twelve, "column-count: 9;"));
    EXPECT_TRUE(contains(twelve, "    html, body { height: 100%; }\n.content { height: 100%; }\n"));
}

TEST(PrintPageHTML, OrientationAndUnescapedContent) {
    EXPECT_TRUE(contains(printPageHTML("", 9, 1, true, 0.5), "size: letter landscape;"));
    EXPECT_TRUE(contains(printPageHTML("", 9, 1, false, 0.5), "size: letter portrait;"));
    // Content is inserted as given: the & is not escaped.
    EXPECT_TRUE(contains(printPageHTML("<em>a & b</em>", 9, 1, false, 0.5),
                         "<div class=\"content\">\n    <em>a & b</em>\n    </div>"));
    // The same arguments always give the same page.
    EXPECT_EQ(printPageHTML("x", 9, 2, false, 0.5), printPageHTML("x", 9, 2, false, 0.5));
}
