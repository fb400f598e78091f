// Image inliner and image cache figures:
//  1. prepare + restore of a 1 MB Markdown document with 500 image references, images
//     already in the memory cache, so the figure is the Markdown work alone;
//  2. filling the image cache from a folder of 1,000 images, started from the main thread:
//     how long the call holds the main thread, how long the fill takes, and how often a
//     1 ms main-loop timer fired meanwhile;
//  3. stopping a fill under way, as quitting does: how long the stop holds the caller.
#include "app/render/ImageInliner.h"
#include "app/render/SharedImageCache.h"
#include "bench/BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using vp::render::ImageInliner;
using vp::render::SharedImageCache;

using vp::bench::Clock;
using vp::bench::median;

namespace {

// Milliseconds from start to now, as a double.
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fs::path makeTempDir() {
    // The path is copied into fs::path before the GLib string is freed.
    gchar* dir = g_dir_make_tmp("vp-bench-XXXXXX", nullptr);
    fs::path path = dir;
    g_free(dir);
    return path;
}

// A real PNG of noise, a few kilobytes like a small icon or screenshot crop.
void writePng(const fs::path& path, std::mt19937& random) {
    // A 32 × 32 RGB image with no alpha. The rowstride can exceed 96 bytes, so the loop fills the
    // whole buffer, padding included. Each byte is masked to one of 16 values.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int size = gdk_pixbuf_get_rowstride(pixbuf) * 32;
    for (int i = 0; i < size; ++i)
        pixels[i] = static_cast<guchar>(random() & 0xF0);
    gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
}

std::string makeDocument(size_t references, size_t targetBytes) {
    const std::string prose =
        "Lorem ipsum dolor sit amet, *consectetur* adipiscing elit, sed do eiusmod tempor "
        "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud "
        "exercitation ullamco laboris [nisi](https://example.com) ut aliquip ex ea commodo. ";
    // chunk is each section's share of the target; for example, 1 << 20 over 500 references is
    // 2,097 bytes. Prose is added until the document is within 200 bytes of the section's end, and
    // then the image reference goes in.
    const size_t chunk = targetBytes / references;
    std::string doc;
    doc.reserve(targetBytes + 4096);
    for (size_t i = 0; i < references; ++i) {
        doc += "## Section " + std::to_string(i) + "\n\n";
        while (doc.size() < (i + 1) * chunk - 200)
            doc += prose + (i % 7 == 0 ? "Some `inline code` here. " : "") + "\n";
        // There are 50 names, so each image is referenced 10 times. Even sections use the
        // ![alt](name "title") form and odd ones the ![[name|WxH]] form.
        const std::string name = "img-" + std::to_string(i % 50) + ".png";
        if (i % 2 == 0)
            doc += "![Figure " + std::to_string(i) + "](" + name + " \"caption\")\n\n";
        else
            doc += "![[" + name + "|320x200]]\n\n";
        // Ten times in all, a reference sits inside a fenced code block.
        if (i % 50 == 25)
            doc += "```cpp\n![not this](img-1.png)\nint main() {}\n```\n\n";
    }
    return doc;
}

void benchInliner(const fs::path& folder) {
    // The images sit in the same folder as docPath. doc.md itself is never written; only its path
    // is passed.
    std::mt19937 random(7);
    for (int i = 0; i < 50; ++i)
        writePng(folder / ("img-" + std::to_string(i) + ".png"), random);
    const std::string doc = makeDocument(500, 1 << 20);
    const fs::path docPath = folder / "doc.md";

    // Warm the memory cache: image reading is not what this measures.
    auto warm = ImageInliner::prepare(doc, docPath);
    std::printf("document: %.2f MB, %zu image references replaced\n", doc.size() / 1048576.0,
                warm.tokens.size());

    std::vector<double> prepareMs, restoreMs, totalMs;
    for (int run = 0; run < 21; ++run) {
        auto start = Clock::now();
        auto prepared = ImageInliner::prepare(doc, docPath);
        double prepared_ms = msSince(start);
        auto restoreStart = Clock::now();
        std::string html = ImageInliner::restore(prepared.text, prepared);
        double restored_ms = msSince(restoreStart);
        prepareMs.push_back(prepared_ms);
        restoreMs.push_back(restored_ms);
        totalMs.push_back(prepared_ms + restored_ms);
        // A restored text shorter than the input is reported, but its timing is still counted.
        if (html.size() < doc.size())
            std::printf("unexpected output size\n");
    }
    const double mb = doc.size() / 1048576.0;
    std::printf("prepare: median %.2f ms\n", median(prepareMs));
    std::printf("restore: median %.2f ms\n", median(restoreMs));
    // The rate is MB over seconds; for example, a 10 ms median on 1.00 MB gives 100 MB/s.
    std::printf("prepare + restore: median %.2f ms = %.0f MB/s of Markdown\n", median(totalMs),
                mb / (median(totalMs) / 1000.0));
}

struct FillResult {
    // callMs is how long storeImagesInFolder held the caller. fillMs runs from the call until the
    // main loop quits after the cache went idle. ticks counts the 1 ms timer's firings.
    double callMs;
    double fillMs;
    int ticks;
};

// Starts the fill from the main thread and keeps the main loop running until it is done.
FillResult fillOnce(SharedImageCache& cache, const fs::path& pictures) {
    // The timer is on the default context, so it fires only while g_main_loop_run iterates, which
    // is after the fill call has returned.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    int ticks = 0;
    guint timer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            ++*static_cast<int*>(data);
            return G_SOURCE_CONTINUE;
        },
        &ticks);

    auto start = Clock::now();
    cache.storeImagesInFolder(pictures);
    double callMs = msSince(start);

    // The waiter blocks off the main thread and hands the quit to the main loop through
    // g_idle_add. fillMs therefore includes the idle callback's dispatch.
    std::thread waiter([&] {
        cache.waitUntilIdle();
        g_idle_add(
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    g_main_loop_run(loop);
    double fillMs = msSince(start);
    // The quit runs only after g_idle_add, so by then the waiter is at its end and the join
    // returns promptly.
    waiter.join();
    // The timer is removed before returning because it writes to ticks, a local of this function.
    g_source_remove(timer);
    g_main_loop_unref(loop);
    return {callMs, fillMs, ticks};
}

void benchFill(const fs::path& root) {
    const fs::path pictures = root / "pictures";
    fs::create_directories(pictures);
    std::mt19937 random(11);
    uint64_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        fs::path p = pictures / ("photo-" + std::to_string(i) + ".png");
        writePng(p, random);
        bytes += fs::file_size(p);
    }
    std::printf("folder: 1000 PNG images, %.2f MB\n", bytes / 1048576.0);

    std::vector<double> cold, warm, calls;
    std::vector<int> ticks;
    for (int run = 0; run < 3; ++run) {
        const fs::path cacheDir = root / ("cache-" + std::to_string(run)) / "image-cache";
        // Each run gets a fresh cache folder, so the first fill starts from an empty cache and the
        // second finds every image already stored.
        SharedImageCache cache({cacheDir});
        FillResult first = fillOnce(cache, pictures);
        FillResult second = fillOnce(cache, pictures); // every image fresh now
        cold.push_back(first.fillMs);
        warm.push_back(second.fillMs);
        calls.push_back(first.callMs);
        ticks.push_back(first.ticks);
        size_t entries = std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator());
        // The check expects two entries per image, 2,000 for 1,000 images.
        if (entries != 2000)
            std::printf("unexpected entry count %zu\n", entries);
    }
    std::printf("fill, empty cache: median %.0f ms (%.2f ms per image)\n", median(cold),
                median(cold) / 1000.0);
    std::printf("fill, nothing changed: median %.1f ms\n", median(warm));
    // The printed count is the second run's, not a median.
    std::printf("main thread: the call returned in %.3f ms (median); a 1 ms main-loop timer "
                "fired %d times during the fill\n",
                median(calls), ticks[1]);
}

