// Qt key events into Windows key messages: one table per family of keys.
#include "platform/qt/key_translator.h"

#include <gtest/gtest.h>

#include <QInputDevice>
#include <QKeyEvent>

#include <ostream>
#include <vector>

#include "basecode/key_record.h"
#include "platform/ui_messages.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyMessage and outside the unnamed one below. Hex output lets a failure be compared with the
// tables digit by digit.
void PrintTo(const KeyMessage& m, std::ostream* os) {
    *os << std::hex << "{0x" << m.message << ", 0x" << m.wparam << ", 0x" << m.lparam << "}";
}

namespace {

// Flag bits of a key message's lParam: 29 is set while Alt is held, 30 if the key was already
// down, 31 when it goes up. A release has bit 30 as well, since only a key that was down can go
// up.
constexpr uint32_t Alt_Down = 1u << 29;
constexpr uint32_t Was_Down = 1u << 30;
constexpr uint32_t Released = (1u << 31) | (1u << 30);

// Key data of one press: repeat count 1, scan code, extended flag, and any other bits.
LPARAM Data(uint8_t scan, bool extended = false, uint32_t bits = 0) {
    // The repeat count sits in the low 16 bits, the scan code in bits 16 to 23 and the extended
    // flag in bit 24. Data(0x48, true) is 1 + 0x480000 + 0x1000000 = 0x1480001.
    return static_cast<LPARAM>(1u | (uint32_t{scan} << 16) | (extended ? 1u << 24 : 0u) | bits);
}

using Messages = std::vector<KeyMessage>;

// A press with its character, the way most printing keys go.
Messages Typed(uint32_t vk, char16_t c, LPARAM data) {
    // The character message carries the same key data as the key message before it.
    return {{WM_KEYDOWN, vk, data}, {WM_CHAR, c, data}};
}

// The messages in expect are in sending order, and an empty list means the event must produce
// none. The text in what names the row on a failure.
struct Case {
    const char* what;
    QtKeyInput in;
    Messages expect;
};

// The native code matters for modifier keys, where Qt's key value does not tell left from right.
// Its default of 0 stands for an event without one.
QtKeyInput Press(int key, Qt::KeyboardModifiers mods = {}, QString text = {}, uint32_t native = 0) {
    QtKeyInput in;
    in.key = key;
    in.modifiers = mods;
    in.text = std::move(text);
    in.native_scan_code = native;
    return in;
}

// Repeat and Release change their own copy, so one press can serve several rows and the two can be
// nested: Release(Repeat(a)) has both flags set.
QtKeyInput Repeat(QtKeyInput in) {
    in.auto_repeat = true;
    return in;
}

QtKeyInput Release(QtKeyInput in) {
    in.release = true;
    return in;
}

void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Comparing whole lists also catches an extra, missing or misplaced message.
        EXPECT_EQ(Translate_Key_Event(c.in).messages, c.expect) << c.what;
    }
}

constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Keypad = Qt::KeypadModifier;

}  // namespace

