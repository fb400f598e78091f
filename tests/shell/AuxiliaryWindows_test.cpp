// The windows that are not document windows: one per kind, brought to the front
// when asked again, built afresh after closing, with their exact content and keys.
#include "app/document/WindowActionRegistry.h"
#include "app/shell/AppStyle.h"
#include "app/shell/AuxiliaryWindows.h"
#include "app/shell/HelpView.h"
#include "app/shell/ReportProblemView.h"
#include "app/shell/TutorialView.h"
#include "app/shell/WhatsNewView.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>
#include <set>

using namespace std::chrono_literals;
using vp::shell::AuxiliaryWindowController;
using vp::shell::AuxiliaryWindows;
using vp::shell::HelpView;
using vp::shell::ReportProblemView;
using vp::shell::TutorialView;
using vp::shell::WhatsNewView;
using vp::test::runFor;
using vp::test::runUntil;

namespace {

// Shared helpers for the tests. `content` finds a view inside a controller's window. `click` fires
// a button. `mapped` tells whether a window is on screen. `press` sends a key through the window's
// own key controller, so no real input device is needed.
class AuxiliaryWindowsTest : public testing::Test {
protected:
    // Runs once for the whole suite, before any window is built, so the size and chip-width checks
    // below measure widgets with the application's style applied.
    static void SetUpTestSuite() {
        vp::test::initGui();
        vp::shell::installAppStyle();
    }
    // Closed windows are freed a moment after they hide.
    void TearDown() override { runFor(1200ms); }

    // Searches the whole widget tree under the controller's window and returns the first widget
    // whose dynamic type is View, or nullptr if none matches. It expects the controller to hold an
    // open window.
    template <typename View> static View* content(AuxiliaryWindowController& controller) {
        Gtk::Widget* w = controller.window();
        // Depth-first: the view sits under the window's decorations.
        std::vector<Gtk::Widget*> todo{w};
        while (!todo.empty()) {
            Gtk::Widget* next = todo.back();
            todo.pop_back();
            // A dynamic_cast also matches subclasses of View, so a subclass of the view counts as
            // a match.
            if (auto* view = dynamic_cast<View*>(next))
                return view;
            // Children are pushed in order and popped in reverse. The search order changes, but
            // every widget is still visited before giving up.
            for (auto* child = next->get_first_child(); child; child = child->get_next_sibling())
                todo.push_back(child);
        }
        // Reached only after the whole tree was searched without a match.
        return nullptr;
    }

    // What a click does: the button's clicked signal.
    static void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

    // False both when the controller holds no window (never shown, or closed and forgotten) and
    // when the window exists but is not mapped yet. Presenting is asynchronous, so the tests poll
    // this with runUntil.
    static bool mapped(AuxiliaryWindowController& c) {
        return c.window() && c.window()->get_mapped();
    }

    // A key press delivered to the window as the display would deliver it.
    static void press(Gtk::Window& window, guint keyval) {
        // The key-pressed signal carries a hardware keycode as well as the keyval, so the keyval
        // is mapped back through the display's keymap and the first match is used. If no key on
        // the keymap produces the keyval, the assertion fails the test and returns at once.
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window.gobj()));
        GdkKeymapKey* keys = nullptr;
        int count = 0;
        ASSERT_TRUE(gdk_display_map_keyval(display, keyval, &keys, &count) && count > 0);
        guint keycode = keys[0].keycode;
        g_free(keys);
        // Through the key controller the window's host installs.
        GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(window.gobj()));
        gboolean handled = false;
        // The loop stops as soon as one controller reports the key handled, just as event delivery
        // would.
        for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
            // Each item from the list model comes with its own reference, which is released at the
            // bottom of the loop whether or not it matched.
            auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
            if (GTK_IS_EVENT_CONTROLLER_KEY(c) &&
                g_strcmp0(gtk_event_controller_get_name(c), "vp-window-keys") == 0)
                g_signal_emit_by_name(c, "key-pressed", keyval, keycode, GdkModifierType(0),
                                      &handled);
            g_object_unref(c);
        }
        // The model returned by gtk_widget_observe_controllers belongs to the caller and is
        // released here.
        g_object_unref(controllers);
    }
};

} // namespace

