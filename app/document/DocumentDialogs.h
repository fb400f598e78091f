#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Window;
}

// The dialogs of the document machinery. Each answers through its callback;
// none runs a nested main loop.
namespace vp::documentdialogs {

// Choose files to open (Markdown and plain text; several may be chosen).
void chooseFilesToOpen(Gtk::Window& parent,
                       std::function<void(std::vector<std::filesystem::path>)> done);
// Choose where to save; the chooser itself asks before replacing a file.
void chooseSaveLocation(Gtk::Window& parent, const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        std::function<void(std::optional<std::filesystem::path>)> done);

enum class CloseAnswer { cancel, discard, save };
// Asks what to do with unsaved edits that cannot be saved in place.
void askToSaveBeforeClosing(Gtk::Window& parent, const std::string& name, const std::string& reason,
                            std::function<void(CloseAnswer)> done);
// Asks before replacing a file that another program changed.
void askToOverwriteChangedFile(Gtk::Window& parent, const std::string& name,
                               std::function<void(bool)> done);
enum class ConflictAnswer { cancel, discard, overwrite };
// The same question while closing: not saving then means closing without the edits.
void askToOverwriteBeforeClosing(Gtk::Window& parent, const std::string& name,
                                 std::function<void(ConflictAnswer)> done);
// A plain error with one "OK"; `done` runs when it is dismissed.
void showError(Gtk::Window* parent, const std::string& heading, const std::string& body,
               std::function<void()> done = {});

} // namespace vp::documentdialogs
