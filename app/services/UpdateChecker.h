#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sigc++/trackable.h>
#include <string>
#include <string_view>

namespace Gtk {
class Window;
}
namespace vp::http {
struct Response;
class Task;
} // namespace vp::http

namespace vp::services {

// What the service says about its newest release.
struct VersionManifest {
    std::string version;
    int64_t build = 0;
    std::string url;
    std::string notes;
};

// Looks for a newer release and tells the person in a message dialog. Silent
// checks show only the update-available dialog. Main thread. Checks still on their way
// are cancelled when it goes, and its dialogs' buttons then do nothing.
class UpdateChecker : public sigc::trackable {
public:
    static constexpr std::string_view kLastCheckKey = "lastUpdateCheckDate";
    static constexpr std::string_view kInternalKey = "beaconInternal";
    static constexpr std::string_view kPath = "/version.json";
    static constexpr std::chrono::milliseconds kTimeout = std::chrono::seconds(10);

    // The one instance that the menu and the launch tasks share.
    static UpdateChecker& shared();

    UpdateChecker();
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Starts one check and returns at once. Its dialog is transient for
    // `parent` when that window still exists then, else for the active window.
    void check(bool silent, Gtk::Window* parent = nullptr);

    void handleResponse(const http::Response& response, bool silent, Gtk::Window* parent);

    void showUpdateAvailable(const VersionManifest& manifest, Gtk::Window* parent);
    void showUpToDate(Gtk::Window* parent);
    void showError(const std::string& text, Gtk::Window* parent);

    // Opens a download address in the default browser; replaceable so a test
    // can see what would be opened.
    std::function<void(const std::string&)> openURL;
    std::chrono::milliseconds timeout = kTimeout;

    // The manifest address, with internal=1 for internal installations.
    static std::optional<std::string> manifestURL();
    // All four keys with their types, or nothing.
    static std::optional<VersionManifest> decodeManifest(std::string_view body);
    static bool isNewer(std::string_view manifestVersion, int64_t manifestBuild,
                        std::string_view runningVersion, int64_t runningBuild);
    // "1.4 (27)", or "unknown (27)" without a version.
    static std::string currentVersionText();
    // Only an https address is ever handed to the browser.
    static bool isDownloadAddress(std::string_view url);

private:
    std::map<uint64_t, std::shared_ptr<http::Task>> checks_;
    uint64_t nextCheck_ = 0;
};

} // namespace vp::services