// The controller keeps one window per kind and clears its pointer as soon as the window closes, so
// the next request builds a new one.
TEST_F(AuxiliaryWindowsTest, ASecondRequestShowsTheSameWindowAndClosingForgetsIt) {
    AuxiliaryWindows windows;
    windows.showTutorialWindow();
    // runUntil turns the main loop until the condition holds or 5 seconds pass.
    ASSERT_TRUE(runUntil([&] { return mapped(windows.tutorial); }, 5s));
    Gtk::Window* first = windows.tutorial.window();
    EXPECT_EQ(first->get_title(), "Vellapane Tutorial");
    auto* view = content<TutorialView>(windows.tutorial);
    ASSERT_TRUE(view);
    // Two steps move from page 0 to page 2, which the check after the repeated request expects to
    // survive.
    view->goNext();
    view->goNext();

    // Asked again while open: the same window, still on its page.
    windows.showTutorialWindow();
    // Gives a repeated present time to run before the checks, so a replaced window would show up
    // here.
    runFor(100ms);
    EXPECT_EQ(windows.tutorial.window(), first);
    EXPECT_EQ(content<TutorialView>(windows.tutorial)->currentPage(), 2);

    // Closed by its own button: forgotten, and the next request starts over.
    click(view->skipButton());
    // The pointer is already null right after the click, before the main loop runs. The 100 ms
    // that follow let the old window go before the next request.
    EXPECT_EQ(windows.tutorial.window(), nullptr);
    runFor(100ms);
    windows.showTutorialWindow();
    ASSERT_TRUE(runUntil([&] { return mapped(windows.tutorial); }, 5s));
    // A newly built view starts on page 0 whatever page the previous window was on.
    EXPECT_EQ(content<TutorialView>(windows.tutorial)->currentPage(), 0);

    // Closed by the window's close button (the window manager's close request).
    windows.tutorial.window()->close();
    EXPECT_EQ(windows.tutorial.window(), nullptr);
}

// Table-driven: one row per window kind, giving its opener, expected title, content size and
// whether it can be resized.
TEST_F(AuxiliaryWindowsTest, EachWindowHasItsTitleSizeAndResizability) {
    AuxiliaryWindows windows;
    struct Row {
        AuxiliaryWindowController* controller;
        void (AuxiliaryWindows::*show)();
        const char* title;
        int width, height; // of the content; 0: not fixed here
        bool resizable;
    };
    const Row rows[] = {
        {&windows.tutorial, &AuxiliaryWindows::showTutorialWindow, "Vellapane Tutorial", 480, 520,
         false},
        {&windows.help, &AuxiliaryWindows::showHelpWindow, "Vellapane Help", 480, 560, false},
        {&windows.whatsNew, &AuxiliaryWindows::showWhatsNewWindow, "What's New in Vellapane", 470,
         560, false},
        {&windows.reportProblem, &AuxiliaryWindows::showReportProblemWindow, "Report a Problem",
         560, 760, true},
        {&windows.privacy, &AuxiliaryWindows::showPrivacyWindow, "Privacy & Data", 0, 0, false},
    };
    // Each window is opened in turn and left open, so that after the loop all five exist together
    // for the set check.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        (windows.*row.show)();
        ASSERT_TRUE(runUntil([&] { return mapped(*row.controller); }, 5s));
        // The extra 100 ms lets the first allocation happen, so get_width and get_height return
        // real sizes rather than 0.
        runFor(100ms);
        Gtk::Window* window = row.controller->window();
        EXPECT_EQ(window->get_title(), row.title);
        EXPECT_EQ(window->get_resizable(), row.resizable);
        // The privacy row has width 0, so its content size is not checked here.
        if (row.width) {
            Gtk::Widget* view = nullptr;
            // The view type is chosen by comparing controller addresses. The last branch can only
            // be the report window, because the privacy row never reaches this point.
            if (row.controller == &windows.tutorial)
                view = content<TutorialView>(*row.controller);
            else if (row.controller == &windows.help)
                view = content<HelpView>(*row.controller);
            else if (row.controller == &windows.whatsNew)
                view = content<WhatsNewView>(*row.controller);
            else
                view = content<ReportProblemView>(*row.controller);
            ASSERT_TRUE(view);
            // These are the allocated sizes of the view itself, not of the window around it.
            EXPECT_EQ(view->get_width(), row.width);
            EXPECT_EQ(view->get_height(), row.height);
        }
    }
    // Five windows at once, one of each kind.
    std::set<Gtk::Window*> open;
    // The set merges duplicate pointers, so a size of 5 shows that each kind has its own window.
    for (const auto& row : rows)
        open.insert(row.controller->window());
    EXPECT_EQ(open.size(), 5u);
    // dismiss clears each controller's pointer at once; the checks below need no main-loop turn.
    for (const auto& row : rows)
        row.controller->dismiss();
    for (const auto& row : rows)
        EXPECT_EQ(row.controller->window(), nullptr);
}

