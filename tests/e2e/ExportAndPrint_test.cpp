// Export as HTML and Save as PDF as a person runs them: shortcuts, the print preview and the
// real save dialogs.
#include "app/platform/UserDefaults.h"
#include "AppSession.h"
#include "support/LockedFolder.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cairo.h>
#include <cctype>
#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

bool waitForNonEmptyFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    return vp::e2e::waitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) > 0 && !ec;
        },
        timeout);
}

// The print preview's controls, measured from the sheet's bottom edge: the settings row sits
// above the button row, its controls start at the left edge whatever the orientation.
constexpr int kSettingsRowFromBottom = 82;
constexpr int kMoreColumnsX = 546;
constexpr int kLandscapeX = 674;
constexpr int kPortraitX = 634;

// Ctrl+P in the window: the print preview, once it shows.
std::optional<std::string> openPrintPreview(const Desktop& desktop, const std::string& window) {
    desktop.key(window, "ctrl+p");
    auto sheet = desktop.waitForWindow("^Print$", 30s);
    if (sheet)
        std::this_thread::sleep_for(1s);
    return sheet;
}

// "Save as PDF…" in the preview: the save dialog, once it shows.
std::optional<std::string> pressSaveAsPDF(const Desktop& desktop, const std::string& sheet) {
    auto g = desktop.geometry(sheet);
    // "Save as PDF…" stands left of "Print…" at the right end of the bottom row.
    desktop.click(sheet, g.width - 160, g.height - 27);
    return desktop.waitForWindow("^Save as PDF$", 30s);
}

// "Print…" in the preview, then GTK's print dialog to its file printer. False when the dialog
// never showed.
bool printToTheFilePrinter(const Desktop& desktop, const std::string& sheet) {
    auto g = desktop.geometry(sheet);
    // "Print…" is the last button of the bottom row.
    desktop.click(sheet, g.width - 60, g.height - 27);
    // GTK's print dialog carries the same title as the preview. It is looked for again at
    // every step: a window of that title that shows only for a moment is not the dialog.
    auto printDialog = [&]() -> std::optional<std::string> {
        for (const auto& id : desktop.visibleWindows("^Print$"))
            if (id != sheet)
                return id;
        return std::nullopt;
    };
    std::optional<std::string> dialog;
    for (int i = 0; i < 300 && !dialog; ++i) {
        dialog = printDialog();
        std::this_thread::sleep_for(100ms);
    }
    if (!dialog)
        return false;
    // Without a print server the file printer is the list's first row. "Print" is enabled once
    // the printers' details are in, and the dialog then widens, so its button is pressed by its
    // mnemonic rather than where it stood: choose the printer, press Alt+P, until the dialog goes.
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(1s);
        if (!(dialog = printDialog()))
            break;
        desktop.click(*dialog, 85, 95);
        std::this_thread::sleep_for(1s);
        if (!(dialog = printDialog()))
            break;
        desktop.key(*dialog, "alt+p");
    }
    return true;
}

int windowCount(const Desktop& desktop, const std::string& namePattern) {
    std::istringstream in(desktop.xdotool({"search", "--onlyvisible", "--name", namePattern}));
    int count = 0;
    for (std::string id; std::getline(in, id);)
        count += !id.empty();
    return count;
}

// Waits until the pattern's window has gone.
bool waitForNoWindow(const Desktop& desktop, const std::string& namePattern,
                     std::chrono::milliseconds timeout) {
    return vp::e2e::waitUntil([&] { return !desktop.hasWindow(namePattern); }, timeout);
}

// "w0 w1 …" in paragraphs of 20 words.
std::string numberedWords(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "w" + std::to_string(i) + (i % 20 == 19 ? "\n\n" : " ");
    return text + "\n";
}

// The program's WebKit web processes (children, grandchildren, … of the program).
std::set<pid_t> webProcesses(pid_t program) {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent;
        names[pid] = line.substr(open + 1, close - open - 1);
    }
    std::set<pid_t> found;
    for (const auto& [pid, name] : names) {
        if (name.rfind("WebKitWebProces", 0) != 0)
            continue;
        for (pid_t p = parents[pid]; p > 1; p = parents.count(p) ? parents[p] : 0)
            if (p == program) {
                found.insert(pid);
                break;
            }
    }
    return found;
}

