/*
 * Runs the program end to end on a private desktop. Desktop starts an X server and a session bus,
 * each in a process group of its own, over a fresh home with XDG directories, and waits until both
 * answer. App spawns the program with Desktop's environment and a log file of its own. Desktop
 * drives windows through xdotool: each call is a separate process, and its output is captured
 * through a temporary file. The waiting helpers poll a condition against a deadline.
 */
#include "AppSession.h"

#include "app/platform/AppInfo.h"
#include "app/platform/UserDefaults.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vp::e2e {
namespace {

using namespace std::chrono_literals;

// Strips only trailing newlines and spaces, so "42 \n" becomes "42"; tabs and leading blanks stay.
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Starts a program in a process group of its own with its fd 3 on a pipe; reads
// one line from it. Its standard streams go to /dev/null: the services a session
// bus starts inherit them, and one that outlived the test would keep CTest's
// output pipe open until the time-out.
pid_t spawnReadingLine(std::vector<std::string> argv, std::string& line) {
    // O_CLOEXEC keeps both pipe ends out of the child. The dup2 onto fd 3 makes a copy without
    // that flag, so only fd 3 reaches the program.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // fd 2 becomes a copy of fd 1, which was just opened on /dev/null.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3); // -displayfd 3 / --print-address=3
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child's pid its group id, so stopGroup can signal the whole group through
    // -pid.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read sees end of file if the program exits without
    // writing a line.
    close(fds[1]);
    char c;
    // Reads one byte at a time up to the first newline and leaves the rest, so "99\n" gives "99".
    // If the pipe closes first, the line stays empty.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    return pid;
}

// Ends a program started by spawnReadingLine and whatever it started in its group.
void stopGroup(pid_t pid) {
    // A non-positive pid is skipped, because kill with -pid of zero or less would reach other
    // processes than the group.
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    int status;
    // Polls up to 50 times, 20 ms apart (about one second), for the leader to exit after SIGTERM.
    // SIGKILL then goes to the group in any case, and the blocking waitpid reaps the leader.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// Unlike spawnReadingLine, the child stays in the caller's group and gets exactly `env`, not the
// caller's environment. With an output path, stdout and stderr both append to that file; without
// one, they are inherited.
pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::optional<std::filesystem::path>& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_addopen(&actions, 1, output->c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    std::vector<char*> args, envp;
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

Desktop::Desktop() : Desktop(ScreenSize{1600, 1000}) {}

Desktop::Desktop(ScreenSize screen) {
    for (const char* sub : {"config", "state", "data", "cache", "runtime"})
        std::filesystem::create_directories(home_ / sub);
    // Mode 0700, owner only, as the XDG base directory rules require for the runtime directory.
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    // Not a first launch: the tutorial would cover the window a test drives.
    {
        vp::UserDefaults defaults(settingsFile());
        defaults.setBool("hasLaunched", true);
        // value_or("0") stores some last-seen version even when the build has no short version.
        defaults.setString("lastSeenVersion", vp::appinfo::shortVersion().value_or("0"));
    }

    // -noreset: by default the server resets when its last client leaves, and a program
    // connecting during that reset is refused ("cannot open display").
    std::string number;
    // -displayfd 3 has the server pick a free display number and write it to fd 3 as one line. The
    // screen spec is WxHx24, so the default desktop asks for 1600x1000x24.
    xvfb_ = spawnReadingLine(
        {VP_XVFB, "-displayfd", "3", "-noreset", "-screen", "0",
         std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24", "-nolisten",
         "tcp"},
        number);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    // A number line of "99" gives display ":99".
    display_ = ":" + number;
    // --print-address=3 writes the bus address to fd 3. --nofork keeps the daemon itself as the
    // group leader that stopGroup waits for.
    bus_ = spawnReadingLine({VP_DBUS_DAEMON, "--session", "--nofork", "--print-address=3"},
                            busAddress_);
    if (busAddress_.empty())
        throw std::runtime_error("dbus-daemon did not start");
    // Both have printed their number or address, which does not yet mean they accept clients.
    waitUntilAnswering();
}

void Desktop::waitUntilAnswering() const {
    // A loaded machine may take its time; the program must not start before either answers.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    int status = -1;
    // The comma operator runs xdotool first and then tests the status it wrote; 0 means the server
    // answered a geometry query.
    while (xdotool({"getdisplaygeometry"}, &status), status != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the X server on " + display_ + " never answered");
        std::this_thread::sleep_for(100ms);
    }
    for (;;) {
        GError* error = nullptr;
        // Opens a real, authenticated bus connection and closes it at once; its success is the
        // only check.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            busAddress_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            return;
        }
        // The message is copied before the error is freed so the final throw can still report it.
        const std::string message = error->message;
        g_error_free(error);
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the session bus never answered: " + message);
        std::this_thread::sleep_for(100ms);
    }
}

Desktop::~Desktop() {
    // The bus is stopped first, then the display server.
    stopGroup(bus_);
    stopGroup(xvfb_);
}

// Built afresh on each call. Fixed variables point HOME and the XDG directories into the private
// home, PATH and the sanitizer settings are copied from the test process, and overrides are
// applied last so they win.
std::vector<std::string> Desktop::environment() const {
    std::vector<std::string> env = {
        "DISPLAY=" + display_,
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
        "XDG_CONFIG_HOME=" + (home_ / "config").string(),
        "XDG_STATE_HOME=" + (home_ / "state").string(),
        "XDG_DATA_HOME=" + (home_ / "data").string(),
        "XDG_CACHE_HOME=" + (home_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
        "HOME=" + home_.path().string(),
        "VELLAPANE_GROUP_CONTAINER=" + (home_ / "data" / "group").string(),
        "VELLAPANE_SERVICE_URL=http://127.0.0.1:9",
        "VELLAPANE_RESOURCES=" VP_RESOURCE_DIR,
        "GDK_BACKEND=x11",
        "NO_AT_BRIDGE=1",
        "GTK_A11Y=none",
        "GSK_RENDERER=cairo",
        "LANG=C.UTF-8",
    };
    // The program runs as the tests do (search path, sanitizer settings).
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = getenv(name))
            env.push_back(std::string(name) + "=" + value);
    // Each override first removes any "name=" entry. A nullopt value then just unsets it:
    // overriding PATH with nullopt drops PATH, while LANG with a value replaces LANG=C.UTF-8.
    for (const auto& [name, value] : overrides_) {
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
        if (value)
            env.push_back(name + "=" + *value);
    }
    return env;
}

std::filesystem::path Desktop::settingsFile() const {
    return home_ / "config" / "vellapane" / "defaults.ini";
}

void Desktop::forgetSettings() {
    std::filesystem::remove(settingsFile());
}

// Polls the settings file for a substring, so a test can wait for a line such as "key=value". A
// missing file counts as not yet.
bool Desktop::waitForSetting(const std::string& line, std::chrono::milliseconds timeout) const {
    return waitUntil(
        [&] {
            return std::filesystem::exists(settingsFile()) &&
                   vp::test::readFile(settingsFile()).find(line) != std::string::npos;
        },
        timeout);
}

// Kept until environment() is next built, so only programs started afterwards see it.
void Desktop::setVariable(const std::string& name, std::optional<std::string> value) {
    overrides_[name] = std::move(value);
}

std::string Desktop::xdotool(const std::vector<std::string>& args, int* status) const {
    // mkstemp creates a unique empty file and fills in the X's. The file is closed at once,
    // appended to by the child, then read and removed.
    char outputTemplate[] = "/tmp/vp-xdotool-XXXXXX";
    int fd = mkstemp(outputTemplate);
    close(fd);
    std::vector<std::string> argv = {VP_XDOTOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawnWith(argv, environment(), std::filesystem::path(outputTemplate));
    int st = 0;
    waitpid(pid, &st, 0);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::string out = vp::test::readFile(outputTemplate);
    unlink(outputTemplate);
    return trim(out);
}

std::optional<std::string> Desktop::waitForWindow(const std::string& namePattern,
                                                  std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        std::string ids = xdotool({"search", "--onlyvisible", "--name", namePattern}, &status);
        if (status == 0 && !ids.empty())
            return ids.substr(0, ids.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

bool Desktop::hasWindow(const std::string& namePattern) const {
    int status = 0;
    std::string ids = xdotool({"search", "--onlyvisible", "--name", namePattern}, &status);
    return status == 0 && !ids.empty();
}

Desktop::Geometry Desktop::geometry(const std::string& window) const {
    // --shell prints KEY=value lines. Keys other than the four are ignored, and atoi gives 0 for a
    // value that is not a number; "WIDTH=900" sets width to 900.
    std::istringstream in(xdotool({"getwindowgeometry", "--shell", window}));
    Geometry g;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = value;
        else if (key == "Y")
            g.y = value;
        else if (key == "WIDTH")
            g.width = value;
        else if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

void Desktop::click(const std::string& window, int x, int y) const {
    // --sync waits until the window really has focus before the pointer moves and clicks.
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
}

void Desktop::doubleClick(const std::string& window, int x, int y) const {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    // Button 1 pressed twice, 80 ms apart.
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
}

void Desktop::clickPane(const std::string& window, Pane pane) const {
    click(window, pane == Pane::source ? 250 : 1100, 300);
}

void Desktop::clickBannerButton(const std::string& window, BannerButton button) const {
    auto g = geometry(window);
    // Measured from the window's right edge so it holds for any width. At a width of 1200, reload
    // is clicked at x 1060 and the other button at 1140, both 93 px down.
    click(window, g.width - (button == BannerButton::reload ? 140 : 60), 93);
}

void Desktop::enterPath(const std::string& dialog, const std::filesystem::path& path) const {
    key(dialog, "ctrl+a");
    type(dialog, path.string());
    std::this_thread::sleep_for(300ms);
    key(dialog, "Return");
}

void Desktop::type(const std::string& window, const std::string& text) const {
    xdotool({"windowfocus", "--sync", window});
    // 40 ms between keystrokes.
    xdotool({"type", "--delay", "40", text});
}

void Desktop::key(const std::string& window, const std::string& keys) const {
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--delay", "40", keys});
}

void Desktop::keyAndSettle(const std::string& window, const std::string& keys) const {
    key(window, keys);
    std::this_thread::sleep_for(kSettle);
}

std::vector<std::string> Desktop::visibleWindows(const std::string& namePattern) const {
    int status = 0;
    std::istringstream in(xdotool({"search", "--onlyvisible", "--name", namePattern}, &status));
    std::vector<std::string> ids;
    for (std::string id; std::getline(in, id);)
        if (!id.empty())
            ids.push_back(id);
    return ids;
}

bool Desktop::isVisible(const std::string& window) const {
    // Lists every visible window with pattern ".*" and compares ids exactly.
    auto ids = visibleWindows(".*");
    return std::find(ids.begin(), ids.end(), window) != ids.end();
}

std::optional<std::string> Desktop::waitForPopup(const std::vector<std::string>& known,
                                                 std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Menu popups carry the program's name; other helper windows (drag icons) have none.
        for (const auto& id : visibleWindows("^vellapane$"))
            if (std::find(known.begin(), known.end(), id) == known.end())
                return id;
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// `menu` counts Right presses after F10 opens the first menu, and `item` counts Down presses in
// it. With `submenu`, Right opens the item's submenu, and Return picks its highlighted entry. For
// example, menu 2 and item 3 send F10, Right, Right, then Down three times, then Return. The
// result is true only once the popup has gone after Return; four failed attempts give false.
bool Desktop::chooseFromMenu(const std::string& window, int menu, int item, bool submenu) const {
    // A popup of a busy program is sometimes taken down again as it opens; then the whole
    // choice starts over, and no Return is pressed unless the popup is still up.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) {
            // Escape three times closes whatever popups the failed attempt left, and the pause
            // lets them go before F10 is pressed again.
            xdotool({"key", "Escape", "Escape", "Escape"});
            std::this_thread::sleep_for(1s);
        }
        // Out of the way first: resting over a menu the pointer would pick the item under it.
        xdotool({"mousemove", "--window", window, "900", "700"});
        // Windows already visible before F10 count as known, so the first new one is the popup it
        // opened.
        auto known = visibleWindows("^vellapane$");
        key(window, "F10");
        auto popup = waitForPopup(known, 60s);
        // Right closes one menu's popup and opens the next one's.
        for (int i = 0; popup && i < menu; ++i) {
            // Each popup seen is added to known, so the wait after Right finds only the next one.
            known.push_back(*popup);
            xdotool({"key", "Right"});
            popup = waitForPopup(known, 30s);
        }
        if (!popup)
            continue;
        for (int i = 0; i < item; ++i)
            xdotool({"key", "--delay", "100", "Down"});
        if (submenu) {
            known.push_back(*popup);
            xdotool({"key", "Right"});
            popup = waitForPopup(known, 30s);
            if (!popup)
                continue;
        }
        std::this_thread::sleep_for(300ms);
        if (!isVisible(*popup))
            continue;
        xdotool({"key", "Return"});
        // The menu closes before the next step may start.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (isVisible(*popup) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        // Still visible after 30 s means false, with no further attempt.
        return !isVisible(*popup);
    }
    return false;
}

std::string Desktop::openWindow(const App& app, const std::string& title, int pages) const {
    // Anchored with ^ and $ so the whole window name must match the pattern.
    auto window = waitForWindow("^" + title + "$", 40s);
    if (!window) {
        // The failure carries the program's log, and an empty id comes back instead of ending the
        // test.
        ADD_FAILURE() << title << " never showed\n" << app.log();
        return {};
    }
    // One fixed kPageLoad wait for each page the window shows.
    std::this_thread::sleep_for(kPageLoad * pages);
    return *window;
}

void Desktop::caretToEnd(const std::string& window) const {
    clickPane(window, Pane::source);
    key(window, "ctrl+End");
}

void Desktop::focusReportDetails(const std::string& reportWindow) const {
    click(reportWindow, 280, 220);
}

void saveFromAnotherProgram(const std::filesystem::path& path, const std::string& text) {
    // Writes a hidden sibling file, then renames it over the target. A watcher thus sees the whole
    // new text at once, under a new file at the same path.
    auto tmp = path.parent_path() / (".other-" + path.filename().string());
    vp::test::writeFile(tmp, text);
    std::filesystem::rename(tmp, path);
}

App::App(const Desktop& desktop, const std::vector<std::string>& args)
    : App(desktop, std::filesystem::path(VP_BIN_DIR) / "vellapane", args) {}

App::App(const Desktop& desktop, const std::filesystem::path& program,
         const std::vector<std::string>& args) {
    // The test process's pid and a steady-clock count make each log name unique within a run and
    // across test processes running side by side.
    logFile_ =
        desktop.home() /
        ("app-" + std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".log");
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = spawnWith(argv, desktop.environment(), logFile_);
}

App::~App() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
}

void App::kill(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

std::optional<int> App::wait(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A normal exit gives its code; a signal gives 128 plus the signal number, so SIGTERM
            // (15) gives 143. pid_ becomes -1, so kill and the destructor leave the reaped pid
            // alone.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

std::string App::log() const {
    return vp::test::readFile(logFile_);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each sleep, so a condition that is already true returns at once. It gives
        // false only when the deadline passes without the condition holding.
        if (condition())
            return true;
        std::this_thread::sleep_for(interval);
    }
    return false;
}

bool waitForFile(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    // The whole file must equal `text` exactly, checked every 50 ms.
    return waitUntil(
        [&] { return std::filesystem::exists(path) && vp::test::readFile(path) == text; }, timeout,
        50ms);
}

} // namespace vp::e2e
