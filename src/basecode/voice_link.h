// What the foundation, the session protocol and the engine ask of the voice functions above
// them (voice/voice_functions.h). The engine installs them at its start; until then, and in
// the lower layers' tests, the defaults answer as a client without a voice engine would.
#pragma once

#include <cstddef>

// Parts that Voice_Terminate stops.
enum VoiceTerminateMode : int {
    VOICE_TERMINATE_TTS = 0,
    VOICE_TERMINATE_ASR = 1,
    VOICE_TERMINATE_ALL = 2,  // both, and the library is released
};

class VoiceLink {
  public:
    virtual ~VoiceLink() = default;
    // A VoiceControlCode (basecode/neighbours.h); 0 while that part does not run.
    virtual int Control(int /*state*/) { return 0; }
    // 1 when nothing was sent.
    virtual int Send_Tts(const char* /*text*/, size_t /*length*/, bool /*keep*/) { return 1; }
    // 1 when no engine took the rules.
    virtual int Set_Asr_Rules(const char* /*rules*/, size_t /*length*/, bool /*apply*/) {
        return 1;
    }
    virtual int Reset_Levels() { return 1; }
    // A client event (1 to 20); 1 when nothing was spoken.
    virtual int Announce_Event(int /*event*/) { return 1; }
    // A VoiceTerminateMode.
    virtual int Terminate(int /*mode*/) { return 0; }
};

VoiceLink& Voice_Link();
// The caller keeps ownership; nullptr puts the default back.
void Set_Voice_Link(VoiceLink* link);