// GLib's and GTK's complaints in the program's log.
std::vector<std::string> warnings(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find("-WARNING **") != std::string::npos ||
            line.find("-CRITICAL **") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// A document with what is wider than any column: a 200-character code line, a table of 15
// columns, a 300-character URL and an image eight times as wide as high (beside it, as wide.png).
struct WideDocument {
    std::string markdown;
    std::vector<std::string> words;  // each stands whole in the text
    std::vector<std::string> broken; // may break within itself, never lose a letter
    std::string url;                 // whole once the text is read column by column

    explicit WideDocument(const std::filesystem::path& folder) {
        std::string code = "    ";
        for (int i = 0; code.size() < 200; ++i) {
            words.push_back("c" + std::to_string(i) + ",");
            code += words.back() + " ";
        }
        url = "https://example.test/";
        while (url.size() < 300)
            url += "seg" + std::to_string(url.size());
        std::string head = "|", rule = "|", row = "|";
        for (int c = 0; c < 15; ++c) {
            broken.push_back("head" + std::to_string(c));
            head += " " + broken.back() + " |";
            rule += "---|";
            broken.push_back("cell" + std::to_string(c) + "value");
            row += " " + broken.back() + " |";
        }
        markdown = "# Wide things\n\nBefore the code.\n\n```js\n" + code + "\n```\n\n" + head +
                   "\n" + rule + "\n" + row + "\n\nSee " + url +
                   " for more.\n\n![wide](wide.png)\n\nAfter the image.\n";
        for (const char* w :
             {"Wide", "things", "Before", "code.", "See", "more.", "After", "image."})
            words.push_back(w);

        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1600, 200);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(surface, (folder / "wide.png").c_str());
        cairo_surface_destroy(surface);
    }
};

// Every word of the document is in the PDF, and with `margin` points given, no glyph lies
// outside its page's text area.
void expectTheWholeDocument(const WideDocument& doc, const std::vector<vp::test::PdfPage>& pages,
                            int columns, std::optional<double> margin) {
    ASSERT_FALSE(pages.empty());
    std::string text, dense;
    for (const auto& page : pages) {
        text += page.text + "\n";
        dense += vp::test::denseTextByColumn(page, columns);
        for (size_t i = 0; i < page.glyphs.size(); ++i) {
            const auto& g = page.glyphs[i];
            if (g.x2 <= g.x1)
                continue;
            const double m = margin.value_or(0);
            const char ch = i < page.text.size() ? page.text[i] : '?';
            ASSERT_GE(g.x1, m - 1) << "'" << ch << "'";
            ASSERT_LE(g.x2, page.width - m + 1) << "'" << ch << "'";
            const double middle = (g.y1 + g.y2) / 2;
            ASSERT_GE(middle, m) << "'" << ch << "'";
            ASSERT_LE(middle, page.height - m) << "'" << ch << "'";
        }
    }
    std::istringstream in(text);
    std::set<std::string> printed;
    for (std::string w; in >> w;)
        printed.insert(w);
    for (const auto& w : doc.words)
        EXPECT_TRUE(printed.count(w)) << w;
    std::map<char, int> have, need;
    for (char ch : dense)
        ++have[ch];
    for (const auto& w : doc.broken)
        for (char ch : w)
            ++need[ch];
    for (const auto& [ch, count] : need)
        EXPECT_GE(have[ch], count) << "'" << ch << "'";
    EXPECT_NE(dense.find(doc.url), std::string::npos) << "the whole URL";
}

} // namespace

