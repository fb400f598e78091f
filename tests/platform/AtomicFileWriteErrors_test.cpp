// A write that fails says why in the words of the other save errors, never with the texts of
// a failed read.
#include "app/platform/AtomicFile.h"
#include "support/LockedFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace vp;
using vp::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Gives back the error message of a write, or "saved" if it succeeded.
std::string failure(const fs::path& path, std::string_view bytes = "text") {
    auto result = atomicfile::write(path, bytes);
    if (auto* error = std::get_if<atomicfile::FileError>(&result))
        return error->message;
    return "saved";
}

// A folder mounted over itself for the test's length (skipped where mounting is not allowed).
class Mount {
public:
    // With no type, the target is bind-mounted onto itself. For read-only, a bind remount adds
    // MS_RDONLY; if that fails, the mount is detached and the comma expression sets mounted_ to
    // false.
    Mount(const fs::path& target, const char* type, const char* options, unsigned long flags,
          bool readOnly)
        : target_(target) {
        fs::create_directories(target);
        mounted_ = ::mount(type ? type : target.c_str(), target.c_str(), type, flags, options) == 0;
        if (mounted_ && readOnly)
            mounted_ = ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                               nullptr) == 0 ||
                       (::umount2(target.c_str(), MNT_DETACH), false);
    }
    // A lazy detach, so the mount goes even if something under it is still open.
    ~Mount() {
        if (mounted_)
            ::umount2(target_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path target_;
    bool mounted_ = false;
};

} // namespace

// Whether the file's folder was removed, a deeper folder is missing, or a plain file stands where
// the folder was, each gives the same "no longer exists" text.
TEST(AtomicFileWriteErrors, AFolderThatWentAwaySaysSo) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    vp::test::writeFile(dir / "sub" / "doc.md", "old");
    fs::remove_all(dir / "sub");
    EXPECT_EQ(failure(dir / "sub" / "doc.md"),
              "The file “doc.md” could not be saved: its folder no longer exists.");
    EXPECT_EQ(failure(dir / "sub" / "deeper" / "new.md"),
              "The file “new.md” could not be saved: its folder no longer exists.");
    // A file where the folder was.
    vp::test::writeFile(dir / "sub", "a file now");
    EXPECT_EQ(failure(dir / "sub" / "doc.md"),
              "The file “doc.md” could not be saved: its folder no longer exists.");
}

TEST(AtomicFileWriteErrors, AFolderThatTakesNoNewFileIsAPermissionError) {
    // /proc exists but makes no files: its refusal comes as "no such file".
    EXPECT_EQ(failure("/proc/vp-export.html"),
              "You don’t have permission to save the file “vp-export.html” in this folder.");
    TempDir dir;
    // LockedFolder may be unable to lock a folder in this environment, so that part is skipped
    // rather than failed.
    vp::test::LockedFolder locked(dir / "locked");
    if (!locked.locked())
        GTEST_SKIP() << "no way to lock a folder here";
    EXPECT_EQ(failure(locked.path() / "out.html"),
              "You don’t have permission to save the file “out.html” in this folder.");
}

TEST(AtomicFileWriteErrors, AReadOnlyVolumeAndAFullDiskSaySo) {
    TempDir dir;
    fs::create_directories(dir / "ro");
    vp::test::writeFile(dir / "ro" / "doc.md", "old");
    // Bind mounts need privileges, so the read-only cases are skipped where mounting fails.
    Mount readOnly(dir / "ro", nullptr, nullptr, MS_BIND, true);
    if (!readOnly.mounted())
        GTEST_SKIP() << "cannot mount here";
    // An existing file and a new one give the same read-only text, and the old content stays.
    EXPECT_EQ(failure(dir / "ro" / "doc.md"),
              "The file “doc.md” could not be saved: it is on a read-only volume.");
    EXPECT_EQ(failure(dir / "ro" / "new.md"),
              "The file “new.md” could not be saved: it is on a read-only volume.");
    EXPECT_EQ(vp::test::readFile(dir / "ro" / "doc.md"), "old");

    // Once the bind mount has worked, mounting must be allowed, so the tmpfs is asserted rather
    // than skipped.
    Mount small(dir / "small", "tmpfs", "size=64k", 0, false);
    ASSERT_TRUE(small.mounted());
    vp::test::writeFile(dir / "small" / "doc.md", "old");
    // 1 MiB cannot fit in a 64 KiB tmpfs; the failed write must leave the old text.
    EXPECT_EQ(failure(dir / "small" / "doc.md", std::string(1 << 20, 'x')),
              "The file “doc.md” could not be saved: there is not enough space on the disk.");
    EXPECT_EQ(vp::test::readFile(dir / "small" / "doc.md"), "old");
}
