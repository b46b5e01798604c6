// Configuration scans: a scan offered to scan-to-configure, with the setting records written
// to quorvant.ini and the mnemonic commands handed to a recording stand-in of the engine.
//
// Framing: byte 0 options, then the scan. Options: bit 0 demo mode, bit 1 the scan test holds
// the client (state 18; else a session, state 12), bit 2 connected, bit 3 a host menu shows.
// Every "sys_pass" of the scan reads as "sys_pasS" and every "29=" as "92=": the settings
// password is stored as a hash of 600000 rounds, far too slow to fuzz (its unit tests cover
// it). After a load every text row a scan named reads back whole.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/engine_link.h"
#include "basecode/engine_state.h"
#include "basecode/ini_engine.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/mnemonic_link.h"
#include "basecode/scan_config.h"
#include "basecode/settings_table.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* Seed_Ini = "[defaults]\r\nhost_port=3006\r\ndevice_name=Dock 1\r\n";

// What a configuration scan may hand the engine: a code of the table, and outside a session
// only the five the scan test allows.
class CheckedMnemonics final : public MnemonicLink {
  public:
    int Execute(int code, const char* key_text) override {
        if (code < 1 || code >= MNEMONIC_TABLE_SIZE || key_text == nullptr) __builtin_trap();
        if (Mnemonic_Lookup(key_text) != code) __builtin_trap();
        if (Client_Get_State() == CLIENT_HOLD_SCAN_TEST && code != MNEMONIC_RESTART &&
            code != MNEMONIC_REBOOT && code != MNEMONIC_RESET_UID && code != MNEMONIC_RANDOM_UID &&
            code != MNEMONIC_DEFAULT_SETTINGS)
            __builtin_trap();
        ++executed;
        return 0;
    }
    int executed = 0;
};

CheckedMnemonics g_mnemonics;
bool g_menu_showing = false;

// The engine's answer to whether a host menu shows.
class MenuLink final : public EngineLink {
  public:
    bool Host_Menu_Active() override { return g_menu_showing; }
};
MenuLink g_menu_link;

void Defuse(std::vector<char>& scan, const std::string& from, const std::string& to) {
    for (size_t i = 0; i + from.size() <= scan.size(); ++i)
        if (std::equal(from.begin(), from.end(), scan.begin() + static_cast<long>(i)))
            std::copy(to.begin(), to.end(), scan.begin() + static_cast<long>(i));
}

// The values the scan's setting records give each text row (secrets aside), framed as
// Scan_To_Config frames them.
std::map<int, std::set<std::string>> Scanned_Texts(const std::vector<char>& scan) {
    std::map<int, std::set<std::string>> texts;
    if (scan.size() < 2) return texts;
    const std::string inner(scan.begin() + 1, scan.end() - 1);
    size_t start = 0;
    while (start <= inner.size()) {
        size_t end = inner.find('~', start);
        if (end == std::string::npos) end = inner.size();
        const std::string record = inner.substr(start, end - start);
        start = end + 1;
        if (record.size() < 2 || record.size() - 1 > Scan_Config_Payload_Max) continue;
        const size_t equals = record.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = record.substr(1, equals - 1);
        if (key.find('\0') != std::string::npos) continue;
        if (record[0] == 'D' && (key.empty() || key.size() > 3 ||
                                 key.find_first_not_of("0123456789") != std::string::npos))
            continue;
        const int n = Config_Find_Row(record[0], key.c_str());
        if (n == Config_Not_Found || Config_Row(n)->type != SETTING_TEXT || Config_Is_Secret(n))
            continue;
        texts[n].insert(record.substr(equals + 1));
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    Set_Mnemonic_Link(&g_mnemonics);
    Set_Engine_Link(&g_menu_link);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const bool demo = (options & 1) != 0;

    // Back to the seed: the settings file and the rows and snapshot loaded from it.
    Set_Demo_Mode(0);
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), Seed_Ini);
    Config_Reset_Memory();
    Config_Load_All(0);
    if (demo) Set_Demo_Mode(1);
    Client_Set_State((options & 2) != 0 ? CLIENT_HOLD_SCAN_TEST : CLIENT_SESSION);
    Client_Set_Connected((options & 4) != 0);
    g_menu_showing = (options & 8) != 0;
    g_mnemonics.executed = 0;

    std::vector<char> scan(data + 1, data + size);
    Defuse(scan, "sys_pass", "sys_pasS");
    Defuse(scan, "29=", "92=");
    // What each text row the scan names holds before it.
    const std::map<int, std::set<std::string>> scanned = Scanned_Texts(scan);
    std::map<int, std::string> held;
    for (const auto& [n, values] : scanned) {
        std::string value;
        if (Config_File_Value(n, &value)) held[n] = value;
    }
    const int taken = Scan_To_Config(scan.data(), scan.size());
    if (taken != 0 && taken != 1) __builtin_trap();
    // A scan the host does not get is one framed by the intercept character, within the limit.
    const bool framed = !scan.empty() && scan.size() <= Scan_Config_Max_Chars &&
                        scan.front() == '!' && scan.back() == '!';
    if ((taken == 1) != framed) __builtin_trap();
    if (taken == 0 && Fuzz_Read_File(Fuzz_Path("quorvant.ini")) != Seed_Ini) __builtin_trap();
    // Demo mode refuses everything.
    if (demo &&
        (g_mnemonics.executed != 0 || Fuzz_Read_File(Fuzz_Path("quorvant.ini")) != Seed_Ini))
        __builtin_trap();
    // The intercept character stays one character.
    if (Config_Working()->intercept_delimiter.size() != 1) __builtin_trap();

    // After a load every text row the scan named reads back whole: one of its scanned values,
    // or what it held before.
    Set_Demo_Mode(0);
    Config_Load_All(0);
    if (Config_Working()->intercept_delimiter.size() != 1) __builtin_trap();
    for (const auto& [n, values] : scanned) {
        std::string value;
        if (!Config_File_Value(n, &value)) continue;  // an empty value removes the entry
        const auto before = held.find(n);
        if (values.count(value) == 0 && (before == held.end() || before->second != value))
            __builtin_trap();
    }
    Fuzz_Check_Guards();
    return 0;
}
