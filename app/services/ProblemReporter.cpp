/*
 * Packages, signs and posts problem reports, and offers the same text as a mailto link.
 * payloadText gathers summary, details, environment, the installation key and the optional extras
 * into compact sorted JSON. signature signs key, summary and details with the build's HMAC key.
 * submit posts body and signature together and turns the HTTP answer into a SubmitResult through
 * handleResponse and reportNumber. diagnosticsExcerpt reads the tail of the incident log, cut on
 * character and line boundaries. The report key is created once and kept in user defaults, so
 * every reportKey call in one report yields the same value.
 */
#include "app/services/ProblemReporter.h"

#include "app/platform/AppInfo.h"
#include "app/platform/HttpClient.h"
#include "app/platform/I18n.h"
#include "app/platform/JsonWriter.h"
#include "app/platform/ServiceSettings.h"
#include "app/platform/SystemInfo.h"
#include "app/platform/UserDefaults.h"
#include "app/services/IncidentLog.h"
#include "common/Graphemes.h"
#include "common/Log.h"
#include "common/StringFormat.h"
#include "common/Utf8.h"

#include <fstream>
#include <glib.h>

namespace vp::services::ProblemReporter {
namespace {

const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "ProblemReporter");
    return instance;
}

// Spaces and tabs at both ends; line breaks stay.
std::string trimSpacesAndTabs(const std::string& text) {
    // A tab or any Unicode space separator counts as blank; newlines belong to another Unicode
    // category and so are kept.
    auto isBlank = [](gunichar c) {
        return c == '\t' || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR;
    };
    // Text that is not valid UTF-8 comes back untouched instead of being stepped through character
    // by character.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && isBlank(g_utf8_get_char(begin)))
        begin = g_utf8_next_char(begin);
    while (end > begin) {
        // Steps back one whole character from end; null means no character starts between begin
        // and end.
        const char* previous = g_utf8_find_prev_char(begin, end);
        if (!previous || !isBlank(g_utf8_get_char(previous)))
            break;
        end = previous;
    }
    return std::string(begin, end);
}

std::string queryValue(const std::string& text) {
    // With no characters allowed unescaped, '&', '=' and spaces are percent-escaped, so a value
    // cannot end its query field early.
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

// A missing entry or a non-string one reads as the fallback.
std::string stringOr(const nlohmann::json& object, const char* key, const char* fallback) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

} // namespace

nlohmann::json environment() {
    nlohmann::json env = nlohmann::json::object();
    env["app_build"] = appinfo::buildNumber().value_or("?");
    env["app_version"] = appinfo::shortVersion().value_or("?");
    env["arch"] = systeminfo::machineName();
    env["macos"] = systeminfo::majorMinorVersion();
    env["view_mode"] = UserDefaults::standard().getString("viewMode").value_or("unknown");
    return env;
}

// An empty stored key counts as none and is replaced by a fresh upper-case random UUID; later
// calls return that stored value.
std::string reportKey() {
    const std::string key(kReportKeyKey);
    auto& defaults = UserDefaults::standard();
    if (auto stored = defaults.getString(key); stored && !stored->empty())
        return *stored;
    gchar* uuid = g_uuid_string_random();
    gchar* upper = g_ascii_strup(uuid, -1);
    std::string made = upper;
    g_free(upper);
    g_free(uuid);
    defaults.setString(key, made);
    return made;
}

std::string signature(const std::string& reportKey, const std::string& summary,
                      const std::string& details) {
    // Fields are joined by newlines in this fixed order; the receiving side must build the same
    // message to check the signature.
    const std::string message = reportKey + "\n" + summary + "\n" + details;
    const std::string key = servicesettings::reportKey();
    // GLib returns the digest as lower-case hexadecimal in a buffer that is copied and then freed.
    gchar* hex = g_compute_hmac_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size(),
        reinterpret_cast<const guchar*>(message.data()), message.size());
    std::string out = hex;
    g_free(hex);
    return out;
}

std::string diagnosticsExcerpt(size_t limit) {
    return diagnosticsExcerpt(IncidentLog::logFile(), limit);
}

std::string diagnosticsExcerpt(const std::filesystem::path& log, size_t limit) {
    // Opened at the end so that tellg gives the file size straight away.
    std::ifstream in(log, std::ios::binary | std::ios::ate);
    if (!in)
        return "(no incidents recorded)";
    const std::streamoff size = in.tellg();
    if (size < 0)
        return "(no incidents recorded)";
    // Example: a 50000-byte log with limit 32768 is truncated, and bytes 17232 to the end are
    // kept.
    const bool truncated = static_cast<uintmax_t>(size) > limit;
    const std::streamoff keep = truncated ? static_cast<std::streamoff>(limit) : size;
    std::string bytes(static_cast<size_t>(keep), '\0');
    in.seekg(size - keep);
    if (!in.read(bytes.data(), keep))
        return "(no incidents recorded)";
    if (truncated) {
        // A cut inside a character is not the log's fault: start at the next whole one.
        size_t start = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx; skipping them lands on the next lead
        // byte.
        while (start < bytes.size() && (static_cast<unsigned char>(bytes[start]) & 0xC0) == 0x80)
            ++start;
        bytes.erase(0, start);
    }
    // Checked after the cut, so only the kept bytes must be valid; damage earlier in the file does
    // not hide the recent entries.
    if (!utf8::isValid(bytes))
        return "(diagnostics log unreadable)";
    if (!truncated)
        return bytes;
    // Also drops the rest of the first, partial line, so the excerpt starts on a whole log line;
    // with no newline, the partial text stays.
    if (size_t newline = bytes.find('\n'); newline != std::string::npos)
        bytes.erase(0, newline + 1);
    // The limit is shown in whole KB by integer division: 32768 gives 32.
    return strprintf("\u2026(truncated to the most recent %zu KB)\u2026\n", limit / 1024) + bytes;
}

