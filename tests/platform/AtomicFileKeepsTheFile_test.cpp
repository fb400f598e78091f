// Saving keeps the file what it was: its owner, group, mode and other names, and a file
// nobody may write is not saved behind its mode.
#include "app/platform/AtomicFile.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vp;
using vp::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A failed stat is ignored and gives back the zeroed struct, so the checks compare against zeros.
struct stat statOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// What a write did, as text the unprivileged child can send back.
std::string outcome(const std::variant<FileStamp, atomicfile::FileError>& result) {
    // Gives back a plain string, the only kind of result runUnprivileged carries back from the
    // child.
    if (auto* error = std::get_if<atomicfile::FileError>(&result))
        return error->message;
    return "saved";
}

// A folder the unprivileged user can work in.
void openToAll(const TempDir& dir) {
    ::chmod(dir.path().c_str(), 0777);
}

// Version n is a header line, 256 KiB plus 37·n copies of one letter, and a trailer; for n = 1
// that is 262181 'b's, which makes a torn copy detectable.
std::string version(int n) {
    std::string text = "version " + std::to_string(n) + "\n";
    text.append(size_t(256 * 1024 + n * 37), char('a' + n % 26));
    return text + "\nend " + std::to_string(n) + "\n";
}

bool isCompleteVersion(const std::string& bytes) {
    // Offset 8 skips "version ". The whole version is rebuilt from the number and compared byte
    // for byte, so a missing tail, a wrong length or mixed versions all fail.
    return bytes.rfind("version ", 0) == 0 && bytes == version(std::atoi(bytes.c_str() + 8));
}

} // namespace

// Run as root on a file owned by the unprivileged user, the save must leave owner, group, mode and
// the folder's list of names as they were, with no temporary or backup file left behind.
TEST(AtomicFileKeepsTheFile, AnotherUsersFileKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root saves another user's file";
    TempDir dir;
    auto file = dir / "theirs.md";
    vp::test::writeFile(file, "old");
    ASSERT_EQ(::chown(file.c_str(), vp::test::unprivilegedUid(), vp::test::unprivilegedGid()), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);

    auto result = atomicfile::write(file, "new");
    ASSERT_EQ(outcome(result), "saved");
    EXPECT_EQ(vp::test::readFile(file), "new");
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, vp::test::unprivilegedUid());
    EXPECT_EQ(st.st_gid, vp::test::unprivilegedGid());
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"theirs.md"});
}

// A user who may write another user's file cannot give a new file that owner: the file is
// written where it is.
TEST(AtomicFileKeepsTheFile, AnOwnerThatCannotBeSetBackIsWrittenInPlace) {
    // The unprivileged user writes a root-owned 0666 file in a folder open to all. An unchanged
    // inode shows the write went into the same file, and the shorter new text shows that the old
    // tail was cut off.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user";
    TempDir dir;
    openToAll(dir);
    auto file = dir / "shared.md";
    vp::test::writeFile(file, "old text that is longer than the new one");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    const struct stat before = statOf(file);

    std::string saved =
        vp::test::runUnprivileged([&] { return outcome(atomicfile::write(file, "new")); });
    ASSERT_EQ(saved, "saved");
    EXPECT_EQ(vp::test::readFile(file), "new");
    const struct stat after = statOf(file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"shared.md"});
}

// An unchanged inode and a link count of 2 show that the file was not replaced by a new one; the
// returned stamp matches the file as seen through its other name.
TEST(AtomicFileKeepsTheFile, EveryNameOfAHardLinkedFileShowsTheNewText) {
    TempDir dir;
    vp::test::writeFile(dir / "hard.md", "old");
    ASSERT_EQ(::chmod((dir / "hard.md").c_str(), 0640), 0);
    fs::create_hard_link(dir / "hard.md", dir / "hard2.md");
    const ino_t inode = statOf(dir / "hard.md").st_ino;

    auto result = atomicfile::write(dir / "hard.md", "new\n");
    ASSERT_EQ(outcome(result), "saved");
    EXPECT_EQ(vp::test::readFile(dir / "hard.md"), "new\n");
    EXPECT_EQ(vp::test::readFile(dir / "hard2.md"), "new\n");
    const struct stat st = statOf(dir / "hard.md");
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::get<FileStamp>(result), *FileStamp::of(dir / "hard2.md"));
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"hard.md", "hard2.md"}));

    // A file of the user's with the backup's name is left as it was.
    vp::test::writeFile(dir / "hard.md~", "the user's own");
    vp::test::writeFile(dir / "hard.md.~1~", "and another");
    ASSERT_EQ(outcome(atomicfile::write(dir / "hard.md", "newer\n")), "saved");
    EXPECT_EQ(vp::test::readFile(dir / "hard2.md"), "newer\n");
    EXPECT_EQ(vp::test::readFile(dir / "hard.md~"), "the user's own");
    EXPECT_EQ(vp::test::readFile(dir / "hard.md.~1~"), "and another");
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"hard.md", "hard2.md", "hard.md~", "hard.md.~1~"}));
}

