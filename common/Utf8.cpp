#include "common/Utf8.h"

#include <glib.h>

namespace vp::utf8 {

bool isValid(std::string_view bytes) {
    // The _len variant takes NUL as an ordinary character.
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::optional<std::string> decodeStrict(std::string_view bytes) {
    if (!isValid(bytes))
        return std::nullopt;
    return std::string(bytes);
}

size_t boundaryAtOrBefore(std::string_view text, size_t limit) {
    if (limit >= text.size())
        return text.size();
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace vp::utf8
