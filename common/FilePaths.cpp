/*
 * Normalizes paths and picks out their last component and extension, all by handling the text
 * alone.
 */
#include "common/FilePaths.h"

#include <vector>

namespace vp {

std::string standardizedPath(std::string_view path) {
    const bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The <= lets the loop reach the part after the last slash; the empty part after a trailing
    // slash is then skipped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == "..") {
            // "/a/../.." gives "/" because an absolute path cannot go above the root, while
            // "../a/.." gives "..".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part); // a relative path may climb above its start
        } else {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    out.reserve(path.size());
    if (absolute)
        out.push_back('/');
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.push_back('/');
        out.append(parts[i]);
    }
    // Only a relative path that resolves to nothing is empty here, as "a/.." is, and it gives ".".
    if (out.empty())
        return std::string(1, '.');
    return out;
}

std::string_view lastPathComponent(std::string_view path) {
    // A path made only of slashes keeps one "/", which is then returned whole.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1)
        return path;
    return path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view path) {
    std::string_view name = lastPathComponent(path);
    size_t dot = name.rfind('.');
    // A dot at 0 is a name such as ".bashrc"; "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot + 1);
}

} // namespace vp
