// Drives the real editor page in WebKitGTK with large Markdown documents and prints
// medians: key press to its "docDelta", key press to an up-to-date rendered pane,
// "init" to an editable page, and how the page copes with 5 MB.
#include "bench/BenchStats.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using nlohmann::json;
using vp::test::PageHost;

using vp::bench::Clock;
using vp::bench::median;

namespace {

std::string makeDocument(size_t bytes) {
    static const char* section =
        "## Section heading\n\n"
        "A paragraph with **bold**, *italic*, `code` and a [link](https://example.org/page) that runs on for a "
        "while so that lines wrap the way real prose does in a document of notes.\n"
        "A second line of the same paragraph with ~~struck~~ text and an escaped \\* star.\n\n"
        "- first item\n- second item with *emphasis*\n  - nested item\n- [ ] a task\n\n"
        "> A quotation of some length that continues\n> over two lines.\n\n"
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    std::string out = "# Benchmark document\n\n";
    while (out.size() < bytes) out += section;
    return out;
}


double maxOf(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

std::vector<double> numbers(const json& j) {
    std::vector<double> out;
    if (j.is_array())
        for (auto& x : j) out.push_back(x.get<double>());
    return out;
}

struct Result {
    double initEditableMs = 0, initRenderedMs = 0;
    std::vector<double> sourceKeyToDelta, sourceKeyToRendered, renderedKeyToDelta, renderedKeyToRendered;
};

Result run(PageHost& host, size_t bytes, int keys, const std::string& mode) {
    Result r;
    std::string text = makeDocument(bytes);
    json init = {{"type", "init"},        {"text", text},       {"viewMode", mode}, {"appearance", "light"},
                 {"splitFraction", 0.5}, {"scrollSync", true}, {"lineNumbers", true}};
    auto t0 = Clock::now();
    host.send(init);
    host.eval("0"); // evaluations run in order: this one returns once "init" has been handled
    r.initEditableMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    vp::test::runUntil([&] { return host.eval("!window.__vpDebug.pendingRender()") == true; },
                       std::chrono::seconds(120));
    r.initRenderedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    std::string word;
    for (int i = 0; i < keys; ++i) word += char('a' + i % 26);
    auto measure = [&](const char* selector, size_t at, std::vector<double>& toDelta, std::vector<double>& toRendered) {
        host.eval("window.__vpDebug.timings.keyToDelta.length = 0; window.__vpDebug.timings.keyToRendered.length = 0");
        host.focus(selector);
        if (std::string(selector) == "#rendered")
            host.eval("window.__vpDebug.rendered.placeCaret(" + std::to_string(at) + ")");
        else
            host.send({{"type", "setSelection"}, {"from", at}, {"to", at}});
        host.typeKeys(word);
        vp::test::runFor(std::chrono::milliseconds(300));
        toDelta = numbers(host.eval("window.__vpDebug.timings.keyToDelta"));
        toRendered = numbers(host.eval("window.__vpDebug.timings.keyToRendered"));
    };
    // Type in the middle of the document, inside a paragraph.
    size_t middle = text.find("runs on", text.size() / 2) + 4;
    measure(".cm-content", middle, r.sourceKeyToDelta, r.sourceKeyToRendered);
    measure("#rendered", middle, r.renderedKeyToDelta, r.renderedKeyToRendered);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "split";
    std::vector<size_t> sizes = {size_t(200) << 10, size_t(1) << 20, size_t(5) << 20};
    if (argc > 2) sizes = {size_t(std::stoul(argv[2])) << 10};
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    PageHost host(1400, 900);
    if (!host.load()) {
        std::fprintf(stderr, "editor page did not load\n");
        return 1;
    }
    std::printf("%-8s %12s %12s %14s %14s %14s %14s %12s\n", "size", "init->edit", "init->shown", "src key->delta",
                "src key->shown", "rnd key->delta", "rnd key->shown", "max key->dlt");
    for (size_t bytes : sizes) {
        Result r = run(host, bytes, 40, mode);
        std::vector<double> all = r.sourceKeyToDelta;
        all.insert(all.end(), r.renderedKeyToDelta.begin(), r.renderedKeyToDelta.end());
        std::printf("%-8s %10.0f ms %10.0f ms %11.2f ms %11.2f ms %11.2f ms %11.2f ms %9.1f ms\n",
                    bytes >= (1u << 20) ? (std::to_string(bytes >> 20) + " MB").c_str()
                                        : (std::to_string(bytes >> 10) + " KB").c_str(),
                    r.initEditableMs, r.initRenderedMs, median(r.sourceKeyToDelta), median(r.sourceKeyToRendered),
                    median(r.renderedKeyToDelta), median(r.renderedKeyToRendered), maxOf(all));
        std::fflush(stdout);
    }
    return 0;
}