// The virtual key and scan code name the key that was pressed, while the character comes from Qt's
// text. Shift+1 arrives as Key_Exclam with "!" and must give key '1', scan code 0x02 and character
// '!'. With CapsLock the text is already "A" though no Shift is reported.
TEST(KeyTranslator, LettersAndDigitsTypeTheirTextOnTheirKey) {
    // The last row types one symbol outside the 16-bit range. U+1F600 is stored as the pair
    // 0xD83D, 0xDE00, so one key down is followed by two character messages with the same key
    // data.
    Check({
        {"a", Press(Qt::Key_A, {}, "a"), Typed('A', 'a', Data(0x1E))},
        {"Shift+A", Press(Qt::Key_A, Shift, "A"), Typed('A', 'A', Data(0x1E))},
        {"A with CapsLock", Press(Qt::Key_A, {}, "A"), Typed('A', 'A', Data(0x1E))},
        {"z", Press(Qt::Key_Z, {}, "z"), Typed('Z', 'z', Data(0x2C))},
        {"Ctrl+C", Press(Qt::Key_C, Qt::ControlModifier, "\x03"), Typed('C', 3, Data(0x2E))},
        {"1", Press(Qt::Key_1, {}, "1"), Typed('1', '1', Data(0x02))},
        {"0", Press(Qt::Key_0, {}, "0"), Typed('0', '0', Data(0x0B))},
        {"!", Press(Qt::Key_Exclam, Shift, "!"), Typed('1', '!', Data(0x02))},
        {"@", Press(Qt::Key_At, Shift, "@"), Typed('2', '@', Data(0x03))},
        {"^", Press(Qt::Key_AsciiCircum, Shift, "^"), Typed('6', '^', Data(0x07))},
        {")", Press(Qt::Key_ParenRight, Shift, ")"), Typed('0', ')', Data(0x0B))},
        {"space", Press(Qt::Key_Space, {}, " "), Typed(VK_SPACE, ' ', Data(0x39))},
        {"Enter", Press(Qt::Key_Return, {}, "\r"), Typed(VK_RETURN, '\r', Data(0x1C))},
        {"Backspace", Press(Qt::Key_Backspace, {}, "\b"), Typed(VK_BACK, '\b', Data(0x0E))},
        {"Escape", Press(Qt::Key_Escape, {}, "\x1b"), Typed(VK_ESCAPE, 0x1B, Data(0x01))},
        {"Shift+Tab", Press(Qt::Key_Backtab, Shift, "\t"), Typed(VK_TAB, '\t', Data(0x0F))},
        {"two code units",
         Press(Qt::Key_A, {}, QString::fromUtf16(u"\U0001F600")),
         {{WM_KEYDOWN, 'A', Data(0x1E)},
          {WM_CHAR, 0xD83D, Data(0x1E)},
          {WM_CHAR, 0xDE00, Data(0x1E)}}},
    });
}

TEST(KeyTranslator, OemKeysAndTheirShiftedSymbolsShareTheUsKey) {
    // Qt gives a shifted symbol its own key value, Key_Colon for Shift and the semicolon key,
    // where Windows keeps one virtual key. Each row therefore has two Qt keys and two characters
    // but a single vk and scan.
    struct Oem {
        int plain, shifted;
        char16_t plain_text, shifted_text;
        uint32_t vk;
        uint8_t scan;
    };
    const Oem keys[] = {
        {Qt::Key_Semicolon, Qt::Key_Colon, ';', ':', VK_OEM_1, 0x27},
        {Qt::Key_Equal, Qt::Key_Plus, '=', '+', VK_OEM_PLUS, 0x0D},
        {Qt::Key_Comma, Qt::Key_Less, ',', '<', VK_OEM_COMMA, 0x33},
        {Qt::Key_Minus, Qt::Key_Underscore, '-', '_', VK_OEM_MINUS, 0x0C},
        {Qt::Key_Period, Qt::Key_Greater, '.', '>', VK_OEM_PERIOD, 0x34},
        {Qt::Key_Slash, Qt::Key_Question, '/', '?', VK_OEM_2, 0x35},
        {Qt::Key_QuoteLeft, Qt::Key_AsciiTilde, '`', '~', VK_OEM_3, 0x29},
        {Qt::Key_BracketLeft, Qt::Key_BraceLeft, '[', '{', VK_OEM_4, 0x1A},
        {Qt::Key_Backslash, Qt::Key_Bar, '\\', '|', VK_OEM_5, 0x2B},
        {Qt::Key_BracketRight, Qt::Key_BraceRight, ']', '}', VK_OEM_6, 0x1B},
        {Qt::Key_Apostrophe, Qt::Key_QuoteDbl, '\'', '"', VK_OEM_7, 0x28},
    };
    for (const Oem& k : keys) {
        // Both presses of a row expect the same key data; only the character differs. The cast to
        // char in the failure text prints the symbol, which a char16_t sent to the stream would
        // not.
        EXPECT_EQ(Translate_Key_Event(Press(k.plain, {}, QChar(k.plain_text))).messages,
                  Typed(k.vk, k.plain_text, Data(k.scan)))
            << static_cast<char>(k.plain_text);
        EXPECT_EQ(Translate_Key_Event(Press(k.shifted, Shift, QChar(k.shifted_text))).messages,
                  Typed(k.vk, k.shifted_text, Data(k.scan)))
            << static_cast<char>(k.shifted_text);
    }
}

