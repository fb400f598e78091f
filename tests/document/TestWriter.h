#pragma once

#include "app/document/DocumentWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vp::test {

// The real document writer, with a writer thread that can be slowed down,
// held until released, or made to fail.
class TestWriter {
public:
    TestWriter()
        : writer([this](const DocumentWriter::Job& job) -> DocumentWriter::Result {
              {
                  std::unique_lock lock(mutex_);
                  started_ = true;
                  released_.wait(lock, [this] { return !held_; });
              }
              if (auto ms = delayMs.load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
              ++writes;
              if (failing.load()) {
                  atomicfile::FileError e;
                  e.kind = atomicfile::FileError::Kind::noSpace;
                  e.errnum = ENOSPC;
                  e.message = "The file could not be saved: there is not enough space on the disk.";
                  return e;
              }
              return DocumentWriter::writeNow(job);
          }) {}
    ~TestWriter() { release(); }

    // Holds every write until `release`.
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
        started_ = false;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // A held write has reached the writer thread.
    bool writeStarted() {
        std::lock_guard lock(mutex_);
        return started_;
    }

    std::atomic<int> delayMs{0};
    std::atomic<bool> failing{false};
    std::atomic<int> writes{0};

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool started_ = false;

public:
    DocumentWriter writer; // last: goes first, while the state above still stands
};

} // namespace vp::test
