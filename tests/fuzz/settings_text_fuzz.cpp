// A text the configuration sheet writes to quorvant.ini and what the settings load reads back:
// a value with a form is written in it and loads back as it was, one without is refused and
// leaves the file alone; a plain value reads back through the ini engine's reader too. A face
// stored as font_family (in the encoded form outside 7-bit ASCII) always has a plain form and
// decodes back to the face; any stored text decodes without fault.
//
// Framing: byte 0 options, then the text. Options: bit 0 the text is a face (UTF-16, two bytes
// a unit, little-endian), else a value (bytes).
#include <algorithm>
#include <string>
#include <string_view>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/settings_table.h"
#include "basecode/unicode.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* Seed_Ini = "[defaults]\r\nhost_port=3006\r\n";
// Longest value tried: a line of the file holds more than it and its key.
constexpr size_t Value_Bytes_Max = 600;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

void Value_Round_Trip(const std::string& value) {
    std::string form;
    const bool has_form = Config_Text_Form(value, &form);
    const int rc = Config_Update_String(CFG_DEVICE_ID, value);
    if (!has_form) {
        Check(rc == INI_ERR_BAD_VALUE);
        Check(Fuzz_Read_File(Fuzz_Path("quorvant.ini")) == Seed_Ini);
        return;
    }
    Check(rc == 0);
    Check(Config_File_Text(CFG_DEVICE_ID) == value);
    Config_Reset_Memory();
    Config_Load_All(0);
    Check(Config_Memory(CFG_DEVICE_ID).text == value);
    if (Config_Text_Plain(value) && !value.empty()) {
        char out[Value_Bytes_Max + 8] = {};
        Config_Get_String(CFG_DEVICE_ID, out, sizeof(out));
        Check(value == out);
    }
}

void Face_Round_Trip(const std::u16string& face) {
    const std::string stored = Font_Family_Store(face);
    Check(Config_Text_Plain(stored));
    const std::u16string kept =
        std::all_of(face.begin(), face.end(), [](char16_t c) { return c < 0x80; }) &&
                Config_Text_Plain(std::string(face.begin(), face.end()))
            ? face
            : face.substr(0, Font_Family_Encoded_Units);
    Check(Font_Family_Text(stored) == kept);
    Check(Config_Update_String(CFG_FONT_FAMILY, stored) == 0);
    Check(Font_Family_Text(Config_File_Text(CFG_FONT_FAMILY)) == kept);
    // The same bytes as a stored text of the file's own.
    const std::string bytes(face.begin(), face.end());
    Font_Family_Text(bytes);
    Font_Family_Face(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool face = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), Seed_Ini);
    if (face) {
        std::u16string units;
        for (size_t i = 0; i + 1 < text.size() && units.size() < Value_Bytes_Max / 5; i += 2)
            units.push_back(static_cast<char16_t>(static_cast<uint8_t>(text[i]) |
                                                  static_cast<uint8_t>(text[i + 1]) << 8));
        Face_Round_Trip(units);
    } else {
        Value_Round_Trip(std::string(text.substr(0, Value_Bytes_Max)));
    }
    Fuzz_Check_Guards();
    return 0;
}
