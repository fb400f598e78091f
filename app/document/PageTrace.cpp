/*
 * Writes timestamped marks to standard error for one web view: its creation, its ready message,
 * the point its scripts reach after ready, each docDelta edit, and the first after-paint following
 * an edit. On an edit that finds no frame clock connected, message connects to one. onAfterPaint
 * writes its mark and disarms, so a later edit connects again. Each trace numbers its page from a
 * process-wide counter.
 */
#include "app/document/PageTrace.h"

#include "app/platform/WebView.h"
#include "protocol/EditorProtocol.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>
#include <string>

namespace vp::document {
namespace {

void mark(const std::string& line) {
    // g_get_monotonic_time gives microseconds; flushing sends each line out at once.
    std::fprintf(stderr, "vp-trace %lld %s\n", static_cast<long long>(g_get_monotonic_time()),
                 line.c_str());
    std::fflush(stderr);
}

uint64_t nextId() {
    // Ids start at 1 and are not reused within the process.
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

} // namespace

std::shared_ptr<PageTrace> PageTrace::fromEnvironment(vp::WebView& view) {
    const char* value = std::getenv("VELLAPANE_TRACE");
    // An unset or empty variable means no tracing; any other value, even "0", turns it on.
    if (!value || !*value)
        return nullptr;
    return std::make_shared<PageTrace>(view);
}

PageTrace::PageTrace(vp::WebView& view) : view_(view), id_(nextId()) {
    mark("page=" + std::to_string(id_) + " created");
}

PageTrace::~PageTrace() {
    // The after-paint handler holds this pointer, so it is disconnected before the object goes.
    disarm();
}

void PageTrace::message(const nlohmann::json& body, size_t mirrorLength) {
    if (!body.is_object())
        return;
    auto type = body.find(protocol::kType);
    if (type == body.end() || !type->is_string())
        return;
    const std::string page = "page=" + std::to_string(id_);
    if (*type == protocol::fromPage::ready) {
        mark(page + " ready");
        // Scripts run in order: this one answers once "init" has been taken in.
        view_.evaluate("0", [page](const vp::WebView::ScriptResult&) { mark(page + " editable"); });
    } else if (*type == protocol::fromPage::docDelta) {
        auto changes = body.find(protocol::field::changes);
        // edits_ counts every docDelta, so the frame mark names the last edit seen before the
        // paint.
        mark(page + " delta " + std::to_string(++edits_) +
             " length=" + std::to_string(mirrorLength) +
             " changes=" + (changes == body.end() ? std::string("null") : changes->dump()));
        // While connected, further edits only raise the count; one frame mark then covers all of
        // them.
        if (!clock_) {
            clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(view_.gobj()));
            if (clock_) {
                // The reference keeps the clock alive until disarm releases it.
                g_object_ref(clock_);
                g_signal_connect(clock_, "after-paint", G_CALLBACK(onAfterPaint), this);
            }
        }
    }
}

void PageTrace::onAfterPaint(GdkFrameClock*, void* self) {
    auto* trace = static_cast<PageTrace*>(self);
    mark("page=" + std::to_string(trace->id_) + " frame " + std::to_string(trace->edits_));
    trace->disarm();
}

void PageTrace::disarm() {
    if (!clock_)
        return;
    // Removes every handler on clock_ whose data is this trace.
    g_signal_handlers_disconnect_by_data(clock_, this);
    g_object_unref(clock_);
    clock_ = nullptr;
}

} // namespace vp::document
