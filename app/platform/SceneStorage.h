#pragma once

#include "app/platform/MainQueue.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vp {

// Values that belong to one document window and come back with it: kept per
// document file in $XDG_STATE_HOME/vellapane/scene-state.json. Untitled
// documents keep theirs in the window only. Main thread only.
class SceneStorage {
public:
    static constexpr size_t kMaxDocuments = 200;

    explicit SceneStorage(std::filesystem::path file);
    static SceneStorage& standard();
    static std::filesystem::path standardPath();

    std::optional<double> getDouble(const std::filesystem::path& document,
                                    const std::string& key) const;
    // Saved a moment later (and at once by flush()).
    void setDouble(const std::filesystem::path& document, const std::string& key, double value);
    void flush();

    const std::filesystem::path& path() const { return file_; }

private:
    void save();

    std::filesystem::path file_;
    nlohmann::json state_ = nlohmann::json::object();
    mainqueue::Timer saveTimer_;
    bool dirty_ = false;
};

} // namespace vp
