// What scanners and their configuration feed the scanner: the identifier codes of
// "scanner.ini", a serial scanner's byte stream and an HID scanner's input events. Each scan,
// typed as a wedge's keys, reads back from the key codes as the same bytes.
//
// Framing: byte 0 picks the input (mod 3): 0 "scanner.ini" (byte 1 the scanner type, the rest
// the file), 1 the serial stream, 2 the evdev stream (byte 1 the split point for both).
#include <string>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/ini_engine.h"
#include "basecode/unicode.h"
#include "basecode/wkzwinapi.h"
#include "fuzz/fuzz_support.h"
#include "scanner/scan_engines.h"
#include "scanner/scan_keys.h"
#include "scanner/scan_symbology.h"

namespace {

bool Known_Engine_Code(uint32_t code) {
    if (code == 159) return true;
    for (int row = 0; row < Engine_Symbology_Rows; ++row)
        if (Engine_Symbology_Row(row).engine_code == code) return true;
    return false;
}

// Every character has a key record whose packed code carries it back; ASCII has a key.
void Check_Typed(const std::string& scan) {
    const LocaleMap map = Locale_Get_Map();
    for (const char ch : scan) {
        const auto c = static_cast<uint8_t>(ch);
        const KeyCode code = Win_Pack_Key_Code(Scan_Key_Record(c, map.entries[c] & 0xFFFF));
        if (Key_Code_Char(code) != c) __builtin_trap();
        if ((Key_Code_Vkey(code) != 0) != (c < 0x80)) __builtin_trap();
    }
}

// Scans are whole lines, capped, the same however the bytes were split, with a quiet read
// between the pieces.
template <typename Decoder>
void Check_Stream(const uint8_t* data, size_t size, size_t split, bool serial) {
    Decoder whole;
    std::vector<EngineScan> once;
    whole.Feed(reinterpret_cast<const char*>(data), size, &once);
    Decoder pieces;
    std::vector<EngineScan> twice;
    const size_t cut = size == 0 ? 0 : split % (size + 1);
    pieces.Feed(reinterpret_cast<const char*>(data), cut, &twice);
    // One quiet read between the pieces changes nothing: a slow device keeps its scan.
    pieces.Quiet();
    pieces.Feed(reinterpret_cast<const char*>(data) + cut, size - cut, &twice);
    if (once.size() != twice.size()) __builtin_trap();
    for (size_t i = 0; i < once.size(); ++i) {
        const EngineScan& s = once[i];
        if (s.data != twice[i].data || s.symbology != twice[i].symbology) __builtin_trap();
        if (s.data.size() > Scan_Record_Max_Bytes) __builtin_trap();
        if (serial && s.data.find_first_of("\r\n") != std::string::npos) __builtin_trap();
        if (!Known_Engine_Code(s.symbology)) __builtin_trap();
        Check_Typed(s.data);
    }
}

void Check_Scanner_Ini(const uint8_t* data, size_t size) {
    if (size < 1) return;
    Fuzz_Write_File(Fuzz_Path("quorvant.ini"), "[defaults]\r\nuse_virtualstore=0\r\nscanner_type=" +
                                                   std::to_string(data[0] % 6) + "\r\n");
    Config_Load_All(0);
    Fuzz_Write_File(Fuzz_Path("scanner.ini"),
                    std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    Scan_Wedge_Load();
    const int count = Scan_Wedge_Active_Count();
    if (count < 0 || count > Wedge_Active_Max) __builtin_trap();
    if (Scan_Wedge_Widest_Code() > Wedge_Code_Max_Chars) __builtin_trap();
    for (int i = 0; i < count; ++i) {
        const std::string code = Scan_Wedge_Active_Code(i);
        if (code.empty() || code.size() > Wedge_Code_Max_Chars || code[0] == '~') __builtin_trap();
    }
    for (int c = 0; c < 256; ++c)
        Scan_Wedge_Key(static_cast<uint8_t>(c));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_Enter_Private_Home();
    Ini_Bind_Buffer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    switch (data[0] % 3) {
        case 0:
            Check_Scanner_Ini(data + 1, size - 1);
            break;
        case 1:
            Check_Stream<SerialScanFramer>(data + 2, size - 2, data[1], true);
            break;
        default:
            Check_Stream<EvdevScanDecoder>(data + 2, size - 2, data[1], false);
            break;
    }
    return 0;
}
