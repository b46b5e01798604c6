/*
 * Turns key codes into option letters through a table of built-in defaults that an ini file may
 * override. Help_Keys_Load fills a local table, parsing each value with Help_Keys_Parse_Value, and
 * puts it in place under g_lock, so a reader sees the old table or the new one, whole.
 * Help_Keys_Translate consults that table only while Help_Keys_Active is true. Before the first
 * load the defaults apply.
 */
#include "basecode/help_keys.h"

#include <array>
#include <cctype>
#include <cstring>
#include <mutex>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/logger.h"
#include "platform/file_layer.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"

namespace {

// Storage slots of "helpkeys.ini": the keys, and the settings section.
constexpr int Help_Keys_Slot = 26;
constexpr int Help_Settings_Slot = 27;
constexpr uint32_t Lowest_Help_Key_Code = 13;

struct Default {
    const char* ini_key;
    const char* key_text;
    const char* description;
    uint32_t key_code;
    uint32_t letter;
    int button;
    int on;  // shown and enabled
};

// Position is the entry index, so the options row must stay first to match HELP_KEY_OPTIONS. Each
// ini_key is also the name looked up in the file.
constexpr std::array<Default, HELP_KEY_COUNT> Defaults = {{
    {"options_helpkey", "0", "For Options", 48, 'H', 1124, 1},
    {"connect_helpkey", "1", "Connect to Host", 49, 'C', 1125, 1},
    {"config_helpkey", "2", "Configuration", 50, 'G', 1127, 1},
    {"keytest_helpkey", "3", "Key Test", 51, 'K', 1129, 1},
    {"pingtest_helpkey", "4", "Ping Test", 52, 'P', 1130, 1},
    {"radiostats_helpkey", "5", "Radio Stats", 53, 'R', 1132, 1},
    {"scantest_helpkey", "6", "Scan Test", 54, 'S', 1134, 1},
    {"help_unused7", "7", "Unused", 55, 0, 0, 0},
    {"help_unused8", "8", "Unused", 56, 0, 0, 0},
    {"exit_helpkey", "9", "Exit", 57, 'X', 1136, 1},
}};

template <size_t N>
void Copy_Field(char (&field)[N], const std::string& text) {
    const size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

struct HelpTable {
    std::array<HelpKeyEntry, HELP_KEY_COUNT> entries;
    bool accelerators_disabled = false;
};

HelpTable Default_Table() {
    HelpTable t;
    for (int i = 0; i < HELP_KEY_COUNT; ++i) {
        const Default& d = Defaults[static_cast<size_t>(i)];
        HelpKeyEntry& e = t.entries[static_cast<size_t>(i)];
        Copy_Field(e.ini_key, d.ini_key);
        Copy_Field(e.key_text, d.key_text);
        Copy_Field(e.description, d.description);
        e.key_code = d.key_code;
        e.letter = d.letter;
        e.button = d.button;
        e.shown = d.on;
        e.enabled = d.on;
    }
    return t;
}

// Not recursive: code that holds it must not call Help_Keys_Entry or another function that takes
// it.
std::mutex g_lock;
HelpTable g_help_table = Default_Table();

std::u16string Widen(const char* text) {
    std::u16string out;
    // Each byte becomes one UTF-16 unit of the same value; the unsigned cast keeps byte 0xE9 at
    // 0x00E9, where a signed char would give 0xFFE9.
    for (const char* p = text; *p != '\0'; ++p)
        out.push_back(static_cast<unsigned char>(*p));
    return out;
}

}  // namespace

// For example, 1,31,1,"Go, now" gives key text 1, code 0x31 = 49, shown 1 and the description Go,
// now. With 1,31 alone, n ends at 2, shown is 0 and the description stays empty.
bool Help_Keys_Parse_Value(const char* value, HelpKeyValue* out) {
    if (value == nullptr || out == nullptr) return false;
    const std::string text(value, strnlen(value, HELP_KEY_VALUE_CHARS));
    // Key text, code and shown end at a comma; the description takes the rest.
    std::string fields[4];
    size_t at = 0;
    int n = 0;
    for (; n < 3; ++n) {
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        fields[n] = text.substr(at, comma - at);
        at = comma + 1;
    }
    fields[n] = text.substr(at);
    ++n;
    const std::string& key_text = fields[0];
    const std::string& code = fields[1];
    if (n < 2 || key_text.empty() || key_text.size() > HELP_KEY_TEXT_CHARS || code.empty() ||
        code.size() > HELP_KEY_CODE_DIGITS)
        return false;
    // Checked here because std::stoul below would throw on text without digits and stop silently
    // at a stray letter; four digits at most cannot overflow.
    for (char c : code)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    int shown = 0;
    if (n >= 3 && !fields[2].empty()) {
        if (fields[2].size() != 1 || std::isdigit(static_cast<unsigned char>(fields[2][0])) == 0)
            return false;
        shown = fields[2][0] - '0';
    }
    std::string description;
    if (n >= 4) {
        for (char c : fields[3]) {
            // Quotes are dropped before the length check, so they use up none of the 21
            // characters.
            if (c == '"') continue;
            if (description.size() == HELP_KEY_DESCRIPTION_CHARS) break;
            description.push_back(c);
        }
    }
    out->key_text = key_text;
    out->key_code = static_cast<uint32_t>(std::stoul(code, nullptr, 16));
    out->shown = shown;
    out->description = description;
    return true;
}

void Help_Keys_Load() {
    const std::string path = Ini_Slot_Path(Help_Keys_Slot);
    const bool present = !path.empty() && Platform_File_Exists(path) &&
                         Platform_File_Size(path) >= HELP_KEYS_FILE_MIN_BYTES;
    HelpTable table = Default_Table();
    if (present)
        table.accelerators_disabled =
            Ini_Get_Int(Help_Settings_Slot, "disable_accelerator_keys", 0) != 0;
    bool options_read = false;
    for (int i = 0; i < HELP_KEY_COUNT; ++i) {
        HelpKeyEntry& e = table.entries[static_cast<size_t>(i)];
        char value[HELP_KEY_VALUE_CHARS + 1] = {};
        Ini_Get_String(Help_Keys_Slot, e.ini_key, "", value, sizeof(value));
        if (value[0] == '\0') {
            // A file that is present lists the keys in use: one it leaves out is switched off,
            // except the options key. Without a file the defaults stay.
            if (present && i != HELP_KEY_OPTIONS) e.enabled = 0;
            continue;
        }
        HelpKeyValue parsed;
        // A malformed value leaves the default entry unchanged, including its enabled flag.
        if (!Help_Keys_Parse_Value(value, &parsed)) {
            Log_Info("helpkeys: %s=[%s] skipped, not a key,code,shown,description value\n",
                     e.ini_key, value);
            continue;
        }
        if (!parsed.description.empty()) {
            Copy_Field(e.description, parsed.description);
            e.enabled = 1;
        } else {
            e.enabled = 0;
        }
        e.shown = parsed.shown;
        // A disabled entry keeps its default code for Help_Keys_Translate to match:
        // keytest_helpkey=a,41,1 has no description, so the entry still answers to 51, not to
        // 0x41.
        if (e.enabled != 0) {
            Copy_Field(e.key_text, parsed.key_text);
            e.key_code = parsed.key_code;
        }
        if (i == HELP_KEY_OPTIONS) options_read = true;
    }
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        g_help_table = table;
    }
    // Posted once the new table is in place and the lock released, so a window that reads the
    // entries on this message gets the loaded ones.
    if (options_read) Post_To_Frame(UWM_HELP_KEYS_LOADED);
}

