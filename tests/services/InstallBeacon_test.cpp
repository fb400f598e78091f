/*
 * Tests the install beacon, a daily POST that sends a JSON report of install ID, app version,
 * build, OS major version and the accumulated usage counters. The fixture clears every counter and
 * beacon key in the shared user defaults, sets a fixed install ID, and points the service URL
 * variable at a local TestServer. It also captures log lines from the InstallBeacon and
 * ServiceSettings categories. The sending tests call sendIfDue, pump the main loop until the
 * server has the request, and treat a newly written lastBeaconDate as the sign that a successful
 * answer was handled. The BeaconPayload tests call the payload builder, the build-number parser
 * and the install ID creation directly.
 */
#include "app/platform/AppInfo.h"
#include "app/platform/SystemInfo.h"
#include "app/platform/UserDefaults.h"
#include "app/services/InstallBeacon.h"
#include "common/Log.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"
#include "support/TextShape.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::services::BeaconCounter;
using vp::services::defaultsKey;
namespace InstallBeacon = vp::services::InstallBeacon;

namespace {

// The beacon under test reads and writes its counters and dates in this same store, so the tests
// arrange and inspect state through it.
vp::UserDefaults& defaults() {
    return vp::UserDefaults::standard();
}

// Seconds since the epoch as a double, the unit lastBeaconDate is stored in; comparisons against
// it allow a few seconds of slack.
double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class Beacon : public testing::Test {
protected:
    // Removing the enabled key leaves the beacon switched on, as SwitchedOffCountsAndSendsNothing
    // confirms, and removing the date makes the first send due.
    void SetUp() override {
        for (auto counter : vp::services::allBeaconCounters)
            defaults().remove(defaultsKey(counter));
        for (auto key : {InstallBeacon::kEnabledKey, InstallBeacon::kLastBeaconDateKey,
                         InstallBeacon::kInternalKey})
            defaults().remove(std::string(key));
        defaults().setString("installID", "0E0B5F0C-5B7A-4F43-9C55-6C2A7C3E1B11");
        setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
        // The sink captures this fixture, so TearDown must restore the previous sink before the
        // fixture is destroyed.
        previousSink = vp::log::setSink([this](const vp::log::Record& r) {
            if (r.category == "InstallBeacon" || r.category == "ServiceSettings")
                logLines.push_back(r.message);
        });
    }
    void TearDown() override { vp::log::setSink(previousSink); }

    // Waits for the answer to be handled: the request arrives, then the main
    // loop runs on until the date changes or a moment has passed.
    void sendAndSettle(std::chrono::milliseconds timeout = InstallBeacon::kTimeout) {
        // The request count is taken first so that only a new request ends the first wait. The
        // second wait is not asserted, because a failed answer never writes the date and the wait
        // then simply ends after 500 ms.
        size_t before = server.requests.size();
        InstallBeacon::sendIfDue(timeout);
        ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() > before; }, 5s));
        vp::test::runUntil([&] { return defaults().has("lastBeaconDate"); }, 500ms);
    }

    // An absent counter key reads as 0.
    int64_t count(BeaconCounter counter) { return defaults().intOr(defaultsKey(counter), 0); }

    vp::test::TestServer server;
    std::vector<std::string> logLines;
    vp::log::Sink previousSink;
};

} // namespace

// prints is stored as 0 and is left out of the counters object; the body is compared as a whole
// string, so field order and the lack of spaces both matter.
TEST_F(Beacon, SendsTheExactRecordAndTakesOffWhatWasSent) {
    defaults().setInt(defaultsKey(BeaconCounter::docs_opened), 3);
    defaults().setInt(defaultsKey(BeaconCounter::prints), 0);
    defaults().setInt(defaultsKey(BeaconCounter::view_mode_split), 2);
    sendAndSettle();

    ASSERT_EQ(server.requests.size(), 1u);
    const auto& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/beacon");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.body,
              "{\"install_id\":\"0E0B5F0C-5B7A-4F43-9C55-6C2A7C3E1B11\",\"app_version\":\"" +
                  vp::appinfo::shortVersion().value_or("0") + "\",\"app_build\":" +
                  std::to_string(InstallBeacon::buildNumberValue(vp::appinfo::buildNumber())) +
                  ",\"macos\":\"" + vp::systeminfo::majorVersion() +
                  "\",\"counters\":{\"docs_opened\":3,\"view_mode_split\":2}}");

    // Sent counts equal to the stored ones: the keys are removed, not set to 0.
    EXPECT_FALSE(defaults().has(defaultsKey(BeaconCounter::docs_opened)));
    EXPECT_FALSE(defaults().has(defaultsKey(BeaconCounter::view_mode_split)));
    // On success lastBeaconDate is set to the current time, checked here within 5 seconds.
    EXPECT_NEAR(defaults().doubleOr("lastBeaconDate", 0), now(), 5);
}