std::optional<std::string> payloadText(const Report& report) {
    nlohmann::json body = nlohmann::json::object();
    body["summary"] = report.summary;
    body["details"] = report.details;
    body["environment"] = environment();
    body["report_key"] = reportKey();
    // The e-mail is trimmed first and left out altogether when only blanks remain.
    if (std::string email = trimSpacesAndTabs(report.email); !email.empty())
        body["email"] = email;
    if (report.attachDiagnostics)
        body["diagnostics"] = diagnosticsExcerpt(kDiagnosticsLimit);
    // The excerpt is sent only when asked for and not empty, and it is cut to kExcerptCharacters
    // graphemes rather than bytes.
    if (report.attachDocumentExcerpt && !report.documentExcerpt.empty())
        body["document_excerpt"] =
            std::string(firstGraphemes(report.documentExcerpt, kExcerptCharacters));
    return json::compactSorted(body);
}

std::shared_ptr<http::Task> submit(const Report& report,
                                   std::function<void(SubmitResult)> completion,
                                   std::chrono::milliseconds timeout) {
    // Without a signing key nothing is posted, and the completion runs before submit returns.
    if (servicesettings::reportKey().empty()) {
        completion(SubmitResult::failed(_(kNotSetUpReason.data())));
        return nullptr;
    }
    auto body = payloadText(report);
    if (!body) {
        completion(SubmitResult::failed(_("Could not package the report.")));
        return nullptr;
    }
    http::Request request;
    request.method = "POST";
    // A refused service address fails like a transport error, on the main loop.
    request.url = servicesettings::endpoint(kPath).value_or("");
    request.headers = {
        {"Content-Type", "application/json"},
        {std::string(kSignatureHeader), signature(reportKey(), report.summary, report.details)}};
    request.body = std::move(*body);
    request.timeout = timeout;
    request.maxBodyBytes = servicesettings::kMaxAnswerBytes;
    return http::HttpClient::shared().send(
        std::move(request), [completion = std::move(completion)](http::Response response) {
            completion(handleResponse(response));
        });
}

SubmitResult handleResponse(const http::Response& response) {
    // A transport error takes precedence over any status, and is logged as well as returned.
    if (response.error) {
        logger().error(strprintf("Report submit failed: %s", response.error->c_str()));
        return SubmitResult::failed(*response.error);
    }
    // A status of zero or below counts as no answer at all.
    if (response.status <= 0)
        return SubmitResult::failed(_("No response from the server."));
    if (response.status < 200 || response.status > 299) {
        // For example, 403 with the body "bad signature" becomes the refusal text followed by "bad
        // signature"; a body that is not UTF-8 is left off.
        std::string text = strprintf(_("The server refused the report (%d). "), response.status);
        if (utf8::isValid(response.body))
            text += response.body;
        return SubmitResult::failed(std::move(text));
    }
    // Any 2xx answer counts as filed; the number is simply absent when the body has no usable one.
    return SubmitResult::filed(reportNumber(response.body));
}

std::optional<int64_t> reportNumber(std::string_view body) {
    // Parsing without exceptions: malformed JSON gives a discarded value instead of throwing.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    auto it = parsed.find("number");
    if (it == parsed.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<int64_t>();
    // Only integers that fit in int64_t count; 3.0, "12" or 2^64-1 give nothing.
    if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(INT64_MAX))
        return static_cast<int64_t>(it->get<uint64_t>());
    return std::nullopt;
}

std::optional<std::string> mailtoURL(const Report& report) {
    const std::string address = servicesettings::supportEmail();
    // With no support address set, no link can be formed.
    if (address.empty())
        return std::nullopt;
    const nlohmann::json env = environment();
    std::string body;
    if (!report.details.empty())
        body += report.details + "\n";
    body += "\n---\n";
    // Version and build come from environment(), where missing values are already "?".
    body += "Vellapane " + stringOr(env, "app_version", "?") + " (" +
            stringOr(env, "app_build", "?") + ")\n";
    body += "Linux " + stringOr(env, "macos", "?") + " \u00B7 " + stringOr(env, "arch", "?") + "\n";
    body += "View mode: " + stringOr(env, "view_mode", "?");
    const std::string subject =
        report.summary.empty() ? "Vellapane problem report" : "Vellapane: " + report.summary;

    // The address keeps '@' and the sub-delimiters unescaped so it stays a usable mailbox, while
    // subject and body escape everything.
    gchar* path = g_uri_escape_string(address.c_str(), "@!$&'()*+,;=", FALSE);
    std::string url = std::string("mailto:") + path + "?subject=" + queryValue(subject) +
                      "&body=" + queryValue(body);
    g_free(path);
    return url;
}

} // namespace vp::services::ProblemReporter
