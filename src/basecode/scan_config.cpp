#include "basecode/scan_config.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "basecode/config_checks.h"
#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/mnemonic_link.h"
#include "basecode/servers.h"
#include "basecode/settings_table.h"
#include "basecode/wkzlib.h"
#include "platform/device_hooks.h"

namespace {

constexpr char Record_Separator = '~';
constexpr size_t Host_Text_Max = 254;  // longest host text the working configuration takes
constexpr int Port_Max = 65535;
constexpr int Printer_Type_Max = 8;
constexpr size_t Mac_Digits = 12;
constexpr size_t Config_Updated_Digits = 14;

bool Only_Digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool All_Hex(std::string_view text) {
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
    return true;
}

// A decimal number 0..max, digits only.
bool Number_Up_To(std::string_view text, int max, int* value) {
    if (!Only_Digits(text) || text.size() > 5) return false;
    const int v = std::stoi(std::string(text));
    if (v > max) return false;
    *value = v;
    return true;
}

// A number or hexadecimal row takes a whole number only: the load would read the leading
// digits of anything else and keep another value. An empty value removes the entry.
bool Number_Form(int row, const std::string& value) {
    if (value.empty()) return true;
    int32_t number = 0;
    uint32_t bits = 0;
    switch (Config_Row(row)->type) {
        case SETTING_INT:
            return Parse_Int32(value, &number);
        case SETTING_HEX:
            return Parse_Hex_Field(value, &bits, nullptr);
        default:
            return true;
    }
}

// A value no ini write takes: a line break would add entries of its own, a NUL would cut it.
bool Has_Line_Break_Or_Nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// The value as a log line shows it: secrets masked, and no byte that would end the line.
std::string Shown(int row, std::string_view value) {
    if (Config_Is_Secret(row)) return LOG_MASKED_SECRET;
    std::string shown(value);
    for (char& c : shown)
        if (c == '\r' || c == '\n' || c == '\0') c = '?';
    return shown;
}

// The host's text and port follow a scan at once only while the scan test holds the client
// outside a session: a session's link keeps the address it was made with.
bool Host_Changes_At_Once() {
    return Client_Get_State() == CLIENT_HOLD_SCAN_TEST && Client_Is_Connected() == 0;
}

// What a saved value changes in the working configuration at once.
using WorkingChange = std::function<void(WorkingConfig&)>;

// Checks the value of a row: false refuses it; *change is what the working configuration
// takes once it is saved.
bool Check_Value(int row, const std::string& value, WorkingChange* change) {
    int number = 0;
    switch (row) {
        case CFG_HOST_IP: {
            if (Servers_Valid_Count() > 0) return false;
            const int form = Parse_IPv4(value.c_str());
            if (form != 0 && form != 1) return false;
            if (Host_Changes_At_Once() && value.size() <= Host_Text_Max) {
                uint32_t address = 0;
                int last = 0;
                // A name is resolved by the connect; until then it has no address.
                if (form != 0 || !Config_Parse_Dotted(value, &address, &last)) address = 0;
                *change = [value, address](WorkingConfig& w) {
                    w.host_ip = value;
                    w.host_address = address;
                };
            }
            return true;
        }
        case CFG_HOST_PORT:
            if (!Number_Up_To(value, Port_Max, &number) || Servers_Valid_Count() > 0) return false;
            if (Host_Changes_At_Once()) {
                *change = [number, value](WorkingConfig& w) {
                    w.host_port = number;
                    w.host_port_text = std::to_string(number);
                };
            }
            return true;
        case CFG_PRN_RF_PORT:
            if (!Number_Up_To(value, Port_Max, &number)) return false;
            *change = [number](WorkingConfig& w) { w.prn_rf_port = number; };
            return true;
        case CFG_PRINTER_TYPE:
            if (!Number_Up_To(value, Printer_Type_Max, &number)) return false;
            *change = [number](WorkingConfig& w) { w.printer_type = number; };
            return true;
        case CFG_PRN_RF_IP:
            if (Parse_IPv4(value.c_str()) != 0) return false;
            *change = [value](WorkingConfig& w) {
                w.prn_rf_ip = value;
                w.prn_rf_mac.clear();
            };
            return true;
        case CFG_PRN_RF_MAC:
            if (value.size() != Mac_Digits || !All_Hex(value)) return false;
            *change = [value](WorkingConfig& w) { w.prn_rf_mac = value; };
            return true;
        case CFG_INTERCEPT_DELIMITER:
            if (value.size() != 1) return false;
            *change = [value](WorkingConfig& w) { w.intercept_delimiter = value; };
            return true;
        case CFG_CONFIG_UPDATED:
            return value.size() == Config_Updated_Digits && Only_Digits(value);
        default:
            return Number_Form(row, value);
    }
}

// The row a 'C' or 'D' record names; Config_Not_Found when none.
int Find_Row(char code, const std::string& key) {
    if (key.find('\0') != std::string::npos) return Config_Not_Found;
    if (code == 'D' && (!Only_Digits(key) || key.size() > 3)) return Config_Not_Found;
    return Config_Find_Row(code, key.c_str());
}

}  // namespace

