/*
 * Saves document text on a background serial queue and reports back on the main loop. write hands
 * a Job to the queue, where the write function (writeNow unless another is given) encodes the text
 * and refuses to replace a file whose stamp differs from the expected one. It then clears
 * leftovers and writes the file atomically. The resulting FileStamp or FileError is posted to the
 * main queue for `done`, and drain waits for the queue.
 */
#include "app/document/DocumentWriter.h"

#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"
#include "common/SerialQueue.h"
#include "common/StringFormat.h"

namespace vp {

struct DocumentWriter::Impl {
    WriteFunction writeFunction;
    SerialQueue queue{"com.vellapane.document-writer"};
};

DocumentWriter::DocumentWriter(WriteFunction writeFunction) : impl_(std::make_unique<Impl>()) {
    impl_->writeFunction = std::move(writeFunction);
}

DocumentWriter::~DocumentWriter() = default;

DocumentWriter& DocumentWriter::shared() {
    // A function-local static, built on first use with writeNow as its write function.
    static DocumentWriter writer;
    return writer;
}

DocumentWriter::Result DocumentWriter::writeNow(const Job& job) {
    // Without an encoder, the text's own bytes are written unchanged.
    std::optional<std::string> bytes =
        job.encode ? job.encode(*job.text) : std::optional<std::string>(*job.text);
    if (!bytes) {
        atomicfile::FileError e;
        e.kind = atomicfile::FileError::Kind::notText;
        e.message = strprintf(_("The document “%s” could not be saved as UTF-8 text."),
                              job.path.filename().c_str());
        return e;
    }
    // The stamp is compared only when a version is expected and overwrite is off. If the file is
    // missing, `now` is empty and the write goes ahead.
    if (job.expected && !job.overwrite) {
        std::optional<FileStamp> now = FileStamp::of(job.path);
        // A file that vanished is written again: nothing of another program's is lost.
        if (now && *now != *job.expected) {
            atomicfile::FileError e;
            e.kind = atomicfile::FileError::Kind::conflict;
            e.message = strprintf(_("The file “%s” has been changed by another program."),
                                  job.path.filename().c_str());
            return e;
        }
    }
    atomicfile::removeLeftovers(job.path); // of a save that crashed
    auto written = atomicfile::write(job.path, *bytes);
    if (auto* stamp = std::get_if<FileStamp>(&written))
        return *stamp;
    return std::get<atomicfile::FileError>(written);
}

void DocumentWriter::write(Job job, std::function<void(Result)> done) {
    // The job is moved into the queued task, so its shared_ptr keeps the text alive until it is
    // written. The result is then moved on to the main loop.
    impl_->queue.async([this, job = std::move(job), done = std::move(done)]() mutable {
        Result result = impl_->writeFunction(job);
        mainqueue::async([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

void DocumentWriter::drain() {
    impl_->queue.drain();
}

} // namespace vp
