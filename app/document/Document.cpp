/*
 * Holds one document's text, file location and codec, and drives saving, autosave and the response
 * to changes on disk. The text is an immutable shared string. The editor can instead leave a text
 * source that textSnapshot pulls once, on demand. Writes go asynchronously through a
 * DocumentWriter with one in flight at a time (saving_): saves asked for meanwhile queue in
 * waiting_ and are merged when the write finishes. The file watcher leads, after settle, to
 * checkDisk, which asks the DiskChangeReconciler what the disk means and then reloads, holds
 * autosave or marks the file missing. changeCount_ versions the text so a finished write can tell
 * whether newer edits exist.
 */
#include "app/document/Document.h"

#include "app/platform/FreedMemory.h"
#include "app/platform/I18n.h"
#include "common/StringFormat.h"

#include <cerrno>

namespace vp {
namespace {

atomicfile::FileError notTextError(const std::filesystem::path& path) {
    atomicfile::FileError e;
    e.kind = atomicfile::FileError::Kind::notText;
    e.message = strprintf(_("The file “%s” could not be opened because it is not UTF-8 text."),
                          path.filename().c_str());
    return e;
}

} // namespace

// The writer defaults to the shared one. The reconciler knows a disk version only when both a
// location and a stamp are given; otherwise it records the text with no version.
Document::Document(std::string text, std::optional<std::filesystem::path> location,
                   std::optional<FileStamp> stamp, DocumentCodec codec, Options options)
    : text_(std::make_shared<const std::string>(std::move(text))), location_(std::move(location)),
      codec_(std::move(codec)), timing_(options.timing),
      writer_(options.writer ? options.writer : &DocumentWriter::shared()),
      watcher_(timing_.watchDebounce) {
    if (location_ && stamp)
        reconciler_.reset({text_, *stamp});
    else
        reconciler_.forget(text_);
    // Keys typed a moment ago count as edits when another program's change is judged.
    watcher_.onChange = [this] {
        // The weak pointer lets a settle that finishes after the document is gone do nothing.
        settle([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->checkDisk();
        });
    };
    watcher_.watch(location_);
}

Document::~Document() = default;

// Created through shared_ptr because the document's callbacks rely on weak_from_this, which needs
// shared ownership.
std::shared_ptr<Document> Document::makeUntitled(std::string text, DocumentCodec codec,
                                                 Options options) {
    return std::shared_ptr<Document>(
        new Document(std::move(text), std::nullopt, std::nullopt, std::move(codec), options));
}

std::variant<std::shared_ptr<Document>, atomicfile::FileError>
Document::open(const std::filesystem::path& path, DocumentCodec codec, Options options) {
    auto read = atomicfile::read(path);
    if (auto* error = std::get_if<atomicfile::FileError>(&read))
        return *error;
    auto& file = std::get<atomicfile::ReadResult>(read);
    std::optional<std::string> text = codec.decode(std::move(file.bytes));
    // Bytes the codec cannot decode are reported as a notText error naming the file.
    if (!text)
        return notTextError(path);
    atomicfile::removeLeftovers(path); // of a save that crashed
    // The path is made absolute and normalized, as saveAs does, so the later location_ != path
    // comparison compares like with like.
    std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    return std::shared_ptr<Document>(
        new Document(std::move(*text), absolute, file.stamp, std::move(codec), options));
}

std::string Document::displayName() const {
    return location_ ? location_->filename().string() : std::string(_("Untitled"));
}

std::string Document::title() const {
    return (edited_ ? "• " : "") + displayName();
}

// The source is moved out and cleared before it is called, so it is used exactly once. If it
// yields nullopt, text_ stays as it was.
std::shared_ptr<const std::string> Document::textSnapshot() const {
    if (textSource_) {
        auto source = std::move(textSource_);
        textSource_ = nullptr;
        if (auto text = source())
            text_ = std::make_shared<const std::string>(std::move(*text));
    }
    return text_;
}

void Document::setText(std::string text) {
    setText(std::make_shared<const std::string>(std::move(text)));
}

void Document::setText(std::shared_ptr<const std::string> text) {
    // Taking the snapshot first consumes any pending source; otherwise a later snapshot would
    // overwrite this text with the source's text. A null text, or one equal to the current text,
    // changes nothing.
    if (!text || *text == *textSnapshot())
        return;
    text_ = std::move(text);
    ++changeCount_;
    setEdited(true);
    scheduleAutosave();
}

// Each call counts as an edit, even if the source later yields the same text.
void Document::setTextSource(TextSource source) {
    textSource_ = std::move(source);
    ++changeCount_;
    setEdited(true);
    scheduleAutosave();
}

void Document::settle(std::function<void()> then) {
    if (settler_)
        settler_(std::move(then));
    else
        then();
}

// The signal fires only when the flag actually flips.
void Document::setEdited(bool edited) {
    if (edited_ == edited)
        return;
    edited_ = edited;
    editedChanged_.emit(edited);
}

// Untitled or suspended documents never autosave.
void Document::scheduleAutosave() {
    if (!location_ || isAutosaveSuspended())
        return;
    std::weak_ptr<Document> weak = weak_from_this();
    auto due = [weak] {
        if (auto self = weak.lock())
            self->autosaveDue();
    };
    // Each call assigns a fresh quiet-delay timer. The deadline is set only when none is pending,
    // so steady typing still saves within autosaveMaxDelay of the first edit.
    autosaveTimer_ = mainqueue::after(timing_.autosaveDelay, due);
    // Steady typing never leaves a quiet moment: save at least this often anyway.
    if (!autosaveDeadline_.isScheduled())
        autosaveDeadline_ = mainqueue::after(timing_.autosaveMaxDelay, due);
}

// Whichever timer fires first cancels both.
void Document::autosaveDue() {
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    if (!edited_ || !location_ || isAutosaveSuspended())
        return;
    // If a write is in flight, one autosave entry is queued, and only when the queue is empty,
    // since any queued save already writes the newest text.
    if (saving_) {
        // The write in flight ends by saving the newest text.
        if (waiting_.empty())
            waiting_.push_back({false, {}, true});
        return;
    }
    startWrite(*location_, false, false, {});
}

// Resuming reschedules only when there are edits to save.
void Document::setAutosaveSuspended(bool suspended) {
    if (autosaveSuspended_ == suspended)
        return;
    autosaveSuspended_ = suspended;
    if (suspended) {
        autosaveTimer_.cancel();
        autosaveDeadline_.cancel();
    } else if (edited_) {
        scheduleAutosave();
    }
}

// With nothing to save, the callback reports saved immediately.
void Document::autosaveNow(SaveCallback done) {
    if (!location_ || !edited_) {
        if (done)
            done(SaveStatus::saved, std::nullopt);
        return;
    }
    // A missing file is reported as notFound rather than written, so autosave never recreates a
    // deleted file.
    if (diskState() == DiskState::missing) {
        atomicfile::FileError e;
        e.kind = atomicfile::FileError::Kind::notFound;
        e.message =
            strprintf(_("The file “%s” was moved or deleted."), location_->filename().c_str());
        if (done)
            done(SaveStatus::failed, e);
        return;
    }
    save(false, std::move(done));
}

void Document::save(bool overwrite, SaveCallback done) {
    // With no location, the error keeps its default kind and only the message is set.
    if (!location_) {
        atomicfile::FileError e;
        e.message = _("The document has no file yet.");
        if (done)
            done(SaveStatus::failed, e);
        return;
    }
    // A save asked for during a write is queued with its callback and run by writeFinished.
    if (saving_) {
        waiting_.push_back({overwrite, std::move(done), false});
        return;
    }
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    startWrite(*location_, overwrite, false, std::move(done));
}

// Writes with overwrite set and no expected version, so whatever is at the chosen path is
// replaced.
void Document::saveAs(const std::filesystem::path& path, SaveCallback done) {
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    // The user picked the place (and agreed to replace what was there).
    startWrite(std::filesystem::absolute(path).lexically_normal(), true, true, std::move(done));
}

void Document::startWrite(const std::filesystem::path& path, bool overwrite, bool isSaveAs,
                          SaveCallback done) {
    saving_ = true;
    // The change count at the start lets writeFinished tell whether edits arrived during the
    // write.
    const uint64_t version = changeCount_;
    std::shared_ptr<const std::string> written = textSnapshot();
    DocumentWriter::Job job;
    job.path = path;
    job.text = written;
    job.encode = codec_.encode;
    // A normal save passes the replaceable version for the writer to check against. A save-as
    // passes none.
    job.expected = isSaveAs ? std::nullopt : reconciler_.replaceableVersion();
    job.overwrite = overwrite;

    std::weak_ptr<Document> weak = weak_from_this();
    writer_->write(std::move(job), [weak, written, version, path, isSaveAs, overwrite,
                                    done = std::move(done)](DocumentWriter::Result result) mutable {
        if (auto self = weak.lock())
            self->writeFinished(std::move(result), written, version, path, isSaveAs, overwrite,
                                std::move(done));
    });
}

void Document::writeFinished(DocumentWriter::Result result,
                             const std::shared_ptr<const std::string>& written, uint64_t version,
                             const std::filesystem::path& path, bool isSaveAs, bool overwrite,
                             SaveCallback done) {
    saving_ = false;
    SaveStatus status = SaveStatus::saved;
    std::optional<atomicfile::FileError> error;
    // On success, the reconciler takes the text that was written, not the current text, which may
    // be newer.
    if (auto* stamp = std::get_if<FileStamp>(&result)) {
        // Only now is the text on disk: from here on it is what the file holds.
        const DiskState before = diskState();
        lastSaveError_.reset();
        reconciler_.reset({written, *stamp});
        // The version the disk held before and the writer's encoded copy are garbage now:
        // for a large text that is tens of megabytes to give back.
        if (written->size() >= kLargeText)
            memory::releaseFreedMemory();
        if (overwrite)
            autosaveSuspended_ = false;
        // A save-as to a new path moves the watcher there and reports the new location.
        if (isSaveAs && location_ != path) {
            location_ = path;
            watcher_.watch(location_);
            locationChanged_.emit(location_);
        } else {
            watcher_.rearm(); // our rename put a new file at the path
        }
        // For example, a write started at version 7 while typing raised the count to 8 leaves the
        // document edited.
        setEdited(changeCount_ != version);
        diskStateMayHaveChanged(before);
    } else {
        error = std::get<atomicfile::FileError>(result);
        // A conflict is not kept as lastSaveError_. For a plain save, it triggers a disk check so
        // the other program's version is judged.
        status = error->kind == atomicfile::FileError::Kind::conflict ? SaveStatus::conflict
                                                                      : SaveStatus::failed;
        if (status == SaveStatus::failed)
            lastSaveError_ = error;
        else if (!isSaveAs)
            checkAfterWrite_ = true; // see what the other program left there
    }
    // Runs a check deferred by checkDisk during the write, or requested just above.
    if (checkAfterWrite_) {
        checkAfterWrite_ = false;
        checkDisk();
    }
    saveFinished_.emit(status, error);
    if (done)
        done(status, error);

    // A callback may already have started a new save; the queue then waits for that one.
    if (saving_)
        return; // a callback started the next save
    // Saves asked for meanwhile run now, with the newest text; an autosave only while allowed.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    // Queued autosaves are dropped when nothing is edited or autosave is suspended. The rest merge
    // into one save that overwrites if any entry asked to, and every callback gets the same
    // result.
    std::erase_if(waiting, [this](const Waiting& w) {
        return w.autosave && (!edited_ || isAutosaveSuspended());
    });
    if (!waiting.empty()) {
        bool overwriteAll = false;
        for (auto& w : waiting)
            overwriteAll = overwriteAll || w.overwrite;
        save(overwriteAll, [waiting = std::move(waiting)](
                               SaveStatus s, const std::optional<atomicfile::FileError>& e) {
            for (auto& w : waiting)
                if (w.done)
                    w.done(s, e);
        });
    } else if (edited_ && status == SaveStatus::saved) {
        scheduleAutosave();
    }
}

// Dereferences location_, so callers check it first.
std::variant<DiskVersion, atomicfile::FileError> Document::readDisk() const {
    auto read = atomicfile::read(*location_);
    if (auto* error = std::get_if<atomicfile::FileError>(&read))
        return *error;
    auto& file = std::get<atomicfile::ReadResult>(read);
    std::optional<std::string> text = codec_.decode(std::move(file.bytes));
    if (!text)
        return notTextError(*location_);
    return DiskVersion{std::make_shared<const std::string>(std::move(*text)), file.stamp};
}

// Decides what a change seen on disk means and acts on the reconciler's outcome.
void Document::checkDisk() {
    if (!location_)
        return;
    if (saving_) {
        // Our write may land any moment: judge the disk once it has.
        checkAfterWrite_ = true;
        return;
    }
    // Our own write landing (or a change of the file's mode) leaves the version we know:
    // a look at its stamp spares reading and comparing the whole file on the main thread.
    if (reconciler_.holdsKnownVersion(FileStamp::of(*location_)))
        return;
    std::optional<DiskVersion> disk;
    auto read = readDisk();
    if (auto* error = std::get_if<atomicfile::FileError>(&read)) {
        // Only ENOENT or ENOTDIR count as gone; they leave `disk` empty so the reconciler reports
        // missing.
        if (error->errnum != ENOENT && error->errnum != ENOTDIR)
            return; // unreadable or not text: the next change tries again
    } else {
        disk = std::get<DiskVersion>(std::move(read));
    }
    const DiskState before = diskState();
    switch (reconciler_.reconcile(*textSnapshot(), disk)) {
    case DiskChangeReconciler::Outcome::nothing:
        // The file came back as last known, so edited is recomputed against that text.
        if (before == DiskState::missing && diskState() == DiskState::inSync)
            setEdited(*textSnapshot() != lastDiskText()); // the file is back as we knew it
        break;
    case DiskChangeReconciler::Outcome::inSync:
        // The reconciler matched canonically. Only a byte-equal text clears edited; a canonically
        // equal one with different bytes stays edited, so autosave writes the editor's form.
        if (*textSnapshot() == *disk->text) {
            autosaveTimer_.cancel();
            autosaveDeadline_.cancel();
            setEdited(false);
        }
        break;
    case DiskChangeReconciler::Outcome::reload:
        replaceText(*disk);
        break;
    case DiskChangeReconciler::Outcome::conflict:
        // With a conflict, autosave stops so the other version is not replaced. The banner appears
        // through diskStateMayHaveChanged.
        autosaveTimer_.cancel();
        autosaveDeadline_.cancel();
        break;
    case DiskChangeReconciler::Outcome::missing:
        // Nothing on disk holds the text now; it is not written back behind the user's back.
        autosaveTimer_.cancel();
        autosaveDeadline_.cancel();
        setEdited(true);
        break;
    }
    diskStateMayHaveChanged(before);
}

// Used for a reload or revert. changeCount_ is bumped and edited is cleared, so a write still in
// flight will not mark the text saved.
void Document::replaceText(DiskVersion version) {
    autosaveTimer_.cancel();
    autosaveDeadline_.cancel();
    autosaveSuspended_ = false;
    textSource_ = nullptr; // the editor's text is replaced, not read
    text_ = version.text;
    ++changeCount_; // a save in flight no longer describes the text
    setEdited(false);
    if (presenter_)
        presenter_->presentText(text_);
}

// Returning to inSync with edits rearms the autosave that a conflict or missing file stopped.
void Document::diskStateMayHaveChanged(DiskState before) {
    if (diskState() == before)
        return;
    if (presenter_)
        presenter_->presentDiskState(diskState());
    if (diskState() == DiskState::inSync && edited_)
        scheduleAutosave();
}

std::optional<std::string> Document::pendingDiskText() const {
    const auto& pending = reconciler_.pending();
    if (!pending)
        return std::nullopt;
    return *pending->text;
}

// A fresh read is preferred. If it fails, the version the banner offered is used; if there is none
// either, nothing changes.
void Document::reloadFromDisk() {
    if (!location_)
        return;
    const DiskState before = diskState();
    auto read = readDisk();
    // Take the file as it is now; it may have changed again since the banner came up.
    std::optional<DiskVersion> version;
    if (auto* disk = std::get_if<DiskVersion>(&read))
        version = std::move(*disk);
    else
        version = reconciler_.pending();
    if (!version)
        return;
    reconciler_.reset(*version);
    replaceText(*version);
    diskStateMayHaveChanged(before);
}

// The reconciler makes the banner's version replaceable and returns to inSync, which hides the
// banner and rearms autosave.
void Document::keepMine() {
    const DiskState before = diskState();
    reconciler_.keepMine();
    diskStateMayHaveChanged(before);
}

// Unlike reloadFromDisk, a failed read is returned and nothing changes.
std::optional<atomicfile::FileError> Document::revert() {
    if (!location_)
        return std::nullopt;
    auto read = readDisk();
    if (auto* error = std::get_if<atomicfile::FileError>(&read))
        return *error;
    const DiskState before = diskState();
    auto& version = std::get<DiskVersion>(read);
    reconciler_.reset(version);
    replaceText(version);
    diskStateMayHaveChanged(before);
    return std::nullopt;
}

// True while a write, deferred check, queued save, autosave timer or unhandled watcher change
// remains.
bool Document::hasPendingWork() const {
    return saving_ || checkAfterWrite_ || !waiting_.empty() || autosaveTimer_.isScheduled() ||
           autosaveDeadline_.isScheduled() || watcher_.hasPendingChange();
}

} // namespace vp
