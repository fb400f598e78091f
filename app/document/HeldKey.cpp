/*
 * Turns a GDK key press into the page's key name and modifiers, or into nothing, and packs a list
 * of such keys into one JSON message. heldKeyFor tests the modifiers first, then the named-key
 * table, then the Unicode character of the key value, in that order. heldKeysMessage only
 * serializes what it is given.
 */
#include "app/document/HeldKey.h"

#include "protocol/EditorProtocol.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace vp::document {
namespace {

// One non-character key as the page names it; several GDK key values, such as the keypad variants,
// map to one name.
struct NamedKey {
    unsigned keyval;
    const char* name;
    bool caretMove; // also held with Ctrl (Ctrl+End, Ctrl+Left, ...)
};

constexpr NamedKey kNamedKeys[] = {
    {GDK_KEY_Return, "Enter", false},
    {GDK_KEY_KP_Enter, "Enter", false},
    {GDK_KEY_BackSpace, "Backspace", false},
    {GDK_KEY_Delete, "Delete", false},
    {GDK_KEY_KP_Delete, "Delete", false},
    {GDK_KEY_Tab, "Tab", false},
    {GDK_KEY_Home, "Home", true},
    {GDK_KEY_KP_Home, "Home", true},
    {GDK_KEY_End, "End", true},
    {GDK_KEY_KP_End, "End", true},
    {GDK_KEY_Left, "ArrowLeft", true},
    {GDK_KEY_KP_Left, "ArrowLeft", true},
    {GDK_KEY_Right, "ArrowRight", true},
    {GDK_KEY_KP_Right, "ArrowRight", true},
    {GDK_KEY_Up, "ArrowUp", true},
    {GDK_KEY_KP_Up, "ArrowUp", true},
    {GDK_KEY_Down, "ArrowDown", true},
    {GDK_KEY_KP_Down, "ArrowDown", true},
    {GDK_KEY_Page_Up, "PageUp", true},
    {GDK_KEY_KP_Page_Up, "PageUp", true},
    {GDK_KEY_Page_Down, "PageDown", true},
    {GDK_KEY_KP_Page_Down, "PageDown", true},
};

} // namespace

// Alt and Super never give a held key. Ctrl gives one only for the caret moves of the table:
// Ctrl+Left holds ArrowLeft with ctrl set, while Ctrl+Tab holds nothing.
std::optional<HeldKey> heldKeyFor(unsigned keyval, bool ctrl, bool shift, bool alt, bool super) {
    if (alt || super)
        return std::nullopt; // shortcuts of the window or the desktop
    for (const auto& named : kNamedKeys)
        if (named.keyval == keyval) {
            if (ctrl && !named.caretMove)
                return std::nullopt;
            return HeldKey{named.name, ctrl, shift};
        }
    // No named key matched, so a Ctrl press here can only be a shortcut.
    if (ctrl)
        return std::nullopt; // the application's shortcuts (Ctrl+S, Ctrl+N, ...)
    // gdk_keyval_to_unicode returns 0 for key values without a character, which the c < 0x20 test
    // below rejects.
    const gunichar c = gdk_keyval_to_unicode(keyval);
    // Rejects the C0 controls, DEL and the C1 range 0x80 to 0x9F, and any value g_unichar_validate
    // refuses, such as a surrogate.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || !g_unichar_validate(c))
        return std::nullopt; // modifiers alone, dead keys, control characters
    // g_unichar_to_utf8 writes at most six bytes without a terminator, so the string is built from
    // the returned length.
    char utf8[8];
    const int length = g_unichar_to_utf8(c, utf8);
    // Typed characters are never held with ctrl; shift is kept as pressed, so Shift+a arriving as
    // keyval 'A' gives key "A" with shift true.
    return HeldKey{std::string(utf8, static_cast<size_t>(length)), false, shift};
}

// alt and meta are always sent, though heldKeyFor leaves them false.
nlohmann::json heldKeysMessage(const std::vector<HeldKey>& keys) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& k : keys)
        list.push_back({{protocol::field::key, k.key},
                        {protocol::field::ctrlKey, k.ctrl},
                        {protocol::field::shiftKey, k.shift},
                        {protocol::field::altKey, k.alt},
                        {protocol::field::metaKey, k.meta}});
    return {{protocol::kType, protocol::toPage::heldKeys},
            {protocol::field::keys, std::move(list)}};
}

} // namespace vp::document
