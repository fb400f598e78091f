#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vp::json {

// The pretty form that diagnostics files use: keys sorted, two-space indent,
// " : " between key and value, "/" written as "\/", text other than control
// characters kept as UTF-8. Nothing when the value cannot be written as JSON
// (a scalar at the top, a string that is not valid UTF-8, NaN or infinity,
// binary data). A null top-level value is taken as an empty object.
std::optional<std::string> prettySorted(const nlohmann::json& value);

// The same writer's compact form: keys sorted, no whitespace, "/" as "\/".
std::optional<std::string> compactSorted(const nlohmann::json& value);

} // namespace vp::json
