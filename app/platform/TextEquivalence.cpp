#include "app/platform/TextEquivalence.h"

#include "common/Utf16.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vp {
namespace {

bool isAscii(unsigned char c) {
    return c < 0x80;
}

bool nfdEqual(std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return false;
    std::u16string ua = utf16::fromUtf8(a), ub = utf16::fromUtf8(b);
    icu::UnicodeString sa(false, ua.data(), int32_t(ua.size()));
    icu::UnicodeString sb(false, ub.data(), int32_t(ub.size()));
    icu::UnicodeString na = nfd->normalize(sa, status);
    icu::UnicodeString nb = nfd->normalize(sb, status);
    return U_SUCCESS(status) && na == nb;
}

} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Only the differing middle needs normalising. Each cut is placed before an
    // ASCII character: that starts a new character with no marks to reorder
    // across the cut, so the forms on either side are independent.
    size_t prefix = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    while (prefix > 0 && ((prefix < a.size() && !isAscii(a[prefix])) ||
                          (prefix < b.size() && !isAscii(b[prefix]))))
        --prefix;
    size_t suffix = 0;
    const size_t room = std::min(a.size(), b.size()) - prefix;
    while (suffix < room && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && !isAscii(a[a.size() - suffix]))
        --suffix;
    std::string_view ma = a.substr(prefix, a.size() - prefix - suffix);
    std::string_view mb = b.substr(prefix, b.size() - prefix - suffix);
    if (std::all_of(ma.begin(), ma.end(), isAscii) && std::all_of(mb.begin(), mb.end(), isAscii))
        return false; // different ASCII has one form only
    return nfdEqual(ma, mb);
}

} // namespace vp
