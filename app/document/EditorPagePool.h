#pragma once

#include "app/platform/MainQueue.h"

#include <memory>
#include <optional>

namespace vp {
class WebView;
}

namespace vp::document {

// One editor page kept loaded ahead of need: starting a web process and loading
// the page takes about a second, so a new window, tab or opened file takes the
// spare and only sends "init". Nothing is kept until the application enables the
// pool, so tests that make pages get none. Main thread only.
class EditorPagePool {
public:
    struct Spare {
        std::unique_ptr<vp::WebView> view;
        bool ready = false; // the page already posted "ready"
    };

    static EditorPagePool& shared();

    // Keeps a spare from now on. The first one starts loading at once: starting the web
    // process is the longest part of a launch, so it runs while the rest of the program
    // starts, reads the file and builds the window, which then takes it.
    void enable();
    // Drops the spare (quit).
    void disable();
    bool isEnabled() const { return enabled_; }

    // The spare page with its own handlers removed, or nothing.
    std::optional<Spare> take();
    // Loads a spare a moment from now, unless there is one (a page just became ready).
    void refillSoon();
    bool hasSpare() const { return spare_ != nullptr; }

private:
    EditorPagePool() = default;
    void refill();

    bool enabled_ = false;
    std::unique_ptr<vp::WebView> spare_;
    bool spareReady_ = false;
    mainqueue::Timer refillTimer_;
};

} // namespace vp::document