// A fill of 1,000 small images and 40 photos of 4 MB, stopped 200 ms after it started.
void benchStop(const fs::path& root) {
    const fs::path pictures = root / "stop-pictures";
    fs::create_directories(pictures);
    std::mt19937 random(12);
    for (int i = 0; i < 1000; ++i)
        writePng(pictures / ("photo-" + std::to_string(i) + ".png"), random);
    // A single 4 MB buffer is refilled with noise for each file, so the 40 files differ: 40 × 4 MB
    // = 160 MB. They carry a .jpg name only.
    std::string big(4 << 20, '\0');
    for (int i = 0; i < 40; ++i) {
        for (auto& c : big)
            c = static_cast<char>(random());
        const fs::path path = pictures / ("large-" + std::to_string(i) + ".jpg");
        g_file_set_contents(path.c_str(), big.data(), static_cast<gssize>(big.size()), nullptr);
    }
    std::vector<double> stops;
    size_t entries = 0;
    for (int run = 0; run < 5; ++run) {
        const fs::path cacheDir = root / ("stop-cache-" + std::to_string(run)) / "image-cache";
        SharedImageCache cache({cacheDir});
        cache.storeImagesInFolder(pictures);
        // The stop comes 200 ms into the fill, and only the stop call is timed.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto start = Clock::now();
        cache.stop();
        stops.push_back(msSince(start));
        // Halved because the fill check above expects two files per image. The sum is averaged
        // over the 5 runs when printed.
        entries += std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()) / 2;
    }
    std::printf("stop during a fill (1,040 images, 160 MB): median %.1f ms, worst %.1f ms; "
                "%.0f entries written on average before it\n",
                median(stops), *std::max_element(stops.begin(), stops.end()), entries / 5.0);
}

} // namespace

// With "inline", "fill" or "stop" as the argument, runs only that part.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    const fs::path root = makeTempDir();
    // With no argument all three parts run; an unrecognized one runs none and only removes the
    // folder.
    if (only.empty() || only == "inline")
        benchInliner(root);
    if (only.empty() || only == "fill")
        benchFill(root);
    if (only.empty() || only == "stop")
        benchStop(root);
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing.
    fs::remove_all(root, ec);
    return 0;
}
