/*
 * Posts callables onto the GLib main loop, either as soon as it is idle or after a delay. Each
 * callable is boxed in a heap Task that GLib owns, and destroyTask deletes it whenever the source
 * goes away, whether it fired or was removed. For timers, the Task and the Timer share one source
 * id, and runOnce sets it to 0 so the Timer knows the source is gone.
 */
#include "app/platform/MainQueue.h"

namespace vp::mainqueue {
namespace {

struct Task {
    std::function<void()> fn;
    std::shared_ptr<guint> id;
};

gboolean runOnce(gpointer data) {
    auto* task = static_cast<Task*>(data);
    // The id is cleared before the task runs, so isScheduled() is already false inside it and a
    // cancel() from within does not remove a source that is already ending.
    if (task->id)
        *task->id = 0;
    task->fn();
    return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) {
    delete static_cast<Task*>(data);
}

} // namespace

void async(std::function<void()> task) {
    g_idle_add_full(G_PRIORITY_DEFAULT, runOnce, new Task{std::move(task), nullptr}, destroyTask);
}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // A timer still pending here is removed first; otherwise it would keep running with
        // nothing left to cancel it.
        cancel();
        id_ = std::move(other.id_);
    }
    return *this;
}

void Timer::cancel() {
    if (id_ && *id_ != 0) {
        g_source_remove(*id_);
        *id_ = 0;
    }
}

Timer after(std::chrono::milliseconds delay, std::function<void()> task) {
    Timer timer;
    // The shared id is made before scheduling so that the Task and the Timer hold the same
    // counter.
    timer.id_ = std::make_shared<guint>(0);
    *timer.id_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), runOnce,
                                    new Task{std::move(task), timer.id_}, destroyTask);
    return timer;
}

} // namespace vp::mainqueue
