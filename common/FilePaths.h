#pragma once

#include <string>
#include <string_view>

namespace vp {

// The path with "." and ".." components resolved and repeated or trailing slashes dropped,
// purely by its text (no file is looked at). The image cache key is made from this form, so
// both executables must agree on it.
std::string standardizedPath(std::string_view path);

// The part after the last slash, a trailing slash ignored ("a/b/" gives "b").
std::string_view lastPathComponent(std::string_view path);

// The text after the last dot of the last component; empty when there is none or the
// component starts with its only dot (".png" has no extension).
std::string_view pathExtension(std::string_view path);

} // namespace vp
