/*
 * Translates between mnemonic codes and their bracketed texts, and sorts the codes into host keys
 * and client actions. Names is indexed directly by code, so Mnemonic_Name is a bounds check and an
 * array read, while Mnemonic_Lookup walks the same array from entry 1 and falls back to a code
 * outside it. The order of the array must therefore follow the enum in the header.
 */
#include "basecode/mnemonic_codes.h"

#include <cstring>

namespace {

// Indexed by code; entry 0 is empty so that no text looks it up.
constexpr const char* Names[MNEMONIC_TABLE_SIZE] = {
    "",
    "[backspace]",
    "[tab]",
    "[clear]",
    "[down]",
    "[left]",
    "[right]",
    "[up]",
    "[delete]",
    "[enter]",
    "[eof]",
    "[home]",
    "[insert]",
    "[pageup]",
    "[pagedn]",
    "[printhost]",
    "[reset]",
    "[device-up]",
    "[device-down]",
    "[device-left]",
    "[device-right]",
    "[device-pageup]",
    "[device-pagedown]",
    "[device-pageleft]",
    "[device-pageright]",
    "[device-fullup]",
    "[device-fulldown]",
    "[device-fullleft]",
    "[device-fullright]",
    "[device-followcursor]",
    "[pf1]",
    "[pf2]",
    "[pf3]",
    "[pf4]",
    "[pf5]",
    "[pf6]",
    "[pf7]",
    "[pf8]",
    "[pf9]",
    "[pf10]",
    "[pf11]",
    "[pf12]",
    "[pf13]",
    "[pf14]",
    "[pf15]",
    "[pf16]",
    "[pf17]",
    "[pf18]",
    "[pf19]",
    "[pf20]",
    "[pf21]",
    "[pf22]",
    "[pf23]",
    "[pf24]",
    "[fldext]",
    "[call1]",
    "[call2]",
    "[call3]",
    "[keyboard menu]",
    "[quorvantel menu]",
    "[device-exit]",
    "[redisplay]",
    "[renegotiate]",
    "[hide]",
    "[disabled]",
    "[toggle_sip]",
    "[switch_session]",
    "[disconnect_device]",
    "[minimize_client]",
    "[execute_program]",
    "[switch_font]",
    "[decrease_font]",
    "[increase_font]",
    "[soft_trigger]",
    "[clip_copy]",
    "[clip_paste]",
    "[key=xxxxxx]",
    "[reprint]",
    "[restart]",
    "[reboot]",
    "[coldboot]",
    "[reset_uid]",
    "[random_uid]",
    "[default_settings]",
    "[exit_client]",
    "[reconnect]",
    "[OSK]",
    "[mouse XX,XX]",
    "[tile_show]",
    "[tile_hide]",
    "[tile_toggle]",
    "[picture]",
    "[connection1]",
    "[connection2]",
    "[connection3]",
    "[connection4]",
    "[connection5]",
    "[connection6]",
    "[connection7]",
    "[connection8]",
    "[connection9]",
    "[connection10]",
    "[previous_connection]",
    "[next_connection]",
};

// These checks cover the enum only. Names match codes by position, so a text left out of the list
// would shift the later ones and leave a null last entry, which strcmp in Mnemonic_Lookup must not
// be given.
static_assert(MNEMONIC_PF24 - MNEMONIC_PF1 == 23);
static_assert(MNEMONIC_CONNECTION10 - MNEMONIC_CONNECTION1 == 9);
static_assert(MNEMONIC_NEXT_CONNECTION == MNEMONIC_TABLE_SIZE - 1);

}  // namespace

const char* Mnemonic_Name(int code) {
    if (code < 0 || code >= MNEMONIC_TABLE_SIZE) return nullptr;
    return Names[code];
}

int Mnemonic_Lookup(const char* text) {
    if (text == nullptr) return MNEMONIC_UNKNOWN;
    for (int code = 1; code < MNEMONIC_TABLE_SIZE; ++code) {
        if (std::strcmp(Names[code], text) == 0) return code;
        // The key characters vary, so entry 76 also matches by shape: "[key=00000d]" has 12
        // characters and the 5-character head. strnlen stops at 13, enough to tell a longer text
        // apart without reading it through.
        if (code == MNEMONIC_KEY &&
            strnlen(text, MNEMONIC_KEY_TEXT_CHARS + 1) ==
                static_cast<size_t>(MNEMONIC_KEY_TEXT_CHARS) &&
            std::strncmp(text, Names[MNEMONIC_KEY], MNEMONIC_KEY_HEAD_CHARS) == 0)
            return code;
    }
    return MNEMONIC_UNKNOWN;
}

// Three single codes lie outside the ranges 1..62 and 92..103, so "[hide]" (63) gives false and
// "[OSK]" (86) true. Codes 0 and 104 give false as well.
bool Mnemonic_Is_Host_Key(int code) {
    return (code >= MNEMONIC_BACKSPACE && code <= MNEMONIC_RENEGOTIATE) ||
           code == MNEMONIC_SWITCH_FONT || code == MNEMONIC_OSK || code == MNEMONIC_MOUSE ||
           (code >= MNEMONIC_CONNECTION1 && code <= MNEMONIC_NEXT_CONNECTION);
}
