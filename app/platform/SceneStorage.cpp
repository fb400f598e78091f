/*
 * Keeps per-document numeric values in one JSON object keyed by the document's path string, loaded
 * once at construction and written back atomically. setDouble changes memory and marks it dirty,
 * then restarts a 500 ms timer, so a burst of changes leads to a single save. flush() saves at
 * once and is the way to write out pending changes before the timer fires. On save, the oldest
 * documents beyond kMaxDocuments are dropped.
 */
#include "app/platform/SceneStorage.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/PrivateFiles.h"

#include <algorithm>
#include <chrono>
#include <glib.h>
#include <vector>

namespace vp {

SceneStorage::SceneStorage(std::filesystem::path file) : file_(std::move(file)) {
    auto read = atomicfile::read(file_);
    if (auto* contents = std::get_if<atomicfile::ReadResult>(&read)) {
        // Parsing without exceptions turns bad contents into a discarded value, so an unreadable
        // or malformed file leaves the state as an empty object.
        auto parsed = nlohmann::json::parse(contents->bytes, nullptr, false);
        if (parsed.is_object())
            state_ = std::move(parsed);
    }
}

std::filesystem::path SceneStorage::standardPath() {
    return std::filesystem::path(g_get_user_state_dir()) / "vellapane" / "scene-state.json";
}

SceneStorage& SceneStorage::standard() {
    // Built on first use, from the user's state folder.
    static SceneStorage storage(standardPath());
    return storage;
}

std::optional<double> SceneStorage::getDouble(const std::filesystem::path& document,
                                              const std::string& key) const {
    auto entry = state_.find(document.string());
    if (entry == state_.end() || !entry->is_object())
        return std::nullopt;
    auto value = entry->find(key);
    if (value == entry->end() || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

void SceneStorage::setDouble(const std::filesystem::path& document, const std::string& key,
                             double value) {
    auto& entry = state_[document.string()];
    if (!entry.is_object())
        entry = nlohmann::json::object();
    entry[key] = value;
    // The "used" stamp, in seconds since the epoch, decides which documents are kept when the file
    // is trimmed.
    entry["used"] = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    dirty_ = true;
    // Assigning a new Timer cancels the one still pending, so the save happens 500 ms after the
    // last change.
    saveTimer_ = mainqueue::after(std::chrono::milliseconds(500), [this] { save(); });
}

void SceneStorage::flush() {
    saveTimer_.cancel();
    if (dirty_)
        save();
}

void SceneStorage::save() {
    dirty_ = false;
    // Forget the documents used longest ago so the file stays small.
    if (state_.size() > kMaxDocuments) {
        std::vector<std::pair<int64_t, std::string>> byUse;
        // Entries that are not objects count as used at time 0, so they go first.
        for (auto& [key, entry] : state_.items())
            byUse.emplace_back(entry.is_object() ? entry.value("used", int64_t(0)) : 0, key);
        std::sort(byUse.begin(), byUse.end());
        // For example, with 203 documents the three with the smallest "used" stamps are erased,
        // leaving 200.
        for (size_t i = 0; i + kMaxDocuments < byUse.size(); ++i)
            state_.erase(byUse[i].second);
    }
    privatefiles::makeFolder(file_.parent_path());
    atomicfile::write(file_, state_.dump(), {.mode = 0600});
}

} // namespace vp
