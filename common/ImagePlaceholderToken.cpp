#include "common/ImagePlaceholderToken.h"

namespace vp {

std::u16string ImagePlaceholderToken::make(uint64_t counter) {
    std::u16string token;
    token.push_back(kMarker);
    token += u"IMG_";
    for (char c : std::to_string(counter))
        token.push_back(static_cast<char16_t>(c));
    token.push_back(kMarker);
    return token;
}

const regex::Pattern& ImagePlaceholderToken::pattern() {
    static const regex::Pattern compiled(kPattern);
    return compiled;
}

} // namespace vp
