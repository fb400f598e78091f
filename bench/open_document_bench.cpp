// How long a 5 MB Markdown file takes from "open" until its page is editable:
// the file read, the window's root view and web view, the editor page loaded,
// "init" delivered with the text and taken in by the page's editor. Plain main,
// medians printed.
#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/EditorWebView.h"
#include "app/document/MarkdownDocument.h"
#include "app/platform/WebView.h"
#include "app/shell/AppStyle.h"
#include "bench/BenchStats.h"
#include "common/Utf16.h"

#include <adwaita.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <vector>

using vp::bench::Clock;
using vp::bench::median;
using vp::bench::ms;

namespace {

// The loop stops only after a whole section has been appended, so the result can exceed `bytes` by
// up to one section. Each section holds a numbered heading, six copies of the paragraph, a
// three-item list and a fenced block with the section number.
std::string document(size_t bytes) {
    std::string text;
    const char* para =
        "A paragraph with *emphasis*, **strong** words, `code` and a [link](https://example.com). "
        "It goes on for a while so that lines wrap in the editor.\n\n";
    int n = 0;
    while (text.size() < bytes) {
        text += "## Section " + std::to_string(++n) + "\n\n";
        for (int i = 0; i < 6; ++i)
            text += para;
        text += "- item one\n- item two\n- item three\n\n```\nlet x = " + std::to_string(n) +
                "\n```\n\n";
    }
    return text;
}

} // namespace

// Arguments: the size in MB (default 5) and the number of rounds (default 5).
int main(int argc, char** argv) {
    // The size is given in MB and may be fractional: "0.5" gives 524288 bytes. A non-numeric
    // argument parses as 0, which yields empty text.
    const size_t size = argc > 1 ? size_t(std::atof(argv[1]) * 1024 * 1024) : 5 * 1024 * 1024;
    auto app = Gtk::Application::create("com.vellapane.bench.OpenDocument",
                                        Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    adw_init();
    vp::shell::installAppStyle();

    // g_mkdtemp overwrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char folderTemplate[] = "/tmp/vp-open-XXXXXX";
    std::filesystem::path folder = g_mkdtemp(folderTemplate);
    auto path = folder / "big.md";
    const std::string text = document(size);
    std::ofstream(path, std::ios::binary) << text;
    // The length the editor should report once it has taken in the text. It is compared against
    // the page's doc.length below.
    const size_t length = vp::utf16::lengthOfUtf8(text);

    std::vector<double> toEditable, toReady, ownShare, readTimes, viewTimes, scriptTimes;
    // At least one round is run, so median and min_element/max_element always have data.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        auto opened = vp::Document::open(path, vp::document::MarkdownDocument::codec());
        // std::get throws std::bad_variant_access if open returned anything other than a document,
        // which ends the benchmark.
        auto doc = std::get<std::shared_ptr<vp::Document>>(opened);
        readTimes.push_back(ms(Clock::now() - start));
        Gtk::Window window;
        window.set_default_size(1200, 800);
        auto view = std::make_unique<vp::document::ContentView>(doc);
        window.set_child(view->widget());
        window.present();
        view->handleAppear();
        view->documentURLChanged(doc->location());
        // The window's own share: read, check, root view; plus what sending "init" costs.
        auto built = Clock::now();
        auto scriptStart = Clock::now();
        auto script = vp::document::EditorController::scriptFor(
            vp::document::EditorMessage{{"type", "init"}, {"text", doc->text()}});
        scriptTimes.push_back(ms(Clock::now() - scriptStart));
        // The view time is the span up to `built` minus the read time. The script is timed after
        // `built`, so its cost is added to the own share separately and not counted twice.
        viewTimes.push_back(ms(built - start) - readTimes.back());
        ownShare.push_back(ms(built - start) + scriptTimes.back());

        auto controller = view->editorController();
        // Blocking iterations run the main loop until the page reports itself ready.
        while (!controller->isReady())
            g_main_context_iteration(nullptr, TRUE);
        auto ready = Clock::now();
        // Scripts run in order: this answers once "init" has been taken in.
        bool editable = false;
        // Each query waits for its own callback before the next is sent. A missing, non-numeric or
        // shorter result sends the query again, and the loop has no limit.
        for (;;) {
            bool answered = false;
            view->editorWebView().webView().evaluate(
                "window.__vpDebug.view.state.doc.length", [&](const vp::WebView::ScriptResult& r) {
                    // The page counts as editable only when it reports a number equal to the
                    // expected length.
                    editable = r.value && r.value->is_number() && r.value->get<size_t>() == length;
                    answered = true;
                });
            while (!answered)
                g_main_context_iteration(nullptr, TRUE);
            if (editable)
                break;
        }
        toEditable.push_back(ms(Clock::now() - start));
        toReady.push_back(ms(ready - start));
        // The view is released and the window emptied and hidden. The short non-blocking loop then
        // lets pending main-loop work run, so it does not fall into the next round's timings.
        view.reset();
        window.unset_child();
        window.hide();
        for (int i = 0; i < 20; ++i)
            g_main_context_iteration(nullptr, FALSE);
    }
    std::printf("open a %.1f MB Markdown file until its page is editable, %d rounds\n",
                size / 1048576.0, rounds);
    std::printf("  window's own share (read, root view, init script): median %.1f ms\n",
                median(ownShare));
    std::printf("    read and check %.1f ms, root view and web view %.1f ms, init script %.1f ms\n",
                median(readTimes), median(viewTimes), median(scriptTimes));
    std::printf("  page ready (loaded, before the text): median %.0f ms\n", median(toReady));
    std::printf(
        "  editable (text taken in by the page):  median %.0f ms, min %.0f ms, max %.0f ms\n",
        median(toEditable), *std::min_element(toEditable.begin(), toEditable.end()),
        *std::max_element(toEditable.begin(), toEditable.end()));
    // The generated file is removed together with its folder.
    std::filesystem::remove_all(folder);
    return 0;
}
