/*
 * Tests the incident log service at two levels: the pure formatters (entryText, timestamp,
 * payloadText) are compared against exact strings, and record, append, flush and reveal are
 * checked against the real log files on disk. The fixture flushes and then deletes the log folder,
 * so each file test starts with no log. Each file test calls flush before it reads the file back.
 * The last test runs this same binary again as a child process with only the disabled thread test
 * enabled. It then counts the entries the child left behind, to check that records land even when
 * the process exits normally without flushing.
 */
#include "app/platform/AppInfo.h"
#include "app/services/IncidentLog.h"
#include "common/Log.h"
#include "platform/FakeFileManager.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "support/TextShape.h"

#include <cmath>
#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
namespace IncidentLog = vp::services::IncidentLog;
using vp::test::readFile;
using vp::test::writeFile;
using namespace std::string_literals;

namespace {

// Builds the expected header line from the running build's version and build number, using "?" for
// either when absent, the same fallback entryText uses for nullopt.
std::string header(const std::string& timestamp, const std::string& title) {
    return "=== " + timestamp + " \u00B7 " + title + " \u00B7 Vellapane " +
           vp::appinfo::shortVersion().value_or("?") + " (" +
           vp::appinfo::buildNumber().value_or("?") + ") ===\n";
}

// Counts overlapping matches, because each new search starts one byte past the previous hit; for
// example "aaa" contains "aa" twice.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

class IncidentLogFiles : public testing::Test {
protected:
    // Flushing before removal lets any write still pending from an earlier test finish first, so
    // it cannot land in the freshly cleared folder; the error_code overload keeps a missing folder
    // from throwing.
    void SetUp() override {
        IncidentLog::flush();
        std::error_code ec;
        fs::remove_all(IncidentLog::logFolder(), ec);
    }
};

} // namespace

// The exact layout is a header line "=== stamp · title · name version (build) ===", the payload, a
// newline, and then one blank line separating entries.
TEST(IncidentEntry, TextIsExact) {
    EXPECT_EQ(IncidentLog::entryText("2024-05-01 14:03:07.125", "render-error", "1.4.2"s, "27"s,
                                     "{\n  \"a\" : 1\n}"),
              "=== 2024-05-01 14:03:07.125 \u00B7 render-error \u00B7 Vellapane 1.4.2 (27) ===\n"
              "{\n  \"a\" : 1\n}\n\n");
    // The title goes in verbatim, separators and line breaks included.
    EXPECT_EQ(IncidentLog::entryText("T", "a \u00B7 b\nc", std::nullopt, "5"s, "P"),
              "=== T \u00B7 a \u00B7 b\nc \u00B7 Vellapane ? (5) ===\nP\n\n");
    // A missing build number prints as "(?)", just as a missing version prints as "?".
    EXPECT_EQ(IncidentLog::entryText("T", "t", "2.0"s, std::nullopt, "P"),
              "=== T \u00B7 t \u00B7 Vellapane 2.0 (?) ===\nP\n\n");
}