TEST(KeyTranslator, FunctionAndLockKeysGiveNoCharacter) {
    // Virtual keys of the function row are consecutive, so F12 is 0x70 + 11 = 0x7B, but scan codes
    // are not and need a table. F10 is a system key even without Alt, and its Alt bit stays clear.
    // NumLock and Pause share scan code 0x45 and differ in the extended flag.
    Check({
        {"F1", Press(Qt::Key_F1), {{WM_KEYDOWN, 0x70, Data(0x3B)}}},
        {"F12", Press(Qt::Key_F12), {{WM_KEYDOWN, 0x7B, Data(0x58)}}},
        {"F24", Press(Qt::Key_F24), {{WM_KEYDOWN, VK_F24, Data(0x76)}}},
        {"F10 is a system key", Press(Qt::Key_F10), {{WM_SYSKEYDOWN, VK_F10, Data(0x44)}}},
        {"CapsLock", Press(Qt::Key_CapsLock), {{WM_KEYDOWN, VK_CAPITAL, Data(0x3A)}}},
        {"NumLock", Press(Qt::Key_NumLock), {{WM_KEYDOWN, VK_NUMLOCK, Data(0x45, true)}}},
        {"ScrollLock", Press(Qt::Key_ScrollLock), {{WM_KEYDOWN, VK_SCROLL, Data(0x46)}}},
        {"Pause", Press(Qt::Key_Pause), {{WM_KEYDOWN, VK_PAUSE, Data(0x45)}}},
        {"PrintScreen", Press(Qt::Key_Print), {{WM_KEYDOWN, VK_SNAPSHOT, Data(0x37, true)}}},
    });
}

TEST(KeyTranslator, NavigationKeysAreExtendedOnlyOffTheKeypad) {
    // A navigation key and its keypad twin have the same virtual key and scan code, 0x48 for both
    // Up keys. The extended flag is all that tells a receiver which was pressed, so it must follow
    // Qt's keypad modifier.
    Check({
        {"Up", Press(Qt::Key_Up), {{WM_KEYDOWN, VK_UP, Data(0x48, true)}}},
        {"keypad Up", Press(Qt::Key_Up, Keypad), {{WM_KEYDOWN, VK_UP, Data(0x48)}}},
        {"Left", Press(Qt::Key_Left), {{WM_KEYDOWN, VK_LEFT, Data(0x4B, true)}}},
        {"keypad Right", Press(Qt::Key_Right, Keypad), {{WM_KEYDOWN, VK_RIGHT, Data(0x4D)}}},
        {"Down", Press(Qt::Key_Down), {{WM_KEYDOWN, VK_DOWN, Data(0x50, true)}}},
        {"Home", Press(Qt::Key_Home), {{WM_KEYDOWN, VK_HOME, Data(0x47, true)}}},
        {"keypad End", Press(Qt::Key_End, Keypad), {{WM_KEYDOWN, VK_END, Data(0x4F)}}},
        {"PgUp", Press(Qt::Key_PageUp), {{WM_KEYDOWN, VK_PRIOR, Data(0x49, true)}}},
        {"PgDn", Press(Qt::Key_PageDown), {{WM_KEYDOWN, VK_NEXT, Data(0x51, true)}}},
        {"Insert", Press(Qt::Key_Insert), {{WM_KEYDOWN, VK_INSERT, Data(0x52, true)}}},
        // Qt gives Delete a DEL character; Windows types none.
        {"Delete", Press(Qt::Key_Delete, {}, "\x7f"), {{WM_KEYDOWN, VK_DELETE, Data(0x53, true)}}},
        {"keypad Delete", Press(Qt::Key_Delete, Keypad), {{WM_KEYDOWN, VK_DELETE, Data(0x53)}}},
        {"keypad 5, NumLock off",
         Press(Qt::Key_Clear, Keypad),
         {{WM_KEYDOWN, VK_CLEAR, Data(0x4C)}}},
    });
}

