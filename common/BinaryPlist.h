#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vp::bplist {

// A binary property list ("bplist00") whose top object is one dictionary of strings and
// dates, which is all an image-cache description holds. Written and read here rather than
// through libplist 2.2, which keeps dates as 32-bit seconds: it cannot write a date after
// 2069 or before 1933 and misreads fractions before 2001.

// The format's own date: seconds since 2001-01-01 00:00:00 UTC as a float64, which holds
// every date from year 1 to 9999 to well under a millisecond.
struct Date {
    double secondsSinceReference = 0;
    bool operator==(const Date&) const = default;
};

using Value = std::variant<std::string, Date>;

// Keys and values in the order they are written; strings are UTF-8.
std::string encodeDictionary(const std::vector<std::pair<std::string, Value>>& entries);

// The top dictionary's string and date values by key; values of other kinds are left out.
// None unless the bytes are a well-formed binary list whose top object is a dictionary
// with string keys.
std::optional<std::map<std::string, Value>> decodeDictionary(std::string_view bytes);

} // namespace vp::bplist
