#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Settings of the maker's service, given with the build; the environment
// variables VELLAPANE_SERVICE_URL, VELLAPANE_SUPPORT_EMAIL and
// VELLAPANE_REPORT_KEY override them at run time (read on every call).
namespace vp::servicesettings {

std::string baseURL();
std::string supportEmail();
std::string reportKey(); // never log or show it

// The most of an answer's body that is read; a larger answer is not the service's.
inline constexpr size_t kMaxAnswerBytes = 1024 * 1024;

// Whether requests may go to this base address: https, or plain http only to
// a loopback host (127.0.0.0/8, ::1, localhost).
bool isAllowedBaseURL(std::string_view url);

// The base address followed by the path ("/api/beacon"). Nothing, after one
// log line, when the base address is not allowed: then no request is made.
std::optional<std::string> endpoint(std::string_view path);

} // namespace vp::servicesettings
