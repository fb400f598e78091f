/*
 * Serializes nlohmann::json values to text with its own recursive writer instead of dump(), so the
 * output form is fixed here: sorted keys, escaped "/", whole floats without ".0". writeValue
 * dispatches on the value's type, calling writeString for strings and keys and writeNumber for
 * numbers, and recurses into objects and arrays with a nesting level that drives indent() in the
 * pretty form. Any failure deep in the tree returns false up through every caller, and the public
 * functions then return nothing instead of partial text.
 */
#include "app/platform/JsonWriter.h"

#include "common/StringFormat.h"
#include "common/Utf8.h"

#include <cmath>

namespace vp::json {
namespace {

// Checks the whole string for valid UTF-8 before writing anything, so a bad key or value fails the
// document; bytes from 0x80 up are then copied through unchanged.
bool writeString(std::string& out, const std::string& text) {
    if (!utf8::isValid(text))
        return false;
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20)
                out += strprintf("\\u%04x", static_cast<unsigned>(c));
            else
                out += ch;
        }
    }
    out += '"';
    return true;
}

// Integers are written as dump() gives them; floats are checked first, because JSON has no form
// for NaN or infinity.
bool writeNumber(std::string& out, const nlohmann::json& value) {
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d))
            return false;
        // For example, 3.0 dumps as "3.0" and is cut to "3", while 2.5 stays "2.5".
        std::string text = value.dump();
        // Whole numbers are written without a fraction, as integers are.
        if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
            text.resize(text.size() - 2);
        out += text;
        return true;
    }
    out += value.dump();
    return true;
}

void indent(std::string& out, int level) {
    out.append(static_cast<size_t>(level) * 2, ' ');
}

// The level is the nesting depth of this value and is used only for indentation when pretty is
// true.
bool writeValue(std::string& out, const nlohmann::json& value, int level, bool pretty) {
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        out += "null";
        return true;
    case nlohmann::json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return true;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return writeNumber(out, value);
    case nlohmann::json::value_t::string:
        return writeString(out, value.get_ref<const std::string&>());
    case nlohmann::json::value_t::object: {
        // nlohmann's object is a std::map: iteration is already in sorted key order.
        out += pretty ? "{\n" : "{";
        bool first = true;
        // In the pretty form each member goes on its own line, indented one level deeper than the
        // braces.
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += pretty ? ",\n" : ",";
            first = false;
            if (pretty)
                indent(out, level + 1);
            if (!writeString(out, key))
                return false;
            out += pretty ? " : " : ":";
            if (!writeValue(out, member, level + 1, pretty))
                return false;
        }
        if (pretty) {
            out += '\n';
            indent(out, level);
        }
        out += '}';
        return true;
    }
    case nlohmann::json::value_t::array: {
        out += pretty ? "[\n" : "[";
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += pretty ? ",\n" : ",";
            first = false;
            if (pretty)
                indent(out, level + 1);
            // An element that cannot be written stops the whole array, leaving out an already
            // partly written result.
            if (!writeValue(out, element, level + 1, pretty))
                return false;
        }
        if (pretty) {
            out += '\n';
            indent(out, level);
        }
        out += ']';
        return true;
    }
    default:
        return false; // binary, discarded
    }
}

} // namespace

// A null top level is written as an empty object, through a second call with a real object.
std::optional<std::string> prettySorted(const nlohmann::json& value) {
    if (value.is_null())
        return prettySorted(nlohmann::json::object());
    // A top-level number, string or boolean is refused, even though it would be valid JSON on its
    // own.
    if (!value.is_object() && !value.is_array())
        return std::nullopt;
    std::string out;
    if (!writeValue(out, value, 0, true))
        return std::nullopt;
    return out;
}

// Unlike prettySorted, a null top level is not mapped to an object here and yields nothing.
std::optional<std::string> compactSorted(const nlohmann::json& value) {
    if (!value.is_object() && !value.is_array())
        return std::nullopt;
    std::string out;
    if (!writeValue(out, value, 0, false))
        return std::nullopt;
    return out;
}

} // namespace vp::json
