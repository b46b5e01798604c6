// The beep player's reader of wave files. Only the canonical 44-byte RIFF header is read: the
// format fields sit at fixed offsets and the samples are everything from offset 44 to the end
// of the file (the data chunk's own size is not used, so a file with extra chunks before the
// data plays those chunk bytes as samples).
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

// Size of the header every wave file must have; the samples start here.
constexpr uint32_t Wave_Header_Bytes = 44;

class CWaveFile {
  public:
    CWaveFile() = default;
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Opens a wave file ('\' and '/' both separate; a relative path is taken from the current
    // folder). False when it is not a readable regular file of at least 44 bytes whose
    // samples fit a 32-bit size. An open file is closed first.
    bool Open(const std::string& path);
    const WaveFormat& Format() const { return format_; }
    // Bytes of samples: the file's size less the header.
    uint32_t Data_Size() const { return data_size_; }
    // Reads up to count bytes of samples from where the last read ended; the count read.
    uint32_t Read_Data(void* buffer, uint32_t count);
    void Close();
    bool Is_Open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    uint32_t data_size_ = 0;
    WaveFormat format_;
};
