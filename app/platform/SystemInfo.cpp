#include "app/platform/SystemInfo.h"

#include <glib.h>

namespace vp::systeminfo {

std::string majorVersionFromOsRelease(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        constexpr std::string_view key = "VERSION_ID=";
        if (line.substr(0, key.size()) != key)
            continue;
        std::string_view value = line.substr(key.size());
        if (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value.remove_prefix(1);
        size_t digits = 0;
        while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9')
            ++digits;
        std::string number(value.substr(0, digits));
        // Written in decimal without leading zeros, as a number would be.
        size_t nonZero = number.find_first_not_of('0');
        if (number.empty())
            return "0";
        return nonZero == std::string::npos ? "0" : number.substr(nonZero);
    }
    return "0";
}

std::string majorVersion() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (g_file_get_contents(file, &contents, &length, nullptr)) {
            std::string version = majorVersionFromOsRelease(std::string_view(contents, length));
            g_free(contents);
            return version;
        }
    }
    return "0";
}

} // namespace vp::systeminfo