// The view is built on its own, without a window. `dismissed` counts calls to its dismiss
// callback.
TEST_F(AuxiliaryWindowsTest, TheTutorialWalksItsFivePages) {
    int dismissed = 0;
    TutorialView view([&] { ++dismissed; });
    struct Expect {
        const char* step;
        bool skip, back, next, getStarted;
    };
    // The columns are the visibility of Skip, Back, Next and Get Started. The last page replaces
    // Skip and Next with Get Started, and Back is hidden only on the first page.
    const Expect pages[] = {
        {"STEP 1 OF 5", true, false, true, false}, {"STEP 2 OF 5", true, true, true, false},
        {"STEP 3 OF 5", true, true, true, false},  {"STEP 4 OF 5", true, true, true, false},
        {"STEP 5 OF 5", false, true, false, true},
    };
    for (int page = 0; page < 5; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(view.currentPage(), page);
        EXPECT_EQ(view.shownPage(), page);
        EXPECT_EQ(view.stepText(), pages[page].step);
        EXPECT_EQ(view.skipButton().get_visible(), pages[page].skip);
        EXPECT_EQ(view.backButton().get_visible(), pages[page].back);
        EXPECT_EQ(view.nextButton().get_visible(), pages[page].next);
        EXPECT_EQ(view.getStartedButton().get_visible(), pages[page].getStarted);
        // Exactly one of the five progress bars is marked current: the one for the page shown.
        for (int bar = 0; bar < 5; ++bar)
            EXPECT_EQ(view.barIsCurrent(bar), bar == page);
        // The default action runs four times, moving from page 0 to page 4. It is not run on page
        // 4, so the loop ends on the last page.
        if (page < 4)
            view.activateDefault(); // Return is Next on pages 0 to 3
    }
    // Back moves from 4 to 3, and Next returns to 4 without calling dismiss.
    click(view.backButton());
    EXPECT_EQ(view.currentPage(), 3);
    click(view.nextButton());
    EXPECT_EQ(dismissed, 0);
    // On the last page the default action and the Get Started button both call dismiss, so the
    // count goes from 0 to 1 to 2.
    view.activateDefault(); // Return is Get Started on the last page
    EXPECT_EQ(dismissed, 1);
    click(view.getStartedButton());
    EXPECT_EQ(dismissed, 2);

    // A page number out of range shows the welcome page.
    TutorialView outOfRange([] {}, 7);
    EXPECT_EQ(outOfRange.shownPage(), 0);
    EXPECT_EQ(outOfRange.stepText(), "STEP 8 OF 5");
}

