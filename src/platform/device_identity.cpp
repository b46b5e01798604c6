/*
 * Settles the name the device goes by, and separately writes a MAC into a numbered token of a text
 * list. The name comes from the setting or, when that is blank, from the main frame; it is then
 * checked, upper-cased, kept and announced. The kept name is guarded by g_identity_mutex and
 * handed out as a copy. The token function edits the caller's buffer in place and shares no state
 * with the name.
 */
#include "platform/device_identity.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "basecode/logger.h"
#include "basecode/settings_table.h"
#include "platform/device_hooks.h"
#include "platform/window_port.h"

namespace {

constexpr size_t Device_Name_Chars = 10;
// The frame may fill one character more than a name holds, and a terminator.
constexpr size_t Frame_Name_Chars = 11;

constexpr size_t Mac_Token_List_Max = 1024;
constexpr size_t Mac_Token_Min_Chars = 4;
constexpr int Mac_Token_Number = 74;
// A token must have at least 15 characters, which is 3 for the number and 12 for the MAC, so the
// patch cannot overwrite the number.
constexpr size_t Mac_Token_Patch_Above = 14;
constexpr size_t Mac_Hex_Chars = 12;

std::mutex g_identity_mutex;
std::string g_device_name;  // the last name kept; empty while none

// Blanks inside the text stay. Text of blanks alone becomes empty, which makes the load ask the
// frame.
std::string Trim_Id_Blanks(const char* text) {
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    const size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// Changes only a to z, whatever the locale.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Upper(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = Upper(c);
    return out;
}

void Keep(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_identity_mutex);
    g_device_name = name;
}

// The token's number, when its first three characters are digits.
bool Token_Number(const char* token, int* number) {
    int value = 0;
    // Stops at the first character that is not a digit and then leaves the output unset; "075"
    // builds 0, 7, 75.
    for (int i = 0; i < 3; ++i) {
        if (token[i] < '0' || token[i] > '9') return false;
        value = value * 10 + (token[i] - '0');
    }
    *number = value;
    return true;
}

}  // namespace

bool Platform_Load_Device_Name() {
    char setting[Device_Name_Chars + 1] = {};
    Config_Get_String(CFG_DEVICE_NAME, setting, sizeof(setting));
    std::string name = Trim_Id_Blanks(setting);
    if (name.empty()) {
        char asked[Frame_Name_Chars + 1] = {};
        // The frame writes into a buffer on this stack, so the message has to be sent and finished
        // here, not posted.
        Send_To_Frame(UWM_GET_DEVICE_NAME, reinterpret_cast<WPARAM>(asked),
                      static_cast<LPARAM>(Frame_Name_Chars));
        // Ends the text even if the frame filled the whole buffer.
        asked[Frame_Name_Chars] = '\0';
        name = asked;
    }
    // Whatever the outcome, the kept name is what this load found.
    Keep(std::string());
    // An answer of 11 characters shows that the frame's name was too long; it is refused, not
    // shortened to 10.
    if (name.empty() || name.size() > Device_Name_Chars) return false;
    const std::string upper = Upper(name);
    if (upper == "RESET" || upper == "[RESET]") {
        Config_Set_String(CFG_DEVICE_NAME, "");
        return false;
    }
    if (upper != name) {
        Config_Set_String(CFG_DEVICE_NAME, upper.c_str());
        Platform_Persist_Files(0);
    }
    // Kept before the message is posted, so its handler can already read the new name.
    Keep(upper);
    Log_Info("%s=%s\n", "device_name", upper.c_str());
    Post_To_Frame(UWM_SET_DEVICE_NAME);
    return true;
}

std::string Platform_Device_Name() {
    std::lock_guard<std::mutex> lock(g_identity_mutex);
    return g_device_name;
}

int Platform_Patch_Mac_Token(int n, char* list, const uint8_t* mac) {
    if (list == nullptr) return 0;
    // Looks at no more than 1025 characters, enough to tell that a list is too long without
    // searching further for its end.
    const size_t length = strnlen(list, Mac_Token_List_Max + 1);
    if (length > Mac_Token_List_Max) return 0;
    for (size_t start = 0; start <= length;) {
        size_t end = start;
        while (end < length && list[end] != '~')
            ++end;
        int number = 0;
        // The length test comes first, so the three digits are read inside the token. With n 74
        // the token starting "075" matches.
        if (end - start >= Mac_Token_Min_Chars && Token_Number(list + start, &number) &&
            number == n + 1) {
            if (n == Mac_Token_Number && end - start > Mac_Token_Patch_Above && mac != nullptr) {
                char hex[Mac_Hex_Chars + 1];
                std::snprintf(hex, sizeof(hex), "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2],
                              mac[3], mac[4], mac[5]);
                // Overwrites without a terminator, so the list keeps its length: in a 15-character
                // token the MAC fills positions 3 to 14.
                std::memcpy(list + end - Mac_Hex_Chars, hex, Mac_Hex_Chars);
            }
            // Also reached when the token was too short or there was no MAC: 1 means found, not
            // patched. A later token with the same number is not looked at.
            return 1;
        }
        start = end + 1;
    }
    return 0;
}
