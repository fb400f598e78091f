// Keys typed while the editor page is busy with a document it struggles to render: they land
// where the person put the caret, however long the page stays busy and however loaded the
// machine is.
#include "AppSession.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

// One paragraph that markdown-it takes very long over: an unclosed image before a link, 8,000
// times (224,000 bytes).
std::string pathologicalParagraph() {
    std::string text;
    for (int i = 0; i < 8000; ++i)
        text += "![i](x.pn [x](http://e.com) ";
    return text;
}

// Processes spinning on the given CPUs until the end of the scope, so a program pinned there
// gets what is left.
class BusyCores {
public:
    explicit BusyCores(const std::vector<int>& cpus) {
        for (int cpu : cpus) {
            pid_t pid = fork();
            if (pid == 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                sched_setaffinity(0, sizeof set, &set);
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The first `count` CPUs this test may run on.
std::vector<int> someCpus(int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<int>(cpus.size()) < count; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

class BusyPageE2E : public testing::Test {
protected:
    // Opens the file, clicks into the source pane as soon as the window shows, presses
    // Ctrl+End and types the marker; the file must end up with the marker at its end.
    void typeAtTheEndAsSoonAsTheWindowShows(const std::vector<int>& pinnedTo) {
        auto path = dir / "busy.md";
        const std::string text = pathologicalParagraph();
        vp::test::writeFile(path, text);
        std::filesystem::path program = std::filesystem::path(VP_BIN_DIR) / "vellapane";
        std::vector<std::string> args = {path.string()};
        if (!pinnedTo.empty()) {
            std::string list;
            for (int cpu : pinnedTo)
                list += (list.empty() ? "" : ",") + std::to_string(cpu);
            args.insert(args.begin(), {"-c", list, program.string()});
            program = "/usr/bin/taskset";
        }
        App app(desktop, program, args);
        auto window = desktop.waitForWindow("^busy.md$", 120s);
        ASSERT_TRUE(window) << app.log();
        desktop.clickPane(*window, vp::e2e::Pane::source);
        desktop.key(*window, "ctrl+End");
        desktop.type(*window, "QMARKQ");
        const std::string want = text + "QMARKQ";
        bool landed = vp::e2e::waitForFile(path, want, 240s);
        std::string got = vp::test::readFile(path);
        auto at = got.find("QMARKQ");
        EXPECT_TRUE(landed) << "the marker is at " << (at == std::string::npos ? -1L : long(at))
                            << " of " << got.size() << ": ..."
                            << (at == std::string::npos ? std::string()
                                                        : got.substr(at > 20 ? at - 20 : 0, 46))
                            << "\n"
                            << app.log();
    }

    Desktop desktop;
    vp::test::TempDir dir;
};

// Ten by default; VP_BUSY_RUNS asks for another number.
int runs() {
    const char* n = std::getenv("VP_BUSY_RUNS");
    return n ? std::max(1, std::atoi(n)) : 10;
}

} // namespace

TEST_F(BusyPageE2E, KeysTypedWhileAHugeParagraphRendersLandAtTheEnd) {
    for (int run = 0; run < runs(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        typeAtTheEndAsSoonAsTheWindowShows({});
    }
}

TEST_F(BusyPageE2E, KeysLandAtTheEndWithTheProgramOnOneOrTwoBusyCores) {
    for (int cores : {1, 2}) {
        SCOPED_TRACE(std::to_string(cores) + " busy cores");
        auto cpus = someCpus(cores);
        BusyCores busy(cpus);
        typeAtTheEndAsSoonAsTheWindowShows(cpus);
    }
}

// Keys typed faster than the page takes them, then the window closed at once: WebKit still
// holds some of them for the page, and the file gets them all the same.
TEST_F(BusyPageE2E, KeysTheBusyPageHasNotHadYetAreSavedWhenTheWindowCloses) {
    auto path = dir / "line.md";
    // One line of 5 MB: each key costs the page more than the time between two keys.
    std::string text;
    const char* words[] = {"lorem ", "*ipsum* ", "dolor ", "`sit` ", "amet "};
    for (size_t i = 0; text.size() < 5'000'000; ++i)
        text += words[i % 5];
    text += "\n";
    vp::test::writeFile(path, text);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "line.md");
    ASSERT_FALSE(window.empty());
    desktop.clickPane(window, vp::e2e::Pane::source);
    desktop.key(window, "ctrl+End");
    desktop.type(window, "QMARKQ");
    desktop.key(window, "ctrl+w");
    EXPECT_TRUE(app.wait(60s).has_value()) << "the program did not end with its window\n"
                                           << app.log();
    std::string got = vp::test::readFile(path);
    EXPECT_EQ(got.substr(text.size() > 10 ? text.size() - 10 : 0),
              text.substr(text.size() - 10) + "QMARKQ");
}
