#pragma once

#include "common/Log.h"
#include "common/RegexMatches.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The element that stands for one match, or none to leave the match as written.
using ImageElementBuilder =
    std::function<std::optional<std::string>(std::u16string_view text, const regex::Match&)>;

// One pass that swaps the elements built for matches outside code for placeholder tokens,
// recording token (UTF-8) -> element, and token -> the text it took the place of in
// `originals`. False when the search failed or timed out (one line logged under `name`); the
// caller then keeps the text as it was.
bool replaceWithImageTokens(std::u16string& text, const regex::Pattern& pattern,
                            std::string_view name, uint64_t& counter,
                            std::unordered_map<std::string, std::string>& tokens,
                            std::unordered_map<std::string, std::string>& originals,
                            const ImageElementBuilder& element, const log::Logger& logger);

} // namespace vp
