#pragma once

#include <cstdio>
#include <string>

namespace vp {

// printf-style formatting into a std::string (GCC 12 has no std::format).
template <typename... Args> std::string strprintf(const char* format, Args... args) {
    int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0)
        return {};
    std::string out(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, args...);
    out.resize(static_cast<size_t>(size));
    return out;
}

} // namespace vp
