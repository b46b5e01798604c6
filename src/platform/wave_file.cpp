/*
 * Opens a PCM wave file and hands out its samples in order. Open checks the file, lets the chunk
 * walk fill local variables and copies them into the object once everything has succeeded. It
 * leaves the descriptor at the first sample, and Read_Data carries on from there, counting down
 * the bytes left in the data chunk. Close puts the object back to its empty state and also runs at
 * the start of Open and on destruction.
 */
#include "platform/wave_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "basecode/logger.h"
#include "platform/paths.h"

namespace {

constexpr uint16_t Wave_Format_Pcm = 1;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    // The casts come before the shifts because a uint8_t is promoted to int, where a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads until count bytes or the end of the file; the count read, or -1 on an error.
ssize_t Read_Full(int fd, uint8_t* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        // A signal came before any byte was read; the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Walks the chunks after "RIFF"/"WAVE" for the format and the data; false when the file is
// not PCM or a chunk runs past the end of the file (both logged), or it is no wave file.
bool Find_Chunks(int fd, uint64_t file_size, const std::string& path, WaveFormat* format,
                 uint64_t* data_offset, uint32_t* data_size) {
    uint8_t riff[12];
    if (Read_Full(fd, riff, sizeof(riff)) != static_cast<ssize_t>(sizeof(riff)) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    bool have_format = false;
    uint64_t at = sizeof(riff);
    // Offsets are 64-bit, so adding a 32-bit chunk size cannot wrap around. Fewer than 8 bytes at
    // the end cannot hold a chunk header and end the walk.
    while (at + 8 <= file_size) {
        uint8_t head[8];
        // The seek is needed each round, since the body of a skipped chunk is never read and a
        // format chunk may be longer than the 16 bytes taken from it.
        if (::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0 ||
            Read_Full(fd, head, sizeof(head)) != static_cast<ssize_t>(sizeof(head)))
            return false;
        const uint32_t size = Le32(head + 4);
        if (at + 8 + size > file_size) {
            Log_Info("wave: \"%s\": a chunk runs past the end of the file\n", path.c_str());
            return false;
        }
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t f[16];
            if (size < sizeof(f) || Read_Full(fd, f, sizeof(f)) != static_cast<ssize_t>(sizeof(f)))
                return false;
            format->format_tag = Le16(f);
            format->channels = Le16(f + 2);
            format->samples_per_sec = Le32(f + 4);
            format->avg_bytes_per_sec = Le32(f + 8);
            format->block_align = Le16(f + 12);
            format->bits_per_sample = Le16(f + 14);
            if (format->format_tag != Wave_Format_Pcm) {
                Log_Info("wave: \"%s\" is not PCM (format %u)\n", path.c_str(),
                         static_cast<unsigned>(format->format_tag));
                return false;
            }
            have_format = true;
        } else if (std::memcmp(head, "data", 4) == 0 && have_format) {
            *data_offset = at + 8;
            *data_size = size;
            // A data chunk that comes before the format does not get here; it is skipped like an
            // unknown chunk, and the walk goes on looking for a later one.
            return true;
        }
        // A chunk of 5 bytes at offset 12 takes 8 + 5 + 1 bytes, so the next header is read at 26.
        at += 8 + static_cast<uint64_t>(size) + (size & 1);  // chunks are padded to even
    }
    return false;
}

}  // namespace

CWaveFile::~CWaveFile() {
    Close();
}

bool CWaveFile::Open(const std::string& path) {
    Close();
    if (path.empty()) return false;
    // Non-blocking, so a FIFO put in a wave file's place cannot stall the open.
    const int fd = ::open(Platform_Slashes(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    WaveFormat format;
    uint64_t data_offset = 0;
    uint32_t data_size = 0;
    // The order matters, as && stops at the first failure. The file is known to be regular before
    // it is read, and F_SETFL with 0 takes off the O_NONBLOCK that was wanted just for the open.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_size >= static_cast<off_t>(Wave_Header_Bytes) &&
                    ::fcntl(fd, F_SETFL, 0) == 0 &&
                    Find_Chunks(fd, static_cast<uint64_t>(st.st_size), path, &format, &data_offset,
                                &data_size) &&
                    ::lseek(fd, static_cast<off_t>(data_offset), SEEK_SET) >= 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    // Reached on success alone; after a failed Open the object stays closed and empty, because
    // Close ran first.
    format_ = format;
    data_size_ = data_size;
    data_left_ = data_size;
    fd_ = fd;
    return true;
}

// The count is capped at data_left_, so chunks stored after the samples are never returned as
// sound. The end of the data and a read error both give 0.
uint32_t CWaveFile::Read_Data(void* buffer, uint32_t count) {
    if (fd_ < 0 || buffer == nullptr || count == 0) return 0;
    const ssize_t n =
        Read_Full(fd_, static_cast<uint8_t*>(buffer), count < data_left_ ? count : data_left_);
    if (n <= 0) return 0;
    data_left_ -= static_cast<uint32_t>(n);
    return static_cast<uint32_t>(n);
}

// fd_ becomes -1, so a repeated call closes nothing and cannot hit a descriptor number that has
// since been reused.
void CWaveFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    data_size_ = 0;
    data_left_ = 0;
    format_ = WaveFormat{};
}
