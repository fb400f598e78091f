/*
 * Keeps each page's actions, each window's selected page, the active window and a recency list of
 * document windows. From these it answers which page a command should reach. The window layer
 * keeps this state current through the report methods. A lookup tries the active window first,
 * then falls back to the most recently active document window.
 */
#include "app/document/WindowActionRegistry.h"

#include <algorithm>
#include <atomic>

namespace vp::document {

WindowActionRegistry& WindowActionRegistry::shared() {
    static WindowActionRegistry* registry = new WindowActionRegistry; // lives for the process
    return *registry;
}

WindowActionRegistry::PageId WindowActionRegistry::makePageId() {
    static std::atomic<PageId> next{1};
    // Relaxed ordering is enough because only the counter's uniqueness matters. Starting at 1
    // keeps 0 out of use.
    return next.fetch_add(1, std::memory_order_relaxed);
}

void WindowActionRegistry::set(PageId page, Actions actions) {
    byPage_[page] = std::move(actions);
}

void WindowActionRegistry::remove(PageId page) {
    byPage_.erase(page);
}

std::optional<WindowActionRegistry::Actions>
WindowActionRegistry::actionsShownIn(WindowId window) const {
    auto selected = selectedPage_.find(window);
    if (selected == selectedPage_.end())
        return std::nullopt;
    // remove() leaves selectedPage_ untouched, so a window may still name a page with no actions;
    // then nothing is returned.
    auto entry = byPage_.find(selected->second);
    if (entry == byPage_.end())
        return std::nullopt;
    return entry->second;
}

std::optional<WindowActionRegistry::Actions>
WindowActionRegistry::actionsForKeyOrMainWindow() const {
    // When the active window shows no registered page, the lookup falls through to the recency
    // list, whose last entry may be that same window.
    if (keyWindow_)
        if (auto actions = actionsShownIn(*keyWindow_))
            return actions;
    if (!documentWindowsByRecency_.empty())
        return actionsShownIn(documentWindowsByRecency_.back());
    return std::nullopt;
}

void WindowActionRegistry::windowBecameActive(WindowId window) {
    keyWindow_ = window;
    auto& order = documentWindowsByRecency_;
    // Removing the window before appending keeps each window in the list once and moves the active
    // one to the end.
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
    order.push_back(window);
}

void WindowActionRegistry::pageSelected(WindowId window, PageId page) {
    // A page dragged to another window is no longer shown by the old one.
    for (auto it = selectedPage_.begin(); it != selectedPage_.end();) {
        if (it->second == page && it->first != window)
            it = selectedPage_.erase(it);
        else
            ++it;
    }
    selectedPage_[window] = page;
}

void WindowActionRegistry::pageClosed(PageId page) {
    byPage_.erase(page);
    // The closed page may be the selection of any window, so every entry is scanned.
    for (auto it = selectedPage_.begin(); it != selectedPage_.end();) {
        if (it->second == page)
            it = selectedPage_.erase(it);
        else
            ++it;
    }
}

void WindowActionRegistry::windowClosed(WindowId window) {
    selectedPage_.erase(window);
    // Clearing keyWindow_ makes the next lookup use the recency list instead of a closed window.
    if (keyWindow_ == window)
        keyWindow_.reset();
    auto& order = documentWindowsByRecency_;
    order.erase(std::remove(order.begin(), order.end(), window), order.end());
}

} // namespace vp::document
