/*
 * Drives a real DocumentWindow through its public calls and checks what a person would see: the
 * size of the pages' area, the title, when the tab bar shows, how closing a page or the whole
 * window empties it, the tab tooltip's markup, the window's default button, and whether a page's
 * view leaves the shared action registry. Each test makes its window with new, adds documents,
 * presents it and then waits on the main loop with runUntil or runFor, because layout and closing
 * finish later. Most tests close every page and wait for the count to reach 0 before deleting; the
 * last test deletes with one page still open. All windows are handed the fixture's CloseFlow.
 */
#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/WindowActionRegistry.h"
#include "app/shell/DocumentWindow.h"
#include "app/shell/WelcomeText.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>

using namespace std::chrono_literals;
using vp::shell::DocumentWindow;
using vp::test::runFor;
using vp::test::runUntil;

namespace {

// Gives each test a fresh temporary folder and a CloseFlow that every window the test builds is
// handed.
class DocumentWindowTest : public testing::Test {
protected:
    // The GUI is initialised once for the whole suite, before any test builds a window.
    static void SetUpTestSuite() { vp::test::initGui(); }
    vp::test::TempDir dir;
    vp::shell::CloseFlow closeFlow;
};

} // namespace

TEST_F(DocumentWindowTest, ANewWindowIsSizedAndShowsTabsOnlyFromTwoDocuments) {
    // Plain new and a later delete let the test choose when the window goes: only after its pages
    // have closed.
    auto* window = new DocumentWindow(closeFlow);
    window->addDocument(vp::Document::makeUntitled(std::string(vp::shell::kWelcomeText),
                                                   vp::document::MarkdownDocument::codec()));
    window->present();
    // 1200 x 800 is the pages' area: the title bar comes on top of it.
    Gtk::Widget* pages = window->get_child();
    // The width stays 0 until the first layout, so the test waits up to 5 s for it before reading
    // any size.
    ASSERT_TRUE(runUntil([&] { return pages->get_width() > 0; }, 5s));
    // A short extra run lets the size settle after the first allocation.
    runFor(100ms);
    EXPECT_EQ(pages->get_width(), 1200);
    EXPECT_EQ(pages->get_height(), 800);
    // The window is taller than 800 by the title bar's height, since the 800 belongs to the pages
    // alone.
    EXPECT_GT(window->get_height(), 800);
    EXPECT_EQ(window->get_title(), "Untitled");

    // The tab bar hides itself inside its revealer.
    GtkWidget* tabBar = gtk_widget_get_first_child(
        gtk_widget_get_first_child(GTK_WIDGET(window->get_child()->gobj())));
    // The tab bar is reached as the first child of the first child of the window's content; the
    // assert stops the test if that layout changes.
    ASSERT_TRUE(ADW_IS_TAB_BAR(tabBar));
    // Reads the revealer that is the tab bar's first child: with one page it keeps its child
    // hidden, with two it reveals it.
    auto shown = [&] {
        GtkWidget* revealer = gtk_widget_get_first_child(tabBar);
        return GTK_IS_REVEALER(revealer) && gtk_revealer_get_reveal_child(GTK_REVEALER(revealer));
    };
    runFor(100ms);
    EXPECT_FALSE(shown());
    window->addDocument(
        vp::Document::makeUntitled("second", vp::document::MarkdownDocument::codec()));
    runFor(100ms);
    EXPECT_TRUE(shown());
    EXPECT_EQ(window->pageCount(), 2);
    // The callback's result is ignored; the wait below is what shows that both untitled pages
    // closed.
    window->closeAllPages([](bool) {});
    ASSERT_TRUE(runUntil([&] { return window->pageCount() == 0; }, 3s));
    delete window;
}

TEST_F(DocumentWindowTest, TheTitleMarksEditsAndClosingSavesWithoutAsking) {
    auto path = dir / "notes.md";
    vp::test::writeFile(path, "saved\n");
    auto opened = vp::Document::open(path, vp::document::MarkdownDocument::codec());
    auto doc = std::get<std::shared_ptr<vp::Document>>(opened);
    auto* window = new DocumentWindow(closeFlow);
    // addDocument hands back the page's ContentView, used below to reach its editor controller.
    auto& view = window->addDocument(doc);
    window->present();
    EXPECT_EQ(window->get_title(), "notes.md");

    // A docFull message from the editor replaces the text, which marks the document edited; the
    // title gains the bullet at once, with no main-loop run in between.
    view.editorController()->handleMessage({{"type", "docFull"}, {"text", "saved\nedited"}});
    EXPECT_EQ(window->get_title(), "• notes.md");

    bool closed = false;
    // closed turns true only when the callback reports every page closed; the file then holds the
    // edited text, so closing saved the named document on its own.
    window->closeAllPages([&](bool all) { closed = all; });
    ASSERT_TRUE(runUntil([&] { return closed; }, 5s));
    EXPECT_EQ(vp::test::readFile(path), "saved\nedited");
    delete window;
}

