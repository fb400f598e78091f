/*
 * Checks BackgroundQueue: work passed to async runs on a worker thread, and its result is
 * delivered on the main thread once the main loop runs. whileAlive ties delivery to a
 * sigc::trackable owner and drops the result when the owner is gone. drain blocks until every
 * queued and running task has finished, and it can be called again once the queue is idle.
 */
#include "app/platform/BackgroundQueue.h"
#include "app/platform/WhileAlive.h"
#include "support/MainLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Something that waits for background work, as a page waits for its images.
struct Owner : sigc::trackable {
    std::string answer;
    std::thread::id answeredOn;
};

} // namespace

TEST(BackgroundQueue, TheResultComesBackOnTheMainThreadToALivingOwner) {
    vp::BackgroundQueue queue("test", 2);
    Owner owner;
    std::thread::id workedOn;
    queue.async(
        [&workedOn] {
            workedOn = std::this_thread::get_id();
            return std::string("made");
        },
        vp::whileAlive<void(std::string)>(owner, [&owner](const std::string& result) {
            owner.answer = result;
            owner.answeredOn = std::this_thread::get_id();
        }));
    // The result is delivered only while runUntil spins the main loop.
    ASSERT_TRUE(vp::test::runUntil([&] { return !owner.answer.empty(); }, 5s));
    EXPECT_EQ(owner.answer, "made");
    EXPECT_EQ(owner.answeredOn, std::this_thread::get_id());
    EXPECT_NE(workedOn, std::this_thread::get_id());
}

TEST(BackgroundQueue, AnOwnerGoneBeforeTheResultGetsNothing) {
    vp::BackgroundQueue queue("test", 2);
    std::atomic<bool> release{false}, worked{false};
    bool called = false;
    auto owner = std::make_unique<Owner>();
    queue.async(
        [&] {
            // The worker is held until the owner is destroyed, so the destruction is sure to come
            // before the result.
            while (!release)
                std::this_thread::sleep_for(1ms);
            worked = true;
            return 7;
        },
        vp::whileAlive<void(int)>(*owner, [&called](int) { called = true; }));
    owner.reset(); // the page closed while its work ran
    release = true;
    ASSERT_TRUE(vp::test::runUntil([&] { return worked.load(); }, 5s));
    // Gives any pending delivery time to run before checking that it did not.
    vp::test::runFor(100ms);
    EXPECT_FALSE(called);
}

// Quitting waits on drain() for what was handed to a queue: queued and running tasks alike.
TEST(BackgroundQueue, DrainWaitsForQueuedAndRunningTasks) {
    vp::BackgroundQueue queue("test", 2);
    std::atomic<int> done = 0;
    // Six 30 ms tasks on two workers leave some queued and some running when drain is called.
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
