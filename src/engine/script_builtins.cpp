/*
 * Turns one script opcode into client work: Script_Builtin takes the operands from the stepped
 * process and passes them to a helper, which queues a scan or key code, writes to the display,
 * posts to the frame or changes the client's or script's state. A pop that fails ends the built-in
 * at once, without its effect. Sleeps and waits do not block here; they change the state in
 * script_control, which stops the stepping. The one piece of state kept in this code is the
 * address flag, which limits address counting to once until it is cleared.
 */
#include "engine/script_builtins.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "basecode/engine_state.h"
#include "basecode/logger.h"
#include "basecode/mnemonic_codes.h"
#include "basecode/session_identity.h"
#include "basecode/settings_table.h"
#include "basecode/wkzwinapi.h"
#include "display/display_msg.h"
#include "display/screen_output.h"
#include "engine/client_run.h"
#include "engine/client_start.h"
#include "engine/client_thread.h"
#include "engine/host_menus.h"
#include "engine/mnemonics.h"
#include "engine/script_control.h"
#include "network/session_end.h"
#include "platform/ui_messages.h"
#include "platform/window_port.h"
#include "runc/pcode.h"

namespace {

// The per-run log name; its digits after "quorvantel." become the session id at connect.
constexpr const char* Script_Log_Name = "quorvantel.00000.log";
// Characters 9 to 12 of the address name the run's session file.
constexpr size_t Session_File_Digits_At = 8;
constexpr size_t Session_File_Digits = 4;

bool g_address_taken = false;

// Gives -1 for anything that is not a hexadecimal digit, the terminating zero included; Send_Key
// relies on that to notice a text that ends early.
int Hex_Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An empty text passes, so the caller must check the length as well.
bool All_Hex(const std::string& text) {
    for (char c : text)
        if (Hex_Digit(c) < 0) return false;
    return true;
}

// The text is cut to SCAN_DATA_MAX - 1 bytes and the rest of the record stays zero. Kind 40 is the
// value the scan path compares with Code 39, so a scan still carrying it there gets asterisks when
// that setting is on.
void Send_Scan(const char* text) {
    ScanRecord scan{};
    scan.symbology = Script_Scan_Kind;
    const size_t length = strnlen(text, SCAN_DATA_MAX - 1);
    std::memcpy(scan.data, text, length);
    scan.length = static_cast<uint32_t>(length);
    Win_Send_Scan(scan);
}

// Text beyond DISPLAY_WRITE_MAX characters is cut; the length goes along, so the cut text needs no
// terminator of its own.
void Write_At(int32_t row, int32_t column, const char* text) {
    const int length = static_cast<int>(strnlen(text, DISPLAY_WRITE_MAX));
    Display_Write_Text(row, column, length, text, Script_Text_Attribute, TEXT_TYPE_MOVE);
}

// The key text holds virtual key, character and modifier as two hexadecimal digits each.
void Send_Key(const char* text) {
    int bytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        const int high = Hex_Digit(text[i * 2]);
        // The second digit is read only when the first was good, so a short text is never read
        // past its terminator.
        const int low = high < 0 ? -1 : Hex_Digit(text[i * 2 + 1]);
        if (low < 0) {
            Log_Info("script: key text %.6s refused\n", text);
            return;
        }
        bytes[i] = high * 16 + low;
    }
    const int modifier = bytes[2];
    // Only a single modifier value of 1, 2 or 4 is kept. Any other, such as 3, becomes 0 and the
    // key still goes out without a modifier. For example "1B1B02" gives the key code 0x1B1B02.
    const uint32_t flags = (modifier == 1 || modifier == 2 || modifier == 4) ? modifier : 0;
    const KeyCode code =
        flags | (static_cast<uint32_t>(bytes[1]) << 8) | (static_cast<uint32_t>(bytes[0]) << 16);
    Keyb_Send_Key_Code(code);
}

