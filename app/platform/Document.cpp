/*
 * Holds one document's text, file location and disk stamp, and drives its saves. An edit arrives
 * either as text or as a source that is called later. Each edit bumps a change counter, marks the
 * document edited and arms a delayed autosave. Saves go through DocumentWriter. Its completion
 * callback compares the counter to decide whether the text is clean, then runs any saves queued in
 * the meantime. Opening and reverting read through atomicfile and the codec's decode. Signals tell
 * listeners about edits, writes, location changes and replaced text.
 */
#include "app/platform/Document.h"

#include "common/StringFormat.h"
#include "common/Utf8.h"

namespace vp {

// Both directions only validate. Valid UTF-8 passes through unchanged, and anything else gives
// nothing.
DocumentCodec DocumentCodec::utf8() {
    return {[](std::string bytes) -> std::optional<std::string> {
                if (!utf8::isValid(bytes))
                    return std::nullopt;
                return bytes;
            },
            [](const std::string& text) -> std::optional<std::string> {
                if (!utf8::isValid(text))
                    return std::nullopt;
                return text;
            }};
}

Document::Document(std::string text, std::optional<std::filesystem::path> location, std::optional<FileStamp> stamp,
                   DocumentCodec codec)
    : text_(std::make_shared<const std::string>(std::move(text))), location_(std::move(location)), stamp_(stamp),
      codec_(std::move(codec)) {}

Document::~Document() = default;

std::shared_ptr<Document> Document::makeUntitled(std::string text, DocumentCodec codec) {
    // An untitled document has no location or stamp, so scheduleAutosave does nothing for it and
    // save reports failure until saveAs gives it a path.
    return std::shared_ptr<Document>(new Document(std::move(text), std::nullopt, std::nullopt, std::move(codec)));
}

std::variant<std::shared_ptr<Document>, atomicfile::FileError> Document::open(const std::filesystem::path& path,
                                                                            DocumentCodec codec) {
    auto read = atomicfile::read(path);
    if (auto* error = std::get_if<atomicfile::FileError>(&read))
        return *error;
    auto& file = std::get<atomicfile::ReadResult>(read);
    // A decode failure is reported as notText rather than as a read error.
    std::optional<std::string> text = codec.decode(std::move(file.bytes));
    if (!text) {
        atomicfile::FileError e;
        e.kind = atomicfile::FileError::Kind::notText;
        e.message = strprintf("The file “%s” could not be opened because it is not UTF-8 text.",
                              path.filename().c_str());
        return e;
    }
    // The path is made absolute and then normalized, so "./a/../b.md" opened from /w becomes
    // /w/b.md.
    std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    return std::shared_ptr<Document>(new Document(std::move(*text), absolute, file.stamp, std::move(codec)));
}

std::string Document::displayName() const {
    return location_ ? location_->filename().string() : std::string("Untitled");
}

// An edited document gets a bullet prefix, as in "• notes.md".
std::string Document::title() const { return (edited_ ? "• " : "") + displayName(); }

std::shared_ptr<const std::string> Document::textSnapshot() const {
    // A pending source is called at most once. It is moved out and cleared first, because a
    // moved-from std::function is left in an unspecified state. text_ then holds the result, and
    // later snapshots reuse it.
    if (textSource_) {
        auto source = std::move(textSource_);
        textSource_ = nullptr;
        text_ = std::make_shared<const std::string>(source());
    }
    return text_;
}

void Document::setText(std::string text) {
    // Identical text is ignored, so a no-op edit bumps no counter, sets no flag and arms no
    // autosave. The comparison may call a pending source first.
    if (text == *textSnapshot())
        return;
    text_ = std::make_shared<const std::string>(std::move(text));
    ++changeCount_;
    setEdited(true);
    scheduleAutosave();
}

void Document::setTextSource(std::function<std::string()> source) {
    // The source is not called now, so no comparison is possible and every call counts as a
    // change.
    textSource_ = std::move(source);
    ++changeCount_;
    setEdited(true);
    scheduleAutosave();
}

void Document::setEdited(bool edited) {
    if (edited_ == edited)
        return;
    edited_ = edited;
    editedChanged_.emit(edited);
}

void Document::scheduleAutosave() {
    if (!location_ || autosaveSuspended_)
        return;
    // The timer holds only a weak pointer, so a document destroyed first is neither kept alive nor
    // saved. The edited and suspended flags are checked again when the timer fires.
    std::weak_ptr<Document> weak = weak_from_this();
    autosaveTimer_ = mainqueue::after(kAutosaveDelay, [weak] {
        if (auto self = weak.lock(); self && self->edited_ && !self->autosaveSuspended_)
            self->save(false);
    });
}

void Document::setAutosaveSuspended(bool suspended) {
    if (autosaveSuspended_ == suspended)
        return;
    autosaveSuspended_ = suspended;
    // Lifting the suspension restarts the timer only when there are unsaved edits.
    if (suspended)
        autosaveTimer_.cancel();
    else if (edited_)
        scheduleAutosave();
}

void Document::autosaveNow(SaveCallback done) {
    if (!location_ || !edited_) {
        // With nothing to write, the callback hears "saved" at once, so callers can treat this
        // like a finished save.
        if (done)
            done(SaveStatus::saved, std::nullopt);
        return;
    }
    save(false, std::move(done));
}

void Document::save(bool overwrite, SaveCallback done) {
    if (!location_) {
        atomicfile::FileError e;
        e.message = "The document has no file yet.";
        if (done)
            done(SaveStatus::failed, e);
        return;
    }
    if (saving_) {
        // A save asked for while a write is running is queued with its callback. All queued saves
        // are merged once the current write ends.
        waiting_.push_back({overwrite, std::move(done)});
        return;
    }
    autosaveTimer_.cancel();
    startWrite(*location_, overwrite, false, std::move(done));
}

void Document::saveAs(const std::filesystem::path& path, SaveCallback done) {
    autosaveTimer_.cancel();
    // The user picked the place (and agreed to replace what was there).
    startWrite(std::filesystem::absolute(path).lexically_normal(), true, true, std::move(done));
}

void Document::startWrite(const std::filesystem::path& path, bool overwrite, bool isSaveAs, SaveCallback done) {
    saving_ = true;
    // The counter at the start marks the text this write carries. For example, if the write starts
    // at 5 and an edit during it makes the counter 6, the document stays edited afterwards.
    const uint64_t version = changeCount_;
    DocumentWriter::Job job;
    job.path = path;
    job.text = textSnapshot();
    job.encode = codec_.encode;
    // Save As sends no expected stamp because its target is another file. An ordinary save sends
    // the last known stamp for the writer to check the file against.
    job.expected = isSaveAs ? std::nullopt : stamp_;
    job.overwrite = overwrite;
    // Listeners receive the same snapshot that the job writes.
    willWrite_.emit(job.text);

    std::weak_ptr<Document> weak = weak_from_this();
    DocumentWriter::shared().write(std::move(job), [weak, version, path, isSaveAs, overwrite,
                                                    done = std::move(done)](DocumentWriter::Result result) {
        auto self = weak.lock();
        // If the document is gone before the write ends, the result is dropped and done is never
        // called.
        if (!self)
            return;
        self->saving_ = false;
        SaveStatus status = SaveStatus::saved;
        std::optional<atomicfile::FileError> error;
        if (auto* stamp = std::get_if<FileStamp>(&result)) {
            self->stamp_ = *stamp;
            // A successful overwriting save lifts any autosave suspension, so autosaves resume.
            if (overwrite)
                self->autosaveSuspended_ = false;
            if (isSaveAs && self->location_ != path) {
                self->location_ = path;
                self->locationChanged_.emit(self->location_);
            }
            if (self->changeCount_ == version)
                self->setEdited(false);
        } else {
            error = std::get<atomicfile::FileError>(result);
            // Only a conflict error becomes SaveStatus::conflict; every other error becomes
            // failed.
            status = error->kind == atomicfile::FileError::Kind::conflict ? SaveStatus::conflict : SaveStatus::failed;
        }
        self->saveFinished_.emit(status, error);
        if (done)
            done(status, error);

        // Saves asked for meanwhile run now, with the newest text.
        if (!self->waiting_.empty() && !self->saving_) {
            auto waiting = std::move(self->waiting_);
            self->waiting_.clear();
            // Queued saves collapse into one save, which overwrites if any of them asked to. For
            // example, two waiting saves, one with overwrite true, become save(true), and both
            // callbacks then get its result.
            bool overwriteAll = false;
            for (auto& w : waiting)
                overwriteAll = overwriteAll || w.overwrite;
            self->save(overwriteAll, [waiting = std::move(waiting)](SaveStatus s,
                                                                     const std::optional<atomicfile::FileError>& e) {
                for (auto& w : waiting)
                    if (w.done)
                        w.done(s, e);
            });
        } else if (self->edited_ && status == SaveStatus::saved) {
            // Edits made during a successful write get a fresh autosave. After a failure, none is
            // scheduled.
            self->scheduleAutosave();
        }
    });
}

std::optional<atomicfile::FileError> Document::revert() {
    // An untitled document has nothing to revert to and reports no error.
    if (!location_)
        return std::nullopt;
    auto read = atomicfile::read(*location_);
    if (auto* error = std::get_if<atomicfile::FileError>(&read))
        return *error;
    auto& file = std::get<atomicfile::ReadResult>(read);
    std::optional<std::string> text = codec_.decode(std::move(file.bytes));
    if (!text) {
        atomicfile::FileError e;
        e.kind = atomicfile::FileError::Kind::notText;
        e.message = strprintf("The file “%s” could not be opened because it is not UTF-8 text.",
                              location_->filename().c_str());
        return e;
    }
    // State changes only after the read and decode succeed, so a failed revert leaves the text,
    // stamp and timer as they were.
    autosaveTimer_.cancel();
    stamp_ = file.stamp;
    autosaveSuspended_ = false;
    // The comparison runs before text_ is replaced. textReplaced_ fires only when the content
    // really differs, but the counter rises either way, so a save still in flight cannot mark the
    // new text clean.
    bool changed = *text != *textSnapshot();
    text_ = std::make_shared<const std::string>(std::move(*text));
    ++changeCount_;
    setEdited(false);
    if (changed)
        textReplaced_.emit(*text_);
    return std::nullopt;
}

void Document::markClean(std::optional<FileStamp> diskVersion) {
    // With no stamp given, the old stamp is kept.
    if (diskVersion)
        stamp_ = diskVersion;
    autosaveTimer_.cancel();
    autosaveSuspended_ = false;
    // Bumping the counter means a running write whose version no longer matches leaves the edited
    // flag alone when it completes.
    ++changeCount_; // a save in flight no longer describes the text
    setEdited(false);
}

} // namespace vp
