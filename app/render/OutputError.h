#pragma once

#include <string>

namespace vp::render {

// A failure of export or printing, as the user reads it in the alert.
struct OutputError {
    std::string message;
};

} // namespace vp::render
