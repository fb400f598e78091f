#pragma once

// Captures the preview tool's log records while it lives, as "error: message" or
// "info: message" by category.
#include "common/Log.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vp::test {

class LogLines {
public:
    LogLines() {
        previous_ = log::setSink([this](const log::Record& r) {
            if (r.subsystem != log::kQuickLookSubsystem)
                return;
            std::lock_guard lock(mutex_);
            lines_[r.category].push_back((r.level == log::Level::Error ? "error: " : "info: ") +
                                         r.message);
        });
    }
    ~LogLines() { log::setSink(previous_); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The category's lines so far, which are then forgotten.
    std::vector<std::string> take(const std::string& category) {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_[category], {});
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> lines_;
    log::Sink previous_;
};

} // namespace vp::test
