#pragma once

#include <filesystem>

namespace vp::test {

// A new folder in which nothing can be created, not even by root (tests run as root, and
// root ignores permission bits): the permission bits are cleared, and where they do not stop
// the process the folder is made immutable, or failing that, mounted read-only over itself.
// Everything is undone on destruction so that the folder can be removed.
class LockedFolder {
public:
    explicit LockedFolder(std::filesystem::path path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // False when no way of locking worked here (the caller skips).
    bool locked() const { return locked_; }

private:
    bool canCreateFile() const;
    bool setImmutable(bool on) const;

    std::filesystem::path path_;
    bool immutable_ = false;
    bool mounted_ = false;
    bool locked_ = false;
};

} // namespace vp::test
