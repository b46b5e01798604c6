/*
 * Turns a beep kind into a wave file played on the shared wave player, and falls back to a system
 * message beep when playing fails. Public calls that make sound or change the volume take g_player
 * first, then the internal helpers run with it held. A file goes through open, device open, volume
 * change, write, volume restore and close, in that order. The mutex must stay recursive, because
 * the fallback enters Platform_Message_Beep while Platform_Play_Beep already holds it.
 */
#include "platform/beeps.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "basecode/config_load.h"
#include "basecode/logger.h"
#include "platform/clock.h"
#include "platform/wave_file.h"
#include "platform/wave_out.h"

namespace {

constexpr uint32_t Double_Beep_Gap_Ms = 250;
constexpr uint32_t Message_Beep_Gap_Ms = 10;
// volume_control's value that leaves the player's volume alone while a beep plays.
constexpr int Volume_Unmanaged = 16;
// A beep is short; a bigger file is refused rather than read whole into memory.
constexpr uint32_t Max_Wave_Data_Bytes = 16u << 20;

constexpr const char* Short_Beep_Wave = "Wav\\shortbeep.wav";
constexpr const char* Long_Beep_Wave = "Wav\\longbeep.wav";
constexpr const char* Double_Beep_Wave = "Wav\\doublebeep.wav";
constexpr const char* Alarm_Beep_Wave = "Wav\\alarmbeep.wav";
constexpr const char* Out_Of_Range_Wave = "Wav\\outofrange.wav";
constexpr const char* Quick_Click_Wave = "Wav\\quickcl.wav";

// Held for the whole of a sound, so two never overlap; re-entered by a kind that plays twice.
std::recursive_mutex g_player;
// One flag for all paths: after the first file that fails to open, later failures are silent, even
// for a different file.
std::atomic<bool> g_missing_logged{false};

// One shared object, so it may be used only with g_player held.
CWaveFile& Wave_File() {
    static CWaveFile file;
    return file;
}

void Message_Beep_Type(uint32_t type) {
    Platform_Wave_Out().Message_Beep(type);
}

int Play_Data(IWaveOut& out, CWaveFile& file) {
    const uint32_t size = file.Data_Size();
    if (size > Max_Wave_Data_Bytes) return WAVE_ERR_FAILED;
    std::vector<uint8_t> data(size);
    // Fewer bytes than the header promises may be read; only those are written, not the zeros left
    // in the rest of the buffer.
    const uint32_t read = file.Read_Data(data.data(), size);
    return out.Write(data.data(), read);
}

// Plays a file while the player is held; 0 played.
int Play_Held(const char* path) {
    CWaveFile& file = Wave_File();
    if (!file.Open(path)) {
        if (!g_missing_logged.exchange(true)) Log_Info("Unable to open file: \"%s\"", path);
        return 1;
    }
    IWaveOut& out = Platform_Wave_Out();
    int rc = out.Open(file.Format());
    // Tries again at most once per device after the first failure. With two devices that makes up
    // to three attempts, and the last error is returned.
    for (int i = 0, devices = out.Device_Count(); rc != WAVE_OK && i < devices; ++i)
        rc = out.Open(file.Format());
    if (rc != WAVE_OK) {
        file.Close();
        return rc;
    }
    uint32_t saved = 0;
    const int got = out.Get_Volume(&saved);
    if (got != WAVE_OK)
        Log_Info("volume: failed to get volume. code=0x%08X\n", static_cast<unsigned>(got));
    bool raised = false;
    if (Config_Working()->volume_control != Volume_Unmanaged) {
        const int set = out.Set_Volume(Wave_Volume_Max);
        if (set != WAVE_OK)
            Log_Info("volume: failed to set volume. code=0x%08X\n", static_cast<unsigned>(set));
        // Restoring needs both a known old volume and a successful change. If reading failed,
        // saved is still 0, and writing it back would silence the player.
        raised = set == WAVE_OK && got == WAVE_OK;
    }
    rc = Play_Data(out, file);
    if (raised) out.Set_Volume(saved);
    // A close error is logged but not returned, so a sound that played does not also trigger the
    // fallback beep.
    if (const int closed = out.Close(); closed != WAVE_OK)
        Log_Info("wave: closing error=%d\n", closed);
    file.Close();
    return rc;
}

// Any non-zero result counts as not played, whether the file was missing or the device refused it.
void Play_Or_Message_Beep(const char* path, int fallback_kind) {
    if (Play_Held(path) != 0) Platform_Message_Beep(fallback_kind);
}

}  // namespace

