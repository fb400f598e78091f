#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vp {

// How a kind of document turns file bytes into text and back. Both may refuse.
struct DocumentCodec {
    std::function<std::optional<std::string>(std::string bytes)> decode;
    std::function<std::optional<std::string>(const std::string& text)> encode;
};

} // namespace vp