TEST(ExportAndPrintE2E, ShiftCtrlEWritesThePageAndCtrlPSavesAPDF) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Notes.md";
    vp::test::writeFile(doc, "# Notes\n\n```cpp\nint main() {}\n```\n");
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Notes.md");
    ASSERT_FALSE(window.empty());

    desktop.key(window, "ctrl+shift+e");
    auto exportDialog = desktop.waitForWindow("^Export as HTML$", 10s);
    ASSERT_TRUE(exportDialog) << app.log();
    desktop.enterPath(*exportDialog, dir / "out.html");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "out.html", 10s)) << app.log();
    auto page = vp::test::readFile(dir / "out.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<h1>Notes</h1>"), std::string::npos);

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    desktop.enterPath(*pdfDialog, dir / "out.pdf");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "out.pdf", 30s)) << app.log();
    EXPECT_EQ(vp::test::readFile(dir / "out.pdf").rfind("%PDF", 0), 0u);
}

TEST(ExportAndPrintE2E, TheSaveDialogsProposeANameBesideTheDocument) {
    // The program runs in another folder: confirming the proposed name puts the file beside
    // the document, as Save As does, not in the folder the program was started from.
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Notes.md";
    vp::test::writeFile(doc, "# Notes\n\nText.\n");
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Notes.md");
    ASSERT_FALSE(window.empty());

    desktop.key(window, "ctrl+shift+e");
    auto exportDialog = desktop.waitForWindow("^Export as HTML$", 10s);
    ASSERT_TRUE(exportDialog) << app.log();
    std::this_thread::sleep_for(500ms);
    desktop.key(*exportDialog, "Return");
    EXPECT_TRUE(waitForNonEmptyFile(dir / "Notes.html", 10s)) << app.log();

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    std::this_thread::sleep_for(500ms);
    desktop.key(*pdfDialog, "Return");
    EXPECT_TRUE(waitForNonEmptyFile(dir / "Notes.pdf", 30s)) << app.log();
}

TEST(ExportAndPrintE2E, ADocumentTooComplexToRenderIsSaidSoAndGoesOutAsItsText) {
    Desktop desktop;
    vp::test::TempDir dir;
    // markdown-it needs most of a minute for this; export and print stop it after a few
    // seconds. The source pane alone: this is about the program's own render.
    vp::UserDefaults(desktop.settingsFile()).setString("viewMode", "editorOnly");
    std::string text;
    for (int i = 0; i < 8000; ++i)
        text += "    - c\n> q\n> >\n";
    auto doc = dir / "Worst.md";
    vp::test::writeFile(doc, text);
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Worst.md");
    ASSERT_FALSE(window.empty());
    const std::string tooComplex = "^The document is too complex to render$";

    desktop.key(window, "ctrl+shift+e");
    auto alert = desktop.waitForWindow(tooComplex, 60s);
    ASSERT_TRUE(alert) << app.log();
    EXPECT_FALSE(desktop.hasWindow("^Export as HTML$")) << "the alert comes first";
    desktop.key(*alert, "Return");
    auto exportDialog = desktop.waitForWindow("^Export as HTML$", 10s);
    ASSERT_TRUE(exportDialog) << app.log();
    desktop.enterPath(*exportDialog, dir / "out.html");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "out.html", 10s)) << app.log();
    const auto page = vp::test::readFile(dir / "out.html");
    EXPECT_NE(page.find("<div class=\"content\">\n    <pre>    - c\n&gt; q\n&gt; &gt;\n    - c\n"),
              std::string::npos);
    EXPECT_NE(page.find("&gt; &gt;\n</pre>\n    </div>"), std::string::npos);

    // Printing: the preview shows the text, with the alert over it.
    desktop.key(window, "ctrl+p");
    alert = desktop.waitForWindow(tooComplex, 60s);
    ASSERT_TRUE(alert) << app.log();
    EXPECT_TRUE(desktop.hasWindow("^Print$"));
    desktop.key(*alert, "Return");
    ASSERT_TRUE(waitForNoWindow(desktop, tooComplex, 10s));
    EXPECT_TRUE(desktop.waitForWindow("^Print$", 10s)) << app.log();
}

