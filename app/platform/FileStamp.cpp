/*
 * Builds a FileStamp from stat results; ::stat follows symlinks, so the stamp describes the file a
 * link leads to.
 */
#include "app/platform/FileStamp.h"

#include <sys/stat.h>

namespace vp {

FileStamp FileStamp::fromStat(const struct stat& st) {
    FileStamp s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    // Seconds are widened to 64 bits before the multiply; for example 5 s and 20 ns give
    // 5000000020.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return s;
}

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return fromStat(st);
}

} // namespace vp
