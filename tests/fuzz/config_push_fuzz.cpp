// The configuration the server pushes ("NNNvalue~" records) written to quorvant.ini, then the
// settings load that turns the file into the working configuration.
//
// Framing: bytes 0-1 the record count (16-bit little-endian, signed), byte 2 options, then
// the pushed data. Options: bit 0 close devconfig.log with its closing line, bit 1 load in
// mode 2 (every change logged), bit 2 push and load in demo mode, bit 3 start from the
// settings file with a fixed session size of 5 rows. Every "029" of the data reads as "929": the
// settings password is stored as a hash of 600000 rounds, far too slow to fuzz (its unit tests
// cover it). After the load every text the push saved reads back as it was pushed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/host_data_options.h"
#include "basecode/ini_engine.h"
#include "basecode/password_hash.h"
#include "basecode/settings_table.h"
#include "basecode/text_screen.h"
#include "fuzz/fuzz_support.h"
#include "platform/host_resolver.h"

namespace {

constexpr size_t Header_Bytes = 3;
constexpr const char* Seed_Ini = "[defaults]\r\nhost_port=3006\r\ndevice_name=Dock 1\r\n";
constexpr const char* Seed_Fixed_Ini =
    "[defaults]\r\nfixed_rows_session1=5\r\nfixed_cols_session1=40\r\n";

// Keeps what the push shows, so its progress marks can be counted.
class KeptTextScreen final : public TextScreen {
  public:
    void Clear() override { text.clear(); }
    void Write(const char* t) override { text += t; }
    std::string text;
};

bool Resolve_At_Once(const std::string&, uint32_t* address) {
    *address = 0x7F000001;
    return true;
}

// What the load's checks promise of the fields they clamp, and what it hands on.
void Check_Working() {
    const auto w = Config_Working();
    if (w == nullptr) __builtin_trap();
    if (w->tx_limit < 4 || w->tx_limit > 16) __builtin_trap();
    if (w->tx_queue_throttle < 0 || w->tx_queue_throttle > 1000) __builtin_trap();
    if (w->blink_rate != 0 && (w->blink_rate < 100 || w->blink_rate > 5000)) __builtin_trap();
    if (w->fixed_rows_adjust < 0 || w->fixed_rows_adjust > 5) __builtin_trap();
    if (w->fixed_cols_adjust < 0 || w->fixed_cols_adjust > 5) __builtin_trap();
    if (w->connect_retries < 0 || w->connect_retries > 10) __builtin_trap();
    if (w->dns_timeout < 5 || w->dns_timeout > 30) __builtin_trap();
    if (w->cursor_type.size() > 16 || w->terminate_key_name.size() > 16) __builtin_trap();
    if (w->wedge_delimiter.size() > 1) __builtin_trap();
    if (w->font_size < 6 || w->font_size > 48) __builtin_trap();
    if (!Password_Is_Hash(w->sys_pass) && w->sys_pass.size() > 32) __builtin_trap();
    if (Display_Get_Host_Data_Options().blink_rate_ms != w->blink_rate) __builtin_trap();
}

// The value the push leaves in each text row (secrets aside) its records name, framed as the
// push frames them: the last record for the row with a text the load reads back whole. A
// record with none is refused and changes nothing: no value when every record was refused.
std::map<int, std::optional<std::string>> Pushed_Texts(int count, const std::vector<char>& data) {
    std::map<int, std::optional<std::string>> texts;
    const auto end = data.begin() + static_cast<long>(std::min<size_t>(data.size(), 512));
    auto at = data.begin();
    for (int i = 0; i < count && at < end; ++i) {
        const auto tilde = std::find(at, end, '~');
        if (tilde == end) break;
        const std::string record(at, tilde);
        at = tilde + 1;
        if (record.size() < 3 || record.find_first_not_of("0123456789") < 3) continue;
        const std::string value = record.substr(3);
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) continue;
        const int n = Config_Find_Row('D', record.substr(0, 3).c_str());
        if (n == Config_Not_Found || Config_Row(n)->type != SETTING_TEXT || Config_Is_Secret(n))
            continue;
        std::string form;
        if (Config_Text_Form(value, &form)) {
            texts[n] = value;
        } else {
            texts.try_emplace(n);
        }
    }
    return texts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    Platform_Set_Name_Lookup(Resolve_At_Once);
    // The first push of a run makes the backup and shows the banner; done here, so every
    // input meets the same later push.
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), Seed_Ini);
    Config_Apply_Host_Settings(0, "", 0, true, Silent_Text_Screen());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Header_Bytes) return 0;
    const int count = static_cast<int16_t>(data[0] | data[1] << 8);
    const uint8_t options = data[2];
    const bool close = (options & 1) != 0;
    const int load_mode = (options & 2) != 0 ? 2 : 0;
    const bool demo = (options & 4) != 0;
    const std::string seed = (options & 8) != 0 ? Seed_Fixed_Ini : Seed_Ini;

    // Back to the seed: the settings file, no devconfig.log, the rows and snapshot loaded
    // from the seed.
    Set_Demo_Mode(0);
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), seed);
    std::remove(Fuzz_Path("devconfig.log").c_str());
    Config_Reset_Memory();
    Config_Load_All(0);
    if (demo) Set_Demo_Mode(1);

    KeptTextScreen screen;
    std::vector<char> pushed(data + Header_Bytes, data + size);
    for (size_t i = 0; i + 2 < pushed.size(); ++i) {
        if (pushed[i] == '0' && pushed[i + 1] == '2' && pushed[i + 2] == '9') pushed[i] = '9';
    }
    // What each text row the push names holds before it.
    const std::map<int, std::optional<std::string>> texts = Pushed_Texts(count, pushed);
    std::map<int, std::string> held;
    for (const auto& [n, value] : texts) {
        std::string text;
        if (Config_File_Value(n, &text)) held[n] = text;
    }
    const int length = static_cast<int>(pushed.size());
    if (Config_Apply_Host_Settings(count, pushed.data(), length, close, screen) != 0)
        __builtin_trap();
    // One mark per record looked at, at most the count.
    const auto marks = std::count(screen.text.begin(), screen.text.end(), '#');
    if (marks > std::max(count, 0)) __builtin_trap();
    // Demo mode refuses every settings write.
    if (demo && Fuzz_Read_File(Fuzz_Path("quorvant.ini")) != seed) __builtin_trap();

    Config_Load_All(load_mode);
    Check_Working();
    // Every text saved reads back whole (an empty one removes the entry); a row whose records
    // were all refused reads as before.
    if (!demo) {
        for (const auto& [n, value] : texts) {
            std::string loaded;
            const bool found = Config_File_Value(n, &loaded);
            if (!value) {
                const auto before = held.find(n);
                if (found != (before != held.end()) || (found && loaded != before->second))
                    __builtin_trap();
            } else if (value->empty() ? found : (!found || loaded != *value)) {
                __builtin_trap();
            }
        }
    }
    Set_Demo_Mode(0);
    Fuzz_Check_Guards();
    return 0;
}
