// Export and print figures:
//  1. HTML export of a 1 MB document: markdown-it's first load, then render + page build
//     with markdown-it loaded;
//  2. PDF of the same document and of one of about 100 pages: the whole export, and the
//     longest stretch the main loop was held (a 5 ms timer's largest gap). WebKit is warmed
//     by a small export first, as the editor's web view has it running in the program;
//  3. the print preview on a 200 KB document: its first load and one slider step.
#include "app/document/ExportedPage.h"
#include "app/render/MarkdownItBridge.h"
#include "app/render/PDFExporter.h"
#include "app/render/PrintPageHTML.h"
#include "app/render/PrintPreviewSheet.h"
#include "bench/BenchStats.h"

#include <cstdio>
#include <filesystem>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <poppler.h>
#include <string>

using vp::bench::Clock;
using vp::bench::median;
using vp::bench::ms;
namespace ep = vp::document::exportedpage;

namespace {

// Appends numbered sections until the text reaches bytes, so the result overshoots by less than
// one section. The number appears in both the heading and the code block, so no two sections are
// identical; for example, 200 << 10 asks for at least 204,800 bytes.
std::string document(size_t bytes) {
    std::string text;
    int n = 0;
    while (text.size() < bytes) {
        text += "## Section " + std::to_string(n) +
                "\n\nSome *emphasis*, `code`, a [link](https://example.com) and "
                "plain words that fill the line up to a typical paragraph length for notes.\n\n- "
                "item one\n- item "
                "two\n\n```cpp\nint f(int x) { return x * " +
                std::to_string(n) + "; }\n```\n\n";
        ++n;
    }
    return text;
}

// Blocks in the default main context until done() holds. There is no timeout, so a completion that
// never comes hangs the bench.
void runUntil(const std::function<bool()>& done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// time and longestGap are in ms. pages is read back from the written file and stays 0 if poppler
// cannot open it.
struct PdfRun {
    double time = 0, longestGap = 0;
    int pages = 0;
};

// The exporter goes into PDFExporter::live() before it starts, because the local shared_ptr is
// released right after start and the export runs on from the main loop.
PdfRun exportPDF(const std::string& html, const std::string& out) {
    auto exporter = std::make_shared<vp::render::PDFExporter>();
    vp::render::PDFExporter::live().insert(exporter);
    exporter->outputURL = out;
    bool done = false;
    // done is set before the error is checked, so a failed export also ends the wait below.
    exporter->fileCompletion = vp::render::PDFExporter::finishFileExport(exporter, [&](auto error) {
        done = true;
        if (error)
            std::printf("PDF error: %s\n", error->message.c_str());
    });
    PdfRun run;
    auto last = Clock::now();
    // Ticks every 5 ms while the export runs; a gap well above 5 ms means the main loop was held.
    // Returning true keeps the timer until the disconnect below.
    auto tick = Glib::signal_timeout().connect(
        [&] {
            run.longestGap = std::max(run.longestGap, ms(Clock::now() - last));
            last = Clock::now();
            return true;
        },
        5);
    const auto start = Clock::now();
    exporter->start(html, 1, false, 9, 0.5);
    exporter.reset();
    runUntil([&] { return done; });
    run.time = ms(Clock::now() - start);
    tick.disconnect();
    // poppler opens URIs, not paths; out is an absolute path under the folder from g_dir_make_tmp.
    gchar* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
    if (PopplerDocument* pdf = poppler_document_new_from_file(uri, nullptr, nullptr)) {
        run.pages = poppler_document_get_n_pages(pdf);
        g_object_unref(pdf);
    }
    g_free(uri);
    return run;
}

// Three runs write the same file in turn. pages comes from the last run, and the gap line gives
// both the median and the worst of the three.
void reportPDF(const char* what, const std::string& html, const std::string& out) {
    std::vector<double> times, gaps;
    int pages = 0;
    for (int i = 0; i < 3; ++i) {
        auto run = exportPDF(html, out);
        times.push_back(run.time);
        gaps.push_back(run.longestGap);
        pages = run.pages;
    }
    std::printf("PDF of %s, median of 3: %.0f ms for %d pages; main loop held at most %.0f ms at "
                "a time (median; worst %.0f ms)\n",
                what, median(times), pages, median(gaps),
                *std::max_element(gaps.begin(), gaps.end()));
}

// The preview on a 200 KB document: building the page text, loading it, and one font slider
// step until the page shows the new size (laid out).
void previewFigures() {
    // Each step asks for settings.fontSize + 0.05. settings changes only through the setter lambda
    // handed to the sheet, so it rises step by step only if the sheet stores through it.
    const std::string smallHTML = ep::renderHTML(document(200 << 10), std::nullopt);
    vp::render::PrintPageSettings settings;
    std::vector<double> builds;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        // Only the time is kept; the page text is dropped.
        auto page = vp::render::printPageHTML(smallHTML, 9, 1, false, 0.5);
        builds.push_back(ms(Clock::now() - start));
    }
    vp::render::PrintPreviewSheet sheet(
        nullptr, smallHTML, {[&] { return settings; }, [&](const auto& s) { settings = s; }});
    int shown = 0;
    // The first load makes shown 1 and step i waits for shown == i + 2. For example, step 0 waits
    // for 2 and step 4 waits for 6.
    sheet.previewWebView().onShown = [&] { ++shown; };
    auto start = Clock::now();
    sheet.present();
    runUntil([&] { return shown == 1; });
    const double firstLoad = ms(Clock::now() - start);
    std::vector<double> steps;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        sheet.fontSlider().set_value(settings.fontSize + 0.05);
        runUntil([&] { return shown == i + 2; });
        steps.push_back(ms(Clock::now() - start));
    }
    std::printf("preview, 200 KB: page text built in %.2f ms (median of 5); first load %.1f ms\n",
                median(builds), firstLoad);
    std::printf("preview after a font slider step (200 KB), median of 5: %.1f ms (%d loads, %d "
                "style swaps; %d blocks laid out)\n",
                median(steps), sheet.previewWebView().loadCount(),
                sheet.previewWebView().restyleCount(), sheet.previewWebView().shownBlocks());
}

} // namespace

