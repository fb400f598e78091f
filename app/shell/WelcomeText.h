#pragma once

#include <string_view>

namespace vp::shell {

// The text every new document starts with.
extern const std::string_view kWelcomeText;

} // namespace vp::shell
