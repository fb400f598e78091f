#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vp {

// One worker thread that runs tasks in the order they were submitted.
// Destroying the queue runs everything still queued, then joins the worker,
// so nothing queued is lost on a normal quit.
class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);
    // Runs the task on the worker and waits for it (never call from the worker).
    void sync(const std::function<void()>& task);
    // Waits until every task submitted so far has run.
    void drain();

    const std::string& label() const { return label_; }
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace vp
