/*
 * Checks the path with lstat first, so a link is seen as itself. Anything that is not a link is
 * read with link following off. A link is resolved by realpath through every hop, and the target
 * is read only if the resolved file's extension is in the MIME table.
 */
#include "common/ImageFile.h"

#include "common/FilePaths.h"
#include "common/MimeTypes.h"

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace vp {

std::optional<RegularFileContents> readImageFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISLNK(info.st_mode))
        return readRegularFile(path, FollowSymlinks::no);
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                       &std::free);
    if (!target)
        return std::nullopt;
    const std::filesystem::path resolved(target.get());
    if (!mimeTypeForExtension(pathExtension(resolved.filename().string())))
        return std::nullopt;
    // The resolved path has no link left; one swapped in meanwhile is refused at open.
    return readRegularFile(resolved, FollowSymlinks::no);
}

} // namespace vp
