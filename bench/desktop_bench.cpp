// The program as a person meets it: started on a generated Markdown file on a
// private X server with the renderer GTK picks by itself, keys pressed through
// the XTest extension, and a key counted as shown when the program's trace
// (VELLAPANE_TRACE) has the page's delta for it and the next frame painted
// after it. Also memory (PSS) and CPU of the program with its web processes,
// and how soon a second window is editable.
#include "BenchStats.h"
#include "e2e/AppSession.h"
#include "support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <X11/keysym.h>
#include <X11/Xlib.h>

extern "C" int XTestFakeKeyEvent(Display*, unsigned int keycode, int isPress, unsigned long delay);

using namespace std::chrono_literals;
using vp::bench::median;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

int64_t nowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Key presses straight into the X server, so a time stamp is taken as the key goes.
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
        if (!dpy_)
            throw std::runtime_error("cannot open display " + display);
    }
    ~Keyboard() { XCloseDisplay(dpy_); }
    // Presses the keys together (modifiers first) and releases them; the press time.
    int64_t press(std::initializer_list<KeySym> keys) {
        std::vector<unsigned> codes;
        for (KeySym k : keys)
            codes.push_back(XKeysymToKeycode(dpy_, k));
        int64_t at = nowUs();
        for (unsigned c : codes)
            XTestFakeKeyEvent(dpy_, c, True, 0);
        XFlush(dpy_);
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
            XTestFakeKeyEvent(dpy_, *it, False, 0);
        XFlush(dpy_);
        return at;
    }

private:
    Display* dpy_;
};

struct TraceEvent {
    int64_t us = 0;
    int page = 0;
    std::string kind;
    int64_t edit = 0;   // delta and frame: the page's edit counter
    int64_t length = 0; // delta: the mirror's length after it
    nlohmann::json changes;
};

std::vector<TraceEvent> readTrace(const App& app) {
    std::vector<TraceEvent> events;
    std::istringstream in(app.log());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("vp-trace "))
            continue;
        std::istringstream f(line.substr(9));
        TraceEvent e;
        std::string page;
        f >> e.us >> page >> e.kind;
        e.page = std::atoi(page.c_str() + 5);
        if (e.kind == "delta" || e.kind == "frame")
            f >> e.edit;
        if (e.kind == "delta") {
            std::string length, changes;
            f >> length;
            std::getline(f, changes);
            e.length = std::atoll(length.c_str() + 7);
            auto at = changes.find("changes=");
            if (at != std::string::npos)
                e.changes = nlohmann::json::parse(changes.substr(at + 8), nullptr, false);
        }
        events.push_back(std::move(e));
    }
    return events;
}

// When the page had painted the edit with the given counter: the first frame after it.
std::optional<int64_t> shownAt(const std::vector<TraceEvent>& events, const TraceEvent& delta) {
    for (const auto& e : events)
        if (e.kind == "frame" && e.page == delta.page && e.edit >= delta.edit && e.us >= delta.us)
            return e.us;
    return std::nullopt;
}

// A change that typed one "x" at the very end of the text.
bool isKeyAtEnd(const TraceEvent& e) {
    if (e.kind != "delta" || !e.changes.is_array() || e.changes.size() != 1)
        return false;
    const auto& c = e.changes[0];
    return c.is_array() && c.size() == 3 && c[2] == "x" && c[0] == c[1] &&
           c[0].get<int64_t>() == e.length - 1;
}

// The net growth of the text by a delta (keys typed, when each adds one unit).
int64_t growth(const TraceEvent& e) {
    int64_t n = 0;
    if (e.changes.is_array())
        for (const auto& c : e.changes)
            if (c.is_array() && c.size() == 3 && c[2].is_string())
                n += int64_t(c[2].get<std::string>().size()) -
                     (c[1].get<int64_t>() - c[0].get<int64_t>());
    return n;
}

struct ProcStat {
    pid_t ppid = 0;
    double cpuSeconds = 0;
};

