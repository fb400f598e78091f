#include "app/platform/BackgroundQueue.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

// Quitting waits on drain() for what was handed to a queue: queued and running tasks alike.
TEST(BackgroundQueue, DrainWaitsForQueuedAndRunningTasks) {
    vp::BackgroundQueue queue("test", 2);
    std::atomic<int> done = 0;
    for (int i = 0; i < 6; ++i)
        queue.async([&] {
            std::this_thread::sleep_for(30ms);
            ++done;
        });
    queue.drain();
    EXPECT_EQ(done, 6);
    queue.drain(); // idle: returns at once
    queue.async([&] { ++done; });
    queue.drain();
    EXPECT_EQ(done, 7);
}
