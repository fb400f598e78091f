// A save killed halfway leaves its temporary file beside the document; the next open or save
// of the document removes it, and nothing else.
#include "app/document/Document.h"
#include "app/document/DocumentWriter.h"
#include "app/document/MarkdownDocument.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vp;
using vp::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Collects the plain file names in the folder, so the whole folder can be compared with the
// expected set.
std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// A file last written a minute ago, as one left by a save that crashed.
void writeOld(const fs::path& path, const std::string& bytes) {
    vp::test::writeFile(path, bytes);
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Both the access time and the modification time are moved back 60 seconds.
    // AT_SYMLINK_NOFOLLOW applies the change to the path itself.
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A folder beside the document holding the leftover of a crash and look-alikes that stay.
struct Folder {
    // Each test builds its own folder, so the open test and the save test start from the same
    // files.
    TempDir dir;
    fs::path doc = dir / "doc.md";
    int lockedFd = -1;

    Folder() {
        vp::test::writeFile(doc, "text");
        // Only these two names fit the exact form of a dot, the document name, a dot and six
        // letters or digits, and are old, unlocked regular files. They are the only entries
        // missing from expected().
        writeOld(dir / ".doc.md.Ab12Cd", "half a save");
        writeOld(dir / ".doc.md.zz99ZZ", "another");
        // Each of these names breaks that form in one way: five or seven characters, a dash,
        // another document's name, no leading dot, an added suffix, a backup name, or no dot
        // before the suffix.
        for (const char* name :
             {".doc.md.Ab12C", ".doc.md.Ab12Cde", ".doc.md.Ab-2Cd", ".other.md.Ab12Cd",
              "doc.md.Ab12Cd", ".doc.md.Ab12Cd.bak", "doc.md~", ".doc.mdXAb12Cd"})
            writeOld(dir / name, "not ours");
        // These names do fit the form, but a directory, a symlink, a file with a second hard link,
        // a freshly written file and a locked file must all stay.
        fs::create_directory(dir / ".doc.md.Folder");
        fs::create_symlink("doc.md", dir / ".doc.md.Link01");
        writeOld(dir / ".doc.md.Link02", "hard-linked elsewhere");
        fs::create_hard_link(dir / ".doc.md.Link02", dir / "keep-link");
        vp::test::writeFile(dir / ".doc.md.Fresh1", "being written right now");
        writeOld(dir / ".doc.md.Locked", "a save still going on");
        // The descriptor stays open for the fixture's lifetime, so the exclusive lock lasts until
        // the destructor closes it.
        lockedFd = ::open((dir / ".doc.md.Locked").c_str(), O_RDONLY | O_CLOEXEC);
        ::flock(lockedFd, LOCK_EX);
        // Only root can give a file to another user, so the foreign-owned case runs only when the
        // test runs as root.
        if (::geteuid() == 0) {
            writeOld(dir / ".doc.md.Theirs", "another user's");
            ::lchown((dir / ".doc.md.Theirs").c_str(), vp::test::unprivilegedUid(),
                     vp::test::unprivilegedGid());
        }
    }
    ~Folder() { ::close(lockedFd); }

    // The expected set is every name created above except the two leftovers.
    std::set<std::string> expected() const {
        std::set<std::string> names{
            "doc.md",           ".doc.md.Ab12C",  ".doc.md.Ab12Cde",    ".doc.md.Ab-2Cd",
            ".other.md.Ab12Cd", "doc.md.Ab12Cd",  ".doc.md.Ab12Cd.bak", "doc.md~",
            ".doc.mdXAb12Cd",   ".doc.md.Folder", ".doc.md.Link01",     ".doc.md.Link02",
            "keep-link",        ".doc.md.Fresh1", ".doc.md.Locked"};
        if (::geteuid() == 0)
            names.insert(".doc.md.Theirs");
        return names;
    }
};

} // namespace

TEST(LeftoverTemporaryFiles, OpeningTheDocumentRemovesOnlyOurOwnLeftovers) {
    Folder folder;
    auto opened = Document::open(folder.doc, document::MarkdownDocument::codec());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Document>>(opened));
    EXPECT_EQ(namesIn(folder.dir.path()), folder.expected());
}

TEST(LeftoverTemporaryFiles, SavingTheDocumentRemovesOnlyOurOwnLeftovers) {
    Folder folder;
    DocumentWriter::Job job;
    job.path = folder.doc;
    job.text = std::make_shared<const std::string>("saved");
    auto result = DocumentWriter::writeNow(job);
    // The save must replace the document's text and also do the same cleanup as opening it.
    ASSERT_TRUE(std::holds_alternative<FileStamp>(result));
    EXPECT_EQ(vp::test::readFile(folder.doc), "saved");
    EXPECT_EQ(namesIn(folder.dir.path()), folder.expected());
}