void Send_Formatted(int32_t value, const char* format) {
    char out[Script_Format_Bytes] = {};
    // The value -1 stands for "no argument": the format is sent as plain text, unchecked, and "%%"
    // stays two characters. So -1 itself cannot be printed through a conversion.
    if (value == -1) {
        std::snprintf(out, sizeof(out), "%s", format);
    } else {
        const char kind = Script_Format_Kind(format);
        const char* text = nullptr;
        // For a text conversion the value is a handle, which must be resolved before formatting;
        // one without a text sends nothing.
        if (kind == 's' && (!Pcode_Text(value, &text) || text == nullptr)) return;
        if (kind == 0) {
            Log_Info("script: format %s refused\n", format);
            return;
        }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The format has been checked to hold exactly one conversion of this kind.
        if (kind == 's') {
            std::snprintf(out, sizeof(out), format, text);
        } else {
            // For example "%05d" with 42 gives "00042". Output longer than Script_Format_Bytes - 1
            // characters is cut.
            std::snprintf(out, sizeof(out), format, value);
        }
#pragma GCC diagnostic pop
    }
    Log_Info("script: %s\n", out);
    Send_Scan(out);
}

void Take_Next_Address() {
    if (g_address_taken) return;
    char text[64] = {};
    Config_Get_String(CFG_SCRIPT_MAC_ADDR, text, sizeof(text));
    const std::string mac = Script_Next_Mac(text);
    g_address_taken = true;
    // The counted address is written back to the setting, so the next count goes on from it
    // instead of giving the same address again.
    Config_Set_String(CFG_SCRIPT_MAC_ADDR, mac.c_str());
    // The last four digits of the address name the file: DEADBEEF000A gives "session.000A.ini".
    // Script_Next_Mac returns 12 characters, which keeps this substr in range.
    const std::string session_file =
        "session." + mac.substr(Session_File_Digits_At, Session_File_Digits) + ".ini";
    Connect_Set_Script_Identity(mac, session_file, Script_Log_Name);
    Client_Record().script_retries = Client_Script_Connect_Retries;
}

void Restart_Client() {
    const int n = Config_Get_Int(CFG_AUTO_RESTART, 1);
    Log_Info("script: restart %d of %d\n", n + 1, Script_Restart_Limit);
    // The setting carries the restart count from one run to the next. With 99 stored, 100 is
    // written and UWM_EXIT_CLIENT posted; with 100 stored, the count goes back to 0 and
    // UWM_EXIT_REQUEST is posted instead.
    Config_Set_Int(CFG_AUTO_RESTART, n >= Script_Restart_Limit ? 0 : n + 1);
    Post_To_Frame(n < Script_Restart_Limit ? UWM_EXIT_CLIENT : UWM_EXIT_REQUEST, 0, 0);
    // This abort is not forced, so in loop mode the script may be left running; see Script_Abort.
    Script_Abort(0);
}

void Carry_Out_Mnemonic(const char* text) {
    const int code = Mnemonic_Lookup(text);
    if (code == MNEMONIC_UNKNOWN) {
        Log_Info("script: %s Mnemonic Not Supported\n", text);
        return;
    }
    // A known mnemonic outside a session, or while a menu is active, is dropped without a log
    // line; it is not kept for later.
    if (Client_Get_State() == CLIENT_SESSION && !Menu_Is_Active()) Mnemonic_Carry_Out(code, text);
}

}  // namespace

