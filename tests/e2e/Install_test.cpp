// The program installed into a temporary prefix by `cmake --install`, started from
// there on a file: it finds its editor page and scripts beside itself, edits and saves.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {} // namespace

TEST(InstallE2E, TheInstalledProgramRunsFromAnyPrefix) {
    vp::test::TempDir prefix;
    const std::string command = std::string(VP_CMAKE) + " --install " + VP_BUILD_ROOT +
                                " --prefix '" + (prefix / "usr").string() + "' > '" +
                                (prefix / "install.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << vp::test::readFile(prefix / "install.log");
    const auto root = prefix / "usr";
    for (const char* installed :
         {"bin/vellapane", "share/vellapane/resources/editor.html",
          "share/vellapane/resources/editor.js", "share/vellapane/resources/markdown-it.min.js",
          "share/applications/com.vellapane.Vellapane.desktop",
          "share/metainfo/com.vellapane.Vellapane.metainfo.xml",
          "share/icons/hicolor/scalable/apps/com.vellapane.Vellapane.svg",
          "share/icons/hicolor/symbolic/apps/com.vellapane.Vellapane-symbolic.svg"})
        EXPECT_TRUE(std::filesystem::exists(root / installed)) << installed;
    // The bundles' source maps stay in the build.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        EXPECT_NE(entry.path().extension().string(), ".map") << entry.path();

    Desktop desktop;
    desktop.setVariable("VELLAPANE_RESOURCES", std::nullopt); // nothing points at the build
    vp::test::TempDir dir;
    vp::test::writeFile(dir / "notes.md", "# Notes\n");
    App app(desktop, root / "bin" / "vellapane", {(dir / "notes.md").string()});
    const std::string window = desktop.openWindow(app, "notes.md");
    ASSERT_FALSE(window.empty());

    // Keys reach the text only through the editor page loaded from the prefix.
    desktop.caretToEnd(window);
    desktop.type(window, "installed");
    ASSERT_TRUE(desktop.waitForWindow("^• notes.md$", 10s)) << app.log();
    std::this_thread::sleep_for(1s);
    desktop.key(window, "ctrl+s");
    EXPECT_TRUE(vp::e2e::waitForFile(dir / "notes.md", "# Notes\ninstalled"))
        << vp::test::readFile(dir / "notes.md");
    app.kill(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.log();
}
