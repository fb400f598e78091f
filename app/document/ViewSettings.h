/*
 * Defines the view mode, appearance and formatting-action enumerations, names each case as a
 * string, and parses names back by searching the matching all… array. toString and the parsers
 * must agree. Each array must list every enumerator, or that case can never be parsed back.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

// The view enumerations shared by every document window. Settings and editor
// page messages carry them by case name, so the names below are a stored
// format: never rename them.
namespace vp::document {

enum class ViewMode { editorOnly, previewOnly, split };
enum class AppearanceMode { system, light, dark };
enum class FormattingAction {
    bold,
    italic,
    strikethrough,
    code,
    link,
    indent,
    outdent,
    bulletList
};

// fromName tries names in this order; since the names are distinct, the order does not change the
// result.
inline constexpr std::array<ViewMode, 3> allViewModes{ViewMode::editorOnly, ViewMode::previewOnly,
                                                      ViewMode::split};
inline constexpr std::array<AppearanceMode, 3> allAppearanceModes{
    AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark};
// A new FormattingAction needs an entry here, a larger array size, and a case in toString.
inline constexpr std::array<FormattingAction, 8> allFormattingActions{
    FormattingAction::bold,    FormattingAction::italic,    FormattingAction::strikethrough,
    FormattingAction::code,    FormattingAction::link,      FormattingAction::indent,
    FormattingAction::outdent, FormattingAction::bulletList};

// The return after the switch is reached only for a value outside the enumeration, such as one
// cast from an integer, and gives an empty name.
constexpr std::string_view toString(ViewMode mode) {
    switch (mode) {
    case ViewMode::editorOnly:
        return "editorOnly";
    case ViewMode::previewOnly:
        return "previewOnly";
    case ViewMode::split:
        return "split";
    }
    return {};
}

constexpr std::string_view toString(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system:
        return "system";
    case AppearanceMode::light:
        return "light";
    case AppearanceMode::dark:
        return "dark";
    }
    return {};
}

constexpr std::string_view toString(FormattingAction action) {
    switch (action) {
    case FormattingAction::bold:
        return "bold";
    case FormattingAction::italic:
        return "italic";
    case FormattingAction::strikethrough:
        return "strikethrough";
    case FormattingAction::code:
        return "code";
    case FormattingAction::link:
        return "link";
    case FormattingAction::indent:
        return "indent";
    case FormattingAction::outdent:
        return "outdent";
    case FormattingAction::bulletList:
        return "bulletList";
    }
    return {};
}

namespace detail {
// A linear search that matches only on exact equality with toString, so "Split" or " split" give
// nothing; being constexpr, it also works at compile time.
template <typename E, size_t N>
constexpr std::optional<E> fromName(const std::array<E, N>& all, std::string_view name) {
    for (E value : all)
        if (toString(value) == name)
            return value;
    return std::nullopt;
}
} // namespace detail

// Exact, case-sensitive: anything else is not a case.
constexpr std::optional<ViewMode> viewModeFromString(std::string_view name) {
    // viewModeFromString("previewOnly") gives ViewMode::previewOnly; an empty name gives nothing.
    return detail::fromName(allViewModes, name);
}
constexpr std::optional<AppearanceMode> appearanceModeFromString(std::string_view name) {
    return detail::fromName(allAppearanceModes, name);
}
constexpr std::optional<FormattingAction> formattingActionFromString(std::string_view name) {
    return detail::fromName(allFormattingActions, name);
}

} // namespace vp::document
