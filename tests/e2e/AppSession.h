#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vp::e2e {

// How long a new window's editor page takes before it takes key presses; the sanitizer
// build starts and runs far slower.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::chrono::seconds kPageLoad{12};
#else
inline constexpr std::chrono::seconds kPageLoad{4};
#endif

// How long the editor page takes to apply what it is sent (a find step, a selection), more on
// a busy machine.
inline constexpr std::chrono::milliseconds kSettle{1200};

// The menus of the menu bar, counted from the left, for Desktop::chooseFromMenu.
namespace menus {
inline constexpr int kApp = 0, kFile = 1, kView = 4, kHelp = 5;
} // namespace menus
// The Help menu's items, counted from its top.
namespace help {
enum Item { tutorial = 0, help = 1, report = 2, privacy = 3, diagnosticsLog = 4 };
} // namespace help

// The panes of a document window at its first size, in split view.
enum class Pane { source, rendered };
// The buttons of the bar that tells of another program's change to the file.
enum class BannerButton { reload, keepMine };

struct ScreenSize {
    int width;
    int height;
};

// A private desktop for one test: its own X server, session bus and home
// folders, so windows, keyboard focus and the single-instance name are the
// test's alone.
class Desktop {
public:
    // Both return once the X server and the bus answer, however slow the machine is.
    Desktop();
    explicit Desktop(ScreenSize screen);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    const std::string& display() const { return display_; }
    // The environment every program of this desktop runs with.
    std::vector<std::string> environment() const;
    // Sets a variable for programs started later; nothing removes it from their environment.
    void setVariable(const std::string& name, std::optional<std::string> value);
    const std::filesystem::path& home() const { return home_.path(); }
    // The program's settings, which start as those of a program launched before.
    std::filesystem::path settingsFile() const;
    // Back to no settings at all: the next start is a first launch.
    void forgetSettings();
    // Waits until the settings file holds the line (such as "viewMode=split").
    bool waitForSetting(const std::string& line,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

    // Runs xdotool with the arguments; its standard output, trimmed.
    std::string xdotool(const std::vector<std::string>& args, int* status = nullptr) const;
    // The first visible window whose name matches the pattern, waiting for it.
    std::optional<std::string>
    waitForWindow(const std::string& namePattern,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    bool hasWindow(const std::string& namePattern) const;

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(const std::string& window) const;
    // A click at a point of the window (window coordinates).
    void click(const std::string& window, int x, int y) const;
    void doubleClick(const std::string& window, int x, int y) const;
    void type(const std::string& window, const std::string& text) const;
    void key(const std::string& window, const std::string& keys) const;
    // The keys, then the time the page takes to apply them (kSettle).
    void keyAndSettle(const std::string& window, const std::string& keys) const;

    // A click into a pane of a document window, about a third of the way down.
    void clickPane(const std::string& window, Pane pane) const;
    // A button at the right end of the bar under the menu bar that tells of another
    // program's change to the file.
    void clickBannerButton(const std::string& window, BannerButton button) const;
    // A full path typed into the focused file dialog's name field, then Return.
    void enterPath(const std::string& dialog, const std::filesystem::path& path) const;

    // Picks an item of the window's menu bar with the keyboard: F10, Right to the menu, Down to
    // the item (Right into its submenu), Return. Every step waits until its popup is on screen,
    // so on a busy machine no key reaches the document while a menu is still opening. False when
    // a popup never showed.
    bool chooseFromMenu(const std::string& window, int menu, int item, bool submenu = false) const;

    // The program's window with this title, once its editor pages (side by side) take key
    // presses; empty, with the program's log as a test failure, when it never shows.
    std::string openWindow(const class App& app, const std::string& title, int pages = 1) const;
    // The caret at the end of the source pane's text.
    void caretToEnd(const std::string& window) const;
    // The caret in the report window's "What went wrong?" field; Tab then goes on to
    // "One-line summary" and "Your email".
    void focusReportDetails(const std::string& reportWindow) const;

    // The ids of the windows on screen whose title matches.
    std::vector<std::string> visibleWindows(const std::string& namePattern) const;
    bool isVisible(const std::string& window) const;

private:
    void waitUntilAnswering() const;
    // A menu popup that is none of the known ones, waiting for it.
    std::optional<std::string> waitForPopup(const std::vector<std::string>& known,
                                            std::chrono::milliseconds timeout) const;

    vp::test::TempDir home_;
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    std::string display_;
    std::string busAddress_;
    std::map<std::string, std::optional<std::string>> overrides_;
};

// The vellapane program running on a desktop.
class App {
public:
    App(const Desktop& desktop, const std::vector<std::string>& args);
    // Another copy of the program, such as an installed one.
    App(const Desktop& desktop, const std::filesystem::path& program,
        const std::vector<std::string>& args);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    pid_t pid() const { return pid_; }
    void kill(int signal);
    // Waits for the program to end; its exit status, or nothing on time-out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    std::string log() const;

private:
    pid_t pid_ = -1;
    std::filesystem::path logFile_;
};

// Another editor's save: a new file renamed over the old one.
void saveFromAnotherProgram(const std::filesystem::path& path, const std::string& text);

// Polls the condition until it holds or the time is up; whether it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(100));

// Waits until the file holds exactly the text (polling).
bool waitForFile(const std::filesystem::path& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15));

} // namespace vp::e2e
