/*
 * Tests the problem-report service against a local test server, with no real network. Before each
 * test the fixture points the service URL, signing key and support address at test values through
 * environment variables, stores a report key and a view mode in user defaults, and deletes the
 * incidents log. Submissions go through submitAndWait, which runs the main loop until the
 * completion arrives and then a little longer. Messages logged under the ProblemReporter category
 * are collected in logLines, and the previous log sink is put back on teardown. Pure helpers such
 * as payloadText, signature, diagnosticsExcerpt and mailtoURL are called directly, without any
 * request.
 */
#include "app/platform/AppInfo.h"
#include "app/platform/HttpClient.h"
#include "app/platform/SystemInfo.h"
#include "app/platform/UserDefaults.h"
#include "app/services/IncidentLog.h"
#include "app/services/ProblemReporter.h"
#include "common/Log.h"
#include "common/Utf8.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

using namespace std::chrono_literals;
namespace ProblemReporter = vp::services::ProblemReporter;
using ProblemReporter::SubmitResult;

namespace {

// Read from the environment in SetUp. Tests check that it never shows in a captured log line and
// that swapping it changes signatures.
constexpr const char* kSigningKey = "test-signing-key-of-29-chars!";
// Stored under the reportKey default so that the report_key field of the body is known in advance.
// It has the same upper-case UUID form that reportKey generates.
constexpr const char* kReportKey = "ABCDEF01-2345-6789-ABCD-EF0123456789";

vp::UserDefaults& defaults() {
    return vp::UserDefaults::standard();
}

// The architecture name as uname reports it, used to rebuild the expected arch field and the mail
// footer on whatever machine runs the tests.
std::string machine() {
    struct utsname name {};
    uname(&name);
    return name.machine;
}

class Reports : public testing::Test {
protected:
    // Deleting the incidents log stops incidents written by earlier tests from reaching attached
    // diagnostics; a test that wants a log writes its own.
    void SetUp() override {
        setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
        setenv("VELLAPANE_REPORT_KEY", kSigningKey, 1);
        setenv("VELLAPANE_SUPPORT_EMAIL", "help@vellapane.test", 1);
        defaults().setString("reportKey", kReportKey);
        defaults().setString("viewMode", "split");
        std::filesystem::remove(vp::services::IncidentLog::logFile());
        // The sink keeps only ProblemReporter messages. The previous sink is saved so TearDown can
        // restore it, because this lambda captures this and must not outlive the fixture.
        previousSink = vp::log::setSink([this](const vp::log::Record& r) {
            if (r.category == "ProblemReporter")
                logLines.push_back(r.message);
        });
    }
    void TearDown() override { vp::log::setSink(previousSink); }

    // Fails the test if no completion arrives within 10 s. The extra 50 ms of loop lets a second
    // completion call be counted, and exactly one call is expected. If no answer came, failed("no
    // answer") is returned so the comparisons fail in a readable way instead of throwing.
    SubmitResult submitAndWait(const ProblemReporter::Report& report,
                               std::chrono::milliseconds timeout = ProblemReporter::kTimeout) {
        std::optional<SubmitResult> result;
        int calls = 0;
        ProblemReporter::submit(
            report,
            [&](SubmitResult r) {
                ++calls;
                result = r;
            },
            timeout);
        EXPECT_TRUE(vp::test::runUntil([&] { return result.has_value(); }, 10s));
        vp::test::runFor(50ms);
        EXPECT_EQ(calls, 1);
        return result.value_or(SubmitResult::failed("no answer"));
    }

    // A minimal report with diagnostics off, so the incidents log is never read and only the
    // details vary.
    static ProblemReporter::Report plain(std::string details = "It broke.") {
        ProblemReporter::Report r;
        r.details = std::move(details);
        r.attachDiagnostics = false;
        return r;
    }

    vp::test::TestServer server;
    std::vector<std::string> logLines;
    vp::log::Sink previousSink;
};

} // namespace