TEST(KeyTranslator, KeypadKeysHaveTheirOwnCodes) {
    // The keypad modifier picks another virtual key for the same Qt key: Key_9 becomes VK_NUMPAD0
    // + 9 = 0x69, not '9'. Slash and Enter are extended because they share scan codes 0x35 and
    // 0x1C with the main keys. Period and comma are one key, 0x53, whose symbol depends on the
    // layout.
    Check({
        {"keypad 0", Press(Qt::Key_0, Keypad, "0"), Typed(VK_NUMPAD0, '0', Data(0x52))},
        {"keypad 7", Press(Qt::Key_7, Keypad, "7"), Typed(VK_NUMPAD0 + 7, '7', Data(0x47))},
        {"keypad 9", Press(Qt::Key_9, Keypad, "9"), Typed(0x69, '9', Data(0x49))},
        {"keypad *", Press(Qt::Key_Asterisk, Keypad, "*"), Typed(VK_MULTIPLY, '*', Data(0x37))},
        {"keypad +", Press(Qt::Key_Plus, Keypad, "+"), Typed(VK_ADD, '+', Data(0x4E))},
        {"keypad -", Press(Qt::Key_Minus, Keypad, "-"), Typed(VK_SUBTRACT, '-', Data(0x4A))},
        {"keypad .", Press(Qt::Key_Period, Keypad, "."), Typed(VK_DECIMAL, '.', Data(0x53))},
        {"keypad ,", Press(Qt::Key_Comma, Keypad, ","), Typed(VK_SEPARATOR, ',', Data(0x53))},
        {"keypad /", Press(Qt::Key_Slash, Keypad, "/"), Typed(VK_DIVIDE, '/', Data(0x35, true))},
        {"keypad Enter", Press(Qt::Key_Enter, Keypad, "\r"),
         Typed(VK_RETURN, '\r', Data(0x1C, true))},
    });
}

TEST(KeyTranslator, AltMakesSystemMessages) {
    // Alt sets bit 29 in the key message and the character message alike: 0x20000000 + 0x2D0000 +
    // 1 = 0x202D0001. Keys without text, such as F4, still send the key message alone.
    const LPARAM alt_x = Data(0x2D, false, Alt_Down);
    Check({
        {"Alt+x",
         Press(Qt::Key_X, Qt::AltModifier, "x"),
         {{WM_SYSKEYDOWN, 'X', alt_x}, {WM_SYSCHAR, 'x', alt_x}}},
        {"Alt+Shift+1",
         Press(Qt::Key_Exclam, Qt::AltModifier | Shift, "!"),
         {{WM_SYSKEYDOWN, '1', Data(0x02, false, Alt_Down)},
          {WM_SYSCHAR, '!', Data(0x02, false, Alt_Down)}}},
        {"Alt+F4",
         Press(Qt::Key_F4, Qt::AltModifier),
         {{WM_SYSKEYDOWN, 0x73, Data(0x3E, false, Alt_Down)}}},
        {"Alt+Up",
         Press(Qt::Key_Up, Qt::AltModifier),
         {{WM_SYSKEYDOWN, VK_UP, Data(0x48, true, Alt_Down)}}},
    });
}

