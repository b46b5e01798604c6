// The help keys: ten keys of a device without a menu bar that stand for the options dialog's
// Alt letters ("1" connects, "2" configures, ...), with the names the screen and the options
// dialog show for them. "helpkeys.ini" may rename, recode, hide or switch off each of them.
//
// The client thread loads the table at the keyboard task's start; the window thread reads it.
// Every reader takes a copy under the table's lock.
#pragma once

#include <cstdint>
#include <string>

constexpr int HELP_KEY_COUNT = 10;
constexpr int HELP_KEY_TEXT_CHARS = 6;
constexpr int HELP_KEY_DESCRIPTION_CHARS = 21;
constexpr int HELP_KEY_CODE_DIGITS = 4;
// Longest value read for one entry.
constexpr int HELP_KEY_VALUE_CHARS = 64;
// "helpkeys.ini" shorter than this counts as missing.
constexpr int HELP_KEYS_FILE_MIN_BYTES = 20;

// The first entry names the options dialog itself; the others its buttons.
constexpr int HELP_KEY_OPTIONS = 0;

struct HelpKeyEntry {
    char ini_key[21] = {};
    char key_text[HELP_KEY_TEXT_CHARS + 1] = {};
    char description[HELP_KEY_DESCRIPTION_CHARS + 3] = {};
    uint32_t key_code = 0;  // the virtual-key code the help key produces
    uint32_t letter = 0;    // the Alt letter it stands for; 0 none
    int button = 0;         // the options dialog's button that shows it; 0 none
    int shown = 0;
    int enabled = 0;
};

// One value of "helpkeys.ini": key text, hexadecimal key code, shown digit, description.
struct HelpKeyValue {
    std::string key_text;
    uint32_t key_code = 0;
    int shown = 0;
    std::string description;  // without its double quotes
};

// Parses a value; false (out untouched) for a malformed one: a key text of 1 to 6
// characters and a code of 1 to 4 hexadecimal digits are required, the shown field is one
// digit when given, and the description is cut to its 21 characters.
bool Help_Keys_Parse_Value(const char* value, HelpKeyValue* out);

// Fills the table from "helpkeys.ini" over the defaults (a bad value is skipped with a log
// line) and posts UWM_HELP_KEYS_LOADED to the main window once entry 0 was read.
void Help_Keys_Load();
// The entry's texts; 0, or 1 for an index outside 0..9 (nothing written).
int Help_Keys_Get_Text(int index, std::u16string* key_text, std::u16string* description);
// A copy of entry index (0..9); the defaults' empty entry outside.
HelpKeyEntry Help_Keys_Entry(int index);
// The help keys are in force: full screen, or no menu bar.
bool Help_Keys_Active();
// While the help keys are in force, a key code of 13 or more that is an enabled entry's code
// becomes that entry's letter (1); a disabled entry's code becomes 0 (0). Anything else is
// left alone (0).
int Help_Keys_Translate(uint32_t* key);
// "disable_accelerator_keys" of "helpkeys.ini" was set.
bool Help_Keys_Accelerators_Disabled();
// Back to the defaults, as before any load (tests).
void Help_Keys_Reset();