// Covers the whole wire format. The summary keeps its leading spaces, while the email loses its
// spaces and tabs. The 4004-character excerpt is cut to its first 4000 characters, dropping
// "tail". The slash in the diagnostics text is escaped as \/. The keys, including those inside
// environment, appear in sorted order.
TEST_F(Reports, PostsTheExactSignedBody) {
    std::filesystem::create_directories(vp::services::IncidentLog::logFolder());
    vp::test::writeFile(vp::services::IncidentLog::logFile(), "=== a/b ===\n{}\n\n");
    // A 201 answer whose body holds an integer number must give filed(42).
    server.status = 201;
    server.responseBody = R"({"number": 42})";
    ProblemReporter::Report report;
    report.summary = "  Crash on save";
    report.details = "It broke.\nTwice.";
    report.email = " \tme@example.test\t ";
    report.attachDiagnostics = true;
    report.attachDocumentExcerpt = true;
    report.documentExcerpt = std::string(4000, 'x') + "tail";

    EXPECT_EQ(submitAndWait(report), SubmitResult::filed(42));
    ASSERT_EQ(server.requests.size(), 1u);
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/report");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    // Computed independently: printf 'KEY\n  Crash on save\nIt broke.\nTwice.' | openssl dgst
    // -sha256 -hmac KEY
    EXPECT_EQ(request.headers.at("x-vellapane-signature"),
              "d0ff0d019173719f744ac8c8035328e97a41fd7059d444d811b45a9892f67922");
    // The environment values are read at test time from the same app and system info functions, so
    // the expected string stays exact on any machine. The macos key carries the system's
    // major.minor version.
    EXPECT_EQ(request.body,
              "{\"details\":\"It broke.\\nTwice.\",\"diagnostics\":\"=== a\\/b ===\\n{}\\n\\n\","
              "\"document_excerpt\":\"" +
                  std::string(4000, 'x') +
                  "\",\"email\":\"me@example.test\",\"environment\":{\"app_build\":\"" +
                  vp::appinfo::buildNumber().value_or("?") + "\",\"app_version\":\"" +
                  vp::appinfo::shortVersion().value_or("?") + "\",\"arch\":\"" + machine() +
                  "\",\"macos\":\"" + vp::systeminfo::majorMinorVersion() +
                  "\",\"view_mode\":\"split\"},\"report_key\":\"" + kReportKey +
                  "\",\"summary\":\"  Crash on save\"}");
}

// With viewMode removed, a whitespace-only email, and an excerpt asked for but empty, only four
// keys remain, and view_mode inside environment falls back to "unknown".
TEST_F(Reports, OptionalFieldsAreLeftOutWhenEmpty) {
    defaults().remove("viewMode");
    ProblemReporter::Report report = plain();
    report.email = "  \t ";
    report.attachDocumentExcerpt = true; // with nothing to send
    auto body = nlohmann::json::parse(ProblemReporter::payloadText(report).value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"details", "environment", "report_key", "summary"}));
    EXPECT_EQ(body["environment"]["view_mode"], "unknown");

    // An excerpt counts characters as a person sees them: "é" written as e + accent is one.
    report.documentExcerpt.clear();
    // Each repetition is e (1 byte) plus U+0301 (2 bytes), giving 10000 code points. Cutting at
    // 4000 perceived characters keeps 4000 × 3 = 12000 bytes, not 4000 code points.
    for (int i = 0; i < 5000; ++i)
        report.documentExcerpt += "e\u0301";
    body = nlohmann::json::parse(ProblemReporter::payloadText(report).value());
    EXPECT_EQ(body["document_excerpt"].get<std::string>().size(), 4000u * 3);
}

// Details with the byte 0xFF are not valid UTF-8 and cannot be packaged. The completion runs
// before submit returns, and the server never sees a request.
TEST_F(Reports, ReportThatCannotBePackagedFailsAtOnce) {
    std::optional<SubmitResult> result;
    ProblemReporter::submit(plain("bad \xff bytes"), [&](SubmitResult r) { result = r; });
    EXPECT_EQ(result, SubmitResult::failed("Could not package the report."));
    EXPECT_TRUE(server.requests.empty());
}

