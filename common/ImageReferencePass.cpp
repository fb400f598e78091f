/*
 * Rewrites Markdown text by replacing regex matches that lie outside code, and builds on that a
 * pass that swaps image syntax for numbered placeholder tokens. replaceOutsideCode finds all
 * matches and drops those that overlap a code range. It asks the callback about each remaining
 * match from last to first, then rebuilds the text in one forward sweep. replaceWithImageTokens
 * supplies a callback that builds the element, draws the next token from the shared counter and
 * records both the element and the original match text under that token. It copies the new text
 * back only when the search succeeded.
 */
#include "common/ImageReferencePass.h"

#include "common/CodeRanges.h"
#include "common/ImagePlaceholderToken.h"
#include "common/Utf16.h"

#include <vector>

namespace vp {

ReferencePassResult replaceOutsideCode(const std::u16string& text, const regex::Pattern& pattern,
                                       const MatchReplacement& replace) {
    ReferencePassResult result;
    regex::Matches found = pattern.findAll(text);
    result.outcome = found.outcome;
    // A failed or timed-out search returns its outcome with no text, the same shape as a search
    // with no matches, so callers must check the outcome before the text.
    if (found.outcome != regex::Outcome::ok || found.matches.empty())
        return result;

    const SkipRanges skip = SkipRanges::forMarkdown(text);
    struct Replacement {
        TextRange range;
        std::u16string text;
    };
    std::vector<Replacement> replacements; // last match first
    for (auto it = found.matches.rbegin(); it != found.matches.rend(); ++it) {
        if (skip.overlaps(it->range))
            continue;
        if (auto with = replace(text, *it))
            replacements.push_back({it->range, std::move(*with)});
    }
    if (replacements.empty())
        return result;

    std::u16string out;
    out.reserve(text.size());
    size_t position = 0;
    // The replacements were gathered from the last match backwards, so walking them in reverse
    // restores document order and `position` only moves forward. Example: matches at [2,5) and
    // [8,10) in a 12-unit text copy units 0..2, a token, units 5..8, a token, and then units
    // 10..12 after the loop.
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        out.append(text, position, it->range.location - position);
        out.append(it->text);
        position = it->range.end();
    }
    out.append(text, position, std::u16string::npos);
    result.text = std::move(out);
    return result;
}

bool replaceWithImageTokens(std::u16string& text, const regex::Pattern& pattern,
                            std::string_view name, uint64_t& counter,
                            std::unordered_map<std::string, std::string>& tokens,
                            std::unordered_map<std::string, std::string>& originals,
                            const ImageElementBuilder& element, const log::Logger& logger) {
    if (!pattern.isValid())
        return true; // nothing to replace with a pattern that cannot be compiled
    auto result = replaceOutsideCode(
        text, pattern,
        [&](std::u16string_view input, const regex::Match& m) -> std::optional<std::u16string> {
            auto built = element(input, m);
            if (!built)
                return std::nullopt;
            // The counter advances only when an element was built, so a declined match uses up no
            // token number.
            std::u16string token = ImagePlaceholderToken::make(counter++);
            const std::string key = utf16::toUtf8(token);
            tokens[key] = std::move(*built);
            originals[key] = utf16::toUtf8(input.substr(m.range.location, m.range.length));
            return token;
        });
    if (result.outcome != regex::Outcome::ok) {
        const bool timedOut = result.outcome == regex::Outcome::timedOut;
        logger.error(std::string(name) + (timedOut ? ": search timed out" : ": search failed") +
                     ", text left unchanged");
        return false;
    }
    if (result.text)
        text = std::move(*result.text);
    return true;
}

} // namespace vp