TEST(ExportAndPrintE2E, ThreeColumnsInLandscapeChosenInThePreviewReachThePDF) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Columns.md";
    const int count = 1500;
    vp::test::writeFile(doc, numberedWords(count));
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Columns.md");
    ASSERT_FALSE(window.empty());

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto g = desktop.geometry(*sheet);
    ASSERT_EQ(g.width, 720);
    ASSERT_EQ(g.height, 880);
    desktop.click(*sheet, kMoreColumnsX, g.height - kSettingsRowFromBottom);
    desktop.click(*sheet, kMoreColumnsX, g.height - kSettingsRowFromBottom);
    desktop.click(*sheet, kLandscapeX, g.height - kSettingsRowFromBottom);
    // Landscape turns the sheet on its side.
    for (int i = 0; i < 50 && desktop.geometry(*sheet).width != 880; ++i)
        std::this_thread::sleep_for(100ms);
    g = desktop.geometry(*sheet);
    ASSERT_EQ(g.width, 880);
    ASSERT_EQ(g.height, 720);

    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    desktop.enterPath(*pdfDialog, dir / "columns.pdf");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "columns.pdf", 60s)) << app.log();
    std::this_thread::sleep_for(500ms);
    auto pages = vp::test::readPdfPages(dir / "columns.pdf");
    ASSERT_GE(pages.size(), 2u);

    // Each page's text stands in three bands and nothing falls between them. One CSS px is one
    // point: the half-inch margin (36 pt) is 48 points, the 18 pt gap 24.
    std::vector<std::string> words;
    for (size_t n = 0; n < pages.size(); ++n) {
        const auto& page = pages[n];
        EXPECT_DOUBLE_EQ(page.width, 792);
        EXPECT_DOUBLE_EQ(page.height, 612);
        ASSERT_EQ(page.glyphs.size(), page.text.size()) << "one box per byte of ASCII text";
        int bandWords[3] = {0, 0, 0};
        for (const auto& p : vp::test::numberedWordsByColumn(page, 48, 24, 3)) {
            ASSERT_GE(p.column, 0) << "a word between the columns at x " << p.x;
            ++bandWords[p.column];
            words.push_back(p.word);
        }
        if (n == 0) {
            for (int b = 0; b < 3; ++b)
                EXPECT_GT(bandWords[b], 50) << "column " << b << " of the full first page";
        }
    }
    ASSERT_EQ(words.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(words[i], "w" + std::to_string(i));
}

TEST(ExportAndPrintE2E, AnEndedRenderingProcessIsReportedOnceAndTheNextExportWorks) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Long.md";
    vp::test::writeFile(doc, numberedWords(40000));
    desktop.setVariable("VELLAPANE_TRACE", "1"); // the log tells when the exporter's page runs
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Long.md");
    ASSERT_FALSE(window.empty());

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    const auto before = webProcesses(app.pid());
    desktop.enterPath(*pdfDialog, dir / "killed.pdf");

    // The exporter's own web process is the one that was not there before.
    pid_t exporter = 0;
    for (auto end = std::chrono::steady_clock::now() + 30s;
         !exporter && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms))
        for (pid_t pid : webProcesses(app.pid()))
            if (!before.count(pid))
                exporter = pid;
    ASSERT_NE(exporter, 0) << app.log();
    // Once it runs the page: WebKit itself cannot take the loss of a process it is still
    // launching (it aborts the program, or never reports the loss).
    for (auto end = std::chrono::steady_clock::now() + 60s;
         app.log().find("export load-committed") == std::string::npos &&
         std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(app.log().find("export load-committed"), std::string::npos) << app.log();
    ASSERT_EQ(kill(exporter, SIGKILL), 0);

    const std::string terminated = "^PDF generation failed: the rendering process was terminated";
    ASSERT_TRUE(desktop.waitForWindow(terminated, 30s)) << app.log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(windowCount(desktop, terminated), 1) << "one dialog";
    EXPECT_FALSE(std::filesystem::exists(dir / "killed.pdf"));
    desktop.key(*desktop.waitForWindow(terminated), "Return");
    ASSERT_TRUE(waitForNoWindow(desktop, terminated, 10s));

    // Nothing of the failed export is left in the way of the next one.
    sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    desktop.enterPath(*pdfDialog, dir / "second.pdf");
    ASSERT_TRUE(waitForNonEmptyFile(dir / "second.pdf", 120s)) << app.log();
    std::this_thread::sleep_for(1s);
    EXPECT_GT(vp::test::readPdfPages(dir / "second.pdf").size(), 10u);
    EXPECT_FALSE(desktop.hasWindow(terminated));
    EXPECT_EQ(warnings(app.log()), std::vector<std::string>{}) << app.log();
}

