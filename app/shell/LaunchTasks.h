#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vp {
class UserDefaults;
}

namespace vp::shell {

// What the application does once launching has finished: the daily silent
// update check (once per process), the usage beacon's send-if-due, then the
// tutorial at the first launch or the what's-new window after a version
// change, never both, each queued to run after the tasks have returned.
class LaunchTasks {
public:
    static constexpr const char* kLastUpdateCheckDateKey = "lastUpdateCheckDate";
    static constexpr const char* kHasLaunchedKey = "hasLaunched";
    static constexpr const char* kLastSeenVersionKey = "lastSeenVersion";
    static constexpr double kUpdateCheckInterval = 86400;

    struct Steps {
        std::function<void()> silentUpdateCheck;
        std::function<void()> beaconSendIfDue;
        std::function<void()> showTutorial;
        std::function<void()> showWhatsNew;
    };

    // `version` is the running short version; none reads as "0". `now` gives
    // seconds since 1970.
    LaunchTasks(UserDefaults& defaults, Steps steps, std::optional<std::string> version,
                std::function<double()> now = systemNow);

    void run();

    static double systemNow();

private:
    UserDefaults& defaults_;
    Steps steps_;
    std::string version_;
    std::function<double()> now_;
    bool updateCheckDone_ = false;
};

} // namespace vp::shell
