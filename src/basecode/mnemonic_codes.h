// Mnemonics: named terminal actions written in square brackets ("[pf1]", "[reconnect]"), each
// known by a fixed code. The codes are stable numbers that configuration files carry (the key
// bars name their actions by them), so the table's order and texts never change. Most codes
// are host keys the client only names to the server; the others are client actions, which
// the engine carries out (engine/mnemonics.h).
//
// The table is constant; any thread may read it.
#pragma once

#include <cstdint>

enum MnemonicCode : int32_t {
    MNEMONIC_NONE = 0,  // the table's empty entry 0
    MNEMONIC_BACKSPACE = 1,
    MNEMONIC_TAB = 2,
    MNEMONIC_CLEAR = 3,
    MNEMONIC_DOWN = 4,
    MNEMONIC_LEFT = 5,
    MNEMONIC_RIGHT = 6,
    MNEMONIC_UP = 7,
    MNEMONIC_DELETE = 8,
    MNEMONIC_ENTER = 9,
    MNEMONIC_EOF = 10,
    MNEMONIC_HOME = 11,
    MNEMONIC_INSERT = 12,
    MNEMONIC_PAGEUP = 13,
    MNEMONIC_PAGEDN = 14,
    MNEMONIC_PRINTHOST = 15,
    MNEMONIC_RESET = 16,
    // The device's view over a host screen larger than the window (the scroll bars send them).
    MNEMONIC_DEVICE_UP = 17,
    MNEMONIC_DEVICE_DOWN = 18,
    MNEMONIC_DEVICE_LEFT = 19,
    MNEMONIC_DEVICE_RIGHT = 20,
    MNEMONIC_DEVICE_PAGEUP = 21,
    MNEMONIC_DEVICE_PAGEDOWN = 22,
    MNEMONIC_DEVICE_PAGELEFT = 23,
    MNEMONIC_DEVICE_PAGERIGHT = 24,
    MNEMONIC_DEVICE_FULLUP = 25,
    MNEMONIC_DEVICE_FULLDOWN = 26,
    MNEMONIC_DEVICE_FULLLEFT = 27,
    MNEMONIC_DEVICE_FULLRIGHT = 28,
    MNEMONIC_DEVICE_FOLLOWCURSOR = 29,
    MNEMONIC_PF1 = 30,  // "[pf1]" .. "[pf24]" are 30 .. 53
    MNEMONIC_PF24 = 53,
    MNEMONIC_FLDEXT = 54,
    MNEMONIC_CALL1 = 55,
    MNEMONIC_CALL2 = 56,
    MNEMONIC_CALL3 = 57,
    MNEMONIC_KEYBOARD_MENU = 58,
    MNEMONIC_QUORVANTEL_MENU = 59,
    MNEMONIC_DEVICE_EXIT = 60,  // asks the server to end the session
    MNEMONIC_REDISPLAY = 61,
    MNEMONIC_RENEGOTIATE = 62,
    MNEMONIC_HIDE = 63,
    MNEMONIC_DISABLED = 64,
    MNEMONIC_TOGGLE_SIP = 65,
    MNEMONIC_SWITCH_SESSION = 66,
    MNEMONIC_DISCONNECT_DEVICE = 67,
    MNEMONIC_MINIMIZE_CLIENT = 68,
    MNEMONIC_EXECUTE_PROGRAM = 69,
    MNEMONIC_SWITCH_FONT = 70,
    MNEMONIC_DECREASE_FONT = 71,
    MNEMONIC_INCREASE_FONT = 72,
    MNEMONIC_SOFT_TRIGGER = 73,
    MNEMONIC_CLIP_COPY = 74,
    MNEMONIC_CLIP_PASTE = 75,
    MNEMONIC_KEY = 76,  // "[key=xxxxxx]": a key given as six hexadecimal characters
    MNEMONIC_REPRINT = 77,
    MNEMONIC_RESTART = 78,
    MNEMONIC_REBOOT = 79,
    MNEMONIC_COLDBOOT = 80,
    MNEMONIC_RESET_UID = 81,
    MNEMONIC_RANDOM_UID = 82,
    MNEMONIC_DEFAULT_SETTINGS = 83,
    MNEMONIC_EXIT_CLIENT = 84,
    MNEMONIC_RECONNECT = 85,
    MNEMONIC_OSK = 86,
    MNEMONIC_MOUSE = 87,
    MNEMONIC_TILE_SHOW = 88,
    MNEMONIC_TILE_HIDE = 89,
    MNEMONIC_TILE_TOGGLE = 90,
    MNEMONIC_PICTURE = 91,
    MNEMONIC_CONNECTION1 = 92,  // "[connection1]" .. "[connection10]" are 92 .. 101
    MNEMONIC_CONNECTION10 = 101,
    MNEMONIC_PREVIOUS_CONNECTION = 102,
    MNEMONIC_NEXT_CONNECTION = 103,
    // Not in the table: a text no entry matches. A queued mnemonic of this code carries its
    // own name.
    MNEMONIC_UNKNOWN = 104,
};

// Entries of the table, 0 included.
constexpr int MNEMONIC_TABLE_SIZE = 104;
// Length of every "[key=xxxxxx]" text, and of its "[key=" head.
constexpr int MNEMONIC_KEY_TEXT_CHARS = 12;
constexpr int MNEMONIC_KEY_HEAD_CHARS = 5;

// The name of a code 0..103 ("" for 0); null for any other code.
const char* Mnemonic_Name(int code);
// The first code 1..103 whose name equals text exactly (case counts); MNEMONIC_KEY also for
// any 12-character text that begins "[key="; MNEMONIC_UNKNOWN for anything else, null
// included.
int Mnemonic_Lookup(const char* text);
// True for a code the host is told about by name (an "AH" record); the engine acts on the
// others itself.
bool Mnemonic_Is_Host_Key(int code);
