#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vp::utf8 {

// True when the bytes are valid UTF-8. NUL bytes are valid characters here:
// a document may hold them, and they must survive a round trip.
bool isValid(std::string_view bytes);

// The bytes as text when they are valid UTF-8, otherwise nothing.
std::optional<std::string> decodeStrict(std::string_view bytes);

// Counts of the leading bytes up to which a cut keeps whole characters:
// the largest n <= limit that does not split a multi-byte sequence.
size_t boundaryAtOrBefore(std::string_view text, size_t limit);

} // namespace vp::utf8
