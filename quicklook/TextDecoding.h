#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vp::quicklook {

// A previewed file's bytes as UTF-8 text: UTF-8 when they are valid UTF-8, else UTF-32 or
// UTF-16 when they start with that encoding's byte-order mark, else ISO Latin 1 (which
// takes every byte). A byte-order mark is not part of the text.
std::string decodeText(std::string_view bytes);

// The single steps, for the cases above; none when the bytes are not in that encoding.
std::optional<std::string> decodeUtf8(std::string_view bytes);
std::optional<std::string> decodeByByteOrderMark(std::string_view bytes);
std::string decodeLatin1(std::string_view bytes);

} // namespace vp::quicklook
