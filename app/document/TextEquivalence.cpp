/*
 * Tells whether two UTF-8 strings are canonically equivalent, such as a precomposed "é" and "e"
 * followed by a combining acute accent. Byte-equal pairs and ASCII-only pairs are decided without
 * ICU. The rest are converted to UTF-16 and compared in NFD.
 */
#include "app/document/TextEquivalence.h"

#include "common/Utf16.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace vp::document {
namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // ASCII has one form only.
    if (isAscii(a) && isAscii(b))
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // Without the normalizer, unequal bytes count as unequal.
    if (U_FAILURE(status))
        return false;
    std::u16string ua = utf16::fromUtf8(a), ub = utf16::fromUtf8(b);
    // This read-only aliasing constructor wraps ua and ub without copying, so they must outlive sa
    // and sb.
    icu::UnicodeString sa(false, ua.data(), int32_t(ua.size()));
    icu::UnicodeString sb(false, ub.data(), int32_t(ub.size()));
    icu::UnicodeString na = nfd->normalize(sa, status);
    icu::UnicodeString nb = nfd->normalize(sb, status);
    // status collects a failure from either normalize call, and any failure gives false.
    return U_SUCCESS(status) && na == nb;
}

} // namespace vp::document
