#pragma once

#include <chrono>
#include <functional>
#include <glib.h>
#include <memory>

namespace vp::mainqueue {

// Runs the task on the GLib main loop (the main thread); safe from any thread.
void async(std::function<void()> task);

// A pending one-shot timer on the main loop; destroying or cancelling it
// removes the source if it has not fired yet.
class Timer {
public:
    Timer() = default;
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept;
    ~Timer() { cancel(); }

    void cancel();
    bool isScheduled() const { return id_ && *id_ != 0; }

private:
    friend Timer after(std::chrono::milliseconds delay, std::function<void()> task);
    std::shared_ptr<guint> id_; // 0 once fired or cancelled
};

// Runs the task once after the delay, unless the returned Timer goes first.
[[nodiscard]] Timer after(std::chrono::milliseconds delay, std::function<void()> task);

} // namespace vp::mainqueue
