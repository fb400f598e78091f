// How long an autosave of a 5 MB document holds the main thread, and how long
// the write itself takes on the writer thread. Plain main, medians printed.
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "bench/BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <vector>

using vp::bench::Clock;
using vp::bench::median;
using vp::bench::ms;

namespace {

std::string document(size_t bytes, int variant) {
    std::string text;
    text.reserve(bytes + 100);
    const std::string line =
        "A line of *Markdown* with `code`, a [link](https://example.com) and some words.\n";
    while (text.size() < bytes) {
        text += "## Section " + std::to_string(text.size()) + "\n\n";
        for (int i = 0; i < 20 && text.size() < bytes; ++i)
            text += line;
    }
    text += "variant " + std::to_string(variant) + "\n";
    return text;
}

} // namespace

int main() {
    const size_t size = 5 * 1024 * 1024;
    char folderTemplate[] = "/tmp/vp-autosave-XXXXXX";
    std::filesystem::path folder = g_mkdtemp(folderTemplate);
    auto path = folder / "big.md";
    std::ofstream(path, std::ios::binary) << document(size, 0);

    // As in a window: the document watches its file and reconciles after every save.
    auto opened = vp::Document::open(path, vp::document::MarkdownDocument::codec());
    auto doc = std::get<std::shared_ptr<vp::Document>>(opened);

    std::vector<double> mainThread, whole, afterSave;
    const int rounds = 15;
    for (int i = 1; i <= rounds; ++i) {
        doc->setText(document(size, i));
        bool done = false;
        Clock::time_point finished;
        auto start = Clock::now();
        doc->save(false, [&](vp::Document::SaveStatus status, const auto&) {
            if (status != vp::Document::SaveStatus::saved)
                std::fprintf(stderr, "save failed\n");
            finished = Clock::now();
            done = true;
        });
        auto returned = Clock::now();
        while (!done)
            g_main_context_iteration(nullptr, TRUE);
        mainThread.push_back(ms(returned - start));
        whole.push_back(ms(finished - start));
        // The watcher then reports our own write (after its debounce) and the document looks
        // at the disk: the longest single main-loop dispatch of the next 400 ms.
        double longest = 0;
        for (auto until = Clock::now() + std::chrono::milliseconds(400); Clock::now() < until;) {
            auto before = Clock::now();
            g_main_context_iteration(nullptr, FALSE);
            longest = std::max(longest, ms(Clock::now() - before));
            g_usleep(1000);
        }
        afterSave.push_back(longest);
    }
    std::printf("autosave of a %.1f MB document, %d rounds\n", size / 1048576.0, rounds);
    std::printf("  main thread held by save():   median %.3f ms, max %.3f ms\n", median(mainThread),
                *std::max_element(mainThread.begin(), mainThread.end()));
    std::printf("  until the file is on disk:    median %.1f ms (writer thread: encode, write, "
                "fsync, rename)\n",
                median(whole));
    std::printf(
        "  main thread held by the change check that follows: median %.2f ms, max %.2f ms\n",
        median(afterSave), *std::max_element(afterSave.begin(), afterSave.end()));
    std::filesystem::remove_all(folder);
    return 0;
}
