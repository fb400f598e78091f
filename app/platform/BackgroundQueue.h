#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vp {

// A small pool of worker threads for independent background tasks (the
// "global queue" of the design). Destroying it runs what is still queued,
// then joins the workers.
class BackgroundQueue {
public:
    BackgroundQueue(std::string label, unsigned workers);
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // The shared pool for work the user is waiting on (image requests).
    static BackgroundQueue& userInitiated();

    void async(std::function<void()> task);
    // Waits until nothing is queued or running (never call from a worker).
    void drain();

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    unsigned running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace vp
