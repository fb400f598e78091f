/*
 * Tests heldKeyFor, which maps a GDK key value and modifier flags to a HeldKey or to nullopt when
 * the key is not one to hold. A HeldKey carries a DOM-style key name followed by ctrl and shift
 * flags. heldKeysMessage turns a list of held keys into a JSON message of type heldKeys.
 */
#include "app/document/HeldKey.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

using vp::document::HeldKey;
using vp::document::heldKeyFor;
using vp::document::heldKeysMessage;

// Printable keys, keypad digits among them, give their character, and editing or caret keys get
// names such as Enter, ArrowLeft or PageDown; KP_Enter also gives Enter. Ctrl with caret keys is
// held, but Ctrl with a letter or with Enter counts as a shortcut. Alt or Super with any key, lone
// modifiers, dead keys, Escape and F5 all give nullopt.
TEST(HeldKey, TypingDeletingAndCaretMovesAreHeldShortcutsAreNot) {
    struct Case {
        const char* name;
        unsigned keyval;
        bool ctrl, shift, alt, super;
        std::optional<HeldKey> expected;
    } cases[] = {
        {"letter", GDK_KEY_x, false, false, false, false, HeldKey{"x"}},
        {"capital", GDK_KEY_X, false, true, false, false, HeldKey{"X", false, true}},
        {"space", GDK_KEY_space, false, false, false, false, HeldKey{" "}},
        {"non-ASCII", GDK_KEY_eacute, false, false, false, false, HeldKey{"\xC3\xA9"}},
        {"keypad digit", GDK_KEY_KP_7, false, false, false, false, HeldKey{"7"}},
        {"Enter", GDK_KEY_Return, false, false, false, false, HeldKey{"Enter"}},
        {"Shift+Enter", GDK_KEY_KP_Enter, false, true, false, false, HeldKey{"Enter", false, true}},
        {"Backspace", GDK_KEY_BackSpace, false, false, false, false, HeldKey{"Backspace"}},
        {"Tab", GDK_KEY_Tab, false, false, false, false, HeldKey{"Tab"}},
        {"Ctrl+End", GDK_KEY_End, true, false, false, false, HeldKey{"End", true}},
        {"Ctrl+Shift+Home", GDK_KEY_Home, true, true, false, false, HeldKey{"Home", true, true}},
        {"Ctrl+Left", GDK_KEY_Left, true, false, false, false, HeldKey{"ArrowLeft", true}},
        {"Page Down", GDK_KEY_Page_Down, false, false, false, false, HeldKey{"PageDown"}},
        {"Ctrl+S", GDK_KEY_s, true, false, false, false, std::nullopt},
        {"Ctrl+Enter", GDK_KEY_Return, true, false, false, false, std::nullopt},
        {"Alt+letter", GDK_KEY_f, false, false, true, false, std::nullopt},
        {"Super+End", GDK_KEY_End, false, false, false, true, std::nullopt},
        {"Shift alone", GDK_KEY_Shift_L, false, true, false, false, std::nullopt},
        {"Control alone", GDK_KEY_Control_L, true, false, false, false, std::nullopt},
        {"dead key", GDK_KEY_dead_acute, false, false, false, false, std::nullopt},
        {"Escape", GDK_KEY_Escape, false, false, false, false, std::nullopt},
        {"F5", GDK_KEY_F5, false, false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE adds the case name to any failure inside the loop.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heldKeyFor(c.keyval, c.ctrl, c.shift, c.alt, c.super), c.expected);
    }
}

// The message keeps the list order, and each entry carries all four modifier fields, with altKey
// and metaKey false for these keys.
TEST(HeldKey, TheMessageListsTheKeysInOrderWithEveryModifier) {
    auto message = heldKeysMessage({HeldKey{"End", true}, HeldKey{"x"}});
    EXPECT_EQ(message, (nlohmann::json{{"type", "heldKeys"},
                                       {"keys",
                                        {{{"key", "End"},
                                          {"ctrlKey", true},
                                          {"shiftKey", false},
                                          {"altKey", false},
                                          {"metaKey", false}},
                                         {{"key", "x"},
                                          {"ctrlKey", false},
                                          {"shiftKey", false},
                                          {"altKey", false},
                                          {"metaKey", false}}}}}));
}
