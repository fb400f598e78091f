#include "app/platform/BackgroundQueue.h"

#include <algorithm>

namespace vp {

BackgroundQueue::BackgroundQueue(std::string label, unsigned workers) : label_(std::move(label)) {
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

void BackgroundQueue::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty())
                return; // stopping, and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace vp
