// Export as HTML and Save as PDF as a person runs them: shortcuts, the print preview and the
// real save dialogs.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::kPageLoad;

namespace {

bool waitForNonEmptyFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        if (std::filesystem::file_size(path, ec) > 0 && !ec)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Types a full path into the focused save dialog and confirms it.
void saveTo(const Desktop& desktop, const std::string& dialog, const std::filesystem::path& path) {
    desktop.key(dialog, "ctrl+a");
    desktop.type(dialog, path.string());
    std::this_thread::sleep_for(300ms);
    desktop.key(dialog, "Return");
}

} // namespace

TEST(ExportAndPrintE2E, ShiftCtrlEWritesThePageAndCtrlPSavesAPDF) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Notes.md";
    vp::test::writeFile(doc, "# Notes\n\n```cpp\nint main() {}\n```\n");
    App app(desktop, {doc.string()});
    auto window = desktop.waitForWindow("^Notes.md$");
    ASSERT_TRUE(window) << app.log();
    std::this_thread::sleep_for(kPageLoad);

    desktop.key(*window, "ctrl+shift+e");
    auto exportDialog = desktop.waitForWindow("^Export as HTML$", 10s);
    ASSERT_TRUE(exportDialog) << app.log();
    saveTo(desktop, *exportDialog, dir / "out.html");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "out.html", 10s)) << app.log();
    auto page = vp::test::readFile(dir / "out.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<h1>Notes</h1>"), std::string::npos);

    desktop.key(*window, "ctrl+p");
    auto sheet = desktop.waitForWindow("^Print$", 10s);
    ASSERT_TRUE(sheet) << app.log();
    std::this_thread::sleep_for(1s);
    auto g = desktop.geometry(*sheet);
    // "Save as PDF…" stands left of "Print…" at the right end of the bottom row.
    desktop.click(*sheet, g.width - 160, g.height - 27);
    auto pdfDialog = desktop.waitForWindow("^Save as PDF$", 10s);
    ASSERT_TRUE(pdfDialog) << app.log();
    saveTo(desktop, *pdfDialog, dir / "out.pdf");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "out.pdf", 30s)) << app.log();
    EXPECT_EQ(vp::test::readFile(dir / "out.pdf").rfind("%PDF", 0), 0u);
}
