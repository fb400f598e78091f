/*
 * A single worker thread drains a mutex-guarded deque of tasks. async appends a task and wakes the
 * worker, sync wraps a task with its own completion flag, drain waits on idle_, and the destructor
 * sets stopping_ and joins. The worker runs each task with the mutex released, so a task may
 * itself call async.
 */
#include "common/SerialQueue.h"

namespace vp {

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
    worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        // Setting the flag under the mutex means the worker cannot miss the wake-up between
        // testing its predicate and sleeping.
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::sync(const std::function<void()>& task) {
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    // The locals captured by reference outlive the task, because sync returns only after done is
    // set.
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void SerialQueue::drain() {
    std::unique_lock lock(mutex_);
    // busy_ covers a task that has been popped but is still running, so drain does not return
    // early.
    idle_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void SerialQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
        // The worker returns only once tasks_ is empty, so queued tasks run before the join.
        if (tasks_.empty()) {
            if (stopping_)
                return;
            continue;
        }
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
        lock.unlock();
        task();
        lock.lock();
        busy_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace vp