TEST(ExportAndPrintE2E, AFolderThatCannotBeWrittenShowsTheWriteError) {
    Desktop desktop;
    vp::test::TempDir dir;
    vp::test::LockedFolder locked(dir / "locked");
    if (!locked.locked())
        GTEST_SKIP() << "no way to lock a folder against this process here";
    auto doc = dir / "Notes.md";
    vp::test::writeFile(doc, "# Notes\n\nSome words.\n");
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Notes.md");
    ASSERT_FALSE(window.empty());

    desktop.key(window, "ctrl+shift+e");
    auto exportDialog = desktop.waitForWindow("^Export as HTML$", 30s);
    ASSERT_TRUE(exportDialog) << app.log();
    desktop.enterPath(*exportDialog, locked.path() / "out.html");
    auto alert = desktop.waitForWindow("out\\.html", 30s);
    ASSERT_TRUE(alert) << app.log();
    EXPECT_EQ(windowCount(desktop, "out\\.html"), 1);
    EXPECT_FALSE(std::filesystem::exists(locked.path() / "out.html"));
    desktop.key(*alert, "Return");
    ASSERT_TRUE(waitForNoWindow(desktop, "out\\.html", 10s));

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    desktop.enterPath(*pdfDialog, locked.path() / "out.pdf");
    alert = desktop.waitForWindow("out\\.pdf", 60s);
    ASSERT_TRUE(alert) << app.log();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(windowCount(desktop, "out\\.pdf"), 1);
    EXPECT_FALSE(std::filesystem::exists(locked.path() / "out.pdf"));
    EXPECT_TRUE(std::filesystem::is_empty(locked.path()));
}

TEST(ExportAndPrintE2E, PrintGoesThroughTheRealPrintDialogToItsFilePrinter) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Notes.md";
    const int count = 300;
    vp::test::writeFile(doc, "# Notes\n\n" + numberedWords(count));
    // The file printer proposes "output.pdf" in the program's working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    App app(desktop, {doc.string()});
    std::filesystem::current_path(cwd);
    const std::string window = desktop.openWindow(app, "Notes.md");
    ASSERT_FALSE(window.empty());

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    ASSERT_TRUE(printToTheFilePrinter(desktop, *sheet)) << app.log();

    const auto out = dir / "output.pdf";
    ASSERT_TRUE(waitForNonEmptyFile(out, 60s)) << app.log();
    std::this_thread::sleep_for(1s); // the printer finishes the file it started
    auto pages = vp::test::readPdfPages(out);
    ASSERT_FALSE(pages.empty());
    std::string text;
    // The printer's own paper (A4 or Letter, by locale), upright as the document was.
    for (const auto& page : pages) {
        EXPECT_GT(page.height, page.width);
        text += page.text + "\n";
    }
    EXPECT_NE(text.find("Notes"), std::string::npos);
    EXPECT_NE(text.find("w0"), std::string::npos);
    EXPECT_NE(text.find("w" + std::to_string(count - 1)), std::string::npos);
    EXPECT_TRUE(waitForNoWindow(desktop, "^Print$", 10s));
    EXPECT_TRUE(warnings(app.log()).empty()) << app.log();
}

TEST(ExportAndPrintE2E, QuittingRightAfterSaveAsPDFLeavesTheWholePDF) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto doc = dir / "Long.md";
    const int count = 20000;
    vp::test::writeFile(doc, numberedWords(count));
    App app(desktop, {doc.string()});
    const std::string window = desktop.openWindow(app, "Long.md");
    ASSERT_FALSE(window.empty());

    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
    ASSERT_TRUE(pdfDialog) << app.log();
    desktop.enterPath(*pdfDialog, dir / "quit.pdf");
    ASSERT_TRUE(waitForNoWindow(desktop, "^Save as PDF$", 10s));
    desktop.key(window, "ctrl+q");

    ASSERT_EQ(app.wait(180s), std::optional<int>(0)) << app.log();
    auto pages = vp::test::readPdfPages(dir / "quit.pdf");
    ASSERT_GT(pages.size(), 10u) << "a complete, readable PDF";
    EXPECT_NE(pages.back().text.find("w" + std::to_string(count - 1)), std::string::npos);
}

