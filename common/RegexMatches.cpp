/*
 * Compiles an ICU pattern once and runs it over UTF-16 text, turning each match and its capture
 * groups into offset ranges. When compilation fails the constructor leaves pattern_ empty, and
 * findAll then answers invalidPattern without matching. findAll either lets ICU's find() scan the
 * whole text or, when a start filter is given, tries lookingAt() only at the offsets that hold the
 * filter's first code unit and that the filter lets through. Any ICU failure, the time limit
 * included, empties the match list and sets the outcome.
 */
#include "common/RegexMatches.h"

#include <algorithm>
#include <limits>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace vp::regex {

Pattern::Pattern(std::u16string_view pattern, StartFilter starts) : starts_(std::move(starts)) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    icu::UnicodeString source(false, pattern.data(), static_cast<int32_t>(pattern.size()));
    pattern_.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    // Resetting on failure makes isValid() false, whatever compile returned.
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
    // ICU offsets are int32_t, so a longer text could not be addressed and fails before any
    // search.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        result.outcome = Outcome::failed;
        return result;
    }
    // A read-only alias: the matcher reads the caller's buffer without copying it.
    icu::UnicodeString subject(false, text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(subject, status));
    // The time limit is set only on a matcher that was actually made, and a failure in either step
    // ends the search as failed.
    if (U_SUCCESS(status))
        matcher->setTimeLimit(timeLimit, status);
    if (U_FAILURE(status)) {
        result.outcome = Outcome::failed;
        return result;
    }
    const int32_t groupCount = matcher->groupCount();
    // ICU gives -1 for a group that took no part in the match, and that is stored as none. For
    // example, "(a)|(b)" matching "b" at offset 3 gives groups {3,1}, none, {3,1}.
    auto record = [&] {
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
    };
    if (!starts_.mayStartAt) {
        while (matcher->find(status))
            record();
    } else {
        // What find() does, but tried only where a match may start: at each such offset the
        // match find() would report there, or none.
        auto mayStartAt = starts_.mayStartAt(text);
        const auto limit = static_cast<int32_t>(text.size());
        size_t from = 0;
        // Each candidate is the next occurrence of starts_.first at or after `from`. A failed
        // status, such as a time-out, stops the loop.
        for (size_t at; U_SUCCESS(status) && (at = text.find(starts_.first, from)) != text.npos;) {
            // Moving one unit on by default means that a rejected or unmatched offset is passed
            // over.
            from = at + 1;
            if (!mayStartAt(at))
                continue;
            // The region pins the match start to `at`. Transparent bounds let lookbehind and \b
            // see the text before `at`, and non-anchoring bounds keep ^ from matching at the
            // region start, so each try behaves as find() would at that offset.
            matcher->region(static_cast<int32_t>(at), limit, status);
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            if (U_SUCCESS(status) && matcher->lookingAt(status)) {
                record();
                // The next search starts at the match end, so matches never overlap. A match at 5
                // of length 3 gives from = 8, while an empty match at 5 leaves from = 6, so the
                // loop still advances.
                from = std::max(from, static_cast<size_t>(matcher->end(status)));
            }
        }
    }
    if (U_FAILURE(status)) {
        // A time-out is told apart from other errors, and in either case the matches found so far
        // are dropped.
        result.outcome = status == U_REGEX_TIME_OUT ? Outcome::timedOut : Outcome::failed;
        result.matches.clear();
    }
    return result;
}

} // namespace vp::regex