int Play_Wave_File(const char* path) {
    if (path == nullptr) return 1;
    std::lock_guard<std::recursive_mutex> lock(g_player);
    return Play_Held(path);
}

void Platform_Message_Beep(int kind) {
    std::lock_guard<std::recursive_mutex> lock(g_player);
    switch (kind) {
        case 1:
        case 4:
        case 7:
            Message_Beep_Type(MB_ICONASTERISK);
            break;
        case 2:
            Message_Beep_Type(MB_ICONEXCLAMATION);
            break;
        case 3:
            Message_Beep_Type(MB_ICONQUESTION);
            break;
        case 6:
            Message_Beep_Type(MB_ICONQUESTION);
            // The lock is kept during the pause, so no other sound can slip between the two beeps.
            Platform_Sleep(Message_Beep_Gap_Ms);
            Message_Beep_Type(MB_ICONQUESTION);
            break;
        case 8:
            Message_Beep_Type(MB_ICONHAND);
            break;
        case 40:
            if (Config_Working()->play_wave_sound != 0) Message_Beep_Type(MB_ICONASTERISK);
            break;
        default:
            break;
    }
}

// Takes no lock, as the flag is atomic; it can be called while a sound is playing.
void Platform_Reset_Beeps() {
    g_missing_logged = false;
}

void Platform_Play_Beep(int kind) {
    std::lock_guard<std::recursive_mutex> lock(g_player);
    switch (kind) {
        case 1:
            Play_Or_Message_Beep(Short_Beep_Wave, 1);
            break;
        case 2:
            Play_Or_Message_Beep(Long_Beep_Wave, 2);
            break;
        case 3:
            Play_Or_Message_Beep(Double_Beep_Wave, 3);
            Platform_Sleep(Double_Beep_Gap_Ms);
            Play_Or_Message_Beep(Double_Beep_Wave, 3);
            break;
        case 5:
            // Falls back to kind 3 because Platform_Message_Beep has no sound for kind 5.
            Play_Or_Message_Beep(Double_Beep_Wave, 3);
            break;
        case 6:
            // With the alarm file missing, this gives one question beep, then after 250 ms the two
            // of kind 6, three in all.
            Play_Or_Message_Beep(Alarm_Beep_Wave, 3);
            Platform_Sleep(Double_Beep_Gap_Ms);
            Play_Or_Message_Beep(Alarm_Beep_Wave, 6);
            break;
        case 7:
            // The setting is read at each call, so a change takes effect with the next beep.
            if (Config_Working()->oor_beep != 0) Play_Or_Message_Beep(Out_Of_Range_Wave, 7);
            break;
        case 8:
            Play_Or_Message_Beep(Quick_Click_Wave, 8);
            break;
        case 4:
        case 40:
            Platform_Message_Beep(kind);
            break;
        default:
            break;
    }
}

void Platform_Set_Volume(int level) {
    // Computed in 64 bits so that a huge level cannot overflow before the clamp. Level 7 gives
    // 32767 (0x7FFF), level 15 exactly 65535, and level 16 would give 69631 and is cut to 65535.
    const int64_t scaled = level <= 0 ? 0 : int64_t{level} * 4096 + 4095;
    const auto channel = static_cast<uint32_t>(std::min<int64_t>(scaled, 0xFFFF));
    // The low and high halves carry one channel each, so level 7 becomes 0x7FFF7FFF.
    const uint32_t volume = channel | (channel << 16);
    std::lock_guard<std::recursive_mutex> lock(g_player);
    IWaveOut& out = Platform_Wave_Out();
    uint32_t current = 0;
    const int got = out.Get_Volume(&current);
    // A failed read does not stop the change: the current volume is unknown, so the new one is set
    // anyway.
    if (got != WAVE_OK) {
        Log_Info("volume: failed to get volume. code=0x%08X\n", static_cast<unsigned>(got));
    } else if (current == volume) {
        return;
    }
    const int set = out.Set_Volume(volume);
    if (set != WAVE_OK)
        Log_Info("volume: failed to set volume. code=0x%08X\n", static_cast<unsigned>(set));
}
