#pragma once

#include <string_view>

namespace vp {

// Owns one open file descriptor and closes it when it goes (a close error is not reported).
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_;
};

// Writes every byte, going on after short writes and interruptions; false (errno set) on an
// error.
bool writeAll(int fd, std::string_view bytes);

} // namespace vp
