#pragma once

#include "app/platform/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sigc++/sigc++.h>
#include <string>
#include <thread>
#include <type_traits>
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

    // Runs `work` on a worker, then `done` with its result on the main loop. Call from the
    // main thread. The slot itself never leaves the main thread: one bound to an owner
    // (whileAlive, sigc::mem_fun on a trackable) is dropped safely when its owner goes first.
    template <typename Work, typename Result = std::invoke_result_t<Work&>>
    void async(Work work, std::type_identity_t<sigc::slot<void(Result)>> done);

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

template <typename Work, typename Result>
void BackgroundQueue::async(Work work, std::type_identity_t<sigc::slot<void(Result)>> done) {
    // The worker only carries the pointer through; the main loop calls and frees the slot.
    auto* reply = new sigc::slot<void(Result)>(std::move(done));
    async(std::function<void()>([work = std::move(work), reply]() mutable {
        auto result = std::make_shared<Result>(work());
        mainqueue::async([reply, result] {
            std::unique_ptr<sigc::slot<void(Result)>> owned(reply);
            (*owned)(std::move(*result));
        });
    }));
}

} // namespace vp
