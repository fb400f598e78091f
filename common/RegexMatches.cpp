#include "common/RegexMatches.h"

#include <limits>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace vp::regex {

Pattern::Pattern(std::u16string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::UnicodeString source(false, pattern.data(), static_cast<int32_t>(pattern.size()));
    pattern_.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    if (U_FAILURE(status))
        pattern_.reset();
}

Pattern::~Pattern() = default;

Matches Pattern::findAll(std::u16string_view text, int32_t timeLimit) const {
    Matches result;
    if (!pattern_) {
        result.outcome = Outcome::invalidPattern;
        return result;
    }
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        result.outcome = Outcome::failed;
        return result;
    }
    // A read-only alias: the matcher reads the caller's buffer without copying it.
    icu::UnicodeString subject(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
    if (U_SUCCESS(status))
        matcher->setTimeLimit(timeLimit, status);
    if (U_FAILURE(status)) {
        result.outcome = Outcome::failed;
        return result;
    }
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status)) {
        Match match;
        match.groups.reserve(static_cast<size_t>(groupCount) + 1);
        for (int32_t g = 0; g <= groupCount; ++g) {
            int32_t start = matcher->start(g, status);
            int32_t end = matcher->end(g, status);
            if (start < 0 || end < start)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(
                    TextRange{static_cast<size_t>(start), static_cast<size_t>(end - start)});
        }
        match.range = match.groups[0].value_or(TextRange{});
        result.matches.push_back(std::move(match));
    }
    if (U_FAILURE(status)) {
        result.outcome = status == U_REGEX_TIME_OUT ? Outcome::timedOut : Outcome::failed;
        result.matches.clear();
    }
    return result;
}

} // namespace vp::regex
