/*
 * Tests the registry that maps pages to their action closures and windows to their selected page.
 * A lookup answers with the key window's page, else that of the window active before it, else
 * nothing. The cases cover that fallback when windows close, closed pages that leave no entry,
 * pages moving between windows, and an action that closes its own page while it runs.
 */
#include "app/document/WindowActionRegistry.h"

#include <gtest/gtest.h>
#include <memory>

using vp::document::FormattingAction;
using Registry = vp::document::WindowActionRegistry;

namespace {

// Actions whose excerpt names the page, so a lookup shows whose actions it found.
Registry::Actions actionsNamed(const std::string& name) {
    Registry::Actions actions;
    // The excerpt closure returns the page's name, so a lookup's result shows which page's actions
    // it found.
    actions.documentExcerpt = [name] { return name; };
    return actions;
}

std::string excerptInFront(const Registry& registry) {
    auto actions = registry.actionsForKeyOrMainWindow();
    // "(none)" stands for an empty lookup, so every expectation compares plain strings.
    return actions ? actions->documentExcerpt() : "(none)";
}

} // namespace

TEST(WindowActionRegistry, FindsTheKeyWindowsPageElseTheMainWindowsElseNothing) {
    Registry registry;
    EXPECT_EQ(excerptInFront(registry), "(none)");

    const Registry::WindowId w1 = 1, w2 = 2;
    const auto a = Registry::makePageId(), b = Registry::makePageId(), c = Registry::makePageId();
    registry.set(a, actionsNamed("a"));
    registry.set(b, actionsNamed("b"));
    registry.set(c, actionsNamed("c"));
    registry.pageSelected(w1, a);
    registry.pageSelected(w2, c);
    // Selecting pages is not enough: until a window becomes active, no window is in front.
    EXPECT_EQ(excerptInFront(registry), "(none)") << "no window has been active yet";

    registry.windowBecameActive(w1);
    EXPECT_EQ(excerptInFront(registry), "a");
    registry.pageSelected(w1, b); // switching tabs
    EXPECT_EQ(excerptInFront(registry), "b");
    registry.windowBecameActive(w2);
    EXPECT_EQ(excerptInFront(registry), "c");

    // The main window goes: the one active before it takes over.
    registry.windowClosed(w2);
    registry.pageClosed(c);
    // With w2 gone, w1, the window active before it, is in front again and answers with b, its
    // latest selection.
    EXPECT_EQ(excerptInFront(registry), "b");
    registry.windowClosed(w1);
    EXPECT_EQ(excerptInFront(registry), "(none)");
}

TEST(WindowActionRegistry, AClosedPageLeavesNoEntryWhileItsWindowStaysOpen) {
    Registry registry;
    const Registry::WindowId w = 7;
    const auto first = Registry::makePageId(), second = Registry::makePageId();
    registry.set(first, actionsNamed("first"));
    registry.set(second, actionsNamed("second"));
    registry.windowBecameActive(w);
    registry.pageSelected(w, second);

    registry.pageClosed(second);
    EXPECT_FALSE(registry.contains(second));
    // The window still has the closed page selected, yet the lookup gives nothing rather than
    // falling back to another page of that window.
    EXPECT_EQ(excerptInFront(registry), "(none)") << "the closed page must not answer";
    registry.pageSelected(w, first);
    EXPECT_EQ(excerptInFront(registry), "first");

    // Re-registering replaces the closures: no stale ones remain.
    registry.set(first, actionsNamed("first, updated"));
    EXPECT_EQ(excerptInFront(registry), "first, updated");
}

TEST(WindowActionRegistry, APageMovedToAnotherWindowIsFoundThere) {
    Registry registry;
    const auto page = Registry::makePageId();
    registry.set(page, actionsNamed("moved"));
    registry.pageSelected(1, page);
    // Selecting the page in window 2 takes it from window 1, so window 1 no longer answers with
    // it.
    registry.pageSelected(2, page);
    registry.windowBecameActive(1);
    EXPECT_EQ(excerptInFront(registry), "(none)");
    registry.windowBecameActive(2);
    EXPECT_EQ(excerptInFront(registry), "moved");
}

TEST(WindowActionRegistry, AnActionMayCloseItsOwnPage) {
    Registry registry;
    const auto page = Registry::makePageId();
    auto token = std::make_shared<int>(42);
    std::weak_ptr<int> watch = token;
    bool aliveWhileRunning = false;
    FormattingAction applied{};

    Registry::Actions actions;
    // The token is captured by value, so the registered closure keeps the int alive after the test
    // resets its own pointer.
    actions.exportHTML = [&registry, page, token, watch, &aliveWhileRunning] {
        registry.pageClosed(page); // drops the registered closures
        // This runs after pageClosed has dropped the registry's closures. The closure and its
        // token survive because front still holds a share of them.
        aliveWhileRunning = !watch.expired() && *token == 42;
    };
    actions.format = [&applied](FormattingAction action) { applied = action; };
    registry.set(page, std::move(actions));
    token.reset();
    registry.windowBecameActive(1);
    registry.pageSelected(1, page);

    auto front = registry.actionsForKeyOrMainWindow();
    ASSERT_TRUE(front);
    front->format(FormattingAction::bulletList);
    EXPECT_EQ(applied, FormattingAction::bulletList);
    front->exportHTML();
    EXPECT_TRUE(aliveWhileRunning);
    // The page is closed, so the registry no longer answers, though front still holds the actions.
    EXPECT_FALSE(registry.actionsForKeyOrMainWindow());
    front.reset();
    // Releasing front drops the last owner of the closures, and the token goes with them.
    EXPECT_TRUE(watch.expired());
}
