#include <atomic>

#include "basecode/neighbours.h"
#include "basecode/wkzlib.h"

namespace {

constexpr int Max_Beep_Kind = 40;
// Recogniser states around a beep: paused while it plays, listening afterwards.
constexpr int Voice_Paused_For_Beep = 5;
constexpr int Voice_Listening = 4;

std::atomic<bool> g_beep_muted{false};

}  // namespace

int Play_Beep(int kind) {
    if (g_beep_muted.load()) return 0;
    if (kind <= 0 || kind > Max_Beep_Kind) {
        LOG_ERROR("err: unsupported beep. mode=%u\n", static_cast<unsigned>(kind));
        return -1;
    }
    Device_Services().Voice_Control(Voice_Paused_For_Beep);
    Shell_Services().Play_Beep(kind);
    Device_Services().Voice_Control(Voice_Listening);
    return 0;
}

bool Beep_Set_Muted(bool muted) {
    return g_beep_muted.exchange(muted);
}