TEST(ExportAndPrintE2E, WideContentIsWhollyInThePDFInOneAndThreeColumnsAndWhenPrinted) {
    Desktop desktop;
    vp::test::TempDir dir;
    WideDocument wide(dir.path());
    auto doc = dir / "Wide.md";
    vp::test::writeFile(doc, wide.markdown);
    // The file printer proposes "output.pdf" in the program's working folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    App app(desktop, {doc.string()});
    std::filesystem::current_path(cwd);
    const std::string window = desktop.openWindow(app, "Wide.md");
    ASSERT_FALSE(window.empty());

    struct Step {
        const char* name;
        int moreColumns;
        std::optional<int> orientationX;
        int columns;
        bool landscape;
    } steps[] = {
        {"1 column portrait", 0, std::nullopt, 1, false},
        {"1 column landscape", 0, kLandscapeX, 1, true},
        {"3 columns landscape", 2, std::nullopt, 3, true},
        {"3 columns portrait", 0, kPortraitX, 3, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto sheet = openPrintPreview(desktop, window);
        ASSERT_TRUE(sheet) << app.log();
        auto g = desktop.geometry(*sheet);
        for (int i = 0; i < step.moreColumns; ++i)
            desktop.click(*sheet, kMoreColumnsX, g.height - kSettingsRowFromBottom);
        if (step.orientationX)
            desktop.click(*sheet, *step.orientationX, g.height - kSettingsRowFromBottom);
        const int width = step.landscape ? 880 : 720;
        for (int i = 0; i < 50 && desktop.geometry(*sheet).width != width; ++i)
            std::this_thread::sleep_for(100ms);
        ASSERT_EQ(desktop.geometry(*sheet).width, width);
        auto pdfDialog = pressSaveAsPDF(desktop, *sheet);
        ASSERT_TRUE(pdfDialog) << app.log();
        const auto out = dir / (std::string(step.name) + ".pdf");
        desktop.enterPath(*pdfDialog, out);
        ASSERT_TRUE(waitForNonEmptyFile(out, 60s)) << app.log();
        ASSERT_TRUE(waitForNoWindow(desktop, "^Print$", 10s));
        std::this_thread::sleep_for(500ms);
        auto pages = vp::test::readPdfPages(out);
        ASSERT_FALSE(pages.empty());
        EXPECT_DOUBLE_EQ(pages[0].width, step.landscape ? 792 : 612);
        // The half-inch margin is 48 points.
        expectTheWholeDocument(wide, pages, step.columns, 48.0);
    }

    // Print… with the last settings (3 columns, portrait) to GTK's file printer.
    auto sheet = openPrintPreview(desktop, window);
    ASSERT_TRUE(sheet) << app.log();
    ASSERT_TRUE(printToTheFilePrinter(desktop, *sheet)) << app.log();
    const auto out = dir / "output.pdf";
    ASSERT_TRUE(waitForNonEmptyFile(out, 60s)) << app.log();
    std::this_thread::sleep_for(1s);
    // The printer's own paper, the pages centred on it unscaled: every glyph on its sheet.
    auto pages = vp::test::readPdfPages(out);
    ASSERT_FALSE(pages.empty());
    std::vector<vp::test::PdfPage> onLetter;
    for (auto page : pages) {
        // Back to the Letter page's own coordinates for the column reading.
        const double dx = (page.width - 612) / 2, dy = (page.height - 792) / 2;
        for (auto& box : page.glyphs) {
            box.x1 -= dx;
            box.x2 -= dx;
            box.y1 -= dy;
            box.y2 -= dy;
        }
        page.width = 612;
        page.height = 792;
        onLetter.push_back(std::move(page));
    }
    expectTheWholeDocument(wide, onLetter, 3, 48.0);
    EXPECT_TRUE(waitForNoWindow(desktop, "^Print$", 10s));
}
