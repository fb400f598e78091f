/*
 * Closes the owned descriptor on destruction and writes whole buffers through repeated write
 * calls.
 */
#include "common/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>

namespace vp {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted call is retried; any other failure returns with write's errno.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write leaves the rest for the next pass.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace vp