int main(int argc, char** argv) {
    // Unbuffered, so each figure appears as soon as it is printed.
    setvbuf(stdout, nullptr, _IONBF, 0);
    // NON_UNIQUE lets several bench runs register side by side. The app is only registered, never
    // run; the benches drive the main loop themselves.
    auto app =
        Gtk::Application::create("com.vellapane.bench.export", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    // "preview" runs the preview's figures alone.
    if (argc > 1 && std::string(argv[1]) == "preview") {
        previewFigures();
        return 0;
    }
    const std::string text = document(1 << 20);

    auto start = Clock::now();
    // An empty render pays markdown-it's first load, so the five timings below leave it out.
    vp::render::MarkdownItBridge::shared().render("");
    const double firstLoad = ms(Clock::now() - start);
    std::vector<double> exports;
    std::string html;
    for (int i = 0; i < 5; ++i) {
        start = Clock::now();
        // html keeps the last run's output, which is reused for the 1 MB PDF.
        html = ep::renderHTML(text, std::nullopt);
        auto page =
            ep::pageHTML(html, ep::loadBundleText("highlight.min", "js"),
                         ep::loadBundleText("github.min", "css"),
                         ep::loadBundleText("github-dark.min", "css"), ep::previewStyleSheet());
        exports.push_back(ms(Clock::now() - start));
    }
    std::printf("markdown-it first load: %.1f ms\n", firstLoad);
    std::printf("HTML export of 1 MB (render + page), median of 5: %.1f ms\n", median(exports));

    // Every PDF overwrites out.pdf here, and the folder is removed at the end.
    gchar* folder = g_dir_make_tmp("vp-bench-XXXXXX", nullptr);
    const std::string out = std::string(folder) + "/out.pdf";
    // Warm-up only; its figures are dropped.
    exportPDF("<p>warm</p>", out);
    reportPDF("about 100 pages", ep::renderHTML(document(80 << 10), std::nullopt), out);
    reportPDF("1 MB", html, out);

    previewFigures();
    std::filesystem::remove_all(folder);
    g_free(folder);
    return 0;
}