// A write in place killed at any moment leaves a whole version in the file or in its backup.
TEST(AtomicFileKeepsTheFile, KillingAWriteInPlaceNeverLosesTheText) {
    // The second name makes every save a write in place. Seed 11 makes the kill delays, between 2
    // and 32 ms, the same on each run.
    TempDir dir;
    auto file = dir / "doc.md";
    vp::test::writeFile(file, version(0));
    fs::create_hard_link(file, dir / "other.md");
    std::mt19937 random(11);
    for (int round = 0; round < 25; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it is always ended by SIGKILL in the middle of
            // some write.
            for (int n = 1;; ++n)
                atomicfile::write(file, version(n));
        }
        ::usleep(useconds_t(2000 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string bytes = vp::test::readFile(file);
        // A torn file is allowed only if the backup doc.md~ exists and holds a whole version.
        if (!isCompleteVersion(bytes)) {
            ASSERT_TRUE(fs::exists(dir / "doc.md~")) << "round " << round << ": torn, no backup";
            ASSERT_TRUE(isCompleteVersion(vp::test::readFile(dir / "doc.md~")))
                << "round " << round;
            // Restores the file from the backup so the next round starts from a whole version.
            vp::test::writeFile(file, vp::test::readFile(dir / "doc.md~"));
        }
        // The backup is removed each round, so a torn file in a later round must be covered by a
        // backup made then.
        fs::remove(dir / "doc.md~");
        // A link count still at 2 shows that the file was never replaced by rename.
        ASSERT_EQ(statOf(file).st_nlink, 2u) << "round " << round;
    }
}

// Root too: the kernel would let it write, but the mode says nobody may.
TEST(AtomicFileKeepsTheFile, AFileNobodyMayWriteIsNotSavedBehindItsMode) {
    // None of these modes has a write bit for anyone, so the save must be refused even under root,
    // and the file, its mode and the folder must stay unchanged.
    for (mode_t mode : {0400, 0444, 0500}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        auto file = dir / "doc.md";
        vp::test::writeFile(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        auto result = atomicfile::write(file, "new");
        ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(result));
        const auto& error = std::get<atomicfile::FileError>(result);
        EXPECT_EQ(error.kind, atomicfile::FileError::Kind::permission);
        // The message uses typographic quotes and apostrophe, which must match exactly.
        EXPECT_EQ(error.message, "You don’t have permission to save the file “doc.md”.");
        EXPECT_EQ(vp::test::readFile(file), "old");
        EXPECT_EQ(statOf(file).st_mode & 07777, mode);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"doc.md"});
    }
}

// A user who may read another user's file but not write it, in a folder open to all.
TEST(AtomicFileKeepsTheFile, AFileTheUserMayNotWriteIsNotReplaced) {
    // The folder is open to all, so only the file's own mode and owner decide the refusal.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user";
    TempDir dir;
    openToAll(dir);
    struct Case {
        const char* name;
        mode_t mode;
        bool theirs; // owned by the unprivileged user
    };
    // Covers a file the user owns but whose mode forbids writing, and two root-owned files the
    // user does not own.
    for (const Case& c : {Case{"own-0400.md", 0400, true}, Case{"root-0644.md", 0644, false},
                          Case{"root-0664.md", 0664, false}}) {
        SCOPED_TRACE(c.name);
        auto file = dir / c.name;
        vp::test::writeFile(file, "old");
        if (c.theirs) {
            ASSERT_EQ(
                ::chown(file.c_str(), vp::test::unprivilegedUid(), vp::test::unprivilegedGid()), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        std::string saved =
            vp::test::runUnprivileged([&] { return outcome(atomicfile::write(file, "new")); });
        EXPECT_EQ(saved,
                  std::string("You don’t have permission to save the file “") + c.name + "”.");
        EXPECT_EQ(vp::test::readFile(file), "old");
        // An unchanged owner shows that the file was not replaced by one the unprivileged user
        // created.
        EXPECT_EQ(statOf(file).st_uid, c.theirs ? vp::test::unprivilegedUid() : 0u);
    }
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"own-0400.md", "root-0644.md", "root-0664.md"}));
}
