#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sigc++/sigc++.h>
#include <string>

typedef struct _GKeyFile GKeyFile;

namespace vp {

// The user-defaults store: typed values under the specified key names, kept in
// a key file ($XDG_CONFIG_HOME/vellapane/defaults.ini) and saved atomically on
// every change. Main thread only.
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's shared store.
    static UserDefaults& standard();
    static std::filesystem::path standardPath();

    bool has(const std::string& key) const;
    // Typed reads give nothing when the key is missing or its value is of another kind.
    std::optional<bool> getBool(const std::string& key) const;
    std::optional<int64_t> getInt(const std::string& key) const;
    std::optional<double> getDouble(const std::string& key) const;
    std::optional<std::string> getString(const std::string& key) const;

    bool boolOr(const std::string& key, bool fallback) const {
        return getBool(key).value_or(fallback);
    }
    int64_t intOr(const std::string& key, int64_t fallback) const {
        return getInt(key).value_or(fallback);
    }
    double doubleOr(const std::string& key, double fallback) const {
        return getDouble(key).value_or(fallback);
    }
    std::string stringOr(const std::string& key, const std::string& fallback) const {
        return getString(key).value_or(fallback);
    }

    // Writes emit changed(key) only when the stored value actually changes.
    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, int64_t value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    void remove(const std::string& key);

    // Re-reads the file (another process or a test changed it).
    void reload();

    sigc::signal<void(const std::string&)>& signalChanged() { return changed_; }
    const std::filesystem::path& path() const { return file_; }

private:
    std::optional<std::string> raw(const std::string& key) const;
    void setRaw(const std::string& key, const std::string& value);
    void save();

    std::filesystem::path file_;
    GKeyFile* keyFile_;
    sigc::signal<void(const std::string&)> changed_;
};

} // namespace vp
