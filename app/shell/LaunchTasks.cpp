/*
 * Runs the post-launch steps against stored defaults. The update check runs at most once per
 * object, and only when a day has passed since the stored date. The beacon step runs on every
 * call. Then comes either the tutorial on the first launch or what's-new when the stored version
 * differs, each queued on the main queue.
 */
#include "app/shell/LaunchTasks.h"

#include "app/platform/MainQueue.h"
#include "app/platform/UserDefaults.h"

#include <chrono>

namespace vp::shell {

LaunchTasks::LaunchTasks(UserDefaults& defaults, Steps steps, std::optional<std::string> version,
                         std::function<double()> now)
    : defaults_(defaults), steps_(std::move(steps)), version_(version.value_or("0")),
      now_(std::move(now)) {}

double LaunchTasks::systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void LaunchTasks::run() {
    if (!updateCheckDone_) {
        updateCheckDone_ = true;
        const double last = defaults_.doubleOr(kLastUpdateCheckDateKey, 0);
        const double now = now_();
        // A stored date in the future counts as due, so a clock once set ahead
        // does not silence the check until that date.
        if (!(now - last < kUpdateCheckInterval) || last > now) {
            if (steps_.silentUpdateCheck)
                steps_.silentUpdateCheck();
        }
    }

    if (steps_.beaconSendIfDue)
        steps_.beaconSendIfDue();

    // The first launch stores the version as well, so a later launch of the same version shows
    // neither window.
    if (!defaults_.boolOr(kHasLaunchedKey, false)) {
        defaults_.setBool(kHasLaunchedKey, true);
        defaults_.setString(kLastSeenVersionKey, version_);
        if (steps_.showTutorial)
            mainqueue::async(steps_.showTutorial);
        return;
    }
    const auto lastSeen = defaults_.getString(kLastSeenVersionKey);
    // A missing stored version counts as a change and leads to what's-new.
    if (lastSeen && *lastSeen == version_)
        return;
    defaults_.setString(kLastSeenVersionKey, version_);
    if (steps_.showWhatsNew)
        mainqueue::async(steps_.showWhatsNew);
}

} // namespace vp::shell
