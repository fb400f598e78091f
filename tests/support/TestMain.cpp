// Every test program starts with its own settings, state, data and group
// container folders, so no test sees the user's files or another test's.
#include "support/TempDir.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    static vp::test::TempDir home;
    for (const char* sub : {"config", "state", "data", "cache", "runtime"})
        std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    setenv("VELLAPANE_GROUP_CONTAINER", (home / "data" / "K3VQ7T9RWN.com.vellapane.shared").c_str(),
           1);
    // Only loopback is ever reached: no test has an outside service address.
    setenv("VELLAPANE_SERVICE_URL", "http://127.0.0.1:9", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
