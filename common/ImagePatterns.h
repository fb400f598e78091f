#pragma once

#include "common/RegexMatches.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vp {

// ![[target]] or ![[target|size]]: group 1 is the target, group 2 the size.
inline constexpr std::u16string_view kWikiEmbedPattern =
    uR"re(!\[\[([^\]\|\n]+?)(?:\|([^\]\n]+?))?\]\])re";

// ![alt](source "title"): group 1 is the alt text, group 2 the source; the title is ignored.
inline constexpr std::u16string_view kMarkdownImagePattern =
    uR"re(!\[([^\]]*)\]\(\s*([^\s)]+)(?:\s+"[^"]*")?\s*\))re";

// Where a match of a wiki pattern (a wiki embed, or a wiki link: `opening` is "![[" or "[[")
// can start: exactly the offsets where it matches, found without running the pattern.
regex::StartFilter wikiPatternStarts(std::u16string_view opening);

// Where a match of the markdown image pattern can start: exactly the offsets where it matches.
regex::StartFilter markdownImageStarts();

// Compiled once for the whole process (ICU patterns may be shared between threads).
const regex::Pattern& wikiEmbedPattern();
const regex::Pattern& markdownImagePattern();

// The text without leading and trailing spaces and tabs (other white space stays).
std::u16string_view trimSpacesAndTabs(std::u16string_view text);

// Width of a wiki embed from its size text ("200x100" gives 200): the part before the first
// lower-case "x", trimmed, as a decimal integer above 0; otherwise none.
std::optional<int64_t> wikiEmbedWidth(std::u16string_view size);

} // namespace vp