// timestamp formats in local time, so the test pins TZ and calls tzset to make the C library
// reread it; the original value is restored, or TZ is unset, so later tests see the same zone.
TEST(IncidentEntry, TimestampIsLocalWithMilliseconds) {
    const char* oldTz = getenv("TZ");
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    using namespace std::chrono;
    // The 5 ms part must print zero-padded to three digits as ".005".
    system_clock::time_point when{seconds(1714572187) + milliseconds(5)};
    EXPECT_EQ(IncidentLog::timestamp(when), "2024-05-01 14:03:07.005");
    // POSIX "Etc" zone names invert the sign, so GMT-2 is UTC+2 and the hour moves from 14 to 16.
    setenv("TZ", "Etc/GMT-2", 1); // two hours east of UTC
    tzset();
    EXPECT_EQ(IncidentLog::timestamp(when), "2024-05-01 16:03:07.005");
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(IncidentEntry, PayloadIsSortedPrettyJson) {
    nlohmann::json payload = {
        {"b", "x/y"},
        {"a", {{"d", nlohmann::json::array({1, 2.5, true, nullptr})}, {"c", 3.0}}},
        {"quote\"", "caf\u00e9 \"\\\t\x01"},
        {"empty", nlohmann::json::object()},
        {"none", nlohmann::json::array()}};
    EXPECT_EQ(IncidentLog::payloadText(payload),
              "{\n"
              "  \"a\" : {\n"
              "    \"c\" : 3,\n"
              "    \"d\" : [\n"
              "      1,\n"
              "      2.5,\n"
              "      true,\n"
              "      null\n"
              "    ]\n"
              "  },\n"
              "  \"b\" : \"x\\/y\",\n"
              "  \"empty\" : {\n\n  },\n"
              "  \"none\" : [\n\n  ],\n"
              "  \"quote\\\"\" : \"caf\u00e9 \\\"\\\\\\t\\u0001\"\n"
              "}");
    // The payload text has no trailing newline; entryText adds the newline and the blank line
    // after it.
    EXPECT_EQ(IncidentLog::payloadText(nlohmann::json::object()), "{\n\n}");
}

// Each payload that cannot become text yields the fixed marker instead of throwing: non-UTF-8
// value or key, a nested NaN, infinity, binary data, and a top level that is not an object. The
// type name is streamed so a failing case can be identified.
TEST(IncidentEntry, UnserialisablePayloads) {
    const nlohmann::json cases[] = {
        {{"text", "caf\xE9"}},             // a value that is not UTF-8
        {{"caf\xE9", 1}},                  // a key that is not UTF-8
        {{"n", {{"deep", std::nan("")}}}}, // NaN
        {{"inf", HUGE_VAL}},               // infinity
        nlohmann::json::binary({1, 2, 3}), // binary data
        nlohmann::json("just text"),       // not a dictionary
    };
    for (const auto& payload : cases)
        EXPECT_EQ(IncidentLog::payloadText(payload), "<unserialisable payload>")
            << payload.type_name();
}

TEST_F(IncidentLogFiles, FirstRecordCreatesFolderAndFile) {
    std::vector<vp::log::Record> records;
    std::mutex recordsMutex;
    // setSink returns the sink it replaces, which is put back after the flush; the mutex lets the
    // sink be called from any thread.
    auto previous = vp::log::setSink([&](const vp::log::Record& r) {
        std::lock_guard lock(recordsMutex);
        records.push_back(r);
    });
    IncidentLog::record("render-error", {{"b", "x/y"}, {"a", 1}});
    IncidentLog::flush();
    vp::log::setSink(previous);

    std::string text = readFile(IncidentLog::logFile());
    // The stamp starts after the four-character "=== " prefix and is 23 characters long, so it is
    // cut out and shape-checked before the rest is compared exactly.
    const std::string stamp = text.substr(4, 23);
    ASSERT_TRUE(vp::test::hasShape(stamp, "9999-99-99 99:99:99.999")) << text;
    EXPECT_EQ(text, header(stamp, "render-error") + "{\n  \"a\" : 1,\n  \"b\" : \"x\\/y\"\n}\n\n");
    // The user's alone, as the other state files.
    struct stat info {};
    ASSERT_EQ(::stat(IncidentLog::logFile().c_str(), &info), 0);
    // Masking with 07777 keeps the permission and special bits, so the file must be exactly 0600
    // and its folder exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(IncidentLog::logFile().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Recording also logs an Error-level line in the IncidentLog category that names the title and
    // points to the log; rfind(..., 0) == 0 is a prefix test.
    bool logged = false;
    for (const auto& r : records)
        if (r.category == "IncidentLog" && r.level == vp::log::Level::Error &&
            r.message.rfind("Incident recorded: render-error \u2014 see ", 0) == 0)
            logged = true;
    EXPECT_TRUE(logged);
}

// Rotation is strictly "greater than": a file exactly kRotationSize bytes long still takes the
// append, while one byte more moves the whole file over the older generation and starts a new file
// holding only the new text.
TEST_F(IncidentLogFiles, RotatesOnlyAboveHalfAMebibyte) {
    fs::create_directories(IncidentLog::logFolder());
    const std::string exact(IncidentLog::kRotationSize, 'x');
    writeFile(IncidentLog::logFile(), exact);
    IncidentLog::append("next\n");
    IncidentLog::flush();
    EXPECT_EQ(readFile(IncidentLog::logFile()), exact + "next\n");
    EXPECT_FALSE(fs::exists(IncidentLog::olderLogFile()));

    const std::string over(IncidentLog::kRotationSize + 1, 'y');
    writeFile(IncidentLog::logFile(), over);
    writeFile(IncidentLog::olderLogFile(), "older generation");
    IncidentLog::append("fresh\n");
    IncidentLog::flush();
    EXPECT_EQ(readFile(IncidentLog::logFile()), "fresh\n");
    EXPECT_EQ(readFile(IncidentLog::olderLogFile()), over);
}

// Each write fails here, so the test expects exactly one logged message with the fixed prefix, and
// the blocking file must keep its content.
TEST_F(IncidentLogFiles, UnwritableFolderIsLoggedAndDropped) {
    // A file where the log folder should be makes every write fail.
    fs::create_directories(IncidentLog::logFolder().parent_path());
    writeFile(IncidentLog::logFolder(), "in the way");
    std::vector<std::string> messages;
    std::mutex messagesMutex;
    auto previous = vp::log::setSink([&](const vp::log::Record& r) {
        std::lock_guard lock(messagesMutex);
        messages.push_back(r.message);
    });
    IncidentLog::append("lost\n");
    IncidentLog::flush();
    vp::log::setSink(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Could not write incident log: ", 0), 0u) << messages[0];
    EXPECT_EQ(readFile(IncidentLog::logFolder()), "in the way");
}

// onShowItems snapshots the file at the moment it is shown, which proves the placeholder was
// written before the show request rather than after it.
TEST_F(IncidentLogFiles, RevealWritesPlaceholderThenSelectsTheFile) {
    vp::test::FakeFileManager fileManager;
    std::string contentWhenShown;
    fileManager.onShowItems = [&] { contentWhenShown = readFile(IncidentLog::logFile()); };

    IncidentLog::reveal();
    IncidentLog::record("after-reveal", {{"k", "v"}});
    // The show request only reaches the fake file manager once the main loop runs, so runUntil
    // pumps the loop until the first call arrives.
    ASSERT_TRUE(vp::test::runUntil([&] { return !fileManager.calls.empty(); }));

    const std::string placeholder = "No incidents recorded yet. This file collects automatic "
                                    "diagnostics when Vellapane detects "
                                    "something wrong.\n\n";
    gchar* uri = g_filename_to_uri(IncidentLog::logFile().c_str(), nullptr, nullptr);
    EXPECT_EQ(fileManager.calls[0], std::vector<std::string>{uri});
    g_free(uri);
    // The selection waited for the placeholder; the later incident lands after it.
    EXPECT_EQ(contentWhenShown.substr(0, placeholder.size()), placeholder);
    IncidentLog::flush();
    std::string text = readFile(IncidentLog::logFile());
    ASSERT_EQ(text.substr(0, placeholder.size()), placeholder);
    // The first header starts right where the placeholder ends, so the incident recorded after
    // reveal was appended after the placeholder and did not replace it.
    EXPECT_EQ(text.find("=== "), placeholder.size());
    EXPECT_NE(text.find(" \u00B7 after-reveal \u00B7 "), std::string::npos);

    // Revealing an existing log writes nothing more.
    IncidentLog::reveal();
    // A second reveal still shows the file, but because the file already exists it leaves the
    // content byte for byte unchanged.
    ASSERT_TRUE(vp::test::runUntil([&] { return fileManager.calls.size() == 2; }));
    EXPECT_EQ(readFile(IncidentLog::logFile()), text);
}

// Run only in a child process (see below): records from several threads and
// quits normally without flushing.
TEST(IncidentLogChild, DISABLED_RecordFromThreadsThenQuit) {
    // The parent passes a temporary folder through this variable; setting XDG_STATE_HOME moves the
    // log file into it, where the parent finds it.
    const char* folder = getenv("VP_INCIDENT_CHILD_STATE");
    ASSERT_NE(folder, nullptr);
    setenv("XDG_STATE_HOME", folder, 1);
    // Quiet log lines let the threads run well ahead of the writes.
    vp::log::setSink([](const vp::log::Record&) {});
    // Eight threads each record 400 entries, 3200 in total, and the test returns without calling
    // flush, so only the normal process exit can get the entries written.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 400; ++i)
                IncidentLog::record("thread " + std::to_string(t), {{"i", i}});
        });
    for (auto& thread : threads)
        thread.join();
}

