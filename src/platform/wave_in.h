// Sound input: 16-bit mono capture at a given rate from ALSA. Reads wait a bounded time, so a
// reader thread can always notice that it is asked to stop, and a device that fails for good
// says so instead of blocking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class IWaveIn {
  public:
    virtual ~IWaveIn() = default;
    // Opens capture; WAVE_OK, WAVE_ERR_NO_DEVICE when the device does not open,
    // WAVE_ERR_BAD_FORMAT when it cannot give the format.
    virtual int Open(uint32_t sample_rate) = 0;
    // Waits up to timeout_ms for samples and reads up to count of them: the number read (0 when
    // none came in time), or -1 when the device failed and does not recover.
    virtual long Read(int16_t* samples, size_t count, int timeout_ms) = 0;
    virtual void Close() = 0;
};

// ALSA's PCM capture on a named device ("default").
std::unique_ptr<IWaveIn> Platform_Make_Capture(const std::string& device);
