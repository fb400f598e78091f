// Drives the real editor page in WebKitGTK with large Markdown documents and prints
// medians: key press to its "docDelta", key press to an up-to-date rendered pane,
// "init" to an editable page, and how the page copes with 5 MB.
#include "bench/BenchStats.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using vp::test::PageHost;

using vp::bench::Clock;
using vp::bench::median;

namespace {

double maxOf(const std::vector<double>& v) {
    return v.empty() ? -1 : *std::max_element(v.begin(), v.end());
}

std::vector<double> numbers(const json& j) {
    std::vector<double> out;
    if (j.is_array())
        for (auto& x : j)
            out.push_back(x.get<double>());
    return out;
}

// The parent of a process, 0 when unknown.
long parentOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line))
        return 0;
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// CPU time (user + system) in seconds of the WebKit web processes started by this process.
double webProcessCpuSeconds() {
    double total = 0;
    const long self = getpid();
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line))
            continue;
        auto close = line.rfind(')');
        auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        if (line.substr(open + 1, close - open - 1).find("WebKitWebProces") == std::string::npos)
            continue;
        bool ours = false;
        for (long p = parentOf(std::stol(entry.path().filename())); p > 1; p = parentOf(p)) {
            if (p == self) {
                ours = true;
                break;
            }
        }
        if (!ours)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::vector<std::string> f;
        for (std::string x; rest >> x;)
            f.push_back(x);
        // After the name: state is field 3 of the file, utime field 14 and stime field 15.
        if (f.size() < 13)
            continue;
        total += (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// Proportional set size in MB of the web processes started by this process.
double webProcessPssMb() {
    double kb = 0;
    const long self = getpid();
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (!comm || !std::getline(comm, name) || name.find("WebKitWebProces") == std::string::npos)
            continue;
        bool ours = false;
        for (long p = parentOf(std::stol(entry.path().filename())); p > 1; p = parentOf(p))
            ours = ours || p == self;
        if (!ours)
            continue;
        std::ifstream rollup(entry.path() / "smaps_rollup");
        for (std::string line; std::getline(rollup, line);) {
            if (line.rfind("Pss:", 0) == 0)
                kb += std::stod(line.substr(4));
        }
    }
    return kb / 1024;
}

struct Result {
    double initEditableMs = 0, initScreenMs = 0, initRenderedMs = 0, maxTaskMs = 0, pssMb = 0;
    // Web process CPU per key, both panes, until the rendered pane had taken in every key
    // and found every block again; the longest of the two waits for that after the keys.
    double cpuPerKeyMs = 0, settledMs = 0;
    std::vector<double> sourceKeyToDelta, sourceKeyToRendered, renderedKeyToDelta,
        renderedKeyToRendered;
};

Result run(PageHost& host, size_t bytes, int keys, const std::string& mode,
           const std::string& shape) {
    Result r;
    std::string text = vp::bench::documentOfShape(bytes, shape);
    json init = {{"type", "init"},        {"text", text},         {"viewMode", mode},
                 {"appearance", "light"}, {"splitFraction", 0.5}, {"scrollSync", true},
                 {"lineNumbers", true}};
    auto t0 = Clock::now();
    host.send(init);
    host.eval("0"); // evaluations run in order: this one returns once "init" has been handled
    // The longest gap between two turns of the page's event loop from here until the
    // rendered pane is complete: the longest task a key press could wait behind.
    host.eval(
        "(() => { const c = new MessageChannel(); let last = performance.now(); window.__vpMaxTask "
        "= 0;"
        " window.__vpTicking = true; c.port1.onmessage = () => { const now = performance.now();"
        " window.__vpMaxTask = Math.max(window.__vpMaxTask, now - last); last = now;"
        " if (window.__vpTicking) c.port2.postMessage(0); }; c.port2.postMessage(0); })()");
    r.initEditableMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    vp::test::runUntil(
        [&] {
            return host.eval("window.__vpDebug.screenReady ? window.__vpDebug.screenReady() : "
                             "!window.__vpDebug.pendingRender()") == true;
        },
        std::chrono::seconds(120));
    r.initScreenMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    vp::test::runUntil([&] { return host.eval("!window.__vpDebug.pendingRender()") == true; },
                       std::chrono::seconds(120));
    r.initRenderedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    host.eval("window.__vpTicking = false");
    r.maxTaskMs = host.eval("window.__vpMaxTask").get<double>();

    std::string word;
    for (int i = 0; i < keys; ++i)
        word += char('a' + i % 26);
    auto measure = [&](const char* selector, size_t at, std::vector<double>& toDelta,
                       std::vector<double>& toRendered) {
        host.eval("window.__vpDebug.timings.keyToDelta.length = 0; "
                  "window.__vpDebug.timings.keyToRendered.length = 0");
        host.focus(selector);
        if (std::string(selector) == "#rendered")
            host.eval("window.__vpDebug.rendered.placeCaret(" + std::to_string(at) + ")");
        else
            host.send({{"type", "setSelection"}, {"from", at}, {"to", at}});
        const double cpu0 = webProcessCpuSeconds();
        host.typeKeys(word);
        const auto typed = Clock::now();
        vp::test::runFor(std::chrono::milliseconds(300));
        vp::test::runUntil([&] { return host.eval("!window.__vpDebug.pendingRender()") == true; },
                           std::chrono::seconds(120));
        r.settledMs = std::max(
            r.settledMs, std::chrono::duration<double, std::milli>(Clock::now() - typed).count());
        const double paneCpuMs = 1000 * (webProcessCpuSeconds() - cpu0) / keys;
        std::fprintf(stderr, "web process CPU a key, %s: %.1f ms\n", selector, paneCpuMs);
        r.cpuPerKeyMs += paneCpuMs / 2;
        toDelta = numbers(host.eval("window.__vpDebug.timings.keyToDelta"));
        toRendered = numbers(host.eval("window.__vpDebug.timings.keyToRendered"));
    };
    // Type in the middle of the document, inside a paragraph.
    size_t middle = text.find("runs on", text.size() / 2);
    if (middle == std::string::npos)
        middle = text.find(" of a long block", text.size() / 2);
    middle += 4;
    measure(".cm-content", middle, r.sourceKeyToDelta, r.sourceKeyToRendered);
    measure("#rendered", middle, r.renderedKeyToDelta, r.renderedKeyToRendered);
    host.eval("window.gc && window.gc()");
    vp::test::runFor(std::chrono::seconds(2));
    r.pssMb = webProcessPssMb();
    return r;
}

