#pragma once

#include "app/document/Document.h"
#include "app/platform/I18n.h"
#include "app/shell/ClosePrompter.h"

#include <functional>
#include <map>
#include <memory>
#include <sigc++/trackable.h>
#include <string>
#include <vector>

namespace vp::shell {

// Closing documents without losing edits. A document without unsaved edits
// closes at once; one with a file is saved in place first; an untitled one, or
// one whose save failed, closes only once the person saved it elsewhere or
// chose to discard the edits; a file that another program changed since we
// read it is replaced only when the person says so. Main thread only. Trackable: answers
// that arrive after the flow is gone are dropped.
class CloseFlow : public sigc::trackable {
public:
    // `true`: the document may close (saved, unedited, or its edits discarded).
    using Done = std::function<void(bool close)>;

    // One page of a window: its document, who asks about it, and how it goes once it may.
    // A page closed meanwhile by other means (or with its window) is passed over: `isOpen`
    // is asked before its turn, and `prompter` is used only while it holds.
    struct Page {
        std::shared_ptr<vp::Document> document;
        ClosePrompter* prompter = nullptr;
        std::function<void()> close;
        std::function<bool()> isOpen;
    };

    static constexpr const char* kUntitledReason =
        N_("Your changes will be lost if you don’t save them.");
    static constexpr const char* kSaveFailedReason = N_("The document could not be saved.");

    CloseFlow() = default;
    CloseFlow(const CloseFlow&) = delete;
    CloseFlow& operator=(const CloseFlow&) = delete;

    // Decides whether the document may close. A request for a document whose
    // close is already being decided gets the same answer, without a second question.
    void closeDocument(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                       Done done);
    // Each page in order, closed as soon as it may go; the first one kept open
    // ends the run with `done(false)` and the pages after it stay untouched.
    void closeInTurn(std::vector<Page> pages, Done done);
    // Whether the document's close is being decided: its save results belong to this flow.
    bool isClosing(const vp::Document& document) const;

    // Asks where, then saves the document there. `done` gets nothing when the person
    // cancelled, else how the save ended.
    using SaveAsDone = std::function<void(std::optional<vp::Document::SaveStatus>,
                                          const std::optional<atomicfile::FileError>&)>;
    static void saveAs(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                       SaveAsDone done);

private:
    struct Run;
    void closeNext(const std::shared_ptr<Run>& run);
    void saveInPlace(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                     bool overwrite);
    void askToSave(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                   const std::string& reason);
    void askAboutConflict(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter);
    void saveElsewhere(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter);
    void finish(const vp::Document& document, bool close);

    std::map<const vp::Document*, std::vector<Done>> deciding_;
};

} // namespace vp::shell