TEST(IncidentLogQuit, EveryRecordLandsBeforeANormalQuit) {
    vp::test::TempDir state;
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "VP_INCIDENT_CHILD_STATE", state.path().c_str(), TRUE);
    // Re-runs this executable through /proc/self/exe with disabled tests allowed and the filter
    // narrowed to the child test, passing the temporary folder in the environment.
    const gchar* argv[] = {"/proc/self/exe", "--gtest_also_run_disabled_tests",
                           "--gtest_filter=IncidentLogChild.*", nullptr};
    gint status = 0;
    GError* error = nullptr;
    gchar* out = nullptr;
    gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT,
                                    nullptr, nullptr, &out, nullptr, &status, &error);
    g_strfreev(env);
    ASSERT_TRUE(spawned) << (error ? error->message : "");
    std::string childOutput = out ? out : "";
    g_free(out);
    // The wait status must show a normal zero exit and the output must report one passed test; the
    // child's stdout is attached to both assertions, so a failure shows what the child printed.
    ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << childOutput;
    ASSERT_NE(childOutput.find("[  PASSED  ] 1 test"), std::string::npos) << childOutput;

    std::string text = readFile(state / "vellapane" / "incidents.log");
    // Every header begins with "=== " and the numeric payloads cannot contain it, so 3200 headers,
    // with 400 per thread title, means no entry was lost or merged.
    EXPECT_EQ(countOf(text, "=== "), 8u * 400u);
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(countOf(text, " \u00B7 thread " + std::to_string(t) + " \u00B7 "), 400u);
}
