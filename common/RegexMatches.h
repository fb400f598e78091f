#pragma once

#include "common/CodeRanges.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unicode/uversion.h>
#include <vector>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace vp::regex {

struct Match {
    TextRange range;
    std::vector<std::optional<TextRange>> groups; // [0] is the whole match; none: not taking part
};

enum class Outcome { ok, invalidPattern, timedOut, failed };

struct Matches {
    Outcome outcome = Outcome::ok;
    std::vector<Match> matches; // empty unless outcome is ok
};

// Document text can be built to make a backtracking engine run for ages; each search gives
// up after this many ICU steps (a few tenths of a second here; plain documents need a few
// milliseconds).
inline constexpr int32_t kDefaultTimeLimit = 3000;

// Where a match of a pattern can start. ICU tries a pattern at every offset, and a failed try
// can cost the rest of the line or text; a pattern whose matches always begin with one code
// unit can say cheaply which of those offsets cannot start a match, so that ICU runs only where
// one may. `mayStartAt` is made for each text and asked for offsets in increasing order; it
// must never rule out an offset where the pattern matches. The time limit then holds for each
// try rather than the whole search, so a filter should let through little more than the
// offsets where the pattern matches.
struct StartFilter {
    char16_t first = 0;
    std::function<std::function<bool(size_t at)>(std::u16string_view text)> mayStartAt;
};

// An ICU pattern compiled once with no flags and shared between threads.
class Pattern {
public:
    explicit Pattern(std::u16string_view pattern, StartFilter starts = {});
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    bool isValid() const { return pattern_ != nullptr; }

    // Every match in the text, in order, with offsets in UTF-16 code units.
    Matches findAll(std::u16string_view text, int32_t timeLimit = kDefaultTimeLimit) const;

private:
    std::unique_ptr<icu::RegexPattern> pattern_;
    StartFilter starts_;
};

} // namespace vp::regex
