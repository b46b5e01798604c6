/*
 * Plays numbered beeps through the shell service, pausing voice listening around each one; a
 * single atomic flag holds the mute.
 */
#include <atomic>

#include "basecode/neighbours.h"
#include "basecode/wkzlib.h"

namespace {

constexpr int Max_Beep_Kind = 40;

std::atomic<bool> g_beep_muted{false};

}  // namespace

int Play_Beep(int kind) {
    // Tested before the kind is checked, so while muted even an unsupported kind gives 0 and logs
    // nothing.
    if (g_beep_muted.load()) return 0;
    return Play_Beep_Through_Mute(kind);
}

int Play_Beep_Through_Mute(int kind) {
    if (kind <= 0 || kind > Max_Beep_Kind) {
        LOG_ERROR("err: unsupported beep. mode=%u\n", static_cast<unsigned>(kind));
        return -1;
    }
    // The recogniser must not hear the beep.
    Device_Services().Voice_Control(VOICE_LISTENING_PAUSED);
    Shell_Services().Play_Beep(kind);
    Device_Services().Voice_Control(VOICE_LISTENING);
    return 0;
}

bool Beep_Set_Muted(bool muted) {
    return g_beep_muted.exchange(muted);
}
