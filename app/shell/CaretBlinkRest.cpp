#include "app/shell/CaretBlinkRest.h"

#include "app/platform/TraceMarks.h"
#include "app/platform/WhileAlive.h"

#include <algorithm>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/window.h>
#include <optional>

namespace vp::shell {
namespace {

constexpr const char* kBlinkTime = "gtk-cursor-blink-time";
// WebKit blinks every half of this many milliseconds: about 24 days.
constexpr int kRestingBlinkTime = G_MAXINT;

GtkSettings* settings() {
    return gtk_settings_get_default();
}

// GTK's own timeout, in microseconds; none when carets do not blink at all.
std::optional<int64_t> blinkTimeoutUs() {
    GtkSettings* s = settings();
    if (!s)
        return std::nullopt;
    gboolean blink = TRUE;
    int timeoutSeconds = 10;
    g_object_get(s, "gtk-cursor-blink", &blink, "gtk-cursor-blink-timeout", &timeoutSeconds,
                 nullptr);
    if (!blink || timeoutSeconds <= 0)
        return std::nullopt;
    return int64_t(timeoutSeconds) * G_USEC_PER_SEC;
}

} // namespace

CaretBlinkRest::CaretBlinkRest(CaretQuery query)
    : query_(std::move(query)), lastInputUs_(g_get_monotonic_time()) {
    if (GtkSettings* s = settings()) {
        gboolean blink = TRUE;
        g_object_get(s, "gtk-cursor-blink", &blink, nullptr);
        // With blinking switched off WebKit does not rest its caret but looks at it again
        // on every frame; a blink too slow to ever happen looks the same and lets it sleep.
        if (!blink) {
            g_object_set(s, "gtk-cursor-blink", TRUE, kBlinkTime, kRestingBlinkTime, nullptr);
            neverBlinks_ = true;
            return;
        }
    }
    if (auto timeout = blinkTimeoutUs())
        schedule(*timeout);
}

CaretBlinkRest::~CaretBlinkRest() {
    timer_.disconnect();
    if (GtkSettings* s = settings()) {
        if (resting_ || neverBlinks_)
            gtk_settings_reset_property(s, kBlinkTime);
        if (neverBlinks_)
            gtk_settings_reset_property(s, "gtk-cursor-blink");
    }
}

void CaretBlinkRest::watch(Gtk::Window& window) {
    auto input = Gtk::EventControllerLegacy::create();
    input->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    input->signal_event().connect(sigc::mem_fun(*this, &CaretBlinkRest::onInput), false);
    window.add_controller(input);
    window.property_is_active().signal_changed().connect(
        sigc::mem_fun(*this, &CaretBlinkRest::wake));
}

bool CaretBlinkRest::onInput(const Glib::RefPtr<const Gdk::Event>& event) {
    switch (event->get_event_type()) {
    case Gdk::Event::Type::KEY_PRESS:
    case Gdk::Event::Type::BUTTON_PRESS:
    case Gdk::Event::Type::TOUCH_BEGIN:
        wake();
        break;
    default:
        break;
    }
    return false; // only looking
}

void CaretBlinkRest::wake() {
    if (neverBlinks_)
        return;
    lastInputUs_ = g_get_monotonic_time();
    ++inputs_;
    if (resting_) {
        resting_ = false;
        // Back to whatever the desktop or the user's settings say.
        if (GtkSettings* s = settings())
            gtk_settings_reset_property(s, kBlinkTime);
        trace::mark("caret wake");
    }
    // One timer at a time: input only notes the time, the timer looks again when it fires.
    if (!timer_.connected())
        if (auto timeout = blinkTimeoutUs())
            schedule(*timeout);
}

void CaretBlinkRest::schedule(int64_t delayUs) {
    timer_ = Glib::signal_timeout().connect(
        [this] {
            timerFired();
            return false;
        },
        static_cast<unsigned>(std::max<int64_t>(delayUs / 1000, 1)));
}

void CaretBlinkRest::timerFired() {
    auto timeout = blinkTimeoutUs();
    if (!timeout || resting_)
        return;
    int64_t left = lastInputUs_ + *timeout - g_get_monotonic_time();
    if (left > 0) {
        schedule(left);
        return;
    }
    const uint64_t asked = inputs_;
    query_(whileAlive<void(bool)>(*this, [this, asked](bool invisible) {
        if (invisible && asked == inputs_ && !resting_)
            rest();
    }));
}

void CaretBlinkRest::rest() {
    GtkSettings* s = settings();
    if (!s)
        return;
    resting_ = true;
    g_object_set(s, kBlinkTime, kRestingBlinkTime, nullptr);
    trace::mark("caret rest");
}

} // namespace vp::shell