TEST(KeyTranslator, ModifierSideComesFromTheNativeScanCode) {
    // A message carries only the general key, such as VK_SHIFT, in its wparam. The side is
    // reported apart from it, in sided_vkey, so each row states both.
    struct Side {
        const char* what;
        QtKeyInput in;
        KeyMessage expect;
        uint32_t sided;
    };
    // The two Shift keys have different scan codes, 0x2A and 0x36. The Ctrl keys share 0x1D and
    // the Alt keys 0x38, so there the right one is marked by the extended flag. Right Alt and
    // AltGr come with the same native code, 108, and only Qt's key value separates them.
    const Side sides[] = {
        {"left Shift",
         Press(Qt::Key_Shift, Shift, {}, 50),
         {WM_KEYDOWN, VK_SHIFT, Data(0x2A)},
         VK_LSHIFT},
        {"right Shift",
         Press(Qt::Key_Shift, Shift, {}, 62),
         {WM_KEYDOWN, VK_SHIFT, Data(0x36)},
         VK_RSHIFT},
        {"left Ctrl",
         Press(Qt::Key_Control, Qt::ControlModifier, {}, 37),
         {WM_KEYDOWN, VK_CONTROL, Data(0x1D)},
         VK_LCONTROL},
        {"right Ctrl",
         Press(Qt::Key_Control, Qt::ControlModifier, {}, 105),
         {WM_KEYDOWN, VK_CONTROL, Data(0x1D, true)},
         VK_RCONTROL},
        {"left Alt",
         Press(Qt::Key_Alt, Qt::AltModifier, {}, 64),
         {WM_SYSKEYDOWN, VK_MENU, Data(0x38, false, Alt_Down)},
         VK_LMENU},
        // X11 lists the modifiers as they were before the key went down.
        {"right Alt",
         Press(Qt::Key_Alt, {}, {}, 108),
         {WM_SYSKEYDOWN, VK_MENU, Data(0x38, true, Alt_Down)},
         VK_RMENU},
        // AltGr is a shift level, not Alt: no system message.
        {"AltGr",
         Press(Qt::Key_AltGr, Qt::GroupSwitchModifier, {}, 108),
         {WM_KEYDOWN, VK_MENU, Data(0x38, true)},
         VK_RMENU},
        {"no scan code counts as left",
         Press(Qt::Key_Control, Qt::ControlModifier),
         {WM_KEYDOWN, VK_CONTROL, Data(0x1D)},
         VK_LCONTROL},
    };
    for (const Side& s : sides) {
        const TranslatedKey t = Translate_Key_Event(s.in);
        EXPECT_EQ(t.messages, Messages{s.expect}) << s.what;
        // vkey repeats the general code from the message, so code that does not care about sides
        // can ignore sided_vkey.
        EXPECT_EQ(t.vkey, s.expect.wparam) << s.what;
        EXPECT_EQ(t.sided_vkey, s.sided) << s.what;
    }
}

TEST(KeyTranslator, RepeatsAreKeyDownsAndReleasesCarryTheUpBits) {
    // While a key is held, Qt sends pairs of release and press, but Windows sends key downs alone.
    // The press half of a pair therefore becomes a key down with bit 30 set plus its character,
    // and the release half must yield nothing.
    const QtKeyInput a = Press(Qt::Key_A, {}, "a");
    const LPARAM repeat = Data(0x1E, false, Was_Down);
    // A release of A has the data 0xC0000000 + 0x1E0000 + 1 = 0xC01E0001. When Alt itself goes up,
    // Qt may still list it as held, yet the Alt bit is clear because the key is no longer down;
    // the message is a system one all the same.
    Check({
        {"auto-repeat", Repeat(a), {{WM_KEYDOWN, 'A', repeat}, {WM_CHAR, 'a', repeat}}},
        {"auto-repeat release is dropped", Release(Repeat(a)), {}},
        {"release types nothing", Release(a), {{WM_KEYUP, 'A', Data(0x1E, false, Released)}}},
        {"release of keypad Enter",
         Release(Press(Qt::Key_Enter, Keypad, "\r")),
         {{WM_KEYUP, VK_RETURN, Data(0x1C, true, Released)}}},
        {"release with Alt held",
         Release(Press(Qt::Key_X, Qt::AltModifier, "x")),
         {{WM_SYSKEYUP, 'X', Data(0x2D, false, Released | Alt_Down)}}},
        {"release of Alt itself",
         Release(Press(Qt::Key_Alt, Qt::AltModifier, {}, 64)),
         {{WM_SYSKEYUP, VK_MENU, Data(0x38, false, Released)}}},
        {"release of right Ctrl",
         Release(Press(Qt::Key_Control, {}, {}, 105)),
         {{WM_KEYUP, VK_CONTROL, Data(0x1D, true, Released)}}},
        {"release of F10",
         Release(Press(Qt::Key_F10)),
         {{WM_SYSKEYUP, VK_F10, Data(0x44, false, Released)}}},
    });
    // The dropped release still names its key, so a caller can tell it from an unknown one.
    EXPECT_EQ(Translate_Key_Event(Release(Repeat(a))).vkey, uint32_t{'A'});
}

