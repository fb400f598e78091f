/*
 * Reports the operating system's version and the machine's architecture for the program to report.
 * The version comes from the VERSION_ID line of os-release text: versionID finds the value and
 * drops an opening quote, and leadingNumber reads its first run of digits. The FromOsRelease
 * functions take the text as a parameter, so they can be called without reading a file.
 */
#include "app/platform/SystemInfo.h"

#include <glib.h>
#include <optional>
#include <sys/utsname.h>

namespace vp::systeminfo {

namespace {

// The value of VERSION_ID without its quotes, or nothing.
std::optional<std::string_view> versionID(std::string_view text) {
    // Only a line that starts exactly with the key counts, and the first such line wins.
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
        // Only the opening quote is removed; the closing one stays, and leadingNumber stops before
        // it.
        if (!value.empty() && (value.front() == '"' || value.front() == '\''))
            value.remove_prefix(1);
        return value;
    }
    return std::nullopt;
}

// The leading decimal digits of the text as a number without leading zeros; "0" for none.
std::string leadingNumber(std::string_view text, size_t* used = nullptr) {
    // For example, "007" gives "7" with used set to 3, and text that starts with a non-digit gives
    // "0" with used set to 0.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (used)
        *used = digits;
    std::string number(text.substr(0, digits));
    size_t nonZero = number.find_first_not_of('0');
    return nonZero == std::string::npos ? "0" : number.substr(nonZero);
}

std::string osReleaseText() {
    // /etc/os-release is tried before /usr/lib/os-release; if neither can be read, the text is
    // empty and the version becomes "0.0" or "0".
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        gchar* contents = nullptr;
        gsize length = 0;
        if (g_file_get_contents(file, &contents, &length, nullptr)) {
            std::string text(contents, length);
            g_free(contents);
            return text;
        }
    }
    return {};
}

} // namespace

// For example, VERSION_ID="22.04" leaves the value 22.04" after the quote is dropped; this gives
// major "22", and then the part after the dot gives minor "4", so the result is "22.4". A value
// with no dot gets minor "0".
std::string majorMinorVersionFromOsRelease(std::string_view text) {
    auto value = versionID(text);
    if (!value)
        return "0.0";
    size_t used = 0;
    std::string major = leadingNumber(*value, &used);
    std::string minor = "0";
    if (used < value->size() && (*value)[used] == '.')
        minor = leadingNumber(value->substr(used + 1));
    return major + "." + minor;
}

std::string majorMinorVersion() {
    return majorMinorVersionFromOsRelease(osReleaseText());
}

std::string machineName() {
    struct utsname name {};
    // A failed call, or an empty machine field, gives "unknown" instead of an empty string.
    if (::uname(&name) != 0 || name.machine[0] == '\0')
        return "unknown";
    return name.machine;
}

std::string majorVersionFromOsRelease(std::string_view text) {
    auto value = versionID(text);
    // Unlike the major-minor form, a missing VERSION_ID gives "0" without a minor part.
    return value ? leadingNumber(*value) : "0";
}

std::string majorVersion() {
    return majorVersionFromOsRelease(osReleaseText());
}

} // namespace vp::systeminfo
