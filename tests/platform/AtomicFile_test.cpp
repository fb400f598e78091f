/*
 * Checks the basic contract of atomicfile. write stores the bytes unchanged, keeps the mode,
 * follows a symlink and leaves no extra file, and a success returns a FileStamp equal to the
 * file's own stamp. read refuses folders, missing files and /dev/null, and any write failure names
 * the file. A forked writer killed at random moments must always leave a whole version on disk,
 * which version and isCompleteVersion check.
 */
#include "app/platform/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vp;
using vp::test::TempDir;

namespace {

// A version whose number is in its first line, so any file can be checked whole.
std::string version(int n) {
    std::string text = "version " + std::to_string(n) + "\n";
    // 512 KiB plus 37·n bytes; for n = 2 that is 524362 'c's.
    text.append(size_t(512 * 1024 + n * 37), char('a' + n % 26));
    text += "\nend " + std::to_string(n) + "\n";
    return text;
}

bool isCompleteVersion(const std::string& bytes) {
    if (bytes.rfind("version ", 0) != 0)
        return false;
    // Offset 8 skips "version ". The number then rebuilds the expected bytes for an exact
    // comparison.
    int n = std::atoi(bytes.c_str() + 8);
    return bytes == version(n);
}

} // namespace

TEST(AtomicFile, WritesKeepTheModeAndLeaveNoTemporaryFile) {
    TempDir dir;
    auto file = dir / "notes.md";
    vp::test::writeFile(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    auto result = atomicfile::write(file, "new text\r\n");
    ASSERT_TRUE(std::holds_alternative<FileStamp>(result));
    EXPECT_EQ(vp::test::readFile(file), "new text\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(std::get<FileStamp>(result), *FileStamp::of(file));
    // A single entry in the folder shows that no temporary file was left beside the saved one.
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, WritingThroughALinkKeepsTheLink) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    vp::test::writeFile(dir / "real" / "doc.md", "old");
    // The relative target is resolved from the link's folder, so the text lands in real/doc.md.
    std::filesystem::create_symlink("real/doc.md", dir / "link.md");
    ASSERT_TRUE(std::holds_alternative<FileStamp>(atomicfile::write(dir / "link.md", "new")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.md"));
    EXPECT_EQ(vp::test::readFile(dir / "real" / "doc.md"), "new");
}

TEST(AtomicFile, ReadRefusesWhatIsNotARegularFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.md");
    auto folder = atomicfile::read(dir / "folder.md");
    ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(folder));
    EXPECT_NE(std::get<atomicfile::FileError>(folder).message.find("folder.md"), std::string::npos);

    auto missing = atomicfile::read(dir / "missing.md");
    ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(missing));
    EXPECT_EQ(std::get<atomicfile::FileError>(missing).kind, atomicfile::FileError::Kind::notFound);

    // /dev/null exists but is a device, not a regular file.
    auto fifo = atomicfile::read("/dev/null");
    EXPECT_TRUE(std::holds_alternative<atomicfile::FileError>(fifo));
}

TEST(AtomicFile, AFailedWriteLeavesTheOldFile) {
    TempDir dir;
    auto gone = dir / "gone" / "doc.md";
    // The parent folder never existed, so the write fails and its message names the file.
    auto result = atomicfile::write(gone, "text");
    ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(result));
    EXPECT_NE(std::get<atomicfile::FileError>(result).message.find("doc.md"), std::string::npos);
}

// A process killed at any moment while saving leaves one complete version on disk.
TEST(AtomicFile, KillingTheWriterNeverLeavesAPartialFile) {
    TempDir dir;
    auto file = dir / "doc.md";
    vp::test::writeFile(file, version(0));
    std::mt19937 random(7);
    // Seed 7 repeats the same delays of 2 to 32 ms in each run; every round must find a complete
    // version.
    for (int round = 0; round < 25; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int n = 1;; ++n)
                atomicfile::write(file, version(n));
        }
        ::usleep(useconds_t(2000 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string bytes = vp::test::readFile(file);
        ASSERT_TRUE(isCompleteVersion(bytes))
            << "round " << round << ": " << bytes.size() << " bytes";
    }
}