TEST(KeyTranslator, UnknownKeysGiveNothing) {
    for (const int key : {int(Qt::Key_LaunchMail), int(Qt::Key_unknown), int(Qt::Key_Meta), 0}) {
        // The press brings the text "x" along, so an empty result shows that text without a known
        // key is not typed. A vkey of 0 marks the key as unknown.
        const TranslatedKey t = Translate_Key_Event(Press(key, {}, "x"));
        EXPECT_TRUE(t.messages.empty()) << key;
        EXPECT_EQ(t.vkey, 0u) << key;
    }
}

TEST(KeyTranslator, TakesTheFieldsOfAQKeyEvent) {
    // Our own device: without an application Qt's default one is never freed.
    const QInputDevice keyboard("test keyboard", 1, QInputDevice::DeviceType::Keyboard);
    // 105 is the native scan code argument. If it were lost on the way, the result would be the
    // left Ctrl without the extended flag.
    const QKeyEvent up(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0, 0, {}, false, 1,
                       &keyboard);
    const TranslatedKey t = Translate_Key_Event(up);
    // The parentheses around the list keep its commas from splitting the macro's arguments.
    EXPECT_EQ(t.messages, (Messages{{WM_KEYUP, VK_CONTROL, Data(0x1D, true, Released)}}));
    EXPECT_EQ(t.sided_vkey, uint32_t{VK_RCONTROL});

    // The true argument marks an auto-repeat, so bit 30 is expected in both messages. The digit
    // turns into VK_NUMPAD0 + 5 because of the keypad modifier.
    const QKeyEvent held(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, 84, 0, 0, "5", true, 1,
                         &keyboard);
    const LPARAM repeat = Data(0x4C, false, Was_Down);
    EXPECT_EQ(Translate_Key_Event(held).messages,
              (Messages{{WM_KEYDOWN, VK_NUMPAD0 + 5, repeat}, {WM_CHAR, '5', repeat}}));
}

TEST(ModifierTracker, FollowsEachSideAndIgnoresDroppedEvents) {
    ModifierTracker tracker;
    // The tracker gets translated keys and never sees the Qt input. A dropped release reaches it
    // with a vkey but no messages, which is how it can be told from a real one.
    const auto feed = [&](const QtKeyInput& in) { tracker.Update(Translate_Key_Event(in)); };
    feed(Press(Qt::Key_Shift, Shift, {}, 50));
    feed(Press(Qt::Key_Control, Qt::ControlModifier, {}, 105));
    feed(Press(Qt::Key_Alt, Qt::AltModifier, {}, 108));
    feed(Press(Qt::Key_A, Shift, "A"));
    // The flags come in pairs, left before right, for Shift, Ctrl and Alt. Here left Shift, right
    // Ctrl and right Alt are down, and the letter typed in between changes nothing.
    EXPECT_EQ(tracker.Held(), (HeldModifiers{true, false, false, true, false, true}));

    feed(Release(Repeat(Press(Qt::Key_Control, {}, {}, 105))));  // no real release
    feed(Release(Press(Qt::Key_Shift, {}, {}, 62)));             // the other Shift: left stays down
    EXPECT_EQ(tracker.Held(), (HeldModifiers{true, false, false, true, false, true}));

    // Right Shift goes down before the left one comes up. A single flag for both would be cleared
    // by that release, although one Shift is still held.
    feed(Press(Qt::Key_Shift, Shift, {}, 62));
    feed(Release(Press(Qt::Key_Shift, Shift, {}, 50)));
    feed(Release(Press(Qt::Key_Control, {}, {}, 105)));
    feed(Release(Press(Qt::Key_Alt, {}, {}, 108)));
    EXPECT_EQ(tracker.Held(), (HeldModifiers{false, true, false, false, false, false}));
    // Either side is enough for Shift(): only the right flag is set at this point.
    EXPECT_TRUE(tracker.Held().Shift());
    EXPECT_FALSE(tracker.Held().Control());
    EXPECT_FALSE(tracker.Held().Alt());
}