TEST_F(AuxiliaryWindowsTest, TheTutorialRowsUseThisPlatformsKeyNames) {
    // These are static tables, checked without building any view.
    const auto& pages = vp::shell::tutorialFeaturePages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].title, "Three ways to write");
    EXPECT_EQ(pages[1].eyebrow, "Edit either side");
    EXPECT_EQ(pages[2].number, "03");
    EXPECT_EQ(pages[1].rows[0].title, "Live sync");
    // `shortcut` is optional: a row without it has no key chip.
    EXPECT_FALSE(pages[1].rows[0].shortcut); // the one row without a chip
    EXPECT_EQ(*pages[1].rows[1].shortcut, "Ctrl+B \u00B7 Ctrl+I \u00B7 Ctrl+K");
    EXPECT_EQ(*pages[1].rows[2].shortcut, "Shift+Ctrl+L");
    EXPECT_EQ(pages[1].rows[2].description,
              "Toggle bullets. Drag the \u283F grip to reorder, or click a checkbox in "
              "the rendered pane to tick it off.");
    EXPECT_EQ(pages[2].rows[0].description,
              "Reflow across 1\u20139 columns. Portrait or landscape.");
    // Every row title and every shortcut is free of the U+2318 key sign, so only this platform's
    // key names appear.
    for (const auto& page : pages)
        for (const auto& row : page.rows) {
            EXPECT_EQ(row.title.find("\u2318"), std::string::npos);
            if (row.shortcut) {
                EXPECT_EQ(row.shortcut->find("\u2318"), std::string::npos);
            }
        }
}

// Two views are built from the same content, each with its own dismiss callback.
TEST_F(AuxiliaryWindowsTest, WhatsNewListsItsHighlightsWithFreshIds) {
    int dismissed = 0;
    WhatsNewView first([&] { ++dismissed; });
    WhatsNewView second([] {});
    // ASSERT stops the test before the indexed loop could read past a shorter list.
    ASSERT_EQ(first.highlights().size(), 7u);
    ASSERT_EQ(second.highlights().size(), 7u);
    const char* titles[] = {
        "Live updates from other apps",   "A new engine that can't corrupt files",
        "Tables render as tables",        "Drag to rearrange lists",
        "Syntax hides until you need it", "Report a Problem",
        "An anonymous once-a-day hello"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(first.highlights()[i].title, titles[i]);
        EXPECT_EQ(first.highlights()[i].description, second.highlights()[i].description);
        // Text is shared between instances, but each instance gets its own ids, so two views never
        // share an id.
        EXPECT_NE(first.highlights()[i].id, second.highlights()[i].id);
    }
    EXPECT_EQ(first.highlights()[4].description,
              "Markers like ** and # tuck away, and reappear when your cursor lands on the line.");
    EXPECT_EQ(WhatsNewView::footerText(), "Full story: 127.0.0.1/changelog");
    // The start button calls the dismiss callback exactly once.
    click(first.startButton());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(AuxiliaryWindowsTest, KeysReachTheDefaultAndCancelActions) {
    AuxiliaryWindows windows;
    // Return: Next in the tutorial, even when another button has the focus.
    windows.showTutorialWindow();
    ASSERT_TRUE(runUntil([&] { return mapped(windows.tutorial); }, 5s));
    auto* tutorial = content<TutorialView>(windows.tutorial);
    tutorial->goNext();
    // Focus is moved to Back before pressing Return. Return still runs the default action through
    // the window's key controller, taking the page from 1 to 2 instead of pressing the focused
    // button.
    tutorial->backButton().grab_focus();
    press(*windows.tutorial.window(), GDK_KEY_Return);
    EXPECT_EQ(tutorial->currentPage(), 2);
    // The tutorial has no cancel action, so Escape leaves the window open.
    press(*windows.tutorial.window(), GDK_KEY_Escape); // no cancel action here
    EXPECT_TRUE(windows.tutorial.window());
    // Closed directly so it does not stay open during the help rounds.
    windows.tutorial.dismiss();

    // Escape closes the help window; the close mark and Close do too.
    for (int way = 0; way < 3; ++way) {
        windows.showHelpWindow();
        ASSERT_TRUE(runUntil([&] { return mapped(windows.help); }, 5s));
        auto* help = content<HelpView>(windows.help);
        if (way == 0)
            press(*windows.help.window(), GDK_KEY_Escape);
        else if (way == 1)
            click(help->closeMark());
        else
            click(help->closeButton());
        EXPECT_EQ(windows.help.window(), nullptr) << way;
        // A short main-loop turn between rounds lets the closed window go before the next one
        // opens.
        runFor(50ms);
    }

    // Return closes what's new.
    windows.showWhatsNewWindow();
    ASSERT_TRUE(runUntil([&] { return mapped(windows.whatsNew); }, 5s));
    // Return runs what's new's default action, which dismisses the window.
    press(*windows.whatsNew.window(), GDK_KEY_Return);
    EXPECT_EQ(windows.whatsNew.window(), nullptr);
}

TEST_F(AuxiliaryWindowsTest, HelpShowsSevenShortcutsAndEightTipsWithThisPlatformsWords) {
    // The shortcut rows and tips are static tables, read without building a view.
    const auto& rows = HelpView::shortcutRows();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].key, "Ctrl+1");
    EXPECT_EQ(rows[4].key, "Shift+Ctrl+Y");
    EXPECT_EQ(rows[5].title, "Print \u00B7 PDF");
    EXPECT_EQ(rows[6].key, "Shift+Ctrl+E");
    const auto& tips = HelpView::tips();
    ASSERT_EQ(tips.size(), 8u);
    EXPECT_EQ(tips[2].text,
              "In the rendered pane, Ctrl-click a link to open it in your browser; a plain click "
              "places the cursor.");
    EXPECT_EQ(tips[5].text, "View menu \u2192 Light, Dark, or System.");

    // Only the middle scrolls, with its scroll bar always shown.
    HelpView view([] {});
    // Every key chip is 52 wide, the longer keys too, so the titles line up.
    Gtk::Window window;
    // The view is put in a plain window and presented so it gets a real allocation. The 300 ms
    // give layout time to finish.
    window.set_child(view);
    window.present();
    runFor(300ms);
    // Same depth-first walk as `content`, but it collects every widget that has the key-chip CSS
    // class.
    std::vector<Gtk::Widget*> todo{&view}, chips;
    while (!todo.empty()) {
        Gtk::Widget* next = todo.back();
        todo.pop_back();
        if (next->has_css_class("vp-key-chip"))
            chips.push_back(next);
        for (auto* child = next->get_first_child(); child; child = child->get_next_sibling())
            todo.push_back(child);
    }
    // One chip per shortcut row, so 7 chips.
    ASSERT_EQ(chips.size(), 7u);
    for (auto* chip : chips) {
        graphene_rect_t bounds;
        // Bounds are computed in the chip's own coordinates, giving its own width. The assertion
        // fails if the chip has no bounds yet.
        ASSERT_TRUE(gtk_widget_compute_bounds(chip->gobj(), chip->gobj(), &bounds));
        // The bounds stop inside the 0.8-wide outline.
        EXPECT_NEAR(graphene_rect_get_width(&bounds), 52, 0.5)
            << static_cast<Gtk::Label*>(chip)->get_text();
    }
    // With overlay scrolling off and the ALWAYS policy, the vertical scroll bar stays visible
    // instead of fading.
    EXPECT_FALSE(view.scrollArea().get_overlay_scrolling());
    EXPECT_EQ(view.scrollArea().property_vscrollbar_policy().get_value(), Gtk::PolicyType::ALWAYS);
}