TEST_F(Beacon, CountsRaisedInFlightSurviveTheAnswer) {
    defaults().setInt(defaultsKey(BeaconCounter::exports), 3);
    // In hold mode the server keeps the request unanswered until release, leaving a window to
    // change counters mid-flight.
    server.mode = vp::test::TestServer::Mode::hold;
    InstallBeacon::sendIfDue();
    ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() == 1; }, 5s));
    defaults().setInt(defaultsKey(BeaconCounter::exports), 5);
    InstallBeacon::increment(BeaconCounter::exports);
    server.release();
    ASSERT_TRUE(vp::test::runUntil([&] { return defaults().has("lastBeaconDate"); }, 5s));
    // Success subtracts the 3 that were sent from whatever is stored when the answer arrives,
    // instead of clearing the key, so later counts survive.
    EXPECT_EQ(count(BeaconCounter::exports), 3); // 5 + 1 - 3
}

TEST_F(Beacon, AnAnswerThatNeverEndsIsJudgedByItsStatus) {
    // The beacon never reads the answer: a server that keeps sending must not keep it busy.
    defaults().setInt(defaultsKey(BeaconCounter::exports), 2);
    // Endless mode keeps streaming a body, yet the date gets written and the counter cleared;
    // endlessBytes staying under 64 MiB shows the download was dropped.
    server.mode = vp::test::TestServer::Mode::endless;
    InstallBeacon::sendIfDue();
    ASSERT_TRUE(vp::test::runUntil([&] { return defaults().has("lastBeaconDate"); }, 10s));
    EXPECT_FALSE(defaults().has(defaultsKey(BeaconCounter::exports)));
    EXPECT_LT(server.endlessBytes, 64u * 1024 * 1024);
}

// Each case resets the server, the URL and the state first; a date of 1000 is long past, so the
// send is due. A 500 answer is silent, while a refused connection and a time-out each log one
// "Beacon failed: " line. In all three cases the counter and the date stay as they were.
TEST_F(Beacon, FailedReportsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool logged;
    } cases[] = {
        {"status 500", [&] { server.status = 500; }, false},
        {"refused",
         [&] {
             // closedPort supplies a port with nothing listening, so the connection is refused.
             setenv("VELLAPANE_SERVICE_URL",
                    ("http://127.0.0.1:" + std::to_string(vp::test::closedPort())).c_str(), 1);
         },
         true},
        {"time-out", [&] { server.mode = vp::test::TestServer::Mode::never; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logLines.clear();
        server.status = 200;
        server.mode = vp::test::TestServer::Mode::answer;
        setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
        defaults().setInt(defaultsKey(BeaconCounter::prints), 4);
        defaults().setDouble("lastBeaconDate", 1000);
        c.arrange();
        size_t before = server.requests.size();
        // The short 300 ms timeout makes the never-answering case fail quickly.
        InstallBeacon::sendIfDue(300ms);
        if (c.logged)
            ASSERT_TRUE(vp::test::runUntil([&] { return !logLines.empty(); }, 5s));
        else
            ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() > before; }, 5s));
        // The extra 100 ms gives any late handling of the answer a chance to run before the values
        // are checked.
        vp::test::runFor(100ms);
        EXPECT_EQ(count(BeaconCounter::prints), 4);
        EXPECT_EQ(defaults().doubleOr("lastBeaconDate", 0), 1000);
        if (c.logged) {
            ASSERT_EQ(logLines.size(), 1u);
            EXPECT_EQ(logLines[0].rfind("Beacon failed: ", 0), 0u) << logLines[0];
        } else {
            EXPECT_TRUE(logLines.empty());
        }
    }
}

