// What the preview tool shows once the real program has opened a document: the folder's
// images, which the program stored in the shared cache, and the folder's bookmark.
#include "AppSession.h"
#include "support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

// The tool's standard output is kept as the page and its standard error as the log; both stay
// empty when the tool cannot be started.
struct Preview {
    std::string page;
    std::string log;
};

// Runs the vellapane-quicklook binary from VP_BIN_DIR on the file and blocks until it exits. It
// uses the desktop's environment plus G_MESSAGES_DEBUG=all, so the GLib debug lines the test looks
// for reach standard error. The envp pointers point into the strings of env, so env must stay
// alive until the call returns.
Preview preview(const Desktop& desktop, const std::filesystem::path& file) {
    std::vector<std::string> env = desktop.environment();
    env.push_back("G_MESSAGES_DEBUG=all");
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string tool = std::string(VP_BIN_DIR) + "/vellapane-quicklook";
    std::string path = file.string();
    char* argv[] = {tool.data(), path.data(), nullptr};
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    Preview result;
    // On a failed spawn, out and err stay null and result keeps its empty strings; g_free accepts
    // null, so the cleanup below holds in both cases.
    if (g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                     &status, nullptr)) {
        result.page = out ? out : "";
        result.log = err ? err : "";
    }
    g_free(out);
    g_free(err);
    return result;
}

TEST(PreviewToolE2E, ShowsTheImagesAndFindsTheFolderOfAnOpenedDocument) {
    Desktop desktop;
    const auto folder = desktop.home() / "notes";
    std::filesystem::create_directories(folder);
    // A 1x1 PNG.
    static const unsigned char kPixel[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
        0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    vp::test::writeFile(folder / "pic.png",
                        std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel));
    vp::test::writeFile(folder / "doc.md", "# Doc\n\n![a pic](pic.png)\n");

    // Before the program has seen the folder: the reference stays as written.
    auto before = preview(desktop, folder / "doc.md");
    // With nothing in the shared cache yet, the image reference is left relative, exactly as the
    // Markdown wrote it.
    EXPECT_NE(before.page.find("<img src=\"pic.png\" alt=\"a pic\">"), std::string::npos);

    App app(desktop, {(folder / "doc.md").string()});
    ASSERT_TRUE(desktop.waitForWindow("^doc.md$")) << app.log();
    Preview after;
    // The window can appear before the image and the bookmark are stored. The loop tries up to 100
    // times, 100 ms apart, so about ten seconds, and stops once both the inlined image and the
    // folder access appear.
    for (int i = 0; i < 100; ++i) {
        after = preview(desktop, folder / "doc.md");
        if (after.page.find("<img src=\"data:image/png;base64,") != std::string::npos &&
            after.log.find("startAccess=true") != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(after.page.find("<img src=\"data:image/png;base64,"), std::string::npos) << after.log;
    // The bookmark resolves to this folder, access starts, and the bookmark is not stale.
    EXPECT_NE(after.log.find("[folderaccess] resolved " + folder.string() +
                             ", startAccess=true, stale=false"),
              std::string::npos)
        << after.log;
}

} // namespace
