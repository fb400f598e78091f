#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vp::http {
struct Response;
}

namespace vp::services {

// The kinds of use the beacon counts. The raw values and names are part of
// the stored settings and of the report: never reorder or rename them.
enum class BeaconCounter : uint8_t {
    docs_opened,
    exports,
    prints,
    quicklook,
    view_mode_preview,
    view_mode_source,
    view_mode_split,
};

inline constexpr std::array<BeaconCounter, 7> allBeaconCounters{BeaconCounter::docs_opened,
                                                                BeaconCounter::exports,
                                                                BeaconCounter::prints,
                                                                BeaconCounter::quicklook,
                                                                BeaconCounter::view_mode_preview,
                                                                BeaconCounter::view_mode_source,
                                                                BeaconCounter::view_mode_split};

std::string_view name(BeaconCounter counter);
std::optional<BeaconCounter> beaconCounterNamed(std::string_view name);
// "beaconCounter_" followed by the counter's name.
std::string defaultsKey(BeaconCounter counter);

// An anonymous once-a-day usage report. All state lives in the standard
// user defaults; every function runs on the main thread.
namespace InstallBeacon {

inline constexpr std::string_view kEnabledKey = "beaconEnabled";
inline constexpr std::string_view kInstallIDKey = "installID";
inline constexpr std::string_view kLastBeaconDateKey = "lastBeaconDate";
inline constexpr std::string_view kInternalKey = "beaconInternal";
inline constexpr std::string_view kPath = "/api/beacon";
inline constexpr double kInterval = 86400;
inline constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);

// Counter names to counts, in counter order.
using Counts = std::vector<std::pair<std::string, int64_t>>;

bool isEnabled();
void increment(BeaconCounter counter);
// Sends when enabled and a day has passed since the last accepted report
// (or the stored date lies in the future).
void sendIfDue(std::chrono::milliseconds timeout = kTimeout);
void send(std::chrono::milliseconds timeout = kTimeout);
// The answer to a report (on the main loop): a 2xx answer commits what was sent.
void handleResponse(const http::Response& response, const Counts& sent);
void commitSent(const Counts& sent);
std::string installID();
Counts currentCounters();
void resetCounters();

// The report body, keys in the order the service documents.
nlohmann::ordered_json payload(const std::string& installID,
                               const std::optional<std::string>& version,
                               const std::optional<std::string>& build,
                               const std::string& systemVersion, const Counts& counters,
                               bool internal);
// A build number as a whole decimal number (optional sign, digits only,
// within 64 bits); 0 for anything else.
int64_t buildNumberValue(const std::optional<std::string>& build);

} // namespace InstallBeacon
} // namespace vp::services
