#pragma once

#include "app/document/DiskChangeReconciler.h"
#include "app/document/DocumentCodec.h"
#include "app/document/DocumentPresenter.h"
#include "app/document/DocumentWriter.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/FileWatcher.h"
#include "app/platform/MainQueue.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/sigc++.h>
#include <string>
#include <variant>
#include <vector>

namespace vp {

struct DocumentTiming {
    // Autosave a moment after the last edit, and at least this often while edits go on.
    std::chrono::milliseconds autosaveDelay{1000};
    std::chrono::milliseconds autosaveMaxDelay{5000};
    std::chrono::milliseconds watchDebounce{FileWatcher::kDebounceDelay};
};

struct DocumentOptions {
    DocumentTiming timing;
    DocumentWriter* writer = nullptr; // the shared writer when none
};

// One open document: its text, where it lives, whether it has unsaved edits,
// the saving around it (autosave in place, save as, revert), and the one owner
// of what is on disk: it watches its file, records our own writes once they
// landed, and reconciles every outside change. Main thread only.
// Owned through std::shared_ptr: a save in flight holds it only weakly.
class Document : public std::enable_shared_from_this<Document> {
public:
    enum class SaveStatus { saved, failed, conflict };
    using SaveCallback =
        std::function<void(SaveStatus, const std::optional<atomicfile::FileError>&)>;

    using Timing = DocumentTiming;
    // From this size on, the copies a save leaves behind are worth giving back at once.
    static constexpr size_t kLargeText = 1 << 20;
    using Options = DocumentOptions;

    static std::shared_ptr<Document> makeUntitled(std::string text, DocumentCodec codec,
                                                  Options options = {});
    static std::variant<std::shared_ptr<Document>, atomicfile::FileError>
    open(const std::filesystem::path& path, DocumentCodec codec, Options options = {});

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& text() const { return *textSnapshot(); }
    std::shared_ptr<const std::string> textSnapshot() const;
    // An edit: the document becomes edited and is autosaved a moment later.
    void setText(std::string text);
    void setText(std::shared_ptr<const std::string> text);
    // An edit whose text the source gives when it is first needed (a save, a read), so
    // a keystroke in a large document costs nothing here. The source is called at most
    // once and dropped after; a later setText or setTextSource replaces it. A source that
    // has no text (its editor went away) leaves the text as it last was.
    using TextSource = std::function<std::optional<std::string>()>;
    void setTextSource(TextSource source);
    // Edits may still be on their way from the editor (keys typed a moment ago). `settle`
    // runs `then` once they have arrived; the view that edits the document says how.
    using Settler = std::function<void(std::function<void()> then)>;
    void setSettler(Settler settler) { settler_ = std::move(settler); }
    void settle(std::function<void()> then);

    const std::optional<std::filesystem::path>& location() const { return location_; }
    bool isEdited() const { return edited_; }
    bool isSaving() const { return saving_; }
    // The file name, or "Untitled".
    std::string displayName() const;
    // The display name, prefixed by "• " while there are unsaved edits.
    std::string title() const;

    // Saves in place (requires a location). With `overwrite`, a file that another
    // program changed since we read it is replaced; without, that ends in `conflict`.
    void save(bool overwrite, SaveCallback done = {});
    // Writes the text to a new place; on success that becomes the document's location.
    void saveAs(const std::filesystem::path& path, SaveCallback done = {});
    // Reads the file again and takes its text, dropping the edits.
    std::optional<atomicfile::FileError> revert();

    // Autosave waits while the user decides about another program's change, and
    // after a conflict the user declined until the next explicit save. Resuming
    // saves the edits a moment later.
    void setAutosaveSuspended(bool suspended);
    bool isAutosaveSuspended() const {
        return autosaveSuspended_ || reconciler_.state() != DiskState::inSync;
    }
    // Saves now when the document has a file and unsaved edits (close, quit). A file
    // that was moved or deleted is not written again behind the user's back: that fails.
    void autosaveNow(SaveCallback done = {});

    // The disk side: what the banner shows and its buttons.
    DiskState diskState() const { return reconciler_.state(); }
    const std::string& lastDiskText() const { return reconciler_.lastDiskText(); }
    std::optional<std::string> pendingDiskText() const;
    // Takes the file as it is now (or the version the banner offered).
    void reloadFromDisk();
    // Keeps the editor's text; the next save replaces the other version.
    void keepMine();
    // Looks at the file now, as after a change notice.
    void checkDisk();
    // Why the last save failed, until one succeeds.
    const std::optional<atomicfile::FileError>& lastSaveError() const { return lastSaveError_; }
    // A save, an autosave or a look at the disk is still to come.
    bool hasPendingWork() const;

    // The view that shows this document (none: nobody). It must outlive the link or clear it.
    void setPresenter(DocumentPresenter* presenter) { presenter_ = presenter; }

    sigc::signal<void(const std::optional<std::filesystem::path>&)>& signalLocationChanged() {
        return locationChanged_;
    }
    sigc::signal<void(bool)>& signalEditedChanged() { return editedChanged_; }
    // A save ended: status and, when it failed, why. Autosaves report here too.
    sigc::signal<void(SaveStatus, const std::optional<atomicfile::FileError>&)>&
    signalSaveFinished() {
        return saveFinished_;
    }

private:
    Document(std::string text, std::optional<std::filesystem::path> location,
             std::optional<FileStamp> stamp, DocumentCodec codec, Options options);
    void setEdited(bool edited);
    void scheduleAutosave();
    void autosaveDue();
    void startWrite(const std::filesystem::path& path, bool overwrite, bool isSaveAs,
                    SaveCallback done);
    void writeFinished(DocumentWriter::Result result,
                       const std::shared_ptr<const std::string>& written, uint64_t version,
                       const std::filesystem::path& path, bool isSaveAs, bool overwrite,
                       SaveCallback done);
    std::variant<DiskVersion, atomicfile::FileError> readDisk() const;
    void replaceText(DiskVersion version);
    void diskStateMayHaveChanged(DiskState before);

    mutable std::shared_ptr<const std::string> text_;
    Settler settler_;
    mutable TextSource textSource_; // set while text_ is behind the edits
    std::optional<std::filesystem::path> location_;
    DocumentCodec codec_;
    Timing timing_;
    DocumentWriter* writer_;
    bool edited_ = false;
    uint64_t changeCount_ = 0;
    bool saving_ = false;
    bool checkAfterWrite_ = false; // a change notice came while our write was in flight
    bool autosaveSuspended_ = false;
    std::optional<atomicfile::FileError> lastSaveError_;
    struct Waiting {
        bool overwrite;
        SaveCallback done;
        bool autosave;
    };
    std::vector<Waiting> waiting_; // saves asked for while one was in flight
    mainqueue::Timer autosaveTimer_;
    mainqueue::Timer autosaveDeadline_;
    DiskChangeReconciler reconciler_;
    FileWatcher watcher_;
    DocumentPresenter* presenter_ = nullptr;

    sigc::signal<void(const std::optional<std::filesystem::path>&)> locationChanged_;
    sigc::signal<void(bool)> editedChanged_;
    sigc::signal<void(SaveStatus, const std::optional<atomicfile::FileError>&)> saveFinished_;
};

} // namespace vp
