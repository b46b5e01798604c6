// The readers of "helpkeys.ini" and "extkeys.ini" on outside text: every help key and every
// key button stays within its fields, and the parsers of one value keep their promises.
//
// Framing: the whole input is the text of both files; each reader takes its own sections.
// The input is also one value for each value parser.
#include <cstring>
#include <string>

#include "basecode/help_keys.h"
#include "basecode/ini_engine.h"
#include "basecode/key_buttons.h"
#include "basecode/mnemonic_codes.h"
#include "fuzz/fuzz_support.h"

namespace {

template <size_t N>
void Check_Terminated(const char (&field)[N], size_t most) {
    const size_t n = strnlen(field, N);
    if (n == N || n > most) __builtin_trap();
}

void Check_Help_Keys() {
    for (int i = 0; i < HELP_KEY_COUNT; ++i) {
        const HelpKeyEntry e = Help_Keys_Entry(i);
        Check_Terminated(e.key_text, HELP_KEY_TEXT_CHARS);
        Check_Terminated(e.description, HELP_KEY_DESCRIPTION_CHARS);
        if (e.key_code > 0xFFFF || e.shown < 0 || e.shown > 9) __builtin_trap();
    }
}

void Check_Button(const KeyButton& row) {
    Check_Terminated(row.label, KEY_BUTTON_LABEL_CHARS);
    Check_Terminated(row.key_name, KEY_BUTTON_NAME_CHARS);
    if (row.action < 1 || row.action > KEY_ACTION_NAMED) __builtin_trap();
    if (row.action == MNEMONIC_KEY && strnlen(row.key_name, sizeof(row.key_name)) != 6)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Fuzz_Write_File(Fuzz_Path("helpkeys.ini"), text);
    Fuzz_Write_File(Fuzz_Path("extkeys.ini"), text);

    Help_Keys_Load();
    Check_Help_Keys();
    KeyButtonTable table;
    int font_size = 0;
    Key_Buttons_Load(&table, &font_size);
    if (font_size < KEY_BUTTON_FONT_MIN || font_size > KEY_BUTTON_FONT_MAX) __builtin_trap();
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n)
        Check_Button(table[static_cast<size_t>(n)]);

    // The input as one value, read within its length (no terminator needed).
    HelpKeyValue value;
    if (Help_Keys_Parse_Value(text.c_str(), &value) &&
        (value.key_text.empty() || value.key_text.size() > HELP_KEY_TEXT_CHARS ||
         value.description.size() > HELP_KEY_DESCRIPTION_CHARS || value.key_code > 0xFFFF))
        __builtin_trap();
    KeyButton row;
    if (Key_Buttons_Parse_Entry(reinterpret_cast<const char*>(data), size, size % 2 == 0, &row))
        Check_Button(row);
    char digits[7] = {};
    const int action = Key_Action_Match(reinterpret_cast<const char*>(data), size, true, digits);
    if (action < 1 || action > KEY_ACTION_NAMED) __builtin_trap();
    Help_Keys_Reset();
    Fuzz_Check_Guards();
    return 0;
}
