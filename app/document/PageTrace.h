#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkFrameClock GdkFrameClock;

namespace vp {
class WebView;
}

namespace vp::document {

// Time marks for the benchmarks, written to standard error only when the
// environment variable VELLAPANE_TRACE is set: when a page becomes ready and
// editable, each edit it reports, and the first frame painted after an edit.
// Times are CLOCK_MONOTONIC microseconds, so another process can compare them.
class PageTrace {
public:
    // Nothing unless tracing was asked for.
    static std::shared_ptr<PageTrace> fromEnvironment(vp::WebView& view);
    explicit PageTrace(vp::WebView& view);
    ~PageTrace();
    PageTrace(const PageTrace&) = delete;
    PageTrace& operator=(const PageTrace&) = delete;

    // A message of the page, after the controller took it in.
    void message(const nlohmann::json& body, size_t mirrorLength);

private:
    static void onAfterPaint(GdkFrameClock* clock, void* self);
    void disarm();

    vp::WebView& view_;
    uint64_t id_;
    GdkFrameClock* clock_ = nullptr; // connected while an edit waits for its frame
    uint64_t edits_ = 0;
};

} // namespace vp::document