// A build given no signing key fails at once, says why, and sends nothing unsigned; the
// key never shows in the log either way.
TEST_F(Reports, WithoutASigningKeyNothingIsSent) {
    // An empty variable counts as having no signing key.
    setenv("VELLAPANE_REPORT_KEY", "", 1);
    ProblemReporter::Report report;
    report.details = "d";
    int calls = 0;
    std::optional<SubmitResult> result;
    ProblemReporter::submit(report, [&](SubmitResult r) {
        ++calls;
        result = r;
    });
    EXPECT_EQ(calls, 1) << "the completion runs before submit returns";
    EXPECT_EQ(result, SubmitResult::failed("Problem reports are not set up in this build."));
    // The loop runs 200 ms to show that no request goes out later either.
    vp::test::runFor(200ms);
    EXPECT_TRUE(server.requests.empty());

    // The key is restored and the server answers 500, so the failure path that logs runs, and
    // every captured line is then checked for the key.
    setenv("VELLAPANE_REPORT_KEY", kSigningKey, 1);
    server.status = 500;
    submitAndWait(report);
    for (const auto& line : logLines)
        EXPECT_EQ(line.find(kSigningKey), std::string::npos) << line;
}

// Statuses 200 and 201 count as filed. A number is kept only when the body is a JSON object whose
// number is an integer, so strings, fractions, arrays and non-JSON give none. Any other status
// fails with the status and the body text appended, and a body that is not UTF-8 adds no text.
// None of these answers writes a log line.
TEST_F(Reports, EveryAnswerMapsToItsResult) {
    struct Case {
        unsigned status;
        std::string body;
        SubmitResult expected;
    } cases[] = {
        {201, R"({"number": 1234})", SubmitResult::filed(1234)},
        {201, "{}", SubmitResult::filed(std::nullopt)},
        {200, "", SubmitResult::filed(std::nullopt)},
        {200, R"({"number": "42"})", SubmitResult::filed(std::nullopt)},
        {200, R"({"number": 4.5})", SubmitResult::filed(std::nullopt)},
        {200, "[42]", SubmitResult::filed(std::nullopt)},
        {200, "not json", SubmitResult::filed(std::nullopt)},
        {422, "Summary too long",
         SubmitResult::failed("The server refused the report (422). Summary too long")},
        {500, "", SubmitResult::failed("The server refused the report (500). ")},
        {503, "\xff\xfe", SubmitResult::failed("The server refused the report (503). ")},
    };
    for (const auto& c : cases) {
        server.status = c.status;
        server.responseBody = c.body;
        EXPECT_EQ(submitAndWait(plain()), c.expected) << c.status << " " << c.body;
    }
    EXPECT_TRUE(logLines.empty());
}

// No more than a megabyte of the answer is read: past that its text counts for nothing.
TEST_F(Reports, AnAnswerPastAMegabyteIsNotRead) {
    // pad is 1,048,576 bytes and the JSON prefix is 14 bytes. The first case is therefore 14 bytes
    // over the limit, and the second, with 14 spaces removed, is exactly 1,048,576 bytes.
    const std::string pad(1024 * 1024, ' ');
    struct Case {
        unsigned status;
        std::string body;
        SubmitResult expected;
    } cases[] = {
        {201, R"({"number": 42})" + pad, SubmitResult::filed(std::nullopt)},
        {201, R"({"number": 42})" + pad.substr(14), SubmitResult::filed(42)}, // exactly 1 MB
        {422, "Refused" + pad, SubmitResult::failed("The server refused the report (422). ")},
    };
    // A body over the limit loses its number even though it is valid JSON, and a refusal over the
    // limit carries no body text after the status.
    for (const auto& c : cases) {
        server.status = c.status;
        server.responseBody = c.body;
        EXPECT_EQ(submitAndWait(plain()), c.expected) << c.status << " " << c.body.size();
    }
    // The endless body is sent with status 200 and never ends, so filed with no number shows the
    // read stopped at the limit while the status still decided the result.
    server.mode = vp::test::TestServer::Mode::endless;
    EXPECT_EQ(submitAndWait(plain()), SubmitResult::filed(std::nullopt));
}

