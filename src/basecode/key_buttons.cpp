/*
 * Builds the key bar's button table from built-in defaults and lays the entries of "extkeys.ini"
 * over them. Key_Buttons_Load drives it: it fills the table, turns each row back into entry text,
 * passes that as the fallback of the ini read, and parses only text that differs. Parsing splits
 * the value into a label and a key name and matches the name to an action number. An entry that
 * does not parse leaves its row at the default, so one bad line costs one button.
 */
#include "basecode/key_buttons.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "platform/data_files.h"
#include "platform/file_layer.h"

namespace {

// Storage slots of "extkeys.ini": the buttons, and the bar's display section.
constexpr int Buttons_Slot = 24;
constexpr int Display_Slot = 25;
constexpr int First_Control = 1074;
// The defaults count up from here by button number, so the pf actions up to pf24 must be numbered
// consecutively.
constexpr int First_Default_Action = MNEMONIC_PF1 + 9;  // button 1 is "[pf10]"
// Indexed by button number less one: button 9 is stored under "button9", button 10 under "buttonA"
// and button 15 under "buttonF".
constexpr const char* Ini_Keys = "123456789ABCDEF";

template <size_t N>
void Copy_Button_Field(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// A range test, so the connection actions must stay together in the numbering, with
// MNEMONIC_NEXT_CONNECTION last.
bool Connection_Action(int action) {
    return action >= MNEMONIC_CONNECTION1 && action <= MNEMONIC_NEXT_CONNECTION;
}

}  // namespace

KeyButtonTable Key_Buttons_Defaults() {
    KeyButtonTable table{};
    Copy_Button_Field(table[0].ini_key, "NONE");
    Copy_Button_Field(table[0].label, "N/A");
    Copy_Button_Field(table[0].key_name, "[none]");
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        KeyButton& row = table[static_cast<size_t>(n)];
        row.action = First_Default_Action + n - 1;
        Copy_Button_Field(row.ini_key, std::string("button") + Ini_Keys[n - 1]);
        char label[8];
        std::snprintf(label, sizeof(label), "F%d", 9 + n);
        Copy_Button_Field(row.label, label);
        Copy_Button_Field(row.key_name, Mnemonic_Name(row.action));
        row.control = First_Control + n - 1;
    }
    return table;
}

std::size_t Key_Buttons_Default_Value(const KeyButton& row, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return 0;
    const int n = std::snprintf(out, size, "%s,%s", row.label, row.key_name);
    // snprintf returns the length it wanted, not what it stored: "F10,[pf10]" wants 10 characters,
    // so an 8-byte buffer gives 7.
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

int Key_Action_Match(const char* name, std::size_t length, bool connection_list, char* digits_out) {
    if (name == nullptr) return KEY_ACTION_NAMED;
    const std::string text(name, strnlen(name, length));
    if (text.size() == static_cast<size_t>(MNEMONIC_KEY_TEXT_CHARS) &&
        text.compare(0, MNEMONIC_KEY_HEAD_CHARS, "[key=") == 0) {
        char digits[7] = {};
        bool hex = true;
        for (int i = 0; i < 6 && hex; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[MNEMONIC_KEY_HEAD_CHARS + i]);
            digits[i] = static_cast<char>(std::toupper(c));
            hex = std::isxdigit(c) != 0;
        }
        if (hex) {
            if (digits_out != nullptr) std::memcpy(digits_out, digits, sizeof(digits));
            return MNEMONIC_KEY;
        }
    }
    for (int action = 1; action < MNEMONIC_TABLE_SIZE; ++action) {
        // The table's own MNEMONIC_KEY name must not match here, as it would give that action
        // without digits.
        if (action == MNEMONIC_KEY || text != Mnemonic_Name(action)) continue;
        // Without a connection list the name is treated as unknown, so it ends as
        // KEY_ACTION_NAMED.
        if (Connection_Action(action) && !connection_list) break;
        return action;
    }
    return KEY_ACTION_NAMED;
}

bool Key_Buttons_Parse_Entry(const char* value, std::size_t length, bool connection_list,
                             KeyButton* row) {
    if (value == nullptr || row == nullptr) return false;
    const std::string text(value,
                           strnlen(value, std::min<std::size_t>(length, KEY_BUTTON_VALUE_CHARS)));
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    std::string label = text.substr(0, std::min<size_t>(comma, KEY_BUTTON_LABEL_CHARS));
    // Later commas stay in the name. "Attention,[pf10]" gives the label "Atten" and the name
    // "[pf10]".
    std::string name = text.substr(comma + 1, KEY_BUTTON_NAME_CHARS);
    if (name.empty()) return false;
    if (label.empty()) {
        if (name != Mnemonic_Name(MNEMONIC_HIDE) && name != Mnemonic_Name(MNEMONIC_DISABLED))
            return false;
        label.assign(1, ' ');
    }
    char digits[7] = {};
    const int action = Key_Action_Match(name.c_str(), name.size(), connection_list, digits);
    if (action == MNEMONIC_KEY) name = digits;
    // The row is written only after every check has passed, so a refused value leaves it as it
    // was.
    Copy_Button_Field(row->label, label);
    Copy_Button_Field(row->key_name, name);
    row->action = action;
    row->set = 1;
    return true;
}

int Key_Buttons_Clamp_Font(int size) {
    return std::clamp(size, KEY_BUTTON_FONT_MIN, KEY_BUTTON_FONT_MAX);
}

int Key_Buttons_Load(KeyButtonTable* table, int* font_size) {
    *table = Key_Buttons_Defaults();
    *font_size = KEY_BUTTON_FONT_DEFAULT;
    const char* name = Platform_Get_Ini_File_Name(PLATFORM_INI_EXTKEYS);
    if (name == nullptr || name[0] == '\0') {
        Log_Info("failed to read file: %s\n", "extkeys.ini");
        return 1;
    }
    const std::string path = Ini_Slot_Path(Buttons_Slot);
    if (path.empty() || !Platform_File_Exists(path)) {
        // The file is optional: without it the bar has its default keys.
        Log_Info("file not found=[%s]\n", name);
        return 1;
    }
    Log_Info("[--- %s ---]\n", name);
    *font_size =
        Key_Buttons_Clamp_Font(Ini_Get_Int(Display_Slot, "font_size", KEY_BUTTON_FONT_DEFAULT));
    // Read once before the loop, so all buttons are judged by the same setting.
    const bool connection_list = Config_Working()->max_connections > 0;
    for (int n = 1; n <= KEY_BUTTON_COUNT; ++n) {
        KeyButton& row = (*table)[static_cast<size_t>(n)];
        char fallback[KEY_BUTTON_VALUE_CHARS + 1] = {};
        Key_Buttons_Default_Value(row, fallback, sizeof(fallback));
        char value[KEY_BUTTON_VALUE_CHARS + 1] = {};
        const int length =
            Ini_Get_String(Buttons_Slot, row.ini_key, fallback, value, sizeof(value));
        // A missing entry comes back as the fallback, and one spelled like the default is treated
        // alike: set stays 0 for both.
        if (length <= 0 || std::strcmp(value, fallback) == 0) continue;
        if (!Key_Buttons_Parse_Entry(value, static_cast<size_t>(length), connection_list, &row))
            Log_Info("extkeys: %s=[%s] skipped, not a label,key-name value\n", row.ini_key, value);
    }
    return 0;
}
