/*
 * Checks that each view-setting enum's names come out in the order of its all-values array and
 * parse back to the same value. Parsing accepts only exact names, with no case folding and no
 * trimming.
 */
#include "app/document/ViewSettings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vp::document;

namespace {

// Collects toString of each value in the order of `all`. Along the way it expects parse of that
// name to give the value back, so one call checks both directions.
template <typename E, size_t N, typename Parse>
std::vector<std::string> namesRoundTrip(const std::array<E, N>& all, Parse parse) {
    std::vector<std::string> names;
    for (E value : all) {
        names.emplace_back(toString(value));
        EXPECT_EQ(parse(toString(value)), value);
    }
    return names;
}

} // namespace

TEST(ViewSettings, CaseNamesInOrderAndBack) {
    EXPECT_EQ(namesRoundTrip(allViewModes, viewModeFromString),
              (std::vector<std::string>{"editorOnly", "previewOnly", "split"}));
    EXPECT_EQ(namesRoundTrip(allAppearanceModes, appearanceModeFromString),
              (std::vector<std::string>{"system", "light", "dark"}));
    EXPECT_EQ(namesRoundTrip(allFormattingActions, formattingActionFromString),
              (std::vector<std::string>{"bold", "italic", "strikethrough", "code", "link", "indent",
                                        "outdent", "bulletList"}));
}

TEST(ViewSettings, ParsingIsExact) {
    // Empty, wrongly cased and padded names are all refused.
    for (const char* name : {"", "Split", "split ", "editoronly", "EditorOnly"})
        EXPECT_FALSE(viewModeFromString(name)) << name;
    for (const char* name : {"System", "auto", " dark"})
        EXPECT_FALSE(appearanceModeFromString(name)) << name;
    for (const char* name : {"bulletlist", "Bold", "underline"})
        EXPECT_FALSE(formattingActionFromString(name)) << name;
}
