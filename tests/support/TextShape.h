#pragma once

#include <string_view>

namespace vp::test {

// Whether text has the shape: '9' a decimal digit, 'X' an upper-case hex digit, others literal.
bool hasShape(std::string_view text, std::string_view shape);

} // namespace vp::test
