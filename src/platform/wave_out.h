// The sound output of the beeps: one wave player for the process (a format opened, a volume,
// one block written and waited for, closed) and the system's message beeps. The ALSA player is
// used normally; with QUORVANTEL_SANDBOX=1 a recording one that plays nothing takes its place,
// so tests can check what would have sounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wave_file.h"
#include "platform/win_types.h"

// Results of the player: 0 done, else a fault.
enum WaveResult : int {
    WAVE_OK = 0,
    WAVE_ERR_FAILED = 1,
    WAVE_ERR_NO_DEVICE = 2,    // no output device opens
    WAVE_ERR_NOT_OPEN = 5,     // the player is not open
    WAVE_ERR_BAD_FORMAT = 32,  // the output cannot play this format
};

// The kinds of message beep are the message-box icons of platform/win_types.h.

// The volume word: left channel in the low 16 bits, right channel in the high 16 bits.
constexpr uint32_t Wave_Volume_Max = 0xFFFFFFFF;

class IWaveOut {
  public:
    virtual ~IWaveOut() = default;
    // How many output devices there are (a failed open is tried again as many times).
    virtual int Device_Count() = 0;
    virtual int Open(const WaveFormat& format) = 0;
    // The volume applies to what the player plays, open or not.
    virtual int Get_Volume(uint32_t* volume) = 0;
    virtual int Set_Volume(uint32_t volume) = 0;
    // Plays one block of samples of the opened format and returns once it has played.
    virtual int Write(const uint8_t* data, size_t size) = 0;
    virtual int Close() = 0;
    // A short system sound of the kind; silent when there is no device.
    virtual void Message_Beep(uint32_t type) = 0;
};

// The installed player: a test's, else the recording one when QUORVANTEL_SANDBOX=1 at first
// use, else ALSA's.
IWaveOut& Platform_Wave_Out();
// Installs a player (kept by the caller); nullptr puts the default back.
void Platform_Set_Wave_Out(IWaveOut* wave_out);

// Plays nothing and keeps what it was asked, with the time of the installed clock.
class RecordingWaveOut final : public IWaveOut {
  public:
    struct Event {
        uint64_t at_ms;             // Platform_Now_Ms() when asked
        std::string text;           // "open 1/1/8000/8", "write 4", "beep 0x40", ...
        std::vector<uint8_t> data;  // the block of a write
    };

    int Device_Count() override;
    int Open(const WaveFormat& format) override;
    int Get_Volume(uint32_t* volume) override;
    int Set_Volume(uint32_t volume) override;
    int Write(const uint8_t* data, size_t size) override;
    int Close() override;
    void Message_Beep(uint32_t type) override;

    // What the next calls answer (all WAVE_OK by default, one device).
    void Set_Open_Result(int result);
    void Set_Volume_Results(int get_result, int set_result);
    void Set_Close_Result(int result);
    void Set_Device_Count(int count);

    std::vector<Event> Events() const;
    std::vector<std::string> Lines() const;  // the events' texts
    void Clear();

  private:
    void Record(std::string text, std::vector<uint8_t> data = {});

    mutable std::mutex mutex_;
    std::vector<Event> events_;  // in call order; the oldest go beyond Max_Events
    static constexpr size_t Max_Events = 1000;
    uint32_t volume_ = Wave_Volume_Max;
    bool open_ = false;
    int open_result_ = WAVE_OK;
    int get_volume_result_ = WAVE_OK;
    int set_volume_result_ = WAVE_OK;
    int close_result_ = WAVE_OK;
    int device_count_ = 1;
};

// ALSA's PCM output on a named device ("default"). The volume is applied to the samples
// (8- and 16-bit PCM), so it is the player's own and never the system mixer's. When no device
// opens, Open fails and message beeps stay silent.
class AlsaWaveOut final : public IWaveOut {
  public:
    explicit AlsaWaveOut(std::string device = "default");
    ~AlsaWaveOut() override;
    AlsaWaveOut(const AlsaWaveOut&) = delete;
    AlsaWaveOut& operator=(const AlsaWaveOut&) = delete;

    int Device_Count() override;
    int Open(const WaveFormat& format) override;
    int Get_Volume(uint32_t* volume) override;
    int Set_Volume(uint32_t volume) override;
    int Write(const uint8_t* data, size_t size) override;
    int Close() override;
    void Message_Beep(uint32_t type) override;

  private:
    struct Pcm;
    const std::string device_;
    std::mutex mutex_;
    Pcm* pcm_ = nullptr;  // open between Open and Close
    WaveFormat format_;
    uint32_t volume_ = Wave_Volume_Max;
};
