// The on-screen key bar's buttons as "extkeys.ini" gives them: a short label and a key
// action, one of the mnemonic table's names (basecode/mnemonic_codes.h), a key given as six
// hexadecimal digits ("[key=1B1B00]"), or any other name, which the host is told by name.
// The window side's bar (dialogs/ext_keys.h) shows and runs them.
#pragma once

#include <array>
#include <cstddef>

constexpr int KEY_BUTTON_COUNT = 15;       // buttons 1..15; row 0 is a placeholder
constexpr int KEY_BUTTON_LABEL_CHARS = 5;  // a longer label is cut
constexpr int KEY_BUTTON_NAME_CHARS = 33;  // a longer key name is cut
constexpr int KEY_BUTTON_VALUE_CHARS = 64;
constexpr int KEY_BUTTON_FONT_DEFAULT = 9;
constexpr int KEY_BUTTON_FONT_MIN = 6;
constexpr int KEY_BUTTON_FONT_MAX = 12;
// The key-bar action of a name that is in no table: sent to the host by name.
constexpr int KEY_ACTION_NAMED = 104;

struct KeyButton {
    char ini_key[11] = {};
    char label[KEY_BUTTON_LABEL_CHARS + 1] = {};
    // The mnemonic's name; for a "[key=xxxxxx]" action the six digits, upper case.
    char key_name[KEY_BUTTON_NAME_CHARS + 2] = {};
    int action = 0;
    int set = 0;  // "extkeys.ini" gave the button
    int control = 0;
};

// Row n is button n (row 0 unused).
using KeyButtonTable = std::array<KeyButton, KEY_BUTTON_COUNT + 1>;

// The buttons before "extkeys.ini" is read: F10..F24 as "[pf10]".."[pf24]", none set.
KeyButtonTable Key_Buttons_Defaults();
// The default value of a button's entry: its label, a comma and its key name.
std::size_t Key_Buttons_Default_Value(const KeyButton& row, char* out, std::size_t size);

// Matches a key name (at most length characters are read) against the key actions: the
// action number, or KEY_ACTION_NAMED when it matches none. A "[key=" name of six hexadecimal
// digits is MNEMONIC_KEY with the digits (upper case) in digits_out (7 bytes); the connection
// actions count only with a connection list.
int Key_Action_Match(const char* name, std::size_t length, bool connection_list, char* digits_out);

// Takes an entry's value into row when it names a button: true when taken. The label is
// the text before the first comma (cut to 5 characters; an empty one stands only for a
// hidden or disabled button, as one blank), the key name what follows.
bool Key_Buttons_Parse_Entry(const char* value, std::size_t length, bool connection_list,
                             KeyButton* row);

// The font size within 6..12.
int Key_Buttons_Clamp_Font(int size);

// Reads "extkeys.ini" into table (from its defaults) and the font size. 0 read; 1 when the
// file has no name or is missing (logged; the table keeps its defaults).
int Key_Buttons_Load(KeyButtonTable* table, int* font_size);