// Idle: a small document, the window focused, nothing typed; the web process's CPU share.
int runIdle(PageHost& host, size_t bytes, const std::string& shape) {
    std::string text = vp::bench::documentOfShape(bytes, shape);
    host.send({{"type", "init"},
               {"text", text},
               {"viewMode", "split"},
               {"appearance", "light"},
               {"splitFraction", 0.5},
               {"scrollSync", true},
               {"lineNumbers", true}});
    if (const char* extra = g_getenv("VP_IDLE_SCRIPT"))
        host.eval(extra);
    // As after opening a file and going to its end: the caret at the end of the source.
    host.focus(".cm-content");
    host.pressKey("ctrl+End");
    // VP_IDLE_MODE: then the view mode (editorOnly, previewOnly), as the program's keys do.
    const char* mode = g_getenv("VP_IDLE_MODE");
    if (mode)
        host.send({{"type", "setViewMode"}, {"mode", mode}});
    bool first = true;
    for (const char* pane : {".cm-content", "#rendered"}) {
        if (mode && std::string(mode) != "split" &&
            (std::string(mode) == "previewOnly") != (pane[0] == '#'))
            continue;
        host.focus(pane);
        // Measured from 10 s after the document was shown (2 s after the first pane's turn).
        vp::test::runFor(std::chrono::seconds(first ? 10 : 2));
        first = false;
        double before = webProcessCpuSeconds();
        auto t0 = Clock::now();
        vp::test::runFor(std::chrono::seconds(10));
        double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        double cpu = webProcessCpuSeconds() - before;
        std::printf("idle, focus in %-12s web process CPU %.2f%% of a core over %.0f s\n", pane,
                    100 * cpu / wall, wall);
        // VP_IDLE_REPORT: a script whose value is printed after each pane's turn.
        if (const char* report = g_getenv("VP_IDLE_REPORT"))
            std::printf("%s\n", host.eval(report).dump().c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "split";
    std::vector<size_t> sizes = {size_t(200) << 10, size_t(1) << 20, size_t(5) << 20,
                                 size_t(20) << 20};
    if (argc > 2)
        sizes = {size_t(std::stoul(argv[2])) << 10};
    // A document of one block: paragraph, list, table, quote or code (see documentOfShape).
    const std::string shape = argc > 3 ? argv[3] : "";
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    PageHost host(1400, 900);
    if (!host.load()) {
        std::fprintf(stderr, "editor page did not load\n");
        return 1;
    }
    if (mode == "idle")
        return runIdle(host, argc > 2 ? size_t(std::stoul(argv[2])) << 10 : 1600, shape);
    std::printf("%-8s %12s %12s %12s %14s %14s %14s %14s %12s %12s %10s %10s %10s\n", "size",
                "init->edit", "init->screen", "init->parsed", "src key->delta", "src key->shown",
                "rnd key->delta", "rnd key->shown", "max key->dlt", "max task", "web PSS",
                "CPU/key", "settled");
    for (size_t bytes : sizes) {
        Result r = run(host, bytes, 40, mode, shape);
        std::vector<double> all = r.sourceKeyToDelta;
        all.insert(all.end(), r.renderedKeyToDelta.begin(), r.renderedKeyToDelta.end());
        std::printf("%-8s %10.0f ms %10.0f ms %10.0f ms %11.2f ms %11.2f ms %11.2f ms %11.2f ms "
                    "%9.1f ms %9.1f ms %7.0f MB %7.1f ms %7.0f ms\n",
                    bytes >= (1u << 20) ? (std::to_string(bytes >> 20) + " MB").c_str()
                                        : (std::to_string(bytes >> 10) + " KB").c_str(),
                    r.initEditableMs, r.initScreenMs, r.initRenderedMs, median(r.sourceKeyToDelta),
                    median(r.sourceKeyToRendered), median(r.renderedKeyToDelta),
                    median(r.renderedKeyToRendered), maxOf(all), r.maxTaskMs, r.pssMb,
                    r.cpuPerKeyMs, r.settledMs);
        std::fflush(stdout);
    }
    return 0;
}