// A report is due when none was ever sent, when at least 86,400 s have passed (86,399 is not
// enough), or when the stored date lies ahead of now.
TEST_F(Beacon, DueOnceADayOrWhenTheDateLiesAhead) {
    struct Case {
        const char* name;
        std::optional<double> ago;
        bool sent;
    } cases[] = {
        {"never sent", std::nullopt, true},
        {"86,399 s ago", 86399, false},
        {"86,400 s ago", 86400, true},
        {"a day in the future", -86400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = server.requests.size();
        if (c.ago)
            defaults().setDouble("lastBeaconDate", now() - *c.ago);
        else
            defaults().remove("lastBeaconDate");
        InstallBeacon::sendIfDue();
        if (c.sent) {
            EXPECT_TRUE(vp::test::runUntil([&] { return server.requests.size() > before; }, 5s));
            // The accepted report moves the date to now before the next case sets it.
            EXPECT_TRUE(vp::test::runUntil(
                [&] { return std::abs(defaults().doubleOr("lastBeaconDate", 0) - now()) < 5; },
                5s));
        } else {
            // For a case that is not due, the loop runs for 200 ms and no request may arrive in
            // that time.
            vp::test::runFor(200ms);
            EXPECT_EQ(server.requests.size(), before);
        }
    }
}

TEST_F(Beacon, SwitchedOffCountsAndSendsNothing) {
    EXPECT_TRUE(InstallBeacon::isEnabled());
    InstallBeacon::increment(BeaconCounter::docs_opened);
    InstallBeacon::increment(BeaconCounter::docs_opened);
    InstallBeacon::increment(BeaconCounter::quicklook);
    EXPECT_EQ(count(BeaconCounter::docs_opened), 2);
    // currentCounters lists the stored counters by name, here the two that were incremented.
    EXPECT_EQ(InstallBeacon::currentCounters(),
              (InstallBeacon::Counts{{"docs_opened", 2}, {"quicklook", 1}}));

    // Once switched off, increment stores nothing and sendIfDue sends nothing, even though a date
    // of 5 is long overdue.
    defaults().setBool("beaconEnabled", false);
    defaults().setDouble("lastBeaconDate", 5);
    EXPECT_FALSE(InstallBeacon::isEnabled());
    InstallBeacon::increment(BeaconCounter::docs_opened);
    EXPECT_EQ(count(BeaconCounter::docs_opened), 2);
    InstallBeacon::sendIfDue();
    vp::test::runFor(200ms);
    EXPECT_TRUE(server.requests.empty());

    // resetCounters removes only the counter keys; the install ID, the date and the switch are all
    // kept.
    InstallBeacon::resetCounters();
    for (auto counter : vp::services::allBeaconCounters)
        EXPECT_FALSE(defaults().has(defaultsKey(counter))) << defaultsKey(counter);
    EXPECT_TRUE(defaults().has("installID"));
    EXPECT_TRUE(defaults().has("lastBeaconDate"));
    EXPECT_TRUE(defaults().has("beaconEnabled"));
}

TEST_F(Beacon, PlainHttpToAnotherHostIsNeverContacted) {
    // 0.0.0.0 reaches this machine, so a request let through would arrive here.
    std::string url = server.url();
    url.replace(url.find("127.0.0.1"), 9, "0.0.0.0");
    setenv("VELLAPANE_SERVICE_URL", url.c_str(), 1);
    InstallBeacon::sendIfDue();
    vp::test::runFor(300ms);
    EXPECT_TRUE(server.requests.empty());
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("https"), std::string::npos) << logLines[0];
}

TEST(BeaconPayload, FieldsInOrder) {
    using Counts = InstallBeacon::Counts;
    // Fields always come in this order; "internal" appears only when true, a missing version
    // becomes "0", and a missing build becomes 0.
    EXPECT_EQ(InstallBeacon::payload("ID", "1.4", "27", "12", Counts{{"exports", 2}}, true).dump(),
              R"({"install_id":"ID","app_version":"1.4","app_build":27,"macos":"12",)"
              R"("counters":{"exports":2},"internal":true})");
    EXPECT_EQ(InstallBeacon::payload("ID", std::nullopt, std::nullopt, "0", {}, false).dump(),
              R"({"install_id":"ID","app_version":"0","app_build":0,"macos":"0","counters":{}})");
}

// Only an optional single sign followed by digits that fit in int64 parses. A decimal point, an
// empty or missing value, a lone or doubled sign, a leading space, trailing letters, or one past
// INT64_MAX each give 0.
TEST(BeaconPayload, BuildNumbers) {
    struct Case {
        std::optional<std::string> build;
        int64_t value;
    } cases[] = {
        {"27", 27},
        {"1.2", 0},
        {std::nullopt, 0},
        {"", 0},
        {"-5", -5},
        {"+7", 7},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"-+5", 0},
        {" 1", 0},
        {"1a", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallBeacon::buildNumberValue(c.build), c.value) << c.build.value_or("(none)");
}

// With no stored ID, one is generated in the hyphenated 8-4-4-4-12 shape and saved under
// installID; the second call returns the saved value instead of making a new one.
TEST(BeaconPayload, InstallIdIsMadeOnceInUpperCase) {
    defaults().remove("installID");
    std::string id = InstallBeacon::installID();
    EXPECT_TRUE(vp::test::hasShape(id, "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX")) << id;
    EXPECT_EQ(InstallBeacon::installID(), id);
    EXPECT_EQ(defaults().stringOr("installID", ""), id);
}

TEST_F(Beacon, InternalInstallationsSayItOnlyWhenTrue) {
    for (std::optional<bool> internal :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        if (internal)
            defaults().setBool("beaconInternal", *internal);
        else
            defaults().remove("beaconInternal");
        // Removing the date makes every round due, so each of the three settings produces its own
        // request to inspect.
        defaults().remove("lastBeaconDate");
        sendAndSettle();
        bool flagged =
            server.requests.back().body.find(R"(,"internal":true})") != std::string::npos;
        EXPECT_EQ(flagged, internal.value_or(false)) << server.requests.back().body;
    }
}
