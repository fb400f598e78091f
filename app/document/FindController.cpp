/*
 * Holds the search state of one page and reports each change once through onChange, with a Changes
 * record of what moved. Each setter changes one value, rebuilds the match list from the cached
 * FindKeyText of the document text, and then notifies. recompute flags only the fields that really
 * differ, and notify stays silent when none did. The key text is rebuilt lazily in keyText()
 * whenever the document text is replaced or the case rule no longer matches it.
 */
#include "app/document/FindController.h"

#include "app/platform/I18n.h"
#include "common/StringFormat.h"

#include <cstdlib>

namespace vp::document {

void FindController::notify(const Changes& changes) {
    // Skips the call when an assignment changed nothing, e.g. a recompute that found the same
    // matches at the same index.
    if (onChange && (changes.query || changes.caseSensitive || changes.editorMatches ||
                     changes.currentIndex || changes.isActive))
        onChange(changes);
}

void FindController::setQuery(std::u16string query) {
    if (query == query_)
        return;
    query_ = std::move(query);
    Changes changes;
    changes.query = true;
    // Anchor -1: a new query starts at the first match.
    recompute(-1, changes);
    notify(changes);
}

void FindController::setCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_)
        return;
    caseSensitive_ = caseSensitive;
    Changes changes;
    changes.caseSensitive = true;
    recompute(-1, changes);
    notify(changes);
}

void FindController::setActive(bool active) {
    Changes changes;
    // setActive(true) while already active notifies nothing; going inactive reports only what it
    // actually clears.
    changes.isActive = active != isActive_;
    isActive_ = active;
    if (!active) {
        if (!query_.empty()) {
            query_.clear();
            changes.query = true;
        }
        changes.editorMatches = !editorMatches_.empty();
        changes.currentIndex = currentIndex_ != -1;
        editorMatches_.clear();
        currentIndex_ = -1;
    }
    notify(changes);
}

void FindController::setDocumentText(std::u16string text) {
    documentText_ = std::move(text);
    // Dropping the cached key makes keyText() rebuild it from the new text.
    keyText_.reset();
    refresh();
}

const FindKeyText& FindController::keyText() {
    // Rebuilt when missing or when built under the other case rule, so a case toggle costs one
    // rebuild.
    if (!keyText_ || keyText_->caseSensitive() != caseSensitive_)
        keyText_.emplace(documentText_, caseSensitive_);
    return *keyText_;
}

void FindController::recompute(int64_t anchor) {
    Changes changes;
    recompute(anchor, changes);
    notify(changes);
}

void FindController::recompute(int64_t anchor, Changes& changes) {
    std::vector<EditorMatch> matches;
    if (!query_.empty())
        matches = keyText().findAll(FindKeyText::keyOf(query_, caseSensitive_));

    int64_t index = -1;
    if (!matches.empty()) {
        // With no anchor, the first match is the current one.
        index = 0;
        if (anchor >= 0) {
            int64_t best = -1;
            for (size_t i = 0; i < matches.size(); ++i) {
                const int64_t distance =
                    std::llabs(static_cast<int64_t>(matches[i].location) - anchor);
                // The strict < keeps the earlier of two equally near matches: with anchor 10 and
                // matches at 8 and 12, the match at 8 wins.
                if (best < 0 || distance < best) {
                    best = distance;
                    index = static_cast<int64_t>(i);
                }
            }
        }
    }
    // Comparing before assigning lets notify skip equal results.
    if (matches != editorMatches_) {
        editorMatches_ = std::move(matches);
        changes.editorMatches = true;
    }
    if (index != currentIndex_) {
        currentIndex_ = index;
        changes.currentIndex = true;
    }
}

void FindController::refresh() {
    if (!isActive_ || query_.empty())
        return;
    const auto current = currentMatch();
    // The current match's start becomes the anchor, so after an edit the current match is the one
    // nearest its old place; with no current match, -1 picks the first.
    recompute(current ? static_cast<int64_t>(current->location) : -1);
}

void FindController::next() {
    if (editorMatches_.empty())
        return;
    // Wraps around: from the last of 5 matches (index 4), next gives (4 + 1) % 5 = 0.
    setCurrentIndex((currentIndex_ + 1) % static_cast<int64_t>(editorMatches_.size()));
}

void FindController::previous() {
    if (editorMatches_.empty())
        return;
    const auto count = static_cast<int64_t>(editorMatches_.size());
    // Adding count before % keeps the result non-negative: from index 0 of 5, (0 - 1 + 5) % 5 = 4.
    setCurrentIndex((currentIndex_ - 1 + count) % count);
}

void FindController::setCurrentIndex(int64_t index) {
    if (index == currentIndex_)
        return;
    currentIndex_ = index;
    Changes changes;
    changes.currentIndex = true;
    notify(changes);
}

std::optional<EditorMatch> FindController::currentMatch() const {
    // The bounds check makes -1, or an index beyond the list, give no match.
    if (currentIndex_ < 0 || currentIndex_ >= static_cast<int64_t>(editorMatches_.size()))
        return std::nullopt;
    return editorMatches_[static_cast<size_t>(currentIndex_)];
}

std::string FindController::statusText() const {
    if (query_.empty())
        return "";
    if (editorMatches_.empty())
        return _("No matches");
    // currentIndex_ counts from zero, so index 2 of 12 matches shows "3 of 12".
    return strprintf(_("%lld of %lld"), static_cast<long long>(currentIndex_ + 1),
                     static_cast<long long>(editorMatches_.size()));
}

} // namespace vp::document
