#pragma once

#include "app/document/ViewSettings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vp::document {

// The table through which menu commands and the report window reach the
// document in front. Each document page registers its actions under its own
// serial id; the window layer reports which window is active, which page each
// window shows and what closes. Main thread only.
class WindowActionRegistry {
public:
    using PageId = uint64_t;
    using WindowId = uint64_t;

    struct Actions {
        std::function<void(FormattingAction)> format;
        std::function<void()> performUndo;
        std::function<void()> performRedo;
        std::function<void()> toggleFind;
        std::function<void()> findNext;
        std::function<void()> findPrevious;
        std::function<void()> exportPDF;
        std::function<void()> exportHTML;
        std::function<std::string()> documentExcerpt;
    };

    static WindowActionRegistry& shared();
    // A fresh page id, never 0 and never reused in this process.
    static PageId makePageId();

    WindowActionRegistry() = default;
    WindowActionRegistry(const WindowActionRegistry&) = delete;
    WindowActionRegistry& operator=(const WindowActionRegistry&) = delete;

    // Registers or replaces a page's actions.
    void set(PageId page, Actions actions);
    void remove(PageId page);
    bool contains(PageId page) const { return byPage_.count(page) != 0; }

    // A copy of the actions of the active window's selected page, else of the
    // most recently active document window's; nothing when neither has one.
    // Callers call the copy, so an action may close its own page safely.
    std::optional<Actions> actionsForKeyOrMainWindow() const;

    // What the window layer reports. Only document windows report becoming active: a
    // key pressed in another window never looks a document up (the menu commands see to it).
    void windowBecameActive(WindowId window);
    void pageSelected(WindowId window, PageId page);
    void pageClosed(PageId page); // also removes the page's actions
    void windowClosed(WindowId window);

private:
    std::optional<Actions> actionsShownIn(WindowId window) const;

    std::unordered_map<PageId, Actions> byPage_;
    std::unordered_map<WindowId, PageId> selectedPage_;
    std::optional<WindowId> keyWindow_;
    std::vector<WindowId> documentWindowsByRecency_; // most recent last
};

} // namespace vp::document
