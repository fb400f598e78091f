// Saves pictures of the page in every view mode and appearance to $VP_SCREENSHOT_DIR,
// for a person to look at; skipped when that variable is not set.
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using vp::test::PageHost;

TEST(EditorPageScreenshots, ViewModesInLightAndDark) {
    const char* dir = std::getenv("VP_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "VP_SCREENSHOT_DIR not set";
    std::ifstream in(std::string(VP_TEST_FIXTURES) + "/sample.md");
    std::stringstream text;
    text << in.rdbuf();
    PageHost host(1200, 800);
    ASSERT_TRUE(host.load());
    for (std::string appearance : {"light", "dark"}) {
        for (std::string mode : {"split", "editorOnly", "previewOnly"}) {
            ASSERT_TRUE(host.init(text.str(), {{"viewMode", mode}, {"appearance", appearance}}));
            host.send({{"type", "find"},
                       {"ranges", {{{"from", 2}, {"to", 12}}, {{"from", 40}, {"to", 48}}}},
                       {"currentIndex", 1}});
            vp::test::runFor(std::chrono::milliseconds(300));
            auto file = std::filesystem::path(dir) / (mode + "-" + appearance + ".png");
            EXPECT_TRUE(host.snapshot(file)) << file;
        }
    }
}
