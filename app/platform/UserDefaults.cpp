/*
 * Keeps typed settings as text in one group of a GKeyFile that mirrors a file on disk. Reads go to
 * the in-memory key file through raw, or through getString for unescaped text. Every write goes
 * through setRaw. setRaw skips a value equal to the stored one, rewrites the whole file atomically
 * with mode 0600, and then emits the changed signal with the key. reload rebuilds the in-memory
 * state from the file, and the constructor calls it too.
 */
#include "app/platform/UserDefaults.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/PrivateFiles.h"
#include "common/Log.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <glib.h>

namespace vp {
namespace {

// Every key lives in this one group; other groups in the file are written back on save but never
// read.
constexpr const char* kGroup = "defaults";

const log::Logger& logger() {
    static const log::Logger l(log::kAppSubsystem, "UserDefaults");
    return l;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), keyFile_(g_key_file_new()) {
    // Loads at once, so a missing or unreadable file gives an empty store rather than an error.
    reload();
}

UserDefaults::~UserDefaults() {
    g_key_file_free(keyFile_);
}

std::filesystem::path UserDefaults::standardPath() {
    return std::filesystem::path(g_get_user_config_dir()) / "vellapane" / "defaults.ini";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults store(standardPath());
    return store;
}

void UserDefaults::reload() {
    // A fresh key file, so keys that are no longer in the file do not survive from before.
    g_key_file_free(keyFile_);
    keyFile_ = g_key_file_new();
    GError* error = nullptr;
    // Keeping comments means a save writes back any comments the file already held.
    if (!g_key_file_load_from_file(keyFile_, file_.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
        // A missing file is the normal first start; a broken one starts over empty.
        if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
            logger().error(std::string("Could not read settings: ") + error->message);
        g_clear_error(&error);
    }
}

bool UserDefaults::has(const std::string& key) const {
    return raw(key).has_value();
}

std::optional<std::string> UserDefaults::raw(const std::string& key) const {
    // The value as stored, escapes not undone; getString is the reader that unescapes.
    gchar* value = g_key_file_get_value(keyFile_, kGroup, key.c_str(), nullptr);
    if (!value)
        return std::nullopt;
    std::string out(value);
    g_free(value);
    return out;
}

std::optional<bool> UserDefaults::getBool(const std::string& key) const {
    auto v = raw(key);
    // Only these exact spellings count: "1" or "True" give nothing, and so does a missing key.
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return std::nullopt;
}

std::optional<int64_t> UserDefaults::getInt(const std::string& key) const {
    auto v = raw(key);
    if (!v || v->empty())
        return std::nullopt;
    gint64 out = 0;
    // Base 10 across the whole int64 range; spaces, trailing text or a value out of range make it
    // fail.
    if (!g_ascii_string_to_signed(v->c_str(), 10, G_MININT64, G_MAXINT64, &out, nullptr))
        return std::nullopt;
    return out;
}

std::optional<double> UserDefaults::getDouble(const std::string& key) const {
    auto v = raw(key);
    if (!v || v->empty())
        return std::nullopt;
    gchar* end = nullptr;
    // Cleared first, so an ERANGE seen afterwards comes from this parse alone, as with "1e999".
    errno = 0;
    double out = g_ascii_strtod(v->c_str(), &end);
    // "nan" and "inf" parse, but no setting is one.
    if (errno != 0 || !end || *end != '\0' || !std::isfinite(out))
        return std::nullopt;
    return out;
}

std::optional<std::string> UserDefaults::getString(const std::string& key) const {
    gchar* value = g_key_file_get_string(keyFile_, kGroup, key.c_str(), nullptr);
    if (!value)
        return std::nullopt;
    std::string out(value);
    g_free(value);
    return out;
}

void UserDefaults::setRaw(const std::string& key, const std::string& value) {
    // An equal write neither saves nor signals, so setting 0.5 over a stored "0.5" does nothing.
    if (raw(key) == value)
        return;
    g_key_file_set_value(keyFile_, kGroup, key.c_str(), value.c_str());
    save();
    changed_.emit(key);
}

void UserDefaults::setBool(const std::string& key, bool value) {
    setRaw(key, value ? "true" : "false");
}

void UserDefaults::setInt(const std::string& key, int64_t value) {
    setRaw(key, std::to_string(value));
}

void UserDefaults::setDouble(const std::string& key, double value) {
    // Locale-independent text with enough digits to read back the same double through getDouble.
    gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
    setRaw(key, g_ascii_dtostr(buffer, sizeof buffer, value));
}

void UserDefaults::setString(const std::string& key, const std::string& value) {
    // Store the escaped form so that newlines and leading spaces survive.
    GKeyFile* scratch = g_key_file_new();
    // A scratch key file does the escaping, so the stored text is what getString will unescape,
    // and setRaw compares escaped forms.
    g_key_file_set_string(scratch, kGroup, "v", value.c_str());
    gchar* escaped = g_key_file_get_value(scratch, kGroup, "v", nullptr);
    std::string stored(escaped ? escaped : "");
    g_free(escaped);
    g_key_file_free(scratch);
    setRaw(key, stored);
}

void UserDefaults::remove(const std::string& key) {
    // Removing a missing key neither saves nor signals.
    if (!has(key))
        return;
    g_key_file_remove_key(keyFile_, kGroup, key.c_str(), nullptr);
    save();
    changed_.emit(key);
}

void UserDefaults::save() {
    // The parent folder may not exist yet on a first start.
    privatefiles::makeFolder(file_.parent_path());
    gsize length = 0;
    gchar* data = g_key_file_to_data(keyFile_, &length, nullptr);
    auto written = atomicfile::write(file_, std::string_view(data, length), {.mode = 0600});
    g_free(data);
    // A failed save is only logged: the in-memory value stays set, and setRaw and remove still
    // emit changed.
    if (auto* error = std::get_if<atomicfile::FileError>(&written))
        logger().error("Could not save settings: " + error->message);
}

} // namespace vp
