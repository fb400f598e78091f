#pragma once

#include "app/platform/AtomicFile.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace vp {

// Writes documents on one background thread so that saving a large document
// never stalls the window. Results come back on the main loop.
class DocumentWriter {
public:
    struct Job {
        std::filesystem::path path;
        std::shared_ptr<const std::string> text;
        // Turns the text into the file's bytes (runs on the writer thread); nothing = cannot be
        // saved.
        std::function<std::optional<std::string>(const std::string&)> encode;
        // The version of the file we last read or wrote; a different file there now
        // is another program's save, which is not overwritten unless `overwrite`.
        std::optional<FileStamp> expected;
        bool overwrite = false;
    };
    using Result = std::variant<FileStamp, atomicfile::FileError>;
    using WriteFunction = std::function<Result(const Job&)>;

    static DocumentWriter& shared();
    // A writer of its own; `writeFunction` does each job on the writer thread (tests slow it down
    // or fail it).
    explicit DocumentWriter(WriteFunction writeFunction = &DocumentWriter::writeNow);
    ~DocumentWriter();

    // `done` runs on the main loop.
    void write(Job job, std::function<void(Result)> done);
    // Runs the job on the calling thread (quit, tests).
    static Result writeNow(const Job& job);
    // Waits until every write handed over so far is on disk.
    void drain();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vp
