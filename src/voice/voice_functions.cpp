#include "voice/voice_functions.h"

#include <mutex>
#include <string>

#include "basecode/config_load.h"
#include "basecode/voice_link.h"
#include "basecode/wkzlib.h"

namespace {

constexpr int Beep_Kind_Event = 1;

std::mutex g_rules_mutex;
std::string g_rules;  // the recognition rules an engine took; empty while none runs

class Voice final : public VoiceLink {
  public:
    int Control(int state) override { return Voice_Control(state); }
    int Send_Tts(const char* text, size_t length, bool keep) override {
        return Voice_Send_TTS(text, length, keep);
    }
    int Set_Asr_Rules(const char* rules, size_t length, bool apply) override {
        return Voice_Set_ASR_Rules(rules, length, apply);
    }
    int Reset_Levels() override { return Voice_Reset_Levels(); }
    int Announce_Event(int event) override { return Voice_Announce_Event(event); }
    int Terminate(int mode) override { return Voice_Terminate(mode); }
};

Voice g_link;

}  // namespace

void Voice_Install_Link() {
    Set_Voice_Link(&g_link);
}

bool Voice_Event_Beep_On() {
    return Config_Working()->voice_enabled != 0;
}

// Neither part ever runs, so a set changes nothing and a query reads "not running".
int Voice_Control(int) {
    return 0;
}

int Voice_Send_TTS(const char*, size_t, bool) {
    return 1;
}

int Voice_Set_ASR_Rules(const char*, size_t, bool) {
    std::lock_guard<std::mutex> lock(g_rules_mutex);
    g_rules.clear();
    return 1;
}

int Voice_Reset_Levels() {
    return 1;
}

int Voice_Announce_Event(int event) {
    if ((event == Voice_Event_Out_Of_Range || event == Voice_Event_Out_Of_Sync) &&
        Voice_Event_Beep_On())
        Play_Beep(Beep_Kind_Event);
    return 1;
}

// Nothing runs, so there is nothing to wait for or release.
int Voice_Terminate(int) {
    return 0;
}
