/*
 * Runs queued tasks on a fixed set of worker threads that share one mutex-guarded deque. async
 * pushes a task and wakes one worker. drain waits on a second condition until the deque is empty
 * and no task is running. The destructor sets the stop flag and joins each worker once the deque
 * has been emptied.
 */
#include "app/platform/BackgroundQueue.h"

#include <algorithm>

namespace vp {

BackgroundQueue::BackgroundQueue(std::string label, unsigned workers) : label_(std::move(label)) {
    // A worker count of 0 still starts one thread, so queued tasks always get run.
    for (unsigned i = 0; i < std::max(1u, workers); ++i)
        workers_.emplace_back([this] { run(); });
}

BackgroundQueue::~BackgroundQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

BackgroundQueue& BackgroundQueue::userInitiated() {
    static BackgroundQueue queue("com.vellapane.user-initiated",
                                 std::clamp(std::thread::hardware_concurrency(), 2u, 4u));
    return queue;
}

void BackgroundQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void BackgroundQueue::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

void BackgroundQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return; // stopping, and nothing left
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // running_ counts the task before the lock is dropped, so drain cannot see an empty deque
        // with nothing running while this task is still in flight.
        ++running_;
        lock.unlock();
        task();
        task = nullptr; // what it holds goes before the queue counts it done
        lock.lock();
        if (--running_ == 0 && tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace vp
