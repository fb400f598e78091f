#pragma once

#include "common/RegexMatches.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vp {

// What stands in place of one match; none leaves the match as written. `text` is the
// pass's input, which the match's ranges refer to.
using MatchReplacement =
    std::function<std::optional<std::u16string>(std::u16string_view text, const regex::Match&)>;

struct ReferencePassResult {
    regex::Outcome outcome = regex::Outcome::ok; // timedOut or failed: the text stays as it was
    std::optional<std::u16string> text;          // none when nothing was replaced
};

// One pass of image (or link) syntax over Markdown: every match of the pattern that shares
// nothing with a fenced block or an inline code span is offered to `replace`, from the last
// match to the first, and the text is rebuilt once with the replacements in place.
ReferencePassResult replaceOutsideCode(const std::u16string& text, const regex::Pattern& pattern,
                                       const MatchReplacement& replace);

} // namespace vp