TEST_F(DocumentWindowTest, TheCloseButtonClosesTheWindowWithOneTabAndWithTwo) {
    // The same check with one tab and with two: either way closing the window must close every
    // page and hide it.
    for (int tabs : {1, 2}) {
        SCOPED_TRACE(tabs);
        auto* window = new DocumentWindow(closeFlow);
        for (int i = 0; i < tabs; ++i)
            window->addDocument(
                vp::Document::makeUntitled("page", vp::document::MarkdownDocument::codec()));
        window->present();
        runFor(100ms);
        window->close(); // what the title bar's button asks for
        EXPECT_TRUE(runUntil([&] { return !window->get_visible(); }, 3s))
            << "the window stayed, empty";
        // The pages must be gone as well as the window hidden.
        EXPECT_EQ(window->pageCount(), 0);
        delete window;
    }
}

TEST_F(DocumentWindowTest, TheTabTooltipShowsAPathWithMarkupCharacters) {
    // Both the folder and the file name hold &, < and >, which Pango markup reads as the start of
    // entities and tags.
    auto folder = dir / "Tom & Jerry <drafts>";
    std::filesystem::create_directory(folder);
    auto path = folder / "a&b.md";
    vp::test::writeFile(path, "text\n");
    auto* window = new DocumentWindow(closeFlow);
    window->addDocument(std::get<std::shared_ptr<vp::Document>>(
        vp::Document::open(path, vp::document::MarkdownDocument::codec())));
    AdwTabPage* page = adw_tab_view_get_selected_page(window->tabView());
    const char* tooltip = adw_tab_page_get_tooltip(page);
    ASSERT_NE(tooltip, nullptr);
    char* shown = nullptr;
    // The tooltip must parse as markup and give back the plain path, so those characters have to
    // be escaped in it rather than passed raw.
    ASSERT_TRUE(pango_parse_markup(tooltip, -1, 0, nullptr, &shown, nullptr, nullptr)) << tooltip;
    EXPECT_EQ(std::string(shown), path.string());
    // pango_parse_markup returns the text in memory that the caller frees.
    g_free(shown);
    window->closeAllPages([](bool) {});
    ASSERT_TRUE(runUntil([&] { return window->pageCount() == 0; }, 3s));
    delete window;
}

TEST_F(DocumentWindowTest, AClosedPageTakesTheBannersDefaultButtonWithIt) {
    auto* window = new DocumentWindow(closeFlow);
    window->addDocument(
        vp::Document::makeUntitled("stays", vp::document::MarkdownDocument::codec()));
    auto& leaving = window->addDocument(
        vp::Document::makeUntitled("goes", vp::document::MarkdownDocument::codec()));
    window->present();
    runFor(100ms);
    // Showing the banner of the page added last makes its reload button the window's default
    // widget, as the assert checks.
    leaving.banner().setVisible(true);
    ASSERT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window->gobj())),
              GTK_WIDGET(leaving.banner().reloadButton().gobj()));
    // Closing that page removes the button; the window must then have no default widget rather
    // than keep one that is gone.
    window->closeSelectedPage();
    ASSERT_TRUE(runUntil([&] { return window->pageCount() == 1; }, 3s));
    EXPECT_EQ(gtk_window_get_default_widget(GTK_WINDOW(window->gobj())), nullptr)
        << "the window keeps a button that is gone";
    window->closeAllPages([](bool) {});
    ASSERT_TRUE(runUntil([&] { return window->pageCount() == 0; }, 3s));
    delete window;
}

// A page's view goes with its tab: closed, or still in its window when the window goes. A
// view left behind would keep offering its actions to the menus.
TEST_F(DocumentWindowTest, APagesViewGoesWithItsTabAndWithItsWindow) {
    // One registry shared by all windows; contains() with a page id tells whether that page's view
    // is still registered.
    auto& registry = vp::document::WindowActionRegistry::shared();
    auto* window = new DocumentWindow(closeFlow);
    // Only the page ids are kept, so the test holds no reference to either view once its page
    // closes.
    const auto kept = window
                          ->addDocument(vp::Document::makeUntitled(
                              "kept", vp::document::MarkdownDocument::codec()))
                          .pageId();
    const auto closed = window
                            ->addDocument(vp::Document::makeUntitled(
                                "closed", vp::document::MarkdownDocument::codec()))
                            .pageId();
    window->present();
    runFor(100ms);
    ASSERT_TRUE(registry.contains(kept));
    ASSERT_TRUE(registry.contains(closed));

    // The page added second is the one closed here; the wait checks that its id leaves the
    // registry.
    window->closeSelectedPage();
    EXPECT_TRUE(runUntil([&] { return !registry.contains(closed); }, 3s))
        << "the closed tab's view stayed";
    EXPECT_EQ(window->pageCount(), 1);

    window->set_visible(false); // as the application lets its windows go
    runFor(100ms);
    // The window is deleted with a page still open, which is the case under test; the main loop
    // then runs so that teardown finishing later is done before the registry is read.
    delete window;
    runFor(100ms);
    EXPECT_FALSE(registry.contains(kept)) << "the view outlived its window";
}