// The order of the pops in each case is the operand order that script programs depend on, and ||
// keeps it left to right; swapping two pops would swap their meaning. An unknown opcode does
// nothing and leaves its operands in place.
void Script_Builtin(int opcode) {
    int32_t a = 0;
    int32_t b = 0;
    const char* text = nullptr;
    switch (opcode) {
        case BUILTIN_WRITE_TEXT:
            if (!Pcode_Pop_Text(&text) || !Pcode_Pop(&a) || !Pcode_Pop(&b)) return;
            if (text != nullptr) Write_At(a, b, text);
            return;
        case BUILTIN_WRITE_NUMBER: {
            int32_t value = 0;
            if (!Pcode_Pop(&value) || !Pcode_Pop(&a) || !Pcode_Pop(&b)) return;
            // Sixteen bytes hold the longest value, "-2147483648", with its terminator.
            char number[16];
            std::snprintf(number, sizeof(number), "%d", value);
            Write_At(a, b, number);
            return;
        }
        case BUILTIN_CLEAR_SCREEN:
            Win_Send_Display_Msg(Display_Msg_Clear_Page(0));
            return;
        case BUILTIN_CURSOR:
            if (!Pcode_Pop(&a)) return;
            if (a == 0 || a == 1) Display_Set_Cursor_Visible(a);
            return;
        case BUILTIN_SLEEP:
            if (Pcode_Pop(&a)) Script_Sleep_Ticks(a);
            return;
        case BUILTIN_SEND_KEY:
            if (Pcode_Pop_Text(&text) && text != nullptr) Send_Key(text);
            return;
        case BUILTIN_SEND_SCAN:
            if (Pcode_Pop_Text(&text) && text != nullptr) Send_Scan(text);
            return;
        case BUILTIN_CONNECT:
            if (!Pcode_Pop(&a)) return;
            // The state is set before the sleep, so the connection can be started by the client's
            // passes while the script sleeps. An operand of 0 skips the sleep.
            Client_Set_State(CLIENT_NET_START);
            if (a != 0) Script_Sleep_Ticks(a);
            return;
        case BUILTIN_DISCONNECT:
            Net_Client_Disconnect(Script_Disconnect_Code);
            return;
        case BUILTIN_SEND_FORMATTED:
            if (!Pcode_Pop(&a) || !Pcode_Pop_Text(&text)) return;
            if (text != nullptr && text[0] != 0) Send_Formatted(a, text);
            return;
        case BUILTIN_WAIT:
            if (!Pcode_Pop(&a) || !Pcode_Pop_Text(&text)) return;
            // Unlike the other text built-ins, a wait accepts a missing text and still runs for
            // its time.
            Script_Wait(a, text);
            return;
        case BUILTIN_CONFIG_KEY:
            Keyb_Send_Config_Key();
            Client_Record().script_retries = Client_Script_Connect_Retries;
            return;
        case BUILTIN_NEXT_ADDRESS:
            Take_Next_Address();
            return;
        case BUILTIN_LOOP_MODE:
            if (Pcode_Pop(&a)) Script_Set_Loop_Mode(a);
            return;
        case BUILTIN_RESTART:
            Restart_Client();
            return;
        case BUILTIN_CONNECTED:
            // The answer goes to the accumulator, not back among the operands.
            Pcode_Set_Accumulator(Client_Is_Connected() != 0 ? 1 : 0);
            return;
        case BUILTIN_SCAN_TRIGGER:
            if (Client_Is_Connected() != 0) Post_To_Frame(UWM_SCAN_READ_RESET, 1, 0);
            return;
        case BUILTIN_MNEMONIC:
            if (Pcode_Pop_Text(&text) && text != nullptr && text[0] != 0) Carry_Out_Mnemonic(text);
            return;
        default:
            return;
    }
}

bool Script_Address_Taken() {
    return g_address_taken;
}

void Script_Clear_Address_Taken() {
    g_address_taken = false;
}

// Walks the format by hand, accepting flags, width and precision as digits only. A "*" width would
// need a second argument, and length modifiers or "%n" do not fit the value, so all of these give
// 0. "%-5d%%" gives 'd'; "%s %d" has two conversions and gives 0.
char Script_Format_Kind(const char* format) {
    char kind = 0;
    int conversions = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        // The test for zero is needed because strchr also finds the terminator of its own list;
        // without it the loop would run past the end of the format.
        while (*p != 0 && std::strchr("-+ #0", *p) != nullptr)
            ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '.') {
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        if (*p == 0) return 0;
        if (std::strchr("dicouxX", *p) != nullptr) {
            kind = 'd';
        } else if (*p == 's') {
            kind = 's';
        } else {
            return 0;
        }
        ++conversions;
    }
    return conversions == 1 ? kind : 0;
}

std::string Script_Next_Mac(const std::string& current) {
    std::string mac = current;
    // The starting address is itself counted up below, so a wrap or an unusable setting yields
    // DEADBEEF0001, not DEADBEEF0000.
    if (mac == Script_Mac_Wrap || mac.size() != Script_Mac_Chars || !All_Hex(mac))
        mac = Script_Mac_First;
    // Counts from the last digit and carries left while a digit was F: DEADBEEF00FF becomes
    // DEADBEEF0100.
    for (size_t i = mac.size(); i-- > 0;) {
        const int digit = Hex_Digit(mac[i]);
        mac[i] = "0123456789ABCDEF"[(digit + 1) & 15];
        if (digit != 15) break;
    }
    // The comparison with Script_Mac_Wrap is case-sensitive, so digits the count did not touch are
    // put in upper case too.
    for (char& c : mac)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mac;
}
