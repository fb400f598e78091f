#pragma once

#include "app/platform/I18n.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vp::http {
struct Response;
class Task;
} // namespace vp::http

// Signed problem reports to the maker's service, the e-mail fallback, and the
// recent part of the incident log that a report may carry. Main thread.
namespace vp::services::ProblemReporter {

inline constexpr std::string_view kPath = "/api/report";
inline constexpr std::string_view kSignatureHeader = "X-Vellapane-Signature";
inline constexpr std::string_view kReportKeyKey = "reportKey";
inline constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(20);
inline constexpr size_t kDiagnosticsLimit = 32768;
inline constexpr size_t kExcerptCharacters = 4000;

struct Report {
    std::string summary;
    std::string details;
    std::string email;
    bool attachDiagnostics = true;
    bool attachDocumentExcerpt = false;
    std::string documentExcerpt;
};

// filed(number) or failed(reason).
struct SubmitResult {
    enum class Kind { filed, failed };
    Kind kind = Kind::failed;
    std::optional<int64_t> number; // filed only
    std::string reason;            // failed only

    static SubmitResult filed(std::optional<int64_t> number) { return {Kind::filed, number, {}}; }
    static SubmitResult failed(std::string reason) {
        return {Kind::failed, std::nullopt, std::move(reason)};
    }
    bool isFiled() const { return kind == Kind::filed; }
    bool operator==(const SubmitResult&) const = default;
};

// The failure of a build given no signing key: it sends nothing unsigned.
inline constexpr std::string_view kNotSetUpReason =
    N_("Problem reports are not set up in this build.");

// Packages, signs and posts the report. The completion runs exactly once: on
// the main loop after the answer, or before submit returns when the report
// cannot be packaged or the build has no signing key. The request in flight is returned
// (nothing when the completion already ran); cancelling it drops the completion.
std::shared_ptr<http::Task> submit(const Report& report,
                                   std::function<void(SubmitResult)> completion,
                                   std::chrono::milliseconds timeout = kTimeout);

// The body that submit posts (compact, keys sorted), or nothing when the
// report cannot be serialised.
std::optional<std::string> payloadText(const Report& report);

// A mailto: link to the support address carrying the report, or nothing.
std::optional<std::string> mailtoURL(const Report& report);

// The newest part of the incident log, at most `limit` bytes of it.
std::string diagnosticsExcerpt(size_t limit);
std::string diagnosticsExcerpt(const std::filesystem::path& log, size_t limit);

// app_build, app_version, arch, macos (this system's version) and view_mode.
nlohmann::json environment();

// The installation's report key, created and stored on first use.
std::string reportKey();

// Lower-case hexadecimal HMAC-SHA256 of "key\nsummary\ndetails" with the
// build's signing key.
std::string signature(const std::string& reportKey, const std::string& summary,
                      const std::string& details);

SubmitResult handleResponse(const http::Response& response);
std::optional<int64_t> reportNumber(std::string_view body);

} // namespace vp::services::ProblemReporter
