#pragma once

#include "app/platform/AtomicFile.h"
#include "app/platform/DocumentWriter.h"
#include "app/platform/MainQueue.h"

#include <sigc++/sigc++.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vp {

// How a kind of document turns file bytes into text and back. Both may refuse.
struct DocumentCodec {
    std::function<std::optional<std::string>(std::string bytes)> decode;
    std::function<std::optional<std::string>(const std::string& text)> encode;

    // Strict UTF-8 both ways, the bytes kept as they are.
    static DocumentCodec utf8();
};

// One open document: its text, where it lives, whether it has unsaved edits,
// and the saving around it (autosave in place, save as, revert). Main thread only.
// Owned through std::shared_ptr: a save in flight holds it only weakly.
class Document : public std::enable_shared_from_this<Document> {
public:
    enum class SaveStatus { saved, failed, conflict };
    using SaveCallback = std::function<void(SaveStatus, const std::optional<atomicfile::FileError>&)>;

    static constexpr std::chrono::milliseconds kAutosaveDelay{1000};

    static std::shared_ptr<Document> makeUntitled(std::string text, DocumentCodec codec = DocumentCodec::utf8());
    static std::variant<std::shared_ptr<Document>, atomicfile::FileError> open(
        const std::filesystem::path& path, DocumentCodec codec = DocumentCodec::utf8());

    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& text() const { return *textSnapshot(); }
    std::shared_ptr<const std::string> textSnapshot() const;
    // An edit: the document becomes edited and is autosaved a moment later.
    void setText(std::string text);
    // An edit whose text the source gives when it is first needed (a save, a read), so
    // a keystroke in a large document costs nothing here. The source is called at most
    // once and dropped after; a later setText or setTextSource replaces it.
    void setTextSource(std::function<std::string()> source);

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

    // The text now equals what is on disk (a reload of another program's version):
    // no unsaved edits, and that version (when given) is the one we know.
    void markClean(std::optional<FileStamp> diskVersion);
    // The version on disk holds our text; later saves may replace it.
    void acknowledgeDiskVersion(const FileStamp& stamp) { stamp_ = stamp; }
    const std::optional<FileStamp>& knownDiskVersion() const { return stamp_; }

    // Autosave waits while the user decides about another program's change, and
    // after a conflict the user declined until the next explicit save. Resuming
    // saves the edits a moment later.
    void setAutosaveSuspended(bool suspended);
    bool isAutosaveSuspended() const { return autosaveSuspended_; }
    // Saves now when the document has a file and unsaved edits (close, quit).
    void autosaveNow(SaveCallback done = {});

    sigc::signal<void(const std::optional<std::filesystem::path>&)>& signalLocationChanged() { return locationChanged_; }
    sigc::signal<void(bool)>& signalEditedChanged() { return editedChanged_; }
    // The text was replaced from outside the editor (revert).
    sigc::signal<void(const std::string&)>& signalTextReplaced() { return textReplaced_; }
    // Emitted just before the text goes to the writer: this is our own save, not another program's.
    // Shared, not copied: a large document costs the main thread nothing here.
    sigc::signal<void(const std::shared_ptr<const std::string>&)>& signalWillWrite() { return willWrite_; }
    // A save ended: status and, when it failed, why. Autosaves report here too.
    sigc::signal<void(SaveStatus, const std::optional<atomicfile::FileError>&)>& signalSaveFinished() {
        return saveFinished_;
    }

private:
    Document(std::string text, std::optional<std::filesystem::path> location, std::optional<FileStamp> stamp,
             DocumentCodec codec);
    void setEdited(bool edited);
    void scheduleAutosave();
    void startWrite(const std::filesystem::path& path, bool overwrite, bool isSaveAs, SaveCallback done);

    mutable std::shared_ptr<const std::string> text_;
    mutable std::function<std::string()> textSource_; // set while text_ is behind the edits
    std::optional<std::filesystem::path> location_;
    std::optional<FileStamp> stamp_;
    DocumentCodec codec_;
    bool edited_ = false;
    uint64_t changeCount_ = 0;
    bool saving_ = false;
    bool autosaveSuspended_ = false;
    struct Waiting {
        bool overwrite;
        SaveCallback done;
    };
    std::vector<Waiting> waiting_; // saves asked for while one was in flight
    mainqueue::Timer autosaveTimer_;

    sigc::signal<void(const std::optional<std::filesystem::path>&)> locationChanged_;
    sigc::signal<void(bool)> editedChanged_;
    sigc::signal<void(const std::string&)> textReplaced_;
    sigc::signal<void(const std::shared_ptr<const std::string>&)> willWrite_;
    sigc::signal<void(SaveStatus, const std::optional<atomicfile::FileError>&)> saveFinished_;
};

} // namespace vp
