#include "app/shell/CaretBlinkRest.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;
using vp::shell::CaretBlinkRest;

namespace {

class CaretBlinkRestTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }
    void SetUp() override {
        settings = gtk_settings_get_default();
        g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", 1200,
                     "gtk-cursor-blink-timeout", 1, nullptr);
    }
    void TearDown() override {
        for (const char* name :
             {"gtk-cursor-blink", "gtk-cursor-blink-time", "gtk-cursor-blink-timeout"})
            gtk_settings_reset_property(settings, name);
    }
    int blinkTime() const {
        int ms = 0;
        g_object_get(settings, "gtk-cursor-blink-time", &ms, nullptr);
        return ms;
    }
    bool blinks() const {
        gboolean on = FALSE;
        g_object_get(settings, "gtk-cursor-blink", &on, nullptr);
        return on;
    }

    GtkSettings* settings = nullptr;
};

// After the timeout the blink time is too long to come, while the page says its caret may
// rest; input gives the setting back and starts the wait again.
TEST_F(CaretBlinkRestTest, RestsAfterTheTimeoutOnlyWhenThePageAgreesAndWakesOnInput) {
    bool pageAgrees = false;
    int asked = 0;
    CaretBlinkRest rest([&](auto answer) {
        ++asked;
        answer(pageAgrees);
    });
    ASSERT_TRUE(vp::test::runUntil([&] { return asked == 1; }, 3s));
    EXPECT_FALSE(rest.resting());
    EXPECT_EQ(blinkTime(), 1200);

    pageAgrees = true;
    rest.wake(); // no rest before the next full timeout
    vp::test::runFor(500ms);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(vp::test::runUntil([&] { return rest.resting(); }, 3s));
    EXPECT_EQ(blinkTime(), G_MAXINT);
    EXPECT_TRUE(blinks());

    rest.wake();
    EXPECT_FALSE(rest.resting());
    EXPECT_EQ(blinkTime(), 1200);
}

// An answer that comes after input is too late: the caret was moved meanwhile.
TEST_F(CaretBlinkRestTest, AnAnswerAfterInputIsIgnored) {
    std::function<void(bool)> pending;
    CaretBlinkRest rest([&](auto answer) { pending = answer; });
    ASSERT_TRUE(vp::test::runUntil([&] { return !!pending; }, 3s));
    rest.wake();
    pending(true);
    EXPECT_FALSE(rest.resting());
    EXPECT_EQ(blinkTime(), 1200);
}

// With blinking switched off WebKit would look at its caret on every frame; carets then get
// a blink that never comes instead, and the session's setting is back when this ends.
TEST_F(CaretBlinkRestTest, WithBlinkingOffCaretsGetABlinkThatNeverComes) {
    g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
    {
        int asked = 0;
        CaretBlinkRest rest([&](auto) { ++asked; });
        EXPECT_TRUE(blinks());
        EXPECT_EQ(blinkTime(), G_MAXINT);
        rest.wake();
        vp::test::runFor(1500ms);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(blinkTime(), G_MAXINT);
    }
    EXPECT_EQ(blinkTime(), 1200);
}

// Windows close after the application has shut down: a window that changes after the rest
// is gone reaches nothing of it.
TEST_F(CaretBlinkRestTest, AWindowThatOutlivesTheRestReachesNothingOfIt) {
    Gtk::Window window;
    int asked = 0;
    {
        CaretBlinkRest rest([&](auto) { ++asked; });
        rest.watch(window);
    }
    g_object_notify(G_OBJECT(window.gobj()), "is-active");
    vp::test::runFor(1500ms);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(blinkTime(), 1200);
}

} // namespace