std::optional<ProcStat> procStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    if (!std::getline(in, s))
        return std::nullopt;
    auto close = s.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream f(s.substr(close + 2));
    std::vector<std::string> fields;
    std::string x;
    while (f >> x)
        fields.push_back(x);
    if (fields.size() < 13)
        return std::nullopt;
    static const double tick = double(sysconf(_SC_CLK_TCK));
    return ProcStat{pid_t(std::atoi(fields[1].c_str())),
                    (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick};
}

// The program and every process it started (its web and network processes).
std::vector<pid_t> family(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            pid_t pid = std::atoi(e->d_name);
            if (pid > 0)
                if (auto st = procStat(pid))
                    parent[pid] = st->ppid;
        }
        closedir(d);
    }
    std::vector<pid_t> out = {root};
    for (size_t i = 0; i < out.size(); ++i)
        for (const auto& [pid, pp] : parent)
            if (pp == out[i])
                out.push_back(pid);
    return out;
}

double cpuSeconds(pid_t root) {
    double sum = 0;
    for (pid_t pid : family(root))
        if (auto st = procStat(pid))
            sum += st->cpuSeconds;
    return sum;
}

// CPU seconds of each process of the family, by name.
std::map<std::string, double> cpuByProcess(pid_t root) {
    std::map<std::string, double> out;
    for (pid_t pid : family(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        if (auto st = procStat(pid))
            out[name + " " + std::to_string(pid)] += st->cpuSeconds;
    }
    return out;
}

// CPU seconds of each thread of the family, by process and thread name.
std::map<std::string, double> cpuByThread(pid_t root) {
    std::map<std::string, double> out;
    for (pid_t pid : family(root)) {
        std::string base = "/proc/" + std::to_string(pid);
        std::ifstream commFile(base + "/comm");
        std::string comm;
        std::getline(commFile, comm);
        if (DIR* d = opendir((base + "/task").c_str())) {
            while (dirent* e = readdir(d)) {
                pid_t tid = std::atoi(e->d_name);
                if (tid <= 0)
                    continue;
                std::ifstream in(base + "/task/" + e->d_name + "/stat");
                std::string st;
                std::getline(in, st);
                auto open = st.find('('), close = st.rfind(')');
                if (open == std::string::npos || close == std::string::npos)
                    continue;
                std::istringstream f(st.substr(close + 2));
                std::vector<std::string> fields;
                std::string x;
                while (f >> x)
                    fields.push_back(x);
                if (fields.size() < 13)
                    continue;
                static const double tick = double(sysconf(_SC_CLK_TCK));
                out[comm + " " + std::to_string(pid) + " / " +
                    st.substr(open + 1, close - open - 1) + " " + e->d_name] +=
                    (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / tick;
            }
            closedir(d);
        }
    }
    return out;
}

// PSS of the program and its processes; each process's share goes to standard error.
double pssMegabytes(pid_t root) {
    double total = 0;
    for (pid_t pid : family(root)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::ifstream commFile("/proc/" + std::to_string(pid) + "/comm");
        std::string line, comm;
        std::getline(commFile, comm);
        double kb = 0;
        while (std::getline(in, line))
            if (line.starts_with("Pss:"))
                kb += std::atof(line.c_str() + 4);
        if (kb > 0)
            std::fprintf(stderr, "    PSS %s %d: %.0f MB\n", comm.c_str(), int(pid), kb / 1024);
        total += kb;
    }
    return total / 1024;
}

constexpr int kSourceX = 250, kRenderedX = 850, kPaneY = 300;
constexpr const char* kMarker = "zqxmiddlemark";

// A running program on its own desktop with one generated document.
struct Session {
    Desktop desktop;
    vp::test::TempDir dir;
    std::filesystem::path file;
    std::optional<Keyboard> keyboard;
    std::optional<App> app;
    std::string window;
    int64_t started = 0;
    int64_t firstKey = 0; // the first Ctrl+End of typeAtEnd

    // `middle`: a paragraph with a word found nowhere else halfway through the text.
    // `program`: another program given the file, in place of the editor.
    explicit Session(size_t bytes, bool middle = false,
                     std::optional<std::filesystem::path> program = std::nullopt) {
        // The renderer GTK and WebKit choose by themselves, as a person gets them.
        desktop.setVariable("GSK_RENDERER", std::nullopt);
        desktop.setVariable("VELLAPANE_TRACE", "1");
        // Extra variables for the program, to compare settings: DESKTOP_BENCH_ENV="NAME=VALUE ...".
        if (const char* extra = std::getenv("DESKTOP_BENCH_ENV")) {
            std::istringstream in(extra);
            std::string pair;
            while (in >> pair)
                if (auto eq = pair.find('='); eq != std::string::npos)
                    desktop.setVariable(pair.substr(0, eq), pair.substr(eq + 1));
        }
        file = dir / "bench.md";
        // DESKTOP_BENCH_SHAPE=paragraph|list|table|quote|code: a document of one block.
        const char* shape = std::getenv("DESKTOP_BENCH_SHAPE");
        std::string text = vp::bench::documentOfShape(bytes, shape ? shape : "");
        if (middle) {
            desktop.setVariable("BARE_VIEW_MARKER", kMarker); // its stand-in for find
            auto at = text.find("## Section heading", text.size() / 2);
            text.insert(at == std::string::npos ? text.size() : at,
                        "Here is the " + std::string(kMarker) + " in the middle.\n\n");
        }
        vp::test::writeFile(file, text);
        keyboard.emplace(desktop.display());
        started = nowUs();
        // Another build of the program, to compare: DESKTOP_BENCH_PROGRAM=PATH (give its
        // resources with DESKTOP_BENCH_ENV="VELLAPANE_RESOURCES=FOLDER").
        if (const char* other = std::getenv("DESKTOP_BENCH_PROGRAM"); !program && other && *other)
            program = other;
        if (program)
            app.emplace(desktop, *program, std::vector<std::string>{file.string()});
        else
            app.emplace(desktop, std::vector<std::string>{file.string()});
    }

    // The program's launch marks, in ms from the start, with the first try's key.
    void printTimeline(int64_t firstKey) const {
        std::fprintf(stderr, "    timeline (ms from launch):");
        for (const auto& e : readTrace(*app))
            if (e.kind != "delta" && e.kind != "frame")
                std::fprintf(stderr, " %s=%.0f", e.kind.c_str(), double(e.us - started) / 1000);
        std::fprintf(stderr, " first-key=%.0f\n", double(firstKey - started) / 1000);
    }

    // As a person would: once the window is there, click into the source, Ctrl+End,
    // type "x", and again every so often until the key lands at the end. The time
    // from the start until the frame that shows it, in ms (-1 on time-out).
    double typeAtEnd(std::chrono::seconds timeout) {
        auto w = desktop.waitForWindow("^bench.md$", timeout);
        if (!w)
            return -1;
        window = *w;
        int64_t deadline =
            nowUs() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
        while (nowUs() < deadline) {
            desktop.click(window, kSourceX, kPaneY);
            int64_t pressed = keyboard->press({XK_Control_L, XK_End});
            if (!firstKey)
                firstKey = pressed;
            keyboard->press({XK_x});
            int64_t retry = nowUs() + 700000;
            while (nowUs() < std::min(retry, deadline)) {
                auto events = readTrace(*app);
                for (const auto& e : events)
                    if (isKeyAtEnd(e))
                        if (auto shown = shownAt(events, e))
                            return double(*shown - started) / 1000;
                std::this_thread::sleep_for(10ms);
            }
        }
        return -1;
    }

    // As a person would reach the middle: Ctrl+F, the marker word, Escape (the match is
    // selected and shown in both panes).
    void findMarker() {
        keyboard->press({XK_Control_L, XK_f});
        std::this_thread::sleep_for(1s);
        for (const char* c = kMarker; *c; ++c) {
            keyboard->press({KeySym(XK_a + (*c - 'a'))});
            std::this_thread::sleep_for(50ms);
        }
        std::this_thread::sleep_for(2s);
        keyboard->press({XK_Escape});
        std::this_thread::sleep_for(1s);
    }

    // Switches the view mode with its shortcut: '1' rendered only, '2' source only, '3' split.
    void viewMode(char which) {
        keyboard->press({XK_Control_L, KeySym(XK_0 + (which - '0'))});
        std::this_thread::sleep_for(1s);
    }

    // Waits until the program and its web processes use less than `cores` for a second.
    void settle(double cores, std::chrono::seconds timeout) {
        auto end = vp::bench::Clock::now() + timeout;
        while (vp::bench::Clock::now() < end) {
            double a = cpuSeconds(app->pid());
            std::this_thread::sleep_for(1s);
            if (cpuSeconds(app->pid()) - a < cores)
                return;
        }
    }
};

struct Typing {
    std::vector<double> latencies; // key press to the frame after its delta, ms
    int missing = 0;
    double cpuPerKeyMs = -1;
    double at = -1; // where the first key landed, as a fraction of the text
};

Typing typeKeys(Session& s, int x, int keys, int perSecond) {
    Typing t;
    s.desktop.click(s.window, x, kPaneY);
    std::this_thread::sleep_for(1s);
    size_t before = readTrace(*s.app).size();
    double cpu0 = cpuSeconds(s.app->pid());
    auto cpuEach0 = cpuByProcess(s.app->pid());
    std::vector<int64_t> sent;
    int64_t start = nowUs();
    for (int k = 0; k < keys; ++k) {
        int64_t at = start + int64_t(k) * 1000000 / perSecond;
        while (nowUs() < at)
            std::this_thread::sleep_for(200us);
        sent.push_back(s.keyboard->press({XK_x}));
    }
    // Until every key is in the page's text and painted, or a minute passed.
    std::vector<TraceEvent> events;
    int64_t deadline = nowUs() + 60000000;
    for (;;) {
        events = readTrace(*s.app);
        int64_t grown = 0;
        const TraceEvent* last = nullptr;
        for (size_t i = before; i < events.size(); ++i)
            if (events[i].kind == "delta") {
                grown += growth(events[i]);
                last = &events[i];
            }
        if ((grown >= keys && last && shownAt(events, *last)) || nowUs() > deadline)
            break;
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(300ms);
    t.cpuPerKeyMs = (cpuSeconds(s.app->pid()) - cpu0) * 1000 / keys;
    for (const auto& [name, seconds] : cpuByProcess(s.app->pid()))
        std::fprintf(stderr, "    CPU/key %s: %.1f ms\n", name.c_str(),
                     (seconds - cpuEach0[name]) * 1000 / keys);
    // Key k is shown with the delta that brought the text's growth past k.
    int64_t grown = 0;
    size_t k = 0;
    for (size_t i = before; i < events.size() && k < sent.size(); ++i) {
        if (events[i].kind != "delta")
            continue;
        if (t.at < 0 && events[i].changes.is_array() && !events[i].changes.empty() &&
            events[i].length > 0)
            t.at = double(events[i].changes[0][0].get<int64_t>()) / double(events[i].length);
        grown += growth(events[i]);
        auto shown = shownAt(events, events[i]);
        while (k < sent.size() && int64_t(k) < grown) {
            if (shown)
                t.latencies.push_back(double(*shown - sent[k]) / 1000);
            else
                ++t.missing;
            ++k;
        }
    }
    t.missing += int(sent.size() - k);
    return t;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

std::string sizeName(size_t kb) {
    return kb >= 1024 ? std::to_string(kb / 1024) + " MB" : std::to_string(kb) + " KB";
}

// CPU of the program and its web processes over 10 s, in % of a core; each process's
// share goes to standard error.
double idleShare(const Session& s) {
    auto before = cpuByProcess(s.app->pid());
    std::this_thread::sleep_for(10s);
    double total = 0;
    for (const auto& [name, seconds] : cpuByProcess(s.app->pid())) {
        double share = (seconds - before[name]) * 10; // % of a core over 10 s
        total += share;
        std::fprintf(stderr, "    idle %s: %.1f%%\n", name.c_str(), share);
    }
    return total;
}

void runOpen(const std::vector<size_t>& sizes, int rounds) {
    std::printf("open: launch -> key at end shown; PSS 10 s later; idle CPU over the next 10 s "
                "with the caret in the source pane, then 10-20 s after a click into the rendered "
                "pane (medians of %d)\n",
                rounds);
    std::printf("%-7s %12s %10s %12s %14s\n", "size", "key shown", "PSS MB", "idle source",
                "idle rendered");
    for (size_t kb : sizes) {
        std::vector<double> shown, pss, idle, idleRendered;
        for (int r = 0; r < rounds; ++r) {
            Session s(kb * 1024);
            double ms = s.typeAtEnd(180s);
            if (ms < 0) {
                std::string log = s.app->log();
                std::fprintf(stderr, "%s: the key never showed; the program's log ends:\n%s\n",
                             sizeName(kb).c_str(),
                             log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
                continue;
            }
            shown.push_back(ms);
            s.printTimeline(s.firstKey);
            std::this_thread::sleep_until(
                vp::bench::Clock::now() +
                std::chrono::milliseconds(int64_t(s.started / 1000 + ms + 10000 - nowUs() / 1000)));
            pss.push_back(pssMegabytes(s.app->pid()));
            idle.push_back(idleShare(s));
            s.desktop.click(s.window, kRenderedX, kPaneY);
            std::this_thread::sleep_for(10s);
            idleRendered.push_back(idleShare(s));
            std::fprintf(stderr, "  %s round %d: %.0f ms, %.0f MB, %.1f%% / %.1f%%\n",
                         sizeName(kb).c_str(), r + 1, ms, pss.back(), idle.back(),
                         idleRendered.back());
        }
        std::printf("%-7s %9.0f ms %10.0f %11.1f%% %13.1f%%\n", sizeName(kb).c_str(), median(shown),
                    median(pss), median(idle), median(idleRendered));
        std::fflush(stdout);
    }
}

void runTyping(const std::vector<size_t>& sizes, int rounds) {
    std::printf("typing: 100 keys at 20/s in each pane; key -> frame after its delta (medians of "
                "%d rounds)\n",
                rounds);
    std::printf("%-7s %-8s %9s %9s %9s %8s %9s\n", "size", "pane", "median", "p90", "max", "<=50ms",
                "CPU/key");
    for (size_t kb : sizes) {
        std::map<std::string, std::vector<Typing>> results;
        for (int r = 0; r < rounds; ++r) {
            Session s(kb * 1024);
            if (s.typeAtEnd(180s) < 0)
                continue;
            s.settle(1.2, 90s);
            for (auto [pane, x] :
                 {std::pair{"source", kSourceX}, std::pair{"rendered", kRenderedX}}) {
                results[pane].push_back(typeKeys(s, x, 100, 20));
                const auto& t = results[pane].back();
                std::fprintf(
                    stderr,
                    "  %s %s round %d: median %.0f ms, max %.0f ms, %d missing, %.0f ms CPU/key\n",
                    sizeName(kb).c_str(), pane, r + 1, median(t.latencies),
                    percentile(t.latencies, 1), t.missing, t.cpuPerKeyMs);
                s.settle(1.2, 30s);
            }
        }
        for (const char* pane : {"source", "rendered"}) {
            std::vector<double> med, p90, max, within, cpu;
            for (const auto& t : results[pane]) {
                med.push_back(median(t.latencies));
                p90.push_back(percentile(t.latencies, 0.9));
                max.push_back(t.missing ? -1 : percentile(t.latencies, 1));
                within.push_back(double(std::count_if(t.latencies.begin(), t.latencies.end(),
                                                      [](double v) { return v <= 50; })));
                cpu.push_back(t.cpuPerKeyMs);
            }
            std::printf("%-7s %-8s %6.0f ms %6.0f ms %6.0f ms %7.0f%% %6.1f ms\n",
                        sizeName(kb).c_str(), pane, median(med), median(p90), median(max),
                        median(within), median(cpu));
        }
        std::fflush(stdout);
    }
}

// Busy loops at a lower priority that make the machine busy until they are stopped (and
// at most `limit` later, should this program die first).
class BusyLoops {
public:
    BusyLoops(int count, std::chrono::seconds limit) {
        for (int i = 0; i < count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                [[maybe_unused]] int niceness = nice(5); // -1 leaves it as it was
                auto end = vp::bench::Clock::now() + limit;
                volatile uint64_t x = 0;
                while (vp::bench::Clock::now() < end)
                    for (int k = 0; k < 1000000; ++k)
                        x = x + 1;
                _exit(0);
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

double loadAverage() {
    double one = -1;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

void printTyping(const std::string& label, size_t kb, const std::vector<Typing>& results) {
    std::vector<double> med, p90, max, within, cpu;
    for (const auto& t : results) {
        med.push_back(median(t.latencies));
        p90.push_back(percentile(t.latencies, 0.9));
        max.push_back(t.missing ? -1 : percentile(t.latencies, 1));
        within.push_back(100.0 *
                         double(std::count_if(t.latencies.begin(), t.latencies.end(),
                                              [](double v) { return v <= 50; })) /
                         double(std::max<size_t>(1, t.latencies.size() + size_t(t.missing))));
        cpu.push_back(t.cpuPerKeyMs);
    }
    std::printf("%-7s %-17s %6.0f ms %6.0f ms %6.0f ms %7.0f%% %6.1f ms\n", sizeName(kb).c_str(),
                label.c_str(), median(med), median(p90), median(max), median(within), median(cpu));
    std::fflush(stdout);
}

// Typing in the middle of the document: in split view in each pane, then rendered only and
// source only.
void runMiddle(const std::vector<size_t>& sizes, int rounds) {
    std::printf("middle: keys at 20/s halfway through the text; key -> frame after its delta "
                "(medians of %d rounds)\n",
                rounds);
    std::printf("%-7s %-17s %9s %9s %9s %8s %9s\n", "size", "view / pane", "median", "p90", "max",
                "<=50ms", "CPU/key");
    struct Run {
        const char* label;
        char mode;
        int x;
    };
    const Run runs[] = {{"split / source", '3', kSourceX},
                        {"split / rendered", '3', kRenderedX},
                        {"rendered only", '1', kRenderedX},
                        {"source only", '2', kSourceX}};
    // DESKTOP_BENCH_BUSY=N: N busy loops run meanwhile; DESKTOP_BENCH_KEYS: keys per run.
    const char* busyVar = std::getenv("DESKTOP_BENCH_BUSY");
    const char* keysVar = std::getenv("DESKTOP_BENCH_KEYS");
    const int keys = keysVar ? std::max(1, std::atoi(keysVar)) : 100;
    for (size_t kb : sizes) {
        std::map<std::string, std::vector<Typing>> results;
        for (int r = 0; r < rounds; ++r) {
            std::optional<BusyLoops> loops;
            if (busyVar)
                loops.emplace(std::atoi(busyVar), 600s);
            Session s(kb * 1024, true);
            if (s.typeAtEnd(180s) < 0)
                continue;
            // Without settling, as a person who starts typing at once (DESKTOP_BENCH_EAGER=1).
            const bool eager = std::getenv("DESKTOP_BENCH_EAGER") != nullptr;
            if (!eager)
                s.settle(1.2, 90s);
            for (const auto& run : runs) {
                s.viewMode(run.mode);
                s.findMarker();
                if (!eager)
                    s.settle(1.2, 30s);
                results[run.label].push_back(typeKeys(s, run.x, keys, 20));
                std::fprintf(stderr, "    load %.1f\n", loadAverage());
                if (results[run.label].back().missing) { // what the program said about it
                    std::string log = s.app->log();
                    std::fprintf(stderr, "    the program's log ends:\n%s\n",
                                 log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
                }
                const auto& t = results[run.label].back();
                std::fprintf(stderr,
                             "  %s %s round %d: at %.3f, median %.0f ms, max %.0f ms, %d missing, "
                             "%.0f ms CPU/key\n",
                             sizeName(kb).c_str(), run.label, r + 1, t.at, median(t.latencies),
                             percentile(t.latencies, 1), t.missing, t.cpuPerKeyMs);
                s.settle(1.2, 30s);
            }
        }
        for (const auto& run : runs)
            printTyping(run.label, kb, results[run.label]);
    }
}

// Idle while the machine is busy: busy loops (DESKTOP_BENCH_BUSY, default 8) run from the
// launch on; the view mode is chosen right after the key at the end, and CPU is measured
// from 10 to 30 s after that.
void runIdle(const std::vector<size_t>& sizes, int rounds) {
    const char* busyVar = std::getenv("DESKTOP_BENCH_BUSY");
    const int busy = busyVar ? std::atoi(busyVar) : 8;
    std::printf("idle: CPU 10-30 s after the document showed, %d busy loops (nice 5) running "
                "(medians of %d)\n",
                busy, rounds);
    std::printf("%-7s %-14s %8s %8s\n", "size", "view", "idle", "load");
    const std::pair<const char*, char> modes[] = {
        {"split", '3'}, {"source only", '2'}, {"rendered only", '1'}};
    for (size_t kb : sizes)
        for (const auto& [label, mode] : modes) {
            std::vector<double> idle, load;
            for (int r = 0; r < rounds; ++r) {
                BusyLoops loops(busy, 120s);
                Session s(kb * 1024);
                if (s.typeAtEnd(180s) < 0)
                    continue;
                s.viewMode(mode);
                // viewMode waited 1 s; DESKTOP_BENCH_IDLE_AFTER starts later, to compare.
                const char* after = std::getenv("DESKTOP_BENCH_IDLE_AFTER");
                std::this_thread::sleep_for(
                    std::chrono::seconds((after ? std::atoi(after) : 10) - 1));
                auto before = cpuByProcess(s.app->pid());
                auto threadsBefore = cpuByThread(s.app->pid());
                std::this_thread::sleep_for(20s);
                for (const auto& [name, seconds] : cpuByThread(s.app->pid()))
                    if (seconds - threadsBefore[name] > 0.005)
                        std::fprintf(stderr, "    thread %s: %.2f s\n", name.c_str(),
                                     seconds - threadsBefore[name]);
                double total = 0;
                for (const auto& [name, seconds] : cpuByProcess(s.app->pid())) {
                    double share = (seconds - before[name]) * 5; // % of a core over 20 s
                    total += share;
                    std::fprintf(stderr, "    idle %s: %.1f%%\n", name.c_str(), share);
                }
                idle.push_back(total);
                load.push_back(loadAverage());

                std::fprintf(stderr, "  %s %s round %d: %.1f%%, load %.1f\n", sizeName(kb).c_str(),
                             label, r + 1, total, load.back());
            }
            std::printf("%-7s %-14s %7.1f%% %8.1f\n", sizeName(kb).c_str(), label, median(idle),
                        median(load));
            std::fflush(stdout);
        }
}

// CPU per key of the editor beside a bare web view holding one editable element with the
// same text (the floor of this rendering path), run by turns in one run: keys at the end of
// the text, or halfway through it (`middle`, reached with Ctrl+F in both), in split view in
// the editor's source and rendered panes, and in the bare view.
void runBare(const std::vector<size_t>& sizes, int rounds, bool middle) {
    std::printf("bare: 100 keys at 20/s %s; the editor beside a bare editable web view "
                "with the same text (medians of %d)\n",
                middle ? "halfway through the text" : "at the end", rounds);
    std::printf("%-7s %-17s %9s %9s %9s %8s %9s\n", "size", "view", "median", "p90", "max",
                "<=50ms", "CPU/key");
    const auto bare = std::filesystem::path(VP_BIN_DIR) / "bare_editable_view";
    for (size_t kb : sizes) {
        std::map<std::string, std::vector<Typing>> results;
        for (int r = 0; r < rounds; ++r) {
            {
                Session s(kb * 1024, middle);
                if (s.typeAtEnd(180s) < 0) {
                    std::string log = s.app->log();
                    std::fprintf(
                        stderr, "  %s round %d: the editor's key never showed; its log ends:\n%s\n",
                        sizeName(kb).c_str(), r + 1,
                        log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
                    continue;
                }
                s.settle(1.2, 90s);
                for (auto [pane, x] : {std::pair{"editor source", kSourceX},
                                       std::pair{"editor rendered", kRenderedX}}) {
                    if (middle) {
                        s.findMarker();
                        s.settle(1.2, 30s);
                    }
                    results[pane].push_back(typeKeys(s, x, 100, 20));
                    s.settle(1.2, 30s);
                }
            }
            Session s(kb * 1024, middle, bare);
            if (s.typeAtEnd(180s) < 0) {
                std::fprintf(stderr, "  %s round %d: the bare view's key never showed\n",
                             sizeName(kb).c_str(), r + 1);
                continue;
            }
            s.settle(1.2, 90s);
            if (middle) {
                s.findMarker();
                s.settle(1.2, 30s);
            }
            results["bare view"].push_back(typeKeys(s, kSourceX, 100, 20));
            std::fprintf(stderr, "  %s round %d: keys at %.3f / %.3f / %.3f of the text\n",
                         sizeName(kb).c_str(), r + 1, results["editor source"].back().at,
                         results["editor rendered"].back().at, results["bare view"].back().at);
            for (const auto& [label, runs] : results)
                std::fprintf(stderr, "  %s %s round %d: %.1f ms CPU/key\n", sizeName(kb).c_str(),
                             label.c_str(), r + 1, runs.empty() ? -1.0 : runs.back().cpuPerKeyMs);
        }
        for (const char* label : {"editor source", "editor rendered", "bare view"})
            printTyping(label, kb, results[label]);
        auto cpu = [&](const char* label) {
            std::vector<double> v;
            for (const auto& t : results[label])
                v.push_back(t.cpuPerKeyMs);
            return median(v);
        };
        std::printf("%-7s CPU/key over the bare view: source %.2fx, rendered %.2fx\n",
                    sizeName(kb).c_str(), cpu("editor source") / cpu("bare view"),
                    cpu("editor rendered") / cpu("bare view"));
        std::fflush(stdout);
    }
}

void runWindow(int rounds) {
    std::printf("second window: key or launch -> its page editable (medians of %d)\n", rounds);
    std::vector<double> newWindow, openFile;
    for (int r = 0; r < rounds; ++r) {
        Session s(10 * 1024);
        if (s.typeAtEnd(60s) < 0)
            continue;
        s.settle(1.2, 30s);
        auto editableAfter = [&](int64_t since) -> double {
            int64_t deadline = nowUs() + 30000000;
            while (nowUs() < deadline) {
                for (const auto& e : readTrace(*s.app))
                    if (e.kind == "editable" && e.us > since)
                        return double(e.us - since) / 1000;
                std::this_thread::sleep_for(5ms);
            }
            return -1;
        };
        int64_t t1 = s.keyboard->press({XK_Control_L, XK_n});
        newWindow.push_back(editableAfter(t1));
        s.settle(1.2, 30s);
        auto other = s.dir / "other.md";
        vp::test::writeFile(other, vp::bench::markdownDocument(10 * 1024));
        int64_t t2 = nowUs();
        App second(s.desktop, {other.string()}); // hands the file to the running program
        openFile.push_back(editableAfter(t2));
        std::fprintf(stderr, "  round %d: new window %.0f ms, open from a second launch %.0f ms\n",
                     r + 1, newWindow.back(), openFile.back());
    }
    std::printf("new window (Ctrl+N)          %6.0f ms\n", median(newWindow));
    std::printf("open a file (second launch)  %6.0f ms\n", median(openFile));
}

} // namespace

int main(int argc, char** argv) {
    // desktop_bench [open|typing|middle|idle|bare|baremiddle|window|all] [ROUNDS] [KB...]
    std::string what = argc > 1 ? argv[1] : "all";
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<size_t> sizes;
    for (int i = 3; i < argc; ++i)
        sizes.push_back(size_t(std::atol(argv[i])));
    try {
        if (what == "open" || what == "all")
            runOpen(sizes.empty() ? std::vector<size_t>{10, 1024, 5120, 20480} : sizes, rounds);
        if (what == "typing" || what == "all")
            runTyping(sizes.empty() ? std::vector<size_t>{1024, 5120} : sizes, rounds);
        if (what == "idle")
            runIdle(sizes.empty() ? std::vector<size_t>{1024, 5120, 20480} : sizes, rounds);
        if (what == "middle")
            runMiddle(sizes.empty() ? std::vector<size_t>{5120, 20480} : sizes, rounds);
        if (what == "bare" || what == "baremiddle")
            runBare(sizes.empty() ? std::vector<size_t>{1024, 5120} : sizes, rounds,
                    what == "baremiddle");
        if (what == "window" || what == "all")
            runWindow(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "desktop_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
