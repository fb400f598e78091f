#pragma once

#include "common/ImageCacheEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vp::quicklook {

// Read-only access to the image cache that the editor fills: the tool never writes it, never
// makes its folder, and never opens the image files themselves.
class SharedImageCacheQL {
public:
    struct Record {
        std::string data;
        std::string mime;
        ImageCacheDate mtime;
    };

    // The cache folder in the group container, none without a container. `folder` replaces
    // it (tests).
    explicit SharedImageCacheQL(std::optional<std::filesystem::path> folder = std::nullopt);

    std::optional<std::filesystem::path> directory() const;
    static std::string key(std::string_view standardizedPath);

    // The entry of the image at the standardized path; none unless both files read and the
    // description holds a "mime" of the MIME table and an "mtime" date.
    std::optional<Record> read(std::string_view standardizedPath) const;

private:
    std::optional<std::filesystem::path> folder_;
};

} // namespace vp::quicklook
