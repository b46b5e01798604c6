// The built-ins of script programs (opcodes 51 to 68): screen writes, injected keys, scans and
// mnemonics, sleeps and waits, connect and disconnect, the next device address of a load run
// and the client's restart. Each pops its operands from the process being stepped; a text
// operand is a handle of the program's text (0: none, and the built-in does nothing).
//
// A format (built-in 60) must hold exactly one conversion of the kind its value fits; any
// other is refused and never reaches a formatter. Client thread only.
#pragma once

#include <cstddef>
#include <string>

enum ScriptBuiltin : int {
    BUILTIN_WRITE_TEXT = 51,
    BUILTIN_WRITE_NUMBER = 52,
    BUILTIN_CLEAR_SCREEN = 53,
    BUILTIN_CURSOR = 54,
    BUILTIN_SLEEP = 55,
    BUILTIN_SEND_KEY = 56,
    BUILTIN_SEND_SCAN = 57,
    BUILTIN_CONNECT = 58,
    BUILTIN_DISCONNECT = 59,
    BUILTIN_SEND_FORMATTED = 60,
    BUILTIN_WAIT = 61,
    BUILTIN_CONFIG_KEY = 62,
    BUILTIN_NEXT_ADDRESS = 63,
    BUILTIN_LOOP_MODE = 64,
    BUILTIN_RESTART = 65,
    BUILTIN_CONNECTED = 66,
    BUILTIN_SCAN_TRIGGER = 67,
    BUILTIN_MNEMONIC = 68,
};

constexpr uint32_t Script_Text_Attribute = 7;
constexpr int Script_Scan_Kind = 40;
constexpr size_t Script_Format_Bytes = 260;
constexpr int Script_Disconnect_Code = 140;
constexpr int Script_Restart_Limit = 100;
// The address a load run starts over from, and the one that makes it start over.
constexpr const char* Script_Mac_First = "DEADBEEF0000";
constexpr const char* Script_Mac_Wrap = "DEADBEEFFFFE";
constexpr size_t Script_Mac_Chars = 12;

// Runs built-in opcode 51..68 on the process being stepped.
void Script_Builtin(int opcode);

// The device-address run flag: set once built-in 63 has taken an address for this run.
bool Script_Address_Taken();
void Script_Clear_Address_Taken();

// The conversion kind of a format with exactly one conversion: 'd' for a number, 's' for a
// text; 0 for any other format. "%%" is plain text.
char Script_Format_Kind(const char* format);
// The next address of a load run: the 12 hexadecimal digits counted up by one.
std::string Script_Next_Mac(const std::string& current);