// A refused connection gives error text that is not fixed, so the test checks only that it is not
// empty and that the single log line repeats it exactly.
TEST_F(Reports, RefusedConnectionAndTimeOutFailWithTheirDescription) {
    setenv("VELLAPANE_SERVICE_URL",
           ("http://127.0.0.1:" + std::to_string(vp::test::closedPort())).c_str(), 1);
    auto refused = submitAndWait(plain());
    EXPECT_EQ(refused.kind, SubmitResult::Kind::failed);
    EXPECT_FALSE(refused.reason.empty());
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_EQ(logLines[0], "Report submit failed: " + refused.reason);

    setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
    // In never mode the request stays paused, so only the 300 ms timeout passed to submit can end
    // it, with its fixed message.
    server.mode = vp::test::TestServer::Mode::never;
    EXPECT_EQ(submitAndWait(plain(), 300ms), SubmitResult::failed("The request timed out."));
}

// The signature is 64 lowercase hex digits, that is 256 bits. It must change when the report key,
// the summary or the details change by a single space or line break.
TEST_F(Reports, SignatureCoversKeySummaryAndDetailsOnly) {
    const std::string base = ProblemReporter::signature(kReportKey, "s", "d");
    EXPECT_EQ(base.size(), 64u);
    EXPECT_EQ(base.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(ProblemReporter::signature("OTHER", "s", "d"), base);
    EXPECT_NE(ProblemReporter::signature(kReportKey, "s ", "d"), base);
    EXPECT_NE(ProblemReporter::signature(kReportKey, "s", "d\n"), base);
    // The joins are part of what is signed: moving a line break changes it.
    EXPECT_NE(ProblemReporter::signature(kReportKey, "s\nd", ""), base);
    // The signing key is read again at this call, since changing only the environment changes the
    // result.
    setenv("VELLAPANE_REPORT_KEY", "another-signing-key-29-chars!", 1);
    EXPECT_NE(ProblemReporter::signature(kReportKey, "s", "d"), base);
}

// With the stored key removed, reportKey must create one: 36 characters, accepted by GLib's UUID
// check, with no lowercase hex letters. It must be saved to defaults and returned unchanged by the
// next call.
TEST_F(Reports, ReportKeyIsMadeOnceAsAnUpperCaseUUID) {
    defaults().remove("reportKey");
    const std::string key = ProblemReporter::reportKey();
    ASSERT_EQ(key.size(), 36u);
    EXPECT_TRUE(g_uuid_string_is_valid(key.c_str()));
    EXPECT_EQ(key.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(defaults().getString("reportKey"), key);
    EXPECT_EQ(ProblemReporter::reportKey(), key);
}

// A temporary file is used instead of the real incidents log. limit is kDiagnosticsLimit, and the
// prefix text gives it as 32 KB.
TEST_F(Reports, DiagnosticsExcerptKeepsTheNewestWholeLines) {
    vp::test::TempDir dir;
    const auto log = dir / "incidents.log";
    const size_t limit = ProblemReporter::kDiagnosticsLimit;
    const std::string prefix = "\u2026(truncated to the most recent 32 KB)\u2026\n";

    // A file that does not exist yet gives this placeholder, not an error.
    EXPECT_EQ(ProblemReporter::diagnosticsExcerpt(log, limit), "(no incidents recorded)");

    // "first line\n" is 11 bytes, so the file is exactly limit bytes and comes back whole, with no
    // prefix.
    std::string exact = "first line\n" + std::string(limit - 11, 'a');
    vp::test::writeFile(log, exact);
    EXPECT_EQ(ProblemReporter::diagnosticsExcerpt(log, limit), exact);

    // One byte more: the first byte goes, then the rest of that partial line.
    vp::test::writeFile(log, "X" + exact);
    // With limit + 1 bytes, the kept window starts at "f", in the middle of the line "Xfirst
    // line". So "first line\n" is dropped as well, and only the a's remain after the prefix.
    EXPECT_EQ(ProblemReporter::diagnosticsExcerpt(log, limit),
              prefix + std::string(limit - 11, 'a'));

    // A cut inside a three-byte character still gives valid text.
    std::string euro = "\u20AC"; // 3 bytes
    // The two euro signs plus a newline make 7 bytes, then limit − 8 b's, a newline and "end\n",
    // for limit + 4 bytes in all. The window starts inside the second euro sign, and that partial
    // line is dropped up to its newline.
    std::string text = "\u20AC\u20AC\n" + std::string(limit - 8, 'b') + "\nend\n";
    vp::test::writeFile(log, text);
    std::string cut = ProblemReporter::diagnosticsExcerpt(log, limit);
    EXPECT_TRUE(vp::utf8::isValid(cut));
    EXPECT_EQ(cut, prefix + std::string(limit - 8, 'b') + "\nend\n");

    // A 600 KB log: at most the newest 32,768 bytes, ending where the log ends.
    std::string big;
    // Each entry line holds a middle dot and é, both two-byte characters, so the window edge can
    // land inside one. An entry line is at most about 30 bytes.
    for (int i = 0; big.size() < 600 * 1024; ++i)
        big += "=== entry " + std::to_string(i) + " \u00B7 caf\u00E9 ===\n";
    vp::test::writeFile(log, big);
    std::string tail = ProblemReporter::diagnosticsExcerpt(log, limit);
    ASSERT_EQ(tail.rfind(prefix, 0), 0u);
    std::string kept = tail.substr(prefix.size());
    EXPECT_LE(kept.size(), limit);
    // Dropping the partial first line costs less than one entry line, so the kept text keeps more
    // than limit − 40 bytes and must start at an entry.
    EXPECT_GT(kept.size(), limit - 40);
    EXPECT_EQ(big.substr(big.size() - kept.size()), kept);
    EXPECT_EQ(kept.rfind("=== entry ", 0), 0u);

    // Bytes that are not UTF-8 in the kept part.
    vp::test::writeFile(log, "ok\n\xC3\x28\n");
    EXPECT_EQ(ProblemReporter::diagnosticsExcerpt(log, limit), "(diagnostics log unreadable)");
}

// params checks that the link starts with the support address and the subject, then splits the
// query with GLib. GLib percent-decodes names and values, and without the WWW-form flag a plus
// stays a plus.
TEST_F(Reports, MailLinkCarriesSubjectAndBody) {
    auto params = [](const std::string& url) {
        EXPECT_EQ(url.rfind("mailto:help@vellapane.test?subject=", 0), 0u) << url;
        GHashTable* table = g_uri_parse_params(url.substr(url.find('?') + 1).c_str(), -1, "&",
                                               G_URI_PARAMS_NONE, nullptr);
        std::map<std::string, std::string> out;
        GHashTableIter it;
        gpointer key, value;
        g_hash_table_iter_init(&it, table);
        while (g_hash_table_iter_next(&it, &key, &value))
            out[static_cast<char*>(key)] = static_cast<char*>(value);
        g_hash_table_unref(table);
        return out;
    };
    // The footer the body is expected to end with: version and build, Linux version with
    // architecture, and the view mode set in SetUp.
    const std::string footer = "---\nVellapane " + vp::appinfo::shortVersion().value_or("?") +
                               " (" + vp::appinfo::buildNumber().value_or("?") + ")\nLinux " +
                               vp::systeminfo::majorMinorVersion() + " \u00B7 " + machine() +
                               "\nView mode: split";

    // With empty summary and details, the subject falls back to a fixed text and the body is a
    // blank line followed by the footer.
    ProblemReporter::Report report = plain("");
    report.email = "me@example.test";
    auto empty = params(ProblemReporter::mailtoURL(report).value());
    EXPECT_EQ(empty["subject"], "Vellapane problem report");
    EXPECT_EQ(empty["body"], "\n" + footer);

    // Characters that are special in a query (&, =, ?, +) must come back intact after decoding.
    // The link carries exactly two parameters, so the email set above is not among them.
    report.summary = "A & B=c?";
    report.details = "Line one\nline two + more";
    auto full = params(ProblemReporter::mailtoURL(report).value());
    EXPECT_EQ(full.size(), 2u);
    EXPECT_EQ(full["subject"], "Vellapane: A & B=c?");
    EXPECT_EQ(full["body"], "Line one\nline two + more\n\n" + footer);

    // A whitespace-only summary is neither trimmed nor treated as empty: it follows the subject
    // prefix as it is.
    report.summary = "  ";
    EXPECT_EQ(params(ProblemReporter::mailtoURL(report).value())["subject"], "Vellapane:   ");
}
