#pragma once

#include "app/document/DocumentDialogs.h"

namespace vp {
class Document;
}

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vp::shell {

// The questions that closing a document may need answered. A document window
// asks them with its dialogs; tests answer them directly.
class ClosePrompter {
public:
    virtual ~ClosePrompter() = default;

    // Unsaved edits of the document that cannot be saved in place; `reason` says why.
    virtual void askToSave(const vp::Document& document, const std::string& reason,
                           std::function<void(documentdialogs::CloseAnswer)> done) = 0;
    // Another program changed the file since we read it.
    virtual void askAboutConflict(const vp::Document& document,
                                  std::function<void(documentdialogs::ConflictAnswer)> done) = 0;
    // Where to save; nothing when the person cancels.
    virtual void
    chooseSaveLocation(const std::string& suggestedName,
                       const std::optional<std::filesystem::path>& folder,
                       std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

} // namespace vp::shell
