#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vp::document {

// A key pressed while a window's editor page was still loading, named as the page's
// keydown names it ("x", "Enter", "End"), with its modifiers. The page applies it where
// its caret is once the text is in place.
struct HeldKey {
    std::string key;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;

    bool operator==(const HeldKey&) const = default;
};

// The key to hold for a press (a GDK key value with its modifiers), or nothing when the
// press is not typing, deleting or moving the caret: shortcuts, modifiers alone and dead
// keys go their usual way.
std::optional<HeldKey> heldKeyFor(unsigned keyval, bool ctrl, bool shift, bool alt, bool super);

// The page's "heldKeys" message for keys in the order they were pressed.
nlohmann::json heldKeysMessage(const std::vector<HeldKey>& keys);

} // namespace vp::document