TEST_F(AuxiliaryWindowsTest, TheReportExcerptIsTheFocusedDocumentsAtTheMomentOfAsking) {
    // The registry is a process-wide singleton. With no focused page, the excerpt is the empty
    // string.
    auto& registry = vp::document::WindowActionRegistry::shared();
    EXPECT_EQ(AuxiliaryWindows::documentExcerpt(), "");
    std::string text = "first";
    auto page = vp::document::WindowActionRegistry::makePageId();
    vp::document::WindowActionRegistry::Actions actions;
    // The closure captures `text` by reference, so each excerpt reads the text at the moment it is
    // asked for.
    actions.documentExcerpt = [&] { return text; };
    registry.set(page, actions);
    // The same window id must be used for activation, page selection and closing, so the page
    // counts as focused.
    registry.windowBecameActive(9001);
    registry.pageSelected(9001, page);
    EXPECT_EQ(AuxiliaryWindows::documentExcerpt(), "first");
    text = "changed since";
    // No value is cached: the next call already sees the changed string.
    EXPECT_EQ(AuxiliaryWindows::documentExcerpt(), "changed since");
    // Closing the window and the page returns the registry to empty, and the excerpt falls back to
    // the empty string.
    registry.windowClosed(9001);
    registry.pageClosed(page);
    EXPECT_EQ(AuxiliaryWindows::documentExcerpt(), "");
}