int Scan_Config_Setting(char code, const char* payload, size_t length) {
    if (payload == nullptr) return 1;
    const std::string_view record(payload, length);
    const size_t equals = record.find('=');
    const std::string key(record.substr(0, equals));
    const int row = Find_Row(code, key);
    if (row == Config_Not_Found) {
        Log_Info("%s Config Not Supported\n", Shown(CFG_NONE, key).c_str());
        return 1;
    }
    const char* name = Config_Row(row)->name;
    if (equals == std::string_view::npos) {
        Log_Info("Setting Data Error %s=%s\n", name, "");
        return 1;
    }
    const std::string value(record.substr(equals + 1));
    if (value.size() > Scan_Config_Value_Max) return 1;

    // A text row is written in the form the load reads back whole; sys_pass goes the
    // settings' own way, which stores it hashed (a hash needs no quotes).
    const SettingRow* setting = Config_Row(row);
    const bool as_text = setting->type == SETTING_TEXT && !Config_Is_Secret(row);
    std::string text = value;
    WorkingChange change;
    if (Has_Line_Break_Or_Nul(value) || !Check_Value(row, value, &change) ||
        (as_text && !Config_Text_Form(value, &text))) {
        Log_Info("Setting Data Error %s=%s\n", name, Shown(row, value).c_str());
        return 1;
    }
    // A number row holds the decimal number the load takes, so that session.ini, whose reader
    // takes "012" as octal, gets the same one; an empty value still removes the entry.
    int32_t number = 0;
    const bool as_number = setting->type == SETTING_INT && Parse_Int32(value, &number);
    const int rc = as_number ? Config_Set_Int(row, number) : Config_Set_String(row, text.c_str());
    if (rc != 0 && rc != 1) {  // 1: the write made a new file
        Log_Info("Setting Data Error %s=%s\n", name, Shown(row, value).c_str());
        return 1;
    }
    if (row == CFG_PRN_RF_IP) Config_Set_String(CFG_PRN_RF_MAC, "");
    if (row == CFG_FONT_SIZE) {
        if (as_number) {
            Session_Ini_Set_Int(SESSION_ROW_FONT_SIZE, number);
        } else {
            Session_Ini_Set_String(SESSION_ROW_FONT_SIZE, "");
        }
    }
    if (change) Config_Adopt_Working(change);
    Log_Info("Setting Saved %s=%s\n", name, Shown(row, value).c_str());
    return 0;
}

int Scan_Mnemonic(const char* text, size_t length) {
    if (text == nullptr || length == 0 || text[0] != '[' || text[length - 1] != ']') return 1;
    const std::string name(text, length);
    const int code =
        name.find('\0') == std::string::npos ? Mnemonic_Lookup(name.c_str()) : MNEMONIC_UNKNOWN;
    if (code == MNEMONIC_UNKNOWN) {
        Log_Info("%s Mnemonic Not Supported\n", Shown(CFG_NONE, name).c_str());
        return 1;
    }
    const int state = Client_Get_State();
    const bool in_session = state == CLIENT_SESSION && !Engine_Link().Host_Menu_Active();
    // Outside a session the scan test may still restart the client or reset its identity.
    const bool outside_session =
        state == CLIENT_HOLD_SCAN_TEST &&
        (code == MNEMONIC_RESTART || code == MNEMONIC_REBOOT || code == MNEMONIC_RESET_UID ||
         code == MNEMONIC_RANDOM_UID || code == MNEMONIC_DEFAULT_SETTINGS);
    if (!in_session && !outside_session) return 1;
    return Mnemonic_Link().Execute(code, name.c_str());
}

bool Scan_Is_Config(const char* scan, size_t length) {
    const std::string delimiter = Config_Working()->intercept_delimiter;
    if (scan == nullptr || length == 0 || length > Scan_Config_Max_Chars || delimiter.empty())
        return false;
    const char intercept = delimiter[0];
    return scan[0] == intercept && scan[length - 1] == intercept;
}

int Scan_To_Config(const char* scan, size_t length) {
    if (!Scan_Is_Config(scan, length)) return 0;
    if (Config_Working()->demo_mode != 0) {
        LOG_ERROR("Scan-To-Config/Command not allowed while in Demo Mode\n");
        return 1;
    }

    // A lone intercept character frames nothing.
    const std::string_view inner =
        length >= 2 ? std::string_view(scan + 1, length - 2) : std::string_view();
    bool changed = false;
    size_t start = 0;
    while (start <= inner.size()) {
        size_t end = inner.find(Record_Separator, start);
        if (end == std::string_view::npos) end = inner.size();
        const std::string_view record = inner.substr(start, end - start);
        start = end + 1;
        if (record.size() < 2 || record.size() - 1 > Scan_Config_Payload_Max) continue;
        const char code = record[0];
        const char* payload = record.data() + 1;
        const size_t count = record.size() - 1;
        if (code == 'C' || code == 'D') {
            if (Scan_Config_Setting(code, payload, count) == 0) changed = true;
        } else if (code == 'M') {
            // A command sees the settings saved before it.
            if (changed) {
                Platform_Persist_Files(Scan_Config_Persist_Kind);
                changed = false;
            }
            Scan_Mnemonic(payload, count);
        } else {
            Log_Info("Unknown Intercept Code=%c\n",
                     code == '\0' || code == '\n' || code == '\r' ? '?' : code);
        }
    }
    if (changed) Platform_Persist_Files(Scan_Config_Persist_Kind);
    return 1;
}
