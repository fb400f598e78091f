/*
 * Fetches a release manifest over HTTP and reports the outcome in message dialogs. check sends one
 * request per call and tracks it by id in checks_, so the destructor can cancel any that are still
 * pending. The response callback removes the entry, recovers the parent window through a weak
 * reference and passes the answer to handleResponse. handleResponse decodes the manifest, records
 * the check time in user defaults and compares versions with isNewer. It then shows the update,
 * up-to-date or error dialog as silent allows. The download button opens the manifest's address
 * only when it is https and the checker still exists.
 */
#include "app/services/UpdateChecker.h"

#include "app/platform/AppInfo.h"
#include "app/platform/HttpClient.h"
#include "app/platform/I18n.h"
#include "app/platform/ServiceSettings.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WhileAlive.h"
#include "common/StringFormat.h"

#include <adwaita.h>
#include <charconv>
#include <cmath>
#include <gtk/gtk.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace vp::services {
namespace {

double secondsSince1970() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// An optional sign, then decimal digits only, within 64 bits.
std::optional<int64_t> integerValue(std::string_view text) {
    // Example: "+42" gives 42, while "4a", "-" and "" give nothing.
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text.substr(text.front() == '+' || text.front() == '-' ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // from_chars does not accept a leading '+', so it is removed here; a '-' is left for
    // from_chars to read.
    if (text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An out-of-range value comes back as an error, so "99999999999999999999" gives nothing.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::vector<int64_t> versionNumbers(std::string_view version) {
    std::vector<int64_t> numbers;
    size_t start = 0;
    // Using <= also visits the part after a trailing dot; empty or non-numeric parts are dropped,
    // so "1.x.3" gives {1, 3} and "" gives {}.
    while (start <= version.size()) {
        size_t end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        if (auto n = integerValue(version.substr(start, end - start)))
            numbers.push_back(*n);
        start = end + 1;
    }
    return numbers;
}

int64_t runningBuild() {
    auto build = appinfo::buildNumber();
    // A missing or non-numeric build number counts as 0.
    return build ? integerValue(*build).value_or(0) : 0;
}

// The window a dialog belongs to, held weakly until the answer arrives.
struct ParentRef {
    // A weak reference never keeps the window alive, and reads as null once the window has been
    // finalised.
    GWeakRef ref;
    explicit ParentRef(Gtk::Window* window) {
        g_weak_ref_init(&ref, window ? G_OBJECT(window->gobj()) : nullptr);
    }
    ~ParentRef() { g_weak_ref_clear(&ref); }
    ParentRef(const ParentRef&) = delete;
    ParentRef& operator=(const ParentRef&) = delete;

    // The window, if it still exists; the caller drops the returned reference.
    GtkWindow* get() { return static_cast<GtkWindow*>(g_weak_ref_get(&ref)); }
};

GtkWindow* activeWindow() {
    GApplication* app = g_application_get_default();
    // Falls back to the application's active window, or to none when the default application is
    // not a GtkApplication.
    return app && GTK_IS_APPLICATION(app) ? gtk_application_get_active_window(GTK_APPLICATION(app))
                                          : nullptr;
}

GtkWidget* makeDialog(Gtk::Window* parent, const std::string& heading, const std::string& body) {
    GtkWindow* owner = parent ? parent->gobj() : activeWindow();
    GtkWidget* dialog = adw_message_dialog_new(owner, heading.c_str(), body.c_str());
    // Named like its heading, so the desktop (and assistive tools) can tell it apart.
    gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    return dialog;
}

void addOK(GtkWidget* dialog) {
    adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), "ok", _("OK"));
    // OK is both the default response (Enter) and the close response (Escape), so either one
    // dismisses the dialog.
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), "ok");
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), "ok");
}

} // namespace

UpdateChecker& UpdateChecker::shared() {
    static UpdateChecker* instance = new UpdateChecker; // lives for the whole process
    return *instance;
}

UpdateChecker::UpdateChecker() {
    openURL = [](const std::string& url) {
        g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    };
}

UpdateChecker::~UpdateChecker() {
    // Cancelling drops the pending callbacks, which capture this, so none of them runs after
    // destruction.
    for (auto& [id, task] : checks_)
        task->cancel();
}

std::optional<std::string> UpdateChecker::manifestURL() {
    auto url = servicesettings::endpoint(kPath);
    // The internal flag is read on each call and defaults to false; with no endpoint there is no
    // address at all.
    if (url && UserDefaults::standard().boolOr(std::string(kInternalKey), false))
        *url += "?internal=1";
    return url;
}

void UpdateChecker::check(bool silent, Gtk::Window* parent) {
    http::Request request;
    // A refused service address fails like a transport error.
    request.url = manifestURL().value_or("");
    request.timeout = timeout;
    request.maxBodyBytes = servicesettings::kMaxAnswerBytes;
    // Held by shared pointer so that the callback's copy keeps the weak reference alive until the
    // answer arrives.
    auto owner = std::make_shared<ParentRef>(parent);
    // Ids start at 1 and only increase, so a finished check can never remove the entry of a newer
    // one.
    const uint64_t id = ++nextCheck_;
    checks_[id] = http::HttpClient::shared().send(
        std::move(request), [this, id, owner, silent](http::Response response) {
            checks_.erase(id);
            GtkWindow* window = owner->get();
            // The strong reference from get() is held until handling is done, so the window cannot
            // vanish while its dialog is being built.
            Gtk::Window* wrapped = window ? Glib::wrap(window) : nullptr;
            handleResponse(response, silent, wrapped);
            if (window)
                g_object_unref(window);
        });
}

