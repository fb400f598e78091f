/*
 * Table tests for base-URL checks, environment overrides and os-release version parsing.
 * isAllowedBaseURL accepts https and allows plain http only to loopback hosts, refusing look-alike
 * hosts, queries, empty hosts and other schemes. endpoint joins a path onto the overriding base
 * and gives nullopt when that base fails the check. The SystemInfo cases read VERSION_ID, quoted
 * or not, and fall back to 0.
 */
#include "app/platform/ServiceSettings.h"
#include "app/platform/SystemInfo.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace vp;

TEST(ServiceSettings, OnlyHttpsOrLoopbackAddressesAreUsed) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://vellapane.app", true},
        {"HTTPS://vellapane.app/base/", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.255.3.4", true},
        {"http://[::1]:9000", true},
        {"http://localhost:9000", true},
        {"http://vellapane.app", false},
        {"http://128.0.0.1", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://0.0.0.0:80", false},
        {"http://[::2]", false},
        {"ftp://127.0.0.1", false},
        {"https://", false},
        {"https://vellapane.app?x=1", false},
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(servicesettings::isAllowedBaseURL(c.url), c.allowed) << c.url;
}

TEST(ServiceSettings, EnvironmentOverridesAndEndpointJoinsThePath) {
    // The trailing slash on the base does not double up when the path is joined, giving a single
    // slash before api.
    setenv("VELLAPANE_SERVICE_URL", "https://example.test/", 1);
    setenv("VELLAPANE_SUPPORT_EMAIL", "help@example.test", 1);
    setenv("VELLAPANE_REPORT_KEY", "k3y", 1);
    EXPECT_EQ(servicesettings::endpoint("/api/beacon"), "https://example.test/api/beacon");
    EXPECT_EQ(servicesettings::supportEmail(), "help@example.test");
    EXPECT_EQ(servicesettings::reportKey(), "k3y");
    // Plain http to a host that is not loopback fails the base check, so no endpoint is produced.
    setenv("VELLAPANE_SERVICE_URL", "http://example.test", 1);
    EXPECT_EQ(servicesettings::endpoint("/api/beacon"), std::nullopt);
}

TEST(SystemInfo, MajorVersionFromOsRelease) {
    struct Case {
        const char* text;
        const char* major;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=22.04\n", "22"},
        {"ID=fedora\nVERSION_ID='39'", "39"},
        {"VERSION_ID=\"007.1\"\n", "7"},
        {"ID=arch\n", "0"}, // rolling releases have no version
        {"VERSION_ID=\"\"\n", "0"},
        {"XVERSION_ID=5\n", "0"},
        {"", "0"},
    };
    // Leading zeros are dropped (007 gives 7), the key must match as a whole name (XVERSION_ID
    // does not count), and text with no version gives 0.
    for (const auto& c : cases)
        EXPECT_EQ(systeminfo::majorVersionFromOsRelease(c.text), c.major) << c.text;
}

TEST(SystemInfo, MajorAndMinorVersionFromOsRelease) {
    struct Case {
        const char* text;
        const char* version;
    } cases[] = {
        {"VERSION_ID=\"12\"\n", "12.0"},
        {"VERSION_ID=22.04\n", "22.4"},
        {"VERSION_ID='3.19.1'", "3.19"},
        {"VERSION_ID=\"\"\n", "0.0"},
        {"ID=arch\n", "0.0"},
    };
    // Minor parts lose their leading zeros too, so 22.04 gives 22.4, and a missing minor reads as
    // 0.
    for (const auto& c : cases)
        EXPECT_EQ(systeminfo::majorMinorVersionFromOsRelease(c.text), c.version) << c.text;
}
