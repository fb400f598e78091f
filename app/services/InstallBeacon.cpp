/*
 * Counts uses in per-counter settings and, at most once per interval, posts them as JSON together
 * with a lasting random install ID. The counts are read once for the body and once more as a
 * snapshot for the callback. After a 2xx answer, only the snapshot's amounts are subtracted, so
 * uses counted while the request was in flight remain. The last-report date is written only on
 * success, so a failed or unanswered report is tried again on the next sendIfDue.
 */
#include "app/services/InstallBeacon.h"

#include "app/platform/AppInfo.h"
#include "app/platform/HttpClient.h"
#include "app/platform/ServiceSettings.h"
#include "app/platform/SystemInfo.h"
#include "app/platform/UserDefaults.h"
#include "common/Log.h"
#include "common/StringFormat.h"

#include <charconv>
#include <glib.h>

namespace vp::services {
namespace {

// The logger is made on first use and kept for the life of the process.
const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "InstallBeacon");
    return instance;
}

// Fractional seconds since the Unix epoch, the same unit as the stored date and kInterval.
double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

UserDefaults& defaults() {
    return UserDefaults::standard();
}

} // namespace

std::string_view name(BeaconCounter counter) {
    switch (counter) {
    case BeaconCounter::docs_opened:
        return "docs_opened";
    case BeaconCounter::exports:
        return "exports";
    case BeaconCounter::prints:
        return "prints";
    case BeaconCounter::quicklook:
        return "quicklook";
    case BeaconCounter::view_mode_preview:
        return "view_mode_preview";
    case BeaconCounter::view_mode_source:
        return "view_mode_source";
    case BeaconCounter::view_mode_split:
        return "view_mode_split";
    }
    // This is reached only for a value outside the enumerators; the empty name matches no counter.
    return {};
}

std::optional<BeaconCounter> beaconCounterNamed(std::string_view text) {
    for (BeaconCounter counter : allBeaconCounters)
        if (name(counter) == text)
            return counter;
    return std::nullopt;
}

std::string defaultsKey(BeaconCounter counter) {
    return "beaconCounter_" + std::string(name(counter));
}

namespace InstallBeacon {

bool isEnabled() {
    // An absent setting means the beacon is enabled.
    return defaults().getBool(std::string(kEnabledKey)).value_or(true);
}

void increment(BeaconCounter counter) {
    // While the beacon is disabled, uses are not counted at all.
    if (!isEnabled())
        return;
    const std::string key = defaultsKey(counter);
    defaults().setInt(key, defaults().intOr(key, 0) + 1);
}

void sendIfDue(std::chrono::milliseconds timeout) {
    if (!isEnabled())
        return;
    double now = secondsSince1970();
    // A report never sent has a stored date of 0, so it is due at once. If the last report was an
    // hour ago, 3600 < 86400 and it is not due. A stored date 100 s ahead fails last <= now, so
    // the report is sent.
    double last = defaults().doubleOr(std::string(kLastBeaconDateKey), 0);
    // A date ahead of the clock counts as due, so a clock once set ahead
    // does not silence the beacon until that date.
    if (now - last < kInterval && last <= now)
        return;
    send(timeout);
}

std::string installID() {
    const std::string key(kInstallIDKey);
    // An empty stored ID counts as missing and is replaced.
    if (auto stored = defaults().getString(key); stored && !stored->empty())
        return *stored;
    // A random UUID, uppercased; both glib strings are freed, and the ID is stored so that later
    // calls return the same one.
    gchar* uuid = g_uuid_string_random();
    gchar* upper = g_ascii_strup(uuid, -1);
    std::string id = upper;
    g_free(upper);
    g_free(uuid);
    defaults().setString(key, id);
    return id;
}

Counts currentCounters() {
    Counts counts;
    for (BeaconCounter counter : allBeaconCounters) {
        int64_t value = defaults().intOr(defaultsKey(counter), 0);
        // Counters at zero or below are left out, so the report lists only counters that were
        // used.
        if (value >= 1)
            counts.emplace_back(name(counter), value);
    }
    return counts;
}

int64_t buildNumberValue(const std::optional<std::string>& build) {
    if (!build || build->empty())
        return 0;
    std::string_view text = *build;
    // One optional sign, then digits only.
    std::string_view digits = text.substr(text.front() == '+' || text.front() == '-' ? 1 : 0);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return 0;
    // from_chars reads a "-" itself but no "+".
    if (text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

nlohmann::ordered_json payload(const std::string& installID,
                               const std::optional<std::string>& version,
                               const std::optional<std::string>& build,
                               const std::string& systemVersion, const Counts& counters,
                               bool internal) {
    // ordered_json keeps insertion order, so the keys come out in the order they are written.
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    for (const auto& [counterName, count] : counters)
        counts[counterName] = count;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["install_id"] = installID;
    body["app_version"] = version.value_or("0");
    body["app_build"] = buildNumberValue(build);
    body["macos"] = systemVersion;
    body["counters"] = std::move(counts);
    // The internal key appears only when the flag is true.
    if (internal)
        body["internal"] = true;
    return body;
}

void send(std::chrono::milliseconds timeout) {
    auto body = payload(installID(), appinfo::shortVersion(), appinfo::buildNumber(),
                        systeminfo::majorVersion(), currentCounters(),
                        defaults().boolOr(std::string(kInternalKey), false));
    std::string text;
    try {
        // dump throws, for example on invalid UTF-8 in a string such as the version.
        text = body.dump();
    } catch (const nlohmann::json::exception&) {
        return; // dropped silently; the counters stay
    }
    auto url = servicesettings::endpoint(kPath);
    // With no endpoint, nothing is sent and the counters stay.
    if (!url)
        return;

    http::Request request;
    request.method = "POST";
    request.url = *url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(text);
    request.timeout = timeout;
    // The answer is judged by its status alone; its body is never needed whole.
    request.maxBodyBytes = servicesettings::kMaxAnswerBytes;
    // Read right after the body with nothing in between, so it matches what is sent.
    Counts snapshot = currentCounters();
    // The snapshot is copied into the callback, so the answer commits exactly what was counted at
    // send time.
    http::HttpClient::shared().send(std::move(request), [snapshot](http::Response response) {
        handleResponse(response, snapshot);
    });
}

void handleResponse(const http::Response& response, const Counts& sent) {
    // On a transport error the date is left unchanged and the counters are kept, so the report is
    // retried when it is next due.
    if (response.error) {
        logger().debug(strprintf("Beacon failed: %s", response.error->c_str()));
        return;
    }
    // Any other status is ignored without a word; the answer's body is never read.
    if (response.isSuccess())
        commitSent(sent);
}

void commitSent(const Counts& sent) {
    defaults().setDouble(std::string(kLastBeaconDateKey), secondsSince1970());
    for (const auto& [counterName, count] : sent) {
        auto counter = beaconCounterNamed(counterName);
        if (!counter)
            continue;
        const std::string key = defaultsKey(*counter);
        // Example: 5 were sent and the counter now reads 7, so 2 remain. If the counters were
        // reset meanwhile, 0 - 5 is negative and the key is removed.
        int64_t left = defaults().intOr(key, 0) - count;
        if (left > 0)
            defaults().setInt(key, left);
        else
            defaults().remove(key);
    }
}

void resetCounters() {
    // Keys are removed rather than set to zero; currentCounters treats an absent key as 0.
    for (BeaconCounter counter : allBeaconCounters)
        defaults().remove(defaultsKey(counter));
}

} // namespace InstallBeacon
} // namespace vp::services