void UpdateChecker::handleResponse(const http::Response& response, bool silent,
                                   Gtk::Window* parent) {
    if (response.error) {
        if (!silent)
            showError(_("Unable to check for updates.") + std::string("\n\n") + *response.error,
                      parent);
        return;
    }
    // The status is never looked at: any body that decodes counts.
    auto manifest = response.bodyTooLarge ? std::nullopt : decodeManifest(response.body);
    if (!manifest) {
        if (!silent)
            showError(_("Unable to check for updates.\n\nThe update server returned an unexpected "
                        "response."),
                      parent);
        return;
    }
    // The time is stored only once a manifest decodes, whatever the comparison says; failed checks
    // leave it unchanged.
    UserDefaults::standard().setDouble(std::string(kLastCheckKey), secondsSince1970());
    const std::string running = appinfo::shortVersion().value_or("0");
    // A silent check still announces an available update; only the up-to-date and error dialogs
    // are held back.
    if (isNewer(manifest->version, manifest->build, running, runningBuild()))
        showUpdateAvailable(*manifest, parent);
    else if (!silent)
        showUpToDate(parent);
}

std::optional<VersionManifest> UpdateChecker::decodeManifest(std::string_view body) {
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    // A missing key and a non-string value both give nothing.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    VersionManifest manifest;
    auto version = text("version");
    auto url = text("url");
    auto notes = text("notes");
    auto build = parsed.find("build");
    // All four keys must be present; build may be any JSON number type, checked below.
    if (!version || !url || !notes || build == parsed.end())
        return std::nullopt;
    if (build->is_number_integer()) {
        manifest.build = build->get<int64_t>();
    } else if (build->is_number_unsigned() && build->get<uint64_t>() <= uint64_t(INT64_MAX)) {
        manifest.build = static_cast<int64_t>(build->get<uint64_t>());
    } else if (build->is_number_float()) {
        // A number written with a fraction counts only when it is a whole one.
        double value = build->get<double>();
        // Whole values below about 9.2e18 in size count, which keeps the cast inside int64_t: 27.0
        // gives 27, while 27.5, 1e19 and NaN fail.
        if (!(std::trunc(value) == value && std::fabs(value) < 9.2e18))
            return std::nullopt;
        manifest.build = static_cast<int64_t>(value);
    } else {
        return std::nullopt;
    }
    manifest.version = *version;
    manifest.url = *url;
    manifest.notes = *notes;
    return manifest;
}

bool UpdateChecker::isNewer(std::string_view manifestVersion, int64_t manifestBuild,
                            std::string_view runningVersion, int64_t runningBuild) {
    const auto offered = versionNumbers(manifestVersion);
    const auto running = versionNumbers(runningVersion);
    // The shorter list is padded with zeros, so 1.4 equals 1.4.0 and 1.10 is newer than 1.9
    // because 10 > 9.
    const size_t n = std::max(offered.size(), running.size());
    for (size_t i = 0; i < n; ++i) {
        int64_t a = i < offered.size() ? offered[i] : 0;
        int64_t b = i < running.size() ? running[i] : 0;
        if (b < a)
            return true;
        if (a < b)
            return false;
    }
    // Equal versions fall back to the build number: 1.4 (28) is newer than 1.4 (27).
    return runningBuild < manifestBuild;
}

std::string UpdateChecker::currentVersionText() {
    return appinfo::shortVersion().value_or("unknown") + " (" + std::to_string(runningBuild()) +
           ")";
}

bool UpdateChecker::isDownloadAddress(std::string_view url) {
    // A string that does not parse as an absolute URI is never a download address.
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    // The scheme is compared case-insensitively, so "HTTPS:" is accepted as well.
    bool https = g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
    g_uri_unref(uri);
    return https;
}

void UpdateChecker::showUpdateAvailable(const VersionManifest& manifest, Gtk::Window* parent) {
    GtkWidget* dialog =
        makeDialog(parent, _("Update Available"),
                   strprintf(_("Vellapane %s (%lld) is available \u2014 you have %s."),
                             manifest.version.c_str(), static_cast<long long>(manifest.build),
                             currentVersionText().c_str()) +
                       "\n\n" + manifest.notes);
    auto* message = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_responses(message, "download", _("Download Update"), "not-now",
                                     _("Not Now"), nullptr);
    adw_message_dialog_set_response_appearance(message, "download", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(message, "download");
    // Escape or closing the window counts as Not Now.
    adw_message_dialog_set_close_response(message, "not-now");
    using Download = sigc::slot<void()>;
    // The slot lives on the heap and is deleted by the destroy notifier when the handler is
    // disconnected together with the dialog.
    g_signal_connect_data(
        dialog, "response::download",
        G_CALLBACK(+[](AdwMessageDialog*, const char*, gpointer data) {
            (*static_cast<Download*>(data))();
        }),
        new Download(whileAlive<void()>(*this,
                                        [this, url = manifest.url] {
                                            // whileAlive ties the slot to this checker, so
                                            // pressing Download after the checker is gone does
                                            // nothing.
                                            if (isDownloadAddress(url) && openURL)
                                                openURL(url);
                                        })),
        +[](gpointer data, GClosure*) { delete static_cast<Download*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

void UpdateChecker::showUpToDate(Gtk::Window* parent) {
    GtkWidget* dialog = makeDialog(
        parent, _("You're Up to Date"),
        strprintf(_("Vellapane %s is the latest version."), currentVersionText().c_str()));
    addOK(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

void UpdateChecker::showError(const std::string& text, Gtk::Window* parent) {
    // The heading is fixed; text carries the reason, such as the transport error.
    GtkWidget* dialog = makeDialog(parent, _("Unable to Check for Updates"), text);
    addOK(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace vp::services
