#pragma once

#include "app/document/EditorMatch.h"
#include "app/document/FindKeyText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vp::document {

// The search model of one document page: the query, its matches in the page's
// copy of the text and the current one. Case-insensitive unless asked, canonically
// equivalent sequences match, diacritics count. Main thread only.
class FindController {
public:
    // What one assignment changed; observers hear once per assignment.
    struct Changes {
        bool query = false;
        bool caseSensitive = false;
        bool editorMatches = false;
        bool currentIndex = false;
        bool isActive = false;
    };
    std::function<void(const Changes&)> onChange;

    const std::u16string& query() const { return query_; }
    // Searches again from the first match when the query differs.
    void setQuery(std::u16string query);
    bool caseSensitive() const { return caseSensitive_; }
    void setCaseSensitive(bool caseSensitive);
    const std::vector<EditorMatch>& editorMatches() const { return editorMatches_; }
    // -1 exactly when there are no matches.
    int64_t currentIndex() const { return currentIndex_; }
    bool isActive() const { return isActive_; }
    // Going inactive (even when already so) clears the query and the matches.
    void setActive(bool active);
    const std::u16string& documentText() const { return documentText_; }
    // Always refreshes, also for the same text: the search stays at the old current match.
    void setDocumentText(std::u16string text);

    // Rebuilds the matches; the current one is the first (anchor < 0) or the
    // one starting nearest the anchor, the earlier of two equally near.
    void recompute(int64_t anchor);
    // Searches again around the current match, only while active with a query.
    void refresh();
    void next();
    void previous();
    std::optional<EditorMatch> currentMatch() const;
    // "", "No matches" or "3 of 12".
    std::string statusText() const;

private:
    void recompute(int64_t anchor, Changes& changes);
    void notify(const Changes& changes);
    void setCurrentIndex(int64_t index);
    const FindKeyText& keyText();

    std::u16string query_;
    bool caseSensitive_ = false;
    std::vector<EditorMatch> editorMatches_;
    int64_t currentIndex_ = -1;
    bool isActive_ = false;
    std::u16string documentText_;
    // The searchable form of documentText_, rebuilt only when the text or the case rule changes.
    std::optional<FindKeyText> keyText_;
};

} // namespace vp::document