int Help_Keys_Get_Text(int index, std::u16string* key_text, std::u16string* description) {
    if (index < 0 || index >= HELP_KEY_COUNT) return 1;
    const HelpKeyEntry e = Help_Keys_Entry(index);
    if (key_text != nullptr) *key_text = Widen(e.key_text);
    if (description != nullptr) *description = Widen(e.description);
    return 0;
}

HelpKeyEntry Help_Keys_Entry(int index) {
    if (index < 0 || index >= HELP_KEY_COUNT) return HelpKeyEntry{};
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_help_table.entries[static_cast<size_t>(index)];
}

bool Help_Keys_Active() {
    const auto cfg = Config_Working();
    return cfg->full_screen != 0 || cfg->show_menubar == 0;
}

int Help_Keys_Translate(uint32_t* key) {
    if (key == nullptr || *key < Lowest_Help_Key_Code || !Help_Keys_Active()) return 0;
    const std::lock_guard<std::mutex> hold(g_lock);
    // The first entry with the code decides, even if a later one shares it. By default 49 becomes
    // 'C', while 55 becomes 0 because its entry is off.
    for (const HelpKeyEntry& e : g_help_table.entries) {
        if (e.key_code != *key) continue;
        if (e.enabled == 0) {
            *key = 0;
            return 0;
        }
        *key = e.letter;
        return 1;
    }
    return 0;
}

bool Help_Keys_Accelerators_Disabled() {
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_help_table.accelerators_disabled;
}

void Help_Keys_Reset() {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_help_table = Default_Table();
}
