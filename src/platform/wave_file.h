// The beep player's reader of wave files. The RIFF chunks are walked to find "fmt " and
// "data": chunks of any other kind are skipped, so only the data chunk's bytes are played.
// Only PCM is read, and a file whose chunk sizes run past its end is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The PCM format of a wave file, as its header gives it.
struct WaveFormat {
    uint16_t format_tag = 0;  // 1: PCM
    uint16_t channels = 0;
    uint32_t samples_per_sec = 0;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 0;
    friend bool operator==(const WaveFormat&, const WaveFormat&) = default;
};

// The smallest wave file: the RIFF header, a 16-byte "fmt " chunk and an empty "data" chunk.
constexpr uint32_t Wave_Header_Bytes = 44;

class CWaveFile {
  public:
    CWaveFile() = default;
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Opens a wave file ('\' and '/' both separate; a relative path is taken from the current
    // folder). False when it is not a readable regular RIFF/WAVE file with a PCM "fmt " chunk
    // and a "data" chunk that both lie within the file; a refused wave file is logged. An open
    // file is closed first.
    bool Open(const std::string& path);
    const WaveFormat& Format() const { return format_; }
    // Bytes of samples: the data chunk's size.
    uint32_t Data_Size() const { return data_size_; }
    // Reads up to count bytes of samples from where the last read ended; the count read.
    uint32_t Read_Data(void* buffer, uint32_t count);
    void Close();
    bool Is_Open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    uint32_t data_size_ = 0;
    uint32_t data_left_ = 0;  // of the data chunk, not yet read
    WaveFormat format_;
};
