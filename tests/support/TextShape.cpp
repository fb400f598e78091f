/*
 * Checks text against a pattern of the same length, character by character; a length mismatch
 * fails at once, and 'X' rejects lower-case hex letters.
 */
#include "support/TextShape.h"

namespace vp::test {

bool hasShape(std::string_view text, std::string_view shape) {
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        if (shape[i] == '9'   ? !digit
            : shape[i] == 'X' ? !(digit || (c >= 'A' && c <= 'F'))
                              : c != shape[i])
            return false;
    }
    return true;
}

} // namespace vp::test
