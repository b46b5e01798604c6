// The speech agent library and the stand-in vendor libraries linked into a test's program
// folder, as the program finds them beside itself.
#pragma once

#include <string>

class SpeechInstall {
  public:
    // variant names the folder of one stand-in library that replaces its full one ("" for
    // none). With hold the test opens the stand-ins as well, for their controls and records;
    // they are reset.
    SpeechInstall(const std::string& program_folder, const std::string& variant, bool hold);
    ~SpeechInstall();
    SpeechInstall(const SpeechInstall&) = delete;
    SpeechInstall& operator=(const SpeechInstall&) = delete;

    // The stand-ins' calls since the last take, one a line (TE library first).
    std::string Vendor_Calls();
    // A control function of the TE stand-in; null when it is not held.
    void* Te_Control(const char* name);
    template <typename F>
    F* Te(const char* name) {
        return reinterpret_cast<F*>(Te_Control(name));
    }

  private:
    void* te_library_ = nullptr;
    void* speech_library_ = nullptr;
};
