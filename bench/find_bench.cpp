// One find keystroke in a 5 MB document: from the query change to the editor page
// having applied the matches. Prints the medians and the worst main-thread hold.
//   find_bench [megabytes]
#include "app/document/FindController.h"
#include "BenchStats.h"
#include "common/Utf16.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <cstdio>
#include <random>
#include <string>

using nlohmann::json;
using vp::bench::Clock;
using vp::bench::median;
using vp::bench::ms;
using vp::document::FindController;

namespace {

// Markdown prose with accented letters and emoji; "needle" about once per 600 bytes.
std::string makeDocument(size_t bytes) {
    const char* words[] = {
        "lorem",       "ipsum",      "dolor",  "sit",          "amet",
        "caf\xC3\xA9", "**bold**",   "`code`", "na\xC3\xAFve", "\xF0\x9F\x98\x80",
        "consectetur", "adipiscing", "elit",   "sed",          "do",
        "eiusmod",     "tempor"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < bytes) {
        text += (random() % 14 == 0) ? "\n\n## Heading\n" : " ";
        text += (random() % 90 == 0) ? "Needle" : words[random() % std::size(words)];
    }
    return text;
}

// What the root view sends for a change of the matches and of the current one.
json findMessage(const FindController& find) {
    auto ranges = json::array();
    for (const auto& m : find.editorMatches())
        ranges.push_back({{"from", m.location}, {"to", m.location + m.length}});
    return {{"type", "find"}, {"ranges", std::move(ranges)}, {"currentIndex", find.currentIndex()}};
}

} // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 5;
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    vp::test::PageHost host(1400, 900);
    if (!host.load()) {
        std::fprintf(stderr, "editor page did not load\n");
        return 1;
    }
    const std::string text = makeDocument(megabytes << 20);
    if (!host.init(text)) {
        std::fprintf(stderr, "editor page did not take the text\n");
        return 1;
    }
    vp::test::runUntil([&] { return host.eval("!window.__vpDebug.pendingRender()") == true; },
                       std::chrono::seconds(120));

    FindController find;
    const auto openStart = Clock::now();
    find.setDocumentText(vp::utf16::fromUtf8(text));
    find.setActive(true);
    const double openMs = ms(Clock::now() - openStart);

    const std::u16string queries[] = {u"needle", u"needl", u"NEEDLE", u"needle "};
    std::vector<double> searchMs, hostMs, shownMs;
    size_t matches = 0;
    for (int i = 0; i < 24; ++i) {
        const auto t0 = Clock::now();
        find.setQuery(queries[i % std::size(queries)]);
        const auto t1 = Clock::now();
        host.send(findMessage(find));
        host.send({{"type", "findReveal"}, {"index", find.currentIndex()}});
        const auto t2 = Clock::now();
        host.eval("0"); // evaluations run in order: this returns once both were applied
        const auto t3 = Clock::now();
        matches = std::max(matches, find.editorMatches().size());
        if (i < 4)
            continue; // warm-up
        searchMs.push_back(ms(t1 - t0));
        hostMs.push_back(ms(t2 - t0));
        shownMs.push_back(ms(t3 - t0));
    }
    // Where the page's time goes: the source pane's marks, then the rendered pane's highlights.
    const json split =
        host.eval("(() => { const f = window.__vpDebug.find; const s = f.state();"
                  " let t = performance.now(); f.source.view.dispatch({});"
                  " f.show(s.ranges, s.current); const show = performance.now() - t;"
                  " t = performance.now(); f.paintRendered(); const paint = performance.now() - t;"
                  " return [show, paint]; })()");
    if (split.is_array() && split.size() == 2)
        std::printf(
            "in the page: marks + highlights %.1f ms, of which rendered-pane highlights %.1f ms\n",
            split[0].get<double>(), split[1].get<double>());
    std::printf("document %zu MB, up to %zu matches per query\n", megabytes, matches);
    std::printf("opening the bar (text prepared for search): %.1f ms\n", openMs);
    std::printf("search alone:                 median %.2f ms, max %.2f ms\n", median(searchMs),
                *std::max_element(searchMs.begin(), searchMs.end()));
    std::printf("main thread (search + send):  median %.2f ms, max %.2f ms\n", median(hostMs),
                *std::max_element(hostMs.begin(), hostMs.end()));
    std::printf("query change -> page applied: median %.2f ms, max %.2f ms\n", median(shownMs),
                *std::max_element(shownMs.begin(), shownMs.end()));
    return 0;
}
