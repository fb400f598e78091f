/*
 * Decides, asynchronously, whether a document may close. It first lets pending input settle, then
 * closes an unedited document, autosaves one with a file, and asks about an untitled one; save
 * results lead on to conflict, save-elsewhere or discard questions through the ClosePrompter.
 * deciding_ maps each document under decision to every Done waiting for it, and finish gives all
 * of them the one answer. closeInTurn walks a window's pages one at a time through closeDocument
 * and stops at the first page kept open.
 */
#include "app/shell/CloseFlow.h"

#include "app/platform/I18n.h"
#include "app/platform/RecentDocuments.h"
#include "app/platform/WhileAlive.h"

namespace vp::shell {

using documentdialogs::CloseAnswer;
using documentdialogs::ConflictAnswer;
using SaveStatus = vp::Document::SaveStatus;

// State of one closeInTurn run. Every callback of the run captures the shared_ptr, so the pages
// and done live until the run ends.
struct CloseFlow::Run {
    std::vector<Page> pages;
    // Index of the next page to consider. It is advanced before that page's close is decided.
    size_t next = 0;
    Done done;
};

void CloseFlow::closeDocument(const std::shared_ptr<vp::Document>& document,
                              ClosePrompter& prompter, Done done) {
    // first is true only for the first request for this document; later requests just add their
    // Done and wait for the same answer. The prompter is captured by reference below, so it must
    // stay valid until the answer comes.
    auto [entry, first] = deciding_.try_emplace(document.get());
    entry->second.push_back(std::move(done));
    if (!first)
        return;
    // Keys typed just before the close are part of what is saved or asked about.
    document->settle(whileAlive<void()>(*this, [this, document, &prompter] {
        // Unedited closes at once, untitled asks, and anything with a location is saved in place
        // first.
        if (!document->isEdited())
            finish(*document, true);
        else if (!document->location())
            askToSave(document, prompter, _(kUntitledReason));
        else
            saveInPlace(document, prompter, false);
    }));
}

bool CloseFlow::isClosing(const vp::Document& document) const {
    return deciding_.contains(&document);
}

// Requests for documents not being decided are ignored.
void CloseFlow::finish(const vp::Document& document, bool close) {
    auto entry = deciding_.find(&document);
    if (entry == deciding_.end())
        return;
    // The waiting list is moved out and the entry erased before any Done runs. A Done that starts
    // a new close of the same document therefore makes a fresh entry instead of touching the one
    // being iterated.
    auto waiting = std::move(entry->second);
    deciding_.erase(entry);
    for (auto& done : waiting)
        if (done)
            done(close);
}

// overwrite is true only after the person chose to overwrite a conflicting file. It uses
// save(true); otherwise the ordinary autosave path runs.
void CloseFlow::saveInPlace(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                            bool overwrite) {
    auto saved = whileAlive<void(SaveStatus, const std::optional<atomicfile::FileError>&)>(
        *this, [this, document, &prompter](SaveStatus status,
                                           const std::optional<atomicfile::FileError>& error) {
            switch (status) {
            case SaveStatus::saved:
                // Typed while the save ran: those keys are saved too before the page goes.
                if (document->isEdited())
                    saveInPlace(document, prompter, false);
                else
                    finish(*document, true);
                break;
            case SaveStatus::conflict:
                askAboutConflict(document, prompter);
                break;
            case SaveStatus::failed:
                // A failed save falls back to the save-or-discard question. The error's message is
                // the reason when there is one.
                askToSave(document, prompter, error ? error->message : _(kSaveFailedReason));
                break;
            }
        });
    if (overwrite)
        document->save(true, std::move(saved));
    else
        document->autosaveNow(std::move(saved));
}

void CloseFlow::askToSave(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                          const std::string& reason) {
    prompter.askToSave(
        *document, reason,
        whileAlive<void(CloseAnswer)>(*this, [this, document, &prompter](CloseAnswer answer) {
            // Cancel keeps the page, discard lets it close with its edits lost, and save asks for
            // a new place.
            switch (answer) {
            case CloseAnswer::cancel:
                finish(*document, false);
                break;
            case CloseAnswer::discard:
                finish(*document, true);
                break;
            case CloseAnswer::save:
                saveElsewhere(document, prompter);
                break;
            }
        }));
}

void CloseFlow::askAboutConflict(const std::shared_ptr<vp::Document>& document,
                                 ClosePrompter& prompter) {
    prompter.askAboutConflict(
        *document,
        whileAlive<void(ConflictAnswer)>(*this, [this, document, &prompter](ConflictAnswer answer) {
            switch (answer) {
            case ConflictAnswer::cancel:
                finish(*document, false);
                break;
            case ConflictAnswer::discard:
                finish(*document, true);
                break;
            case ConflictAnswer::overwrite:
                saveInPlace(document, prompter, true);
                break;
            }
        }));
}

// A successful save elsewhere is followed by another save in place, which writes edits typed while
// the dialog was up and then finishes. A failed one asks again.
void CloseFlow::saveElsewhere(const std::shared_ptr<vp::Document>& document,
                              ClosePrompter& prompter) {
    saveAs(
        document, prompter,
        whileAlive<void(std::optional<SaveStatus>, const std::optional<atomicfile::FileError>&)>(
            *this, [this, document, &prompter](std::optional<SaveStatus> status,
                                               const std::optional<atomicfile::FileError>& error) {
                if (!status)
                    finish(*document, false); // no place chosen: the page stays
                else if (*status == SaveStatus::saved)
                    saveInPlace(document, prompter,
                                false); // edits made meanwhile go to the new file
                else
                    askToSave(document, prompter, error ? error->message : _(kSaveFailedReason));
            }));
}

// Static and not tied to a flow, so the window's own Save and Save As use it with an empty done. A
// document with a file is offered its own folder and display name; an untitled one is offered
// "Untitled.md" and no folder.
void CloseFlow::saveAs(const std::shared_ptr<vp::Document>& document, ClosePrompter& prompter,
                       SaveAsDone done) {
    std::optional<std::filesystem::path> folder;
    if (document->location())
        folder = document->location()->parent_path();
    // Translators: the file name a new document is offered to be saved under.
    const std::string name = document->location() ? document->displayName() : _("Untitled.md");
    prompter.chooseSaveLocation(
        name, folder, [document, done](std::optional<std::filesystem::path> path) {
            if (!path) {
                if (done)
                    done(std::nullopt, std::nullopt);
                return;
            }
            document->saveAs(
                *path,
                [path, done](SaveStatus status, const std::optional<atomicfile::FileError>& error) {
                    // Only successful saves reach the recent-documents list.
                    if (status == SaveStatus::saved)
                        recentdocuments::add(*path);
                    if (done)
                        done(status, error);
                });
        });
}

void CloseFlow::closeInTurn(std::vector<Page> pages, Done done) {
    auto run = std::make_shared<Run>();
    run->pages = std::move(pages);
    run->done = std::move(done);
    closeNext(run);
}

void CloseFlow::closeNext(const std::shared_ptr<Run>& run) {
    // Reaching the end means every page could go. An empty list answers true at once.
    if (run->next == run->pages.size()) {
        if (run->done)
            run->done(true);
        return;
    }
    // This reference stays valid because the vector is never resized during the run, and the
    // lambda below holds run.
    Page& page = run->pages[run->next++];
    // A page without isOpen counts as open. One already gone is skipped without any question.
    if (page.isOpen && !page.isOpen()) {
        closeNext(run);
        return;
    }
    closeDocument(page.document, *page.prompter,
                  whileAlive<void(bool)>(*this, [this, run, &page](bool close) {
                      // The first page kept open ends the run; later pages are left as they are.
                      if (!close) {
                          if (run->done)
                              run->done(false);
                          return;
                      }
                      // The page is closed before the next one is started, so the pages go in
                      // order.
                      if (page.close)
                          page.close();
                      closeNext(run);
                  }));
}

} // namespace vp::shell
