#pragma once

#include <string_view>

namespace vp {

// True when both UTF-8 texts hold the same characters up to canonical
// equivalence (a precomposed letter equals its decomposed form). Nothing else
// is normalised: line endings, spaces and case all count.
bool canonicallyEqual(std::string_view a, std::string_view b);

} // namespace vp
